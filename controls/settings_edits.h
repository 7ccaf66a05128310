#pragma once
// Controls bound to one setting (core/gui/setting_binding.h): the settings
// container's LoadConnectors copies the setting into the control, its Save
// (or, in a dialog, the dialog's own SaveFormSettings) copies the control back.
//
//   TNWSettingsEdit               text       <-> AsString  (echo mode kept: passwords stay masked)
//   TNWSettingsCheckBox           checked    <-> AsBoolean
//   TNWSettingsAutoSizeCheckBox   checked    <-> AsBoolean
//   TNWSettingsSpinEdit           Value      <-> AsInteger (clamped to the bounds)
//   TNWSettingsPathEdit           Path       <-> AsString
//
// Loading a changed checked state emits toggled, so a check group box headed by
// the check box follows a loaded value at once.
#include <QCheckBox>
#include <QLineEdit>

#include "controls/auto_size_check_box.h"
#include "controls/path_edit.h"
#include "controls/spin_edit.h"
#include "core/gui/setting_binding.h"

namespace lumen {

class TNWSettingsEdit : public QLineEdit, public SettingBinding {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
public:
    explicit TNWSettingsEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

protected:
    void LoadValue(TNWSetting& s) override;
    void SaveValue(TNWSetting& s) override;
};

class TNWSettingsCheckBox : public QCheckBox, public SettingBinding {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
public:
    explicit TNWSettingsCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {}

protected:
    void LoadValue(TNWSetting& s) override;
    void SaveValue(TNWSetting& s) override;
};

class TNWSettingsAutoSizeCheckBox : public TNWAutoSizeCheckBox, public SettingBinding {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
public:
    explicit TNWSettingsAutoSizeCheckBox(QWidget* parent = nullptr) : TNWAutoSizeCheckBox(parent) {}

protected:
    void LoadValue(TNWSetting& s) override;
    void SaveValue(TNWSetting& s) override;
};

class TNWSettingsSpinEdit : public TNWSpinEdit, public SettingBinding {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
public:
    explicit TNWSettingsSpinEdit(QWidget* parent = nullptr) : TNWSpinEdit(parent) {}

protected:
    void LoadValue(TNWSetting& s) override;
    void SaveValue(TNWSetting& s) override;
};

class TNWSettingsPathEdit : public TNWPathEdit, public SettingBinding {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
public:
    explicit TNWSettingsPathEdit(QWidget* parent = nullptr) : TNWPathEdit(parent) {}

protected:
    void LoadValue(TNWSetting& s) override;
    void SaveValue(TNWSetting& s) override;
};

} // namespace lumen

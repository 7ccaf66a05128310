#pragma once
// Keeps a window's placement from one run to the next in a Binary setting, one
// record per screen size (core/form_state.h), for the primary screen's size.
//
//   auto* saver = new TNWFormStateSaver(this, &SettingsDM().FormStateSetting, false, false);
//   ... on the first show: if (!saver->LoadState()) showMaximized();
//   ... at shutdown:       saver->SaveState();
//
// With AutoLoad on, the state is loaded when the form is first shown; with
// AutoSave on it is saved once, if it was loaded, when the form is destroyed
// (or when the saver is). Both are on at creation; the program's forms turn
// them off and call LoadState/SaveState themselves.
//
// Restoring: a rectangle beyond the screen's right or bottom edge moves back
// onto it; one that then lies on no present screen (its monitor was removed)
// moves onto the primary screen. Under Wayland, where clients cannot place
// their windows, only the size and the maximized state are restored. A form
// that was never shown is not saved: its placement is only the design one.
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "core/form_state.h"
#include "core/nw_setting.h"

namespace lumen {

class TNWFormStateSaver : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AutoLoad READ AutoLoad WRITE SetAutoLoad)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE SetAutoSave)

public:
    // The saver is a child of form and watches it through an event filter.
    explicit TNWFormStateSaver(QWidget* form, TNWSettingBinary* setting = nullptr, bool autoLoad = true,
                               bool autoSave = true);
    ~TNWFormStateSaver() override;

    bool AutoLoad() const { return m_autoLoad; }
    void SetAutoLoad(bool v) { m_autoLoad = v; }
    bool AutoSave() const { return m_autoSave; }
    void SetAutoSave(bool v) { m_autoSave = v; }

    // Not owned; nullptr once the setting is destroyed.
    TNWSettingBinary* Setting() const;
    void SetSetting(TNWSettingBinary* setting);

    // Applies the record of the primary screen's size; true when there was one.
    // Without a setting (or form) returns false and does nothing else;
    // otherwise marks the state loaded and emits OnStateLoaded, with or
    // without a record.
    bool LoadState();
    // Stores the form's normal rectangle and maximized state as the record of
    // the primary screen's size (last). Nothing without a setting, or for a
    // form that was never shown.
    void SaveState();

    bool IsLoaded() const { return m_loaded; }

signals:
    void OnStateLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Remember();
    void SavePlacement(const QRect& normal, bool maximized);
    void AutoSaveOnce();

    QPointer<QWidget> m_form;
    TNWSettingConnector m_connector; // only follows the setting's lifetime
    bool m_autoLoad;
    bool m_autoSave;
    bool m_loadRequested = false;
    bool m_loaded = false;
    bool m_saved = false;
    bool m_shown = false;
    QRect m_normal; // the placement last seen, for saving while the form goes
    bool m_maximized = false;
};

} // namespace lumen

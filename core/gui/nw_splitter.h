#pragma once
// A splitter that keeps the size of one of its panes in an Integer setting (the
// width of a pane of a horizontal splitter, the height of one of a vertical
// splitter); -1 means that nothing is stored. The pane is named when the
// setting is bound:
//
//   EpisodesSplitter->SetSetting(&SettingsDM().EpisodesSplitterSetting, 1);
//
// or from a .ui file with the string property "setting" and the int property
// "settingPane" (see controls/form_bindings.h).
//
// The settings container's LoadConnectors loads it: a stored size applies once
// the splitter has its real size, that is at its first show (or at once when it
// is already shown); -1 changes nothing. The container's Save stores the pane's
// size, but only after a load; a stored size that was never applied (the
// window was never shown) is stored again as it was, not the design size.
#include <QSplitter>

#include "core/gui/setting_binding.h"

namespace lumen {

class TNWSplitter : public QSplitter, public SettingBinding {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
    Q_PROPERTY(int settingPane READ SettingPane WRITE SetSettingPane)

public:
    explicit TNWSplitter(QWidget* parent = nullptr);
    explicit TNWSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    using SettingBinding::SetSetting;
    void SetSetting(TNWSetting* setting, int pane);

    int SettingPane() const { return m_pane; }
    void SetSettingPane(int pane) { m_pane = pane; }

protected:
    void LoadValue(TNWSetting& setting) override;
    void SaveValue(TNWSetting& setting) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyPending();
    bool ApplySize(int size);

    int m_pane = 0;
    int m_pending = -1; // a loaded size not applied yet
};

} // namespace lumen

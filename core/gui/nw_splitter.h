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
// size, but only after a load and only once the splitter was laid out, that is
// shown (its window shown and its page opened): before that its sizes are
// nobody's choice. A stored size that was never applied is stored again as it
// was, not the design size.
//
// Beside the size the splitter keeps the length it was measured in (the
// setting's value name + "Extent"), so a size stored in a maximised window
// keeps its share of a smaller one, and the other way round.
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
    // It was shown with its real size since it was made.
    bool LaidOut() const { return m_laidOut; }

protected:
    void LoadValue(TNWSetting& setting) override;
    void SaveValue(TNWSetting& setting) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyPending();
    // The stored size for the splitter's present length.
    int Scaled(int size) const;
    bool ApplySize(int size);
    long long Total() const;
    void NoteLaidOut();
    // The extent's setting beside setting, in its container.
    void BindExtent(TNWSetting& setting);

    int m_pane = 0;
    int m_pending = -1;       // a loaded size not applied yet
    int m_pendingExtent = -1; // the length it was measured in, -1 when unknown
    bool m_laidOut = false;
    TNWSettingInteger m_extent;
};

} // namespace lumen

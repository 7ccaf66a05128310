#pragma once
// The menu toolbar: shows the top-level menus of a window's main menu as a row
// of flat entries inside the window's own layout, so the main menu can sit
// among the window's other bars instead of in its frame.
//
//   MB->SetMenu(MainMenu1);   // one entry per top-level menu, in order
//   ...                       // menus retitled, hidden, shown, added
//   MB->UpdateButtons();      // the entries follow
//
// The entries are the main menu's own top-level actions, shared with it: a
// click drops the menu down, and caption, enabled, checked and visible state
// are the menu's. UpdateButtons takes the menu's top-level items afresh, so a
// menu added or removed later also shows. The native (global) menu bar is
// off: the bar must stay where the layout puts it. Main thread only.
#include <QMenuBar>
#include <QPointer>

namespace lumen {

class TMenuBar : public QMenuBar {
    Q_OBJECT

public:
    explicit TMenuBar(QWidget* parent = nullptr);

    // Not owned; nullptr once the menu is destroyed.
    QMenuBar* Menu() const { return m_menu; }
    // The same menu again does nothing; nullptr empties the bar.
    void SetMenu(QMenuBar* menu);
    // One entry per top-level item of the menu, in its order.
    void UpdateButtons();

    // The entries now on the bar (hidden ones included), in order.
    QList<QAction*> Buttons() const { return actions(); }

private:
    void RemoveButtons();

    QPointer<QMenuBar> m_menu;
};

} // namespace lumen

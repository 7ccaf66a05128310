#include "controls/menu_bar.h"

#include <QAction>

namespace lumen {

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent) {
    setNativeMenuBar(false);
}

void TMenuBar::SetMenu(QMenuBar* menu) {
    if (menu == m_menu && (menu || actions().isEmpty()))
        return;
    RemoveButtons();
    m_menu = menu;
    if (menu)
        UpdateButtons();
}

void TMenuBar::UpdateButtons() {
    RemoveButtons();
    if (!m_menu)
        return;
    // The entries are the menu's actions themselves: removing one from this
    // bar never deletes it, and the menu keeps it.
    addActions(m_menu->actions());
}

void TMenuBar::RemoveButtons() {
    const QList<QAction*> entries = actions();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        removeAction(*it);
}

} // namespace lumen

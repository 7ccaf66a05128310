/*
 * Keeps a check button placed over a group box's top frame and lets its toggled state enable the
 * box and its named direct children. SetCheckComponent holds a single toggled connection, dropped
 * whenever the button changes; the name property resolves through ResolveCheckComponent at polish
 * time or from ResolveCheckGroups; event() places the button again on polish, move and resize.
 */
#include "controls/check_group_box.h"

#include <QEvent>

namespace lumen {

TNWCheckGroupBox::TNWCheckGroupBox(QWidget* parent) : QGroupBox(parent) {}

void TNWCheckGroupBox::SetCheckComponent(QAbstractButton* check) {
    if (check == m_check)
        return;
    // The old button's connection goes first, so a replaced button no longer drives this box.
    disconnect(m_toggled);
    m_check = check;
    if (check)
        m_toggled = connect(check, &QAbstractButton::toggled, this, &TNWCheckGroupBox::CheckComponentClick);
}

void TNWCheckGroupBox::setCheckComponentName(const QString& name) {
    if (name == m_checkName)
        return;
    m_checkName = name;
    // Letting go of the old button first makes ResolveCheckComponent look up the new name instead
    // of returning early.
    SetCheckComponent(nullptr);
    ResolveCheckComponent();
}

bool TNWCheckGroupBox::ResolveCheckComponent() {
    if (m_check)
        return true;
    if (m_checkName.isEmpty())
        return false;
    QAbstractButton* found = nullptr;
    if (QWidget* p = parentWidget())
        found = p->findChild<QAbstractButton*>(m_checkName, Qt::FindDirectChildrenOnly);
    if (!found)
        found = window()->findChild<QAbstractButton*>(m_checkName);
    SetCheckComponent(found);
    return found != nullptr;
}

void TNWCheckGroupBox::SetVerticalOffset(int offset) {
    if (offset == m_verticalOffset)
        return;
    m_verticalOffset = offset;
    PlaceCheckComponent();
}

void TNWCheckGroupBox::PlaceCheckComponent() {
    QAbstractButton* check = m_check;
    QWidget* boxParent = parentWidget();
    if (!check || !boxParent || !check->parentWidget())
        return;
    QPoint at = pos() + QPoint(kHorizontalOffset, m_verticalOffset);
    // A button with another parent gets the point through global coordinates: a box at (20, 40)
    // with offset -8 wants (28, 32) in the box's parent, mapped into the button's parent.
    if (check->parentWidget() != boxParent)
        at = check->parentWidget()->mapFromGlobal(boxParent->mapToGlobal(at));
    check->move(at);
    check->raise();
}

void TNWCheckGroupBox::CheckComponentClick(bool checked) {
    setEnabled(checked);
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Children without an object name are skipped.
        if (!child->objectName().isEmpty())
            child->setEnabled(checked);
    }
    emit checkClicked(checked);
}

bool TNWCheckGroupBox::event(QEvent* event) {
    // The base handles the event first and its result is returned unchanged; placing is only a
    // side effect.
    const bool result = QGroupBox::event(event);
    switch (event->type()) {
    case QEvent::Polish:
        ResolveCheckComponent();
        PlaceCheckComponent();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        PlaceCheckComponent();
        break;
    default:
        break;
    }
    return result;
}

void ResolveCheckGroups(QWidget* form) {
    for (TNWCheckGroupBox* box : form->findChildren<TNWCheckGroupBox*>())
        box->ResolveCheckComponent();
}

} // namespace lumen

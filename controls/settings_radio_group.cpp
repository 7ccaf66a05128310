/*
 * Rebuilds one radio button per item, with an id equal to its index, so checkedId serves as
 * ItemIndex. Loading maps the setting to an index, either directly or by a case-insensitive text
 * match, and saving maps the index back. A change of the checked button reruns UpdateTabStop, so
 * only one button takes the focus by Tab.
 */
#include "controls/settings_radio_group.h"

#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lumen {

// The header's StoreAsMode values must equal TNWStoreAs's.
static_assert(TNWSettingsRadioGroup::nwsaInteger == static_cast<int>(TNWStoreAs::nwsaInteger));
static_assert(TNWSettingsRadioGroup::nwsaString == static_cast<int>(TNWStoreAs::nwsaString));

TNWSettingsRadioGroup::TNWSettingsRadioGroup(QWidget* parent)
    : QGroupBox(parent), m_group(new QButtonGroup(this)), m_layout(new QVBoxLayout(this)) {
    connect(m_group, &QButtonGroup::buttonToggled, this, [this] { UpdateTabStop(); });
}

void TNWSettingsRadioGroup::SetItems(const QStringList& items) {
    // The index is read before the buttons go, and SetItemIndex clamps it to the new count: index
    // 3 with two new items becomes 1.
    const int keep = ItemIndex();
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    m_items = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        m_group->addButton(b, i);
        m_layout->addWidget(b);
    }
    SetItemIndex(keep);
}

void TNWSettingsRadioGroup::SetItemIndex(int index) {
    index = std::clamp(index, -1, static_cast<int>(m_items.size()) - 1);
    if (index >= 0) {
        // In the exclusive group this unchecks the others and emits buttonToggled, which moves the
        // Tab stop.
        m_group->button(index)->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its checked button.
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(false);
    m_group->setExclusive(true);
    // Called directly because no signal fires when nothing was checked, as after rebuilding the
    // buttons with keep at -1.
    UpdateTabStop();
}

void TNWSettingsRadioGroup::UpdateTabStop() {
    const QList<QAbstractButton*> buttons = m_group->buttons();
    QAbstractButton* stop = m_group->checkedButton();
    // With none checked, the first button is the stop, so Tab can still enter the group.
    if (!stop && !buttons.isEmpty())
        stop = buttons.front();
    for (QAbstractButton* b : buttons)
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TNWSettingsRadioGroup::LoadValue(TNWSetting& s) {
    if (m_storeAs == nwsaInteger) {
        SetItemIndex(s.AsInteger());
        return;
    }
    const QString stored = QString::fromStdString(s.AsString());
    // When items differ only in case, the first match wins.
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&stored](const QString& item) {
        return item.compare(stored, Qt::CaseInsensitive) == 0;
    });
    SetItemIndex(it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin()));
}

void TNWSettingsRadioGroup::SaveValue(TNWSetting& s) {
    const int index = ItemIndex();
    // With none chosen, the integer form stores -1.
    if (m_storeAs == nwsaInteger)
        s.SetAsInteger(index);
    else
        s.SetAsString(index < 0 ? std::string() : m_items[index].toStdString());
}

} // namespace lumen

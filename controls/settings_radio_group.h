#pragma once
// A radio group bound to a setting: a group box (its title is the caption)
// with one radio button per entry of Items, kept in a QButtonGroup.
// ItemIndex is the chosen entry, -1 for none; setting it clamps to
// -1 .. count - 1. StoreAs chooses what the setting holds:
// - nwsaInteger: the index (AsInteger); a stored 7 in a group of four shows
//   the last entry, a stored -5 shows none (and saves -1);
// - nwsaString: the entry's text (AsString); loading selects the first entry
//   equal to the stored text without regard to case, none when no entry is;
//   saving with none chosen stores "".
// The group is one stop of the Tab order: Tab enters it at the checked entry
// (at the first while none is), and the arrow keys move between entries.
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

#include "core/gui/setting_binding.h"

class QVBoxLayout;

namespace lumen {

class TNWSettingsRadioGroup : public QGroupBox, public SettingBinding {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(StoreAsMode StoreAs READ StoreAs WRITE SetStoreAs)

public:
    enum StoreAsMode { nwsaInteger = 0, nwsaString = 1 };
    Q_ENUM(StoreAsMode)

    explicit TNWSettingsRadioGroup(QWidget* parent = nullptr);

    QStringList Items() const { return m_items; }
    void SetItems(const QStringList& items);
    int ItemIndex() const { return m_group->checkedId(); }
    void SetItemIndex(int index);
    StoreAsMode StoreAs() const { return m_storeAs; }
    void SetStoreAs(StoreAsMode v) { m_storeAs = v; }

    QAbstractButton* Button(int index) const { return m_group->button(index); }

protected:
    void LoadValue(TNWSetting& s) override;
    void SaveValue(TNWSetting& s) override;

private:
    // Only the Tab stop takes the focus by Tab; the others by click and arrow keys.
    void UpdateTabStop();

    QButtonGroup* m_group;
    QVBoxLayout* m_layout;
    QStringList m_items;
    StoreAsMode m_storeAs = nwsaInteger;
};

} // namespace lumen

#pragma once
// Which tip of a fixed list to show next: every tip once per cycle in a random
// order, a cycle never starting with the tip that ended the one before; the
// user can step back over tips already shown, and the order and position
// survive from one run to the next in a string setting. Main thread only.
//
// State text: the decimal Position, then per Order entry U+0001 and the decimal
// tip index ("2\x013\x010\x011"); "NO" reads as the empty state.
#include <random>
#include <string>
#include <vector>

#include "core/int_list.h"

namespace lumen {

class TNWSettingString;

// The program's generator of tip orders, seeded once a run.
std::mt19937& TipRandomEngine();

class TCustomNWTipEngine {
public:
    TCustomNWTipEngine() = default;
    virtual ~TCustomNWTipEngine() = default;
    TCustomNWTipEngine(const TCustomNWTipEngine&) = delete;
    TCustomNWTipEngine& operator=(const TCustomNWTipEngine&) = delete;

    // The next tip (a new cycle is appended when the order is used up); saves
    // the state. Raises EListError when there are no tips.
    std::string NextTip();
    // The tip before the current one; saves the state. At the first tip raises
    // TNWException "No previous tip to show!" and changes nothing.
    std::string PreviousTip();
    bool AtFirstTip() const;
    // Once the tips and the setting are in place.
    void Loaded() { LoadState(); }

    virtual void LoadState() = 0;
    virtual void SaveState() = 0;

    // The generator to draw from; nullptr means TipRandomEngine().
    void SetRandomEngine(std::mt19937* engine) { m_random = engine; }

    std::vector<std::string> Tips;
    TIntList Order;    // tip indexes in the order shown (or to be shown)
    int Position = -1; // index into Order of the tip shown last

protected:
    // True when Position and every Order entry can be used with the tips.
    bool StateFits() const;

private:
    void AppendCycle();
    std::string TipAt(int orderIndex) const;
    std::mt19937* m_random = nullptr;
};

// Keeps the state in a string setting.
class TCustomNWRegistryTipEngine : public TCustomNWTipEngine {
public:
    void LoadState() override { LoadFromSetting(); }
    void SaveState() override { SaveToSetting(); }
    // Reads the state text; without a setting the state is emptied. A state
    // that does not fit the tips (a position outside -1 to the order's last
    // index, an index that is no tip) is read as the empty state.
    virtual void LoadFromSetting();
    // Writes the state text; nothing without a setting.
    virtual void SaveToSetting();

    TNWSettingString* Setting() const { return m_setting; }

protected:
    TNWSettingString* m_setting = nullptr;
};

// The engine of a dialog: set the tips, then the setting (which loads the state).
class TNWFormTipEngine : public TCustomNWRegistryTipEngine {
public:
    // Copies the tips and starts afresh (empty order, position -1).
    void SetTips(const std::vector<std::string>& tips);
    // A changed setting is stored and the state loaded from it; nullptr empties the state.
    void SetSetting(TNWSettingString* setting);
};

// The state text of an order and a position.
std::string TipStateText(const TIntList& order, int position);

} // namespace lumen

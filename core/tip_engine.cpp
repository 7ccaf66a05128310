// Which tip to show next: the shuffled cycle, the steps back, and the state
// kept in a setting.
#include "core/tip_engine.h"

#include <charconv>

#include "core/nw_setting.h"
#include "core/nw_utils.h"

namespace lumen {

namespace {

constexpr char kSeparator = '\x01';
constexpr int kCyclesKept = 20;

bool ParseDecimal(const std::string& text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the digits of an int, so empty text, "12a" and values outside the int
    // range all fail.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::mt19937& TipRandomEngine() {
    // A function-local static, seeded from random_device on first use only.
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

std::string TipStateText(const TIntList& order, int position) {
    std::string text = std::to_string(position);
    for (std::int32_t index : order.Items()) {
        text += kSeparator;
        text += std::to_string(index);
    }
    return text;
}

std::string TCustomNWTipEngine::NextTip() {
    // A cycle is appended when no entry is left after Position. With 3 tips, an Order of 3 and
    // Position 2, Order grows to 6 and the tip shown is entry 3.
    if (Order.Count() == 0 || Position >= Order.Count() - 1)
        AppendCycle();
    ++Position;
    std::string tip = TipAt(Position);
    SaveState();
    return tip;
}

std::string TCustomNWTipEngine::PreviousTip() {
    if (AtFirstTip())
        throw TNWException("No previous tip to show!");
    // The tip is read before Position moves, so a throwing TipAt leaves the state as it was.
    std::string tip = TipAt(Position - 1);
    --Position;
    SaveState();
    return tip;
}

bool TCustomNWTipEngine::AtFirstTip() const {
    return Order.Count() == 0 || Position < 1;
}

bool TCustomNWTipEngine::StateFits() const {
    if (Position < -1 || Position > Order.Count() - 1)
        return false;
    for (std::int32_t index : Order.Items())
        if (index < 0 || index >= static_cast<int>(Tips.size()))
            return false;
    return true;
}

void TCustomNWTipEngine::AppendCycle() {
    std::mt19937& random = m_random ? *m_random : TipRandomEngine();
    const int count = static_cast<int>(Tips.size());
    if (count == 0)
        return;
    // The tip that ended the previous cycle, or -1 when Order is empty.
    const int last = Order.Count() > 0 ? Order.GetItem(Order.Count() - 1) : -1;
    std::uniform_int_distribution<int> pick(0, count - 1);
    std::vector<bool> taken(static_cast<std::size_t>(count), false);
    for (int place = 0; place < count; ++place) {
        int index = pick(random);
        if (place == 0) {
            // Only the first place is redrawn against last, and only with two or more tips, since
            // a single tip can never differ from it.
            while (count >= 2 && index == last)
                index = pick(random);
        } else {
            // Draws are repeated until an untaken index comes up, so each cycle holds every tip
            // exactly once.
            while (taken[static_cast<std::size_t>(index)])
                index = pick(random);
        }
        taken[static_cast<std::size_t>(index)] = true;
        Order.Add(index);
    }
    // With 3 tips the limit is 60 entries. At 63 the first 3 are dropped and Position moves back
    // 3, so it still names the same tip.
    if (Order.Count() > kCyclesKept * count) {
        for (int i = 0; i < count; ++i)
            Order.Delete(0);
        Position -= count;
    }
}

std::string TCustomNWTipEngine::TipAt(int orderIndex) const {
    const int tip = Order.GetItem(orderIndex);
    if (tip < 0 || tip >= static_cast<int>(Tips.size()))
        throw EListError("List index out of bounds (" + std::to_string(tip) + ")");
    return Tips[static_cast<std::size_t>(tip)];
}

void TCustomNWRegistryTipEngine::LoadFromSetting() {
    // The state is emptied first, so every early return leaves the empty state.
    Order.Clear();
    Position = -1;
    if (!m_setting)
        return;
    const std::string text = m_setting->AsString();
    if (text == "NO")
        return;
    const std::size_t first = text.find(kSeparator);
    // Without a separator only a position is read and Order stays empty, so StateFits then accepts
    // only -1.
    if (first == std::string::npos) {
        if (!ParseDecimal(text, Position))
            Position = -1;
    } else {
        if (!ParseDecimal(text.substr(0, first), Position))
            Position = -1;
        std::size_t at = first + 1;
        for (;;) {
            const std::size_t next = text.find(kSeparator, at);
            const std::string field =
                text.substr(at, next == std::string::npos ? std::string::npos : next - at);
            // Empty fields, from doubled or trailing separators, are skipped.
            if (!field.empty()) {
                int index = 0;
                // A bad field ends the reading with Position -1; indexes read before it stay in
                // Order.
                if (!ParseDecimal(field, index)) {
                    Position = -1;
                    break;
                }
                Order.Add(index);
            }
            if (next == std::string::npos)
                break;
            at = next + 1;
        }
    }
    // The state is checked against the current Tips, so the tips must be set before the state is
    // loaded.
    if (!StateFits()) {
        Order.Clear();
        Position = -1;
    }
}

void TCustomNWRegistryTipEngine::SaveToSetting() {
    if (m_setting)
        m_setting->SetAsString(TipStateText(Order, Position));
}

void TNWFormTipEngine::SetTips(const std::vector<std::string>& tips) {
    // Order holds indexes into the old list, so it is emptied along with it; nothing is saved
    // here.
    Tips = tips;
    Order.Clear();
    Position = -1;
}

void TNWFormTipEngine::SetSetting(TNWSettingString* setting) {
    // Passing the same setting again does not reload, so the current position is kept.
    if (setting == m_setting)
        return;
    m_setting = setting;
    LoadState();
}

} // namespace lumen

// Settings containers: the settings attached to one store, their load and save,
// and the store opened on first access.
#include "core/nw_settings.h"

#include <algorithm>

#include "core/nw_setting.h"

namespace lumen {

// An empty stream skips the copy and gives an empty text. Otherwise the whole content is copied
// from offset 0 and the caller's position is put back, so a half-read stream still yields all its
// bytes.
std::string StreamBytes(TStream& stream) {
    TMemoryStream copy;
    if (stream.Size() > 0) {
        const std::int64_t pos = stream.Position();
        copy.CopyFrom(stream, 0);
        stream.SetPosition(pos);
    }
    return copy.AsString();
}

// ---- TCustomNWSettings

TCustomNWSettings::~TCustomNWSettings() {
    // The settings belong to their owner; they only stop pointing at us.
    const auto list = m_settings;
    // Detaching may change m_settings, so the loop walks a copy.
    for (TNWSetting* s : list)
        s->SetContainer(nullptr);
}

void TCustomNWSettings::Loaded() {
    // The set-up flag is cleared before the connectors load, so a setting attached from an OnLoad
    // callback loads at once.
    m_loading = false;
    if (m_autoLoad)
        LoadConnectors();
}

void TCustomNWSettings::AddSetting(TNWSetting* setting) {
    if (setting && std::find(m_settings.begin(), m_settings.end(), setting) == m_settings.end())
        m_settings.push_back(setting);
}

void TCustomNWSettings::RemoveSetting(TNWSetting* setting) {
    std::erase(m_settings, setting);
}

void TCustomNWSettings::LoadConnectors() {
    const auto list = m_settings;
    for (TNWSetting* s : list) {
        try {
            s->LoadConnectors();
        } catch (...) {
        }
    }
}

void TCustomNWSettings::Save() {
    // m_saved takes AutoSave's value at this call. With AutoSave on, SaveIfAutoSave skips at
    // destruction. With it off, turning it on later still saves then.
    m_saved = m_autoSave;
    const auto list = m_settings;
    for (TNWSetting* s : list) {
        try {
            s->SaveConnectors();
        } catch (...) {
        }
    }
}

std::int32_t TCustomNWSettings::IncrementInteger(const std::string& key, const std::string& name,
                                                 std::int32_t defaultValue) {
    // The unsigned sum wraps instead of overflowing: 2147483647 gives -2147483648. The read and
    // the write are two separate store calls here.
    const auto v =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadInteger(key, name, defaultValue)) + 1u);
    WriteInteger(key, name, v);
    return v;
}

void TCustomNWSettings::BeforeFirstOpen() {
    if (!m_firstOpen)
        return;
    if (OnBeforeOpen)
        OnBeforeOpen(*this);
    // Cleared only after the callback returns, so a throwing OnBeforeOpen fires again on the next
    // access.
    m_firstOpen = false;
}

void TCustomNWSettings::SaveIfAutoSave() noexcept {
    if (!m_autoSave || m_saved)
        return;
    try {
        Save();
    } catch (...) {
    }
}

} // namespace lumen

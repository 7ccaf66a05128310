// Typed settings: a named value of a settings container with its default, read
// on attach or first use and written back when it changes.
#include "core/nw_setting.h"

#include <algorithm>

#include "core/log_sink.h"
#include "core/nw_settings.h"
#include "core/nw_utils.h"
#include "core/setting_cipher.h"

namespace lumen {

// ---- TNWSettingConnector

TNWSettingConnector::~TNWSettingConnector() {
    // Detaches from the setting; exceptions are swallowed because a destructor must not throw.
    if (m_setting) {
        try {
            m_setting->RemoveConnector(this);
        } catch (...) {
        }
    }
}

void TNWSettingConnector::SetSetting(TNWSetting* setting) {
    // Reattaching to the same setting does nothing; otherwise the connector moves its
    // registration.
    if (setting == m_setting)
        return;
    if (m_setting)
        m_setting->RemoveConnector(this);
    m_setting = setting;
    if (m_setting)
        m_setting->AddConnector(this);
}

// ---- TNWSetting

TNWSetting::TNWSetting(TNWSettingType type, std::string key, std::string value)
    : m_key(std::move(key)), m_value(std::move(value)), m_type(type) {}

TNWSetting::~TNWSetting() {
    // Removes the setting from its container, swallowing errors as the connector does.
    if (m_container) {
        try {
            m_container->RemoveSetting(this);
        } catch (...) {
        }
        m_container = nullptr;
    }
    // Connectors outlive us: they must not point at a destroyed setting.
    for (TNWSettingConnector* c : m_connectors)
        c->m_setting = nullptr;
}

void TNWSetting::SetKey(const std::string& key) {
    // A new key reloads the setting, so the held value matches the new place in the store.
    if (key == m_key)
        return;
    m_key = key;
    Load();
}

// Like SetKey: a new value name reloads the setting.
void TNWSetting::SetValue(const std::string& value) {
    if (value == m_value)
        return;
    m_value = value;
    Load();
}

void TNWSetting::SetContainer(TCustomNWSettings* container) {
    // Moving to another container first unregisters the setting from the old one.
    if (m_container && m_container != container)
        m_container->RemoveSetting(this);
    m_container = container;
    if (!container)
        return;
    container->AddSetting(this);
    // Loads at once unless the container is loading and AutoLoad is off.
    if (!container->IsLoading() || container->AutoLoad())
        Load();
}

bool TNWSetting::BeginLoad() {
    // Reading needs a key, a value name and a container; without them the held value stays as it
    // is.
    if (m_key.empty() || m_value.empty() || !m_container)
        return false;
    // Marked loaded before the read, so a read that fails still counts as loaded.
    m_loaded = true;
    return true;
}

// Catches only the two conversion errors; any other exception reaches the caller. A false result
// makes the caller fall back to its default.
bool TNWSetting::ReadConverted(const std::function<void()>& read) {
    std::string why;
    try {
        read();
        return true;
    } catch (const EConvertError& e) {
        why = e.what();
    } catch (const ESettingConversion& e) {
        why = e.what();
    }
    const std::string store = m_container ? m_container->StoreName() : std::string();
    // Names the value as key\value, for example Window\Width, plus the store's name when it has
    // one.
    LogValues({"Settings", "The value " + m_key + "\\" + m_value +
                               (store.empty() ? std::string() : " in \"" + store + "\"") +
                               " does not convert and keeps its default: " + why});
    return false;
}

void TNWSetting::AddConnector(TNWSettingConnector* connector) {
    // Ignores null and duplicates.
    if (connector && std::find(m_connectors.begin(), m_connectors.end(), connector) == m_connectors.end())
        m_connectors.push_back(connector);
}

void TNWSetting::RemoveConnector(TNWSettingConnector* connector) {
    // Removes every copy of the pointer.
    std::erase(m_connectors, connector);
}

void TNWSetting::LoadConnectors() {
    // A callback may detach connectors: walk a copy, skip the ones gone.
    const auto list = m_connectors;
    for (TNWSettingConnector* c : list) {
        // Skips connectors detached by an earlier callback and those without OnLoad; a throwing
        // callback does not stop the rest.
        if (std::find(m_connectors.begin(), m_connectors.end(), c) == m_connectors.end() || !c->OnLoad)
            continue;
        try {
            c->OnLoad(*c);
        } catch (...) {
        }
    }
}

void TNWSetting::SaveConnectors() {
    const auto list = m_connectors;
    // The same walk over a copy as LoadConnectors, for OnSave.
    for (TNWSettingConnector* c : list) {
        if (std::find(m_connectors.begin(), m_connectors.end(), c) == m_connectors.end() || !c->OnSave)
            continue;
        try {
            c->OnSave(*c);
        } catch (...) {
        }
    }
}

// ---- TNWSettingBoolean

TNWSettingBoolean::TNWSettingBoolean(std::string key, std::string value, bool defaultValue)
    : TNWSetting(TNWSettingType::nwstBoolean, std::move(key), std::move(value)), m_default(defaultValue) {}

// Changing the default reloads, because the default is what the read returns for a value the store
// lacks.
void TNWSettingBoolean::SetDefaultValue(bool v) {
    if (v == m_default)
        return;
    m_default = v;
    Load();
}

void TNWSettingBoolean::Store(bool v) {
    // An unchanged value is not written back to the store.
    if (v == m_held.load())
        return;
    m_held = v;
    Save();
}

bool TNWSettingBoolean::AsBoolean() {
    // Only this accessor, the one for the setting's own type, calls EnsureLoaded.
    EnsureLoaded();
    return m_held;
}
void TNWSettingBoolean::SetAsBoolean(bool v) {
    Store(v);
}
Currency TNWSettingBoolean::AsCurrency() {
    // True gives Currency::FromUnits(1), false gives 0.
    return Currency::FromUnits(m_held ? 1 : 0);
}
void TNWSettingBoolean::SetAsCurrency(Currency v) {
    Store(v.value != 0);
}
DateTime TNWSettingBoolean::AsDateTime() {
    return m_held ? 1.0 : 0.0;
}
void TNWSettingBoolean::SetAsDateTime(DateTime v) {
    Store(v != 0);
}
double TNWSettingBoolean::AsFloat() {
    return m_held ? 1.0 : 0.0;
}
void TNWSettingBoolean::SetAsFloat(double v) {
    Store(v != 0);
}
std::int32_t TNWSettingBoolean::AsInteger() {
    return m_held ? 1 : 0;
}
void TNWSettingBoolean::SetAsInteger(std::int32_t v) {
    Store(v != 0);
}
std::string TNWSettingBoolean::AsString() {
    return m_held ? "True" : "False";
}
void TNWSettingBoolean::SetAsString(const std::string& v) {
    // TextStartsTrue decides; AsString gives "True" or "False".
    Store(TextStartsTrue(v));
}

void TNWSettingBoolean::Load() {
    // A value that does not convert leaves the default held.
    if (BeginLoad() &&
        !ReadConverted([this] { m_held = Container()->ReadBoolean(Key(), Value(), m_default); }))
        m_held = m_default;
}

void TNWSettingBoolean::Save() {
    // Without a container the value is only held, never written.
    if (Container())
        Container()->WriteBoolean(Key(), Value(), m_held);
}

// ---- TNWSettingInteger

TNWSettingInteger::TNWSettingInteger(std::string key, std::string value, std::int32_t defaultValue)
    : TNWSetting(TNWSettingType::nwstInteger, std::move(key), std::move(value)), m_default(defaultValue) {}

void TNWSettingInteger::SetDefaultValue(std::int32_t v) {
    if (v == m_default)
        return;
    m_default = v;
    Load();
}

void TNWSettingInteger::Store(std::int32_t v) {
    if (v == m_held.load())
        return;
    m_held = v;
    Save();
}

bool TNWSettingInteger::AsBoolean() {
    return m_held != 0;
}
void TNWSettingInteger::SetAsBoolean(bool v) {
    Store(v ? 1 : 0);
}
Currency TNWSettingInteger::AsCurrency() {
    return Currency::FromUnits(m_held);
}
void TNWSettingInteger::SetAsCurrency(Currency v) {
    // Rounds to the nearest int32 through RoundToInt32.
    Store(RoundToInt32(v));
}
DateTime TNWSettingInteger::AsDateTime() {
    return m_held;
}
void TNWSettingInteger::SetAsDateTime(DateTime v) {
    Store(RoundToInt32(v));
}
double TNWSettingInteger::AsFloat() {
    return m_held;
}
void TNWSettingInteger::SetAsFloat(double v) {
    Store(RoundToInt32(v));
}
std::int32_t TNWSettingInteger::AsInteger() {
    EnsureLoaded();
    return m_held;
}
void TNWSettingInteger::SetAsInteger(std::int32_t v) {
    Store(v);
}
std::string TNWSettingInteger::AsString() {
    return std::to_string(m_held.load());
}
void TNWSettingInteger::SetAsString(const std::string& v) {
    Store(TextToInt32(v));
}

void TNWSettingInteger::Load() {
    if (BeginLoad() &&
        !ReadConverted([this] { m_held = Container()->ReadInteger(Key(), Value(), m_default); }))
        m_held = m_default;
}

void TNWSettingInteger::Save() {
    if (Container())
        Container()->WriteInteger(Key(), Value(), m_held);
}

std::int32_t TNWSettingInteger::Increment() {
    // With a key, a value name and a container, the store increments its own copy and the result
    // is held.
    if (BeginLoad()) {
        m_held = Container()->IncrementInteger(Key(), Value(), m_default);
        return m_held;
    }
    // Adds through unsigned, so 2147483647 wraps to -2147483648 with defined behaviour.
    Store(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_held.load()) + 1u));
    return m_held;
}

// ---- TNWSettingString

TNWSettingString::TNWSettingString(std::string key, std::string value, std::string defaultValue,
                                   bool encrypted)
    : TNWSetting(TNWSettingType::nwstString, std::move(key), std::move(value)),
      m_default(std::move(defaultValue)), m_encrypted(encrypted) {}

void TNWSettingString::SetDefaultValue(const std::string& v) {
    if (v == m_default)
        return;
    m_default = v;
    Load();
}

// The string is guarded by m_mutex; the boolean and integer settings read their held values with
// load().
std::string TNWSettingString::Held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

void TNWSettingString::SetHeld(std::string v) {
    std::lock_guard lock(m_mutex);
    m_held = std::move(v);
}

void TNWSettingString::Store(const std::string& v) {
    {
        std::lock_guard lock(m_mutex);
        if (v == m_held)
            return;
        m_held = v;
    }
    // Save reads the value through Held(), which takes m_mutex again, so the lock is released
    // before the call.
    Save();
}

bool TNWSettingString::AsBoolean() {
    return TextStartsTrue(Held());
}
void TNWSettingString::SetAsBoolean(bool v) {
    Store(v ? "True" : "False");
}
Currency TNWSettingString::AsCurrency() {
    return TextToCurrency(Held());
}
void TNWSettingString::SetAsCurrency(Currency v) {
    Store(CurrencyToText(v));
}
DateTime TNWSettingString::AsDateTime() {
    return TextToDateTime(Held());
}
void TNWSettingString::SetAsDateTime(DateTime v) {
    Store(DateTimeToSettingText(v));
}
double TNWSettingString::AsFloat() {
    return TextToFloat(Held());
}
void TNWSettingString::SetAsFloat(double v) {
    Store(FloatToText(v));
}
std::int32_t TNWSettingString::AsInteger() {
    return TextToInt32(Held());
}
void TNWSettingString::SetAsInteger(std::int32_t v) {
    Store(std::to_string(v));
}
std::string TNWSettingString::AsString() {
    EnsureLoaded();
    return Held();
}
void TNWSettingString::SetAsString(const std::string& v) {
    Store(v);
}

namespace {
std::string CipherKeyOf(const TNWSettingString::CipherKeySource& source) {
    // Without a key source any enciphered load or save throws TNWException; the key is asked for
    // on every use.
    if (!source)
        throw TNWException("No cipher key for enciphered settings");
    return source();
}
} // namespace

void TNWSettingString::Load() {
    if (!BeginLoad())
        return;
    std::string v;
    // A value that does not convert leaves the default held, and it is not deciphered.
    if (!ReadConverted([&] { v = Container()->ReadString(Key(), Value(), m_default); })) {
        SetHeld(m_default);
        return;
    }
    if (m_encrypted && !v.empty()) {
        // A text that cannot be deciphered is never taken for the password itself.
        // The setting reads empty and the store keeps the text, since nothing is
        // written until the value changes.
        try {
            v = DecryptSettingText(v, CipherKeyOf(m_keySource));
        } catch (const std::exception& e) {
            LogValues({"Settings", "The enciphered value " + Key() + "\\" + Value() +
                                       " cannot be deciphered and reads empty: " + e.what()});
            v.clear();
        }
    }
    SetHeld(std::move(v));
}

void TNWSettingString::Save() {
    if (!Container())
        return;
    std::string v = Held();
    // Only a non-empty text is enciphered; an empty one is written as it is.
    if (m_encrypted && !v.empty())
        v = EncryptSettingText(v, CipherKeyOf(m_keySource));
    Container()->WriteString(Key(), Value(), v);
}

// ---- TNWSettingBinary

namespace {
// Every As* and SetAs* accessor except the stream pair throws here; [[noreturn]] lets the
// value-returning ones end without a return.
[[noreturn]] void OnlyAsStream() {
    throw TNWException("The only valid As* property for TNWSettingBinary is AsStream!");
}
} // namespace

TNWSettingBinary::TNWSettingBinary(std::string key, std::string value)
    : TNWSetting(TNWSettingType::nwstBinary, std::move(key), std::move(value)),
      m_stream(std::make_unique<TMemoryStream>()) {}

TMemoryStream& TNWSettingBinary::AsStream() {
    EnsureLoaded();
    // Rewound on every call. Load replaces m_stream, so the reference is valid only until the next
    // Load.
    m_stream->SetPosition(0);
    return *m_stream;
}

void TNWSettingBinary::SetAsStream(TStream* source) {
    // Copy first: the source may be our own stream.
    const std::string bytes = source ? StreamBytes(*source) : std::string();
    // A null source leaves the stream empty, and that empty stream is saved.
    m_stream->Clear();
    m_stream->WriteString(bytes);
    m_stream->SetPosition(0);
    Save();
}

bool TNWSettingBinary::AsBoolean() {
    OnlyAsStream();
}
void TNWSettingBinary::SetAsBoolean(bool) {
    OnlyAsStream();
}
Currency TNWSettingBinary::AsCurrency() {
    OnlyAsStream();
}
void TNWSettingBinary::SetAsCurrency(Currency) {
    OnlyAsStream();
}
DateTime TNWSettingBinary::AsDateTime() {
    OnlyAsStream();
}
void TNWSettingBinary::SetAsDateTime(DateTime) {
    OnlyAsStream();
}
double TNWSettingBinary::AsFloat() {
    OnlyAsStream();
}
void TNWSettingBinary::SetAsFloat(double) {
    OnlyAsStream();
}
std::int32_t TNWSettingBinary::AsInteger() {
    OnlyAsStream();
}
void TNWSettingBinary::SetAsInteger(std::int32_t) {
    OnlyAsStream();
}
std::string TNWSettingBinary::AsString() {
    OnlyAsStream();
}
void TNWSettingBinary::SetAsString(const std::string&) {
    OnlyAsStream();
}

void TNWSettingBinary::Load() {
    if (!BeginLoad())
        return;
    std::unique_ptr<TMemoryStream> fresh;
    ReadConverted([&] { fresh = Container()->ReadBinary(Key(), Value()); });
    // A failed read or a null result from ReadBinary leaves an empty stream.
    m_stream = fresh ? std::move(fresh) : std::make_unique<TMemoryStream>();
}

void TNWSettingBinary::Save() {
    // The whole stream is written, whatever its present position.
    if (Container())
        Container()->WriteBinary(Key(), Value(), *m_stream);
}

} // namespace lumen

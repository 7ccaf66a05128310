// The registry settings store over the per-user registry.
#include "core/nw_settings_registry.h"

#include <cstring>

namespace lumen {

TNWSettingsRegistry::TNWSettingsRegistry(std::string softwareFolder)
    : m_registry(std::move(softwareFolder)) {}

TNWSettingsRegistry::~TNWSettingsRegistry() {
    // Saves here while the registry member is still alive.
    SaveIfAutoSave();
}

std::string TNWSettingsRegistry::KeyPath(const std::string& key) const {
    // With Company "Co", App "App" and the default prefix, key "Settings\Limits" gives
    // "\SOFTWARE\Co\App\Settings\Limits". An empty key gives "\SOFTWARE\Co\App".
    std::string path = m_prefix + m_company + "\\" + m_app;
    if (!key.empty())
        path += "\\" + key;
    return path;
}

void TNWSettingsRegistry::OpenKey(const std::string& path) {
    // Runs before KeyPath so an OnBeforeOpen handler can still set Company, App or Prefix for the
    // very first path.
    BeforeFirstOpen();
    m_registry.OpenKey(KeyPath(path), true);
}

namespace {
// Little-endian bytes of 8-byte values, whatever the host's order.
std::string LittleEndian8(std::uint64_t v) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::uint64_t FromLittleEndian8(const std::string& bytes) {
    std::uint64_t v = 0;
    // Walks from byte 7 down so byte 0 ends in the lowest bits, undoing LittleEndian8. It indexes
    // eight bytes, so callers check the size first.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return v;
}

void CheckEightBytes(const std::string& bytes, const std::string& name) {
    if (bytes.size() != 8)
        throw ERegistryException("Invalid data type for '" + name + "'");
}
} // namespace

bool TNWSettingsRegistry::ReadBoolean(const std::string& key, const std::string& name, bool defaultValue) {
    OpenKey(key);
    // A missing value gives the default. Any nonzero DWord reads as true.
    if (!m_registry.ValueExists(name))
        return defaultValue;
    return m_registry.ReadDWord(name) != 0;
}

void TNWSettingsRegistry::WriteBoolean(const std::string& key, const std::string& name, bool value) {
    OpenKey(key);
    m_registry.WriteDWord(name, value ? 1 : 0);
}

Currency TNWSettingsRegistry::ReadCurrency(const std::string& key, const std::string& name,
                                           Currency defaultValue) {
    OpenKey(key);
    if (!m_registry.ValueExists(name))
        return defaultValue;
    const std::string bytes = m_registry.ReadBinary(name);
    CheckEightBytes(bytes, name);
    // The Currency's 64-bit value field round-trips through uint64_t, so negative amounts keep
    // their two's-complement bits.
    return Currency{static_cast<std::int64_t>(FromLittleEndian8(bytes))};
}

void TNWSettingsRegistry::WriteCurrency(const std::string& key, const std::string& name, Currency value) {
    OpenKey(key);
    m_registry.WriteBinary(name, LittleEndian8(static_cast<std::uint64_t>(value.value)));
}

double TNWSettingsRegistry::ReadFloat(const std::string& key, const std::string& name, double defaultValue) {
    OpenKey(key);
    if (!m_registry.ValueExists(name))
        return defaultValue;
    const std::string bytes = m_registry.ReadBinary(name);
    CheckEightBytes(bytes, name);
    const std::uint64_t bits = FromLittleEndian8(bytes);
    double v = 0;
    // memcpy copies the double's bits unchanged, so the stored eight bytes are the same on any
    // host order.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void TNWSettingsRegistry::WriteFloat(const std::string& key, const std::string& name, double value) {
    OpenKey(key);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    m_registry.WriteBinary(name, LittleEndian8(bits));
}

DateTime TNWSettingsRegistry::ReadDateTime(const std::string& key, const std::string& name,
                                           DateTime defaultValue) {
    // DateTime is stored as a Float, the same eight bytes. This relies on DateTime converting to
    // and from double.
    return ReadFloat(key, name, defaultValue);
}

void TNWSettingsRegistry::WriteDateTime(const std::string& key, const std::string& name, DateTime value) {
    WriteFloat(key, name, value);
}

std::int32_t TNWSettingsRegistry::ReadInteger(const std::string& key, const std::string& name,
                                              std::int32_t defaultValue) {
    OpenKey(key);
    if (!m_registry.ValueExists(name))
        return defaultValue;
    // The DWord's bits come back as signed: 0xFFFFFFFF reads as -1, matching WriteInteger's cast.
    return static_cast<std::int32_t>(m_registry.ReadDWord(name));
}

void TNWSettingsRegistry::WriteInteger(const std::string& key, const std::string& name, std::int32_t value) {
    OpenKey(key);
    m_registry.WriteDWord(name, static_cast<std::uint32_t>(value));
}

std::string TNWSettingsRegistry::ReadString(const std::string& key, const std::string& name,
                                            const std::string& defaultValue) {
    OpenKey(key);
    if (!m_registry.ValueExists(name))
        return defaultValue;
    return m_registry.ReadString(name);
}

void TNWSettingsRegistry::WriteString(const std::string& key, const std::string& name,
                                      const std::string& value) {
    OpenKey(key);
    m_registry.WriteString(name, value);
}

std::unique_ptr<TMemoryStream> TNWSettingsRegistry::ReadBinary(const std::string& key,
                                                               const std::string& name) {
    OpenKey(key);
    auto stream = std::make_unique<TMemoryStream>();
    // The byte count lives in a separate value, name + "__SIZE__". Without it the result is empty
    // even if bytes are stored under name.
    const std::string sizeName = name + "__SIZE__";
    if (!m_registry.ValueExists(sizeName))
        return stream;
    const std::uint32_t size = m_registry.ReadDWord(sizeName);
    // A count of 0 returns an empty stream without reading name, since WriteBinary writes no bytes
    // then.
    if (size == 0)
        return stream;
    const std::string bytes = m_registry.ReadBinary(name);
    // Stored bytes whose length differs from the count raise instead of giving a partial stream.
    if (bytes.size() != size)
        throw ERegistryException("Invalid data type for '" + name + "'");
    stream->WriteString(bytes);
    stream->SetPosition(0);
    return stream;
}

void TNWSettingsRegistry::WriteBinary(const std::string& key, const std::string& name, TStream& stream) {
    // The bytes are taken before the key opens. StreamBytes keeps the caller's stream position.
    const std::string bytes = StreamBytes(stream);
    OpenKey(key);
    // The count is written first. An empty stream leaves older bytes under name, but the count of
    // 0 makes ReadBinary ignore them.
    m_registry.WriteDWord(name + "__SIZE__", static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty())
        m_registry.WriteBinary(name, bytes);
}

std::vector<std::string> TNWSettingsRegistry::ReadStrings(const std::string& key, const std::string& name) {
    OpenKey(key);
    std::vector<std::string> lines;
    const std::string countName = name + "__COUNT__";
    if (!m_registry.ValueExists(countName))
        return lines;
    const std::uint32_t count = m_registry.ReadDWord(countName);
    // Lines live in separate values: name "Recent" with count 3 reads Recent_0, Recent_1 and
    // Recent_2.
    for (std::uint32_t i = 0; i < count; ++i)
        lines.push_back(m_registry.ReadString(name + "_" + std::to_string(i)));
    return lines;
}

void TNWSettingsRegistry::WriteStrings(const std::string& key, const std::string& name,
                                       const std::vector<std::string>& lines) {
    OpenKey(key);
    // Lines beyond a shorter new count stay stored but are never read, since reads stop at the
    // count.
    m_registry.WriteDWord(name + "__COUNT__", static_cast<std::uint32_t>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        m_registry.WriteString(name + "_" + std::to_string(i), lines[i]);
}

std::int32_t TNWSettingsRegistry::IncrementInteger(const std::string& key, const std::string& name,
                                                   std::int32_t defaultValue) {
    OpenKey(key);
    // The default goes in as a DWord's bits, and the sum comes back cast to signed, as ReadInteger
    // does.
    return static_cast<std::int32_t>(
        m_registry.IncrementDWord(name, static_cast<std::uint32_t>(defaultValue)));
}

} // namespace lumen

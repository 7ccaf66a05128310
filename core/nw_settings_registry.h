#pragma once
// The registry settings store, over the per-user registry of platform/: the key
// of a value with key path K is Prefix + Company + "\" + App + "\" + K. Every
// write goes straight to the store; Save only runs the connectors.
#include <string>

#include "core/nw_settings.h"
#include "platform/user_registry.h"

namespace lumen {

// The registry roots. On this system every root is the user's own registry.
enum class TNWRegRoot { nwrrClassesRoot, nwrrCurrentUser, nwrrLocalMachine, nwrrUsers };

class TNWSettingsRegistry : public TCustomNWSettings {
public:
    // softwareFolder: where the key "SOFTWARE" lives (tests); empty means the
    // user's configuration folder.
    explicit TNWSettingsRegistry(std::string softwareFolder = {});
    ~TNWSettingsRegistry() override;

    const std::string& Company() const { return m_company; }
    void SetCompany(const std::string& v) { m_company = v; }
    const std::string& App() const { return m_app; }
    void SetApp(const std::string& v) { m_app = v; }
    TNWRegRoot RegRoot() const { return m_regRoot; }
    void SetRegRoot(TNWRegRoot v) { m_regRoot = v; }
    // "\SOFTWARE\" at creation.
    const std::string& Prefix() const { return m_prefix; }
    void SetPrefix(const std::string& v) { m_prefix = v; }

    // The full key path of key path K.
    std::string KeyPath(const std::string& key) const;

    // Opens (creating) the key of key path K. A key that cannot be opened is not
    // reported: reads then give their defaults and writes raise.
    void OpenKey(const std::string& path) override;

    bool ReadBoolean(const std::string& key, const std::string& name, bool defaultValue) override;
    void WriteBoolean(const std::string& key, const std::string& name, bool value) override;
    Currency ReadCurrency(const std::string& key, const std::string& name, Currency defaultValue) override;
    void WriteCurrency(const std::string& key, const std::string& name, Currency value) override;
    DateTime ReadDateTime(const std::string& key, const std::string& name, DateTime defaultValue) override;
    void WriteDateTime(const std::string& key, const std::string& name, DateTime value) override;
    double ReadFloat(const std::string& key, const std::string& name, double defaultValue) override;
    void WriteFloat(const std::string& key, const std::string& name, double value) override;
    std::int32_t ReadInteger(const std::string& key, const std::string& name,
                             std::int32_t defaultValue) override;
    void WriteInteger(const std::string& key, const std::string& name, std::int32_t value) override;
    std::string ReadString(const std::string& key, const std::string& name,
                           const std::string& defaultValue) override;
    void WriteString(const std::string& key, const std::string& name, const std::string& value) override;
    // The bytes of value N, N + "__SIZE__" long; empty without that count.
    std::unique_ptr<TMemoryStream> ReadBinary(const std::string& key, const std::string& name) override;
    void WriteBinary(const std::string& key, const std::string& name, TStream& stream) override;
    std::vector<std::string> ReadStrings(const std::string& key, const std::string& name) override;
    void WriteStrings(const std::string& key, const std::string& name,
                      const std::vector<std::string>& lines) override;
    // Atomic across processes (under the key's lock).
    std::int32_t IncrementInteger(const std::string& key, const std::string& name,
                                  std::int32_t defaultValue) override;

private:
    std::string m_company;
    std::string m_app;
    TNWRegRoot m_regRoot = TNWRegRoot::nwrrLocalMachine;
    std::string m_prefix = "\\SOFTWARE\\";
    UserRegistry m_registry;
};

} // namespace lumen

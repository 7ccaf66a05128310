#pragma once
// The user's key store: typed values under a path of keys, shared by every
// process of the user (the hand-off counter lives here). The key "SOFTWARE" is
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); every key
// below it is a folder of the same name, and the values of a key live in the
// small file ".values" inside that folder. Value names compare without regard to
// ASCII case, so a name written in another case finds the same value.
//
// Reads take the file as it is on the disk at that moment (another process may
// have changed it). Writes lock the key's folder (flock), read the values, change
// them and replace the file atomically, so writers in several processes never
// lose each other's changes.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumen {

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RegDataType { None, DWord, String, Binary };

class UserRegistry {
public:
    // softwareFolder: the folder that stands for the key "SOFTWARE"; empty means
    // the configuration folder, looked up at each OpenKey.
    explicit UserRegistry(std::string softwareFolder = {});

    // Opens the key of a path such as "\SOFTWARE\Company\App\State" (leading and
    // doubled backslashes are ignored; "SOFTWARE" in any case). With canCreate
    // missing keys are created (folders with mode 0700). False when the key does
    // not exist or cannot be made; no key is open then.
    bool OpenKey(const std::string& keyPath, bool canCreate);
    void CloseKey();
    bool HasOpenKey() const { return !m_keyFolder.empty(); }
    // The open key's path without a leading backslash ("SOFTWARE\Company\App").
    const std::string& CurrentPath() const { return m_currentPath; }
    // The folder of the open key ("" when none is open).
    const std::string& CurrentFolder() const { return m_keyFolder; }

    bool ValueExists(const std::string& name) const;
    RegDataType GetDataType(const std::string& name) const;
    // The reads raise "Invalid data type for '<name>'" when the value is missing
    // or of another type.
    std::uint32_t ReadDWord(const std::string& name) const;
    std::string ReadString(const std::string& name) const;
    std::string ReadBinary(const std::string& name) const;

    // The writes raise "Failed to set data for '<name>'" when no key is open or the
    // file cannot be written.
    void WriteDWord(const std::string& name, std::uint32_t value);
    void WriteString(const std::string& name, const std::string& value);
    void WriteBinary(const std::string& name, const std::string& bytes);
    bool DeleteValue(const std::string& name);

    // Reads the DWORD value (startValue when there is none), adds one, stores the
    // sum and returns it, all under the key's lock: two processes that do this at
    // the same moment get different numbers. Raises like the reads and writes.
    std::uint32_t IncrementDWord(const std::string& name, std::uint32_t startValue);

private:
    std::string m_softwareFolder;
    std::string m_keyFolder;
    std::string m_currentPath;
};

} // namespace lumen

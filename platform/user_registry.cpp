/*
 * Keeps a per-user store of registry-style keys. A key path under SOFTWARE maps to nested folders
 * below the configuration folder, or below the folder given to the constructor, and each folder
 * holds its values in a text file named by kValuesFile. OpenKey checks the path, optionally
 * creates the folders and remembers the key folder. Reads parse the whole file on each call
 * without locking. Every write goes through UpdateLocked, which locks the folder, reads the file
 * again, applies one change and writes the result through ReplaceFileContent. Value names match
 * without regard to ASCII case. Wrong types, missing values on typed reads, and write failures
 * throw ERegistryException.
 */
#include "platform/user_registry.h"

#include "platform/ascii_text.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_replace.h"
#include "platform/home_folder.h"

namespace lumen {

namespace {

// Appended to a key folder. ValidKeyPart rejects parts that start with '.', so no subkey folder
// can share this name.
const char* const kValuesFile = "/.values";

// type None marks a value that is absent. dword is used only by DWord, and data only by String and
// Binary.
struct RegValue {
    std::string name;
    RegDataType type = RegDataType::None;
    std::uint32_t dword = 0;
    std::string data; // String and Binary
};


// ---- the values file: one value a line, "<type>\t<name>\t<data>\n", with
// backslash, TAB, CR, LF and NUL escaped in name and data.

std::string Escape(const std::string& s) {
    // Escaping TAB and LF keeps each value on one line with exactly two unescaped tabs, which
    // ParseValues splits on.
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A lone trailing backslash or an unknown escape rejects the whole field, and ParseValues
        // then drops that line.
        if (++i == s.size())
            return false;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '0':
            out += '\0';
            break;
        default:
            return false;
        }
    }
    return true;
}

std::string ToHex(const std::string& bytes) {
    // Two uppercase digits per byte: byte 0x1F becomes "1F". FromHex also accepts lowercase.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

bool FromHex(const std::string& text, std::string& out) {
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        const auto r = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        // Checking ptr rejects a pair with only one hex digit, such as "A-", which from_chars
        // would partly parse.
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2)
            return false;
        out += static_cast<char>(v);
    }
    return true;
}

std::vector<RegValue> ParseValues(const std::string& content) {
    std::vector<RegValue> values;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        // The last line does not need a closing '\n'.
        start = end + 1;
        const std::size_t t1 = line.find('\t');
        // The name lies between the first two tabs. A line with fewer than two tabs is skipped.
        const std::size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos)
            continue;
        RegValue v;
        std::string data;
        if (!Unescape(line.substr(t1 + 1, t2 - t1 - 1), v.name) || !Unescape(line.substr(t2 + 1), data))
            continue;
        const std::string type = line.substr(0, t1);
        if (type == "dword") {
            // Only plain decimal digits that fit 32 bits are accepted. An empty field, "12x" or an
            // overflow drops the line.
            const auto r = std::from_chars(data.data(), data.data() + data.size(), v.dword);
            if (data.empty() || r.ec != std::errc() || r.ptr != data.data() + data.size())
                continue;
            v.type = RegDataType::DWord;
        } else if (type == "sz") {
            v.type = RegDataType::String;
            v.data = std::move(data);
        } else if (type == "binary") {
            if (!FromHex(data, v.data))
                continue;
            v.type = RegDataType::Binary;
        } else {
            continue;
        }
        values.push_back(std::move(v));
    }
    return values;
}

std::string FormatValues(const std::vector<RegValue>& values) {
    std::string out;
    for (const RegValue& v : values) {
        switch (v.type) {
        case RegDataType::DWord:
            out += "dword\t" + Escape(v.name) + "\t" + std::to_string(v.dword);
            break;
        case RegDataType::String:
            out += "sz\t" + Escape(v.name) + "\t" + Escape(v.data);
            break;
        case RegDataType::Binary:
            out += "binary\t" + Escape(v.name) + "\t" + ToHex(v.data);
            break;
        case RegDataType::None:
            // A None entry writes nothing, not even its newline.
            continue;
        }
        out += '\n';
    }
    return out;
}

// The file's content, or "" when it is missing or unreadable (reads then give
// their defaults, as for a registry key that cannot be read). readable is false
// when the file exists but could not be read whole.
std::string ReadWholeFile(const std::string& fileName, bool* readable = nullptr) {
    if (readable)
        *readable = true;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is readable and empty, so a fresh key reads as having no values. Any
        // other open error marks it unreadable.
        if (readable)
            *readable = errno == ENOENT;
        return {};
    }
    std::string content;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried rather than ending the file early.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && readable)
            *readable = false;
        if (n <= 0)
            break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

RegValue* FindValue(std::vector<RegValue>& values, const std::string& name) {
    // The first match wins when a hand-edited file holds the same name twice.
    for (RegValue& v : values)
        if (SameTextAscii(v.name, name))
            return &v;
    return nullptr;
}

// Runs change on the key's values under an exclusive lock of the key's folder
// and writes the result. change returns false when nothing needs writing.
void UpdateLocked(const std::string& folder, const std::string& name,
                  const std::function<bool(std::vector<RegValue>&)>& change) {
    // Every failure, from no key open to a failed write, throws this same message.
    const std::string failed = "Failed to set data for '" + name + "'";
    if (folder.empty())
        throw ERegistryException(failed);
    // The exclusive lock is held on the key's folder through this descriptor until the descriptor
    // is closed.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        throw ERegistryException(failed);
    int rc;
    do
        rc = ::flock(dirFd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(dirFd);
        throw ERegistryException(failed);
    }
    bool ok = true;
    try {
        // A values file that exists but cannot be read is never replaced by one
        // holding only this change: the other values would be lost.
        bool readable = true;
        // The file is read inside the lock, so writers that also go through UpdateLocked each see
        // the others' finished changes instead of overwriting them.
        std::vector<RegValue> values = ParseValues(ReadWholeFile(folder + kValuesFile, &readable));
        if (!readable)
            ok = false;
        else if (change(values))
            ok = ReplaceFileContent(folder + kValuesFile, FormatValues(values), 0600);
    } catch (...) {
        ::close(dirFd); // releases the lock
        // change may throw, as IncrementDWord does on a wrong type. The lock is released and
        // nothing is written.
        throw;
    }
    ::close(dirFd);
    if (!ok)
        throw ERegistryException(failed);
}

// Rejecting '/' stops one part from spanning several folders, and the '.' rule also rejects "."
// and "..".
bool ValidKeyPart(const std::string& part) {
    // Names beginning with '.' are reserved for the values file and our temporary files.
    return !part.empty() && part[0] != '.' && part.find('/') == std::string::npos &&
           part.find('\0') == std::string::npos;
}

} // namespace

// An empty softwareFolder means the configuration home folder, looked up again at each OpenKey.
UserRegistry::UserRegistry(std::string softwareFolder) : m_softwareFolder(std::move(softwareFolder)) {}

bool UserRegistry::OpenKey(const std::string& keyPath, bool canCreate) {
    // Closing first means a failed open leaves no key open.
    CloseKey();
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        // Backslashes split the path and empty parts are dropped, so "SOFTWARE\\\\A\\" opens the
        // same key as "SOFTWARE\\A".
        std::size_t end = keyPath.find('\\', start);
        if (end == std::string::npos)
            end = keyPath.size();
        if (end > start)
            parts.push_back(keyPath.substr(start, end - start));
        start = end + 1;
    }
    // The first part, in any case, names the base folder itself. "Software\\Lumen\\Feeds" with
    // base "/home/a/.config" maps to "/home/a/.config/Lumen/Feeds".
    if (parts.empty() || !SameTextAscii(parts[0], "SOFTWARE"))
        return false;
    std::string folder = m_softwareFolder.empty() ? GetConfigHomeFolder() : m_softwareFolder;
    if (folder.empty())
        return false;
    std::string path = parts[0];
    // Every part is checked before any folder is created, so an invalid path creates nothing.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (!ValidKeyPart(parts[i]))
            return false;
        path += "\\" + parts[i];
    }
    // The configuration folder itself may be missing on a fresh account.
    if (canCreate && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        folder += "/" + parts[i];
        if (canCreate && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // Without canCreate the folder must already exist. With it, a file of the same name makes the
    // open fail here.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    m_keyFolder = folder;
    // The path keeps the first part as the caller spelled it.
    m_currentPath = path;
    return true;
}

void UserRegistry::CloseKey() {
    m_keyFolder.clear();
    m_currentPath.clear();
}

namespace {
RegValue LoadValue(const std::string& folder, const std::string& name) {
    // With no key open, or with a missing or unreadable file, the result has type None.
    if (folder.empty())
        return {};
    std::vector<RegValue> values = ParseValues(ReadWholeFile(folder + kValuesFile));
    if (RegValue* v = FindValue(values, name))
        return *v;
    return {};
}

RegValue LoadTyped(const std::string& folder, const std::string& name, RegDataType type) {
    RegValue v = LoadValue(folder, name);
    // A missing value throws too, since None never matches the requested type.
    if (v.type != type)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return v;
}
} // namespace

bool UserRegistry::ValueExists(const std::string& name) const {
    // Unlike the typed reads, this never throws for a missing value.
    return LoadValue(m_keyFolder, name).type != RegDataType::None;
}

RegDataType UserRegistry::GetDataType(const std::string& name) const {
    return LoadValue(m_keyFolder, name).type;
}

std::uint32_t UserRegistry::ReadDWord(const std::string& name) const {
    return LoadTyped(m_keyFolder, name, RegDataType::DWord).dword;
}

std::string UserRegistry::ReadString(const std::string& name) const {
    return LoadTyped(m_keyFolder, name, RegDataType::String).data;
}

std::string UserRegistry::ReadBinary(const std::string& name) const {
    return LoadTyped(m_keyFolder, name, RegDataType::Binary).data;
}

namespace {
void SetValue(const std::string& folder, const std::string& name, RegDataType type, std::uint32_t dword,
              const std::string& data) {
    UpdateLocked(folder, name, [&](std::vector<RegValue>& values) {
        // An existing value keeps its stored name spelling. Its old dword or data is replaced, so
        // the unused one resets to 0 or "".
        RegValue* v = FindValue(values, name);
        if (!v) {
            values.push_back({});
            v = &values.back();
            v->name = name;
        }
        v->type = type;
        v->dword = dword;
        v->data = data;
        return true;
    });
}
} // namespace

void UserRegistry::WriteDWord(const std::string& name, std::uint32_t value) {
    // With no key open, UpdateLocked throws because the folder is empty.
    SetValue(m_keyFolder, name, RegDataType::DWord, value, {});
}

void UserRegistry::WriteString(const std::string& name, const std::string& value) {
    SetValue(m_keyFolder, name, RegDataType::String, 0, value);
}

void UserRegistry::WriteBinary(const std::string& name, const std::string& bytes) {
    SetValue(m_keyFolder, name, RegDataType::Binary, 0, bytes);
}

bool UserRegistry::DeleteValue(const std::string& name) {
    bool found = false;
    // With no key open this returns false instead of throwing, unlike the writes.
    if (m_keyFolder.empty())
        return false;
    UpdateLocked(m_keyFolder, name, [&](std::vector<RegValue>& values) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (SameTextAscii(it->name, name)) {
                values.erase(it);
                found = true;
                return true;
            }
        }
        // Returning false means an unmatched name causes no rewrite of the file.
        return false;
    });
    return found;
}

// A missing value is created at startValue and then incremented, so startValue 5 stores and
// returns 6. 0xFFFFFFFF wraps to 0.
std::uint32_t UserRegistry::IncrementDWord(const std::string& name, std::uint32_t startValue) {
    std::uint32_t result = 0;
    UpdateLocked(m_keyFolder, name, [&](std::vector<RegValue>& values) {
        RegValue* v = FindValue(values, name);
        if (!v) {
            values.push_back({});
            v = &values.back();
            v->name = name;
            v->type = RegDataType::DWord;
            v->dword = startValue;
        } else if (v->type != RegDataType::DWord) {
            // Throwing inside change leaves the file unwritten.
            throw ERegistryException("Invalid data type for '" + name + "'");
        }
        result = ++v->dword;
        return true;
    });
    return result;
}

} // namespace lumen

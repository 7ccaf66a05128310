#pragma once
// A private temporary folder for one test, removed afterwards, and a fixture
// that can also point HOME and the XDG folders into it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumen::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing '/'.
    const std::string& Path() const { return m_path; }
    // Path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
    // Writes a file below the folder (creating sub-folders) and returns its full name.
    std::string WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // The names in a folder below this one (or in it), sorted.
    std::vector<std::string> List(const std::string& relative = {}) const;

private:
    std::string m_path;
};

// Sets environment variables for the life of the object and restores them.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> m_saved;
};

class TempDirTest : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedEnv env;
    // Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR
    // and TMPDIR into the temporary folder (home/, home/.local/share, home/.config,
    // home/.cache, run/, tmp/); the cache folder is not made.
    void IsolateEnvironment();
};

} // namespace lumen::test

/*
 * Gives each test a fresh folder made by mkdtemp, with helpers to write, read, test and list paths
 * below it, and deletes the folder when the TempDir is destroyed. ScopedEnv keeps the first value
 * of each variable before its first change and puts every one back when it is destroyed.
 * TempDirTest declares tmp before env, so env is destroyed first and the environment is restored
 * before the folder is deleted. IsolateEnvironment points HOME, the XDG folders and TMPDIR into
 * the folder.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace lumen::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string base = fs::temp_directory_path().string();
    std::string tmpl = base + "/lumen-test-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in tmpl's own buffer and makes the folder with
    // owner-only access; it returns null when it fails.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

// Every filesystem call here takes an error_code, so a folder that cannot be walked or deleted
// does not throw from the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so a test that removed permissions still cleans up.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped because chmod follows them and would change their targets outside
        // the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(m_path.c_str(), 0700);
    fs::remove_all(m_path, ec);
}

std::string TempDir::WriteFile(const std::string& relative, const std::string& content) const {
    // A relative that is absolute replaces m_path, because std::filesystem's operator/ works that
    // way.
    const fs::path p = fs::path(m_path) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
    // This one check catches both a file that could not be opened and a write that failed.
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
    return p.string();
}

std::string TempDir::ReadFile(const std::string& relative) const {
    // Unlike the other helpers, this one also takes an absolute path. A missing file reads as an
    // empty string.
    const fs::path p = relative.starts_with("/") ? fs::path(relative) : fs::path(m_path) / relative;
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool TempDir::Exists(const std::string& relative) const {
    std::error_code ec;
    // symlink_status counts a dangling symlink as present. An error counts as absent.
    return fs::exists(fs::symlink_status(fs::path(m_path) / relative, ec));
}

void ScopedEnv::Remember(const std::string& name) {
    // Only the first value is kept, so Set, Set, then destroy puts back what was there before the
    // first Set.
    if (m_saved.count(name))
        return;
    const char* v = std::getenv(name.c_str());
    // nullopt records that the variable was unset, so the destructor unsets it again.
    m_saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
    Remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
    Remember(name);
    ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void TempDirTest::IsolateEnvironment() {
    const std::string home = tmp / "home";
    fs::create_directories(home + "/.local/share");
    fs::create_directories(home + "/.config");
    fs::create_directories(tmp / "run");
    fs::create_directories(tmp / "tmp");
    ::chmod((tmp / "run").c_str(), 0700);
    env.Set("HOME", home);
    env.Set("XDG_DATA_HOME", home + "/.local/share");
    env.Set("XDG_CONFIG_HOME", home + "/.config");
    env.Set("XDG_CACHE_HOME", home + "/.cache");
    env.Set("XDG_RUNTIME_DIR", tmp / "run");
    env.Set("TMPDIR", tmp / "tmp");
}

std::vector<std::string> TempDir::List(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With error_code, a missing folder gives an empty list. The sort is needed because directory
    // order is unspecified.
    for (const auto& e : fs::directory_iterator(relative.empty() ? fs::path(m_path) : fs::path(m_path) / relative, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace lumen::test

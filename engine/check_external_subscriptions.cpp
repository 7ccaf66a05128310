// The addresses a second start hands over: the numbered "*.sub" files written,
// read in the order they were handed over, offered and removed.
#include "engine/check_external_subscriptions.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "platform/ascii_text.h"
#include "platform/file_replace.h"

namespace lumen {

namespace fs = std::filesystem;

// ---- the writer (a second start)

std::int64_t WriteHandOffFile(const std::string& folder, std::int64_t first, const std::string& url) {
    const std::string dir = AddTrailingBackslash(folder);
    // The address goes on one line ending in CR LF; the pick-up trims both off before offering it.
    const std::string content = url + "\r\n";
    // A leftover file of the same number stays; a few thousand of them would
    // mean something else is wrong.
    for (std::int64_t n = first; n < first + 10000; ++n) {
        const std::string name = dir + std::to_string(n) + ".sub";
        // O_EXCL makes the open fail with EEXIST when the name is taken, so a leftover or another
        // second start's file is never overwritten and the next number is tried; O_NOFOLLOW
        // refuses a link at the name, and 0600 limits the file to its owner.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw TNWException("Cannot create " + name + ": " + std::strerror(errno));
        }
        // The write error is kept before close, so close cannot replace errno; a failing close
        // counts only after a good write.
        int error = WriteAllToFd(fd, content) ? 0 : errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlink(name.c_str());
            throw TNWException("Cannot write " + name + ": " + std::strerror(error));
        }
        // The number used: with first 100 and both 100.sub and 101.sub present, 102.sub is written
        // and 102 returned.
        return n;
    }
    // Reached only when all 10000 numbers from first exist.
    throw TNWException("Cannot create a hand-off file in " + dir);
}

// ---- the pick-up (the first instance)

namespace {

struct HandOffFile {
    std::string name;
    std::optional<std::uint64_t> number; // the name before ".sub", when it is all digits
};

bool IsHandOffName(const std::string& name) {
    constexpr std::string_view ext = ".sub";
    // Needs a character before ".sub" and no leading dot; SameText compares the extension ignoring
    // case, so "5.SUB" counts and ".sub" does not.
    if (name.size() <= ext.size() || name.front() == '.')
        return false;
    const std::string tail = name.substr(name.size() - ext.size());
    return SameText(tail, std::string(ext));
}

std::optional<std::uint64_t> NumberOf(const std::string& name) {
    // The last four characters are the extension IsHandOffName checked. The whole stem must parse:
    // "12.sub" gives 12, while "12a.sub", "-3.sub" or a value past 64 bits give nullopt.
    const std::string_view stem(name.data(), name.size() - 4);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), n);
    if (ec != std::errc() || end != stem.data() + stem.size())
        return std::nullopt;
    return n;
}

// Directories list their entries in no fixed order; the writer numbers them.
bool HandedOverBefore(const HandOffFile& a, const HandOffFile& b) {
    // Equal numbers, as in "7.sub" and "07.sub", fall back to the name.
    if (a.number && b.number)
        return *a.number != *b.number ? *a.number < *b.number : a.name < b.name;
    if (a.number || b.number)
        return a.number.has_value();
    return a.name < b.name;
}

enum class Read { Taken, Skipped, Failed };

// Reads one file whole; an empty file still being written is skipped.
Read ReadHandOffFile(const std::string& path, std::string& content) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Read::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read::Failed;
    }
    // An empty file older than kFreshHandOffFile is read as empty, and the caller then deletes it.
    if (st.st_size == 0) {
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                              std::chrono::nanoseconds(st.st_mtim.tv_nsec);
        if (std::chrono::system_clock::now() - modified < kFreshHandOffFile) {
            ::close(fd);
            return Read::Skipped;
        }
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // A read cut by a signal is retried; other errors give Failed.
        if (n < 0 && errno == EINTR)
            continue;
        ::close(fd);
        return n == 0 ? Read::Taken : Read::Failed;
    }
}

} // namespace

std::optional<ExternalSubscription> NextExternalSubscription(const std::string& dataFolder,
                                                             const std::set<std::string>& passOver) {
    std::vector<HandOffFile> files;
    std::error_code ec;
    // An error listing the folder ends the loop; files found until then are still offered.
    for (fs::directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsHandOffName(name))
            continue;
        // Folders and links are no hand-off files.
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        files.push_back({name, NumberOf(name)});
    }
    std::sort(files.begin(), files.end(), HandedOverBefore);

    const std::string dir = AddTrailingBackslash(dataFolder);
    for (const HandOffFile& file : files) {
        const std::string path = dir + file.name;
        if (passOver.count(path))
            continue;
        std::string content;
        if (ReadHandOffFile(path, content) != Read::Taken)
            continue;
        std::string address(TrimAsciiControls(content));
        if (address.empty()) {
            ::unlink(path.c_str());
            continue;
        }
        return ExternalSubscription{path, std::move(address)};
    }
    return std::nullopt;
}

bool RemoveExternalSubscription(const ExternalSubscription& handOff) {
    // A file already gone counts as removed.
    return ::unlink(handOff.file.c_str()) == 0 || errno == ENOENT;
}

} // namespace lumen

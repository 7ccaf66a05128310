#pragma once
// Whole-file writes for the platform layer: all bytes or an error, and a
// replacement that never leaves a file cut short.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace lumen {

// Every temporary file that is written beside the file it will replace or
// become (whole-file writes, copies to another drive, rewritten episodes) is
// named kTempFilePrefix and six random letters or digits: hidden, never taken
// for a real file by a folder walk, and recognised as the program's own
// leftover when a crash kept it from being renamed or removed.
inline constexpr std::string_view kTempFilePrefix = ".lumenvale-tmp-";

// True for a name (without folder) of that form.
bool IsTempFileName(std::string_view name);
// True for the name earlier versions gave the temporary file of a whole-file
// write of base: base, a dot and six letters or digits ("stats.dat.AbC123"),
// once or more (a copy of such a file got a suffix of its own:
// "Lumenvale.db.AbC123.XyZ789").
bool IsEarlierTempFileName(std::string_view name, std::string_view base);
// True for the name earlier versions gave the temporary file of an episode
// rewritten beside itself (a tag repair): "MP3" or "ID3TMP", six letters or
// digits, ".tmp" ("MP3AbC123.tmp").
bool IsEarlierRewriteTempFileName(std::string_view name);

// Creates a new, empty temporary file of that form in folder (mode 0600,
// close-on-exec) and returns its descriptor; path receives its full name.
// -1 (with errno set) on failure.
int CreateTempFileIn(const std::string& folder, std::string& path);

// Writes all of data to fd, going on after short writes and EINTR. False (with
// errno set) when the write fails.
bool WriteAllToFd(int fd, const std::string& data);

// Flushes the folder that holds fileName, so a new or renamed entry survives a
// crash or an unplugged drive. Errors are ignored.
void SyncFolderOf(const std::string& fileName);

// Writes content to a new file beside fileName (with mode), flushes it and
// renames it over fileName. False when any step fails; fileName is then as it was.
bool ReplaceFileContent(const std::string& fileName, const std::string& content, mode_t mode);

} // namespace lumen

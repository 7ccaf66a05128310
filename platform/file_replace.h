#pragma once
// Whole-file writes for the platform layer: all bytes or an error, and a
// replacement that never leaves a file cut short.
#include <string>
#include <sys/types.h>

namespace lumen {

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

#pragma once
// Moving a file to another folder, possibly on another drive (a portable
// player, a removable drive): a rename where the file system allows it,
// otherwise a copy in pieces with progress into a hidden temporary file beside
// the target, flushed to the target drive and renamed into place before the
// source is deleted. A move never replaces an existing file, and the target's
// name never holds a partial copy, not even after a crash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumen {

// The size of one copied piece.
constexpr std::size_t kFileMoveChunk = 1024 * 1024;

// Told the bytes copied so far and the file's size, before the first piece and
// after each one; returning false cancels the move.
using FileMoveProgress = std::function<bool(std::int64_t copied, std::int64_t total)>;

struct FileMoveOptions {
    FileMoveProgress progress;
    // Off: always copy, even when a rename would do.
    bool allowRename = true;
};

// Moves from to to. Returns 0 or an errno value: EEXIST when to exists,
// ECANCELED when progress cancelled the copy, and the error of the failing
// step otherwise. On failure from is untouched and to does not exist (unless it
// existed before). A source that cannot be deleted after a complete copy is
// left in place; the move still counts as done.
int MoveFileNoReplace(const std::string& from, const std::string& to, const FileMoveOptions& options = {});

// Moves from to wanted, or to the first free name that MakeUniqueFileName
// gives for it ("ep1.mp3", "ep1(1).mp3", ...), also when another writer takes a
// name meanwhile. Returns the name used, or "" with error set. Across drives,
// a file under one of those names with the same bytes as from is taken as the
// copy of an earlier move that a crash cut off before the source went: from is
// deleted and that name returned, so no file is ever there twice.
std::string MoveFileToUniqueName(const std::string& from, const std::string& wanted,
                                 const FileMoveOptions& options, int& error);

// The free bytes of the file system that would hold path, measured at its
// nearest existing folder (path itself when it exists); -1 when nothing can be
// measured (an empty or relative path, no folder found).
std::int64_t FreeSpaceNear(const std::string& path);

} // namespace lumen

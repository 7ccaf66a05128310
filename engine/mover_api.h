#pragma once
// What download tasks and the finished-torrent scanner need of the mover: a
// busy test and a move of one file to the player now. The mover thread's
// module implements it and installs itself while the thread runs.
#include <cstdint>
#include <memory>
#include <string>

namespace lumen {

class IMover {
public:
    virtual ~IMover() = default;
    // A move is running (or a pass holds the mover): callers then record a
    // pending move instead of waiting.
    virtual bool IsBusy() const = 0;
    // Copies fileName to the player and deletes it from the download folder.
    // True when moved; target is then the copy's full path. force is false for
    // download tasks and the scanner.
    virtual bool MoveToPlayer(const std::string& fileName, std::string& target, bool force) = 0;
};

// What the status pump shows of the mover while it copies a file.
class MoverStatusSource {
public:
    virtual ~MoverStatusSource() = default;
    virtual bool Moving() const = 0;
    // The target of the copy in progress, or of the last one.
    virtual std::string CurrentFile() const = 0;
    virtual std::int64_t TotalBytes() const = 0;
    virtual std::int64_t BytesCopied() const = 0;
};

// The program's mover, or nullptr when none runs.
std::shared_ptr<IMover> GetMover();
void SetMover(std::shared_ptr<IMover> mover);

} // namespace lumen

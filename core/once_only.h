#pragma once
// Tells the first running instance of the program from a later start, lets a
// later start wake the first instance, and lets another process of the same
// user ask it to close. The first instance holds a lock named from UniqueID
// for its whole life and listens on a socket of the same name; both live in
// $XDG_RUNTIME_DIR, else in the program's private temporary folder, else (when
// another user took that folder's name first) in a private folder below the
// fallback folder.
//
// OnPopup and OnCloseRequest run on the main thread (through the installed
// MainThread dispatcher), one at a time; requests that arrive while a handler
// runs merge into one further call.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lumen {

class InstanceLock;
class InstanceListener;
struct OnceOnlyShared;

class TNWOnceOnly {
public:
    using NotifyEvent = std::function<void(TNWOnceOnly& sender)>;

    // UniqueID starts as the current day number in decimal, so an unconfigured
    // guard is unique to its process.
    TNWOnceOnly();
    // Stops listening and gives up the lock. Destroy on the main thread.
    virtual ~TNWOnceOnly();
    TNWOnceOnly(const TNWOnceOnly&) = delete;
    TNWOnceOnly& operator=(const TNWOnceOnly&) = delete;

    const std::string& UniqueID() const { return m_uniqueID; }
    // A new name after IsFirstInstance gives up the held lock and opens the lock
    // of the new name without taking it.
    void SetUniqueID(const std::string& value);

    NotifyEvent OnPopup;
    NotifyEvent OnCloseRequest;

    // Waits up to 100 ms for the lock. True when this process holds it now; it
    // then listens for the requests of later starts. Throws when the lock file
    // cannot be opened.
    bool IsFirstInstance();
    // Asks the first instance to show itself. False (and a log line) when no
    // instance took the request.
    bool PopupFirstInstance();

    // The folder below which the private folder "instance-<uid>" is made
    // when neither the runtime folder nor the temporary folder is safe (the
    // program gives its data folder). Set before IsFirstInstance.
    void SetFallbackFolder(const std::string& folder) { m_fallbackFolder = folder; }

    // The folder of the lock and the socket, with a trailing '/'; "" when no
    // safe folder exists. A folder counts only when it is a folder of this
    // user (not a link) that other users cannot write to.
    static std::string InstanceFolder(const std::string& fallbackFolder = {});
    std::string LockFileName() const;
    std::string SocketName() const;

    static constexpr std::chrono::milliseconds kLockWait{100};

protected:
    virtual void DoPopup();
    virtual void DoCloseRequest();

private:
    friend struct OnceOnlyShared;
    std::string m_uniqueID;
    std::string m_fallbackFolder;
    std::shared_ptr<OnceOnlyShared> m_shared;
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<InstanceListener> m_listener;
};

} // namespace lumen

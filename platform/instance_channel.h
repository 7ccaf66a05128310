#pragma once
// The channel between the first running instance and later starts: a lock file
// that the first instance holds for its whole life (the kernel releases it when
// the process dies) and a Unix-domain socket on which it listens for the
// requests of later starts.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lumen {

enum class InstanceRequest { Popup, Close };

// "popup" and "close": the words sent over the socket.
const char* InstanceRequestWord(InstanceRequest request);

// An exclusive flock on one file.
class InstanceLock {
public:
    // Opens (creating with mode 0600, never through a symbolic link) the lock
    // file. Throws std::system_error when it cannot.
    explicit InstanceLock(const std::string& fileName);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries to take the lock until it is held or wait has passed.
    bool TryAcquire(std::chrono::milliseconds wait);
    bool Held() const { return m_held; }
    const std::string& FileName() const { return m_fileName; }

private:
    std::string m_fileName;
    int m_fd = -1;
    bool m_held = false;
};

// Listens on a socket for the requests of later starts and hands them, in
// batches, to a handler on its own thread. Requests that arrive while the
// handler runs merge into the next batch, which names each kind at most once
// (popup before close).
class InstanceListener {
public:
    using Handler = std::function<void(const std::vector<InstanceRequest>& batch)>;
    // Called for a connection from another user than allowedUid, or one that
    // sent no known request; the request is dropped.
    using RefusedHandler = std::function<void(uid_t peerUid, const std::string& reason)>;

    // Replaces a stale socket of that name (the caller holds the instance lock),
    // binds and starts listening. Throws std::system_error when it cannot.
    InstanceListener(const std::string& socketName, Handler handler, RefusedHandler refused,
                     uid_t allowedUid = ::geteuid());
    // Stops the thread and removes the socket (when it is still ours).
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    const std::string& SocketName() const { return m_socketName; }

private:
    void Run();
    std::vector<InstanceRequest> AcceptPending();

    std::string m_socketName;
    Handler m_handler;
    RefusedHandler m_refused;
    uid_t m_allowedUid;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    ino_t m_socketInode = 0;
    std::thread m_thread;
};

// Sends one request to the listener of socketName. While the socket is not
// there yet (the first instance holds the lock but is still starting) the send
// is retried until wait has passed. False when no listener took the request.
bool SendInstanceRequest(const std::string& socketName, InstanceRequest request,
                         std::chrono::milliseconds wait);

} // namespace lumen

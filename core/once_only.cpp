// The single-instance guard: the first instance's lock and socket, a later
// start's wake-up, and the close request.
#include "core/once_only.h"

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/main_thread.h"
#include "core/nw_utils.h"
#include "platform/instance_channel.h"

namespace lumen {

// What the listener thread shares with the main thread; it outlives the guard
// when a handler call is still queued.
struct OnceOnlyShared {
    std::mutex mutex;
    std::condition_variable cv;
    bool terminated = false;
    TNWOnceOnly* owner = nullptr;
};

namespace {

// Runs each request's handler on the main thread and waits until it ran, so
// that requests arriving meanwhile queue up and merge into the next batch.
void Dispatch(const std::shared_ptr<OnceOnlyShared>& shared, InstanceRequest request,
              void (*call)(TNWOnceOnly&, InstanceRequest));

} // namespace

TNWOnceOnly::TNWOnceOnly() : m_shared(std::make_shared<OnceOnlyShared>()) {
    m_shared->owner = this;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, AppClock().Now(), std::chars_format::general, 15);
    m_uniqueID.assign(buf, r.ptr);
}

TNWOnceOnly::~TNWOnceOnly() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->terminated = true;
        m_shared->owner = nullptr;
    }
    m_shared->cv.notify_all();
    m_listener.reset();
    m_lock.reset();
}

void TNWOnceOnly::SetUniqueID(const std::string& value) {
    if (value == m_uniqueID)
        return;
    m_uniqueID = value;
    if (m_lock)
        m_lock = std::make_unique<InstanceLock>(LockFileName());
}

namespace {
// A folder of this user, not a link, that no other user may use.
bool IsPrivateFolder(const std::string& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}
} // namespace

std::string TNWOnceOnly::InstanceFolder(const std::string& fallbackFolder) {
    // The runtime folder counts only when it is really the user's own.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 022) == 0)
            return AddTrailingBackslash(run);
    }
    std::string folder = GetTempFolder();
    if (!folder.empty() || fallbackFolder.empty())
        return folder;
    // The temporary folder's name is another user's (or no folder): one of
    // our own below the fallback, refused unless it is private.
    folder = AddTrailingBackslash(fallbackFolder) + "instance-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder) ? folder + '/' : std::string();
}

namespace {
std::string FileNamePart(const std::string& id) {
    std::string s = id;
    for (char& c : s)
        if (c == '/')
            c = '_';
    return s;
}

std::string FolderOrThrow(const std::string& fallbackFolder) {
    const std::string folder = TNWOnceOnly::InstanceFolder(fallbackFolder);
    if (folder.empty())
        throw TNWException("No private folder for the single-instance lock");
    return folder;
}
} // namespace

std::string TNWOnceOnly::LockFileName() const {
    return FolderOrThrow(m_fallbackFolder) + FileNamePart(m_uniqueID) + ".lock";
}

std::string TNWOnceOnly::SocketName() const {
    return FolderOrThrow(m_fallbackFolder) + FileNamePart(m_uniqueID) + ".socket";
}

bool TNWOnceOnly::IsFirstInstance() {
    if (m_lock && m_lock->Held())
        return true;
    if (!m_lock)
        m_lock = std::make_unique<InstanceLock>(LockFileName());
    if (!m_lock->TryAcquire(kLockWait))
        return false;
    auto shared = m_shared;
    auto call = [](TNWOnceOnly& o, InstanceRequest r) {
        if (r == InstanceRequest::Popup)
            o.DoPopup();
        else
            o.DoCloseRequest();
    };
    try {
        m_listener = std::make_unique<InstanceListener>(
            SocketName(),
            [shared, call](const std::vector<InstanceRequest>& batch) {
                for (InstanceRequest r : batch)
                    Dispatch(shared, r, call);
            },
            [](uid_t uid, const std::string& reason) {
                LogValues({"Single instance: refused a request", reason, "uid " + std::to_string(uid)});
            });
    } catch (const std::exception& e) {
        // We are the first instance all the same; later starts cannot reach us.
        LogValues({"Single instance: cannot listen", e.what()});
    }
    return true;
}

bool TNWOnceOnly::PopupFirstInstance() {
    // The first instance may hold the lock but still be setting up its socket.
    if (SendInstanceRequest(SocketName(), InstanceRequest::Popup, std::chrono::seconds(3)))
        return true;
    LogValues({"Single instance: the running instance did not take the popup request"});
    return false;
}

void TNWOnceOnly::DoPopup() {
    if (OnPopup)
        OnPopup(*this);
}

void TNWOnceOnly::DoCloseRequest() {
    if (OnCloseRequest)
        OnCloseRequest(*this);
}

namespace {

void Dispatch(const std::shared_ptr<OnceOnlyShared>& shared, InstanceRequest request,
              void (*call)(TNWOnceOnly&, InstanceRequest)) {
    MainThread* main = GetMainThread();
    if (!main) {
        LogValues({"Single instance: no main-thread dispatcher, request dropped"});
        return;
    }
    auto done = std::make_shared<bool>(false);
    main->Post([shared, request, call, done] {
        TNWOnceOnly* owner = nullptr;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->terminated)
                owner = shared->owner;
        }
        if (owner) {
            try {
                call(*owner, request);
            } catch (const std::exception& e) {
                LogValues({"Single instance: handler failed", e.what()});
            } catch (...) {
                LogValues({"Single instance: handler failed"});
            }
        }
        {
            std::lock_guard lock(shared->mutex);
            *done = true;
        }
        shared->cv.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->cv.wait(lock, [&] { return *done || shared->terminated; });
}

} // namespace

} // namespace lumen

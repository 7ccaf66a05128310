/*
 * Tests the pieces that keep one instance running. InstanceLock is a file lock that one holder
 * owns at a time, also against another process. InstanceListener accepts requests on a Unix socket
 * and hands them in batches to a handler, or to a refusal handler with the peer's uid and a
 * reason. SendInstanceRequest connects and sends one request, retrying until its timeout. Recorder
 * collects what the listener hands over behind a mutex and condition variable, and can hold the
 * handler to stand for a busy main thread while requests pile up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

#include "platform/instance_channel.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_wait.h"

using namespace lumen;
using namespace std::chrono_literals;

namespace {

// Collects the batches a listener hands over; a test can hold the handler to
// play a busy main thread.
class Recorder {
public:
    // Records the batch and wakes any waiters, then blocks while m_hold is set. The wait releases
    // the mutex, so Hold and the Wait calls still run while the listener's call stays stuck here.
    InstanceListener::Handler Handler() {
        return [this](const std::vector<InstanceRequest>& batch) {
            std::unique_lock lock(m_mutex);
            m_batches.push_back(batch);
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return !m_hold; });
        };
    }
    // Refusals are only recorded; this handler never blocks.
    InstanceListener::RefusedHandler Refused() {
        return [this](uid_t uid, const std::string& reason) {
            std::lock_guard lock(m_mutex);
            m_refused.push_back({uid, reason});
            m_cv.notify_all();
        };
    }
    void Hold(bool hold) {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
        m_cv.notify_all();
    }
    // Gives up after ten seconds and returns false, so a lost batch fails the test instead of
    // hanging it.
    bool WaitForBatches(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 10s, [&] { return m_batches.size() >= n; });
    }
    bool WaitForRefused(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 10s, [&] { return m_refused.size() >= n; });
    }
    // Returns a copy taken under the lock, so the caller can read it while the listener keeps
    // adding.
    std::vector<std::vector<InstanceRequest>> Batches() {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }
    std::vector<std::pair<uid_t, std::string>> RefusedSoFar() {
        std::lock_guard lock(m_mutex);
        return m_refused;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    std::vector<std::vector<InstanceRequest>> m_batches;
    std::vector<std::pair<uid_t, std::string>> m_refused;
};

class InstanceChannelTest : public test::TempDirTest {
protected:
    std::string Socket() const { return tmp / "inst.socket"; }
};

using Batch = std::vector<InstanceRequest>;

} // namespace

TEST_F(InstanceChannelTest, TheLockIsHeldByOneHolderAtATime) {
    InstanceLock first(tmp / "inst.lock");
    EXPECT_TRUE(first.TryAcquire(100ms));
    // Asking again while holding the lock returns true.
    EXPECT_TRUE(first.TryAcquire(0ms)); // asking again keeps it
    {
        InstanceLock second(tmp / "inst.lock");
        EXPECT_FALSE(second.TryAcquire(100ms));
        // A failed try leaves Held false.
        EXPECT_FALSE(second.Held());
    }
    InstanceLock third(tmp / "inst.lock");
    // The first holder still has the lock, so even a zero wait fails at once.
    EXPECT_FALSE(third.TryAcquire(0ms));
    {
        // Closing the holder releases it, as the kernel does when a process dies.
        InstanceLock gone(tmp / "other.lock");
        ASSERT_TRUE(gone.TryAcquire(0ms));
    }
    // gone's destruction released other.lock, so a new holder gets it at once.
    InstanceLock after(tmp / "other.lock");
    EXPECT_TRUE(after.TryAcquire(0ms));
}

TEST_F(InstanceChannelTest, TheLockIsNotTakenThroughASymbolicLink) {
    const std::string target = tmp.WriteFile("target", "keep");
    ASSERT_EQ(::symlink(target.c_str(), (tmp / "link.lock").c_str()), 0);
    // A symbolic link at the lock's path makes construction throw, and the link's target keeps its
    // content.
    EXPECT_THROW(InstanceLock(tmp / "link.lock"), std::system_error);
    EXPECT_EQ(tmp.ReadFile("target"), "keep");
}

TEST_F(InstanceChannelTest, TheLockIsHeldAgainstAnotherProcess) {
    InstanceLock lock(tmp / "inst.lock");
    ASSERT_TRUE(lock.TryAcquire(0ms));
    // A second process tries it while we hold it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child exits with 1 if it got the lock. _exit ends it without running exit handlers or
    // the destructors of the copied test process.
    if (pid == 0) {
        InstanceLock other(tmp / "inst.lock");
        ::_exit(other.TryAcquire(100ms) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 0 means the child's try failed while the parent held the lock.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(InstanceChannelTest, RequestsReachTheHandler) {
    Recorder rec;
    InstanceListener listener(Socket(), rec.Handler(), rec.Refused());
    ASSERT_TRUE(SendInstanceRequest(Socket(), InstanceRequest::Popup, 1s));
    ASSERT_TRUE(rec.WaitForBatches(1));
    ASSERT_TRUE(SendInstanceRequest(Socket(), InstanceRequest::Close, 1s));
    ASSERT_TRUE(rec.WaitForBatches(2));
    EXPECT_EQ(rec.Batches(), (std::vector<Batch>{{InstanceRequest::Popup}, {InstanceRequest::Close}}));
    EXPECT_TRUE(rec.RefusedSoFar().empty());
}

TEST_F(InstanceChannelTest, RequestsWhileTheHandlerRunsMergeIntoOneBatch) {
    Recorder rec;
    // Set before the listener starts, so the handler blocks on the very first batch.
    rec.Hold(true);
    InstanceListener listener(Socket(), rec.Handler(), rec.Refused());
    ASSERT_TRUE(SendInstanceRequest(Socket(), InstanceRequest::Popup, 1s));
    ASSERT_TRUE(rec.WaitForBatches(1));
    // The handler is busy now; these wait in the socket's queue.
    for (auto r :
         {InstanceRequest::Popup, InstanceRequest::Close, InstanceRequest::Popup, InstanceRequest::Popup})
        ASSERT_TRUE(SendInstanceRequest(Socket(), r, 1s));
    rec.Hold(false);
    ASSERT_TRUE(rec.WaitForBatches(2));
    // The four queued requests came as one batch holding each kind once: Popup, Close, Popup,
    // Popup became {Popup, Close}.
    EXPECT_EQ(rec.Batches(), (std::vector<Batch>{{InstanceRequest::Popup},
                                                 {InstanceRequest::Popup, InstanceRequest::Close}}));
}

TEST_F(InstanceChannelTest, ARequestFromAnotherUserIsRefused) {
    Recorder rec;
    // Our own connections stand for another user's when we expect a different uid.
    InstanceListener listener(Socket(), rec.Handler(), rec.Refused(), ::geteuid() + 1);
    // The listener hangs up on such a peer at once, so whether the request
    // still left the sender depends on timing; only the refusal is certain.
    SendInstanceRequest(Socket(), InstanceRequest::Close, 1s);
    ASSERT_TRUE(rec.WaitForRefused(1));
    const auto refused = rec.RefusedSoFar();
    // The refusal reports the uid the peer really has, not the expected one.
    EXPECT_EQ(refused[0].first, ::geteuid());
    EXPECT_EQ(refused[0].second, "request from another user");
    EXPECT_TRUE(rec.Batches().empty());
}

TEST_F(InstanceChannelTest, AnUnknownRequestIsRefusedAndTheListenerLivesOn) {
    Recorder rec;
    InstanceListener listener(Socket(), rec.Handler(), rec.Refused());
    // A raw connection sends a line that matches no request.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, Socket().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, "explode\n", 8), 8);
    ::close(fd);
    ASSERT_TRUE(rec.WaitForRefused(1));
    EXPECT_EQ(rec.RefusedSoFar()[0].second, "unknown request");
    // After the refusal the listener still serves a valid request.
    ASSERT_TRUE(SendInstanceRequest(Socket(), InstanceRequest::Popup, 1s));
    ASSERT_TRUE(rec.WaitForBatches(1));
    EXPECT_EQ(rec.Batches(), (std::vector<Batch>{{InstanceRequest::Popup}}));
}

TEST_F(InstanceChannelTest, AStaleSocketIsReplacedButNoOtherFile) {
    {
        // A socket left by an instance that died: bound, nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, Socket().c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    // Nobody listens on the leftover socket, so the send fails within its 50 ms.
    EXPECT_FALSE(SendInstanceRequest(Socket(), InstanceRequest::Popup, 50ms));
    Recorder rec;
    {
        // The listener replaces the stale socket and serves on it.
        InstanceListener listener(Socket(), rec.Handler(), rec.Refused());
        ASSERT_TRUE(SendInstanceRequest(Socket(), InstanceRequest::Popup, 1s));
        ASSERT_TRUE(rec.WaitForBatches(1));
    }
    EXPECT_FALSE(tmp.Exists("inst.socket")); // removed with the listener

    tmp.WriteFile("inst.socket", "not a socket");
    // A regular file at the socket's path is not removed: construction throws and the file keeps
    // its content.
    EXPECT_THROW(InstanceListener(Socket(), rec.Handler(), rec.Refused()), std::system_error);
    EXPECT_EQ(tmp.ReadFile("inst.socket"), "not a socket");
}

TEST_F(InstanceChannelTest, ASendWaitsForAListenerThatIsStillStarting) {
    // With no listener, a short send fails.
    EXPECT_FALSE(SendInstanceRequest(Socket(), InstanceRequest::Popup, 30ms));
    Recorder rec;
    std::atomic<bool> sent{false};
    std::atomic<pid_t> senderThread{0};
    // The sender gets a 20 s timeout, long enough for the listener to start.
    std::thread sender([&] {
        // Records the kernel thread id so the test can see which system call the thread is
        // sleeping in.
        senderThread = test::CurrentThreadId();
        sent = SendInstanceRequest(Socket(), InstanceRequest::Popup, 20s);
    });
    // The sender has found no listener and waits to try again: it pauses
    // only after a failed attempt.
    EXPECT_TRUE(test::WaitUntil([&] { return senderThread.load() != 0; }, 10s) &&
                test::WaitUntilThreadSleepsIn(senderThread, {SYS_clock_nanosleep, SYS_nanosleep}, 10s))
        << "the sender gave up without waiting for a listener";
    // Started only once the sender is known to be waiting, so the success below comes from a
    // retry.
    InstanceListener listener(Socket(), rec.Handler(), rec.Refused());
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(rec.WaitForBatches(1));
}

TEST_F(InstanceChannelTest, ATooLongSocketNameIsAnError) {
    Recorder rec;
    // 120 characters plus the folder are more than sockaddr_un's sun_path holds, so the listener
    // throws and the send fails.
    const std::string name = tmp / (std::string(120, 'x') + ".socket");
    EXPECT_THROW(InstanceListener(name, rec.Handler(), rec.Refused()), std::system_error);
    EXPECT_FALSE(SendInstanceRequest(name, InstanceRequest::Popup, 10ms));
}

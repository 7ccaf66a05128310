#pragma once
// A list with its own lock, for the queues that carry results of worker threads
// to the main thread. Writers add one entry under the lock; the main thread
// takes or walks the entries under it.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace lumen {

template <class T> class TLockableList {
public:
    using Container = std::deque<T>;

    TLockableList() = default;
    TLockableList(const TLockableList&) = delete;
    TLockableList& operator=(const TLockableList&) = delete;

    // The lock is not re-entrant: locking it again from the thread that holds
    // it is a programming error, reported instead of hanging.
    void Lock() {
        if (m_owner.load(std::memory_order_acquire) == std::this_thread::get_id())
            throw std::logic_error("The list is already locked by this thread");
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_release);
    }

    // Does nothing unless the calling thread holds the lock.
    void Unlock() {
        if (m_owner.load(std::memory_order_acquire) != std::this_thread::get_id())
            return;
        // Cleared before leaving, so the next holder's mark is never overwritten.
        m_owner.store(std::thread::id(), std::memory_order_release);
        m_mutex.unlock();
    }

    bool Locked() const { return m_owner.load(std::memory_order_acquire) != std::thread::id(); }

    // The entries; only for the thread that holds the lock.
    Container& Items() {
        if (m_owner.load(std::memory_order_acquire) != std::this_thread::get_id())
            throw std::logic_error("The list is used without its lock");
        return m_items;
    }

    class Guard {
    public:
        explicit Guard(TLockableList& list) : m_list(list) { m_list.Lock(); }
        ~Guard() { m_list.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Container& Items() { return m_list.Items(); }

    private:
        TLockableList& m_list;
    };

    // Adds one entry at the end under the lock.
    void AddLocked(T entry) {
        Guard guard(*this);
        m_items.push_back(std::move(entry));
    }

    // Takes every entry out under the lock, oldest first, and leaves the list empty.
    Container TakeAll() {
        Container out;
        Guard guard(*this);
        out.swap(m_items);
        return out;
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    Container m_items;
};

using TLockableStringList = TLockableList<std::string>;
// Owns its entries: deleting one frees it.
template <class T> using TLockableObjectList = TLockableList<std::unique_ptr<T>>;

} // namespace lumen

#pragma once

#include <coroutine>
#include <cstddef>
#include <utility>

namespace orvane {

// A first-come-first-served asynchronous lock for coroutines on one thread.
//
//     auto guard = co_await lock.lock();   // suspends while someone else holds it
//     ...                                  // released when guard goes out of scope
//
// Waiters are served strictly in the order they called lock(). On release the
// lock is handed over to the oldest waiter, which is resumed right away (inside
// the releasing call), so nobody can overtake a waiter between release and resume.
// Not re-entrant: a coroutine that locks twice waits for itself forever.
// Single-threaded by design (the UI thread); no atomics.
class AsyncLock
{
public:
    class Guard
    {
    public:
        Guard() = default;
        explicit Guard(AsyncLock* lock) : _lock(lock) {}
        Guard(Guard&& other) noexcept : _lock(std::exchange(other._lock, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept
        {
            if (this != &other) {
                unlock();
                _lock = std::exchange(other._lock, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        // Releases early; the guard is empty afterwards.
        void unlock()
        {
            if (auto* l = std::exchange(_lock, nullptr))
                l->unlock();
        }
        bool ownsLock() const { return _lock != nullptr; }

    private:
        AsyncLock* _lock = nullptr;
    };

private:
    // One pending lock() call; it lives in the waiting coroutine's frame and is
    // linked into the lock's queue while suspended.
    class Awaiter
    {
    public:
        explicit Awaiter(AsyncLock* lock) : _lock(lock) {}
        // Movable only before it is awaited (coroutine machinery may pass it by value).
        Awaiter(Awaiter&& other) noexcept : _lock(other._lock) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter()
        {
            // A frame destroyed while still queued must not leave a dangling waiter.
            if (_queued)
                _lock->remove(this);
        }

        bool await_ready() noexcept
        {
            if (!_lock->_locked) {
                _lock->_locked = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) noexcept
        {
            _handle = h;
            _lock->append(this);
        }
        [[nodiscard]] Guard await_resume() noexcept { return Guard(_lock); }

    private:
        friend class AsyncLock;
        AsyncLock* _lock;
        std::coroutine_handle<> _handle;
        Awaiter* _next = nullptr;
        Awaiter* _prev = nullptr;
        bool _queued = false;
    };

public:
    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // co_await lock.lock() yields a Guard that owns the lock.
    [[nodiscard]] Awaiter lock() { return Awaiter(this); }

    // Takes the lock only when it is free and nobody waits.
    [[nodiscard]] Guard tryLock()
    {
        if (_locked)
            return Guard();
        _locked = true;
        return Guard(this);
    }

    bool isLocked() const { return _locked; }
    std::size_t waiterCount() const { return _count; }

private:
    void unlock()
    {
        if (Awaiter* w = _head) {
            // Hand-over: the lock stays taken, now on behalf of the oldest waiter.
            remove(w);
            w->_handle.resume();
        } else {
            _locked = false;
        }
    }

    void append(Awaiter* w)
    {
        w->_prev = _tail;
        w->_next = nullptr;
        if (_tail)
            _tail->_next = w;
        else
            _head = w;
        _tail = w;
        w->_queued = true;
        ++_count;
    }

    void remove(Awaiter* w)
    {
        if (w->_prev)
            w->_prev->_next = w->_next;
        else
            _head = w->_next;
        if (w->_next)
            w->_next->_prev = w->_prev;
        else
            _tail = w->_prev;
        w->_prev = w->_next = nullptr;
        w->_queued = false;
        --_count;
    }

    bool _locked = false;
    Awaiter* _head = nullptr;
    Awaiter* _tail = nullptr;
    std::size_t _count = 0;
};

} // namespace orvane

#pragma once

// Calls handed to another thread's event loop.
//
// A queued call is a hand-off: what the sending thread wrote before posting
// (the call's captures, the values they point to) is read on the receiving
// thread. Qt's event queue orders the two, but Qt is not built with
// ThreadSanitizer, so that order is invisible to it and every such value would
// be reported as a race. In a ThreadSanitizer build these helpers make the order
// visible with a mutex of our own (everything the sender did before the post
// happens before the call; everything the call did happens before whoever meets
// `handOffSeen` later); in every other build they are plain queued calls.

#include <QMetaObject>
#include <QObject>

#include <future>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORVANE_THREAD_SANITIZER
#include <mutex>
#endif

namespace orvane {

#ifdef ORVANE_THREAD_SANITIZER
namespace detail {
inline std::mutex& handOffMutex()
{
    static std::mutex m;
    return m;
}
} // namespace detail
#endif

// What other threads did in calls posted with `postTo` (or before a thread this
// one joined ended such a call) is seen from here on. Nothing outside a
// ThreadSanitizer build.
inline void handOffSeen()
{
#ifdef ORVANE_THREAD_SANITIZER
    std::lock_guard seen(detail::handOffMutex());
#endif
}

// Calls `fn` on the thread of `context` in a later turn of its event loop
// (dropped when `context` is gone by then). False when nothing was posted.
template <typename Fn>
bool postTo(QObject* context, Fn&& fn)
{
#ifdef ORVANE_THREAD_SANITIZER
    // Held while the call is made and queued: the receiver takes it before the call.
    std::lock_guard made(detail::handOffMutex());
    return QMetaObject::invokeMethod(
        context,
        [fn = std::forward<Fn>(fn)]() mutable {
            handOffSeen();
            fn();
            handOffSeen();
        },
        Qt::QueuedConnection);
#else
    return QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
#endif
}

// Calls `fn` on the thread of `context` (never this thread) and returns once it
// ended, or at once when the call was dropped (`context` gone).
template <typename Fn>
void callAndWait(QObject* context, Fn&& fn)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    // A call that is dropped destroys the promise, which ends the wait as well.
    postTo(context, [fn = std::forward<Fn>(fn), done = std::move(done)]() mutable {
        fn();
        done->set_value();
    });
    ended.wait();
    handOffSeen();
}

} // namespace orvane

/*
 * Supplies one-shot timers through QvTimerSource, so callers hold a handle whose destruction
 * cancels the timer. system() returns one shared source whose handles each own a single-shot
 * QTimer on the event loop. QvManualTimerSource instead records entries with a due time against
 * its own clock. Its advance() fires the due entries in time order, and their callbacks may add or
 * cancel timers along the way.
 */
#include "my_uikits/qv_timer_source.h"

#include <algorithm>

namespace {
class QtHandle : public QvTimerHandle {
public:
    QtHandle(std::chrono::milliseconds delay, std::function<void()> fire)
    {
        _timer.setSingleShot(true);
        // The QTimer belongs to the handle, so destroying the handle destroys the timer and its
        // pending timeout.
        QObject::connect(&_timer, &QTimer::timeout, [f = std::move(fire)] { f(); });
        _timer.start(delay);
    }

private:
    QTimer _timer;
};

class SystemSource : public QvTimerSource {
public:
    std::unique_ptr<QvTimerHandle> singleShot(std::chrono::milliseconds delay,
                                              std::function<void()> fire) override
    {
        return std::make_unique<QtHandle>(delay, std::move(fire));
    }
};
} // namespace

QvTimerSource& QvTimerSource::system()
{
    static SystemSource source;
    return source;
}

class QvManualTimerSource::Handle : public QvTimerHandle {
public:
    explicit Handle(std::weak_ptr<Entry> e) : _entry(std::move(e)) {}
    ~Handle() override
    {
        // The weak pointer lets the handle outlive the source or a fired entry; it only marks the
        // entry dead, for advance() to drop.
        if (auto e = _entry.lock())
            e->alive = false;
    }

private:
    std::weak_ptr<Entry> _entry;
};

std::unique_ptr<QvTimerHandle> QvManualTimerSource::singleShot(std::chrono::milliseconds delay,
                                                               std::function<void()> fire)
{
    auto e = std::make_shared<Entry>(Entry{_now + delay, std::move(fire)});
    _entries.push_back(e);
    return std::make_unique<Handle>(e);
}

void QvManualTimerSource::advance(std::chrono::milliseconds by)
{
    const auto target = _now + by;
    for (;;) {
        // Dead entries are dropped every round, because the previous callback may have cancelled
        // some.
        std::erase_if(_entries, [](const auto& e) { return !e->alive; });
        // Equal due times fire in insertion order, as min_element returns the first smallest.
        auto next = std::min_element(_entries.begin(), _entries.end(),
                                     [](const auto& a, const auto& b) { return a->due < b->due; });
        if (next == _entries.end() || (*next)->due > target)
            break;
        auto e = *next;
        _entries.erase(next);
        // While a timer fires, the clock reads that timer's due time: timers at 50 and 100 with
        // advance(120) fire with now() at 50, then 100, and the clock ends at 120.
        _now = e->due;
        e->alive = false;
        // The entry is removed and marked dead first, so a callback that destroys its own handle
        // or schedules more sees consistent state; new timers due by the target fire in this same
        // call.
        e->fire(); // may start or cancel other timers
    }
    _now = target;
}

int QvManualTimerSource::pending() const
{
    return int(std::count_if(_entries.begin(), _entries.end(), [](const auto& e) { return e->alive; }));
}

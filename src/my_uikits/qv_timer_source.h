#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// One-shot timers behind an interface, so that long waits of the views (the
// About dialog's 20 s hover) can be driven by a manual clock in tests.
class QvTimerHandle {
public:
    virtual ~QvTimerHandle() = default; // destroying the handle cancels the timer
};

class QvTimerSource {
public:
    virtual ~QvTimerSource() = default;
    virtual std::unique_ptr<QvTimerHandle> singleShot(std::chrono::milliseconds delay,
                                                      std::function<void()> fire) = 0;
    // Qt timers on the event loop.
    static QvTimerSource& system();
};

// A clock that moves only when told to; timers due by then fire in order.
class QvManualTimerSource : public QvTimerSource {
public:
    std::unique_ptr<QvTimerHandle> singleShot(std::chrono::milliseconds delay,
                                              std::function<void()> fire) override;
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return _now; }
    int pending() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> fire;
        bool alive = true;
    };
    class Handle;
    std::chrono::milliseconds _now{0};
    std::vector<std::shared_ptr<Entry>> _entries;
};

#pragma once

// Time in tests (see README.md here): the event loop runs in real time and one
// factor, the time scale, shrinks every design delay of the holders, views and
// UI kit. The receivers' protocol waits are never scaled.

#include "utils/time_scale.h"

#include <QElapsedTimer>
#include <QList>

namespace orvane::test {

// Scales every design delay for the life of this object.
class TimeScale {
public:
    explicit TimeScale(double scale) : _previous(orvane::timeScale()) { orvane::setTimeScale(scale); }
    ~TimeScale() { orvane::setTimeScale(_previous); }
    TimeScale(const TimeScale&) = delete;
    TimeScale& operator=(const TimeScale&) = delete;

private:
    double _previous;
};

// A design delay in milliseconds as it runs at the current scale.
inline double designMs(int ms) { return ms * orvane::timeScale(); }

// Qt's default timers may fire up to 5 % early; a pause that is not yet on a
// precise timer is accepted down to this fraction of its figure.
inline constexpr double kEarlyTolerance = 0.95;

// A test reads its clock just after arming or just before seeing a timer, so a
// measured pause may look this much shorter than the timer's own.
inline constexpr double kClockReadSlackMs = 2.0;

// A busy machine may run a timer or the event loop this much late; a pause
// is never longer than its figure by more (measured at its shortest).
inline constexpr double kSchedulingSlackMs = 50.0;

// The shortest accepted length of a scaled design pause.
inline double atLeastMs(int ms) { return designMs(ms) * kEarlyTolerance - kClockReadSlackMs; }

// Times of events seen by the test, in milliseconds (sub-millisecond
// precision) on one clock started at construction.
class EventClock {
public:
    EventClock() { _clock.start(); }
    double now() const { return double(_clock.nsecsElapsed()) / 1e6; }
    void mark() { times.append(now()); }
    QList<double> times;

private:
    QElapsedTimer _clock;
};

// The gaps between successive times.
inline QList<double> gaps(const QList<double>& times)
{
    QList<double> out;
    for (qsizetype i = 1; i < times.size(); ++i)
        out.append(times[i] - times[i - 1]);
    return out;
}

} // namespace orvane::test

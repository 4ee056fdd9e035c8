#pragma once

#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace orvane {

// A pause that never ends early. Qt's default (coarse) timers may fire up to
// 5 % before their interval; the receivers' protocol pauses are minimums.
inline QCoro::Task<> pauseAtLeast(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace orvane

/*
 * Records the RF strength of one receiver over time. The samples feed a chart window of 30 to 60 s
 * and a recording capped at 12 hours. runRfMonitor is a coroutine loop: it reads the receiver's
 * ADC values, appends a timestamped point per antenna, trims both stores, notifies listeners,
 * pauses and repeats. Each run takes a new _runId, and the loop holds a weak reference to _life.
 * Both are checked after every await, so a loop outliving a stop, a clear, a newer run or the
 * notifier itself changes nothing. Times come from an injectable microsecond clock.
 */
#include "providers/freq_monitor_notifier.h"

#include "providers/console_shutdown.h"
#include "utils/precise_pause.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"
#include "vorel_connect/vorel_channel.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

const QvLogger& log()
{
    // Created once, on first use, and shared by every call.
    static const QvLogger l = QvLog::getLogger(QStringLiteral("FreqMonitorNotifier"));
    return l;
}

// Wait after binding an address before the first notification.
constexpr int kBindNotifyDelayMs = 100;

// Strengths below the scale's origin are recorded as 0.
double clampedDbuv(double v) { return std::max(0.0, v); }

} // namespace

// An empty clock falls back to systemClockUs through setClock.
FreqMonitorNotifier::FreqMonitorNotifier(Clock clock) { setClock(std::move(clock)); }

FreqMonitorNotifier::~FreqMonitorNotifier() = default;

void FreqMonitorNotifier::setClock(Clock clock) { _clock = clock ? std::move(clock) : Clock(&systemClockUs); }

std::int64_t FreqMonitorNotifier::systemClockUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Integer division drops the sub-millisecond part first: 1'234'567 µs becomes 1234 ms, which is
// 1.234 s.
double FreqMonitorNotifier::secondsFromMicros(std::int64_t us) { return static_cast<double>(us / 1000) / 1000.0; }

void FreqMonitorNotifier::initWithAddress(int newAddress)
{
    // Rebinding the same address does nothing, not even a notification.
    if (newAddress == address)
        return;
    address = newAddress;
    // If no channel exists at the address, isDualAntenna keeps its previous value.
    if (auto channel = VorelWirelessSystem::getChannel(address))
        isDualAntenna = channel->model == VorelModel::duv7 || channel->model == VorelModel::duv5;
    // The timer is owned by _timerContext, so a notification still pending when the notifier is
    // destroyed never fires.
    QTimer::singleShot(orvane::scaledMs(kBindNotifyDelayMs), &_timerContext, [this] { notifyListeners(); });
}

void FreqMonitorNotifier::_changeChartState(SpectrumChartState state)
{
    chartState = state;
    notifyListeners();
}

QCoro::Task<> FreqMonitorNotifier::runRfMonitor()
{
    // Without a loop slot, for example during shutdown, no run starts and the state stays
    // unchanged.
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    // A weak reference keeps the loop from holding a channel that a new scan drops.
    std::weak_ptr<VorelChannel> weakChannel = VorelWirelessSystem::getChannel(address);
    if (weakChannel.expired()) {
        log().warning(QStringLiteral("runRfMonitor: no channel at address %1").arg(address));
        co_return;
    }
    std::weak_ptr<int> alive = _life;
    // Any older loop now sees a different _runId and stops at its next check.
    const std::uint64_t runId = ++_runId;
    _changeChartState(SpectrumChartState::running);
    const std::int64_t t0 = _now();
    startTime = secondsFromMicros(t0);
    std::int64_t pruneMark = t0;

    while (chartState == SpectrumChartState::running && _runId == runId && !RunningLoops::isStopping()) {
        auto channel = weakChannel.lock();
        if (!channel) // a new scan dropped the channel: nothing more to record
            break;
        auto read = channel->readAdcValue();
        const bool ok = co_await read;
        // After the await the notifier may be destroyed or superseded, so no member may be touched
        // before this check.
        if (alive.expired() || _runId != runId)
            co_return;
        if (ok) {
            const std::int64_t t = _now();
            lastTime = secondsFromMicros(t);
            if (isDualAntenna) {
                spotsA.push_back(QPointF(lastTime, clampedDbuv(channel->rfDbuvA)));
                spotsB.push_back(QPointF(lastTime, clampedDbuv(channel->rfDbuvB)));
                recordB.push_back(spotsB.back());
            } else {
                // A single trace takes the stronger of the two antenna readings.
                spotsA.push_back(QPointF(lastTime, clampedDbuv(std::max(channel->rfDbuvA, channel->rfDbuvB))));
            }
            recordA.push_back(spotsA.back());
            // Bounded: the oldest samples go, one at a time, as new ones come.
            const double keepFrom = lastTime - kRecordSeconds;
            // recordFrom moves to the oldest kept sample; it stays 0 until the first sample is
            // dropped.
            while (!recordA.empty() && recordA.front().x() < keepFrom) {
                recordA.pop_front();
                recordFrom = recordA.empty() ? lastTime : recordA.front().x();
            }
            while (!recordB.empty() && recordB.front().x() < keepFrom)
                recordB.pop_front();
            selectedTime = lastTime;
            // With pruneMark = t0, the first prune comes at t0 + 30 s and cuts to the last 30 s.
            // The lists then grow back to 60 s before the next prune.
            if (t - pruneMark >= kWindowUs) {
                // Pruning only every 30 s keeps appends cheap; the lists then
                // hold between 30 and 60 s of samples.
                const double cut = lastTime - kWindowSeconds;
                std::erase_if(spotsA, [cut](const QPointF& p) { return p.x() < cut; });
                std::erase_if(spotsB, [cut](const QPointF& p) { return p.x() < cut; });
                pruneMark = t;
            }
            // The selection follows the newest point; spotsA cannot be empty here.
            selectedIndex = static_cast<int>(spotsA.size()) - 1;
            notifyListeners();
        }
        channel.reset(); // the pause must not keep a dropped channel alive
        auto pause = orvane::pauseAtLeast(orvane::scaled(std::chrono::milliseconds(kPauseMs)));
        co_await pause;
        if (alive.expired() || _runId != runId)
            co_return;
    }
    // When a clear or a newer run owns the state, this loop leaves chartState alone.
    if (_runId == runId)
        _changeChartState(SpectrumChartState::finish);
}

void FreqMonitorNotifier::stopSpectrum()
{
    // Takes effect after the current read and pause; the loop then notifies.
    if (chartState == SpectrumChartState::running)
        chartState = SpectrumChartState::finish;
}

void FreqMonitorNotifier::clearSpectrum()
{
    ++_runId; // a loop still finishing its last read adds nothing afterwards
    spotsA.clear();
    spotsB.clear();
    recordA.clear();
    recordB.clear();
    recordFrom = 0;
    selectedIndex = -1;
    startTime = 0;
    lastTime = 0;
    _changeChartState(SpectrumChartState::none);
}

void FreqMonitorNotifier::selectSpotOnChart(int index)
{
    // Indexes outside spotsA are ignored, which leaves the selection unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= spotsA.size())
        return;
    selectedIndex = index;
    selectedTime = spotsA[static_cast<std::size_t>(index)].x();
    notifyListeners();
}

#pragma once

#include "providers/spectrum_types.h"
#include "utils/state_cell.h"

#include <QObject>
#include <QPointF>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The RF strength of the receiver at one address recorded over time: a moving
// window of samples (x = wall-clock seconds, y = dBuV) for the RF Monitor tab.
// One exists per address, made by VorelProviders::getRfMonitorProvider and kept
// for the whole run.
class FreqMonitorNotifier : public ChangeNotifier {
public:
    // Wall-clock time in microseconds. Injected so that tests and benchmarks can
    // drive the window and the pruning without waiting 30 s of real time.
    using Clock = std::function<std::int64_t()>;

    static constexpr int kPauseMs = 100;                   // after every read, successful or not
    static constexpr std::int64_t kWindowUs = 30'000'000;  // pruning period and kept span
    static constexpr double kWindowSeconds = 30.0;
    // The whole recording is kept for saving, up to this span of samples.
    static constexpr double kRecordSeconds = 12 * 3600.0;

    explicit FreqMonitorNotifier(Clock clock = {});
    ~FreqMonitorNotifier() override;

    int address = 0;
    bool isDualAntenna = false;
    double startTime = 0;
    double lastTime = 0;
    SpotList spotsA; // antenna A, or the single trace
    SpotList spotsB; // antenna B (dual only)
    // Every sample of the recording (the chart's lists keep only a window),
    // the last kRecordSeconds of it; recordFrom > 0 once older ones went.
    std::deque<Spot> recordA;
    std::deque<Spot> recordB;
    double recordFrom = 0;
    SpectrumChartState chartState = SpectrumChartState::none;
    int selectedIndex = -1;
    double selectedTime = 0;

    void initWithAddress(int address);
    // Completes when the run has ended.
    QCoro::Task<> runRfMonitor();
    void stopSpectrum();
    void clearSpectrum();
    void selectSpotOnChart(int index);
    void _changeChartState(SpectrumChartState state);

    void setClock(Clock clock);
    // The system's wall clock in microseconds.
    static std::int64_t systemClockUs();
    // Seconds with millisecond resolution: the sub-millisecond rest is dropped.
    static double secondsFromMicros(std::int64_t us);

private:
    std::int64_t _now() const { return _clock(); }

    Clock _clock;
    // Each run and each clear takes a new number, so a loop that is still
    // finishing its last read and pause never touches a newer run's data.
    std::uint64_t _runId = 0;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    QObject _timerContext; // owner of the delayed notification; dies with the notifier
};

// The RF recording loop against the simulated bus: traces per model, failed
// reads, the window's pruning on a controllable clock, Stop / Run again / Clear.

#include "providers/freq_monitor_notifier.h"
#include "sim_rig.h"

#include <algorithm>
#include <limits>
#include <optional>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// A wall clock that moves by a fixed step at every reading, so that a few
// dozen real loop turns cover minutes of recording.
struct StepClock {
    std::int64_t now;
    std::int64_t step;
};

FreqMonitorNotifier::Clock stepClock(const std::shared_ptr<StepClock>& c)
{
    return [c] {
        const auto t = c->now;
        c->now += c->step;
        return t;
    };
}

constexpr std::int64_t kT0 = 1'765'900'000'250'123; // microseconds

class FreqMonitorTest : public HolderTest {
protected:
    // The rig's units: 01..04 DUV-8, 05..08 DUV-7.
    static constexpr int kDuv8 = 1;
    static constexpr int kDuv7 = 5;
    static constexpr qint64 kPauseMs = qint64(FreqMonitorNotifier::kPauseMs * kScale);

    FreqMonitorNotifier& monitor(int address)
    {
        auto& m = VorelProviders::getRfMonitorProvider(*ref, address)->read();
        m.initWithAddress(address);
        return m;
    }
    // Records until `samples` samples are in spotsA, then stops and lets the loop end.
    void recordUntil(FreqMonitorNotifier& m, int samples)
    {
        auto task = m.runRfMonitor();
        ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= std::size_t(samples); }, 10s));
        m.stopSpectrum();
        run(std::move(task));
    }
};

struct TraceCase {
    const char* name;
    int address;
    bool dual;
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class TraceTest : public FreqMonitorTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceTest, RecordsTheChannelsStrengthsAndRaisesNegativesToZero)
{
    const auto& c = GetParam();
    scan(addressRange(1, 63));
    auto& m = monitor(c.address);
    EXPECT_EQ(m.isDualAntenna, c.dual);
    auto channel = VorelWirelessSystem::getChannel(c.address);
    ASSERT_TRUE(channel);

    int notified = 0;
    auto sub = m.addListener([&] { ++notified; });
    recordUntil(m, 4);
    EXPECT_EQ(m.chartState, SpectrumChartState::finish);
    ASSERT_GE(m.spotsA.size(), 4u);
    EXPECT_GE(notified, int(m.spotsA.size()) + 2) << "running, every sample and finish are told";
    EXPECT_EQ(m.spotsB.size(), c.dual ? m.spotsA.size() : std::size_t{0});
    for (std::size_t i = 0; i < m.spotsA.size(); ++i) {
        if (c.dual) {
            EXPECT_DOUBLE_EQ(m.spotsA[i].y(), channel->rfDbuvA);
            EXPECT_DOUBLE_EQ(m.spotsB[i].y(), channel->rfDbuvB);
            EXPECT_EQ(m.spotsB[i].x(), m.spotsA[i].x());
        } else {
            EXPECT_DOUBLE_EQ(m.spotsA[i].y(), std::max(channel->rfDbuvA, channel->rfDbuvB));
        }
    }
    if (c.dual) { // antenna B of the simulated receiver sits 3 dB lower
        EXPECT_GT(m.spotsA.back().y(), m.spotsB.back().y() + 2.0);
    }
    EXPECT_GT(m.spotsA.back().y(), 20.0);
    EXPECT_EQ(m.selectedIndex, int(m.spotsA.size()) - 1);
    EXPECT_EQ(m.selectedTime, m.spotsA.back().x());

    // Nothing on the air and a floor far below the detector's low point: the
    // receiver reports negative dBuV, the recording keeps 0.
    for (int a : rig->bus->addresses()) // several channels share the frequency
        rig->bus->setTransmitterOn(a, false);
    rig->bus->world().setNoiseFloorDbuv(-30.0);
    m.clearSpectrum();
    recordUntil(m, 3);
    EXPECT_LT(channel->rfDbuvA, 0.0);
    for (const auto& p : m.spotsA)
        EXPECT_EQ(p.y(), 0.0);
    for (const auto& p : m.spotsB)
        EXPECT_EQ(p.y(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Models, TraceTest,
                         ::testing::Values(TraceCase{"Duv8OneTrace", 1, false}, TraceCase{"Duv7TwoTraces", 5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FreqMonitorTest, PrunesEvery30SecondsDownToTheLast30OnTheClock)
{
    scan(addressRange(1, 63));
    auto clock = std::make_shared<StepClock>(StepClock{kT0, 1'000'700}); // 1.0007 s per reading
    auto& m = monitor(kDuv7);
    m.setClock(stepClock(clock));

    // One entry per sample: the list's length once the sample is in.
    std::vector<std::size_t> sizes;
    double seen = 0;
    auto sub = m.addListener([&] {
        if (m.lastTime != seen)
            sizes.push_back(m.spotsA.size());
        seen = m.lastTime;
    });
    auto task = m.runRfMonitor();
    ASSERT_TRUE(spinUntil([&] { return sizes.size() >= 95; }, 20s));
    m.stopSpectrum(); // long before the fourth pruning at sample 120
    run(std::move(task));

    // Times: wall-clock seconds with the sub-millisecond rest dropped.
    EXPECT_DOUBLE_EQ(m.startTime, 1765900000.250);
    const auto sampleTime = [](qsizetype k) { return FreqMonitorNotifier::secondsFromMicros(kT0 + k * 1'000'700); };
    // Sample k is read at clock step k. The pruning at k = 30 finds nothing
    // older than 30 s; the one at k = 60 keeps 31..60, the one at k = 90 61..90.
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 59u);
    EXPECT_EQ(sizes[29], 30u);
    EXPECT_EQ(sizes[59], 30u);
    EXPECT_EQ(sizes[89], 30u);
    const auto lastK = static_cast<qsizetype>(sizes.size());
    const auto n = m.spotsA.size();
    EXPECT_EQ(qsizetype(n), lastK - 60);
    ASSERT_GE(n, 30u);
    EXPECT_EQ(m.spotsA.front().x(), sampleTime(61));
    EXPECT_EQ(m.spotsA.back().x(), sampleTime(lastK));
    EXPECT_EQ(m.lastTime, sampleTime(lastK));
    EXPECT_EQ(m.spotsB.size(), n);
    EXPECT_EQ(m.spotsB.front().x(), sampleTime(61));
    EXPECT_EQ(m.selectedIndex, int(n) - 1);
}

TEST_F(FreqMonitorTest, OneReadThenThePauseAndFailedReadsAddNoSample)
{
    scan(addressRange(1, 63));
    auto clock = std::make_shared<StepClock>(StepClock{kT0, 100'000});
    auto& m = monitor(kDuv8);
    m.setClock(stepClock(clock));
    const qint64 from = rig->bus->elapsedMs();
    auto task = m.runRfMonitor();
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= 5u; }));

    // The receiver stops answering: the loop goes on reading, nothing is added.
    rig->bus->setChannelOnline(kDuv8, false);
    const int readsBefore = rig->count(kDuv8, '%', 'N');
    // Two requests later any read that was in flight has landed.
    ASSERT_TRUE(spinUntil([&] { return rig->count(kDuv8, '%', 'N') >= readsBefore + 2; }));
    const auto silent = m.spotsA.size();
    const double silentLast = m.lastTime;
    ASSERT_TRUE(spinUntil([&] { return rig->count(kDuv8, '%', 'N') >= readsBefore + 7; }));
    EXPECT_EQ(m.spotsA.size(), silent);
    EXPECT_EQ(m.lastTime, silentLast);
    EXPECT_EQ(m.chartState, SpectrumChartState::running);

    rig->bus->setChannelOnline(kDuv8, true);
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= silent + 3; }));
    m.stopSpectrum();
    run(std::move(task));

    // Every read, answered or not, is followed by the whole pause.
    const auto times = rig->times(kDuv8, '%', 'N');
    int gaps = 0;
    for (qsizetype i = 1; i < times.size(); ++i) {
        if (times[i - 1] < from)
            continue;
        EXPECT_GE(times[i] - times[i - 1], kPauseMs) << "read " << i;
        ++gaps;
    }
    EXPECT_GE(gaps, 12);
}

TEST_F(FreqMonitorTest, EachReadIsFollowedBy100MsNoLessAndNoMore)
{
    scan(addressRange(1, 63));
    rig->bus->setTiming({0.0, false, 0});
    orvane::setTimeScale(1.0); // the design's own pause, not the fixture's shorter one
    auto& m = monitor(kDuv8);
    auto task = m.runRfMonitor();
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= 8; }, 10s));
    m.stopSpectrum();
    run(std::move(task));
    const auto times = rig->times(kDuv8, '%', 'N');
    ASSERT_GE(times.size(), 8);
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (qsizetype i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 100) << "read " << i;
        shortest = std::min(shortest, times[i] - times[i - 1]);
    }
    EXPECT_LE(shortest, 100 + kSchedulingSlackMs) << "the recording's rate is one sample per 100 ms and a read";
}

TEST_F(FreqMonitorTest, TheRecordKeepsTwelveHoursOfSamplesThenLetsTheOldestGo)
{
    scan(addressRange(1, 63));
    auto clock = std::make_shared<StepClock>(StepClock{kT0, 1'800'000'000}); // half an hour per sample
    auto& m = monitor(kDuv7);
    m.setClock(stepClock(clock));
    std::optional<double> fromAt25;
    auto sub = m.addListener([&] {
        if (m.recordA.size() == 25 && !fromAt25)
            fromAt25 = m.recordFrom;
    });
    auto task = m.runRfMonitor();
    ASSERT_TRUE(spinUntil([&] { return m.lastTime - m.startTime >= 20 * 3600; }, 10s));
    EXPECT_EQ(fromAt25, std::optional<double>(0)) << "twelve hours: nothing let go yet";
    m.stopSpectrum();
    run(std::move(task));
    ASSERT_EQ(m.recordA.size(), m.recordB.size());
    EXPECT_GT(m.recordFrom, m.startTime);
    EXPECT_DOUBLE_EQ(m.recordFrom, m.recordA.front().x());
    EXPECT_DOUBLE_EQ(m.recordA.back().x() - m.recordA.front().x(), 12 * 3600.0) << "a sample every 30 minutes";
    EXPECT_DOUBLE_EQ(m.recordB.front().x(), m.recordFrom);
    m.clearSpectrum();
    EXPECT_TRUE(m.recordA.empty());
    EXPECT_EQ(m.recordFrom, 0);
}

TEST_F(FreqMonitorTest, StopEndsAfterTheReadAndPauseRunAgainAppendsClearEmpties)
{
    scan(addressRange(1, 63));
    auto clock = std::make_shared<StepClock>(StepClock{kT0, 250'000});
    auto& m = monitor(kDuv8);
    m.setClock(stepClock(clock));
    recordUntil(m, 3);
    const auto firstRun = m.spotsA.size();
    const double firstStart = m.startTime;
    const int readsAfterFirst = rig->count(kDuv8, '%', 'N');
    spin(std::chrono::milliseconds(kPauseMs * 4));
    EXPECT_EQ(rig->count(kDuv8, '%', 'N'), readsAfterFirst) << "the loop went on after Stop";

    // Stop changes the state at once but tells nobody until the loop has ended.
    int notified = 0;
    auto sub = m.addListener([&] { ++notified; });
    auto second = m.runRfMonitor();
    EXPECT_EQ(m.chartState, SpectrumChartState::running);
    EXPECT_GT(m.startTime, firstStart);
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= firstRun + 2; }));
    EXPECT_DOUBLE_EQ(m.spotsA.front().x(), firstStart + 0.25) << "Run again keeps the earlier samples";
    m.stopSpectrum();
    EXPECT_EQ(m.chartState, SpectrumChartState::finish);
    const int told = notified;

    // Run again before the stopped loop has finished its pause: still one loop.
    auto third = m.runRfMonitor();
    run(std::move(second));
    EXPECT_EQ(m.chartState, SpectrumChartState::running) << "the old loop ended the new run";
    EXPECT_GT(notified, told);
    const qint64 from = rig->bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return rig->count(kDuv8, '%', 'N', from) >= 6; }));
    const auto times = rig->times(kDuv8, '%', 'N');
    for (qsizetype i = 1; i < times.size(); ++i) {
        if (times[i - 1] >= from) {
            EXPECT_GE(times[i] - times[i - 1], kPauseMs) << "two loops read at once";
        }
    }

    // Clear while a loop is still finishing: nothing arrives afterwards.
    m.stopSpectrum();
    const double selected = m.selectedTime;
    m.clearSpectrum();
    run(std::move(third));
    EXPECT_EQ(m.chartState, SpectrumChartState::none);
    EXPECT_TRUE(m.spotsA.empty());
    EXPECT_EQ(m.selectedIndex, -1);
    EXPECT_EQ(m.startTime, 0.0);
    EXPECT_EQ(m.lastTime, 0.0);
    EXPECT_EQ(m.selectedTime, selected) << "Clear keeps the selected time";
}

TEST_F(FreqMonitorTest, BindingSelectionAndAMissingChannel)
{
    scan(addressRange(1, 63));
    auto holder = VorelProviders::getRfMonitorProvider(*ref, kDuv7);
    EXPECT_EQ(VorelProviders::getRfMonitorProvider(*ref, kDuv7), holder);
    auto& m = holder->read();
    int notified = 0;
    auto sub = m.addListener([&] { ++notified; });
    m.initWithAddress(kDuv7);
    EXPECT_TRUE(m.isDualAntenna);
    EXPECT_EQ(notified, 0);
    ASSERT_TRUE(spinUntil([&] { return notified == 1; })) << "the binding is told a moment later";
    m.initWithAddress(kDuv7);
    spin(std::chrono::milliseconds(kPauseMs * 3));
    EXPECT_EQ(notified, 1) << "binding the same address again does nothing";

    recordUntil(m, 3);
    m.selectSpotOnChart(0);
    EXPECT_EQ(m.selectedIndex, 0);
    EXPECT_EQ(m.selectedTime, m.spotsA.front().x());
    for (int bad : {-1, int(m.spotsA.size())}) {
        m.selectSpotOnChart(bad);
        EXPECT_EQ(m.selectedIndex, 0);
    }

    // An address without a channel: Run does nothing; the holder outlives scans.
    auto& empty = monitor(64);
    run(empty.runRfMonitor());
    EXPECT_EQ(empty.chartState, SpectrumChartState::none);
    EXPECT_EQ(rig->count(64, '%', 'N'), 0);
    VorelProviders::clearAllChannels(*ref);
    EXPECT_EQ(VorelProviders::getRfMonitorProvider(*ref, kDuv7), holder);
    EXPECT_EQ(holder->read().spotsA.size(), m.spotsA.size());
}

} // namespace

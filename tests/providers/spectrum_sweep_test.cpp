// The spectrum sweep: the 25 kHz grid, coarse steps filling it, peaks and
// their navigation (pure cases), and whole sweeps against the simulator.

#include "providers/console_session.h"
#include "providers/freq_spectrum_notifier.h"
#include "sim_rig.h"

#include <algorithm>
#include <map>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- pure steps

class SpectrumStepsTest : public ::testing::Test {
protected:
    // Declared before `n` so that, by C++ member order, the container already exists when `n` is
    // built on it.
    ProviderContainer ref;
    FreqSpectrumNotifier n{ref};

    // Sets only the two range ends and rebuilds the grid from them, so every case starts from a
    // fresh, fully unmeasured list; call it before writing into `spots`.
    void range(double lo, double hi)
    {
        n.minFrequency = lo;
        n.maxFrequency = hi;
        n.spots = n._createSpotList();
    }
    // Strengths in grid order, so a whole grid can be compared against one vector.
    std::vector<double> ys() const
    {
        std::vector<double> out;
        for (const Spot& s : *n.spots)
            out.push_back(s.y());
        return out;
    }
};

// Each case's size is (hi - lo) / 25 kHz + 1 on whole-kHz ends: 470.000..608.000 is 138000 / 25 +
// 1 = 5521, and 470.000..470.040 has room for only one 25 kHz step, so 2 spots.
TEST_F(SpectrumStepsTest, GridHasOneUnmeasuredSpotPer25KhzWhateverTheRange)
{
    struct Case {
        double lo, hi;
        size_t size;
        double last;
    };
    const Case cases[] = {
        {470.000, 470.100, 5, 470.100},  // both ends on the grid
        {470.000, 608.000, 5521, 608.000},
        {470.000, 952.000, 19281, 952.000},
        {470.000, 470.040, 2, 470.025},  // the top off the grid is not a spot
        {0, 0, 1, 0},                    // no range: the single spot (0, -999)
        {470.0004, 470.0496, 3, 470.050}, // ends rounded to whole kHz first
    };
    for (const Case& c : cases) {
        range(c.lo, c.hi);
        ASSERT_EQ(n.spots->size(), c.size) << c.lo << ".." << c.hi;
        // The first spot sits on the rounded low end, so 470.0004 starts the grid at 470.000.
        EXPECT_DOUBLE_EQ(n.spots->front().x(), std::round(c.lo * 1000) / 1000);
        EXPECT_DOUBLE_EQ(n.spots->back().x(), c.last);
        EXPECT_EQ(n.measuredSpotCount(), 0);
    }
    range(470.0, 470.1);
    // Spot equality covers both coordinates: an untouched position keeps its grid frequency and
    // the unmeasured strength.
    EXPECT_EQ((*n.spots)[2], Spot(470.050, kUnmeasured));
}

TEST_F(SpectrumStepsTest, CoarseStepsFillTheGridUpToTheNextMeasuredPoint)
{
    range(470.000, 470.100);
    // 125 kHz: the first value fills all five positions; the top replaces position 4.
    EXPECT_EQ(n._updateFrequencyStrength(470.000, 12, 125), 0);
    EXPECT_EQ(ys(), (std::vector<double>{12, 12, 12, 12, 12}));
    // So a filled position's x is the measured frequency, not its own grid frequency.
    EXPECT_EQ((*n.spots)[3].x(), 470.000) << "filled positions take the measured spot itself";
    // 470.100 falls on index 4, the only position it writes, since the grid ends there.
    EXPECT_EQ(n._updateFrequencyStrength(470.100, 30, 125), 4);
    EXPECT_EQ(ys(), (std::vector<double>{12, 12, 12, 12, 30}));
    // 50 kHz fills one neighbour; 25 kHz none.
    range(470.000, 470.100);
    // 50 kHz covers two positions: index 2 (470.050) and index 3.
    n._updateFrequencyStrength(470.050, 7, 50);
    // 25 kHz writes index 1 alone.
    n._updateFrequencyStrength(470.025, 3, 25);
    EXPECT_EQ(ys(), (std::vector<double>{kUnmeasured, 3, 7, 7, kUnmeasured}));
    // Beyond the last spot: the index comes back and nothing changes.
    EXPECT_EQ(n._updateFrequencyStrength(470.125, 50, 25), 5);
    EXPECT_EQ(ys(), (std::vector<double>{kUnmeasured, 3, 7, 7, kUnmeasured}));
}

// Peaks come back ordered weakest first, with ties in frequency order; a run of equal values
// counts once, at its leftest index, and an end spot counts when it stands above its only
// neighbour, as 9 at index 0 of {9, 2, 7}.
TEST_F(SpectrumStepsTest, PeaksCountAPlateauAtItsLeftEdgeWeakestFirst)
{
    struct Case {
        std::vector<double> y;
        std::vector<int> peaks;
    };
    // Short alias so the unmeasured cases stay readable.
    const double u = kUnmeasured;
    const Case cases[] = {
        {{5, 8, 8, 3}, {1}},
        {{9, 2, 7}, {2, 0}},
        {{u, u, u, u}, {}},
        {{u, 4, u, 6, 6, 6, 1}, {1, 3}},   // unmeasured neighbours never hide a measured peak
        {{1, 2, 3, 4}, {3}},               // rising to the top: the last spot
        {{3, 3, 3}, {}},                   // flat: nothing rises
        {{0, 5, 0, 5, 0, 9, 0}, {1, 3, 5}}, // equal strengths keep frequency order
    };
    for (const Case& c : cases) {
        // 0.025 * (size - 1) gives exactly one grid point per value, e.g. four values span
        // 470.000..470.075.
        range(470.0, 470.0 + 0.025 * (c.y.size() - 1));
        for (size_t i = 0; i < c.y.size(); ++i)
            (*n.spots)[i].setY(c.y[i]);
        // A stale entry the call must replace: an empty expected list then proves the old list was
        // cleared, not appended to.
        n.peakIndexes = {99};
        n._updatePeakIndexMap(*n.spots);
        EXPECT_EQ(n.peakIndexes, c.peaks) << ::testing::PrintToString(c.y);
    }
    // Two spots or fewer leave the peaks as they were.
    range(470.0, 470.025);
    n.peakIndexes = {42};
    n._updatePeakIndexMap(*n.spots);
    EXPECT_EQ(n.peakIndexes, std::vector<int>{42});
}

// The clear drops the measurements and the run's state, but not where the operator stood or the
// peak list.
TEST_F(SpectrumStepsTest, ClearMakesAFreshGridAndKeepsTheCursorAndPeaks)
{
    range(470.0, 470.1);
    // Keep the old shared list to compare identity after the clear.
    auto before = n.spots;
    n._updateFrequencyStrength(470.05, 20, 25);
    n.frequency = 470.05;
    n.strength = 20;
    n.cursorIndex = 2;
    n.peakIndexes = {2};
    n.peakRank = 0;
    n.elapsedSeconds = 9;
    n.chartState = SpectrumChartState::finish;
    // Counts notifications; `sub` holds the listener for the test's length.
    int notified = 0;
    auto sub = n.addListener([&] { ++notified; });
    n.clearSpectrum();
    EXPECT_NE(n.spots, before) << "a new list, so a chart sharing the old one lets go";
    EXPECT_EQ(n.measuredSpotCount(), 0);
    EXPECT_EQ(n.chartState, SpectrumChartState::none);
    EXPECT_EQ(n.frequency, 0);
    EXPECT_EQ(n.strength, kUnmeasured);
    EXPECT_EQ(n.elapsedSeconds, 0);
    // Cursor, peaks and rank stay even though the spots they point at are now unmeasured.
    EXPECT_EQ(n.cursorIndex, 2);
    EXPECT_EQ(n.peakIndexes, std::vector<int>{2});
    EXPECT_EQ(n.peakRank, 0);
    // The whole clear notifies once.
    EXPECT_EQ(notified, 1);
}

// ---------------------------------------------------------------- against the simulator

// Awaits a running task and raises the flag (a free function: a lambda
// coroutine would outlive its closure).
QCoro::Task<> markDone(QCoro::Task<bool> task, bool* done)
{
    // The bool result is dropped; the flag is set only once the sweep task has finished.
    co_await std::move(task);
    *done = true;
}

// Address 1 is unit 0, channel 1 of the rig, a DUV-8 since unit 0 is even.
constexpr int kAddress = 1;

// Every test gets a full 63-address bus tuned to the small band, with the channel and its spectrum
// notifier already initialised at address 1.
class SweepTest : public HolderTest {
protected:
    void SetUp() override
    {
        HolderTest::SetUp();
        // smallSweepBand gives every receiver 470.000..471.000 MHz, which makes the 41-spot grid
        // the tests rely on.
        scan(addressRange(1, 63), 0.0, smallSweepBand);
        ch = holder(kAddress)->shared();
        // The channel is readied for the spectrum before the spectrum notifier is bound to the
        // same address.
        run(ch->initForSpectrumHome());
        spectrum = VorelProviders::getSpectrumProvider(*ref, kAddress)->shared();
        run(spectrum->initWithAddress(kAddress));
        // Drops the scan's and the initialisation's traffic so `tunes()` sees only what a test
        // sends.
        rig->bus->clearTrafficLog();
    }

    // The frequencies (kHz) of the tune commands sent to the channel, in order.
    std::vector<int> tunes() const
    {
        std::vector<int> out;
        for (const auto& e : rig->bus->trafficLog()) {
            // Only tune commands to the swept channel: letter 'E' and a request starting with '#'.
            if (e.address != kAddress || e.letter != 'E' || !e.request.startsWith('#'))
                continue;
            // From the fifth character on the command carries a hexadecimal count of 25 kHz steps;
            // times 25 gives kHz.
            const QByteArray hex = e.request.mid(4).trimmed();
            out.push_back(hex.toInt(nullptr, 16) * 25);
        }
        return out;
    }

    std::shared_ptr<VorelChannelNotifier> ch;
    std::shared_ptr<FreqSpectrumNotifier> spectrum;
};

TEST_F(SweepTest, SingleSweepMeasuresEveryGridPointAndFindsTheCarrierAsTopPeak)
{
    // (471000 - 470000) / 25 + 1 = 41 grid positions.
    ASSERT_EQ(spectrum->spots->size(), 41u);
    std::vector<SpectrumChartState> states;
    // Records a state only when it differs from the last, so repeated notifications collapse into
    // one entry per state.
    auto sub = spectrum->addListener([&] {
        if (states.empty() || states.back() != spectrum->chartState)
            states.push_back(spectrum->chartState);
    });
    // Raw pointer taken to check that the sweep writes into the same list.
    auto* before = spectrum->spots.get();
    run(spectrum->runSpectrum(ch, false, 25));

    EXPECT_EQ(states, (std::vector{SpectrumChartState::running, SpectrumChartState::finish}));
    EXPECT_EQ(spectrum->spots.get(), before) << "updated in place";
    EXPECT_EQ(spectrum->measuredSpotCount(), 41);
    // 470000 once here and again as the loop's first value: 42 commands for 41 points.
    std::vector<int> expected{470000};
    for (int k = 470000; k <= 471000; k += 25)
        expected.push_back(k);
    EXPECT_EQ(tunes(), expected) << "the first point twice, then every step, one command each";
    ASSERT_FALSE(spectrum->peakIndexes.empty());
    const Spot top = (*spectrum->spots)[static_cast<size_t>(spectrum->peakIndexes.back())];
    // The 0.026 tolerance allows one 25 kHz grid step either side of 470.475.
    EXPECT_NEAR(top.x(), 470.475, 0.026) << "the carrier's flat top starts 25 kHz below its centre";
    EXPECT_NEAR(top.y(), 40, 1.5);
    for (const Spot& s : *spectrum->spots)
        EXPECT_GE(s.y(), 0) << "negative strengths are stored as 0";
    // The cursor follows the last point: the top of the range.
    EXPECT_DOUBLE_EQ(spectrum->frequency, 471.0);
    EXPECT_EQ(spectrum->cursorIndex, 40);
    EXPECT_TRUE(ch->isUserDefinedFrequency);
    EXPECT_DOUBLE_EQ(ch->frequency, 471.0);

    // The listener goes 50 ms (scaled) after the loop ended.
    EXPECT_TRUE(ch->hasSpectrumSubscription());
    EXPECT_TRUE(spinUntil([&] { return !ch->hasSpectrumSubscription(); }, 1000ms));
}

// Without a known range the sweep first reads it from the receiver; a failed read must end the run
// without tuning anything.
TEST_F(SweepTest, AnUnknownRangeIsReadAgainAndWithoutItNothingIsTuned)
{
    // As after a link loss while the channel was first read: no range anywhere.
    auto channel = VorelWirelessSystem::getChannel(kAddress);
    ASSERT_TRUE(channel);
    // The range is wiped in all three places that hold it: the wireless system's channel, the
    // channel notifier and the spectrum.
    channel->startFrequency = channel->endFrequency = 0;
    ch->minFrequency = ch->maxFrequency = 0;
    spectrum->minFrequency = spectrum->maxFrequency = 0;
    // Rebuilt on a zero range: the single-spot grid of the {0, 0} case above.
    spectrum->spots = spectrum->_createSpotList();

    orvane::sim::SimFaults deaf;
    // Every reply is dropped, so the range read cannot succeed.
    deaf.dropReplies = 1.0;
    rig->bus->setFaults(deaf);
    EXPECT_FALSE(run(spectrum->runSpectrum(ch, false, 25)));
    EXPECT_TRUE(tunes().empty()) << "no tune to 0 MHz or anywhere else";
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::none);
    // The failed run does not leave the channel marked as scanning.
    EXPECT_FALSE(ch->_isScanningSpectrum);

    // The receiver answers again: the range is read and the sweep runs over it.
    rig->bus->setFaults({});
    EXPECT_TRUE(run(spectrum->runSpectrum(ch, false, 25)));
    EXPECT_DOUBLE_EQ(spectrum->minFrequency, 470.0);
    EXPECT_DOUBLE_EQ(spectrum->maxFrequency, 471.0);
    EXPECT_EQ(spectrum->measuredSpotCount(), 41);
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::finish);
}

TEST_F(SweepTest, CoarseStepThatMissesTheTopEndsByMeasuringTheTop)
{
    // 125 kHz over 470.000 .. 471.000: 470.000 twice, ..., 470.875, then the top.
    run(spectrum->runSpectrum(ch, false, 125));
    std::vector<int> expected{470000};
    for (int k = 470000; k <= 471000; k += 125)
        expected.push_back(k);
    // 1000 / 125 = 8 steps: nine grid points plus the repeated first, ten commands.
    EXPECT_EQ(tunes(), expected) << "471.000 is a multiple of 125 kHz away: no extra point";
    rig->bus->clearTrafficLog();
    // Clearing before each run keeps the final count at the end about the 150 kHz run alone.
    spectrum->clearSpectrum();
    run(spectrum->runSpectrum(ch, false, 100));
    expected = {470000};
    for (int k = 470000; k <= 471000; k += 100)
        expected.push_back(k);
    EXPECT_EQ(tunes(), expected);
    rig->bus->clearTrafficLog();
    spectrum->clearSpectrum();
    run(spectrum->runSpectrum(ch, false, 150)); // not offered by the view, but the engine allows it
    expected = {470000};
    for (int k = 470000; k <= 471000; k += 150)
        expected.push_back(k);
    // 150 kHz reaches 470.900 after six steps; 471.000 is 100 kHz further, so the top is measured
    // as an extra point.
    expected.push_back(471000);
    EXPECT_EQ(tunes(), expected);
    // A 150 kHz step covers six 25 kHz positions, so the grid is still full.
    EXPECT_EQ(spectrum->measuredSpotCount(), 41) << "coarse steps fill every grid position";
}

TEST_F(SweepTest, ContinuousSweepWrapsStopsOnRequestAndResumesWhereItStopped)
{
    bool done = false;
    // `waiter` must stay alive until `done` is raised.
    auto waiter = markDone(spectrum->runSpectrum(ch, true, 25), &done);
    // Past one wrap: the bottom measured again with the long time-out, no top-only point.
    ASSERT_TRUE(spinUntil([&] { return tunes().size() > 41 + 5; }, 5000ms));
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::running);
    std::vector<int> t = tunes();
    // t[0] and t[1] are the first pass's doubled bottom and t[2]..t[41] reach 471.000, so the wrap
    // starts at t[42].
    EXPECT_EQ(t[42], 470000) << "the wrap measures the bottom once more";
    EXPECT_EQ(t[43], 470000);
    // Stop mid-range.
    ASSERT_TRUE(spinUntil([&] { return spectrum->frequency > 470.3 && spectrum->frequency < 470.7; }, 5000ms));
    spectrum->stopSpectrum(ch.get());
    ASSERT_TRUE(spinUntil([&] { return done; }, 2000ms));
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::finish);
    const size_t sent = tunes().size();
    const double stoppedAt = spectrum->frequency;
    spin(50ms);
    // Read after 50 ms, so a late command from the ended loop would show.
    EXPECT_EQ(tunes().size(), sent) << "nothing after the loop ended";

    // Run again: it starts at the last measured frequency.
    rig->bus->clearTrafficLog();
    bool doneAgain = false;
    auto waiter2 = markDone(spectrum->runSpectrum(ch, true, 25), &doneAgain);
    ASSERT_TRUE(spinUntil([&] { return tunes().size() >= 3; }, 2000ms));
    // e.g. stopped at 470.450 MHz, the next run's first command goes to 470450 kHz.
    EXPECT_EQ(tunes()[0], std::lround(stoppedAt * 1000));
    spectrum->stopSpectrum(ch.get());
    ASSERT_TRUE(spinUntil([&] { return doneAgain; }, 2000ms));
}

// A sweep that reached the top has nothing to resume, so the next run starts from 470.000 even
// with the cursor at 471.000.
TEST_F(SweepTest, ACompleteSingleSweepStartsAgainFromTheBottom)
{
    run(spectrum->runSpectrum(ch, false, 50));
    rig->bus->clearTrafficLog();
    run(spectrum->runSpectrum(ch, false, 50));
    ASSERT_FALSE(tunes().empty());
    EXPECT_EQ(tunes()[0], 470000);
}

TEST_F(SweepTest, EachPointIsTakenAsTheReceiverAnswersIt)
{
    struct Case {
        const char* name;
        // Counts every 'E' request to the channel as the hook sees it, from zero.
        int slowTune;      // the tune command whose reply comes 115 ms late; -1: none
        double noiseFloor; // dBuV away from the carriers
        int unanswered;    // tune commands of the sweep whose time-out passed
        bool belowScale;   // the receiver reports strengths below 0 dBuV
    };
    const Case cases[] = {
        {"the first point waits 150 ms", 0, 0, 0, false},
        {"a stepping point waits 80 ms", 5, 0, 1, false},
        {"a strength below 0 is stored as 0", -1, -30, 0, true},
    };
    for (const Case& c : cases) {
        spectrum->clearSpectrum();
        rig->bus->world().setNoiseFloorDbuv(c.noiseFloor);
        int tuneIndex = 0;
        // Faults are set anew on each 'E' request, before the bus answers it, so only the chosen
        // request is slowed and every other one runs without faults.
        const auto hook = QObject::connect(rig->bus.get(), &orvane::sim::SimBus::requestReceived, rig->bus.get(),
                                           [&](const orvane::sim::SimTrafficEntry& e) {
                                               if (e.address != kAddress || e.letter != 'E')
                                                   return;
                                               orvane::sim::SimFaults faults;
                                               if (tuneIndex++ == c.slowTune) {
                                                   faults.slowReplies = 1.0;
                                                   faults.slowReplyMs = 115;
                                               }
                                               rig->bus->setFaults(faults);
                                           });
        std::vector<double> published;
        // Strengths as the channel publishes them, before the spectrum clamps them.
        auto sub = ch->listenSpectrum([&](const FrequencyStrength& fs) { published.push_back(fs.strength); });
        rig->bus->clearTrafficLog();
        run(spectrum->runSpectrum(ch, false, 25));
        QObject::disconnect(hook);
        rig->bus->setFaults({});
        // The late reply to a time-out must arrive here, not inside the next case's sweep.
        spin(150ms); // a late reply lands before the next case

        // Tune commands sent minus points published gives the time-outs.
        EXPECT_EQ(tunes().size() - published.size(), static_cast<size_t>(c.unanswered)) << c.name;
        EXPECT_EQ(spectrum->measuredSpotCount(), 41) << c.name;
        const bool below = std::any_of(published.begin(), published.end(), [](double v) { return v < 0; });
        EXPECT_EQ(below, c.belowScale) << c.name;
        for (const Spot& p : *spectrum->spots)
            EXPECT_GE(p.y(), 0) << c.name << " at " << p.x();
    }
    // Puts the noise floor back after the negative case.
    rig->bus->world().setNoiseFloorDbuv(0);
}

TEST_F(SweepTest, RunGoesOnFromTheCursorOnlyAfterASweepStoppedMidway)
{
    struct Case {
        const char* name;
        bool stopMidway;
        std::function<void()> then; // what the operator does before the next Run
        int nextStep;
        bool resumes;
    };
    // Only a sweep stopped midway, with neither the cursor nor the step changed since, resumes;
    // every other case restarts at 470.000.
    const Case cases[] = {
        {"complete, then the top peak", false, [&] { run(spectrum->goTopPeak(*ref)); }, 25, false},
        {"stopped midway", true, [] {}, 25, true},
        {"stopped, then the cursor moved", true, [&] { run(spectrum->goRightFrequency(*ref, 100)); }, 25, false},
        {"stopped, then another step", true, [] {}, 50, false},
    };
    for (const Case& c : cases) {
        spectrum->clearSpectrum();
        // Stops the running sweep once its cursor reaches 470.3 MHz, in the cases that stop
        // midway.
        auto stopper = spectrum->addListener([&] {
            if (c.stopMidway && spectrum->chartState == SpectrumChartState::running && spectrum->frequency >= 470.3)
                spectrum->stopSpectrum(ch.get());
        });
        run(spectrum->runSpectrum(ch, false, 25));
        // Cancelled so the listener cannot stop the second run.
        stopper.cancel();
        c.then();
        const int cursorKhz = static_cast<int>(std::lround(spectrum->frequency * 1000));
        // The cursor must be above the bottom, or resuming and restarting would send the same
        // first tune.
        ASSERT_GT(cursorKhz, 470000) << c.name;
        rig->bus->clearTrafficLog();
        run(spectrum->runSpectrum(ch, false, c.nextStep));
        ASSERT_FALSE(tunes().empty()) << c.name;
        EXPECT_EQ(tunes()[0], c.resumes ? cursorKhz : 470000) << c.name;
        // Whether resumed or restarted, the second run leaves every position measured.
        EXPECT_EQ(spectrum->measuredSpotCount(), 41) << c.name << ": the whole range is measured";
    }
}

TEST_F(SweepTest, AtTheEndOfASingleSweepEveryPointWithoutAnAnswerIsMeasuredOnceMore)
{
    // 470.200 and 470.600 go unanswered once, 470.400 always.
    std::map<int, int> asked;
    const auto hook = QObject::connect(rig->bus.get(), &orvane::sim::SimBus::requestReceived, rig->bus.get(),
                     [&](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address != kAddress || e.letter != 'E' || !e.request.startsWith('#'))
                             return;
                         // The same decoding as `tunes()`.
                         const int khz = e.request.mid(4).trimmed().toInt(nullptr, 16) * 25;
                         const int n = ++asked[khz];
                         // The reply is lost on the wire; the receiver still answers the link's probes.
                         if (khz == 470400 || (n == 1 && (khz == 470200 || khz == 470600)))
                             rig->bus->dropNextReply(kAddress, '#', 'E');
                     });
    std::vector<SpectrumChartState> statesAtRemeasure;
    // The chart state at each point the channel publishes, re-measured points included.
    auto sub = ch->listenSpectrum([&](const FrequencyStrength&) { statesAtRemeasure.push_back(spectrum->chartState); });
    run(spectrum->runSpectrum(ch, false, 100));
    rig->bus->setChannelOnline(kAddress, true);

    std::vector<int> expected{470000};
    for (int k = 470000; k <= 471000; k += 100)
        expected.push_back(k);
    // After the 100 kHz pass, each of the three lost points is tuned once more, in frequency
    // order; 470.400 is not tried a third time.
    expected.insert(expected.end(), {470200, 470400, 470600});
    EXPECT_EQ(tunes(), expected) << "each lost point of the 100 kHz grid once more, in order";
    // Only 470.400 stays without an answer after the extra pass.
    EXPECT_EQ(spectrum->unansweredPoints, 1);
    // 470.200 is (470.200 - 470.000) / 0.025 = index 8; 470.600 is 24 and 470.400 is 16.
    EXPECT_GT((*spectrum->spots)[8].y(), kUnmeasured) << "470.200";
    EXPECT_GT((*spectrum->spots)[24].y(), kUnmeasured) << "470.600";
    EXPECT_EQ((*spectrum->spots)[16].y(), kUnmeasured) << "470.400";
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::finish);
    for (SpectrumChartState st : statesAtRemeasure)
        EXPECT_EQ(st, SpectrumChartState::running) << "the pass belongs to the sweep";

    // A stopped sweep is not completed behind the operator's back.
    rig->bus->clearTrafficLog();
    asked.clear();
    // Stops the second sweep once the cursor reaches 470.5, after the lost 470.400 has been
    // passed.
    auto stopper = spectrum->addListener([&] {
        if (spectrum->chartState == SpectrumChartState::running && spectrum->frequency >= 470.5)
            spectrum->stopSpectrum(ch.get());
    });
    spectrum->clearSpectrum();
    run(spectrum->runSpectrum(ch, false, 100));
    // 470.400 was asked only during the pass, so no re-measure pass followed the stop.
    EXPECT_EQ(asked[470400], 1);
    QObject::disconnect(hook);
}

// Closing the console during a single sweep ends it at the point on the wire:
// the spectrum's own re-measure pass does not take the points not reached for
// unanswered ones, and the release is the last request.
TEST_F(SweepTest, ShutdownDuringASingleSweepEndsItAndTheReleaseIsTheLastRequest)
{
    // Holds the shutdown task started from inside the listener, to be awaited after the sweep
    // ends.
    std::optional<QCoro::Task<>> closing;
    size_t tunesAtClose = 0;
    auto closer = spectrum->addListener([&] {
        // Guarded by `closing` so shutdown starts only once, at the first running point past
        // 470.5.
        if (!closing && spectrum->chartState == SpectrumChartState::running && spectrum->frequency >= 470.5) {
            // Tune commands sent when shutdown begins, the bound for the check below.
            tunesAtClose = tunes().size();
            closing.emplace(ConsoleSession::of(*ref).shutdown());
        }
    });
    bool swept = false;
    auto sweeping = markDone(spectrum->runSpectrum(ch, false, 25), &swept);
    // The sweep itself must end before the shutdown task is awaited.
    ASSERT_TRUE(spinUntil([&] { return swept; }, 10s));
    ASSERT_TRUE(closing.has_value());
    run(std::move(*closing));
    EXPECT_LE(tunes().size(), tunesAtClose + 1) << "at most the point on the wire";
    // Fewer than 41 measured: the points never reached were not swept by a re-measure pass.
    EXPECT_LT(spectrum->measuredSpotCount(), 41);
    const auto& log = rig->bus->trafficLog();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.back().request, "#00A0");
    // The shutdown also leaves the bus out of remote control.
    EXPECT_FALSE(rig->bus->isRemoteControl());
}

TEST_F(SweepTest, PeakNavigationTunesTheReceiverAndTheCursorSpotSendsNothing)
{
    run(spectrum->runSpectrum(ch, false, 25));
    // The band has two carriers, 40 and 20 dBuV, so at least two peaks.
    ASSERT_GE(spectrum->peakIndexes.size(), 2u);
    run(spectrum->goTopPeak(*ref));
    // Peaks are ordered weakest first, so the last one is the strongest.
    const int top = spectrum->peakIndexes.back();
    EXPECT_EQ(spectrum->cursorIndex, top);
    EXPECT_EQ(spectrum->peakRank, static_cast<int>(spectrum->peakIndexes.size()) - 1);
    EXPECT_DOUBLE_EQ(spectrum->frequency, (*spectrum->spots)[static_cast<size_t>(top)].x());
    // The receiver is really tuned to the cursor frequency, in kHz.
    EXPECT_EQ(rig->bus->channel(kAddress)->frequencyKhz(), std::lround(spectrum->frequency * 1000));

    rig->bus->clearTrafficLog();
    // Selecting the spot already under the cursor sends no tune command.
    run(spectrum->selectSpotOnChart(top, *ref));
    EXPECT_TRUE(tunes().empty()) << "the cursor's own spot is not sent again";

    // "Next" walks to ever weaker peaks and wraps to the strongest.
    std::vector<int> visited;
    // One step per peak, starting from the top: e.g. peaks {a, b, top} are visited as b, a, top.
    for (size_t i = 0; i < spectrum->peakIndexes.size(); ++i) {
        run(spectrum->goNextPeak(*ref));
        visited.push_back(spectrum->cursorIndex);
    }
    std::vector<int> expected(spectrum->peakIndexes.rbegin() + 1, spectrum->peakIndexes.rend());
    expected.push_back(top);
    EXPECT_EQ(visited, expected);
}

TEST_F(SweepTest, FrequencyArrowsStepByTheChosenStepAndStayInTheRange)
{
    spectrum->clearSpectrum(); // cursor frequency 0
    // From a zero cursor, right lands on the range's bottom rather than one step above it.
    run(spectrum->goRightFrequency(*ref, 100));
    EXPECT_DOUBLE_EQ(spectrum->frequency, 470.0) << "from no cursor, right lands on the bottom";
    run(spectrum->goRightFrequency(*ref, 100));
    EXPECT_DOUBLE_EQ(spectrum->frequency, 470.1);
    // 470.100 is 100 / 25 = index 4.
    EXPECT_EQ(spectrum->cursorIndex, 4);
    EXPECT_EQ(rig->bus->channel(kAddress)->frequencyKhz(), 470100);
    run(spectrum->selectSpotOnChart(39, *ref));
    // From spot 39 (470.975), 125 kHz would pass 471.000, so the cursor stops at the top.
    run(spectrum->goRightFrequency(*ref, 125));
    EXPECT_DOUBLE_EQ(spectrum->frequency, 471.0) << "clamped at the top";
    run(spectrum->goLeftFrequency(*ref, 50));
    // 471.000 - 0.050 = 470.950.
    EXPECT_DOUBLE_EQ(spectrum->frequency, 470.95);
    EXPECT_EQ(spectrum->strength, kUnmeasured) << "nothing measured there since the clear";
}

TEST_F(SweepTest, APointTheReceiverDoesNotAnswerKeepsItsSpot)
{
    // The channel gives no answers during this whole sweep.
    rig->bus->setChannelOnline(kAddress, false);
    // 250 kHz steps keep the sweep short: five points.
    run(spectrum->runSpectrum(ch, false, 250));
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::finish);
    EXPECT_EQ(spectrum->measuredSpotCount(), 0);
    EXPECT_TRUE(spectrum->peakIndexes.empty());
    EXPECT_EQ(spectrum->frequency, 0) << "no point was published";
}

TEST_F(SweepTest, NoChannelHolderMeansNoSweep)
{
    // Address 64 lies outside the scanned 1..63, so it has no channel holder.
    auto other = VorelProviders::getSpectrumProvider(*ref, 64)->shared();
    run(other->initWithAddress(64));
    // Even with a live channel notifier passed in, the spectrum of address 64 does not run.
    run(other->runSpectrum(ch, false, 25));
    EXPECT_EQ(other->chartState, SpectrumChartState::none);
    // Asking again for address 64 gives the same notifier.
    EXPECT_EQ(VorelProviders::getSpectrumProvider(*ref, 64)->shared(), other) << "one holder per address";
}

TEST_F(SweepTest, APulledAdapterEndsAContinuousSweep)
{
    bool done = false;
    auto waiter = markDone(spectrum->runSpectrum(ch, true, 25), &done);
    // Waits until the continuous sweep is well under way before the link goes.
    ASSERT_TRUE(spinUntil([&] { return tunes().size() > 10; }, 2000ms));
    VorelWirelessSystem::clearScanResult(); // the link closes, as after an unplug
    EXPECT_TRUE(spinUntil([&] { return done; }, 2000ms)) << "the loop must not spin on a dead link";
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::finish);
}

// The receiver taken off the rack while a continuous sweep runs on it: the sweep
// ends with its holder instead of tuning the receiver on until the link goes
// (nobody could stop it afterwards: Stop finds a new holder).
TEST_F(SweepTest, AReceiverTakenOffEndsItsContinuousSweep)
{
    bool done = false;
    // Started on the channel notifier directly, with a callback that ignores every point.
    auto waiter = markDone(ch->startScanSpectrum(true, 25, std::nullopt, [](const FrequencyStrength&) {}), &done);
    ASSERT_TRUE(spinUntil([&] { return tunes().size() > 10; }, 2000ms));
    // Disposing the holder must end the loop that runs on it.
    VorelProviders::disposeChannelProvider(*ref, kAddress);
    EXPECT_TRUE(spinUntil([&] { return done; }, 2000ms)) << "the sweep went on after its holder was disposed";
    const size_t sent = tunes().size();
    spin(300ms);
    // Only one command, already on the wire, may follow the disposal.
    EXPECT_LE(tunes().size(), sent + 1) << "at most the tune already on the wire";
}

} // namespace

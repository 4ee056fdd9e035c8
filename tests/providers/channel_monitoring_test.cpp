// Level polling, offline detection, busy pauses, mute, squelch and dispose of
// the channel notifier, against the simulated bus.

#include "sim_rig.h"

#include <QElapsedTimer>

#include <algorithm>

#include <random>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

const QString kMonitor = VorelChannelNotifier::kTagMonitorChannelWidget;
const QString kRack = VorelChannelNotifier::kTagRxChannelWidget;
const QString kDialog = VorelChannelNotifier::kTagControlDialog;

class MonitoringTest : public HolderTest {
protected:
    // Polling interval of the loop at the test time scale.
    static constexpr double kPollMs = 100 * kScale;
};

TEST_F(MonitoringTest, TwoTagsShareOneLoopThatTheLastTagStops)
{
    scan(addressRange(1, 63));
    auto& n = notifier(1);
    n.startMonitoring(kMonitor);
    n.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return rig->count(1, '%', 'N') >= 3; }));
    EXPECT_TRUE(n.isPolling());

    // One loop: over a window no more reads than one loop's interval allows.
    const qint64 t0 = rig->bus->elapsedMs();
    spin(400ms);
    const qint64 window = rig->bus->elapsedMs() - t0;
    const int reads = rig->count(1, '%', 'N', t0);
    EXPECT_GT(reads, 0);
    EXPECT_LE(reads, window / kPollMs * 1.3 + 2) << "a second polling loop is running";

    n.stopMonitoring(kMonitor);
    EXPECT_TRUE(n.isPolling());
    const int beforeOther = rig->count(1, '%', 'N');
    ASSERT_TRUE(spinUntil([&] { return rig->count(1, '%', 'N') > beforeOther + 2; }));

    n.stopMonitoring(kRack);
    EXPECT_FALSE(n.isPolling());
    spin(30ms); // a read in flight completes without re-arming
    const int stopped = rig->count(1, '%', 'N');
    spin(150ms);
    EXPECT_EQ(rig->count(1, '%', 'N'), stopped);
}

TEST_F(MonitoringTest, SameTagTwiceRunsItsInitOnceAndOneLoop)
{
    scan(addressRange(1, 63));
    auto& n = notifier(2);
    n.startMonitoring(kMonitor);
    n.startMonitoring(kMonitor);
    ASSERT_TRUE(spinUntil([&] { return rig->count(2, '%', 'N') >= 3; }));
    EXPECT_EQ(rig->count(2, '%', 'C'), 1) << "the monitor init (name read) ran twice";
    EXPECT_EQ(n.name, QStringLiteral("CH2"));
    EXPECT_EQ(n.sqLevel, 2);

    const qint64 t0 = rig->bus->elapsedMs();
    spin(400ms);
    const qint64 window = rig->bus->elapsedMs() - t0;
    EXPECT_LE(rig->count(2, '%', 'N', t0), window / kPollMs * 1.3 + 2);

    // Removing the tag and adding it again repeats the init.
    n.stopMonitoring(kMonitor);
    n.startMonitoring(kMonitor);
    ASSERT_TRUE(spinUntil([&] { return rig->count(2, '%', 'C') == 2; }));
    n.forceStopMonitoring();
    EXPECT_FALSE(n.isPolling());
    EXPECT_TRUE(n.monitoringTags.empty());
}

TEST_F(MonitoringTest, PollingOnlyNotifiesWhenALevelChanged)
{
    scan(addressRange(1, 63));
    auto& n = notifier(3);
    int notified = 0;
    auto sub = n.addListener([&] { ++notified; });
    n.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return n.rfLevelA > 0; }));
    // The simulator has no jitter: every later reading repeats the first.
    const int afterFirst = notified;
    const int reads = rig->count(3, '%', 'N');
    ASSERT_TRUE(spinUntil([&] { return rig->count(3, '%', 'N') >= reads + 5; }));
    EXPECT_EQ(notified, afterFirst);
    EXPECT_GT(n.afLevel, 0);
    EXPECT_GT(n.batteryLevel, 0);
    EXPECT_GT(n.rfDbuvA, 6.0);
}

// A long operation on one channel pauses the polling of every channel.
struct PauseCase {
    const char* name;
    bool duv;
};
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class PauseTest : public MonitoringTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseTest, EveryChannelPausesAndResumes)
{
    scan(addressRange(1, 63));
    rig->bus->setTiming({0.0, false, 0}); // a targeted receiver answers at once
    auto& worker = notifier(1);
    auto& other = notifier(2);
    other.startMonitoring(kRack);
    worker.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return rig->count(2, '%', 'N') >= 2 && rig->count(1, '%', 'N') >= 2; }));

    auto op = GetParam().duv ? worker.duv() : worker.checkLocation();
    ASSERT_TRUE(LongOperations::of(*ref).duvAddress() == 1 || LongOperations::of(*ref).checkLocationAddress() == 1);
    spin(std::chrono::milliseconds(int(kPollMs * 2))); // a read already in flight lands
    const qint64 t0 = rig->bus->elapsedMs();
    const int otherBefore = rig->count(2, '%', 'N');
    run(std::move(op));
    const qint64 t1 = rig->bus->elapsedMs();
    EXPECT_EQ(LongOperations::of(*ref).duvAddress(), 0);
    EXPECT_EQ(LongOperations::of(*ref).checkLocationAddress(), 0);
    EXPECT_EQ(rig->count(2, '%', 'N'), otherBefore) << "channel 2 was polled during the long operation";
    if (!GetParam().duv) {
        EXPECT_EQ(rig->count(1, '%', 'N', t0), 0);
    }
    EXPECT_GT(t1 - t0, 0);

    // Both loops come back by themselves (the pause is re-checked every second).
    ASSERT_TRUE(spinUntil([&] { return rig->count(2, '%', 'N', t1) >= 2 && rig->count(1, '%', 'N', t1) >= 2; }));
    EXPECT_TRUE(other.isPolling());
    EXPECT_TRUE(worker.isPolling());
}

INSTANTIATE_TEST_SUITE_P(LongOperations, PauseTest,
                         ::testing::Values(PauseCase{"LocationCheck", false}, PauseCase{"Duv", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- poll cadence
// The loop's pauses, measured on the test's clock from the bus's requests and
// replies for one address.
class CadenceTest : public MonitoringTest {
protected:
    void watch(int address)
    {
        const QByteArray reply = "$" + QByteArray::number(address).rightJustified(2, '0');
        QObject::connect(rig->bus.get(), &orvane::sim::SimBus::requestReceived, rig->bus.get(),
                         [this, address](const orvane::sim::SimTrafficEntry& e) {
                             if (e.address != address)
                                 return;
                             if (e.letter == 'N' && e.request.startsWith('%'))
                                 levelRequests.append(clock.now());
                             else if (e.request.startsWith('#'))
                                 writes.append(clock.now());
                         });
        QObject::connect(rig->bus.get(), &orvane::sim::SimBus::transmit, rig->bus.get(),
                         [this, reply](const QByteArray& bytes) {
                             if (bytes.contains(reply))
                                 replies.append(clock.now());
                         });
    }

    EventClock clock;
    QList<double> levelRequests;
    QList<double> replies;
    QList<double> writes;
};

TEST_F(CadenceTest, AnOfflineChannelIsPolledEveryThreeSeconds)
{
    scan(addressRange(1, 63));
    watch(4);
    auto& n = notifier(4);
    n.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return n.rfLevelA > 0; }));
    rig->bus->setChannelOnline(4, false);
    ASSERT_TRUE(spinUntil([&] { return n.isOffline; }));
    const qsizetype from = levelRequests.size();
    ASSERT_TRUE(spinUntil([&] { return levelRequests.size() >= from + 3; }, 10000ms));
    // Each read waits for its time-out, then the loop pauses 3 s before the next.
    for (double gap : gaps(levelRequests.mid(from))) {
        EXPECT_GE(gap, atLeastMs(3000));
        EXPECT_LT(gap, designMs(3000) + 1000);
    }
}

TEST_F(CadenceTest, APausedChannelIsReCheckedEverySecond)
{
    scan(addressRange(1, 63));
    watch(1);
    auto& n = notifier(1);
    // A coarser scale than the fixture's: the clear below may come late on a
    // loaded machine, and must still fall well inside one re-check period.
    TimeScale scale(0.5);
    // A location check elsewhere suspends every loop.
    auto elsewhere = LongOperations::of(*ref).tryLocationCheck(9);
    const double t0 = clock.now();
    n.startMonitoring(kRack); // first check after 100 ms, then every 1 s
    ASSERT_TRUE(spinUntil([&] { return clock.now() >= t0 + designMs(100) + designMs(1000) * 1.4; }));
    elsewhere.reset();
    const double cleared = clock.now();
    ASSERT_TRUE(spinUntil([&] { return !levelRequests.isEmpty(); }, 3000ms));
    EXPECT_GE(levelRequests.first(), cleared) << "a paused loop reads nothing";
    // The loop notices at its next check, on the 1 s grid after the first one.
    EXPECT_GE(levelRequests.first() - t0, designMs(100) + 2 * atLeastMs(1000));
    EXPECT_LT(levelRequests.first() - cleared, designMs(1000) + 400);
}

TEST_F(CadenceTest, WithSlowRepliesTheNextPollWaitsForTheReadAndACommandIsNotQueuedBehindReads)
{
    scan(addressRange(1, 63));
    orvane::sim::SimFaults slow;
    slow.slowReplies = 1.0;
    slow.slowReplyMs = 40; // longer than the poll pause, inside the read time-out
    rig->bus->setFaults(slow);
    watch(3);
    auto& n = notifier(3);
    n.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return replies.size() >= 6; }));
    // 100 ms from the end of one read (its reply) to the start of the next.
    for (qsizetype i = 0; i + 1 < levelRequests.size() && i < replies.size(); ++i) {
        EXPECT_GT(replies[i], levelRequests[i]);
        EXPECT_GE(levelRequests[i + 1] - replies[i], atLeastMs(100)) << "read " << i;
    }

    // A command while the loop runs waits for one read at most.
    const double issued = clock.now();
    auto write = n.setSqLevel(4, true);
    ASSERT_TRUE(spinUntil([&] { return !writes.isEmpty(); }));
    int readsAhead = 0;
    for (double t : levelRequests)
        if (t >= issued && t <= writes.first())
            ++readsAhead;
    EXPECT_LE(readsAhead, 1) << "level reads queued ahead of the command";
    run(std::move(write));
    EXPECT_EQ(rig->bus->channel(3)->squelch(), 4);
}

// Gaps between one address's requests of one kind, in bus milliseconds.
// Reads of a silent receiver: the level reads and the link's probes that stand
// in for them while earlier ones are unanswered ('%' with any letter but O).
constexpr char kAnyRead = 0;

QList<qint64> readTimes(const SimRig& rig, int address)
{
    QList<qint64> out;
    for (const auto& e : rig.bus->trafficLog())
        if (e.address == address && e.request.startsWith('%') && e.letter != 'O')
            out.append(e.atMs);
    return out;
}

std::vector<qint64> gaps(const SimRig& rig, int address, char start, char letter, qint64 sinceMs = 0)
{
    std::vector<qint64> out;
    qint64 last = -1;
    for (qint64 at : letter == kAnyRead ? readTimes(rig, address) : rig.times(address, start, letter)) {
        if (at < sinceMs)
            continue;
        if (last >= 0)
            out.push_back(at - last);
        last = at;
    }
    return out;
}

// The receivers see these gaps: each is a minimum, never a coarse timer's
// "about" (which may end up to 5 % early).
TEST_F(MonitoringTest, PollAndOperationPausesNeverEndEarly)
{
    scan(addressRange(1, 63));
    rig->bus->setTiming({0.0, false, 0});

    // The 100 ms between polls, at the real time scale; eight loops for many samples.
    orvane::setTimeScale(1.0);
    for (int a = 1; a <= 8; ++a)
        notifier(a).startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return rig->count(8, '%', 'N') >= 14; }, 5000ms));
    for (int a = 1; a <= 8; ++a) {
        notifier(a).forceStopMonitoring();
        const std::vector<qint64> polls = gaps(*rig, a, '%', 'N');
        for (qint64 g : polls)
            EXPECT_GE(g, 100) << "poll of " << a;
        // Nor longer: the meters move at the rate of 100 ms.
        ASSERT_FALSE(polls.empty());
        EXPECT_LE(*std::min_element(polls.begin(), polls.end()), 100 + kSchedulingSlackMs) << "poll of " << a;
    }

    // The 3 s between polls of an offline channel, scaled.
    orvane::setTimeScale(kScale);
    rig->bus->setChannelOnline(9, false);
    auto& offline = notifier(9);
    offline.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return offline.isOffline; }));
    const qint64 wentOffline = rig->bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return gaps(*rig, 9, '%', kAnyRead, wentOffline).size() >= 4; }, 5000ms));
    offline.forceStopMonitoring();
    for (qint64 g : gaps(*rig, 9, '%', kAnyRead, wentOffline))
        EXPECT_GE(g, 3000 * kScale) << "offline poll";

    // The 500 ms after each squelch write of a location check, and the 3 s
    // between the probes of a targeting whose receiver never answers.
    orvane::setTimeScale(0.3);
    run(notifier(5).checkLocation());
    for (qint64 g : gaps(*rig, 5, '#', 'F'))
        EXPECT_GE(g, 500 * 0.3) << "location check";
    orvane::setTimeScale(kScale);
    rig->bus->setChannelOnline(10, false);
    run(notifier(10).duv());
    std::vector<qint64> probeTimes{rig->times(10, '%', 'O').value(0, -1)};
    for (qint64 at : readTimes(*rig, 10))
        if (at >= probeTimes.front())
            probeTimes.push_back(at);
    ASSERT_EQ(probeTimes.size(), 6u);
    for (size_t i = 1; i < probeTimes.size(); ++i)
        EXPECT_GE(probeTimes[i] - probeTimes[i - 1], 3000 * kScale) << "probe " << i;
}

TEST_F(MonitoringTest, OfflineAfterThirdFailureWithZeroLevelsAndBackOnFirstGoodRead)
{
    scan(addressRange(1, 63));
    auto& n = notifier(4);
    struct Seen {
        bool offline;
        int failures;
        int levels;
    };
    std::vector<Seen> seen;
    auto sub = n.addListener([&] {
        seen.push_back({n.isOffline, n.adcFailCount,
                        n.rfLevelA + n.rfLevelB + n.afLevel + n.batteryLevel + int(n.rfDbuvA + n.rfDbuvB)});
    });
    n.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return n.rfLevelA > 0; }));

    rig->bus->setChannelOnline(4, false);
    ASSERT_TRUE(spinUntil([&] { return n.adcFailCount == 2; }));
    EXPECT_FALSE(n.isOffline) << "two failed reads must leave the channel online";
    EXPECT_GT(n.rfLevelA, 0);
    seen.clear();
    ASSERT_TRUE(spinUntil([&] { return n.isOffline; }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].offline);
    EXPECT_EQ(seen[0].failures, 3);
    EXPECT_EQ(seen[0].levels, 0);
    EXPECT_TRUE(n.isPolling()) << "polling goes on, slower, while offline";

    rig->bus->setChannelOnline(4, true);
    ASSERT_TRUE(spinUntil([&] { return !n.isOffline; }));
    EXPECT_EQ(n.adcFailCount, 0);
    EXPECT_GT(n.rfLevelA, 0) << "recovery must show fresh levels";
    EXPECT_GT(n.batteryLevel, 0);
}

TEST_F(MonitoringTest, AntennaInUseFollowsTheModel)
{
    scan(addressRange(1, 63));
    // DUV-8 (address 1, phase byte from the receiver) and DUV-7 (address 5,
    // stronger antenna A in the rig: A is received 3 dB above B).
    auto& duv8 = notifier(1);
    auto& duv7 = notifier(5);
    duv8.startMonitoring(kMonitor);
    duv7.startMonitoring(kMonitor);
    ASSERT_TRUE(spinUntil([&] { return duv7.rfLevelA > 0 && duv8.rfLevelA > 0; }));
    ASSERT_TRUE(spinUntil([&] { return duv7.antennaPhase != VorelAntenna::phase; }));
    EXPECT_EQ(duv7.antennaPhase, duv7.rfDbuvA > duv7.rfDbuvB ? VorelAntenna::a : VorelAntenna::b);

    auto ch8 = VorelWirelessSystem::getChannel(1);
    ASSERT_TRUE(ch8);
    const struct {
        int phaseByte;
        VorelAntenna expected;
    } cases[] = {{18, VorelAntenna::a}, {0, VorelAntenna::b}, {7, VorelAntenna::phase}};
    for (const auto& c : cases) {
        ch8->phaseAdc = c.phaseByte;
        EXPECT_EQ(duv8._getAntennaPhase(), c.expected) << "phase byte " << c.phaseByte;
    }
    // Equal strengths on a DUV-7 show antenna B.
    duv7.rfDbuvA = duv7.rfDbuvB = 20.0;
    EXPECT_EQ(duv7._getAntennaPhase(), VorelAntenna::b);
}

TEST_F(MonitoringTest, MuteFollowsTheDeviceAfterAFailedWrite)
{
    scan(addressRange(1, 63));
    auto& n = notifier(6);
    run(n.startMonitoring(kMonitor));
    n.forceStopMonitoring();
    ASSERT_FALSE(n.isMute);

    // The write is followed by a read of the device's state, and the display
    // takes what that read says: here someone unmutes the receiver on its front
    // panel just before the read, so the display must go back to false.
    const int reads = rig->count(6, '%', 'B');
    auto* sim = rig->bus->channel(6);
    std::mt19937 rng(1);
    auto frontPanel = std::make_unique<QObject>(); // the hand on the front panel, while it lives
    QObject::connect(rig->bus.get(), &orvane::sim::SimBus::requestReceived, frontPanel.get(),
                     [&](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 6 && e.letter == 'B' && e.request.startsWith('%'))
                             sim->handle('#', 'B', "0", rig->bus->world(), rng);
                     });
    n.toggleMute();
    EXPECT_TRUE(n.isMute) << "the display changes at once";
    ASSERT_TRUE(spinUntil([&] { return rig->count(6, '#', 'B') == 1; }));
    ASSERT_TRUE(spinUntil([&] { return rig->count(6, '%', 'B') > reads; }));
    ASSERT_TRUE(spinUntil([&] { return !n.isMute; })) << "the display follows the device's state";
    frontPanel.reset();
    EXPECT_FALSE(sim->isMute());

    // A receiver that does not answer: four attempts, then the display shows
    // what the last good read said (not muted). The write goes out once: before
    // each retry the link probes the silent receiver, which leaves the probe
    // unanswered, so the retry itself is not sent.
    rig->bus->setChannelOnline(6, false);
    const int writes = rig->count(6, '#', 'B');
    n.toggleMute();
    EXPECT_TRUE(n.isMute);
    ASSERT_TRUE(spinUntil([&] { return !n.isMute; }, 3000ms));
    EXPECT_EQ(rig->count(6, '#', 'B') - writes, 1);
}

TEST_F(MonitoringTest, SquelchLevelsOutsideTheRangeAreIgnoredSilently)
{
    scan(addressRange(1, 63));
    auto& n = notifier(1);
    run(n.setSqLevel(3, true));
    EXPECT_EQ(n.sqLevel, 3);
    EXPECT_EQ(rig->bus->channel(1)->squelch(), 3);
    EXPECT_DOUBLE_EQ(n.sqThresholdDbuv, 6 + 6.8 * 3);

    int notified = 0;
    auto sub = n.addListener([&] { ++notified; });
    for (int bad : {6, -1}) {
        run(n.setSqLevel(bad, true));
        EXPECT_EQ(n.sqLevel, 3);
    }
    EXPECT_EQ(notified, 0);
    // The same level notifies but writes nothing.
    const int writes = rig->count(1, '#', 'F');
    run(n.setSqLevel(3, true));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(rig->count(1, '#', 'F'), writes);
}

TEST_F(MonitoringTest, ControlDialogInitReadsTheWholeChannel)
{
    scan(addressRange(1, 63));
    auto& n = notifier(2);
    run(n.startMonitoring(kDialog));
    const auto* sim = rig->bus->channel(2);
    EXPECT_EQ(n.name, QStringLiteral("CH2"));
    EXPECT_EQ(n.model, VorelModel::duv8);
    EXPECT_EQ(n.group, sim->group());
    EXPECT_EQ(n.channel, sim->channel());
    EXPECT_DOUBLE_EQ(n.frequency, sim->frequencyKhz() / 1000.0);
    EXPECT_EQ(n.sqLevel, 2);
    EXPECT_EQ(n.eq, 3);
    EXPECT_EQ(n.maxEq, 10);
    EXPECT_DOUBLE_EQ(n.minFrequency, 470.0);
    EXPECT_DOUBLE_EQ(n.maxFrequency, sim->endKhz() / 1000.0);
    EXPECT_TRUE(n.isPolling());
    // The channel count of the current group is learnt shortly afterwards.
    auto ch = VorelWirelessSystem::getChannel(2);
    ASSERT_TRUE(spinUntil([&] { return !ch->maxChannels.isEmpty() && ch->maxChannels[0] == 12; }));
}

TEST_F(MonitoringTest, DisposeNotifiesOnceOfflineAndNeverAgain)
{
    scan(addressRange(1, 63));
    rig->bus->setTiming({30.0, false, 5000}); // slow replies: a read is in flight at dispose
    auto holder = this->holder(7);
    auto& n = holder->read();
    n.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return n.rfLevelA > 0; }, 3000ms));
    // Wait for a read on the wire and dispose before its reply arrives.
    const int reads = rig->count(7, '%', 'N');
    ASSERT_TRUE(spinUntil([&] { return rig->count(7, '%', 'N') > reads; }));

    std::vector<bool> seen;
    auto sub = n.addListener([&] { seen.push_back(n.isOffline); });
    VorelProviders::disposeChannelProvider(*ref, 7);
    EXPECT_TRUE(n.isDisposed);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0]);
    EXPECT_EQ(n.rfLevelA, 0);

    // The reply of the read in flight arrives, and later operations are made.
    spin(200ms);
    n.toggleMute();
    run(n.setSqLevel(4, false));
    run(n.startMonitoring(kRack)); // a view still holding the disposed notifier
    spin(50ms);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(n.isPolling());
    EXPECT_EQ(VorelProviders::peekChannelProvider(*ref, 7), nullptr);
}

TEST_F(MonitoringTest, ChannelGoneEndsTheLoopAndMonitoringDoesNothing)
{
    scan(addressRange(1, 63));
    auto holder = this->holder(8);
    auto& n = holder->read();
    n.startMonitoring(kRack);
    ASSERT_TRUE(spinUntil([&] { return rig->count(8, '%', 'N') >= 1; }));
    VorelProviders::clearAllChannels(*ref); // closes the port and forgets the channels
    ASSERT_TRUE(spinUntil([&] { return n.weakVorelChannel.expired(); }));
    run(n.startMonitoring(kMonitor));
    EXPECT_TRUE(n.monitoringTags.empty());
    EXPECT_FALSE(n.isPolling());
}

} // namespace

namespace {

TEST_F(MonitoringTest, ScanListInitCopiesTheScannedValuesOnceWithoutCommands)
{
    scan(addressRange(1, 63));
    auto& n = notifier(11);
    int notified = 0;
    auto sub = n.addListener([&] { ++notified; });
    const auto before = rig->bus->trafficLog().size();
    run(n.initForScanList());
    EXPECT_EQ(rig->bus->trafficLog().size(), before) << "the scan's values are used as they are";
    EXPECT_EQ(n.addressText, QStringLiteral("11"));
    EXPECT_EQ(n.group, 1);
    EXPECT_EQ(n.channel, 3);
    EXPECT_DOUBLE_EQ(n.frequency, rig->bus->channel(11)->frequencyKhz() / 1000.0);
    EXPECT_EQ(notified, 0) << "the notification comes a moment later";
    ASSERT_TRUE(spinUntil([&] { return notified == 1; }));

    n.group = 5; // a later init must not overwrite what the holder learnt since
    run(n.initForScanList());
    spin(20ms);
    EXPECT_EQ(n.group, 5);
    EXPECT_EQ(notified, 1);
}

} // namespace

// Control operations of the channel notifier: tuning, steps and their wrap,
// repairs after refused writes, rename, DUV targeting and the location check.

#include "sim_rig.h"

#include "providers/console_session.h"

#include <QElapsedTimer>

#include <cmath>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class ControlTest : public HolderTest {
protected:
    // A channel with everything the control dialog reads.
    VorelChannelNotifier& opened(int address)
    {
        auto& n = notifier(address);
        run(n.startMonitoring(VorelChannelNotifier::kTagControlDialog));
        n.forceStopMonitoring(); // keep the traffic log to the operations under test
        spin(20ms);
        return n;
    }
    int simKhz(int address) { return rig->bus->channel(address)->frequencyKhz(); }
};

TEST_F(ControlTest, QuickFrequencyStepsGiveOneReadBackAfterTheLast)
{
    scan(addressRange(1, 63));
    auto& n = opened(1);
    const double start = n.frequency;
    const qint64 t0 = rig->bus->elapsedMs();
    for (int i = 1; i <= 3; ++i) {
        n.frequencyUp();
        // The next click comes after the display moved.
        ASSERT_TRUE(spinUntil([&] { return std::lround(n.frequency * 1000) == std::lround(start * 1000) + 25 * i; }));
        EXPECT_TRUE(n.hasPendingCorrection());
        EXPECT_TRUE(n.isUserDefinedFrequency);
    }
    EXPECT_EQ(rig->count(1, '#', 'E', t0), 3);
    const qint64 lastWrite = rig->times(1, '#', 'E').last();
    ASSERT_TRUE(spinUntil([&] { return rig->count(1, '%', 'E', t0) >= 1; }, 3000ms));
    spin(std::chrono::milliseconds(int(1000 * kScale * 3)));
    ASSERT_EQ(rig->count(1, '%', 'E', t0), 1) << "one read-back for a quick series of steps";
    const qint64 readBack = rig->times(1, '%', 'E').last();
    EXPECT_GE(readBack - lastWrite, 1000 * kScale * 0.9) << "the read-back follows the last step";
    EXPECT_FALSE(n.hasPendingCorrection());
    EXPECT_NEAR(n.frequency, start + 0.075, 1e-9);
    EXPECT_EQ(simKhz(1), std::lround((start + 0.075) * 1000));
}

TEST_F(ControlTest, SettingTheTunedFrequencySendsNothing)
{
    scan(addressRange(1, 63));
    auto& n = opened(1);
    int notified = 0;
    auto sub = n.addListener([&] { ++notified; });
    EXPECT_TRUE(run(n.setFrequency(n.frequency)));
    EXPECT_EQ(rig->count(1, '#', 'E'), 0);
    EXPECT_EQ(notified, 1);
}

TEST_F(ControlTest, ReadBackShowsWhatTheReceiverTuned)
{
    scan(addressRange(1, 63));
    auto& n = opened(2);
    ASSERT_TRUE(run(n.setFrequency(500.0)));
    // Someone retunes the receiver behind the console's back before the read-back.
    auto ch = VorelWirelessSystem::getChannel(2);
    ASSERT_TRUE(run(ch->writeFrequencyReturnADC(512.5, 150)));
    EXPECT_DOUBLE_EQ(n.frequency, 500.0);
    ASSERT_TRUE(spinUntil([&] { return n.frequency == 512.5; }, 3000ms));
}

TEST_F(ControlTest, FrequencyGroupAndChannelWrapAround)
{
    scan(addressRange(1, 63));
    auto& n = opened(3);
    const double lo = n.minFrequency;
    const double hi = n.maxFrequency;
    ASSERT_GT(hi, lo);

    ASSERT_TRUE(run(n.setFrequency(hi)));
    n.frequencyUp();
    ASSERT_TRUE(spinUntil([&] { return n.frequency == lo; }));
    EXPECT_EQ(simKhz(3), std::lround(lo * 1000));
    n.frequencyDown();
    ASSERT_TRUE(spinUntil([&] { return n.frequency == hi; }));
    EXPECT_EQ(simKhz(3), std::lround(hi * 1000));

    // Highest group up: group 1, channel 1, shown before the receiver answers.
    ASSERT_TRUE(run(n.setGroupAndChannel(6, 3)));
    EXPECT_FALSE(n.isUserDefinedFrequency);
    n.groupUp();
    EXPECT_EQ(n.group, 1);
    EXPECT_EQ(n.channel, 1);
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(3)->group() == 1; }));
    EXPECT_EQ(rig->bus->channel(3)->channel(), 1);
    ASSERT_TRUE(spinUntil([&] { return std::lround(n.frequency * 1000) == simKhz(3); }));
    n.groupDown();
    EXPECT_EQ(n.group, 6);
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(3)->group() == 6; }));

    // Channel 1 down: the last channel of the group (its count was learnt by the group step).
    auto ch = VorelWirelessSystem::getChannel(3);
    ASSERT_TRUE(spinUntil([&] { return ch->maxChannels.size() >= 6 && ch->maxChannels[5] == 12; }));
    n.channelDown();
    EXPECT_EQ(n.channel, 12);
    ASSERT_TRUE(spinUntil([&] { return std::lround(n.frequency * 1000) == rig->bus->channel(3)->presetKhz(6, 12); }));
    EXPECT_EQ(rig->bus->channel(3)->channel(), 12);
    n.channelUp();
    EXPECT_EQ(n.channel, 1);
    ASSERT_TRUE(spinUntil([&] { return std::lround(n.frequency * 1000) == rig->bus->channel(3)->presetKhz(6, 1); }));
    EXPECT_EQ(rig->bus->channel(3)->channel(), 1);
}

TEST_F(ControlTest, SquelchStepsStopAtBothEnds)
{
    scan(addressRange(1, 63));
    auto& n = opened(5); // DUV-7: counts squelch the other way round on the wire
    struct Step {
        int from;
        bool up;
        int expected;
    } const steps[] = {{5, true, 5}, {0, false, 0}, {4, true, 5}, {1, false, 0}};
    for (const auto& s : steps) {
        run(n.setSqLevel(s.from, true));
        const int writes = rig->count(5, '#', 'F');
        s.up ? n.increaseSQ() : n.reduceSQ();
        spin(20ms);
        EXPECT_EQ(n.sqLevel, s.expected) << "from " << s.from;
        EXPECT_EQ(rig->bus->channel(5)->squelch(), s.expected) << "from " << s.from;
        EXPECT_EQ(rig->count(5, '#', 'F') - writes, s.from == s.expected ? 0 : 1);
    }
}

// A write the receiver refuses puts the previous value back on screen.
struct RefusalCase {
    const char* name;
    int address;
    // Makes the receiver refuse the write that `act` sends.
    std::function<void(orvane::sim::SimBus&, VorelChannelNotifier&)> refuse;
    std::function<void(VorelChannelNotifier&)> act;
    std::function<int(const VorelChannelNotifier&)> shown;
    int before;
    int optimistic;
    int restored;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ControlTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, DisplayIsRestored)
{
    scan(addressRange(1, 63));
    const auto& c = GetParam();
    auto& n = opened(c.address);
    c.refuse(*rig->bus, n);
    ASSERT_EQ(c.shown(n), c.before);
    std::vector<int> seen;
    auto sub = n.addListener([&] { seen.push_back(c.shown(n)); });

    c.act(n);
    EXPECT_EQ(c.shown(n), c.optimistic) << "the display changes at once";
    ASSERT_TRUE(spinUntil([&] { return c.shown(n) == c.restored; }));
    // Every exchange of the write (and its retries) is over by now.
    spin(1000ms);
    EXPECT_EQ(c.shown(n), c.restored) << "and stays so";
    if (c.optimistic != c.before) {
        EXPECT_EQ(seen, (std::vector<int>{c.optimistic, c.restored}));
    } else {
        for (int v : seen)
            EXPECT_EQ(v, c.before) << "nothing the receiver does not hold is ever shown";
    }
}

// Group, channel and frequency as one number: the free-frequency flag, then the
// group and channel ("GR:-- | CH:--" while the flag is set).
int tuningShown(const VorelChannelNotifier& n)
{
    return int(n.isUserDefinedFrequency) * 10000 + n.group * 100 + n.channel;
}
// The squelch level and its threshold mark (tenths of a dBuV).
int squelchShown(const VorelChannelNotifier& n)
{
    return n.sqLevel * 1000 + int(std::lround(n.sqThresholdDbuv * 10));
}
// The free-frequency flag and the frequency in kHz.
int frequencyShown(const VorelChannelNotifier& n)
{
    return int(n.isUserDefinedFrequency) * 1000000 + int(std::lround(n.frequency * 1000));
}
// The channel count of the receiver's group is known (it is read a moment after the dialog opened).
void awaitChannelCount(int address)
{
    ASSERT_TRUE(spinUntil([&] {
        auto ch = VorelWirelessSystem::getChannel(address);
        return ch && !ch->maxChannels.isEmpty() && ch->maxChannels[0] > 0;
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RefusalTest,
    ::testing::Values(
        RefusalCase{"AntennaNotAnswered", 1,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier&) { bus.setChannelOnline(1, false); },
                    [](VorelChannelNotifier& n) { n.setAntenna(VorelAntenna::a); },
                    [](const VorelChannelNotifier& n) { return int(n.antenna); }, int(VorelAntenna::phase),
                    int(VorelAntenna::a), int(VorelAntenna::phase)},
        // Every try of the mute write goes unanswered; the re-read after them
        // finds nothing new either, and the receiver's last known state is shown.
        RefusalCase{"MuteNotAnswered", 1,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier&) { bus.setChannelOnline(1, false); },
                    [](VorelChannelNotifier& n) { n.toggleMute(); },
                    [](const VorelChannelNotifier& n) { return int(n.isMute); }, 0, 1, 0},
        // A DUV-7 has no encryption and stays silent on the write.
        RefusalCase{"EncryptionRefused", 5, [](orvane::sim::SimBus&, VorelChannelNotifier&) {},
                    [](VorelChannelNotifier& n) { n.toggleEncryption(); },
                    [](const VorelChannelNotifier& n) { return int(n.isEncryption); }, 0, 1, 0},
        // The receiver allows EQ 0..10 and stands on 3; a stale maximum lets the
        // step go beyond 10, and the refused write reloads the receiver's own EQ.
        RefusalCase{"EqReloaded", 2,
                    [](orvane::sim::SimBus&, VorelChannelNotifier& n) {
                        n.maxEq = 11;
                        n.eq = 10;
                    },
                    [](VorelChannelNotifier& n) { n.eqUp(); },
                    [](const VorelChannelNotifier& n) { return n.eq; }, 10, 11, 3},
        // Receiver 03 stands on preset 01-03 (group 1, channel 3).
        RefusalCase{"GroupStepRefused", 3,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier&) { bus.refuseNext(3, '#', 'D'); },
                    [](VorelChannelNotifier& n) { n.groupUp(); }, tuningShown, 103, 201, 103},
        RefusalCase{"GroupStepFromAFreeFrequencyRefused", 3,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier& n) {
                        ASSERT_TRUE(run(n.setFrequency(500.0)));
                        bus.refuseNext(3, '#', 'D');
                    },
                    [](VorelChannelNotifier& n) { n.groupDown(); }, tuningShown, 10103, 601, 10103},
        RefusalCase{"ChannelStepRefused", 3,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier&) {
                        awaitChannelCount(3);
                        bus.refuseNext(3, '#', 'D');
                    },
                    [](VorelChannelNotifier& n) { n.channelUp(); }, tuningShown, 103, 104, 103},
        // Squelch 2 on both families (a DUV-7 counts the other way round on the wire).
        RefusalCase{"SquelchStepRefused", 3,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier&) { bus.refuseNext(3, '#', 'F'); },
                    [](VorelChannelNotifier& n) { n.increaseSQ(); }, squelchShown, 2196, 3264, 2196},
        RefusalCase{"Duv7SquelchStepRefused", 7,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier&) { bus.refuseNext(7, '#', 'F'); },
                    [](VorelChannelNotifier& n) { n.reduceSQ(); }, squelchShown, 2196, 1128, 2196},
        // Nothing is shown before the receiver answers a frequency write; refused,
        // the receiver stays on its preset and the screen too (not "GR:-- | CH:--").
        RefusalCase{"FrequencyStepRefused", 3,
                    [](orvane::sim::SimBus& bus, VorelChannelNotifier&) { bus.refuseNext(3, '#', 'E'); },
                    [](VorelChannelNotifier& n) { n.frequencyUp(); }, frequencyShown, 475300, 475300, 475300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlTest, AcceptedAntennaAndEncryptionStay)
{
    scan(addressRange(1, 63));
    auto& n = opened(1);
    n.setAntenna(VorelAntenna::b);
    n.toggleEncryption();
    ASSERT_TRUE(spinUntil([&] {
        return rig->bus->channel(1)->antenna() == orvane::sim::SimAntenna::b && rig->bus->channel(1)->isEncryption();
    }));
    spin(20ms);
    EXPECT_EQ(n.antenna, VorelAntenna::b);
    EXPECT_TRUE(n.isEncryption);
}

TEST_F(ControlTest, EqWrapsWithinItsRange)
{
    scan(addressRange(1, 63));
    auto& n = opened(2);
    ASSERT_EQ(n.maxEq, 10);
    n.eq = 10;
    n.eqUp();
    EXPECT_EQ(n.eq, 0);
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(2)->eq() == 0; }));
    n.eqDown();
    EXPECT_EQ(n.eq, 10);
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(2)->eq() == 10; }));
}

TEST_F(ControlTest, RenameRetriesAndKeepsTheNamePermanently)
{
    scan(addressRange(1, 63));
    auto& n = opened(4);
    run(n.rename(QStringLiteral("SAX")));
    EXPECT_EQ(n.name, QStringLiteral("SAX"));
    EXPECT_EQ(rig->bus->channel(4)->storedName().trimmed(), QStringLiteral("SAX"));
    EXPECT_EQ(rig->count(4, '#', 'N'), 1);

    rig->bus->setChannelOnline(4, false);
    const auto before = rig->bus->trafficLog().size();
    run(n.rename(QStringLiteral("DRUMS")));
    EXPECT_EQ(n.name, QStringLiteral("SAX")) << "a refused name is not kept";
    // Three tries: the write, then before each retry a probe of the silent
    // receiver (a reply to the first write may still come), which goes
    // unanswered, so the retry itself is not sent.
    QList<QByteArray> sent;
    for (const auto& e : rig->bus->trafficLog().mid(before))
        sent.append(e.request);
    EXPECT_EQ(sent, (QList<QByteArray>{"#04CDRUMS ", "%04E", "%04F"}));
    EXPECT_EQ(rig->count(4, '#', 'N'), 1);
}

// ---------------------------------------------------------------- DUV targeting

struct DuvCase {
    const char* name;
    bool answers;
    int probes;
};
void PrintTo(const DuvCase& c, std::ostream* os) { *os << c.name; }

class DuvTest : public ControlTest, public ::testing::WithParamInterface<DuvCase> {};

TEST_P(DuvTest, EndsAtTheFirstAnsweredProbeOrAfterFifteenSeconds)
{
    scan(addressRange(1, 63));
    rig->bus->setTiming({0.0, false, 0});
    auto& n = notifier(9);
    auto& other = notifier(10);
    auto& busy = ref->cell(gBusyAddressProvider);
    std::vector<int> busyValues;
    auto sub = busy.listen([&](const int&, const int& v) { busyValues.push_back(v); });
    if (!GetParam().answers)
        rig->bus->setChannelOnline(9, false);

    QElapsedTimer took;
    took.start();
    const auto logBefore = rig->bus->trafficLog().size();
    auto task = n.duv();
    EXPECT_TRUE(n.isBusy);
    EXPECT_TRUE(n.isDUVing());
    EXPECT_FALSE(other.isDUVing());
    // Another targeting or a location check elsewhere is dropped meanwhile.
    run(other.duv());
    EXPECT_FALSE(other.isBusy);
    EXPECT_EQ(rig->count(10, '%', 'O'), 0);
    // Busy: the channel's own operations do nothing.
    n.toggleMute();
    EXPECT_FALSE(n.isMute);

    run(std::move(task));
    // Probes at least 3 s apart (scaled).
    EXPECT_GE(took.elapsed(), GetParam().probes * 3000 * kScale);
    EXPECT_FALSE(n.isBusy);
    EXPECT_FALSE(n.isDUVing());
    EXPECT_EQ(LongOperations::of(*ref).duvAddress(), 0);
    EXPECT_EQ(busyValues, (std::vector<int>{9, 0}));
    EXPECT_EQ(rig->count(9, '%', 'O'), 1);
    // One exchange per probe: the level read, or while level reads go
    // unanswered the link's own probe that stands in for it.
    int exchanges = 0;
    for (const auto& e : rig->bus->trafficLog().mid(logBefore))
        exchanges += e.address == 9 && e.request.startsWith('%') && e.letter != 'O';
    EXPECT_EQ(exchanges, GetParam().probes);
    EXPECT_GE(rig->count(9, '%', 'N'), 1);
}

INSTANTIATE_TEST_SUITE_P(Probes, DuvTest,
                         ::testing::Values(DuvCase{"FirstProbeAnswered", true, 1},
                                           DuvCase{"NoneAnswered", false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlTest, DuvRewritesTheFrequencyOfAnEncryptedUserDefinedChannel)
{
    scan(addressRange(1, 63));
    rig->bus->setTiming({0.0, false, 0});
    auto& n = opened(1);
    n.toggleEncryption();
    ASSERT_TRUE(run(n.setFrequency(505.0)));
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(1)->isEncryption(); }));
    const int writes = rig->count(1, '#', 'E');
    run(n.duv());
    EXPECT_EQ(rig->count(1, '#', 'E'), writes + 1);
    EXPECT_EQ(simKhz(1), 505000);
}

// ---------------------------------------------------------------- location check

TEST_F(ControlTest, ALocationCheckCutShortByAPulledAdapterIsUndoneByTheNextScan)
{
    scan(addressRange(1, 63));
    auto& n = notifier(5); // squelch 2 in the rig
    auto task = n.checkLocation();
    // The adapter goes while the receiver sits at one of the check's levels.
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(5)->squelch() != 2; }));
    rig->bus->unplug();
    run(std::move(task));
    EXPECT_NE(rig->bus->channel(5)->squelch(), 2) << "nothing could be written back";
    EXPECT_EQ(VorelWirelessSystem::pendingSquelchRestore(5), std::optional<int>(2));

    rig->bus->replug();
    scan(addressRange(1, 63));
    EXPECT_EQ(rig->bus->channel(5)->squelch(), 2) << "the rescan gave the level back";
    EXPECT_FALSE(VorelWirelessSystem::pendingSquelchRestore(5));
}

TEST_F(ControlTest, LocationCheckReadsAnUnknownSquelchFirstAndRestoresIt)
{
    scan(addressRange(1, 63));
    auto& n = notifier(5); // DUV-7, squelch 2 in the rig, never read by the notifier
    auto& other = notifier(6);
    ASSERT_EQ(n.sqLevel, -1);
    auto task = n.checkLocation();
    EXPECT_TRUE(n.isBusy);
    EXPECT_EQ(LongOperations::of(*ref).checkLocationAddress(), 5);
    run(other.checkLocation()); // one check at a time in the whole console
    EXPECT_EQ(rig->count(6, '#', 'F'), 0);
    run(std::move(task));

    EXPECT_EQ(LongOperations::of(*ref).checkLocationAddress(), 0);
    EXPECT_FALSE(n.isBusy);
    EXPECT_EQ(n.sqLevel, 2);
    EXPECT_EQ(rig->bus->channel(5)->squelch(), 2);
    const auto reads = rig->times(5, '%', 'F');
    const auto writes = rig->times(5, '#', 'F');
    ASSERT_EQ(reads.size(), 1);
    ASSERT_GE(writes.size(), 4);
    EXPECT_LE(reads.first(), writes.first()) << "the level to restore is read before the first write";
    // The alternation: 5, 0, 5, ... and the restore last (the wire carries DUV-7 levels inverted).
    QList<QByteArray> payloads;
    for (const auto& e : rig->bus->trafficLog())
        if (e.address == 5 && e.letter == 'F' && e.request.startsWith('#'))
            payloads.append(e.request.mid(4));
    ASSERT_EQ(payloads.size(), writes.size());
    for (int i = 0; i + 1 < payloads.size(); ++i)
        EXPECT_EQ(payloads[i], i % 2 == 0 ? QByteArray("00") : QByteArray("05")) << i;
    EXPECT_EQ(payloads.last(), QByteArray("03"));
}

TEST_F(ControlTest, LocationCheckFlipsTheSquelchAboutTenTimesHalfASecondApartForFiveSeconds)
{
    scan(addressRange(1, 63));
    auto& n = notifier(2);
    EventClock clock;
    QList<double> writes;
    QObject listening; // the connection ends with the test
    QObject::connect(rig->bus.get(), &orvane::sim::SimBus::requestReceived, &listening,
                     [&](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 2 && e.letter == 'F' && e.request.startsWith('#'))
                             writes.append(clock.now());
                     });
    run(n.checkLocation());
    ASSERT_GE(writes.size(), 3);
    const QList<double> flips = writes.mid(0, writes.size() - 1); // the last write restores
    // A pause of 500 ms after every write; the run stops once 5 s have passed.
    for (double gap : gaps(writes))
        EXPECT_GE(gap, atLeastMs(500));
    EXPECT_LE(flips.size(), 10);
    EXPECT_GE(flips.size(), 5) << "far fewer flips than 5 s of 500 ms pauses give";
    EXPECT_GE(writes.last() - writes.first(), atLeastMs(5000)) << "the restore follows the 5 s of flips";
    EXPECT_LT(writes.last() - writes.first(), designMs(5000) + designMs(500) + 1000);
}

// A lost squelch reply while a view opens the channel: the level stays unknown
// (nothing is shown or written), and a location check afterwards reads the
// receiver's own level first and gives exactly that back. Were the lost read
// taken as level 0, the check would leave the receiver at 0 for good.
TEST_F(ControlTest, ALostSquelchReadLeavesTheLevelUnknownAndTheCheckRestoresTheReceiversOwn)
{
    scan(addressRange(1, 63));
    struct Case {
        int address; // DUV-7s, squelch 2 in the rig
        QString tag;
    } const cases[] = {{7, VorelChannelNotifier::kTagMonitorChannelWidget},
                       {6, VorelChannelNotifier::kTagControlDialog}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        auto& n = notifier(c.address);
        rig->bus->dropNextReply(c.address, '%', 'F');
        int notified = 0;
        auto sub = n.addListener([&] { ++notified; });
        run(n.startMonitoring(c.tag));
        // The monitor strip's squelch read is not waited for: until it has run into its time-out.
        ASSERT_TRUE(spinUntil([&] { return rig->count(c.address, '%', 'F') == 1; }));
        spin(300ms);
        n.forceStopMonitoring();
        EXPECT_EQ(n.sqLevel, -1) << "a lost read leaves the level unknown";
        EXPECT_EQ(n.sqThresholdDbuv, 0.0);
        EXPECT_EQ(rig->count(c.address, '#', 'F'), 0) << "and writes nothing";
        EXPECT_EQ(rig->bus->channel(c.address)->squelch(), 2);

        run(n.checkLocation());
        EXPECT_EQ(rig->count(c.address, '%', 'F'), 2) << "the check reads the unknown level first";
        EXPECT_GE(rig->count(c.address, '#', 'F'), 4);
        EXPECT_EQ(n.sqLevel, 2);
        EXPECT_EQ(rig->bus->channel(c.address)->squelch(), 2) << "the receiver's own level is back";
        EXPECT_GT(notified, 0);
    }
}

TEST_F(ControlTest, LocationCheckWhoseSquelchReadFailsWritesNothing)
{
    // Without the level to restore, the check would end by writing squelch 0.
    scan(addressRange(1, 63));
    auto& n = notifier(5);
    ASSERT_EQ(n.sqLevel, -1);
    rig->bus->setChannelOnline(5, false);
    run(n.checkLocation());
    EXPECT_EQ(rig->count(5, '%', 'F'), 1);
    EXPECT_EQ(rig->count(5, '#', 'F'), 0);
    EXPECT_EQ(n.sqLevel, -1);
    EXPECT_FALSE(n.isBusy);
    EXPECT_EQ(LongOperations::of(*ref).checkLocationAddress(), 0);
    EXPECT_EQ(rig->bus->channel(5)->squelch(), 2);
}

// ---------------------------------------------------------------- long operations against a scan

struct LongOperationCase {
    const char* name;
    bool duv;
};
void PrintTo(const LongOperationCase& c, std::ostream* os) { *os << c.name; }

class LongOperationTest : public ControlTest, public ::testing::WithParamInterface<LongOperationCase> {
protected:
    // Starts the operation as its view does; either holds the busy address itself.
    QCoro::Task<> start(VorelChannelNotifier& n) { return GetParam().duv ? n.duv() : n.checkLocation(); }
};

TEST_P(LongOperationTest, ScanIsRefusedAndAClearAnywayReleasesEveryLockAtOnce)
{
    scan(addressRange(1, 63));
    rig->bus->setTiming({0.0, false, 0}); // a targeted receiver answers the first probe
    auto& busy = ref->cell(gBusyAddressProvider);
    auto& n = notifier(5);
    n.sqLevel = 2;
    auto holderBefore = holder(5);

    // A scan would clear the channel under the operation: refused, nothing changes.
    auto op = start(n);
    auto refused = VorelProviders::startScan(*ref);
    ASSERT_TRUE(refused.isReady());
    EXPECT_FALSE(run(std::move(refused)));
    EXPECT_EQ(ref->read(VorelProviders::chInfoListProvider).size(), 63u);
    EXPECT_EQ(holder(5), holderBefore);
    run(std::move(op));
    EXPECT_EQ(busy.value(), 0) << "the operation gave the busy address back";
    EXPECT_EQ(rig->bus->channel(5)->squelch(), 2) << "the check restored the squelch";

    // The adapter is pulled during the operation: the registry clears the channels.
    const qint64 t0 = rig->bus->elapsedMs();
    auto cut = start(n);
    ASSERT_TRUE(spinUntil([&] {
        return rig->count(5, '#', 'F', t0) >= 1 || rig->count(5, '%', 'O', t0) >= 1;
    }));
    VorelProviders::clearAllChannels(*ref);
    EXPECT_EQ(busy.value(), 0);
    EXPECT_EQ(LongOperations::of(*ref).duvAddress(), 0);
    EXPECT_EQ(LongOperations::of(*ref).checkLocationAddress(), 0);
    EXPECT_FALSE(n.isBusy);
    // The operation ends by itself at its next step and touches no lock on the way.
    std::vector<int> busyValues;
    auto sub = busy.listen([&](const int&, const int& v) { busyValues.push_back(v); });
    run(std::move(cut));
    EXPECT_TRUE(busyValues.empty());
    EXPECT_EQ(LongOperations::of(*ref).duvAddress(), 0);
    EXPECT_EQ(LongOperations::of(*ref).checkLocationAddress(), 0);
}

TEST_P(LongOperationTest, AnOperationThatOutlivesItsContainerEndsWithoutTouchingIt)
{
    scan(addressRange(1, 63));
    auto& n = notifier(5);
    n.sqLevel = 2;
    const qint64 t0 = rig->bus->elapsedMs();
    auto op = start(n);
    ASSERT_TRUE(spinUntil([&] {
        return rig->count(5, '#', 'F', t0) >= 1 || rig->count(5, '%', 'O', t0) >= 1;
    }));
    // The window goes away while the operation waits on the bus; its end must
    // give back nothing to the container that is gone (the sanitizer build
    // reports a use after free otherwise).
    ref.reset();
    run(std::move(op));
    spin(20ms);
}

INSTANTIATE_TEST_SUITE_P(Operations, LongOperationTest,
                         ::testing::Values(LongOperationCase{"LocationCheck", false}, LongOperationCase{"Duv", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- link lifetime

TEST_F(ControlTest, ALinkFailureIsToldOnceHoweverManyPanelsWatchIt)
{
    scan(addressRange(1, 4));
    // The window has three scanner panels (one per page); each watches the link.
    int told = 0;
    std::vector<Subscription> panels;
    for (int i = 0; i < 3; ++i)
        panels.push_back(ConsoleSession::of(*ref).watchLinkErrors(ConsoleSession::OnLinkError::clearChannels,
                                                                  [&](const VorelError&) { ++told; }));
    rig->bus->unplug();
    ASSERT_TRUE(spinUntil([&] { return told > 0; }));
    spin(50ms);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(ref->read(VorelProviders::chInfoListProvider).empty());
}

TEST_F(ControlTest, AntennaWriteThatFailsAtOnceKeepsThePreviousSetting)
{
    scan(addressRange(1, 63));
    auto& n = notifier(1); // DUV-8
    std::vector<VorelAntenna> shown;
    auto sub = n.addListener([&] { shown.push_back(n.antenna); });
    VorelWirelessSystem::connection()->close(); // a closed link refuses without waiting
    n.setAntenna(VorelAntenna::b);
    EXPECT_EQ(n.antenna, VorelAntenna::phase);
    spin(20ms);
    EXPECT_EQ(n.antenna, VorelAntenna::phase);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), VorelAntenna::phase);
}

TEST_F(ControlTest, DisposingTheLinkSystemEndsEveryWaitingExchangeAtOnce)
{
    // Nothing stays suspended on a link that is gone: the exchange in its pause,
    // the one queued behind it and a poll all end within the dispose.
    scan(addressRange(1, 63));
    auto link = VorelWirelessSystem::connection();
    auto ch = VorelWirelessSystem::getChannel(2); // DUV-8
    const qint64 t0 = rig->bus->elapsedMs();
    auto pausing = ch->writeEQ(0); // answered, then 200 ms of pause
    auto queued = ch->writeEQ(10);
    auto poll = ch->readAdcValue();
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(2)->eq() == 0 && !link->hasPendingCommand(); }));
    link.reset();
    EXPECT_FALSE(pausing.isReady());
    VorelWirelessSystem::dispose();
    ASSERT_TRUE(pausing.isReady());
    ASSERT_TRUE(queued.isReady());
    ASSERT_TRUE(poll.isReady());
    EXPECT_TRUE(run(std::move(pausing)));
    EXPECT_FALSE(run(std::move(queued)));
    EXPECT_FALSE(run(std::move(poll)));
    EXPECT_EQ(rig->count(2, '#', 'G', t0), 1);
    VorelWirelessSystem::dispose(); // again, as at the quit after the window's close
    EXPECT_EQ(VorelWirelessSystem::connection(), nullptr);
    EXPECT_EQ(VorelWirelessSystem::getFoundChannelCount(), 0);
}

} // namespace

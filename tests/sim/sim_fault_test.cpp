// Fault injection, programmatic control, traffic log and the RF world.

#include "sim_wire_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane::sim;
using namespace orvane::sim::test;
using orvane::test::spin;
using orvane::test::spinUntil;
using std::chrono::milliseconds;

namespace {

// Copies the built-in scenario and replaces only its faults, so undropped replies match the
// built-in values, such as $014988 for a read of %01E.
SimScenario withFaults(const SimFaults& f)
{
    SimScenario s = defaultScenario();
    s.faults = f;
    return s;
}

// Sends the same request n times, one after the other, and returns the reply lines (empty when none).
QList<QByteArray> repeat(WireProbe& p, const QByteArray& request, int n)
{
    QList<QByteArray> out;
    for (int i = 0; i < n; ++i)
        out.append(p.ask(request, WireProbe::kSilenceMs).value_or(QByteArray())); // silence: dropped
    return out;
}

} // namespace

// At probability 0.5, 40 reads must get between 6 and 34 answers, and each answer must be the
// exact line.
TEST(SimFaults, DroppedRepliesFollowTheSeededProbability)
{
    SimFaults f;
    f.dropReplies = 0.5;
    WireProbe a(withFaults(f));
    const QList<QByteArray> first = repeat(a, "%01E", 40);
    const auto answered = std::count_if(first.begin(), first.end(), [](const QByteArray& r) { return !r.isEmpty(); });
    EXPECT_GT(answered, 5);
    EXPECT_LT(answered, 35);
    for (const QByteArray& r : first)
        EXPECT_TRUE(r.isEmpty() || r == "$014988");

    // A second bus built from the same scenario carries the same seed and must drop at exactly the
    // same positions.
    WireProbe b(withFaults(f)); // same seed: same pattern
    EXPECT_EQ(repeat(b, "%01E", 40), first);

    // The same SimFaults value is reused: dropping everything silences even the first request.
    f.dropReplies = 1.0;
    WireProbe all(withFaults(f));
    EXPECT_EQ(all.ask("%01A", WireProbe::kSilenceMs), std::nullopt);

    // Limited to some addresses, the others answer every time.
    f.dropRepliesOf = {2};
    // dropReplies stays at 1.0 here, so the listed address 2 is always silent while address 1
    // answers all five reads.
    WireProbe some(withFaults(f));
    EXPECT_EQ(some.ask("%02E", WireProbe::kSilenceMs), std::nullopt);
    EXPECT_EQ(repeat(some, "%01E", 5), QList<QByteArray>(5, "$014988"));
}

TEST(SimFaults, StrayForeignAndSplitRepliesStillEndInTheRightReply)
{
    struct Case {
        const char* name;
        SimFaults faults;
    };
    SimFaults stray, foreign, split, all;
    stray.strayBytes = 1.0;
    foreign.foreignReplies = 1.0;
    split.splitReplies = 1.0;
    // Each fault runs alone at probability 1 and then all together, ten rounds each, so every
    // reply is affected.
    all.strayBytes = all.foreignReplies = all.splitReplies = 1.0;
    const Case cases[] = {{"stray", stray}, {"foreign", foreign}, {"split", split}, {"all", all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireProbe p(withFaults(c.faults));
        for (int i = 0; i < 10; ++i) {
            p.received.clear();
            // The chunk counter is reset each round so that it counts only this reply's transmit
            // calls.
            p.chunks = 0;
            p.bus->receive("%09C\r");
            // The probe waits for the real line at the end, so foreign lines or stray bytes may
            // come before it.
            ASSERT_TRUE(spinUntil([&] { return p.received.endsWith("$09HOST 1\r"); }, milliseconds(200)))
                << p.received.toStdString();
            const int firstDollar = int(p.received.indexOf('$'));
            // Stray bytes come before the first '$' and hold no carriage return, so they never
            // form a line of their own.
            if (c.faults.strayBytes > 0) {
                EXPECT_GT(firstDollar, 0) << "stray bytes come before the reply";
                EXPECT_FALSE(p.received.left(firstDollar).contains('\r'));
            }
            if (c.faults.foreignReplies > 0) {
                // Another address answers first, a complete line of its own.
                const QByteArray tail = p.received.mid(firstDollar);
                // From the first '$' on there must be exactly two lines, the foreign one first
                // under an address other than 09; with no faults the buffer holds only the real
                // line.
                EXPECT_EQ(tail.count('$'), 2);
                EXPECT_NE(tail.mid(1, 2), QByteArray("09"));
            } else if (c.faults.strayBytes == 0) {
                EXPECT_EQ(p.received, QByteArray("$09HOST 1\r"));
            }
            // A split reply arrives in at least two transmit calls; otherwise each reply arrives
            // in exactly one.
            if (c.faults.splitReplies > 0)
                EXPECT_GE(p.chunks, 2);
            else
                EXPECT_EQ(p.chunks, 1);
        }
    }
}

TEST(SimFaults, SlowRepliesArriveAfterTheConsolesTimeOut)
{
    SimFaults f;
    f.slowReplies = 1.0;
    f.slowReplyMs = 150;
    WireProbe p(withFaults(f));
    // The 150 ms hold is longer than the 60 ms wait, so that wait sees nothing; awaitLine then
    // collects the late line.
    EXPECT_EQ(p.ask("%01E", 60), std::nullopt);
    EXPECT_EQ(p.awaitLine(1000), QByteArray("$014988"));
}

// One request refused, one reply lost, one reply held back: each hits only the
// next matching request; a held-back reply keeps the receiver's later replies behind it.
TEST(SimFaults, OneShotFaultsHitOnlyTheNextMatchingRequest)
{
    WireProbe p(defaultScenario());
    const int before = p.bus->channel(1)->squelch();

    // A one-shot fault matches address, request kind and letter, so a read of E at the same
    // address passes untouched.
    p.bus->refuseNext(1, '#', 'F');
    EXPECT_EQ(p.ask("%01E", 200), QByteArray("$014988")) << "a read does not match a refused write";
    EXPECT_EQ(p.ask("#01F03", WireProbe::kSilenceMs), std::nullopt);
    EXPECT_EQ(p.bus->channel(1)->squelch(), before) << "a refused write is not taken";
    EXPECT_EQ(p.ask("#01F03"), QByteArray("$01")) << "only once";
    EXPECT_NE(p.bus->channel(1)->squelch(), before);

    // 0x4B00 is 19200 steps of 25 kHz, which is 480000 kHz; the write takes effect even though its
    // reply is lost.
    p.bus->dropNextReply(1, '#', 'E');
    EXPECT_EQ(p.ask("#01E4B00", WireProbe::kSilenceMs), std::nullopt);
    EXPECT_EQ(p.bus->channel(1)->frequencyKhz(), 480000) << "a write whose reply is lost is still taken";
    EXPECT_EQ(p.ask("%01E"), QByteArray("$014B00"));

    // The read is held for 150 ms; the following %01A must queue behind it, so the buffer starts
    // with the E reply.
    p.bus->delayNextReply(1, '%', 'E', 150);
    EXPECT_EQ(p.ask("%01E", 60), std::nullopt);
    // The next request's reply may not overtake the held one.
    p.bus->receive("%01A\r");
    ASSERT_TRUE(spinUntil([&] { return p.received.count('\r') >= 2; }, milliseconds(2000)));
    EXPECT_TRUE(p.received.startsWith("$014B00\r$01")) << p.received.toStdString();
}

TEST(SimFaults, ChannelsGoOfflineAndComeBack)
{
    SimFaults f;
    // This entry takes address 3 offline at the start; it must return on its own within the 1000
    // ms wait.
    f.offline.append({3, 0, 200});
    WireProbe p(withFaults(f));
    EXPECT_EQ(p.ask("%03E", WireProbe::kSilenceMs), std::nullopt);
    EXPECT_TRUE(p.ask("%02E").has_value());
    EXPECT_FALSE(p.bus->isChannelOnline(3));
    ASSERT_TRUE(spinUntil([&] { return p.bus->isChannelOnline(3); }, milliseconds(1000)));
    EXPECT_TRUE(p.ask("%03E").has_value());

    // setChannelOnline reports whether the address exists: 9 does, 50 does not.
    EXPECT_TRUE(p.bus->setChannelOnline(9, false));
    EXPECT_EQ(p.ask("%09E", WireProbe::kSilenceMs), std::nullopt);
    EXPECT_TRUE(p.bus->setChannelOnline(9, true));
    EXPECT_EQ(p.ask("%09E"), QByteArray("$095520"));
    EXPECT_FALSE(p.bus->setChannelOnline(50, false));
}

TEST(SimFaults, UnplugLosesPendingRepliesAndAnswersNothing)
{
    WireProbe p(defaultScenario(), 40.0);
    int unplugged = 0;
    QObject::connect(p.bus.get(), &SimBus::unplugged, [&] { ++unplugged; });
    // A request is pending when the unplug comes; its reply must never arrive.
    p.bus->receive("%01A\r");
    p.bus->unplug();
    EXPECT_EQ(unplugged, 1);
    EXPECT_EQ(p.awaitLine(100), std::nullopt);
    EXPECT_EQ(p.ask("%01A", 100), std::nullopt);
    // A second unplug while already unplugged emits no new notice.
    p.bus->unplug();
    EXPECT_EQ(unplugged, 1) << "one notice per unplug";
    p.bus->replug();
    EXPECT_TRUE(p.ask("%01A", 200).has_value());
}

TEST(SimFaults, ScheduledUnplugAndReplug)
{
    SimFaults f;
    // The bus unplugs itself about 30 ms in and replugs 50 ms later; the test waits for each
    // signal once.
    f.unplugAtMs = 30;
    f.replugAfterMs = 50;
    WireProbe p(withFaults(f));
    int unplugged = 0;
    int replugged = 0;
    QObject::connect(p.bus.get(), &SimBus::unplugged, [&] { ++unplugged; });
    QObject::connect(p.bus.get(), &SimBus::replugged, [&] { ++replugged; });
    EXPECT_TRUE(spinUntil([&] { return unplugged == 1; }, milliseconds(1000)));
    EXPECT_TRUE(p.bus->isUnplugged());
    EXPECT_TRUE(spinUntil([&] { return replugged == 1; }, milliseconds(1000)));
    EXPECT_TRUE(p.ask("%01A").has_value());
}

TEST(SimFaults, PacedRepliesStayWholeAndInOrder)
{
    SimScenario s = defaultScenario();
    // Pacing is set both in the scenario and on the running bus through setTiming.
    s.timing.pacing = true;
    WireProbe p(s, 0.0);
    SimTiming t = p.bus->timing();
    t.pacing = true;
    p.bus->setTiming(t);
    QByteArray requests;
    QByteArray expected;
    for (int i = 0; i < 20; ++i) {
        requests += i % 2 ? "%09E\r" : "%01E\r";
        expected += i % 2 ? "$095520\r" : "$014988\r";
    }
    p.received.clear();
    // Twenty alternating requests in one write must come back as whole lines in request order,
    // with nothing interleaved.
    p.bus->receive(requests);
    ASSERT_TRUE(spinUntil([&] { return p.received.size() >= expected.size(); }, milliseconds(2000)));
    EXPECT_EQ(p.received, expected);
}

TEST(SimTraffic, LogShowsWhichAddressesWerePolled)
{
    WireProbe p(defaultScenario());
    p.ask("#00A1");
    // The short 5 ms wait is enough here because only the log is checked, not the replies.
    for (const char* r : {"%05A", "%01A", "%02A", "%01N", "garbage", "%01N"})
        p.ask(r, 5);
    const QList<SimTrafficEntry>& log = p.bus->trafficLog();
    // Seven entries: the broadcast write, then the six requests, including the unreadable one.
    ASSERT_EQ(log.size(), 7);
    EXPECT_EQ(log[0].request, QByteArray("#00A1"));
    EXPECT_EQ(log[0].address, 0);
    EXPECT_EQ(log[1].address, 5);
    EXPECT_EQ(log[1].letter, 'A');
    EXPECT_EQ(log[5].address, -1) << "an unreadable request is logged without address";
    for (int i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1].atMs, log[i].atMs);
    // Polled addresses are listed once each, in order of first poll, without the broadcast 0, even
    // for an address with no channel such as 5.
    EXPECT_EQ(p.bus->polledAddresses(), (QList<int>{5, 1, 2}));
    EXPECT_EQ(p.bus->requestCount(1, 'N'), 2);
    p.bus->clearTrafficLog();
    EXPECT_TRUE(p.bus->trafficLog().isEmpty());
}

TEST(SimTraffic, LogKeepsTheMostRecentRequestsOnly)
{
    SimBus bus(defaultScenario());
    QByteArray burst;
    // Address 5 has no channel, so nothing queues; the number of bursts is chosen to exceed
    // kTrafficLogLimit by up to one burst.
    for (int i = 0; i < 1000; ++i)
        burst += "%05A\r"; // nobody at 05: no replies to queue
    for (int i = 0; i < SimBus::kTrafficLogLimit / 1000 + 1; ++i)
        bus.receive(burst);
    bus.receive("%06A\r");
    // Trimming keeps the log at or under the limit but above half of it, and the newest request
    // stays last.
    EXPECT_LE(bus.trafficLog().size(), SimBus::kTrafficLogLimit);
    EXPECT_GT(bus.trafficLog().size(), SimBus::kTrafficLogLimit / 2);
    EXPECT_EQ(bus.trafficLog().last().address, 6);
}

TEST(SimRf, JitterIsSmallAndSeeded)
{
    // Builds a fresh bus with the given seed, sends 30 level reads at once and collects the RF
    // byte at offset 5 of each reply.
    const auto readings = [](quint32 seed) {
        SimScenario s = defaultScenario();
        s.seed = seed;
        SimBus bus(s);
        QList<int> rf;
        QByteArray all;
        QObject::connect(&bus, &SimBus::transmit, [&](const QByteArray& b) { all += b; });
        for (int i = 0; i < 30; ++i)
            bus.receive("%01N\r");
        // The wait's result is ignored; the size check afterwards catches a short run.
        spinUntil([&] { return all.count('\r') == 30; }, milliseconds(1000));
        for (const QByteArray& line : all.split('\r'))
            if (!line.isEmpty())
                rf.append(hexField(line, 5, 2));
        return rf;
    };
    const QList<int> a = readings(11);
    ASSERT_EQ(a.size(), 30);
    EXPECT_EQ(readings(11), a);
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    EXPECT_LT(*lo, *hi) << "the reading moves a little";
    // 0.4 dB of jitter is under 2 detector steps at about 4.6 steps per dB... plus rounding.
    EXPECT_LE(*hi - *lo, 5);
    // The detector calibration of 38 to 196 converts the RF byte back to dBuV.
    EXPECT_NEAR(dbuvFrom(a[0], 38, 196), 46.0, 0.7);
}

// DUV-8: one RF value from the antenna in use, and its phase byte (18 = A, 0 = B).
TEST(SimRf, Duv8ReportsTheAntennaInUse)
{
    WireProbe p(defaultScenario());
    struct Case {
        const char* setting;
        int phase;
        double dbuv; // channel 1 hears its transmitter at 46 dBuV on A and 43 on B
    };
    // R1 selects antenna B, which reports phase 0 and 43 dBuV; R0 and R2 report antenna A at 46
    // dBuV.
    const Case cases[] = {{"#01R0", 18, 46.0}, {"#01R1", 0, 43.0}, {"#01R2", 18, 46.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(p.ask(c.setting), QByteArray("$01"));
        const auto r = p.ask("%01N");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(hexField(*r, 7, 2), c.phase);
        EXPECT_NEAR(dbuvFrom(hexField(*r, 5, 2), 38, 196), c.dbuv, 0.25);
    }
    // Diversity with both antennas alike reports neither.
    SimScenario s = defaultScenario();
    // With no offset on antenna B, both antennas are equal and the phase byte reads 9.
    s.units[0].channels[0].antennaBOffsetDb = 0.0;
    WireProbe even(s);
    EXPECT_EQ(hexField(even.ask("%01N").value_or(""), 7, 2), 9);
}

TEST(SimRf, CarrierLevelsCanBeChanged)
{
    WireProbe p(defaultScenario());
    // Retuning to 0x52D6 (21206 steps of 25 kHz, which is 530150 kHz) returns a level reply; its
    // RF byte is decoded on the 38 to 196 calibration.
    const auto level = [&]() { return dbuvFrom(hexField(p.ask("#01E52D6").value_or(""), 5, 2), 38, 196); };
    EXPECT_NEAR(level(), 44.0, 0.3);
    ASSERT_TRUE(p.bus->setCarrierLevel("IEM 1", 20.0));
    EXPECT_NEAR(level(), 20.0, 0.3);
    // An unknown carrier name is refused with false.
    EXPECT_FALSE(p.bus->setCarrierLevel("no such carrier", 20.0));
    ASSERT_TRUE(p.bus->setTransmitterOn(9, false));
    EXPECT_EQ(hexField(p.ask("%09N").value_or(""), 3, 2), 60) << "no transmitter, no audio";
}

// A whole sweep of channel 1's range in 100 kHz steps, like the spectrum view runs it:
// the carriers, the transmitters and the TV blocks stand out of the noise.
TEST(SimRf, SweepShowsPeaksAndTvBlocks)
{
    WireProbe p(defaultScenario());
    QByteArray requests;
    QList<int> khz;
    // 470000 to 608000 kHz in 100 kHz steps is 1381 requests; each is sent as kHz/25 in uppercase
    // hex, for example 470000 becomes 4970.
    for (int f = 470000; f <= 608000; f += 100) {
        khz.append(f);
        requests += "#01E" + QByteArray::number(f / 25, 16).toUpper() + '\r';
    }
    p.received.clear();
    p.bus->receive(requests);
    ASSERT_TRUE(spinUntil([&] { return p.received.count('\r') == khz.size(); }, milliseconds(10000)));
    // Replies come back in request order, so lines[i] belongs to khz[i]; the empty piece after the
    // last carriage return is never read.
    const QList<QByteArray> lines = p.received.split('\r');
    QMap<int, double> spectrum;
    for (int i = 0; i < khz.size(); ++i)
        spectrum.insert(khz[i], dbuvFrom(hexField(lines[i], 5, 2), 38, 196));
    // A frequency missing from the map reads as -99 dBuV, so a lost point fails its check.
    const auto at = [&](int f) { return spectrum.value(f, -99.0); };
    EXPECT_NEAR(at(530100), 44.0, 0.6);  // IEM 1
    EXPECT_NEAR(at(601700), 36.0, 0.6);  // talkback
    EXPECT_NEAR(at(470600), 46.0, 0.6);  // the channel's own transmitter
    EXPECT_NEAR(at(506000), 34.0, 0.6);  // inside TV 25
    EXPECT_NEAR(at(594000), 30.0, 0.6);  // inside TV 36
    EXPECT_LT(at(480000), 2.0);          // quiet
    // Moving 500 kHz off IEM 1 must drop the level by more than 20 dB.
    EXPECT_LT(at(530600), at(530100) - 20.0) << "a narrow carrier falls off steeply";
}

// A scenario's timed changes take effect on the bus clock, each once, in time order.
TEST(SimTimedChanges, BatteryFallsAndTheTransmitterLeavesOnTime)
{
    SimScenario s = defaultScenario();
    const int address = s.units[0].channels[0].address;
    // As the checks below expect, the change at 0 ms sets battery 1, and the change at 150 ms sets
    // battery 0 and turns the transmitter off.
    s.changes = {{0, address, 1, {}, {}, {}, {}}, {150, address, 0, {}, false, {}, {}}};
    WireProbe p(s);
    const auto* tx = p.bus->world().transmitter(address);
    ASSERT_NE(tx, nullptr);
    // The level read is built with the address zero-padded to two digits; address 1 gives %01N.
    const QByteArray level = QByteArray("%") + QByteArray::number(address).rightJustified(2, '0') + "N";
    EXPECT_TRUE(p.ask(level).has_value());
    EXPECT_EQ(tx->battery, 1);
    EXPECT_TRUE(tx->on);
    // Timed changes run on the bus clock, so the test waits until the bus has passed 160 ms, not
    // wall time.
    spinUntil([&] { return p.bus->elapsedMs() >= 160; }, milliseconds(1000));
    EXPECT_TRUE(p.ask(level).has_value());
    EXPECT_EQ(tx->battery, 0);
    EXPECT_FALSE(tx->on);
    // After the transmitter is switched back on by hand, later reads must not reapply the 150 ms
    // change.
    EXPECT_TRUE(p.bus->setTransmitterOn(address, true));
    EXPECT_TRUE(p.ask(level).has_value());
    EXPECT_TRUE(tx->on); // applied once only
}

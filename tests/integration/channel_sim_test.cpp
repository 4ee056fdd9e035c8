/*
 * Drives each operation of VorelChannel through an in-process link against a SimBus, then compares
 * the channel's fields with the state the matching SimChannel holds. attach builds the bus,
 * connects a fresh link to it and opens that link. SetUp does this for the default scenario and is
 * called again inside the loops, so every case starts on an untouched bus. Requests are checked
 * through the bus's traffic log, filtered per address by requestsTo. Coroutine operations are
 * driven to completion by run before any check reads the results.
 */
#include "sim_scenarios.h"

#include "support/sim_link.h"
#include "support/test_support.h"
#include "utils/vorel_helper.h"
#include "vorel_connect/vorel_channel.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::test {
namespace {

using orvane::sim::SimAntenna;
using orvane::sim::SimBus;
using orvane::sim::SimChannel;

// A bus attached straight to a link: the command set without a scan.
class ChannelSimTest : public ::testing::Test {
protected:
    // Replaces both the bus and the link, so channels made before this call still hold the old
    // link. The link must open, or the ASSERT ends the calling test.
    void attach(std::unique_ptr<SimBus> b)
    {
        bus = std::move(b);
        link = std::make_shared<VorelConnectInProcess>();
        attachSimBus(*link, *bus);
        ASSERT_TRUE(run(link->open(QStringLiteral("sim"))));
    }
    void SetUp() override { attach(std::make_unique<SimBus>()); } // the default scenario

    // The channel shares the fixture's link. The integer address is turned into the string form
    // VorelChannel takes by VorelHelper.
    std::shared_ptr<VorelChannel> channel(int address)
    {
        return std::make_shared<VorelChannel>(VorelHelper::toStringAddress(address), link);
    }
    // Keeps the log's order. Requests sent to other addresses are dropped, so sequences to one
    // receiver can be compared exactly.
    QStringList requestsTo(int address) const
    {
        QStringList out;
        for (const auto& e : bus->trafficLog())
            if (e.address == address)
                out << QString::fromLatin1(e.request);
        return out;
    }

    std::unique_ptr<SimBus> bus;
    std::shared_ptr<VorelConnectInProcess> link;
};

// One table row. op performs the operation and yields its success, and check then compares the
// VorelChannel with the SimChannel at the same address.
struct SimCase {
    const char* what;
    int address;
    std::function<QCoro::Task<bool>(VorelChannel&)> op;
    std::function<void(VorelChannel&, SimChannel&)> check;
};

// Each operation of the command set once against the simulated receivers of the
// default scenario, checked against what the receiver holds.
const SimCase kCases[] = {
    {"readModel DUV-8", 1, [](VorelChannel& c) { return c.readModel(); },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(c.model, VorelModel::duv8);
         EXPECT_EQ(c.vtaLow, s.calibration().aLow);
         EXPECT_EQ(c.vtbLow, s.calibration().bLow);
         EXPECT_EQ(c.vtaHigh, s.calibration().aHigh);
         EXPECT_EQ(c.vtbHigh, s.calibration().bHigh);
     }},
    {"readModel DUV-7", 10, [](VorelChannel& c) { return c.readModel(); },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(c.model, VorelModel::duv7);
         EXPECT_EQ(c.vtaLow, s.calibration().aLow);
         EXPECT_EQ(c.vtbLow, s.calibration().bLow);
         EXPECT_EQ(c.vtaHigh, s.calibration().aHigh);
         EXPECT_EQ(c.vtbHigh, s.calibration().bHigh);
     }},
    {"readFirmwareVersion mute", 3, [](VorelChannel& c) { return c.readFirmwareVersion(); },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(c.firmwareVersion, QStringLiteral("1.05"));
         EXPECT_TRUE(c.isMute);
         EXPECT_EQ(c.isMute, s.isMute());
         EXPECT_FALSE(c.isUserDefinedFrequency);
     }},
    {"readFirmwareVersion free frequency", 4, [](VorelChannel& c) { return c.readFirmwareVersion(); },
     [](VorelChannel& c, SimChannel&) { EXPECT_TRUE(c.isUserDefinedFrequency); }},
    {"readFirmwareVersion encryption", 2,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         // The model is set directly rather than read, so the firmware reply is handled as a
         // DUV-8's without a model request going out first.
         c.model = VorelModel::duv8;
         co_return co_await c.readFirmwareVersion();
     },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_TRUE(c.isEncryption);
         EXPECT_EQ(c.isEncryption, s.isEncryption());
         EXPECT_FALSE(c.isLocked);
     }},
    {"readFirmwareVersion locked", 17,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         c.model = VorelModel::duv8;
         co_return co_await c.readFirmwareVersion();
     },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(c.firmwareVersion, QStringLiteral("1.03"));
         EXPECT_TRUE(c.isLocked);
         EXPECT_EQ(c.isLocked, s.isLocked());
         EXPECT_FALSE(c.isEncryption);
     }},
    {"readName", 2, [](VorelChannel& c) { return c.readName(); },
     [](VorelChannel& c, SimChannel&) { EXPECT_EQ(c.name, QStringLiteral("VOX 2")); }},
    {"readGroupAndChannel", 9, [](VorelChannel& c) { return c.readGroupAndChannel(); },
     [](VorelChannel& c, SimChannel&) {
         EXPECT_EQ(c.group, 2);
         EXPECT_EQ(c.channel, 3);
     }},
    {"readFrequency", 4, [](VorelChannel& c) { return c.readFrequency(); },
     [](VorelChannel& c, SimChannel&) { EXPECT_DOUBLE_EQ(c.frequency, 561.275); }},
    {"readSquelch DUV-7", 10,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         c.model = VorelModel::duv7;
         co_return co_await c.readSquelch();
     },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(c.maxSquelch, 5);
         EXPECT_EQ(c.squelch, 3);
         EXPECT_EQ(c.squelch, s.squelch());
         // The detector value is taken at the squelch threshold level with its second argument
         // false. The channel must report the same number.
         EXPECT_EQ(c.squelchAdc, s.detectorValue(s.squelchThresholdDbuv(), false));
     }},
    {"readSquelch DUV-8", 1,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         c.model = VorelModel::duv8;
         co_return co_await c.readSquelch();
     },
     [](VorelChannel& c, SimChannel&) { EXPECT_EQ(c.squelch, 2); }},
    {"readEQ", 1, [](VorelChannel& c) { return c.readEQ(); },
     [](VorelChannel& c, SimChannel&) {
         EXPECT_EQ(c.eq, 5);
         EXPECT_EQ(c.maxEq, 10);
     }},
    {"readStartFrequency and readMaxUserChannel", 9,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         // Both reads must succeed. The end frequency follows from them: 518 MHz plus 3600
         // channels of 25 kHz gives 608 MHz.
         const bool start = co_await c.readStartFrequency();
         const bool end = co_await c.readMaxUserChannel();
         co_return start && end;
     },
     [](VorelChannel& c, SimChannel&) {
         EXPECT_DOUBLE_EQ(c.startFrequency, 518.0);
         EXPECT_EQ(c.maxUserChannel, 3600);
         EXPECT_DOUBLE_EQ(c.endFrequency, 608.0);
     }},
    {"guaranteedGetFrequencyRange", 1,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         // The result of this call is not checked, only the range it leaves in startFrequency and
         // endFrequency.
         co_await c.guaranteedGetFrequencyRange();
         co_return true;
     },
     [](VorelChannel& c, SimChannel&) {
         EXPECT_DOUBLE_EQ(c.startFrequency, 470.0);
         EXPECT_DOUBLE_EQ(c.endFrequency, 608.0);
     }},
    {"readMaxGroupOnly with channels", 1,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         // Model and group/channel are read first so that the count read knows where the receiver
         // stands. Only group 1's count, 12, is filled in; the other entries stay 0.
         co_await c.readModel();
         co_await c.readGroupAndChannel();
         co_return co_await c.readMaxGroupOnly(true);
     },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(c.maxGroup, 6);
         ASSERT_EQ(c.maxChannels.size(), 6);
         EXPECT_EQ(c.maxChannels[0], 12);
         EXPECT_EQ(c.maxChannels[1], 0);
         EXPECT_EQ(s.group(), 1); // it stood on group 1 channel 1: no switch
     }},
    {"readAdcValue DUV-8", 1, [](VorelChannel& c) { return c.readAdcValue(); },
     [](VorelChannel& c, SimChannel&) {
         EXPECT_EQ(c.model, VorelModel::duv8);
         EXPECT_EQ(c.afLevel, 5);
         EXPECT_EQ(c.batteryLevel, 5);
         EXPECT_NEAR(c.rfDbuvA, 46.0, 1.5);
         EXPECT_EQ(c.rfDbuvB, c.rfDbuvA);
     }},
    {"readAdcValue DUV-7", 9, [](VorelChannel& c) { return c.readAdcValue(); },
     [](VorelChannel& c, SimChannel&) {
         EXPECT_EQ(c.model, VorelModel::duv7);
         EXPECT_EQ(c.afLevel, 4);
         EXPECT_EQ(c.batteryLevel, 4);
         EXPECT_NEAR(c.rfDbuvA, 44.0, 1.5);
         EXPECT_NEAR(c.rfDbuvB, 41.0, 1.5); // antenna B hears 3 dB less
         // The bar level follows from dBuV. For example 44 dBuV gives floor((44 − 6) / 34 × 5) + 1
         // = floor(5.59) + 1 = 6.
         EXPECT_EQ(c.rfLevelA, int(std::floor((c.rfDbuvA - 6.0) / 34.0 * 5.0)) + 1);
     }},
    {"writeMute", 1, [](VorelChannel& c) { return c.writeMute(true); },
     [](VorelChannel&, SimChannel& s) { EXPECT_TRUE(s.isMute()); }},
    {"writeSquelch DUV-7", 10,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         c.model = VorelModel::duv7;
         const bool ok = co_await c.writeSquelch(4);
         // squelch is cleared between the write and the read, so the final 4 can only have come
         // from the receiver's reply.
         c.squelch = 0;
         const bool read = co_await c.readSquelch();
         co_return ok && read;
     },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(s.squelch(), 4);
         EXPECT_EQ(c.squelch, 4);
     }},
    {"writeSquelch DUV-8", 1,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         c.model = VorelModel::duv8;
         co_return co_await c.writeSquelch(1);
     },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(s.squelch(), 1);
         EXPECT_EQ(c.squelch, 1);
     }},
    {"writeFrequencyReturnADC", 1,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         co_await c.readModel();
         co_return co_await c.writeFrequencyReturnADC(530.15, 150);
     },
     [](VorelChannel& c, SimChannel& s) {
         // 530.15 MHz is held by the receiver as 530150 kHz, and the tune makes it a free
         // frequency rather than a preset.
         EXPECT_EQ(s.frequencyKhz(), 530150);
         EXPECT_TRUE(s.isUserDefinedFrequency());
         EXPECT_DOUBLE_EQ(c.frequency, 530.15);
         EXPECT_NEAR(c.rfDbuvA, 44.0, 1.5); // the in-ear carrier there
     }},
    {"writeGroupAndChannel", 1, [](VorelChannel& c) { return c.writeGroupAndChannel(2, 3); },
     [](VorelChannel& c, SimChannel& s) {
         EXPECT_EQ(s.group(), 2);
         EXPECT_EQ(s.channel(), 3);
         EXPECT_EQ(c.group, 2);
         EXPECT_EQ(c.channel, 3);
         EXPECT_DOUBLE_EQ(c.frequency, s.presetKhz(2, 3) / 1000.0);
     }},
    {"writeEQ", 1,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         c.model = VorelModel::duv8;
         co_return co_await c.writeEQ(7);
     },
     [](VorelChannel&, SimChannel& s) { EXPECT_EQ(s.eq(), 7); }},
    {"writeName and writeToEEPROM", 1,
     [](VorelChannel& c) -> QCoro::Task<bool> {
         const bool named = co_await c.writeName(QStringLiteral("DRUMS"));
         const bool stored = co_await c.writeToEEPROM();
         co_await c.readName();
         co_return named && stored;
     },
     [](VorelChannel& c, SimChannel& s) {
         // The receiver keeps the name padded to six characters, both live and stored, while the
         // channel's read-back has no trailing space.
         EXPECT_EQ(s.name(), QStringLiteral("DRUMS "));
         EXPECT_EQ(s.storedName(), QStringLiteral("DRUMS "));
         EXPECT_EQ(c.name, QStringLiteral("DRUMS"));
     }},
    {"writeEncryption", 1, [](VorelChannel& c) { return c.writeEncryption(true); },
     [](VorelChannel&, SimChannel& s) { EXPECT_TRUE(s.isEncryption()); }},
    {"writeAntenna", 1, [](VorelChannel& c) { return c.writeAntenna(VorelAntenna::a); },
     [](VorelChannel&, SimChannel& s) { EXPECT_EQ(s.antenna(), SimAntenna::a); }},
    {"duv", 17, [](VorelChannel& c) { return c.duv(); },
     // A receiver that targets its transmitter stays silent for a while.
     [](VorelChannel& c, SimChannel&) { EXPECT_FALSE(run(c.readAdcValue())); }},
};

TEST_F(ChannelSimTest, EveryOperationAgainstTheReceivers)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Rebuilds bus and link, so the state one case writes never reaches the next.
        SetUp(); // a fresh bus for every case
        auto ch = channel(c.address);
        // The operation's success is expected, and check runs even when it fails. For the duv row
        // the failure is in the later level read inside check.
        EXPECT_TRUE(run(c.op(*ch)));
        SimChannel* sim = bus->channel(c.address);
        ASSERT_TRUE(sim);
        c.check(*ch, *sim);
    }
    // The level read after the DUV command: model, then levels, both unanswered.
    EXPECT_EQ(requestsTo(17), (QStringList{"%17O", "%17A", "%17N"}));
}

// A refused write keeps its failure: the receiver does not take a name that is
// not written, nor a frequency outside its range.
TEST_F(ChannelSimTest, RefusedWritesFail)
{
    auto ch = channel(1);
    run(ch->readModel());
    // 952 MHz is ours to send but outside this receiver's 470..608 MHz: it stays silent.
    EXPECT_FALSE(run(ch->writeFrequencyReturnADC(952.0, 80)));
    EXPECT_NE(bus->channel(1)->frequencyKhz(), 952000);
    // Group 7 does not exist on this receiver (6 groups).
    const double before = ch->frequency;
    // A rejected group write leaves frequency unchanged. group stays 0 because it was never read
    // on this fresh channel.
    EXPECT_FALSE(run(ch->writeGroupAndChannel(7, 1)));
    EXPECT_DOUBLE_EQ(ch->frequency, before);
    EXPECT_EQ(ch->group, 0);
    // EQ 11 is above this receiver's maximum of 10.
    EXPECT_FALSE(run(ch->writeEQ(11)));
    // 5 is the receiver's EQ in the default scenario, as the readEQ row shows.
    EXPECT_EQ(bus->channel(1)->eq(), 5);
}

// A receiver on a free frequency is switched to channel 1 of the group, asked for
// its channel count and put back on its frequency; the count is then known.
TEST_F(ChannelSimTest, MaxChannelOfAGroupOnAFreeFrequency)
{
    // The reads leave the channel knowing it stands on a free frequency, with six groups, before
    // the count read.
    auto ch = channel(4);
    run(ch->readModel());
    run(ch->readFirmwareVersion());
    run(ch->readGroupAndChannel());
    run(ch->readFrequency());
    run(ch->readMaxGroupOnly(false));
    ASSERT_TRUE(ch->isUserDefinedFrequency);
    ASSERT_EQ(ch->maxChannels.size(), 6);
    // The log is cleared so that only the requests of the count read are compared below.
    bus->clearTrafficLog();

    EXPECT_EQ(run(ch->getMaxChannel(2, true)), 12);
    // The exact sequence: a switch to group 2 channel 1, three queries, then a tune back. After it
    // the receiver is again on 561.275 MHz as a free frequency.
    EXPECT_EQ(requestsTo(4), (QStringList{"#04D0201", "%04H", "%04I", "%04J", "#04E57B3"}));
    SimChannel* sim = bus->channel(4);
    EXPECT_EQ(sim->frequencyKhz(), 561275);
    EXPECT_TRUE(sim->isUserDefinedFrequency());
    EXPECT_DOUBLE_EQ(ch->frequency, 561.275);

    bus->clearTrafficLog();
    // A second count for the same group is answered without any traffic. So is group 7, which
    // exceeds the six groups and yields 0.
    EXPECT_EQ(run(ch->getMaxChannel(2, true)), 12);
    EXPECT_TRUE(bus->trafficLog().isEmpty());
    EXPECT_EQ(run(ch->getMaxChannel(7, true)), 0);
    EXPECT_TRUE(bus->trafficLog().isEmpty());
}

// A count read switches the receiver to channel 1 of the group and then puts it
// back where it stands: on the frequency a tune left it on, or on the preset a
// group/channel write chose, not where it stood before that write.
TEST_F(ChannelSimTest, TheWayBackAfterACountReadIsWhereTheLastWriteLeftIt)
{
    // One way a receiver can leave its starting mode. countGroup is the group whose count is read
    // afterwards, and expectedKhz is where the receiver must stand once that read is done.
    struct Case {
        const char* what;
        int address; // 1 stands on preset 1/1, 4 on a free frequency
        std::function<QCoro::Task<bool>(VorelChannel&)> write;
        int countGroup;
        bool userDefined;
        std::function<long long(SimChannel&)> expectedKhz;
    };
    const Case cases[] = {
        {"a preset receiver tuned to a frequency", 1,
         [](VorelChannel& c) { return c.writeFrequencyReturnADC(530.15, 150); }, 2, true,
         [](SimChannel&) { return 530150LL; }},
        {"a free-frequency receiver switched to a preset", 4,
         [](VorelChannel& c) { return c.writeGroupAndChannel(2, 3); }, 1, false,
         [](SimChannel& s) { return (long long)s.presetKhz(2, 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto ch = channel(c.address);
        run(ch->readModel());
        run(ch->readFirmwareVersion());
        run(ch->readGroupAndChannel());
        run(ch->readFrequency());
        run(ch->readMaxGroupOnly(false));
        // The write must change the mode the receiver started in, so the way back is tested
        // against the state after the write rather than before it.
        ASSERT_NE(ch->isUserDefinedFrequency, c.userDefined);
        ASSERT_TRUE(run(c.write(*ch)));
        EXPECT_EQ(ch->isUserDefinedFrequency, c.userDefined);

        // The count read must succeed with a positive count. The receiver must then be on the
        // frequency and in the mode the write left.
        EXPECT_GT(run(ch->getMaxChannel(c.countGroup, true)), 0);
        SimChannel* sim = bus->channel(c.address);
        EXPECT_EQ(sim->frequencyKhz(), c.expectedKhz(*sim));
        EXPECT_EQ(sim->isUserDefinedFrequency(), c.userDefined);
    }
}

// The DUV-5 forms: the short group/channel reply, the decimal payload, the
// channel counts of the H reply and the inverted squelch.
TEST_F(ChannelSimTest, Duv5)
{
    // Replaces the default bus with one holding a single DUV-5 at address 5, so every request
    // below goes to that receiver.
    attach(makeBus({{5, "DUV-5"}}));
    auto ch = channel(5);
    ASSERT_TRUE(run(ch->readModel()));
    EXPECT_EQ(ch->model, VorelModel::duv5);
    EXPECT_EQ(vorelModelName(ch->model), QStringLiteral("DUV-5"));
    // Levels on its own transmitter's frequency, in the DUV-7 layout.
    EXPECT_TRUE(run(ch->readAdcValue()));
    EXPECT_EQ(ch->afLevel, 4);
    EXPECT_EQ(ch->batteryLevel, 4);
    EXPECT_NEAR(ch->rfDbuvA, 40.0, 1.5);

    EXPECT_TRUE(run(ch->readMaxGroupOnly(false)));
    EXPECT_EQ(ch->maxGroup, 3);
    // The three groups carry different channel counts, read from the H reply.
    EXPECT_EQ(ch->maxChannels, (QList<int>{3, 12, 16}));

    EXPECT_TRUE(run(ch->writeGroupAndChannel(3, 16)));
    EXPECT_EQ(bus->channel(5)->group(), 3);
    EXPECT_EQ(bus->channel(5)->channel(), 16);
    EXPECT_DOUBLE_EQ(ch->frequency, bus->channel(5)->presetKhz(3, 16) / 1000.0);
    // Both fields are cleared so that the 3/16 seen next can only come from parsing the short
    // group/channel reply.
    ch->group = ch->channel = 0;
    EXPECT_TRUE(run(ch->readGroupAndChannel()));
    EXPECT_EQ(ch->group, 3);
    EXPECT_EQ(ch->channel, 16);

    EXPECT_TRUE(run(ch->writeGroupAndChannel(2, 12)));
    EXPECT_EQ(bus->channel(5)->group(), 2);
    EXPECT_EQ(bus->channel(5)->channel(), 12);
    EXPECT_TRUE(run(ch->readGroupAndChannel()));
    EXPECT_EQ(ch->channel, 12);
    // A DUV-5 write sends the group as one digit and the channel as two. Group 3 channel 16
    // becomes "316" and group 2 channel 12 becomes "212", where the other models send four digits
    // such as "0201".
    EXPECT_TRUE(requestsTo(5).contains(QStringLiteral("#05D316")));
    EXPECT_TRUE(requestsTo(5).contains(QStringLiteral("#05D212")));

    EXPECT_TRUE(run(ch->writeSquelch(1)));
    EXPECT_EQ(bus->channel(5)->squelch(), 1);
    // squelch is cleared before the read, so the 1 seen afterwards comes from the receiver's
    // reply.
    ch->squelch = 0;
    EXPECT_TRUE(run(ch->readSquelch()));
    EXPECT_EQ(ch->squelch, 1);

}

} // namespace
} // namespace orvane::test

// Bytes in, bytes out: every request letter of the protocol against the
// built-in scenario, whose values the expected replies below are taken from.

#include "sim_wire_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane::sim;
using namespace orvane::sim::test;

namespace {

struct Exchange {
    const char* request;
    const char* reply; // nullptr: the receiver must stay silent
};

class SimConformance : public ::testing::Test {
protected:
    WireProbe probe{defaultScenario()};

    void expectExchanges(const std::vector<Exchange>& table)
    {
        for (const Exchange& e : table) {
            SCOPED_TRACE(e.request);
            const auto r = probe.ask(e.request, e.reply ? WireProbe::kReplyLimitMs : WireProbe::kSilenceMs);
            if (e.reply) {
                ASSERT_TRUE(r.has_value()) << "no reply";
                EXPECT_EQ(*r, QByteArray(e.reply));
            } else {
                EXPECT_FALSE(r.has_value()) << "unexpected reply " << r->toStdString();
            }
        }
    }
};

} // namespace

TEST_F(SimConformance, ReadsAnswerWithTheScenarioValues)
{
    expectExchanges({
        // A: model code, then VTA low, VTB low, VTA high, VTB high
        {"%01A", "$0181026" "26" "C4" "C4"},
        {"%09A", "$09720" "2C" "28" "CC" "C8"},
        {"%17A", "$17810" "27" "27" "C5" "C5"},
        // B: version digit, two digits, flag byte (DUV-8 0x60 = encryption off)
        {"%01B", "$01105`"},
        {"%02B", "$02105@"},  // encryption on: bit 5 clear
        {"%03B", "$03105b"},  // mute: bit 1
        {"%04B", "$04105a"},  // free frequency: bit 0
        {"%17B", "$17103h"},  // locked: bit 3
        {"%09B", "$09211@"},
        // C: six name characters, blank padded
        {"%01C", "$01LEAD  "},
        {"%10C", "$10HOST 2"},
        // D: group and channel, 2 hex each
        {"%01D", "$010101"},
        {"%09D", "$090203"},
        {"%17D", "$170305"},
        // E: frequency in 25 kHz steps, 4 hex
        {"%01E", "$014988"},  // 470.600 MHz
        {"%04E", "$0457B3"},  // 561.275 MHz, a free frequency
        {"%09E", "$095520"},  // 544.800 MHz
        // F: max squelch, squelch (DUV-7 inverted), squelch detector value
        {"%01F", "$01050265"},
        {"%09F", "$0905036C"},
        // G: max EQ, EQ; DUV-8 only
        {"%01G", "$010A05"},
        {"%04G", "$040A07"},
        {"%09G", nullptr},
        // H: number of groups, channel count of the current group
        {"%01H", "$01060C"},
        {"%09H", "$090408"},
        // I: start frequency in 25 kHz steps; J: number of steps
        {"%01I", "$014970"},
        {"%01J", "$011590"},
        {"%09I", "$0950F0"},
        {"%09J", "$090E10"},
    });
}

TEST_F(SimConformance, UnknownLettersMalformedRequestsAndMissingChannelsGetNoReply)
{
    expectExchanges({
        {"%01K", nullptr},  {"%01Z", nullptr},  {"#01Z1", nullptr}, {"#01H", nullptr},
        {"%01a", nullptr},  {"%1A", nullptr},   {"%0AA", nullptr},  {"%01", nullptr},
        {"%01AX", nullptr}, {"%01N1", nullptr}, {"%65A", nullptr},  {"%05A", nullptr},
        {"%00A", nullptr},  {"%00N", nullptr},  {"$01A", nullptr},  {"01A", nullptr},
        {"#01A1", nullptr}, {"#00B1", nullptr}, {"", nullptr},
    });
}

TEST_F(SimConformance, WritesAnswerWithTheAddressAndRefuseOutOfRangeValues)
{
    expectExchanges({
        {"#01B1", "$01"},       {"#01B0", "$01"},      {"#01B2", nullptr},    {"#01B", nullptr},
        {"#01CABCDEF", "$01"},  {"#01CABC", nullptr},  {"#01CABCDEFG", nullptr},
        {"#01F05", "$01"},      {"#01F00", "$01"},     {"#01F06", nullptr},   {"#01F5", nullptr},
        {"#01F0x", nullptr},    {"#09F05", "$09"},
        {"#01G10", "$01"},      {"#01G00", "$01"},     {"#01G11", nullptr},   {"#09G01", nullptr},
        {"#01N", "$01"},        {"#01NX", nullptr},
        {"#01Q1", "$01"},       {"#01Q0", "$01"},      {"#01Q2", nullptr},    {"#09Q1", nullptr},
        {"#01R0", "$01"},       {"#01R1", "$01"},      {"#01R2", "$01"},      {"#01R3", nullptr},
        {"#01R", nullptr},      {"#09R2", "$09"},
        // D: the new frequency; unknown group or channel refused
        {"#01D0203", "$014DB4"}, // group 2 channel 3 = 497.300 MHz
        {"#01d0203", nullptr},
        {"#01D0701", nullptr},  {"#01D010D", nullptr}, {"#01D0000", nullptr}, {"#01D0100", nullptr},
        {"#01D010", nullptr},   {"#01D0G01", nullptr},
        {"#09D0408", "$095DB8"}, // group 4 channel 8 = 599.800 MHz
        {"#09D0409", nullptr},
        // E: inside the tuning range only
        {"#01E4969", nullptr},  {"#01E5F01", nullptr}, {"#01E", nullptr},     {"#01E4G70", nullptr},
        {"#01E14970", nullptr}, {"#09E4970", nullptr},
    });
}

TEST_F(SimConformance, WritesChangeWhatTheReadsReport)
{
    expectExchanges({
        {"#01B1", "$01"},         {"%01B", "$01105b"},
        {"#01B0", "$01"},         {"%01B", "$01105`"},
        {"#01Q1", "$01"},         {"%01B", "$01105@"},
        {"#01CNEWNAM", "$01"},    {"%01C", "$01NEWNAM"},
        {"#01F04", "$01"},        {"%01F", "$010504A4"},
        {"#09F05", "$09"},        {"%09F", "$0905052C"},  // raw 05 on a DUV-7 is level 0
        {"#01G03", "$01"},        {"%01G", "$010A03"},
        {"#01D0203", "$014DB4"},  {"%01D", "$010203"},  {"%01E", "$014DB4"}, {"%01H", "$01060C"},
    });
    EXPECT_EQ(probe.ask("#01E4970").value_or("").size(), 11); // a level reply
    EXPECT_EQ(probe.ask("%01E"), QByteArray("$014970"));
    EXPECT_EQ(probe.ask("%01B"), QByteArray("$01105A")); // free frequency bit set, encryption still on
    EXPECT_EQ(probe.ask("%01D"), QByteArray("$010203")); // the last preset stays reported
    EXPECT_EQ(probe.ask("#04D0101"), QByteArray("$044988"));
    EXPECT_EQ(probe.ask("%04B"), QByteArray("$04105`")); // free-frequency bit cleared
    ASSERT_NE(probe.bus->channel(9), nullptr);
    EXPECT_EQ(probe.bus->channel(9)->squelch(), 0);
    EXPECT_EQ(probe.bus->channel(1)->antenna(), SimAntenna::phase);
    EXPECT_EQ(probe.ask("#01R1"), QByteArray("$01"));
    EXPECT_EQ(probe.bus->channel(1)->antenna(), SimAntenna::b);
}

// Level replies of both layouts, decoded from the wire through the channel's calibration.
TEST_F(SimConformance, LevelRepliesCarryTheFieldThroughTheCalibration)
{
    struct Case {
        const char* request;
        bool duv7;
        int aLow, aHigh, bLow, bHigh;
        double dbuvA, dbuvB; // expected strengths at the two antennas
        int af, battery;     // expected levels
        int phase;           // DUV-8 antenna byte, -1 for DUV-7
    };
    const Case cases[] = {
        {"%01N", false, 38, 196, 38, 196, 46.0, 46.0, 5, 5, 18},  // diversity, antenna A stronger
        {"%02N", false, 41, 199, 41, 199, 42.5, 42.5, 3, 4, 18},
        {"%03N", false, 36, 194, 36, 194, 39.0, 39.0, 0, 2, 18},  // receiver muted, antenna A set
        {"%04N", false, 40, 198, 40, 198, 35.5, 35.5, 0, 3, 0},   // transmitter muted, antenna B set
        {"%17N", false, 39, 197, 39, 197, 0.0, 0.0, 0, 0, 18},    // transmitter off: noise only
        {"%09N", true, 44, 204, 40, 200, 44.0, 41.0, 4, 4, -1},
        {"%10N", true, 41, 199, 43, 201, 37.5, 40.0, 6, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto r = probe.ask(c.request);
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->size(), 11);
        const int afRaw = hexField(*r, 3, 2);
        const int rf = hexField(*r, 5, 2);
        const int third = hexField(*r, 7, 2);
        const int batRaw = hexField(*r, 9, 2);
        if (c.duv7) {
            // Both detectors are read on the calibration of the antenna with the higher low point.
            const bool aBase = c.aLow > c.bLow;
            const int base = aBase ? c.aLow : c.bLow;
            const int top = aBase ? c.aHigh : c.bHigh;
            const double a = dbuvFrom(rf + (base - c.aLow), base, top);
            const double b = dbuvFrom(third + (base - c.bLow), base, top);
            EXPECT_NEAR(a, c.dbuvA, 0.25);
            EXPECT_NEAR(b, c.dbuvB, 0.25);
            const int af = afRaw >= 158 ? 6 : afRaw >= 130 ? 5 : afRaw >= 115 ? 4 : afRaw >= 102 ? 3 : afRaw >= 99 ? 2 : 0;
            const int bat = batRaw < 19 ? 5 : batRaw < 24 ? 4 : batRaw < 29 ? 3 : batRaw < 33 ? 2 : batRaw < 37 ? 1 : 0;
            EXPECT_EQ(af, c.af);
            EXPECT_EQ(bat, c.battery);
        } else {
            EXPECT_NEAR(dbuvFrom(rf, c.aLow, c.aHigh), std::max(c.dbuvA, c.dbuvB), 0.25);
            EXPECT_EQ(afRaw, c.af);
            EXPECT_EQ(batRaw, c.battery);
            EXPECT_EQ(third, c.phase);
        }
    }
}

TEST_F(SimConformance, FrequencyWriteRepliesWithTheLevelOnTheNewFrequency)
{
    // Channel 1 tuned onto the IEM carrier at 530.150 MHz (44 dBuV): 530.150 / 0.025 = 0x52D6.
    const auto r = probe.ask("#01E52D6");
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 11);
    EXPECT_TRUE(r->startsWith("$01"));
    EXPECT_NEAR(dbuvFrom(hexField(*r, 5, 2), 38, 196), 44.0, 0.3);
    EXPECT_EQ(hexField(*r, 3, 2), 0) << "a foreign carrier brings no audio";
    // Off the carrier, in a quiet part of the band, the level drops to the noise.
    const auto quiet = probe.ask("#01E4B00"); // 480.000 MHz
    ASSERT_TRUE(quiet.has_value());
    EXPECT_LT(dbuvFrom(hexField(*quiet, 5, 2), 38, 196), 2.0);
    // Inside a TV block the level is flat across its width.
    const auto tvLow = probe.ask("#01E4E70");  // 502.000 MHz
    const auto tvHigh = probe.ask("#01E4F60"); // 508.000 MHz
    ASSERT_TRUE(tvLow && tvHigh);
    EXPECT_NEAR(dbuvFrom(hexField(*tvLow, 5, 2), 38, 196), 34.0, 0.3);
    EXPECT_NEAR(dbuvFrom(hexField(*tvHigh, 5, 2), 38, 196), 34.0, 0.3);
}

TEST_F(SimConformance, RemoteControlIsAnsweredOnceForTheBus)
{
    probe.received.clear();
    probe.bus->receive("#00A1\r");
    orvane::test::spin(std::chrono::milliseconds(30));
    EXPECT_EQ(probe.received, QByteArray("$00\r"));
    EXPECT_TRUE(probe.bus->isRemoteControl());
    EXPECT_EQ(probe.ask("#00A0"), QByteArray("$00"));
    EXPECT_FALSE(probe.bus->isRemoteControl());
    EXPECT_EQ(probe.ask("#00A2", WireProbe::kSilenceMs), std::nullopt);
}

TEST_F(SimConformance, RequestsMayArriveInAnyChunkingAndAfterNoise)
{
    probe.received.clear();
    for (const char* piece : {"%", "0", "1A", "\r"})
        probe.bus->receive(piece);
    EXPECT_EQ(probe.awaitLine(), QByteArray("$0181026" "26C4C4"));

    probe.received.clear();
    probe.bus->receive(QByteArray("\x00\xff~~", 4) + "%09C\r");
    EXPECT_EQ(probe.awaitLine(), QByteArray("$09HOST 1"));

    // Two requests in one write are answered in order.
    probe.received.clear();
    probe.bus->receive("%01E\r%09E\r");
    orvane::test::spinUntil([&] { return probe.received.count('\r') >= 2; }, std::chrono::milliseconds(100));
    EXPECT_EQ(probe.received, QByteArray("$014988\r$095520\r"));
}

TEST_F(SimConformance, RepliesAreNeverEmittedInsideReceive)
{
    int emitted = 0;
    QObject::connect(probe.bus.get(), &SimBus::transmit, [&](const QByteArray&) { ++emitted; });
    probe.bus->receive("%01A\r");
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(orvane::test::spinUntil([&] { return emitted > 0; }, std::chrono::milliseconds(100)));
}

TEST_F(SimConformance, OnlyNameWrittenToEepromSurvivesAPowerCycle)
{
    EXPECT_EQ(probe.ask("#01CTEMP  "), QByteArray("$01"));
    probe.bus->powerCycle(1);
    EXPECT_EQ(probe.ask("%01C"), QByteArray("$01LEAD  "));

    EXPECT_EQ(probe.ask("#02CKEPT  "), QByteArray("$02"));
    EXPECT_EQ(probe.ask("#02N"), QByteArray("$02"));
    EXPECT_EQ(probe.ask("#02F04"), QByteArray("$02"));
    probe.bus->powerCycle(3); // same unit as address 2
    EXPECT_EQ(probe.ask("%02C"), QByteArray("$02KEPT  "));
    EXPECT_EQ(probe.ask("%02F").value_or("").mid(5, 2), QByteArray("04"));
}

TEST_F(SimConformance, DuvTargetingMovesTheTransmitterAndSilencesTheChannel)
{
    SimTiming t = probe.bus->timing();
    t.duvSilenceMs = 150;
    probe.bus->setTiming(t);
    // Retune channel 1 away from its transmitter: no audio there.
    ASSERT_EQ(probe.ask("#01D0105"), QByteArray("$014B00")); // 480.000 MHz
    auto before = probe.ask("%01N");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(hexField(*before, 3, 2), 0);
    EXPECT_EQ(hexField(*before, 9, 2), 0);

    EXPECT_EQ(probe.ask("%01O", WireProbe::kSilenceMs), std::nullopt);
    EXPECT_EQ(probe.ask("%01N", WireProbe::kSilenceMs), std::nullopt) << "silent while targeting";
    EXPECT_TRUE(probe.ask("%02N").has_value()) << "other channels still answer";
    orvane::test::spin(std::chrono::milliseconds(170));
    const auto after = probe.ask("%01N");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(hexField(*after, 3, 2), 5);
    EXPECT_EQ(hexField(*after, 9, 2), 5);
    ASSERT_NE(probe.bus->world().transmitter(1), nullptr);
    EXPECT_EQ(probe.bus->world().transmitter(1)->frequencyKhz, 480000);
}

TEST_F(SimConformance, SquelchClosesAudioBelowItsThreshold)
{
    // Address 2 hears its transmitter at 42.5 dBuV; level 5 needs 40 dBuV, so still open.
    EXPECT_EQ(probe.ask("#02F05"), QByteArray("$02"));
    EXPECT_EQ(hexField(probe.ask("%02N").value_or(""), 3, 2), 3);
    ASSERT_TRUE(probe.bus->setCarrierLevel("tx02", 30.0));
    const auto r = probe.ask("%02N");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(hexField(*r, 3, 2), 0);
    EXPECT_EQ(hexField(*r, 9, 2), 0);
}

TEST(SimDuv5, ShortGroupChannelDecimalPayloadAndDigitPerGroup)
{
    const QByteArray json = R"({
      "units": [{
        "model": "DUV-5", "modelCode": "510", "firmware": "3.02",
        "tuningRange": {"startMhz": 470.0, "steps": 4000},
        "groups": [[470.1, 470.2, 470.3],
                   [480.0, 480.1, 480.2, 480.3, 480.4, 480.5, 480.6, 480.7, 480.8, 480.9, 481.0, 481.1, 481.2, 481.3, 481.4, 481.5],
                   [490.0, 490.1, 490.2, 490.3, 490.4, 490.5, 490.6, 490.7, 490.8, 490.9, 491.0, 491.1]],
        "channels": [{"address": 33, "name": "D5", "group": 2, "channel": 16, "squelch": 1}]
      }]
    })";
    SimScenarioError err;
    const auto s = parseScenario(json, &err);
    ASSERT_TRUE(s.has_value()) << err.message().toStdString();
    WireProbe probe(*s);
    const std::vector<std::pair<const char*, const char*>> table = {
        {"%33A", "$33510" "28" "28" "C8" "C8"},
        {"%33D", "$332@"},       // channel 16 is sent as "@"
        {"%33H", "$3330C"},      // 3 groups; group 2 has 16 (digit 0), group 3 has 12
        {"%33F", "$33050448"},   // squelch 1, sent inverted
        {"%33G", nullptr},
        {"#33D312", "$334CBC"},  // group 3 channel 12 = 491.100 MHz
        {"%33D", "$333C"},
        {"#33D13", "$33497C"},   // group 1 channel 3 = 470.300 MHz
        {"#33D0103", nullptr},   // padded payloads are not decimal-unpadded
        {"#33D14", nullptr},     // group 1 has 3 channels
        {"#33D216", "$334B3C"},  // group 2 channel 16 = 481.500 MHz
        {"#33F05", "$33"},
        {"%33F", "$33050528"},
    };
    for (const auto& [req, rep] : table) {
        SCOPED_TRACE(req);
        const auto r = probe.ask(req, rep ? WireProbe::kReplyLimitMs : WireProbe::kSilenceMs);
        if (rep) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, QByteArray(rep));
        } else {
            EXPECT_FALSE(r.has_value());
        }
    }
    ASSERT_NE(probe.bus->channel(33), nullptr);
    EXPECT_EQ(probe.bus->channel(33)->squelch(), 0);
    const auto level = probe.ask("%33N");
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->size(), 11); // AF, RF A, RF B, battery as on a DUV-7
}

/*
 * Checks how a channel turns a level reply, "$" plus the address and four hex fields, into AF, RF
 * and battery values. Most tests call _parseAdcValue directly on a channel that has a model and a
 * calibration but no link. The last two tests run readAdcValue and writeFrequencyReturnADC against
 * a ScriptedReceiver. The tables pin the dBuV and bar values for each model, and show that short,
 * cut, garbled or implausible replies leave every earlier level as it was.
 */
#include "vorel_connect/vorel_channel.h"

#include "channel_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using orvane::test::run;
using orvane::test::ScriptedReceiver;

namespace {

// The two detector calibration points per antenna, copied into vtaLow, vtaHigh, vtbLow and
// vtbHigh; the DUV-8 cases leave B at 0 and still expect both antennas to follow A.
struct Calibration {
    int vtaLow, vtaHigh, vtbLow, vtbHigh;
};

// Address "01" and an empty weak link: the channel can parse but can never exchange anything, so
// these tests reach the parser without a receiver.
std::shared_ptr<VorelChannel> channelWith(VorelModel model, Calibration cal)
{
    auto c = std::make_shared<VorelChannel>(QStringLiteral("01"), std::weak_ptr<VorelConnect>{});
    c->model = model;
    c->vtaLow = cal.vtaLow;
    c->vtaHigh = cal.vtaHigh;
    c->vtbLow = cal.vtbLow;
    c->vtbHigh = cal.vtbHigh;
    return c;
}

// Each value becomes two upper-case hex digits after "$01", so levelReply(0x64, 120, 110, 0x12)
// gives "$0164786E12"; the values passed here stay within 0..255, so every field keeps its two
// digits.
QString levelReply(int a, int b, int c, int d)
{
    return QStringLiteral("$01%1%2%3%4")
        .arg(a, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .arg(c, 2, 16, QLatin1Char('0'))
        .arg(d, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The cases fit dBuV = 6 + (raw - low) * 34 / (high - low): with low 40 and high 200, raw 200
// gives 40, raw 30 gives 6 - 10 * 34 / 160 = 3.875, and raw 255 gives 51.6875. On DUV-7 and DUV-5
// the antenna with the lower low point is moved onto the other's scale: in "DUV-7 shifted", B's
// raw 110 reads as 120 on A's 40..200, so both give 23. A span of zero or less yields 0 dBuV and 0
// bars.
TEST(VorelChannelLevelTest, RfStrengthAndBars)
{
    struct Case {
        const char* what;
        VorelModel model;
        Calibration cal;
        int rfA, rfB; // raw detector values (DUV-8: rfB is the phase)
        double dbuvA, dbuvB;
        int levelA, levelB;
    };
    // Bars follow the dBuV: the table expects 1 at 6 dBuV, 3 at 23, 6 at 40 and 7 at 51.6875, with
    // 0 or -1 below the low point.
    const Case cases[] = {
        // B is shifted onto A's calibration (the higher low point): both at 23 dBuV.
        {"DUV-7 shifted", VorelModel::duv7, {40, 200, 30, 190}, 120, 110, 23.0, 23.0, 3, 3},
        // Equal lows: antenna B's high point serves both.
        {"DUV-7 equal lows", VorelModel::duv7, {40, 200, 40, 240}, 140, 40, 23.0, 6.0, 3, 1},
        {"DUV-7 B higher low", VorelModel::duv7, {30, 190, 40, 200}, 110, 120, 23.0, 23.0, 3, 3},
        {"DUV-5 as DUV-7", VorelModel::duv5, {40, 200, 30, 190}, 120, 110, 23.0, 23.0, 3, 3},
        {"DUV-7 top", VorelModel::duv7, {40, 200, 40, 200}, 200, 0, 40.0, 6.0 - 40.0 / 160 * 34, 6, -1},
        {"DUV-8 top", VorelModel::duv8, {40, 200, 0, 0}, 200, 0x50, 40.0, 40.0, 6, 6},
        {"DUV-8 low point", VorelModel::duv8, {40, 200, 0, 0}, 40, 0x50, 6.0, 6.0, 1, 1},
        {"DUV-8 below", VorelModel::duv8, {40, 200, 0, 0}, 30, 0x50, 3.875, 3.875, 0, 0},
        {"DUV-8 far below", VorelModel::duv8, {40, 200, 0, 0}, 0, 0x50, -2.5, -2.5, -1, -1},
        {"DUV-8 above", VorelModel::duv8, {40, 200, 0, 0}, 255, 0x50, 51.6875, 51.6875, 7, 7},
        // No span: bars 0 and no measured strength.
        {"DUV-8 no span", VorelModel::duv8, {40, 40, 0, 0}, 80, 0x50, 0.0, 0.0, 0, 0},
        {"DUV-8 negative span", VorelModel::duv8, {200, 40, 0, 0}, 80, 0x50, 0.0, 0.0, 0, 0},
        {"DUV-7 no span", VorelModel::duv7, {40, 40, 30, 190}, 80, 80, 0.0, 0.0, 0, 0},
    };
    for (const auto& c : cases) {
        auto ch = channelWith(c.model, c.cal);
        // AF 0x64 and battery 0x12 stay fixed, so only the two RF fields vary between cases.
        ch->_parseAdcValue(levelReply(0x64, c.rfA, c.rfB, 0x12));
        EXPECT_DOUBLE_EQ(ch->rfDbuvA, c.dbuvA) << c.what;
        EXPECT_DOUBLE_EQ(ch->rfDbuvB, c.dbuvB) << c.what;
        EXPECT_EQ(ch->rfLevelA, c.levelA) << c.what;
        EXPECT_EQ(ch->rfLevelB, c.levelB) << c.what;
        EXPECT_EQ(ch->rfAdcA, c.rfA) << c.what;
        // On a DUV-8 the second RF field is the phase, so both antenna ADC values take the first
        // field and the second goes to phaseAdc.
        if (c.model == VorelModel::duv8) {
            EXPECT_EQ(ch->rfAdcB, c.rfA) << c.what;
            EXPECT_EQ(ch->phaseAdc, c.rfB) << c.what;
        } else {
            EXPECT_EQ(ch->rfAdcB, c.rfB) << c.what;
        }
    }
}

// Each pair of rows brackets one step: AF 101 still gives 2 and 102 gives 3, battery 18 gives 5
// and 19 gives 4.
TEST(VorelChannelLevelTest, AudioAndBatteryOfDuv7)
{
    // AF raw -> level (level 1 never occurs); battery raw -> level (lower is fuller).
    const std::pair<int, int> af[] = {{0, 0}, {98, 0}, {99, 2}, {100, 2}, {101, 2}, {102, 3}, {114, 3},
                                      {115, 4}, {129, 4}, {130, 5}, {157, 5}, {158, 6}, {255, 6}};
    const std::pair<int, int> battery[] = {{0, 5},  {18, 5}, {19, 4}, {23, 4}, {24, 3}, {28, 3},
                                           {29, 2}, {32, 2}, {33, 1}, {36, 1}, {37, 0}, {0x40, 0}};
    for (const auto model : {VorelModel::duv7, VorelModel::duv5}) {
        for (const auto& [raw, level] : af) {
            // A fresh channel per raw value, so nothing carries over from the previous row; the RF
            // fields sit at 0x50, inside the 40..200 calibration.
            auto ch = channelWith(model, {40, 200, 40, 200});
            ch->_parseAdcValue(levelReply(raw, 0x50, 0x50, 0x12));
            EXPECT_EQ(ch->afLevel, level) << "AF raw " << raw;
        }
        for (const auto& [raw, level] : battery) {
            auto ch = channelWith(model, {40, 200, 40, 200});
            ch->_parseAdcValue(levelReply(0x64, 0x50, 0x50, raw));
            EXPECT_EQ(ch->batteryLevel, level) << "battery raw " << raw;
        }
    }
}

// A DUV-8 sends AF and battery as levels: raw 4 and 3 come out as 4 and 3, with no table.
TEST(VorelChannelLevelTest, Duv8AndUnknownReportLevelsDirectly)
{
    auto duv8 = channelWith(VorelModel::duv8, {40, 200, 0, 0});
    duv8->_parseAdcValue(levelReply(4, 0x50, 0x20, 3));
    EXPECT_EQ(duv8->afLevel, 4);
    EXPECT_EQ(duv8->batteryLevel, 3);

    // Unknown model: battery from positions 7..8, RF untouched.
    auto unknown = channelWith(VorelModel::unknown, {40, 200, 40, 200});
    // RF values are set beforehand so the checks below show that an unknown model's parse leaves
    // them alone.
    unknown->rfDbuvA = 12.5;
    unknown->rfLevelA = 2;
    unknown->rfAdcA = 77;
    unknown->_parseAdcValue(QStringLiteral("$0105FF03")); // the RF position is not read
    EXPECT_EQ(unknown->afLevel, 5);
    EXPECT_EQ(unknown->batteryLevel, 3);
    EXPECT_DOUBLE_EQ(unknown->rfDbuvA, 12.5);
    EXPECT_EQ(unknown->rfLevelA, 2);
    EXPECT_EQ(unknown->rfAdcA, 77);
}

// Replies of up to three characters hold no field, so the parse must change nothing; the preset
// values differ from what a parse of zeros would give.
TEST(VorelChannelLevelTest, ShortRepliesAreIgnored)
{
    for (const char* reply : {"", "$", "$01"}) {
        auto ch = channelWith(VorelModel::duv7, {40, 200, 40, 200});
        ch->afLevel = 3;
        ch->batteryLevel = 4;
        ch->rfDbuvA = 20.0;
        ch->_parseAdcValue(QString::fromLatin1(reply));
        EXPECT_EQ(ch->afLevel, 3) << reply;
        EXPECT_EQ(ch->batteryLevel, 4) << reply;
        EXPECT_DOUBLE_EQ(ch->rfDbuvA, 20.0) << reply;
    }
}

TEST(VorelChannelLevelTest, CutLevelReplyIsAFailedReadThatChangesNoLevel)
{
    // Missing fields would read as 0, which a DUV-7 shows as a full battery.
    struct Case {
        VorelModel model;
        const char* payload; // after "$01"
        bool complete;
    };
    // A DUV-7 or DUV-8 payload needs all eight hex digits, and an unknown model's payload needs
    // six; every shorter payload, down to the single AF field, must fail.
    const Case cases[] = {
        {VorelModel::duv7, "9E", false},     {VorelModel::duv7, "9E7878", false},
        {VorelModel::duv7, "9E78781", false}, {VorelModel::duv7, "9E787830", true},
        {VorelModel::duv8, "04501", false},  {VorelModel::duv8, "04501203", true},
        {VorelModel::duv5, "9E78", false},   {VorelModel::unknown, "05F", false},
        {VorelModel::unknown, "05FF03", true},
    };
    for (const Case& c : cases) {
        ScriptedReceiver rx;
        // An unknown model's model read goes unanswered first: the link then
        // probes with a frequency read before the level read.
        rx.reply(QStringLiteral("%01E"), QStringLiteral("4E20"));
        auto& ch = *rx.channel;
        ch.model = c.model;
        ch.vtaLow = ch.vtbLow = 40;
        ch.vtaHigh = ch.vtbHigh = 200;
        // These starting values could not come from reading the missing fields as 0, so any
        // partial store shows in the checks below.
        ch.afLevel = 1;
        ch.batteryLevel = 1;
        ch.rfAdcA = ch.rfAdcB = 7;
        ch.rfDbuvA = 20.0;
        rx.reply("%01N", QString::fromLatin1(c.payload));
        // readAdcValue reports success exactly when the payload was complete; a complete payload
        // does change the levels, so only failures are checked further.
        EXPECT_EQ(run(ch.readAdcValue()), c.complete) << c.payload;
        if (c.complete)
            continue;
        EXPECT_EQ(ch.afLevel, 1) << c.payload;
        EXPECT_EQ(ch.batteryLevel, 1) << c.payload;
        EXPECT_EQ(ch.rfAdcA, 7) << c.payload;
        EXPECT_DOUBLE_EQ(ch.rfDbuvA, 20.0) << c.payload;
    }
}

// A non-hex level field would read as 0, which a sweep files as a quiet
// frequency; a skewed calibration turns a reading into thousands of dBuV. Both
// are failed reads that change no level, for the level read and for the tune
// that measures (no point, the frequency kept), like a cut reply.
TEST(VorelChannelLevelTest, GarbledOrImplausibleLevelRepliesAreFailedReads)
{
    struct Case {
        const char* what;
        VorelModel model;
        Calibration cal;
        const char* payload; // after "$01"
        bool ok;
    };
    const Calibration usual{40, 200, 40, 200};
    const Calibration oneDbPerCount{40, 74, 40, 74}; // raw 184 (B8) is 150 dBuV
    // The cases mix clean, cut and non-hex payloads with calibrations that test kMaxPlausibleDbuv:
    // with 40..74, raw 0xB8 gives 6 + 144 = 150 dBuV and is kept, while 0xB9 gives 151 and is
    // refused; with a span of one count, raw 255 gives 6 + 215 * 34 = 7316. Lower-case hex is
    // accepted.
    const Case cases[] = {
        {"DUV-8 clean", VorelModel::duv8, usual, "04C8A003", true},
        {"DUV-8 cut", VorelModel::duv8, usual, "04C8A0", false},
        {"DUV-8 garbage in AF and RF", VorelModel::duv8, usual, "ZZ!!A003", false},
        {"DUV-8 garbage in RF", VorelModel::duv8, usual, "04ZZA003", false},
        {"DUV-8 garbage in the phase", VorelModel::duv8, usual, "04C8!!03", false},
        {"DUV-8 blank in the battery", VorelModel::duv8, usual, "04C8A0 3", false},
        {"DUV-8 sign", VorelModel::duv8, usual, "+4C8A003", false},
        {"DUV-8 high byte", VorelModel::duv8, usual, "04C8A0\xe9" "3", false},
        {"DUV-7 lower-case hex", VorelModel::duv7, usual, "9e78781e", true},
        {"DUV-7 garbage in RF B", VorelModel::duv7, usual, "9E78G81E", false},
        {"unknown model garbage", VorelModel::unknown, usual, "05ZZ03", false},
        {"unknown model clean", VorelModel::unknown, usual, "05FF03", true},
        {"DUV-8 at 150 dBuV", VorelModel::duv8, oneDbPerCount, "04B8A003", true},
        {"DUV-8 at 151 dBuV", VorelModel::duv8, oneDbPerCount, "04B9A003", false},
        {"DUV-7 antenna B at 151 dBuV", VorelModel::duv7, oneDbPerCount, "9EB8B91E", false},
        {"DUV-8 span of one count", VorelModel::duv8, {40, 41, 0, 0}, "04FFA003", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedReceiver rx;
        // An unknown model's model read goes unanswered first: the link then
        // probes with a frequency read before the level read.
        rx.reply(QStringLiteral("%01E"), QStringLiteral("4E20"));
        auto& ch = *rx.channel;
        ch.model = c.model;
        ch.vtaLow = c.cal.vtaLow;
        ch.vtaHigh = c.cal.vtaHigh;
        ch.vtbLow = c.cal.vtbLow;
        ch.vtbHigh = c.cal.vtbHigh;
        const QString payload = QString::fromLatin1(c.payload);
        rx.reply("%01N", payload);
        // The tune's request gets the same payload, so both passes parse the same reply; 500 MHz
        // is 20000 steps of 25 kHz, 0x4E20.
        rx.reply("#01E4E20", payload);

        // Pass 0 is a plain level read and pass 1 is a tune that measures; the state is reset
        // before each pass, so a failure in either one shows.
        for (int op = 0; op < 2; ++op) {
            ch.afLevel = 1;
            ch.batteryLevel = 1;
            ch.rfAdcA = ch.rfAdcB = 7;
            ch.rfDbuvA = ch.rfDbuvB = 20.0;
            ch.rfLevelA = 2;
            ch.frequency = 600.0;
            const bool ok = op == 0 ? run(ch.readAdcValue()) : run(ch.writeFrequencyReturnADC(500.0, 80));
            EXPECT_EQ(ok, c.ok) << (op == 0 ? "level read" : "tune");
            if (c.ok) {
                EXPECT_LE(std::max(ch.rfDbuvA, ch.rfDbuvB), VorelChannel::kMaxPlausibleDbuv);
                continue;
            }
            EXPECT_EQ(ch.afLevel, 1);
            EXPECT_EQ(ch.batteryLevel, 1);
            EXPECT_EQ(ch.rfAdcA, 7);
            EXPECT_EQ(ch.rfAdcB, 7);
            EXPECT_DOUBLE_EQ(ch.rfDbuvA, 20.0);
            EXPECT_DOUBLE_EQ(ch.rfDbuvB, 20.0);
            EXPECT_EQ(ch.rfLevelA, 2);
            EXPECT_DOUBLE_EQ(ch.frequency, 600.0);
        }
        // Each request went out once across both passes, so a failed read is reported at once and
        // not repeated.
        EXPECT_EQ(rx.requests.count(QStringLiteral("%01N")), 1);
        EXPECT_EQ(rx.requests.count(QStringLiteral("#01E4E20")), 1);
    }
}

} // namespace

/*
 * Checks each write command of a channel: the exact request it sends, the ranges that refuse a
 * value before anything is sent, that only an answered write counts as done, and what state an
 * answer updates. The table kWriteCases drives three tests: answered, silent and without a link.
 * Further tests cover remembering and restoring the tuning, bounded retries of the frequency-range
 * reads, and learning a group's channel count by switching to that group and back.
 */
#include "channel_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using orvane::test::run;
using orvane::test::ScriptedReceiver;

namespace {

TEST(VorelChannelWriteTest, FrequencyToSteps)
{
    // Rounded to whole kHz (halves away from zero), then truncated to 25 kHz steps.
    const std::pair<double, const char*> cases[] = {
        {470.0, "4970"},   {952.0, "94C0"},    {500.0125, "4E20"}, {500.0124, "4E20"},
        {500.024, "4E20"}, {500.0245, "4E21"}, {500.025, "4E21"},  {606.55, "5EC6"},
    };
    for (const auto& [mhz, hex] : cases)
        EXPECT_EQ(VorelChannel::_hexStringFromFrequency(mhz), QString::fromLatin1(hex)) << mhz;
}

using Op = std::function<QCoro::Task<bool>(VorelChannel&)>;

// One write to try: the model and maxSquelch it needs, the call, the request it must send, and
// whether it succeeds when answered.
struct WriteCase {
    const char* what;
    VorelModel model;
    int maxSquelch;
    Op op;
    const char* request; // nullptr: nothing may be sent
    bool okWhenAnswered;
};

// Squelch goes as two decimal digits, inverted against maxSquelch on DUV-7 and DUV-5, so 5 of 5 is
// 00 and 1 is 04; a maxSquelch of 0 lets any value through. Group and channel go as two hex bytes
// each, except on DUV-5, which sends a decimal group and a two-digit channel. Frequencies outside
// 470..952 MHz are refused. EQ is two decimal digits up to 29, on DUV-8 only. Names are cut or
// padded with blanks to six characters.
const WriteCase kWriteCases[] = {
    {"squelch 5 on DUV-7", VorelModel::duv7, 5, [](VorelChannel& c) { return c.writeSquelch(5); }, "#01F00", true},
    {"squelch 5 on DUV-5", VorelModel::duv5, 5, [](VorelChannel& c) { return c.writeSquelch(5); }, "#01F00", true},
    {"squelch 5 on DUV-8", VorelModel::duv8, 5, [](VorelChannel& c) { return c.writeSquelch(5); }, "#01F05", true},
    {"squelch 1 on DUV-7", VorelModel::duv7, 5, [](VorelChannel& c) { return c.writeSquelch(1); }, "#01F04", true},
    {"squelch 6 above max", VorelModel::duv8, 5, [](VorelChannel& c) { return c.writeSquelch(6); }, nullptr, false},
    {"squelch -1", VorelModel::duv8, 5, [](VorelChannel& c) { return c.writeSquelch(-1); }, nullptr, false},
    {"squelch 3, never read", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeSquelch(3); }, "#01F03", true},
    {"squelch 12 of 12", VorelModel::duv8, 12, [](VorelChannel& c) { return c.writeSquelch(12); }, "#01F12", true},
    {"frequency 500.0125", VorelModel::duv8, 0,
     [](VorelChannel& c) { return c.writeFrequencyReturnADC(500.0125, 80); }, "#01E4E20", true},
    {"frequency 470", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeFrequencyReturnADC(470.0, 80); },
     "#01E4970", true},
    {"frequency 952", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeFrequencyReturnADC(952.0, 80); },
     "#01E94C0", true},
    {"frequency 469.9", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeFrequencyReturnADC(469.9, 80); },
     nullptr, false},
    {"frequency 952.025", VorelModel::duv8, 0,
     [](VorelChannel& c) { return c.writeFrequencyReturnADC(952.025, 80); }, nullptr, false},
    {"group 16/1", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeGroupAndChannel(16, 1); }, "#01D1001",
     true},
    {"group 10/12", VorelModel::duv7, 0, [](VorelChannel& c) { return c.writeGroupAndChannel(10, 12); },
     "#01D0A0C", true},
    {"group 17/1", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeGroupAndChannel(17, 1); }, nullptr,
     false},
    {"group 0/1", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeGroupAndChannel(0, 1); }, nullptr, false},
    {"DUV-5 group 3/12", VorelModel::duv5, 0, [](VorelChannel& c) { return c.writeGroupAndChannel(3, 12); },
     "#01D312", true},
    {"DUV-5 group 10/12", VorelModel::duv5, 0, [](VorelChannel& c) { return c.writeGroupAndChannel(10, 12); },
     "#01D1012", true},
    {"EQ 29", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeEQ(29); }, "#01G29", true},
    {"EQ 5", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeEQ(5); }, "#01G05", true},
    {"EQ 30", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeEQ(30); }, nullptr, false},
    {"EQ on DUV-7", VorelModel::duv7, 0, [](VorelChannel& c) { return c.writeEQ(5); }, nullptr, false},
    {"name of eight", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeName("ABCDEFGH"); }, "#01CABCDEF",
     true},
    {"name of two", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeName("AB"); }, "#01CAB    ", true},
    {"empty name", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeName(""); }, "#01C      ", true},
    {"EEPROM", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeToEEPROM(); }, "#01N", true},
    {"encryption on", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeEncryption(true); }, "#01Q1", true},
    {"encryption off", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeEncryption(false); }, "#01Q0", true},
    {"antenna phase", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeAntenna(VorelAntenna::phase); },
     "#01R0", true},
    {"antenna b", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeAntenna(VorelAntenna::b); }, "#01R1",
     true},
    {"antenna a", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeAntenna(VorelAntenna::a); }, "#01R2",
     true},
    {"mute", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeMute(true); }, "#01B1", true},
    {"unmute", VorelModel::duv8, 0, [](VorelChannel& c) { return c.writeMute(false); }, "#01B0", true},
    {"duv", VorelModel::duv8, 0, [](VorelChannel& c) { return c.duv(); }, "%01O", true},
};

// Every write is refused or sent exactly as the receiver expects it; answered, it succeeds.
TEST(VorelChannelWriteTest, RequestsAndRanges)
{
    for (const auto& c : kWriteCases) {
        ScriptedReceiver rx;
        rx.channel->model = c.model;
        rx.channel->maxSquelch = c.maxSquelch;
        // A tune answers with a whole level reply (AF, RF, phase, battery).
        const bool tune = c.request && QByteArray(c.request).startsWith("#01E");
        if (c.request)
            rx.reply(QString::fromLatin1(c.request), tune ? QStringLiteral("04C8A003") : QStringLiteral("94C0"));
        // Success needs both a value in range and an answer; a refused value sends nothing and
        // fails.
        EXPECT_EQ(run(c.op(*rx.channel)), c.okWhenAnswered) << c.what;
        if (c.request)
            EXPECT_EQ(rx.requests, QStringList{QString::fromLatin1(c.request)}) << c.what;
        else
            EXPECT_TRUE(rx.requests.isEmpty()) << c.what;
    }
}

// A receiver that does not answer has not taken the setting: only the write that
// awaits nothing (DUV targeting) still reports success.
TEST(VorelChannelWriteTest, SilentReceiverMeansFailure)
{
    for (const auto& c : kWriteCases) {
        if (!c.request)
            continue;
        ScriptedReceiver rx;
        rx.channel->model = c.model;
        rx.channel->maxSquelch = c.maxSquelch;
        const bool awaitsNothing = QString::fromLatin1(c.request).startsWith("%01O");
        EXPECT_EQ(run(c.op(*rx.channel)), awaitsNothing) << c.what;
        // One request per case: a fresh receiver has had no earlier time-out, so no probe comes
        // before the write, and the write is not repeated.
        EXPECT_EQ(rx.requests.size(), 1) << c.what;
    }
}

TEST(VorelChannelWriteTest, EveryWriteFailsWithoutSendingWhenTheLinkIsGone)
{
    for (const auto& c : kWriteCases) {
        auto channel = std::make_shared<VorelChannel>(QStringLiteral("01"), std::weak_ptr<VorelConnect>{});
        channel->model = c.model;
        // With no link, even the DUV request fails, since nothing can be sent.
        EXPECT_FALSE(run(c.op(*channel))) << c.what;
    }
}

TEST(VorelChannelWriteTest, SquelchStoredOnlyWhenAnswered)
{
    ScriptedReceiver rx;
    rx.answerProbes();
    rx.channel->model = VorelModel::duv7;
    // The first write, on a DUV-7 whose maxSquelch is still 0, goes unanswered and stores no
    // squelch; the answered "%01F" reply 05037F has set maxSquelch to 5, so the second write sends
    // 5 - 2 = 03.
    EXPECT_FALSE(run(rx.channel->writeSquelch(2)));
    EXPECT_EQ(rx.channel->squelch, 0);
    EXPECT_EQ(rx.channel->maxSquelch, 5);
    rx.reply("#01F03", "");
    EXPECT_TRUE(run(rx.channel->writeSquelch(2)));
    EXPECT_EQ(rx.channel->squelch, 2);
}

TEST(VorelChannelWriteTest, GroupAndChannelTakesTheFrequencyFromTheReply)
{
    ScriptedReceiver rx;
    rx.answerProbes();
    rx.channel->model = VorelModel::duv8;
    rx.channel->group = 1;
    rx.channel->channel = 1;
    rx.channel->frequency = 600.0;

    // No answer: everything stays as it was (no frequency of 0 from an empty reply).
    EXPECT_FALSE(run(rx.channel->writeGroupAndChannel(2, 3)));
    EXPECT_EQ(rx.channel->group, 1);
    EXPECT_EQ(rx.channel->channel, 1);
    EXPECT_DOUBLE_EQ(rx.channel->frequency, 600.0);

    // An answer without a frequency keeps the old one.
    rx.reply("#01D0203", "");
    EXPECT_TRUE(run(rx.channel->writeGroupAndChannel(2, 3)));
    EXPECT_EQ(rx.channel->group, 2);
    EXPECT_EQ(rx.channel->channel, 3);
    EXPECT_DOUBLE_EQ(rx.channel->frequency, 600.0);

    // The reply's four hex digits are the new frequency: 0x4E21 is 20001 steps of 25 kHz, 500.025
    // MHz.
    rx.reply("#01D0204", "4E21");
    EXPECT_TRUE(run(rx.channel->writeGroupAndChannel(2, 4)));
    EXPECT_EQ(rx.channel->channel, 4);
    EXPECT_DOUBLE_EQ(rx.channel->frequency, 500.025);
}

TEST(VorelChannelWriteTest, FrequencyWriteMeasuresOnTheNewFrequency)
{
    ScriptedReceiver rx;
    rx.answerProbes();
    rx.channel->model = VorelModel::duv8;
    rx.channel->vtaLow = 40;
    rx.channel->vtaHigh = 200;
    rx.channel->frequency = 600.0;
    // Unanswered, the tune keeps 600 MHz.
    EXPECT_FALSE(run(rx.channel->writeFrequencyReturnADC(500.0, 80)));
    EXPECT_DOUBLE_EQ(rx.channel->frequency, 600.0);

    rx.reply("#01E4E20", "04C8A003"); // AF 4, RF 200, phase 160, battery 3
    EXPECT_TRUE(run(rx.channel->writeFrequencyReturnADC(500.0, 80)));
    EXPECT_DOUBLE_EQ(rx.channel->frequency, 500.0);
    EXPECT_EQ(rx.channel->afLevel, 4);
    EXPECT_EQ(rx.channel->batteryLevel, 3);
    EXPECT_EQ(rx.channel->phaseAdc, 0xA0);
    // Raw 200 is the top of the 40..200 calibration: 40 dBuV and 6 bars.
    EXPECT_DOUBLE_EQ(rx.channel->rfDbuvA, 40.0);
    EXPECT_EQ(rx.channel->rfLevelA, 6);
}

TEST(VorelChannelWriteTest, BackupAndRestore)
{
    // A preset is remembered by group and channel.
    ScriptedReceiver preset;
    auto& p = *preset.channel;
    p.model = VorelModel::duv8;
    p.group = 3;
    p.channel = 5;
    p.frequency = 610.0;
    // A preset keeps group and channel with backupFrequency 0, and restoring it sends one group
    // write, "#01D0305".
    p.backupFreqSettings();
    EXPECT_FALSE(p.backupIsUserDefined);
    EXPECT_EQ(p.backupGroup, 3);
    EXPECT_EQ(p.backupChannel, 5);
    EXPECT_DOUBLE_EQ(p.backupFrequency, 0.0);
    preset.reply("#01D0305", "5F50");
    EXPECT_TRUE(run(p.restoreFreqSettings()));
    EXPECT_EQ(preset.requests, QStringList{"#01D0305"});

    // A free frequency is remembered as such and written back only inside the tunable range.
    ScriptedReceiver free;
    auto& f = *free.channel;
    f.model = VorelModel::duv8;
    f.isUserDefinedFrequency = true;
    f.frequency = 606.55;
    f.group = 3;
    f.backupFreqSettings();
    EXPECT_TRUE(f.backupIsUserDefined);
    EXPECT_EQ(f.backupGroup, 0);
    EXPECT_DOUBLE_EQ(f.backupFrequency, 606.55);
    free.reply("%01I", "4970");
    free.reply("%01J", "2E40");
    free.reply("#01E5EC6", "04C8A003");
    // Restoring first reads the start frequency and channel count, giving 470..766 MHz, then tunes
    // 606.55 MHz as "5EC6".
    EXPECT_TRUE(run(f.restoreFreqSettings()));
    EXPECT_EQ(free.requests, (QStringList{"%01I", "%01J", "#01E5EC6"}));

    ScriptedReceiver outside;
    auto& o = *outside.channel;
    o.isUserDefinedFrequency = true;
    o.frequency = 800.0;
    o.backupFreqSettings();
    outside.reply("%01I", "4970");
    outside.reply("%01J", "2E40"); // up to 766 MHz
    // 800 MHz lies above 766, so no tune is sent, yet the restore reports success.
    EXPECT_TRUE(run(o.restoreFreqSettings()));
    EXPECT_EQ(outside.requests, (QStringList{"%01I", "%01J"}));

    // Nothing remembered: nothing sent.
    ScriptedReceiver none;
    EXPECT_TRUE(run(none.channel->restoreFreqSettings()));
    EXPECT_TRUE(none.requests.isEmpty());
}

TEST(VorelChannelWriteTest, FrequencyRangeIsAskedAtMostFiveTimes)
{
    // Five passes of two reads: after the first time-out the link's probes
    // stand in for them, one exchange each (the silent receiver answers none).
    ScriptedReceiver silent;
    run(silent.channel->guaranteedGetFrequencyRange());
    // Ten requests in all, and the first is a real "%01I" rather than a probe.
    EXPECT_EQ(silent.requests.size(), 10);
    EXPECT_EQ(silent.requests.first(), QStringLiteral("%01I"));

    ScriptedReceiver answering;
    answering.reply("%01I", "4970");
    answering.reply("%01J", "2E40");
    run(answering.channel->guaranteedGetFrequencyRange());
    EXPECT_EQ(answering.requests, (QStringList{"%01I", "%01J"}));
    run(answering.channel->guaranteedGetFrequencyRange()); // known: nothing asked
    EXPECT_EQ(answering.requests.size(), 2);
}

// A count is learnt by switching to channel 1 of the group, reading "%01H" (its second hex byte is
// the count) and, with backup, switching back to the group and channel held before. Groups outside
// 1..maxGroup, here 4 and 0, give 0 without any request.
TEST(VorelChannelWriteTest, MaxChannelOfAGroup)
{
    ScriptedReceiver rx;
    auto& c = *rx.channel;
    c.model = VorelModel::duv8;
    c.group = 1;
    c.channel = 4;
    c.maxGroup = 3;
    c.maxChannels = {0, 0, 0};

    // Beyond the known groups: 0 without an exchange.
    EXPECT_EQ(run(c.getMaxChannel(4, true)), 0);
    EXPECT_EQ(run(c.getMaxChannel(0, true)), 0);
    EXPECT_TRUE(rx.requests.isEmpty());

    // Group 2 from a preset: switch to 2/1, read, switch back to 1/4.
    rx.reply("#01D0201", "4A38");
    rx.reply("%01H", "030C");
    rx.reply("#01D0104", "4974");
    EXPECT_EQ(run(c.getMaxChannel(2, true)), 12);
    EXPECT_EQ(rx.requests, (QStringList{"#01D0201", "%01H", "#01D0104"}));
    EXPECT_EQ(c.group, 1);
    EXPECT_EQ(c.channel, 4);
    EXPECT_EQ(run(c.getMaxChannel(2, true)), 12); // learnt: no exchange
    EXPECT_EQ(rx.requests.size(), 3);

    // The current group needs no switch and no restore.
    rx.requests.clear();
    rx.reply("%01H", "030A");
    EXPECT_EQ(run(c.getMaxChannel(1, true)), 10);
    EXPECT_EQ(rx.requests, QStringList{"%01H"});

    // Without backup the receiver stays on the group's channel 1.
    rx.requests.clear();
    rx.reply("#01D0301", "4B00");
    rx.reply("%01H", "0308");
    EXPECT_EQ(run(c.getMaxChannel(3, false)), 8);
    EXPECT_EQ(rx.requests, (QStringList{"#01D0301", "%01H"}));
    // Without backup the channel stays on group 3, channel 1, as the switch left it.
    EXPECT_EQ(c.group, 3);
    EXPECT_EQ(c.channel, 1);
}

TEST(VorelChannelWriteTest, MaxChannelGivesUpAfterThreeTries)
{
    ScriptedReceiver rx;
    auto& c = *rx.channel;
    c.model = VorelModel::duv8;
    c.group = 2;
    c.channel = 1;
    c.maxChannels = {0, 0};
    rx.reply("%01H", "0200"); // a count of 0 is never stored
    // The channel already stands in group 2, so no switch is sent: three H reads, then 0.
    EXPECT_EQ(run(c.getMaxChannel(2, true)), 0);
    EXPECT_EQ(rx.requests, (QStringList{"%01H", "%01H", "%01H"}));

    rx.requests.clear();
    rx.reply("%01H", "0263"); // 99 is no count either
    EXPECT_EQ(run(c.getMaxChannel(2, true)), 0);
    EXPECT_EQ(rx.requests.size(), 3);

    // The H read fails: the setting is still restored.
    ScriptedReceiver failing;
    auto& f = *failing.channel;
    f.model = VorelModel::duv8;
    f.group = 1;
    f.channel = 2;
    f.maxChannels = {0, 0};
    failing.reply("#01D0201", "4A38");
    failing.reply("#01D0102", "4971");
    EXPECT_FALSE(run(f.readMaxChannelWithGroup(2, true)));
    EXPECT_EQ(failing.requests, (QStringList{"#01D0201", "%01H", "#01D0102"}));
}

TEST(VorelChannelWriteTest, RefusedGroupSwitchStoresNoCountAndRestoresNothing)
{
    // The H reply counts the group the receiver stands in: after a refused switch
    // that is the old group, whose count must not be filed under the one asked.
    struct Case {
        const char* name;
        int group;
    };
    // Group 17 is above the 16 a group write accepts, so it is refused before sending; group 3's
    // switch goes unanswered.
    for (const Case& c : {Case{"group the write never sends", 17}, Case{"switch the receiver refuses", 3}}) {
        ScriptedReceiver rx;
        auto& ch = *rx.channel;
        ch.model = VorelModel::duv8;
        ch.group = 1;
        ch.channel = 4;
        ch.maxGroup = 20;
        // maxChannels[c.group - 1] below relies on the list this call builds from maxGroup 20.
        ch._setMaxGroup();
        rx.reply("%01H", "140C"); // the current group's 12 channels
        rx.reply("#01D0104", "4974");
        // Without a confirmed switch the read fails before any H read, and since the receiver
        // never left group 1 there is nothing to restore.
        EXPECT_FALSE(run(ch.readMaxChannelWithGroup(c.group, true))) << c.name;
        EXPECT_EQ(ch.maxChannels[c.group - 1], 0) << c.name;
        EXPECT_FALSE(rx.requests.contains(QStringLiteral("%01H"))) << c.name;
        EXPECT_FALSE(rx.requests.contains(QStringLiteral("#01D0104"))) << c.name << ": nothing to restore";
        // getMaxChannel gives 0 as well and leaves the channel on group 1, channel 4.
        EXPECT_EQ(run(ch.getMaxChannel(c.group, true)), 0) << c.name;
        EXPECT_EQ(ch.group, 1) << c.name;
        EXPECT_EQ(ch.channel, 4) << c.name;
    }
}

} // namespace

/*
 * Checks each read command of a channel against a ScriptedReceiver: the exact request text, how
 * the payload after "$01" is decoded into fields, which replies are refused, and what a refused
 * read leaves behind. The hex parser and the model-code lookup are also tested on their own.
 * Further tests cover the link's lifetime while a read is waiting, and check that every read fails
 * without sending when the weak link is empty. Several reads depend on the model, so cases set it
 * first or let the read learn it.
 */
#include "channel_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using orvane::test::run;
using orvane::test::ScriptedReceiver;
using orvane::test::spinUntil;

namespace {

// Reads the levels and notes whether the link still existed when the read ended
// (a free function: lambda coroutines must not capture).
QCoro::Task<> readAndLook(std::shared_ptr<VorelChannel> channel, std::weak_ptr<VorelConnect> link, bool* goneAtEnd)
{
    // expired() is taken as soon as the read resumes, before control returns to the event loop.
    co_await channel->readAdcValue();
    *goneAtEnd = link.expired();
}

// Characters from start up to end - 1 are read as hex in either case, as "$013E80" over 3..7 gives
// 0x3E80. A range outside the text, an empty range, or any non-hex character in it (a sign, a
// blank or an "0x" prefix) gives 0.
TEST(VorelChannelHexTest, IntFromHexString)
{
    struct Case {
        const char* text;
        int start;
        int end;
        int expected;
    };
    const Case cases[] = {
        {"$011A2B", 3, 5, 0x1A},  {"$011a2b", 5, 7, 0x2B},  {"$01FF", 3, 5, 255},
        {"$013E80", 3, 7, 0x3E80}, {"$011A", -1, 5, 0},     {"$011A", 3, 6, 0}, // end beyond the text
        {"$01G1", 3, 5, 0},        {"$01+1", 3, 5, 0},      {"$01 1", 3, 5, 0},  {"$01-1", 3, 5, 0},
        {"$010x1F", 3, 7, 0},      {"$011A", 3, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VorelChannel::_intFromHexString(QString::fromLatin1(c.text), c.start, c.end), c.expected)
            << c.text << " " << c.start << ".." << c.end;
}

// The codes "801", "7A0" and "500" map to DUV-8, DUV-7 and DUV-5; "600" and an empty code give
// unknown, whose display name is "Unknown".
TEST(VorelChannelHexTest, ModelCodes)
{
    EXPECT_EQ(VorelChannel::_modelFromCode("801"), VorelModel::duv8);
    EXPECT_EQ(VorelChannel::_modelFromCode("7A0"), VorelModel::duv7);
    EXPECT_EQ(VorelChannel::_modelFromCode("500"), VorelModel::duv5);
    EXPECT_EQ(VorelChannel::_modelFromCode("600"), VorelModel::unknown);
    EXPECT_EQ(VorelChannel::_modelFromCode(""), VorelModel::unknown);
    EXPECT_EQ(vorelModelName(VorelModel::duv5), QStringLiteral("DUV-5"));
    EXPECT_EQ(vorelModelName(VorelModel::unknown), QStringLiteral("Unknown"));
}

// The payload is a three-character model code followed by four hex bytes in the order vtaLow,
// vtbLow, vtaHigh, vtbHigh, so "8011A2B3C4D" stores 0x1A, 0x2B, 0x3C and 0x4D. A zero calibration
// byte fails the read even though the values are stored. A payload cut after the code still sets
// the model.
TEST(VorelChannelReadTest, ReadModel)
{
    struct Case {
        const char* payload; // nullptr: the receiver stays silent
        bool ok;
        VorelModel model;
        int vtaLow, vtbLow, vtaHigh, vtbHigh;
    };
    const Case cases[] = {
        {"8011A2B3C4D", true, VorelModel::duv8, 0x1A, 0x2B, 0x3C, 0x4D},
        {"801002B3C4D", false, VorelModel::duv8, 0, 0x2B, 0x3C, 0x4D}, // stored even though refused
        {"8011A2B3C00", false, VorelModel::duv8, 0x1A, 0x2B, 0x3C, 0},
        {"7A0283040C8", true, VorelModel::duv7, 0x28, 0x30, 0x40, 0xC8},
        {"5001A2B3C4D", true, VorelModel::duv5, 0x1A, 0x2B, 0x3C, 0x4D},
        {"6001A2B3C4D", true, VorelModel::unknown, 0x1A, 0x2B, 0x3C, 0x4D},
        {"8011A2B", false, VorelModel::duv8, 0x1A, 0x2B, 0, 0}, // cut short: the missing ones read 0
        {"80", false, VorelModel::unknown, 0, 0, 0, 0},         // too short to hold a model code
        {nullptr, false, VorelModel::unknown, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ScriptedReceiver rx;
        if (c.payload)
            rx.reply("%01A", c.payload);
        EXPECT_EQ(run(rx.channel->readModel()), c.ok) << (c.payload ? c.payload : "silent");
        const auto& ch = *rx.channel;
        EXPECT_EQ(ch.model, c.model) << (c.payload ? c.payload : "silent");
        EXPECT_EQ(ch.vtaLow, c.vtaLow);
        EXPECT_EQ(ch.vtbLow, c.vtbLow);
        EXPECT_EQ(ch.vtaHigh, c.vtaHigh);
        EXPECT_EQ(ch.vtbHigh, c.vtbHigh);
        // Exactly one "%01A" is sent per case, answered or not: the read is not repeated.
        EXPECT_EQ(rx.requests, QStringList{"%01A"});
    }
}

// An unrecognised code such as "900" leaves a DUV-7 as DUV-7, and the read still succeeds.
TEST(VorelChannelReadTest, ReadModelKeepsAKnownModelForAnUnknownCode)
{
    ScriptedReceiver rx;
    rx.channel->model = VorelModel::duv7;
    rx.reply("%01A", "9001A2B3C4D");
    EXPECT_TRUE(run(rx.channel->readModel()));
    EXPECT_EQ(rx.channel->model, VorelModel::duv7);
}

// The payload is three version digits, shown as "1.05", then one flag character. By these cases,
// mute follows bit 0x02 and the user-defined frequency follows bit 0x01. On DUV-8 only, lock
// follows bit 0x08 and encryption is set when bit 0x20 is clear; other models keep both as preset.
// The last case puts a character above 0x7F in the flag position.
TEST(VorelChannelReadTest, ReadFirmwareVersionFlags)
{
    struct Case {
        VorelModel model;
        QString payload;
        bool mute, userDefined, encryption, locked;
    };
    // Channels start with encryption and lock true here, so that "kept" shows for other models.
    const Case cases[] = {
        {VorelModel::duv8, QStringLiteral("105") + QChar(0x23), true, true, false, false},
        {VorelModel::duv8, QStringLiteral("105") + QChar(0x08), false, false, true, true},
        {VorelModel::duv8, QStringLiteral("105") + QChar(0x00), false, false, true, false},
        {VorelModel::duv7, QStringLiteral("105") + QChar(0x23), true, true, true, true},
        {VorelModel::duv7, QStringLiteral("105") + QChar(0x08), false, false, true, true},
        {VorelModel::unknown, QStringLiteral("105") + QChar(0x02), true, false, true, true},
        {VorelModel::duv8, QStringLiteral("105") + QChar(0xA8), false, false, false, true}, // a high byte
    };
    for (const auto& c : cases) {
        ScriptedReceiver rx;
        rx.channel->model = c.model;
        rx.channel->isEncryption = true;
        rx.channel->isLocked = true;
        rx.reply("%01B", c.payload);
        ASSERT_TRUE(run(rx.channel->readFirmwareVersion()));
        const auto& ch = *rx.channel;
        // The flag is read back from the payload only to label failures.
        const int flag = c.payload.at(3).unicode();
        EXPECT_EQ(ch.firmwareVersion, QStringLiteral("1.05"));
        EXPECT_EQ(ch.isMute, c.mute) << flag;
        EXPECT_EQ(ch.isUserDefinedFrequency, c.userDefined) << flag;
        EXPECT_EQ(ch.isEncryption, c.encryption) << flag << " model " << int(c.model);
        EXPECT_EQ(ch.isLocked, c.locked) << flag << " model " << int(c.model);
    }

    // A payload without the flag character fails the read and sets no version.
    ScriptedReceiver shortReply;
    shortReply.reply("%01B", "105");
    EXPECT_FALSE(run(shortReply.channel->readFirmwareVersion()));
    EXPECT_TRUE(shortReply.channel->firmwareVersion.isEmpty());
}

// Six characters are read and blanks are trimmed at both ends, so "GUITAR-X" keeps only "GUITAR"
// and six blanks give an empty name; a five-character payload fails and keeps the old name.
TEST(VorelChannelReadTest, ReadNameTrimsBlanks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  AB  ", "AB"}, {"VOCAL1", "VOCAL1"}, {"A B   ", "A B"}, {"      ", ""}, {"GUITAR-X", "GUITAR"},
    };
    for (const auto& [payload, expected] : cases) {
        ScriptedReceiver rx;
        rx.reply("%01C", payload);
        EXPECT_TRUE(run(rx.channel->readName())) << payload;
        EXPECT_EQ(rx.channel->name, QString::fromLatin1(expected));
    }
    ScriptedReceiver shortReply;
    shortReply.channel->name = QStringLiteral("OLD");
    shortReply.reply("%01C", "ABCDE");
    EXPECT_FALSE(run(shortReply.channel->readName()));
    EXPECT_EQ(shortReply.channel->name, QStringLiteral("OLD"));
}

// The long form is four hex digits, group then channel, checked against 30 and 60; a refused pair
// changes neither field. DUV-5 also takes a two-character form: a hex group digit, where 0 means
// 1, then a channel character, where '@' means 16. In that form an out-of-range group or channel
// is skipped on its own while the read still succeeds.
TEST(VorelChannelReadTest, ReadGroupAndChannel)
{
    struct Case {
        VorelModel model;
        const char* payload;
        bool ok;
        int group, channel; // starting values are 5/7
    };
    const Case cases[] = {
        {VorelModel::duv8, "0A0C", true, 10, 12},
        {VorelModel::duv7, "1E3C", true, 30, 60}, // the limits themselves
        {VorelModel::duv8, "1F01", false, 5, 7},  // group above 30
        {VorelModel::duv8, "013D", false, 5, 7},  // channel above 60
        {VorelModel::duv8, "3@", false, 5, 7},    // the short form is DUV-5's only
        {VorelModel::duv5, "3@", true, 3, 16},    // channel character 0x40 means 16
        {VorelModel::duv5, "0C", true, 1, 12},    // group digit 0 means 1
        {VorelModel::duv5, "B1", true, 11, 1},
        {VorelModel::duv5, "C5", true, 5, 5},     // group 12 is not stored
        {VorelModel::duv5, "30", true, 3, 7},     // channel 0 is not stored
        {VorelModel::duv5, "3Z", true, 3, 7},     // neither is a foreign character
        {VorelModel::duv5, "G1", false, 5, 7},    // no hex group digit
        {VorelModel::duv5, "3", false, 5, 7},     // no channel character
        {VorelModel::duv5, "0A0C", true, 10, 12}, // the long form works for DUV-5 too
    };
    for (const auto& c : cases) {
        ScriptedReceiver rx;
        rx.channel->model = c.model;
        rx.channel->group = 5;
        rx.channel->channel = 7;
        rx.reply("%01D", c.payload);
        EXPECT_EQ(run(rx.channel->readGroupAndChannel()), c.ok) << c.payload << " model " << int(c.model);
        EXPECT_EQ(rx.channel->group, c.group) << c.payload;
        EXPECT_EQ(rx.channel->channel, c.channel) << c.payload;
    }
}

// Four hex digits count 25 kHz steps: 0x3E80 is 16000 steps, 400 MHz, and is accepted, while
// 0x3E7F is 399.975 MHz and is refused; any refused reply keeps 600.
TEST(VorelChannelReadTest, ReadFrequencyAcceptsFrom400MHz)
{
    struct Case {
        const char* payload;
        bool ok;
        double mhz; // starting value 600
    };
    const Case cases[] = {
        {"3E80", true, 400.0}, {"3E7F", false, 600.0}, {"4E20", true, 500.0}, {"94C0", true, 952.0},
        {"XXXX", false, 600.0}, {"", false, 600.0},
    };
    for (const auto& c : cases) {
        ScriptedReceiver rx;
        rx.channel->frequency = 600.0;
        rx.reply("%01E", c.payload);
        EXPECT_EQ(run(rx.channel->readFrequency()), c.ok) << c.payload;
        EXPECT_DOUBLE_EQ(rx.channel->frequency, c.mhz) << c.payload;
    }
}

// "05017F" holds max 5, value 1 and ADC 0x7F; DUV-7 and DUV-5 store max minus value, 5 - 1 = 4,
// while DUV-8 and unknown store the value as sent.
TEST(VorelChannelReadTest, ReadSquelchInvertsForDuv7AndDuv5)
{
    struct Case {
        VorelModel model;
        int squelch;
    };
    const Case cases[] = {{VorelModel::duv7, 4}, {VorelModel::duv5, 4}, {VorelModel::duv8, 1}, {VorelModel::unknown, 1}};
    for (const auto& c : cases) {
        ScriptedReceiver rx;
        rx.channel->model = c.model;
        rx.reply("%01F", "05017F");
        EXPECT_TRUE(run(rx.channel->readSquelch()));
        EXPECT_EQ(rx.channel->maxSquelch, 5);
        EXPECT_EQ(rx.channel->squelch, c.squelch) << int(c.model);
        EXPECT_EQ(rx.channel->squelchAdc, 0x7F);
    }
}

TEST(VorelChannelReadTest, ReadEqOnlyOnDuv8)
{
    ScriptedReceiver duv8;
    duv8.channel->model = VorelModel::duv8;
    duv8.reply("%01G", "1D05");
    EXPECT_TRUE(run(duv8.channel->readEQ()));
    // "1D05" gives maxEq 0x1D = 29 and eq 5.
    EXPECT_EQ(duv8.channel->maxEq, 29);
    EXPECT_EQ(duv8.channel->eq, 5);

    ScriptedReceiver duv7;
    duv7.channel->model = VorelModel::duv7;
    duv7.reply("%01G", "1D05");
    EXPECT_FALSE(run(duv7.channel->readEQ()));
    EXPECT_TRUE(duv7.requests.isEmpty()); // not supported: nothing sent

    // An unknown model is learnt first.
    ScriptedReceiver unknown;
    unknown.reply("%01A", "8011A2B3C4D");
    unknown.reply("%01G", "1D07");
    EXPECT_TRUE(run(unknown.channel->readEQ()));
    // The model read comes first; its code "801" makes the channel a DUV-8, so the EQ request
    // follows.
    EXPECT_EQ(unknown.requests, (QStringList{"%01A", "%01G"}));
    EXPECT_EQ(unknown.channel->eq, 7);
}

// A reply too short for its fields is a failed read, as with the level replies:
// its missing fields would read as 0 (an open squelch, EQ 0) and be shown.
TEST(VorelChannelReadTest, ShortSquelchAndEqRepliesAreFailedReads)
{
    struct Case {
        const char* name;
        bool squelch; // else EQ
        QString payload;
        bool ok;
    };
    // A squelch payload needs all six digits and an EQ payload needs four; the starting values
    // below differ from what zeros would give, so a partial store shows.
    const Case cases[] = {
        {"squelch, all three fields", true, "05037F", true},
        {"squelch without its ADC", true, "0503", false},
        {"squelch, one digit short", true, "05037", false},
        {"squelch, nothing", true, "", false},
        {"EQ, both fields", false, "1D05", true},
        {"EQ without its value", false, "1D", false},
        {"EQ, one digit short", false, "1D0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReceiver rx;
        rx.channel->model = VorelModel::duv8;
        rx.channel->maxSquelch = 4;
        rx.channel->squelch = 2;
        rx.channel->squelchAdc = 9;
        rx.channel->maxEq = 10;
        rx.channel->eq = 6;
        rx.reply(c.squelch ? "%01F" : "%01G", c.payload);
        EXPECT_EQ(run(c.squelch ? rx.channel->readSquelch() : rx.channel->readEQ()), c.ok);
        if (c.ok)
            continue;
        EXPECT_EQ(rx.channel->maxSquelch, 4) << "a failed read changes nothing";
        EXPECT_EQ(rx.channel->squelch, 2);
        EXPECT_EQ(rx.channel->squelchAdc, 9);
        EXPECT_EQ(rx.channel->maxEq, 10);
        EXPECT_EQ(rx.channel->eq, 6);
    }
}

TEST(VorelChannelReadTest, StartFrequencyAndMaxUserChannel)
{
    ScriptedReceiver rx;
    rx.reply("%01I", "4970");
    rx.reply("%01J", "2E40"); // 11840 steps of 25 kHz = 296 MHz
    EXPECT_TRUE(run(rx.channel->readStartFrequency()));
    // 0x4970 is 18800 steps of 25 kHz, 470 MHz; the end frequency is the start plus maxUserChannel
    // steps, 470 + 296 = 766.
    EXPECT_DOUBLE_EQ(rx.channel->startFrequency, 470.0);
    EXPECT_TRUE(run(rx.channel->readMaxUserChannel()));
    EXPECT_EQ(rx.channel->maxUserChannel, 0x2E40);
    EXPECT_DOUBLE_EQ(rx.channel->endFrequency, 766.0);

    // A count of zero is refused, and the earlier end frequency stays.
    rx.reply("%01J", "0000");
    EXPECT_FALSE(run(rx.channel->readMaxUserChannel()));
    EXPECT_DOUBLE_EQ(rx.channel->endFrequency, 766.0);
}

// In the long form the first two hex digits are the group count, and maxChannels becomes one zero
// per group; 31 or more leaves maxGroup 0 and the list untouched, yet the read succeeds. DUV-5
// positions count in the whole reply "$013C0", so group 1's count is the group-count digit itself,
// 3, then 'C' gives 12 and '0' gives 16.
TEST(VorelChannelReadTest, MaxGroupOnly)
{
    struct Case {
        VorelModel model;
        const char* payload;
        int maxGroup;
        QList<int> maxChannels; // starting list {9}
    };
    const Case cases[] = {
        {VorelModel::duv8, "1003", 16, QList<int>(16, 0)},
        {VorelModel::duv7, "0510", 5, QList<int>(5, 0)},
        {VorelModel::duv8, "1F10", 0, QList<int>{9}}, // 31 groups or more: no group count
        {VorelModel::duv8, "4010", 0, QList<int>{9}},
        // DUV-5: one digit of groups; group k's count is the digit at position 2 + k, 0 meaning 16.
        {VorelModel::duv5, "3C0", 3, QList<int>{3, 12, 16}},
        {VorelModel::duv5, "1", 1, QList<int>{1}},
    };
    for (const auto& c : cases) {
        ScriptedReceiver rx;
        rx.channel->model = c.model;
        rx.channel->maxChannels = {9};
        rx.reply("%01H", c.payload);
        EXPECT_TRUE(run(rx.channel->readMaxGroupOnly(false))) << c.payload;
        EXPECT_EQ(rx.channel->maxGroup, c.maxGroup) << c.payload;
        EXPECT_EQ(rx.channel->maxChannels, c.maxChannels) << c.payload;
        EXPECT_EQ(rx.requests, QStringList{"%01H"});
    }
    ScriptedReceiver silent;
    // A silent receiver fails the read.
    EXPECT_FALSE(run(silent.channel->readMaxGroupOnly(false)));
}

// The model starts unknown, so readAdcValue reads it before the level request; the DUV-7 code
// selects the tables that turn AF 0x64 = 100 into level 2 and battery 0x12 = 18 into level 5.
TEST(VorelChannelReadTest, ReadAdcValueLearnsTheModelFirst)
{
    ScriptedReceiver rx;
    rx.reply("%01A", "7002818C8BE"); // lows 28/18, highs C8/BE
    rx.reply("%01N", "64786E12");
    EXPECT_TRUE(run(rx.channel->readAdcValue()));
    EXPECT_EQ(rx.requests, (QStringList{"%01A", "%01N"}));
    EXPECT_EQ(rx.channel->model, VorelModel::duv7);
    EXPECT_EQ(rx.channel->rfAdcA, 0x78);
    EXPECT_EQ(rx.channel->rfAdcB, 0x6E);
    EXPECT_EQ(rx.channel->afLevel, 2);
    EXPECT_EQ(rx.channel->batteryLevel, 5);

    // With the model already known, the unanswered level request alone makes the read fail.
    ScriptedReceiver silent;
    silent.channel->model = VorelModel::duv8;
    EXPECT_FALSE(run(silent.channel->readAdcValue()));
}

TEST(VorelChannelReadTest, LinkDroppedMidReadIsDestroyedFromTheEventLoop)
{
    // A rescan lets go of the link while a poll waits. The read ends inside the
    // link's own reply timer (no answer) or delivered chunk (answer); the channel
    // drops its reference right there, which must not be the one that destroys it.
    for (const bool answered : {false, true}) {
        ScriptedReceiver rx;
        rx.channel->model = VorelModel::duv8;
        if (answered)
            rx.reply("%01N", "04501203");
        std::weak_ptr<VorelConnect> weak = rx.link;
        // Starts true, so the check below also fails if the coroutine never gets as far as writing
        // it.
        bool goneAtEnd = true;
        auto task = readAndLook(rx.channel, weak, &goneAtEnd);
        // The test drops its own reference, so from here only the running read keeps the link
        // alive.
        rx.link.reset();
        ASSERT_FALSE(weak.expired()) << "the running read keeps the link";
        run(std::move(task));
        EXPECT_FALSE(goneAtEnd) << (answered ? "destroyed inside its delivered chunk" : "destroyed inside its reply timer");
        // The link must still be destroyed, but later, from the event loop, which spinUntil runs
        // until the weak pointer expires.
        EXPECT_TRUE(spinUntil([&] { return weak.expired(); })) << answered;
    }
}

TEST(VorelChannelReadTest, EveryReadFailsWithoutSendingWhenTheLinkIsGone)
{
    // Every read as a callable, so one loop drives them all against the same channel.
    const std::function<QCoro::Task<bool>(VorelChannel&)> reads[] = {
        [](VorelChannel& c) { return c.readModel(); },
        [](VorelChannel& c) { return c.readFirmwareVersion(); },
        [](VorelChannel& c) { return c.readName(); },
        [](VorelChannel& c) { return c.readGroupAndChannel(); },
        [](VorelChannel& c) { return c.readFrequency(); },
        [](VorelChannel& c) { return c.readSquelch(); },
        [](VorelChannel& c) { return c.readEQ(); },
        [](VorelChannel& c) { return c.readStartFrequency(); },
        [](VorelChannel& c) { return c.readMaxUserChannel(); },
        [](VorelChannel& c) { return c.readMaxGroupOnly(true); },
        [](VorelChannel& c) { return c.readAdcValue(); },
    };
    // An empty weak link: each read must fail without any exchange.
    auto channel = std::make_shared<VorelChannel>(QStringLiteral("01"), std::weak_ptr<VorelConnect>{});
    for (const auto& read : reads)
        EXPECT_FALSE(run(read(*channel)));
    // The reads that first learn the model, readEQ and readAdcValue, left it unknown as well.
    EXPECT_EQ(channel->model, VorelModel::unknown);
}

} // namespace

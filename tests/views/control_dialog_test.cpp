// The channel control dialog against the simulated bus: opening and closing,
// the frame by model, the frequency editor's commits as they reach the
// receiver, the busy lock, the preset boxes and the address label.

#include "views/control_dialog_rig.h"

#include "my_uikits/qv_auto_dismiss_dialog.h"
#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_common_ui.h"
#include "l10n/app_localizations.h"
#include "providers/tv_channel_notifier.h"
#include "utils/vorel_helper.h"
#include "views/control_dialog_parts.h"
#include "views/frequency_editor.h"
#include "views/vorel_channel_control_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// The address label's colour while its channel is offline or gone; the last test compares it
// exactly.
const QColor kOffline = QColor::fromRgba(0xFF93000A);

// Opening sets the global dialog address and adds the dialog's monitoring tag, which starts
// polling. Closing with the close button clears both, stops the polling because no other tag is
// left, and removes the dialog from the context.
TEST_F(ControlDialogTest, ShowAndCloseSetTheOpenDialogAddressAndTheMonitoringTag)
{
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(ref->read(gCtrlDialogAddressProvider), kDuv7);
    auto& n = notifier(kDuv7);
    EXPECT_TRUE(n.monitoringTags.count(VorelChannelNotifier::kTagControlDialog));
    EXPECT_TRUE(n.isPolling());

    QTest::mouseClick(part<QAbstractButton>(d, "closeButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }));
    EXPECT_FALSE(n.monitoringTags.count(VorelChannelNotifier::kTagControlDialog));
    EXPECT_FALSE(n.isPolling()) << "nobody else monitors the channel";
    EXPECT_TRUE(spinUntil([&] { return _context.findChildren<VorelChannelControlDialog*>().isEmpty(); }));
}

// Another view's tag is held before the dialog opens. Closing removes only the dialog's tag, so
// polling goes on; forceStopMonitoring ends it before teardown.
TEST_F(ControlDialogTest, ClosingKeepsThePollingOfOtherViews)
{
    auto& n = notifier(kDuv7);
    run(n.startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget));
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    d->reject(); // Escape takes the same road as the close button
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }));
    EXPECT_FALSE(n.monitoringTags.count(VorelChannelNotifier::kTagControlDialog));
    EXPECT_TRUE(n.isPolling());
    n.forceStopMonitoring();
}

// SetUp scanned only 1 to 63, so address 64 has no channel: show returns a task that has already
// finished, leaves the dialog address at 0 and builds no dialog.
TEST_F(ControlDialogTest, AnAddressWithoutAChannelOpensNothing)
{
    auto task = VorelChannelControlDialog::show(&_context, *ref, 64);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(ref->read(gCtrlDialogAddressProvider), 0);
    EXPECT_TRUE(_context.findChildren<VorelChannelControlDialog*>().isEmpty());
}

// Expected frame per model: the dialog's height, the number of RF meters whose names begin with
// "rfMeter", and whether the DUV-8 settings row exists.
struct ModelCase {
    const char* label;
    int address;
    int height;
    int rfMeters;
    bool settingsRow;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.label; }

class ControlDialogModelTest : public ControlDialogTest, public ::testing::WithParamInterface<ModelCase> {};

// Both models are 440 wide. The address label pads with one zero, which gives "01" and "05" for
// the two addresses used; the rig reports firmware 1.05 on both.
TEST_P(ControlDialogModelTest, FrameFollowsTheModel)
{
    const auto& c = GetParam();
    auto* d = open(c.address);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->height(), c.height);
    EXPECT_EQ(d->width(), 440);
    EXPECT_EQ(d->findChildren<QvVerticalIntervalProgressBar*>(QRegularExpression("^rfMeter")).size(), c.rfMeters);
    EXPECT_EQ(d->duv8SettingsRow() != nullptr, c.settingsRow);
    EXPECT_EQ(part<FixedFrame>(d, "firmwareBox")->value(), QStringLiteral("1.05"));
    EXPECT_EQ(part<QvAddressLabel>(d, "addressLabel")->text(), QStringLiteral("0%1").arg(c.address));
}

INSTANTIATE_TEST_SUITE_P(Models, ControlDialogModelTest,
                         ::testing::Values(ModelCase{"Duv8", kDuv8, 750, 1, true},
                                           ModelCase{"Duv7", kDuv7, 620, 2, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// One way of leaving the frequency editor of address 5, and what must reach the receiver.
struct CommitCase {
    const char* label;
    const char* typed; // nullptr: the tuned frequency as shown
    int sentKhz;       // 0: nothing reaches the receiver
    bool warns;
};
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.label; }

class ControlDialogCommitTest : public ControlDialogTest, public ::testing::WithParamInterface<CommitCase> {};

// The range asserts keep every typed value below inside 470 to 600 MHz. The holder's frequency,
// the receiver's kHz and the count of '#','E' messages are taken before typing. A sent case needs
// exactly one more message, the receiver and the holder on the new kHz, and the editor showing it.
// Otherwise, after 50 ms nothing may have changed, and a warning case needs exactly one "Out of
// range" notice with the editor back on the tuned value.
TEST_P(ControlDialogCommitTest, LeavingTheEditorRetunesOrWarns)
{
    const auto& c = GetParam();
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv7);
    ASSERT_LE(n.minFrequency, 470.0);
    ASSERT_GE(n.maxFrequency, 600.0);
    const double before = n.frequency;
    const int simBefore = rig->bus->channel(kDuv7)->frequencyKhz();
    const int writesBefore = rig->count(kDuv7, '#', 'E');
    auto* editor = part<FrequencyEditor>(d, "frequencyEditor");

    // A null typed text retypes the editor's own text, which is the tuned frequency as shown.
    typeFrequency(d, c.typed ? QString::fromLatin1(c.typed) : editor->text());
    if (c.sentKhz) {
        ASSERT_TRUE(spinUntil([&] { return rig->count(kDuv7, '#', 'E') == writesBefore + 1; })) << c.label;
        ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(kDuv7)->frequencyKhz() == c.sentKhz; })) << c.label;
        // The holder's MHz are rounded to whole kHz before they are compared, for the same reason
        // as toKHz.
        EXPECT_TRUE(spinUntil([&] { return std::lround(n.frequency * 1000) == c.sentKhz; }));
        EXPECT_EQ(editor->text(), FrequencyCommit::format(c.sentKhz / 1000.0));
    } else {
        spin(50ms);
        EXPECT_EQ(rig->count(kDuv7, '#', 'E'), writesBefore) << c.label;
        EXPECT_EQ(rig->bus->channel(kDuv7)->frequencyKhz(), simBefore);
        EXPECT_DOUBLE_EQ(n.frequency, before);
    }
    if (c.warns) {
        EXPECT_EQ(warnings(), QStringList{QStringLiteral("Out of range")}) << c.label;
        EXPECT_EQ(editor->text(), FrequencyCommit::format(before)) << "the editor returns to the tuned value";
    } else {
        EXPECT_TRUE(warnings().isEmpty()) << c.label;
    }
}

// "470.1125" loses its fourth decimal while it is typed, which leaves 470.112, 12 past 470.100, so
// 470100 is sent. The tuned value goes nowhere, and an empty or out-of-range text warns and sends
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Commits, ControlDialogCommitTest,
    ::testing::Values(CommitCase{"FiveAboveTheRasterSnapsDown", "470.13", 470125, false},
                      CommitCase{"RemainderTwelveSnapsDown", "470.1125", 470100, false},
                      CommitCase{"RemainderThirteenSnapsUp", "470.113", 470125, false},
                      CommitCase{"TheTunedValueSendsNothing", nullptr, 0, false},
                      CommitCase{"EmptyIsOutOfRange", "", 0, true},
                      CommitCase{"BelowTheRangeIsOutOfRange", "469.975", 0, true},
                      CommitCase{"AboveTheRangeIsOutOfRange", "999.000", 0, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The "Out of range" notice takes neither the keyboard nor the mouse: a
// corrected frequency typed while it is still up reaches the receiver.
TEST_F(ControlDialogTest, TheOutOfRangeNoticeLeavesTheInputToTheDialog)
{
    // Long enough a notice for the clicks below, on a busy machine too.
    TimeScale slow(1.0);
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto* editor = part<FrequencyEditor>(d, "frequencyEditor");
    typeFrequency(d, QStringLiteral("999.000"));
    ASSERT_EQ(warnings(), QStringList{QStringLiteral("Out of range")});
    // The QPointer becomes null if the notice is destroyed, so the later checks never touch a
    // deleted widget.
    QPointer<QvAutoDismissDialog> notice = _context.findChild<QvAutoDismissDialog*>();
    ASSERT_TRUE(spinUntil([&] { return notice && notice->isVisible(); }));
    // Another widget may be the active modal one, but not the notice: that is what lets the clicks
    // below reach the dialog.
    EXPECT_NE(QApplication::activeModalWidget(), notice.data());

    // The editor takes focus back by a mouse click, then the typed value replaces "999.000" and
    // Return commits it. The next check proves that all this happened while the notice was still
    // up.
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
    ASSERT_TRUE(spinUntil([&] { return editor->hasFocus(); }, 1000ms)) << "the click reached the editor";
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("470.125"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(notice && notice->isVisible()) << "typed while the notice is up";
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(kDuv7)->frequencyKhz() == 470125; }));
}

// Every listed control is disabled while any channel holds the global busy address, and the mute
// button reports its lock through isDisabled. Clicks on locked controls send no '#','D' or '#','B'
// message, and everything opens again once the busy address is back to 0.
TEST_F(ControlDialogTest, BusyAnywhereLocksTheControlsUntilItEnds)
{
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    const char* locked[] = {"frequencyEditor", "frequencyUp", "frequencyDown", "groupUp",
                            "groupDown",       "channelUp",   "channelDown"};
    auto* mute = part<QvMuteButton>(d, "muteButton");
    auto expectLocked = [&](bool on) {
        for (const char* name : locked)
            EXPECT_EQ(part<QWidget>(d, name)->isEnabled(), !on) << name;
        EXPECT_EQ(mute->isDisabled(), on);
    };
    expectLocked(false);

    // A DUV targeting on another channel holds the global busy address.
    auto& other = notifier(kDuv8);
    // The targeting starts with this call, since the busy address changes before the task is
    // awaited. The task is kept and run at the end so that it finishes before teardown.
    auto duv = other.duv();
    ASSERT_TRUE(spinUntil([&] { return ref->read(gBusyAddressProvider) == kDuv8; }));
    expectLocked(true);

    const int writes = rig->count(kDuv7, '#', 'D') + rig->count(kDuv7, '#', 'B');
    QTest::mouseClick(part<QAbstractButton>(d, "groupUp"), Qt::LeftButton);
    QTest::mouseClick(mute, Qt::LeftButton);
    spin(30ms);
    EXPECT_EQ(rig->count(kDuv7, '#', 'D') + rig->count(kDuv7, '#', 'B'), writes) << "locked controls send nothing";

    ASSERT_TRUE(spinUntil([&] { return ref->read(gBusyAddressProvider) == 0; }, 5000ms));
    expectLocked(false);
    run(std::move(duv));
}

// A typed frequency leaves the preset, so group and channel show dashes. A channel step returns to
// a preset and shows its numbers, and the editor then follows the preset's frequency, which
// differs from the typed 500.
TEST_F(ControlDialogTest, TypedFrequencyShowsDashesUntilTheNextPresetStep)
{
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv7);
    auto* group = part<FittedValueText>(d, "groupValue");
    auto* channel = part<FittedValueText>(d, "channelValue");
    EXPECT_EQ(group->text(), QStringLiteral("01"));
    EXPECT_EQ(channel->text(), VorelHelper::toStringAddress(n.channel));

    typeFrequency(d, QStringLiteral("500"));
    ASSERT_TRUE(spinUntil([&] { return n.isUserDefinedFrequency && n.frequency == 500.0; }));
    EXPECT_EQ(group->text(), QStringLiteral("--"));
    EXPECT_EQ(channel->text(), QStringLiteral("--"));

    QTest::mouseClick(part<QAbstractButton>(d, "channelUp"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !n.isUserDefinedFrequency; }));
    EXPECT_EQ(group->text(), VorelHelper::toStringAddress(n.group));
    EXPECT_EQ(channel->text(), VorelHelper::toStringAddress(n.channel));
    EXPECT_NE(channel->text(), QStringLiteral("--"));
    // The editor follows the holder's frequency after the preset step.
    ASSERT_TRUE(spinUntil([&] { return rig->count(kDuv7, '#', 'D') >= 1; }));
    EXPECT_TRUE(spinUntil([&] {
        return part<FrequencyEditor>(d, "frequencyEditor")->text() == FrequencyCommit::format(n.frequency)
               && n.frequency != 500.0;
    }));
}

TEST_F(ControlDialogTest, StepButtonsAndMuteReachTheReceiver)
{
    auto* d = open(kDuv8);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv8);
    auto* sim = rig->bus->channel(kDuv8);
    const int start = sim->frequencyKhz();

    // One step up raises the receiver by 25 kHz, and the editor follows it.
    QTest::mouseClick(part<QAbstractButton>(d, "frequencyUp"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return sim->frequencyKhz() == start + 25; }));
    auto* editor = part<FrequencyEditor>(d, "frequencyEditor");
    EXPECT_TRUE(spinUntil([&] { return editor->text() == FrequencyCommit::format((start + 25) / 1000.0); }));
    QTest::mouseClick(part<QAbstractButton>(d, "frequencyDown"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return sim->frequencyKhz() == start; }));

    const int group = sim->group();
    QTest::mouseClick(part<QAbstractButton>(d, "groupUp"), Qt::LeftButton);
    // Either the wrapped group or the next one is accepted; after a group step the channel shows
    // 01.
    ASSERT_TRUE(spinUntil([&] { return sim->group() == group % n.group + 1 || sim->group() == group + 1; }));
    EXPECT_EQ(part<FittedValueText>(d, "groupValue")->text(), VorelHelper::toStringAddress(n.group));
    EXPECT_EQ(part<FittedValueText>(d, "channelValue")->text(), QStringLiteral("01"));

    auto* mute = part<QvMuteButton>(d, "muteButton");
    ASSERT_FALSE(mute->isMuted());
    QTest::mouseClick(mute, Qt::LeftButton);
    // The mute button shows the new state at once and settles on what the receiver holds.
    EXPECT_TRUE(mute->isMuted()) << "the button follows the holder at once";
    ASSERT_TRUE(spinUntil([&] { return sim->isMute(); }));
    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !sim->isMute(); }));
    // The read that follows the first write may still come back "muted" before
    // the second write's own read: the button ends on what the receiver holds.
    EXPECT_TRUE(spinUntil([&] { return !mute->isMuted(); }));
}

TEST_F(ControlDialogTest, MetersFollowThePollingAndDuv8ClampsItsRfMeter)
{
    // A strong carrier drives the single DUV-8 detector past its full scale.
    rig->bus->setCarrierLevel(QStringLiteral("tx%1").arg(kDuv8), 90.0);
    auto* d = open(kDuv8);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv8);
    // The holder must exceed 6 while the meter shows exactly 6, so the clamp belongs to the dialog
    // and not to the holder.
    ASSERT_TRUE(spinUntil([&] { return n.rfLevelA > 6 && n.afLevel > 0 && n.batteryLevel > 0; }));
    auto* rf = part<QvVerticalIntervalProgressBar>(d, "rfMeterA");
    EXPECT_TRUE(spinUntil([&] { return rf->value() == 6; }));
    // The rig's transmitters send audio 4 and battery 4.
    EXPECT_TRUE(spinUntil([&] { return part<QvVerticalIntervalProgressBar>(d, "afMeter")->value() == 4; }));
    EXPECT_TRUE(spinUntil([&] { return part<QvVerticalBatteryLevelBar>(d, "baMeter")->level() == 4; }));
}

// A squelch whose read was lost is not a squelch of 0: the meter shows empty
// outlines and says why, until a level is known.
TEST_F(ControlDialogTest, AnUnknownSquelchIsNoLevelOfZero)
{
    // The dropped reply leaves the squelch read waiting for its time-out, after which the holder
    // keeps -1 as unknown.
    rig->bus->dropNextReply(kDuv7, '%', 'F');
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv7);
    auto* sq = part<QvVerticalIntervalProgressBar>(d, "sqMeter");
    ASSERT_TRUE(spinUntil([&] { return rig->count(kDuv7, '%', 'F') >= 1; }));
    spin(300ms); // the read runs into its time-out
    ASSERT_EQ(n.sqLevel, -1);
    EXPECT_TRUE(sq->isUnknown());
    EXPECT_EQ(sq->toolTip(), VorelCommonUI::kSquelchUnknownTip);
    // The grab goes to the temporary folder for a look at the outlined meter; nothing checks it.
    d->grab().save(QDir::temp().filePath("control_dialog_squelch_unknown.png"));

    // setSqLevel with a real level clears the unknown state and its tool tip, as a good read
    // would.
    run(n.setSqLevel(2, false)); // as a good read stores it
    EXPECT_FALSE(sq->isUnknown());
    EXPECT_TRUE(sq->toolTip().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return sq->displayValue() == 2; }));
}

TEST_F(ControlDialogTest, AnalogModelShowsBothAntennasAndTheOneInUse)
{
    // Every fourth address of the rig shares this preset: only the channel's
    // own transmitter stays on there.
    for (int a = 1; a <= 63; a += 4)
        if (a != kDuv7)
            rig->bus->setTransmitterOn(a, false);
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto& n = notifier(kDuv7);
    ASSERT_TRUE(spinUntil([&] { return n.rfLevelA > 0 || n.rfLevelB > 0; }));
    // The rig's transmitter gives 35 dBuV on antenna A and 3 dB less on B (the
    // simulator's default for B): 29 and 26 of the 34 dBuV between the
    // calibration points are levels 5 and 4, and A is the one in use.
    EXPECT_TRUE(spinUntil([&] {
        return part<QvVerticalIntervalProgressBar>(d, "rfMeterA")->value() == 5
               && part<QvVerticalIntervalProgressBar>(d, "rfMeterB")->value() == 4;
    }));
    // The dialog marks the antenna in use with the label's dynamic "active" property.
    EXPECT_TRUE(part<QLabel>(d, "antennaA")->property("active").toBool());
    EXPECT_FALSE(part<QLabel>(d, "antennaB")->property("active").toBool());
}

// The label is black while the channel answers and takes the offline colour within 10 s of going
// offline, then returns. Once the channels are cleared the dialog shows defaults at once, without
// waiting, and stays closable.
TEST_F(ControlDialogTest, AddressLabelTurnsRedOfflineAndWhenTheChannelIsGone)
{
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    auto* label = part<QvAddressLabel>(d, "addressLabel");
    EXPECT_EQ(label->color(), QColor(Qt::black));

    rig->bus->setChannelOnline(kDuv7, false);
    ASSERT_TRUE(spinUntil([&] { return label->color() == kOffline; }, 10000ms));
    rig->bus->setChannelOnline(kDuv7, true);
    ASSERT_TRUE(spinUntil([&] { return label->color() == QColor(Qt::black); }, 10000ms));

    // The bus forgets every channel and the registry follows: nobody to ask,
    // defaults everywhere, and the controls do nothing.
    VorelWirelessSystem::resetForTests();
    VorelProviders::clearAllChannels(*ref);
    EXPECT_EQ(label->color(), kOffline);
    EXPECT_EQ(part<FittedValueText>(d, "groupValue")->text(), QStringLiteral("--"));
    // A channel that is gone leaves frequency 0, which the editor shows as "0.000".
    EXPECT_EQ(part<FrequencyEditor>(d, "frequencyEditor")->text(), QStringLiteral("0.000"));
    EXPECT_EQ(part<QvVerticalIntervalProgressBar>(d, "rfMeterA")->value(), 0);
    QTest::mouseClick(part<QAbstractButton>(d, "groupUp"), Qt::LeftButton);
    typeFrequency(d, QStringLiteral("500"));
    // With no channel, typing commits nothing at all, not even the revert that a 0 to 0 range
    // gives in FrequencyCommit::evaluate, so no notice appears.
    EXPECT_TRUE(warnings().isEmpty());
    d->close();
    EXPECT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }));
}


} // namespace

// The receiver a Spectrum sweep measures with, against the simulator: one
// whose transmitter is heard is swept only on the operator's word, and a
// single sweep puts it back where it was.

#include "views/view_rig.h"

#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "utils/qv_shared_preferences.h"
#include "views/freq_spectrum_home.h"
#include "views/frequency_analysis_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// Walks every top-level widget and returns the first visible question dialog, or null when none is
// shown. The tests use it both to wait for the question to appear and to confirm that it has
// closed.
QvQuestionDialog* openQuestion()
{
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* q = qobject_cast<QvQuestionDialog*>(w); q && q->isVisible())
            return q;
    return nullptr;
}

// The small sweep band with the squelch set as for a show (an open squelch
// hears the noise floor); 05 "LEAD" stands on group 1 channel 3 (470.300 MHz)
// with its transmitter on, too weak to be heard on the other receivers' preset.
void liveLead(orvane::sim::SimScenario& s)
{
    smallSweepBand(s);
    for (auto& u : s.units)
        for (auto& c : u.channels) {
            // Every channel of every unit gets this squelch, not only address 5.
            c.squelch = 2;
            if (c.address == 5) {
                c.name = QStringLiteral("LEAD");
                c.channel = 3;
                c.transmitter.on = true;
                c.transmitter.levelDbuv = 30.0;
            }
        }
}

class MeasuringReceiverTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Clears the stored tune-back choice before the page is built, so that each test starts
        // from the default, with the box checked.
        QvSharedPreferences::shared().setJson(FreqSpectrumHome::kTuneBackKey, nullptr);
        // Scans addresses 1 to 8 with no latency, and applies liveLead to the simulated scenario
        // first.
        scan(addressRange(1, 8), 0.0, liveLead);
        ref->set(gHomeTabProvider, 1);
        // The page's own tab changes go back into the same provider that was set on the line
        // above.
        page = std::make_unique<FrequencyAnalysisPage>(*ref, [this](int i) { ref->set(gHomeTabProvider, i); });
        page->resize(1400, 830);
        page->show();
        // A non-owning pointer into the page. It is valid only until page.reset() in
        // destroyWidgets.
        home = page->spectrumHome();
    }
    void destroyWidgets() override
    {
        // An open question is rejected before the page goes, so that no dialog is still up once
        // the page that asked it is gone.
        if (auto* q = openQuestion())
            q->reject();
        page.reset();
        if (auto* bar = QvSnackBar::current())
            bar->dismiss();
        // Cleared again because the choice outlives the widgets (see the test at 155), so one
        // test's choice would otherwise reach the next.
        QvSharedPreferences::shared().setJson(FreqSpectrumHome::kTuneBackKey, nullptr);
    }
    void select(int address)
    {
        ref->set(gSelectedAddressProvider, address);
        // A failed ASSERT here only returns from select, and the calling test carries on. The two
        // waits together mean the sweep band of the selected receiver is loaded, with 41 points
        // and a top of 471.0 MHz.
        ASSERT_TRUE(spinUntil([&] { return spectrum(address).spots->size() == 41; }));
        ASSERT_TRUE(spinUntil([&] { return notifier(address).maxFrequency == 471.0; }));
    }
    FreqSpectrumNotifier& spectrum(int address) { return VorelProviders::getSpectrumProvider(*ref, address)->read(); }
    // Reads the chart state of whichever address the home currently shows, not a fixed one.
    SpectrumChartState state() { return spectrum(home->address()).chartState; }
    // Commands (start character '#') the bus took for `address` since `sinceMs`.
    int writes(int address, qint64 sinceMs) const
    {
        int n = 0;
        for (const auto& e : rig->bus->trafficLog())
            if (e.address == address && e.atMs >= sinceMs && e.request.startsWith('#'))
                ++n;
        return n;
    }
    // An empty string when no snack bar is showing.
    QString snackText() const { return QvSnackBar::current() ? QvSnackBar::current()->text() : QString(); }

    std::unique_ptr<FrequencyAnalysisPage> page;
    FreqSpectrumHome* home = nullptr;
};

TEST_F(MeasuringReceiverTest, ALiveReceiverAsksFirstCancelSendsNothingSweepAnywaySweepsAndTunesBack)
{
    select(5);
    // Bus time taken before the first click, so that writes() counts only what this test causes.
    const qint64 since = rig->bus->elapsedMs();
    click(home->runButton());
    ASSERT_TRUE(spinUntil([] { return openQuestion() != nullptr; }));
    QvQuestionDialog* question = openQuestion();
    EXPECT_EQ(question->text(),
              QStringLiteral("05 LEAD is live: the sweep takes it off air. 01 CH1 has no transmitter heard."))
        << question->text().toStdString();
    ASSERT_TRUE(question->button(FreqSpectrumHome::kSweepAnyway));
    ASSERT_TRUE(question->button(FreqSpectrumHome::kCancel));
    click(question->button(FreqSpectrumHome::kCancel));
    ASSERT_TRUE(spinUntil([] { return openQuestion() == nullptr; }));
    // Gives any late command time to reach the bus before the count is checked.
    spin(200ms);
    EXPECT_EQ(state(), SpectrumChartState::none);
    EXPECT_EQ(writes(5, since), 0) << "Cancel sends nothing";
    // 470300 kHz is 470.300 MHz, the group 1 channel 3 that liveLead gave address 5.
    EXPECT_EQ(rig->bus->channel(5)->frequencyKhz(), 470300);

    click(home->runButton());
    ASSERT_TRUE(spinUntil([] { return openQuestion() != nullptr; }));
    // Set before the Sweep Anyway click, so that the delay applies to the sweep's next '#' reply.
    rig->bus->delayNextReply(5, '#', 0, 300); // the running state stays long enough to be seen
    click(openQuestion()->button(FreqSpectrumHome::kSweepAnyway));
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::running; }));
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    EXPECT_GT(spectrum(5).measuredSpotCount(), 30);
    // Back on its preset, and every holder says so.
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(5)->frequencyKhz() == 470300; }));
    EXPECT_EQ(rig->bus->channel(5)->group(), 1);
    EXPECT_EQ(rig->bus->channel(5)->channel(), 3);
    ASSERT_TRUE(spinUntil([&] { return home->frequencyText()->text() == QStringLiteral("470.300 MHz"); }));
    // 470.3 MHz is the 470300 kHz read from the bus, so the notifier agrees with the receiver.
    EXPECT_DOUBLE_EQ(notifier(5).frequency, 470.3);
    EXPECT_EQ(notifier(5).channel, 3);
    EXPECT_FALSE(notifier(5).isUserDefinedFrequency);
    // No message, because the tune-back went through.
    EXPECT_TRUE(snackText().isEmpty()) << snackText().toStdString();
}

TEST_F(MeasuringReceiverTest, AReceiverWithNoTransmitterHeardIsSweptWithoutAQuestion)
{
    // Address 2 is never given a live transmitter by liveLead, so the run button starts the sweep
    // at once.
    select(2);
    rig->bus->delayNextReply(2, '#', 0, 300);
    click(home->runButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::running; }));
    EXPECT_EQ(openQuestion(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    // Back at 470.100 MHz, where it stood before the sweep.
    ASSERT_TRUE(spinUntil([&] { return rig->bus->channel(2)->frequencyKhz() == 470100; }));
}

TEST_F(MeasuringReceiverTest, WithTheBoxOffTheReceiverStaysAtTheTopAndTheChoiceIsRemembered)
{
    ASSERT_TRUE(home->tuneBackCheck()->isChecked()) << "on by default";
    select(2);
    home->tuneBackCheck()->setChecked(false);
    click(home->runButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    // Leaves time for a tune-back to land if one were wrongly sent.
    spin(300ms);
    // 471000 kHz is the band top that select waited for (maxFrequency 471.0).
    EXPECT_EQ(rig->bus->channel(2)->frequencyKhz(), 471000);
    EXPECT_EQ(home->frequencyText()->text(), QStringLiteral("471.000 MHz"));

    // A tab made afterwards starts with the stored choice.
    FreqSpectrumHome another(*ref, {});
    EXPECT_FALSE(another.tuneBackCheck()->isChecked());
}

TEST_F(MeasuringReceiverTest, ALostTuneBackReplyIsReportedAndTheHoldersShowWhereTheReceiverStands)
{
    select(2);
    // The receiver takes the way back, but its answer never arrives.
    rig->bus->dropNextReply(2, '#', 'D');
    click(home->runButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    // The longer wait leaves time for the unanswered command to be given up before the message
    // appears.
    ASSERT_TRUE(spinUntil([&] { return !snackText().isEmpty(); }, 5000ms));
    EXPECT_EQ(snackText(), QStringLiteral("02 CH2 was not tuned back to group 1 channel 1: it stands at 470.100 MHz."))
        << snackText().toStdString();
    EXPECT_EQ(rig->bus->channel(2)->frequencyKhz(), 470100);
    EXPECT_DOUBLE_EQ(notifier(2).frequency, 470.1) << "read again from the receiver, not the last sweep point";
    EXPECT_EQ(home->frequencyText()->text(), QStringLiteral("470.100 MHz"));
}

} // namespace

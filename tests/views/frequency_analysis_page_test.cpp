// The Frequency Analysis page and its Spectrum tab against the simulator: the
// guards that keep the operator on the page while a sweep runs, the controls'
// rules by run state, the arrows with the chosen step, taps, the export.

#include "views/view_rig.h"

#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_line_chart.h"
#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_toggle_buttons.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_common_ui.h"
#include "providers/long_operations.h"
#include "providers/tv_channel_notifier.h"
#include "views/freq_spectrum_chart.h"
#include "views/freq_spectrum_home.h"
#include "views/freq_monitor_home.h"
#include "views/frequency_analysis_page.h"
#include "views/receiver_scanner_view.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class SpectrumPageTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        scan(addressRange(1, 63), 0.0, smallSweepBand);
        ref->set(gHomeTabProvider, 1);
        page = std::make_unique<FrequencyAnalysisPage>(*ref, [this](int i) {
            homeRequests.push_back(i);
            ref->set(gHomeTabProvider, i);
        });
        page->resize(1400, 830);
        page->show();
        home = page->spectrumHome();
    }
    void destroyWidgets() override
    {
        page.reset();
        if (auto* bar = QvSnackBar::current())
            bar->dismiss();
        FreqSpectrumHome::setSaveDialogForTests({});
    }

    void select(int address)
    {
        ref->set(gSelectedAddressProvider, address);
        // The tab reads the range, frequency and squelch of the new channel.
        ASSERT_TRUE(spinUntil([&] { return spectrum(address).spots->size() == 41; }));
        ASSERT_TRUE(spinUntil([&] { return channel(address).maxFrequency == 471.0; }));
    }
    FreqSpectrumNotifier& spectrum(int address) { return VorelProviders::getSpectrumProvider(*ref, address)->read(); }
    VorelChannelNotifier& channel(int address) { return notifier(address); }
    SpectrumChartState state() { return spectrum(home->address()).chartState; }
    QString snackText() const { return QvSnackBar::current() ? QvSnackBar::current()->text() : QString(); }

    std::unique_ptr<FrequencyAnalysisPage> page;
    FreqSpectrumHome* home = nullptr;
    std::vector<int> homeRequests;
};

// The clock under the chart: elapsed time, and while a sweep runs its share
// done and (single sweeps) the time left.
TEST(SweepClockText, ElapsedShareAndTimeLeft)
{
    struct Case {
        int elapsed;
        std::optional<double> done;
        bool continuous;
        const char* text;
    };
    const Case cases[] = {
        {75, std::nullopt, false, "01:15"},                  // not running: elapsed only
        {30, 0.25, false, "00:30  25 %  01:30 left"},        // a quarter in 30 s: 90 s to go
        {59, 0.5, false, "00:59  50 %  00:59 left"},
        {1, 0.5, false, "00:01  50 %  --:-- left"},          // too early to tell
        {40, 0.01, false, "00:40  1 %  --:-- left"},
        {120, 1.0, false, "02:00  100 %  00:00 left"},
        {120, 1.3, false, "02:00  100 %  00:00 left"},       // never past the end
        {3725, 0.5, false, "62:05  50 %  62:05 left"},       // minutes past the hour
        {30, 0.25, true, "00:30  25 %"},                     // continuous: no end to count down to
    };
    for (const Case& c : cases)
        EXPECT_EQ(FreqSpectrumHome::sweepClockText(c.elapsed, c.done, c.continuous), QString::fromUtf8(c.text))
            << c.elapsed << " " << c.done.value_or(-1);
}

TEST_F(SpectrumPageTest, TheClockShowsTheShareDoneAndTheTimeLeftWhileASweepRuns)
{
    // Slow replies: the sweep of 41 points lasts a few seconds.
    rig->bus->setTiming({60.0, false, 5000});
    select(2);
    click(home->runButton());
    // The receiver's levels are read first: no transmitter is heard, so no question.
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::running; }, 5000ms));
    ASSERT_TRUE(spinUntil([&] { return home->elapsedText().contains(QStringLiteral(" %")); }, 10000ms));
    EXPECT_TRUE(home->elapsedText().endsWith(QStringLiteral(" left"))) << home->elapsedText().toStdString();
    // Once two seconds have passed the estimate stands in for the dashes.
    ASSERT_TRUE(spinUntil([&] { return state() != SpectrumChartState::running
                                       || !home->elapsedText().contains(QStringLiteral("--:--")); }, 20000ms));
    if (state() == SpectrumChartState::running) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d  \\d+ %  \\d\\d:\\d\\d left$"))
                        .match(home->elapsedText()).hasMatch()) << home->elapsedText().toStdString();
    }
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }, 60000ms));
    EXPECT_EQ(home->elapsedText().size(), 5) << "after the sweep: its elapsed time alone";
}

TEST_F(SpectrumPageTest, ASingleSweepRunsFromTheRunButtonAndOffersPeaksClearAndExportAtItsEnd)
{
    select(2);
    EXPECT_EQ(home->addressLabel()->text(), QStringLiteral("02"));
    EXPECT_TRUE(home->runButton()->isVisible());
    EXPECT_FALSE(home->clearButton()->isVisible());
    // The first point is answered late, so that the running state can be seen.
    rig->bus->delayNextReply(2, '#', 0, 300);
    click(home->runButton());
    // The receiver's levels are read first: no transmitter is heard, so no question.
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::running; }));
    for (auto* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QvQuestionDialog*>(w) && w->isVisible());
    EXPECT_TRUE(home->stopButton()->isVisible());
    EXPECT_FALSE(home->runButton()->isVisible());
    EXPECT_FALSE(home->chart()->chart()->isInteractive()) << "no taps or tooltips while running";
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    for (QWidget* w : {static_cast<QWidget*>(home->clearButton()), static_cast<QWidget*>(home->exportButton()),
                       static_cast<QWidget*>(home->topPeakButton()), static_cast<QWidget*>(home->nextPeakButton())})
        EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(home->exportButton()->isEnabled());
    EXPECT_TRUE(home->chart()->chart()->isInteractive());
    // The receiver goes back to its preset, and the cursor with it.
    ASSERT_TRUE(spinUntil([&] { return home->frequencyText()->text() == QStringLiteral("470.100 MHz"); }));
    EXPECT_EQ(rig->bus->channel(2)->frequencyKhz(), 470100);
    EXPECT_FALSE(home->strengthLabel()->text().value_or(QString()).isEmpty());
    EXPECT_TRUE(home->dbmText()->text().endsWith(QStringLiteral(" dBm")));
    EXPECT_EQ(home->elapsedText().size(), 5);
    EXPECT_TRUE(home->elapsedText().startsWith(QStringLiteral("00:")));

    click(home->topPeakButton());
    ASSERT_TRUE(spinUntil([&] { return spectrum(2).frequency > 470.3 && spectrum(2).frequency < 471.0; }));
    EXPECT_NEAR(spectrum(2).frequency, 470.5, 0.05);
    EXPECT_EQ(rig->bus->channel(2)->frequencyKhz(), std::lround(spectrum(2).frequency * 1000));
    ASSERT_EQ(home->chart()->chart()->markers().size(), 1u);
    EXPECT_DOUBLE_EQ(home->chart()->chart()->markers()[0].point.x(), spectrum(2).frequency);

    click(home->clearButton());
    EXPECT_EQ(state(), SpectrumChartState::none);
    EXPECT_TRUE(home->frequencyText()->text().isEmpty());
    EXPECT_FALSE(home->exportButton()->isVisible());
}

// The Spectrum and RF Monitor tabs both follow the selected channel (a scan
// selects the first one found): the channel's range, frequency and squelch are
// read once, not once per tab.
TEST_F(SpectrumPageTest, ANewlySelectedChannelIsReadOnceForBothTabs)
{
    const qint64 since = rig->bus->elapsedMs();
    select(5);
    ASSERT_TRUE(spinUntil([&] { return channel(5).sqLevel == 2; }));
    spin(300ms); // a second init would be on the wire by now
    for (char letter : {'I', 'J', 'E', 'F'})
        EXPECT_EQ(rig->count(5, '%', letter, since), 1) << letter;
    auto* rfMonitor = qobject_cast<FreqMonitorHome*>(page->rfMonitorTab());
    ASSERT_TRUE(rfMonitor);
    EXPECT_EQ(rfMonitor->address(), 5) << "both tabs show the channel";
}

// At the design's window size every control of a finished sweep is on screen,
// none over another, with no sideways scrolling.
TEST_F(SpectrumPageTest, AtTheDefaultWindowSizeEveryControlOfAFinishedSweepIsOnScreenAndApart)
{
    select(2);
    click(home->runButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    spin(50ms);
    const std::vector<QWidget*> controls = {
        home->duvButton(),     home->leftButton(),     home->rightButton(),    home->frequencyText(),
        home->strengthLabel(), home->dbmText(),        home->sweepToggles(),   home->stepToggles(),
        home->runButton(),     home->clearButton(),    home->exportButton(),   home->topPeakButton(),
        home->nextPeakButton(), home->tvCheck(),       home->sqUpButton(),     home->sqDownButton(),
        home->tuneBackCheck()};
    const QRect window = page->rect();
    std::vector<std::pair<QWidget*, QRect>> placed;
    for (QWidget* w : controls) {
        ASSERT_TRUE(w->isVisible()) << w->metaObject()->className();
        const QRect r(w->mapTo(page.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.contains(r)) << w->metaObject()->className() << " at " << r.x() << "," << r.y() << " "
                                        << r.width() << "x" << r.height();
        for (const auto& [other, o] : placed)
            EXPECT_FALSE(r.intersects(o)) << w->metaObject()->className() << " over "
                                          << other->metaObject()->className();
        placed.emplace_back(w, r);
    }
    // The TV switch and the export sit either side of the elapsed clock.
    const int middle = home->chart()->mapTo(page.get(), QPoint(home->chart()->width() / 2, 0)).x();
    EXPECT_LT(placed[13].second.right(), middle);
    EXPECT_GT(placed[10].second.left(), middle + 40);
}

TEST_F(SpectrumPageTest, WhileASweepRunsTheOperatorStaysOnThePageTheTabAndTheChannel)
{
    select(3);
    home->sweepToggles()->button(1)->click(); // continuous
    click(home->runButton());
    // The sweep starts once the receiver's levels are read.
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::running; }));

    // Leaving the Spectrum tab is undone at once, with the warning.
    page->setTabIndex(FrequencyAnalysisPage::rfMonitor);
    EXPECT_EQ(page->tabIndex(), FrequencyAnalysisPage::spectrum);
    EXPECT_EQ(ref->read(gFrAnTabProvider), 0);
    EXPECT_EQ(snackText(), QStringLiteral("Cannot go to other page while performing spectrum analysis."));
    QvSnackBar::current()->dismiss();
    spin(20ms);

    // Leaving the page: Home is asked to come back to tab 1.
    ref->set(gHomeTabProvider, 2);
    EXPECT_EQ(homeRequests, std::vector<int>{1});
    EXPECT_EQ(ref->read(gHomeTabProvider), 1);

    // The scanner keeps its selection.
    auto* grid = page->scanner()->grid();
    grid->selectRow(0);
    EXPECT_EQ(ref->read(gSelectedAddressProvider), 3);

    // Mode and step presses are ignored; arrows and DUV are locked.
    home->stepToggles()->button(2)->click();
    home->sweepToggles()->button(0)->click();
    EXPECT_EQ(home->getSelectedStepValue(), 25);
    EXPECT_TRUE(home->continuousSelected());
    EXPECT_TRUE(home->stepToggles()->button(0)->isChecked());
    EXPECT_FALSE(home->leftButton()->isEnabled());
    EXPECT_FALSE(home->rightButton()->isEnabled());
    EXPECT_FALSE(home->duvButton()->isEnabled());

    click(home->stopButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    page->setTabIndex(FrequencyAnalysisPage::rfMonitor);
    EXPECT_EQ(ref->read(gFrAnTabProvider), 1) << "free to go once stopped";
    EXPECT_EQ(page->rfMonitorTab()->objectName(), QStringLiteral("FreqMonitorHome"));
    grid->selectRow(0);
    EXPECT_EQ(ref->read(gSelectedAddressProvider), 1);
}

TEST_F(SpectrumPageTest, ArrowsUseTheChosenStepAndTheBusyLockDisablesTheLongOperations)
{
    select(4);
    home->stepToggles()->button(2)->click(); // 100 kHz
    EXPECT_EQ(home->getSelectedStepValue(), 100);
    EXPECT_TRUE(home->stepToggles()->button(2)->isChecked());
    home->rightButton()->click();
    ASSERT_TRUE(spinUntil([&] { return spectrum(4).frequency == 470.0; })) << "from no cursor: the bottom";
    home->rightButton()->click();
    ASSERT_TRUE(spinUntil([&] { return spectrum(4).frequency == 470.1; }));
    EXPECT_EQ(rig->bus->channel(4)->frequencyKhz(), 470100);
    EXPECT_EQ(home->frequencyText()->text(), QStringLiteral("470.100 MHz"));
    EXPECT_TRUE(home->strengthLabel()->text().value_or(QString()).isEmpty()) << "not measured since the clear";

    auto busyHold = LongOperations::of(*ref).holdBusy(9);
    EXPECT_FALSE(home->leftButton()->isEnabled());
    EXPECT_FALSE(home->sqUpButton()->isEnabled());
    EXPECT_FALSE(home->sqDownButton()->isEnabled());
    EXPECT_FALSE(home->duvButton()->isEnabled());
    EXPECT_TRUE(home->runButton()->isEnabled()) << "Run only needs an address";
    busyHold.release();
    EXPECT_TRUE(home->sqUpButton()->isEnabled());

    // The squelch buttons move the receiver's squelch; meter and red line follow.
    const int before = channel(4).sqLevel;
    home->sqUpButton()->click();
    ASSERT_TRUE(spinUntil([&] { return home->sqMeter()->value() == before + 1; }));
    EXPECT_EQ(channel(4).sqLevel, before + 1);
    EXPECT_DOUBLE_EQ(*home->chart()->chart()->threshold(), 6 + 6.8 * (before + 1));
}

TEST_F(SpectrumPageTest, TvBlocksFollowTheCountryChosenInTheControlDialog)
{
    select(1);
    QvLineChart* chart = home->chart()->chart();
    EXPECT_TRUE(chart->bands().empty()) << "no country chosen";

    auto& tv = ref->notifier(gTvChannelProvider);
    run(tv.setCountry(QStringLiteral("usa")));
    ASSERT_TRUE(spinUntil([&] { return !chart->bands().empty(); }));
    // 470-471 MHz lies in the USA's channel 14 (470-476 MHz) only.
    ASSERT_EQ(chart->bands().size(), 1u);
    EXPECT_EQ(chart->bands()[0].label, QStringLiteral("14"));
    EXPECT_EQ(chart->bands()[0].from, 470.0);
    EXPECT_EQ(chart->bands()[0].to, 476.0);

    QCheckBox* tvCheck = home->tvCheck();
    ASSERT_TRUE(tvCheck);
    tvCheck->setChecked(false);
    EXPECT_TRUE(chart->bands().empty());
    tvCheck->setChecked(true);
    EXPECT_EQ(chart->bands().size(), 1u);
}

TEST_F(SpectrumPageTest, WithoutAnAddressNothingRuns)
{
    ref->set(gSelectedAddressProvider, 0);
    spin(20ms);
    EXPECT_TRUE(home->addressLabel()->text().isEmpty());
    EXPECT_FALSE(home->runButton()->isEnabled());
}

TEST_F(SpectrumPageTest, ATapTunesTheReceiverOnlyWhenNoSweepRuns)
{
    select(5);
    click(home->runButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    QvLineChart* chart = home->chart()->chart();
    // Hidden (its layout kept): on this loaded test machine a repaint of the
    // whole page can outlast the tune command's 150 ms time-out.
    page->hide();
    const QPoint at = chart->toPixel({470.25, 30}).toPoint();
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    ASSERT_EQ(chart->tooltipLines().size(), 2);
    EXPECT_EQ(chart->tooltipLines()[0], QStringLiteral("470.250 MHz"));
    EXPECT_TRUE(chart->tooltipLines()[1].endsWith(QStringLiteral(" uV")));
    click(chart, at);
    ASSERT_TRUE(spinUntil([&] { return spectrum(5).frequency == 470.25; }))
        << spectrum(5).frequency;
    EXPECT_EQ(rig->bus->channel(5)->frequencyKhz(), 470250);
}

TEST_F(SpectrumPageTest, ExportWritesTheChosenFormatOrWarnsWithTheReason)
{
    select(6);
    click(home->runButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.csv"));
    QString suggested;
    FreqSpectrumHome::setSaveDialogForTests([&](QWidget*, const QString& name) {
        suggested = name;
        return std::optional{std::pair{path, SpectrumExport::Format::wirelessWorkbench}};
    });
    click(home->exportButton());
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("spectrum_06_")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // A point whose reply came after its time-out (a slow first frame of the
    // page) is not measured; every measured one is written, once.
    EXPECT_EQ(lines.size(), spectrum(6).measuredSpotCount() + 1);
    EXPECT_GE(lines.size(), 30);
    EXPECT_TRUE(lines[0].startsWith("470.000,-"));

    // A folder that does not exist: nothing written, a warning with the reason.
    const QString bad = dir.filePath(QStringLiteral("missing/scan.csv"));
    EXPECT_FALSE(home->exportTo(bad, SpectrumExport::Format::plainCsv));
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Could not save \"scan.csv\": "))) << snackText().toStdString();
}

TEST_F(SpectrumPageTest, AnExportLeavesOutThePointsWithoutAnAnswerAndSaysSo)
{
    select(7);
    // 470.400 never answers, not even when measured once more.
    const auto hook = QObject::connect(rig->bus.get(), &orvane::sim::SimBus::requestReceived, rig->bus.get(),
                                       [this](const orvane::sim::SimTrafficEntry& e) {
                                           // Lost on the wire; the link's probes afterwards are answered.
                                           if (e.address == 7 && e.letter == 'E' && e.request.startsWith('#')
                                               && e.request.mid(4).trimmed().toInt(nullptr, 16) * 25 == 470400)
                                               rig->bus->dropNextReply(7, '#', 'E');
                                       });
    page->hide(); // no repaint of the page may outlast a point's time-out
    click(home->runButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }, 10000ms));
    QObject::disconnect(hook);
    rig->bus->setChannelOnline(7, true);
    ASSERT_EQ(spectrum(7).unansweredPoints, 1);

    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("scan.csv"));
    ASSERT_TRUE(home->exportTo(plain, SpectrumExport::Format::plainCsv));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count("\r\n"), 1 + 40) << "the header and the forty answered points";
    EXPECT_FALSE(bytes.contains("470.400,"));
    EXPECT_EQ(snackText(), QStringLiteral("1 point had no answer and is not in the file"));

    // A Wireless Systems Manager file declares its step: no file with a hole.
    const QString wsm = dir.filePath(QStringLiteral("scan_wsm.csv"));
    spinUntil([] { return !QvSnackBar::isShowing(); }, 5s);
    EXPECT_FALSE(home->exportTo(wsm, SpectrumExport::Format::wirelessSystemsManager));
    EXPECT_FALSE(QFile::exists(wsm));
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Not saved: 1 point without an answer"))) << snackText().toStdString();
}

TEST(SpectrumChartTitles, LeftInMicrovoltsBottomOnlyTheEndsAbove400Mhz)
{
    EXPECT_EQ(FreqSpectrumChart::leftTitleWidgets(0), QStringLiteral("1"));
    EXPECT_EQ(FreqSpectrumChart::leftTitleWidgets(20.7), QStringLiteral("10"));
    EXPECT_EQ(FreqSpectrumChart::leftTitleWidgets(40), QStringLiteral("100"));
    EXPECT_EQ(FreqSpectrumChart::leftTitleWidgets(60), QStringLiteral("\nuV\n1000"));
    EXPECT_TRUE(FreqSpectrumChart::leftTitleWidgets(30).isEmpty());
    EXPECT_EQ(FreqSpectrumChart::bottomTitle(470, 470, 608), QStringLiteral("470.000"));
    EXPECT_EQ(FreqSpectrumChart::bottomTitle(608, 470, 608), QStringLiteral("608.000 MHz"));
    EXPECT_TRUE(FreqSpectrumChart::bottomTitle(500, 470, 608).isEmpty());
    EXPECT_TRUE(FreqSpectrumChart::bottomTitle(300, 300, 400).isEmpty()) << "400 MHz or below: no labels";
    EXPECT_TRUE(FreqSpectrumChart::bottomTitle(470, 470, 470).isEmpty());
}

} // namespace

// Continuous sweeps feed the traces pass after pass: a carrier heard in the
// first passes only stays in Max hold after Live has lost it; "Reset holds"
// begins them anew, and a single sweep is one pass.
TEST_F(SpectrumPageTest, MaxHoldKeepsACarrierThatLiveLostAndResetHoldsBeginsAnew)
{
    select(2);
    constexpr size_t kCarrier = 20; // 470.500 MHz on the 25 kHz grid
    FreqSpectrumNotifier& s = spectrum(2);
    for (SpectrumTrace t : {SpectrumTrace::live, SpectrumTrace::maxHold, SpectrumTrace::average, SpectrumTrace::minHold})
        ASSERT_TRUE(home->traceCheck(t)) << static_cast<int>(t);
    home->traceCheck(SpectrumTrace::average)->setChecked(true);
    home->traceCheck(SpectrumTrace::minHold)->setChecked(true);
    EXPECT_EQ(home->chart()->chart()->series().size(), 4u) << "every trace checked is drawn";

    home->sweepToggles()->button(1)->click(); // continuous
    click(home->runButton());
    // A slow machine may miss the carrier's point in a pass (no answer in time): a later one hears it.
    ASSERT_TRUE(spinUntil([&] {
        return s.traces.passes() >= 1 && s.traces.level(SpectrumTrace::maxHold, kCarrier) > 35.0;
    }, 20000ms)) << "the carrier was heard";
    ASSERT_TRUE(rig->bus->setCarrierLevel(QStringLiteral("big"), -100));
    const int passesWithout = s.traces.passes() + 2; // one may have begun with the carrier on
    // (and, on a slow machine, one in which the carrier's point was answered)
    ASSERT_TRUE(spinUntil([&] {
        return s.traces.passes() >= passesWithout && (*s.traceList(SpectrumTrace::live))[kCarrier].y() < 20.0;
    }, 20000ms)) << s.traces.passes() << " passes, live " << (*s.traceList(SpectrumTrace::live))[kCarrier].y();
    click(home->stopButton());
    ASSERT_TRUE(spinUntil([&] { return state() == SpectrumChartState::finish; }));
    // The stopped sweep's last exchange is over before the holds are looked at.
    ASSERT_TRUE(spinUntil([&] { return !notifier(2)._isScanningSpectrum; }, 5000ms));
    spin(200ms);

    const double live = (*s.traceList(SpectrumTrace::live))[kCarrier].y();
    const double max = (*s.traceList(SpectrumTrace::maxHold))[kCarrier].y();
    const double average = (*s.traceList(SpectrumTrace::average))[kCarrier].y();
    const double min = (*s.traceList(SpectrumTrace::minHold))[kCarrier].y();
    EXPECT_LT(live, 20.0) << "Live shows the last pass, without the carrier";
    EXPECT_GT(max, 35.0) << "Max hold keeps it";
    EXPECT_LT(min, 20.0);
    EXPECT_GT(average, min);
    EXPECT_LT(average, max);
    EXPECT_EQ(max, s.traces.level(SpectrumTrace::maxHold, kCarrier)) << "the chart's list follows the arithmetic";
    const int passes = s.traces.passes();
    EXPECT_GE(passes, 3);
    ASSERT_TRUE(spinUntil([&] { return home->passesText()->text().startsWith(QStringLiteral("%1 passes").arg(passes)); }));
    EXPECT_TRUE(home->passesText()->text().contains(QStringLiteral("holds 00:"))) << home->passesText()->text().toStdString();

    click(home->resetHoldsButton());
    EXPECT_EQ(s.traces.passes(), 0);
    EXPECT_EQ((*s.traceList(SpectrumTrace::maxHold))[kCarrier].y(), kUnmeasured);
    EXPECT_EQ((*s.traceList(SpectrumTrace::live))[kCarrier].y(), live) << "Live stays";
    EXPECT_TRUE(home->passesText()->text().startsWith(QStringLiteral("0 passes")));

    // The holds follow the chart: the reset's new lists are drawn.
    const auto& series = home->chart()->chart()->series();
    ASSERT_EQ(series.size(), 4u);
    EXPECT_TRUE(std::any_of(series.begin(), series.end(), [&](const QvChartSeries& x) {
        return x.spots == s.traceList(SpectrumTrace::maxHold);
    }));
}

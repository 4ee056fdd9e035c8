// The RF Monitor tab and its chart against the simulated bus: the 30-second
// window and its mm:ss labels on a controllable clock, one and two traces,
// taps only after Stop, drop-outs shaded, the controls by state, the guard
// that keeps the operator on the tab, and Save CSV.

#include "views/freq_monitor_rig.h"
#include "providers/long_operations.h"

using namespace orvane::test;
using namespace orvane::test::fm;
using namespace std::chrono_literals;

namespace {

// The chart's text and window rules are checked on their own, without the rig. 75 s gives 01:15,
// and 3725 s gives 62:05, because minutes keep counting past 60 rather than rolling into hours.
TEST(FreqMonitorChartRules, MinutesAndSecondsAndTheWindow)
{
    const std::vector<std::pair<int, const char*>> texts{
        {0, "00:00"}, {5, "00:05"}, {59, "00:59"}, {75, "01:15"}, {600, "10:00"}, {3725, "62:05"}};
    for (const auto& [s, t] : texts)
        EXPECT_EQ(FreqMonitorChart::formatSecondsToMinutesAndSeconds(s), QString::fromLatin1(t)) << s;

    // timeWindow(start, last) keeps [start, start + 30] while no more than 30 s have passed. At
    // 110 and at exactly 130 the window is 100 to 130.
    EXPECT_EQ(FreqMonitorChart::timeWindow(100, 110), std::make_pair(100.0, 130.0));
    EXPECT_EQ(FreqMonitorChart::timeWindow(100, 130), std::make_pair(100.0, 130.0));
    // Once more than 30 s have passed, the window follows the newest sample. Here 145.5 − 100 =
    // 45.5 > 30, so it spans 145.5 − 30 = 115.5 to 145.5.
    EXPECT_EQ(FreqMonitorChart::timeWindow(100, 145.5), std::make_pair(115.5, 145.5));
    // With no time elapsed the window still spans a full 30 s from the start.
    EXPECT_EQ(FreqMonitorChart::timeWindow(0, 0), std::make_pair(0.0, 30.0));
}

// A drop-out stretch opens at the first sample below the squelch. It closes at the x of the first
// sample at or above it.
TEST(FreqMonitorChartRules, DropOutsEndAtTheFirstSampleBackAboveTheSquelch)
{
    const std::vector<QPointF> a{{1, 30}, {2, 10}, {3, 11}, {4, 30}, {5, 5}, {6, 31}, {7, 9}};
    using Stretches = std::vector<std::pair<double, double>>;
    // With a squelch of 19.6, samples 2 and 3 (10, 11) are quiet until 4 comes back at 30, giving
    // {2, 4}. Sample 5 is closed by 6, giving {5, 6}. Sample 7 is never followed by a louder one,
    // so its stretch ends on itself, giving {7, 7}.
    EXPECT_EQ(FreqMonitorChart::dropOuts(a, nullptr, 19.6), (Stretches{{2, 4}, {5, 6}, {7, 7}}));
    // A squelch of 0 leaves no sample below it, so there are no stretches.
    EXPECT_EQ(FreqMonitorChart::dropOuts(a, nullptr, 0), Stretches{});
    // Two antennas: the receiver mutes only when both are below.
    const std::vector<QPointF> b{{1, 30}, {2, 25}, {3, 11}, {4, 30}, {5, 5}, {6, 31}, {7, 9}};
    // At x = 2 antenna B reads 25, above 19.6, so nothing mutes there. The first stretch therefore
    // starts at 3, where both read 11.
    EXPECT_EQ(FreqMonitorChart::dropOuts(a, &b, 19.6), (Stretches{{3, 4}, {5, 6}, {7, 7}}));
}


TEST_F(FreqMonitorViewTest, WindowIsTheFirst30SecondsThenTheLatestWithLabelsEveryFiveSeconds)
{
    auto& h = showHome(kDuv7, 500'000); // half a second per sample
    auto& m = monitor(kDuv7);
    auto& chart = *h.chart();
    click(h.runStopButton());
    EXPECT_EQ(h.runStopButton()->text(), QStringLiteral("Stop"));

    // 10 s after Run.
    ASSERT_TRUE(spinUntil([&] { return m.lastTime - m.startTime >= 10.0; }, 20s));
    // Ten seconds in, fewer than 30 s have elapsed, so the window is still anchored at the start
    // time.
    EXPECT_DOUBLE_EQ(chart.chart()->xMin(), m.startTime);
    EXPECT_DOUBLE_EQ(chart.chart()->xMax(), m.startTime + 30);
    // Labels fall every 5 s from the start, so 00:00 through 00:30 gives seven texts.
    EXPECT_EQ(bottomLabels(chart),
              QStringList({"00:00", "00:05", "00:10", "00:15", "00:20", "00:25", "00:30"}));

    // 45 s after Run: the latest 30 s, labelled with the seconds since the start.
    ASSERT_TRUE(spinUntil([&] { return m.lastTime - m.startTime >= 45.0; }, 20s));
    // Stopping freezes the recording, so the window checks below cannot race a new sample.
    stop();
    EXPECT_DOUBLE_EQ(chart.chart()->xMax(), m.lastTime);
    EXPECT_DOUBLE_EQ(chart.chart()->xMin(), m.lastTime - 30);
    const QStringList late = bottomLabels(chart);
    ASSERT_GE(late.size(), 6);
    // The last label is the elapsed time rounded, then cut down to a multiple of 5. For example,
    // 47.3 s rounds to 47, and 47 / 5 * 5 = 45 gives "00:45".
    EXPECT_EQ(late.back(), FreqMonitorChart::formatSecondsToMinutesAndSeconds(
                               int(std::round(m.lastTime - m.startTime)) / 5 * 5));
    QStringList once = late;
    // removeDuplicates returns how many entries it dropped, so 0 means no label text appears
    // twice.
    EXPECT_EQ(once.removeDuplicates(), 0) << "every text once";

    // Two traces in their colours, the squelch line, the selected sample's dots.
    const auto& series = chart.chart()->series();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].color, FreqMonitorChart::kColorA);
    EXPECT_EQ(series[1].color, FreqMonitorChart::kColorB);
    // The pointer comparison checks that the series and the monitor use one and the same point
    // list, not a copy.
    EXPECT_EQ(series[0].spots.get(), &m.spotsA) << "the chart shares the recording";
    // The squelch line is 6 + 6.8 × level dBuV. Level 2 gives 19.6, the value used in the drop-out
    // rules above.
    EXPECT_EQ(chart.chart()->threshold(), 6 + 6.8 * 2); // the rig's squelch level 2
    ASSERT_EQ(chart.chart()->markers().size(), 2u);
    // With no tap, the markers sit on the newest sample of each trace.
    EXPECT_EQ(chart.chart()->markers()[0].point, m.spotsA.back());
    EXPECT_EQ(chart.chart()->markers()[1].point, m.spotsB.back());
}

TEST_F(FreqMonitorViewTest, OneTraceForDuv8AndTheTabsTexts)
{
    auto& h = showHome(kDuv8);
    auto& m = monitor(kDuv8);
    EXPECT_FALSE(h.isDualAntenna());
    EXPECT_EQ(h.valueBox()->width(), FreqMonitorHome::kBoxWidthSingle);
    EXPECT_FALSE(h.uvLabelB()->isVisible());
    EXPECT_EQ(h.addressLabel()->text(), QStringLiteral("01"));
    EXPECT_TRUE(h.frequencyLabel()->text().endsWith(QStringLiteral(" MHz")));
    EXPECT_EQ(h.uvLabelA()->text(), QStringLiteral("1.0 uV")) << "no selection shows 0 dBuV";
    EXPECT_EQ(h.sqMeter()->value(), 2);
    EXPECT_FALSE(h.clearButton()->isVisible());
    EXPECT_FALSE(h.saveButton()->isVisible());

    // After record, the monitor is stopped, which is why Run is offered again below and Clear and
    // Save appear.
    record(m, 4);
    EXPECT_EQ(h.chart()->chart()->series().size(), 1u);
    EXPECT_TRUE(m.spotsB.empty());
    EXPECT_EQ(h.uvLabelA()->text(), VorelHelper::getString_uV_from_dBuV(m.spotsA.back().y()));
    EXPECT_EQ(h.dbmLabelA()->text(), VorelHelper::getString_dBm_From_dBuV(m.spotsA.back().y()));
    EXPECT_EQ(h.runStopButton()->text(), QStringLiteral("Run"));
    EXPECT_TRUE(h.clearButton()->isVisible());
    EXPECT_TRUE(h.saveButton()->isVisible());
    EXPECT_TRUE(h.saveButton()->isEnabled());

    click(h.clearButton());
    // Clear resets the chart state to none. That hides Clear again and brings the strength back to
    // the no-selection text.
    EXPECT_EQ(m.chartState, SpectrumChartState::none);
    EXPECT_FALSE(h.clearButton()->isVisible());
    EXPECT_EQ(h.uvLabelA()->text(), QStringLiteral("1.0 uV"));

    // An address without a channel: 626.000 MHz, Run still offered, nothing happens.
    ref->set(gSelectedAddressProvider, 64);
    EXPECT_EQ(h.frequencyLabel()->text(), QStringLiteral("626.000 MHz"));
    EXPECT_EQ(h.sqMeter()->value(), 0);
    click(h.runStopButton());
    EXPECT_EQ(monitor(64).chartState, SpectrumChartState::none);
    ref->set(gSelectedAddressProvider, 0);
    // Address 0 means no channel is selected: the label empties and Run is disabled.
    EXPECT_EQ(h.addressLabel()->text(), QString());
    EXPECT_FALSE(h.runStopButton()->isEnabled());
}

TEST_F(FreqMonitorViewTest, TapsSelectOnlyAfterStopAndTheStrengthGroupFollows)
{
    auto& h = showHome(kDuv7, 1'000'000);
    auto& m = monitor(kDuv7);
    QvLineChart& chart = *h.chart()->chart();
    // The event builder sets buttons by type. A move carries no button. A release names LeftButton
    // as the changed button with none still held. Any other type holds LeftButton.
    const auto hover = [&](QEvent::Type type, QPointF pos) {
        QMouseEvent e(type, pos, chart.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &e);
    };
    click(h.runStopButton());
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= 6; }, 20s));
    // While running: no tooltip, a tap selects nothing.
    const QPointF third = chart.toPixel(m.spotsA[2]);
    hover(QEvent::MouseMove, third);
    EXPECT_TRUE(chart.tooltipLines().isEmpty());
    hover(QEvent::MouseButtonRelease, third);
    // While running, the selection keeps following the newest sample. It is only required not to
    // fall back, not to stay equal.
    const int selectedWhileRunning = m.selectedIndex;
    stop();
    EXPECT_GE(m.selectedIndex, selectedWhileRunning) << "a tap moved the selection while running";
    // On Stop, the selection rests on the last recorded sample.
    EXPECT_EQ(m.selectedIndex, int(m.spotsA.size()) - 1);

    // After Stop: the tooltip shows both strengths; the tap selects that sample.
    hover(QEvent::MouseMove, chart.toPixel(m.spotsA[2]));
    const QStringList lines = chart.tooltipLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], VorelHelper::getString_uV_from_dBuV(m.spotsA[2].y()));
    EXPECT_EQ(lines[1], VorelHelper::getString_uV_from_dBuV(m.spotsB[2].y()));
    EXPECT_EQ(h.chart()->tooltipIndex(), 2);
    hover(QEvent::MouseButtonRelease, chart.toPixel(m.spotsA[2]));
    // The tap's selection is waited for rather than read at once.
    ASSERT_TRUE(spinUntil([&] { return m.selectedIndex == 2; }));
    EXPECT_EQ(m.selectedTime, m.spotsA[2].x());
    EXPECT_EQ(h.uvLabelA()->text(), VorelHelper::getString_uV_from_dBuV(m.spotsA[2].y()));
    EXPECT_EQ(h.uvLabelB()->text(), VorelHelper::getString_uV_from_dBuV(m.spotsB[2].y()));
    EXPECT_EQ(h.dbmLabelB()->text(), VorelHelper::getString_dBm_From_dBuV(m.spotsB[2].y()));
    ASSERT_EQ(chart.markers().size(), 2u);
    EXPECT_EQ(chart.markers()[0].point, m.spotsA[2]);
}

TEST_F(FreqMonitorViewTest, ADropOutBelowTheSquelchIsShaded)
{
    auto& h = showHome(kDuv8, 500'000);
    auto& m = monitor(kDuv8);
    QvLineChart& chart = *h.chart()->chart();
    click(h.runStopButton());
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= 4; }, 20s));
    EXPECT_TRUE(chart.bands().empty());

    // Every transmitter on the frequency goes quiet for a while.
    for (int a : rig->bus->addresses())
        rig->bus->setTransmitterOn(a, false);
    // The count at the moment the transmitters go quiet marks where the quiet samples begin.
    const auto quietFrom = m.spotsA.size();
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= quietFrom + 4; }, 20s));
    for (int a : rig->bus->addresses())
        rig->bus->setTransmitterOn(a, true);
    // Waiting until the newest sample is above 20 dBuV, which is over the 19.6 squelch, ensures
    // the drop-out stretch has closed.
    ASSERT_TRUE(spinUntil([&] { return m.spotsA.size() >= quietFrom + 10 && m.spotsA.back().y() > 20; }, 20s));
    stop();

    ASSERT_EQ(chart.bands().size(), 1u);
    const auto& band = chart.bands().front();
    EXPECT_EQ(band.color, FreqMonitorChart::kDropOutColor);
    // It starts at the first quiet sample and ends at the first one back.
    const auto first = std::find_if(m.spotsA.begin(), m.spotsA.end(), [&](const QPointF& p) {
        return p.y() < *chart.threshold();
    });
    ASSERT_NE(first, m.spotsA.end());
    EXPECT_EQ(band.from, first->x());
    // The end is searched for only after the first quiet sample, using the same at-or-above rule
    // as the chart rules.
    const auto back = std::find_if(first, m.spotsA.end(), [&](const QPointF& p) { return p.y() >= *chart.threshold(); });
    ASSERT_NE(back, m.spotsA.end());
    EXPECT_EQ(band.to, back->x());

    // The squelch line follows the level, and the shading follows the line:
    // at level 5 (40 dBuV) the quiet stretch is still the only drop-out.
    const QvChartBand before = band;
    // Three presses raise the squelch from level 2 to 5, which is 6 + 6.8 × 5 = 40 dBuV.
    for (int i = 0; i < 3; ++i)
        click(h.sqUpButton());
    ASSERT_TRUE(spinUntil([&] { return chart.threshold() == 6 + 6.8 * 5; }, 5s));
    // The first sample lies above 40, so the raised line cannot open a new stretch at the very
    // start.
    ASSERT_GT(m.spotsA.front().y(), 40.0);
    ASSERT_EQ(chart.bands().size(), 1u);
    EXPECT_EQ(chart.bands().front(), before);
}

TEST_F(FreqMonitorViewTest, GuardKeepsTheOperatorOnTheTabWhileRecordingAndBusyLocksRun)
{
    auto& h = showHome(kDuv8);
    auto& m = monitor(kDuv8);
    click(h.runStopButton());
    ASSERT_EQ(m.chartState, SpectrumChartState::running);
    // Moving the analysis tab to index 0 during a recording is refused. One request back to tab 1
    // is recorded, and a snack bar explains why.
    ref->set(gFrAnTabProvider, 0);
    EXPECT_EQ(tabRequests, std::vector<int>{1});
    EXPECT_TRUE(QvSnackBar::isShowing());
    stop();
    ref->set(gFrAnTabProvider, 1);
    // After Stop the same move passes through, and no second request appears.
    ref->set(gFrAnTabProvider, 0);
    EXPECT_EQ(tabRequests, std::vector<int>{1}) << "no guard once stopped";

    // The busy hold disables Run and both squelch buttons until it is released.
    auto busyHold = LongOperations::of(*ref).holdBusy(2);
    EXPECT_FALSE(h.runStopButton()->isEnabled());
    EXPECT_FALSE(h.sqUpButton()->isEnabled());
    EXPECT_FALSE(h.sqDownButton()->isEnabled());
    busyHold.release();
    EXPECT_TRUE(h.runStopButton()->isEnabled());
    EXPECT_TRUE(h.sqUpButton()->isEnabled());
}

TEST_F(FreqMonitorViewTest, SaveCsvWritesTheRecordingOrSaysWhyNot)
{
    auto& h = showHome(kDuv7);
    auto& m = monitor(kDuv7);
    record(m, 3);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString offered;
    // The dialog answer has no extension. The file is expected at evidence.csv, so the save adds
    // ".csv".
    QString answer = dir.filePath(QStringLiteral("evidence"));
    FreqMonitorHome::setSaveDialogForTests([&](QWidget*, const QString& suggested) {
        offered = suggested;
        return answer;
    });
    click(h.saveButton());
    // The suggested name starts with the rf_monitor_ prefix and a two-digit number.
    EXPECT_TRUE(offered.startsWith(QStringLiteral("rf_monitor_05_"))) << offered.toStdString();
    QFile f(dir.filePath(QStringLiteral("evidence.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Rows end in CRLF, so splitting on '\n' gives the header, one piece per sample, and an empty
    // piece after the last break. For example, 3 samples give 5 pieces.
    ASSERT_EQ(lines.size(), qsizetype(m.spotsA.size()) + 2); // header, samples, the empty rest
    // Each piece keeps the '\r' of its CRLF ending.
    EXPECT_EQ(lines[0], QByteArray("time_s,a_dbuv,b_dbuv\r"));
    EXPECT_EQ(lines[1].count(','), 2);
    EXPECT_FALSE(lines[1].endsWith(",\r")) << "two antennas: b is filled";

    // A folder that is not there: a warning, no file.
    answer = dir.filePath(QStringLiteral("missing/evidence.csv"));
    // The earlier snack bar must close first, so that current() is the warning from this save.
    spinUntil([] { return !QvSnackBar::isShowing(); }, 5s);
    click(h.saveButton());
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_TRUE(QvSnackBar::current()->text().startsWith(QStringLiteral("Could not save the recording")));
    EXPECT_FALSE(QFile::exists(answer));
}

TEST_F(FreqMonitorViewTest, SaveCsvWritesTheWholeRecordingWhileTheChartKeepsItsWindow)
{
    auto& h = showHome(kDuv7, 1'000'000); // one second per sample
    auto& m = monitor(kDuv7);
    click(h.runStopButton());
    ASSERT_TRUE(spinUntil([&] { return m.lastTime - m.startTime >= 80; }, 30s));
    stop();
    // At one sample per second, the sample count is the elapsed time rounded. For example, 80.2 s
    // gives 80 rows.
    const auto samples = static_cast<qsizetype>(std::llround(m.lastTime - m.startTime));
    // The chart's list spans at most 60 s, while the recording runs past 80 s. The CSV must come
    // from the full recording, not the chart's list.
    EXPECT_LE(m.spotsA.back().x() - m.spotsA.front().x(), 60.0) << "the chart keeps its window";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("long.csv"));
    FreqMonitorHome::setSaveDialogForTests([&](QWidget*, const QString&) { return path; });
    click(h.saveButton());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), samples + 2) << "header, every sample, the empty rest";
    EXPECT_EQ(lines[0], QByteArray("time_s,a_dbuv,b_dbuv\r"));
    // Times are written relative to the start with three decimals. The first sample arrives one
    // second after Run.
    EXPECT_TRUE(lines[1].startsWith("1.000,")) << lines[1].toStdString();
    // Row index samples is the last data row, so its time is samples seconds; for example, 80
    // gives "80.000,".
    EXPECT_TRUE(lines[samples].startsWith(QByteArray::number(samples) + ".000,"));
}

} // namespace

// The Coordination tab of the Frequency Analysis page against the simulator:
// a deploy with one receiver that never hears its write (its row red with the
// reason, the others tuned), an imported scan drawn as the grey reference with
// its message, a click on the TV band marking a channel that Calculate then
// avoids, and a typed exclusion that is refused with a message.

#include "views/view_rig.h"

#include "my_uikits/qv_line_chart.h"
#include "my_uikits/qv_snack_bar.h"
#include "providers/coordination_notifier.h"
#include "providers/tv_channel_notifier.h"
#include "utils/filepath_helper.h"
#include "utils/qv_shared_preferences.h"
#include "views/coordination_chart.h"
#include "views/coordination_home.h"
#include "views/frequency_analysis_page.h"
#include "views/monitor_channel_widget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

using Model = CoordinationTableModel;

// Every receiver tunes 470.000-486.000 MHz (TV channels 21 and 22 of the
// European plan); the transmitters are off, so the band is quiet.
void coordinationBand(orvane::sim::SimScenario& s)
{
    s.noiseFloorDbuv = 0;
    s.jitterDb = 0;
    for (auto& u : s.units)
        for (auto& c : u.channels) {
            c.steps = 640;
            c.transmitter.on = false;
        }
}

class CoordinationViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        FilePathHelper::setAppDataFolderOverride(settingsDir.path());
        QvSharedPreferences::resetShared();
    }
    void TearDown() override
    {
        ViewTest::TearDown();
        CoordinationHome::setOpenDialogForTests({});
        CoordinationHome::setSaveDialogForTests({});
        QvSharedPreferences::resetShared();
        FilePathHelper::clearAppDataFolderOverride();
    }
    void destroyWidgets() override
    {
        page.reset();
        if (auto* bar = QvSnackBar::current())
            bar->dismiss();
    }

    // Receivers 1-4 on the bus (a request the filter names never reaches it),
    // the page on its Coordination tab, receiver 01 the measuring one.
    void open(SimRequestFilter drop = {})
    {
        rig = std::make_unique<SimRig>(addressRange(1, 4), 0.0, std::map<int, double>{}, kViewPort, coordinationBand);
        rig->port.reset();
        rig->port = std::make_unique<SimPort>(kViewPort, rig->bus.get(), std::move(drop));
        auto scanning = VorelProviders::startScan(*ref);
        ASSERT_TRUE(spinUntil([&] { return ref->read(VorelProviders::chInfoListProvider).size() == 4; }, 20000ms));
        VorelProviders::stopScan();
        ASSERT_TRUE(spinUntil([&] { return scanning.isReady(); }, 20000ms));
        run(ref->notifier(gTvChannelProvider).setCountry(QStringLiteral("europe")));

        ref->set(gHomeTabProvider, 1);
        page = std::make_unique<FrequencyAnalysisPage>(*ref, [this](int i) { ref->set(gHomeTabProvider, i); });
        page->resize(1400, 1000);
        page->show();
        page->setTabIndex(FrequencyAnalysisPage::coordination);
        ASSERT_EQ(page->tabBar()->tabText(FrequencyAnalysisPage::coordination), QStringLiteral("Coordination"));
        home = page->coordinationHome();
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(home->isVisible());
        ref->set(gSelectedAddressProvider, 1);
        ASSERT_TRUE(spinUntil([&] { return home->chart()->highMhz() == 486.0; }));
    }
    CoordinationNotifier& coordination() { return ref->notifier(gCoordinationProvider); }
    QVariant cell(int address, int column, int role = Qt::DisplayRole)
    {
        for (int row = 0; row < home->model()->rowCount(); ++row)
            if (home->model()->index(row, Model::ColAddress).data().toInt() == address)
                return home->model()->index(row, column).data(role);
        return {};
    }
    void calculate()
    {
        ASSERT_TRUE(home->calculateButton()->isEnabled());
        click(home->calculateButton());
        EXPECT_TRUE(coordination().isCalculating());
        ASSERT_TRUE(spinUntil([&] { return !coordination().isCalculating(); }, 20000ms));
    }

    QTemporaryDir settingsDir;
    std::unique_ptr<FrequencyAnalysisPage> page;
    CoordinationHome* home = nullptr;
};

TEST_F(CoordinationViewTest, DeployShowsTheFailedRowInRedWithItsReasonAndTunesTheOthers)
{
    auto deaf = std::make_shared<bool>(false);
    open([deaf](const QByteArray& request) { return *deaf && request.startsWith("#03E"); });
    EXPECT_FALSE(home->deployButton()->isEnabled()) << "nothing to deploy before a calculation";
    calculate();
    EXPECT_EQ(home->resultLabel()->text(), QStringLiteral("All 4 receivers have a frequency."));
    ASSERT_TRUE(home->deployButton()->isEnabled());
    EXPECT_EQ(home->chart()->markers().size(), 4u);
    const int before3 = rig->bus->channel(3)->frequencyKhz();
    // Two strips of the Monitor page.
    MonitorChannelWidget strip1(*ref, 1), strip3(*ref, 3);
    ASSERT_TRUE(spinUntil([&] { return !strip1.frequencyText().isEmpty() && !strip3.frequencyText().isEmpty(); }));
    const QString strip3Before = strip3.frequencyText();

    *deaf = true;
    click(home->deployButton());
    EXPECT_TRUE(coordination().isDeploying());
    EXPECT_FALSE(home->calculateButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !coordination().isDeploying(); }, 20000ms));

    EXPECT_EQ(cell(3, Model::ColDeploy).toString(),
              QStringLiteral("failed: The receiver did not confirm the frequency write"));
    for (int column = 0; column < Model::kColumnCount; ++column) {
        EXPECT_EQ(cell(3, column, Qt::ForegroundRole).value<QColor>(), Model::kFailedText) << column;
        EXPECT_EQ(cell(3, column, Qt::BackgroundRole).value<QColor>(), Model::kFailedBackground) << column;
    }
    EXPECT_EQ(rig->bus->channel(3)->frequencyKhz(), before3);
    EXPECT_EQ(strip3.frequencyText(), strip3Before);
    EXPECT_TRUE(strip1.frequencyText().contains(cell(1, Model::ColNew).toString())) << strip1.frequencyText().toStdString();
    EXPECT_TRUE(home->resultLabel()->text().endsWith(QStringLiteral("\nDeploy: 1 receiver not written (red).")));
    for (int a : {1, 2, 4}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(cell(a, Model::ColDeploy).toString(), QStringLiteral("written"));
        EXPECT_NE(cell(a, Model::ColAddress, Qt::ForegroundRole).value<QColor>(), Model::kFailedText);
        const QString shown = cell(a, Model::ColNew).toString();
        // The receiver is tuned there; the channel's state and the table's
        // current column (what the Monitor strips show) follow.
        EXPECT_EQ(QString::number(rig->bus->channel(a)->frequencyKhz() / 1000.0, 'f', 3), shown);
        EXPECT_EQ(QString::number(notifier(a).frequency, 'f', 3), shown);
        EXPECT_EQ(cell(a, Model::ColCurrent).toString(), shown);
    }
}

TEST_F(CoordinationViewTest, AnImportedScanIsDrawnAsTheGreyReferenceWithItsMessageUntilCleared)
{
    open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("venue.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MHz,dBm\n");
        for (int khz = 470000; khz <= 486000; khz += 100)
            f.write(QByteArray::number(khz / 1000.0, 'f', 3) + (khz == 476000 ? ",-60\n" : ",-105\n"));
    }
    EXPECT_FALSE(home->clearReferenceButton()->isEnabled());
    CoordinationHome::setOpenDialogForTests([&](QWidget*, const QString&) { return path; });
    click(home->importButton());

    const auto& series = home->chart()->chart()->series();
    ASSERT_FALSE(series.empty());
    EXPECT_EQ(series.front().color, CoordinationChart::kReferenceColor);
    EXPECT_EQ(series.front().spots->size(), 161u);
    EXPECT_DOUBLE_EQ(series.front().spots->at(60).y(), 47.0); // -60 dBm
    EXPECT_EQ(series.back().color, FreqSpectrumChart::kTraceColor) << "the live trace is drawn over it";
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_TRUE(QvSnackBar::current()->text().startsWith(QStringLiteral("venue.csv: Read 161 points")));
    EXPECT_TRUE(QvSnackBar::current()->text().contains(QStringLiteral("dBm")));
    EXPECT_TRUE(home->scanLabel()->text().contains(QStringLiteral("Reference (grey): venue.csv: Read 161 points")));
    // Its carrier is above the threshold: shaded as an exclusion.
    bool shaded = false;
    for (const QvChartBand& b : home->chart()->chart()->bands())
        shaded = shaded || (b.color == CoordinationChart::kCarrierZoneColor && b.from < 476.0 && b.to > 476.0);
    EXPECT_TRUE(shaded);

    ASSERT_TRUE(home->clearReferenceButton()->isEnabled());
    click(home->clearReferenceButton());
    for (const QvChartSeries& s : home->chart()->chart()->series())
        EXPECT_NE(s.color, CoordinationChart::kReferenceColor);
    EXPECT_FALSE(home->scanLabel()->text().contains(QStringLiteral("Reference")));
    EXPECT_FALSE(home->clearReferenceButton()->isEnabled());
}

TEST_F(CoordinationViewTest, ABrokenScanFileIsRefusedWithTheReasonAndLeavesTheReference)
{
    open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MHz,dBuV\n470.000,abc\n");
    }
    CoordinationHome::setOpenDialogForTests([&](QWidget*, const QString&) { return path; });
    click(home->importButton());
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_TRUE(QvSnackBar::current()->text().startsWith(QStringLiteral("\"broken.csv\" was not read: ")));
    EXPECT_FALSE(coordination().hasReference());
    for (const QvChartSeries& s : home->chart()->chart()->series())
        EXPECT_NE(s.color, CoordinationChart::kReferenceColor);
}

TEST_F(CoordinationViewTest, AClickOnTheTvBandMarksTheChannelHatchedAndCalculateAvoidsIt)
{
    open();
    QWidget* band = home->chart()->tvBand();
    const int x21 = static_cast<int>(home->chart()->xOfMhz(474.0));
    EXPECT_EQ(home->chart()->tvChannelAtX(x21), 21);
    click(band, QPoint(x21, band->height() / 2));
    EXPECT_EQ(home->chart()->unusableTvChannels(), std::set<int>{21});
    EXPECT_TRUE(coordination().isTvChannelUnusable(21));

    calculate();
    ASSERT_EQ(coordination().placed(), 4);
    for (long long khz : home->chart()->markers()) {
        EXPECT_GE(khz, 478000) << khz;
        EXPECT_LE(khz, 486000) << khz;
    }
    // 486.000 MHz is the lower edge of channel 23.
    for (int a = 1; a <= 4; ++a)
        EXPECT_NE(cell(a, Model::ColTv).toString(), QStringLiteral("21")) << a;

    // A second click frees it again.
    click(band, QPoint(x21, band->height() / 2));
    EXPECT_TRUE(home->chart()->unusableTvChannels().empty());
    EXPECT_FALSE(coordination().isTvChannelUnusable(21));
}

TEST_F(CoordinationViewTest, ATypedExclusionThatIsNoRangeGetsAMessageAndChangesNothing)
{
    open();
    const auto bandsBefore = home->chart()->chart()->bands();
    home->exclusionEdit()->setText(QStringLiteral("481-480"));
    click(home->addExclusionButton());
    EXPECT_EQ(home->exclusionMessage()->text(),
              QStringLiteral("\"481-480\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000"));
    EXPECT_EQ(home->exclusionEdit()->text(), QStringLiteral("481-480")) << "kept for mending";
    EXPECT_TRUE(coordination().typedExclusions().empty());
    EXPECT_EQ(home->chart()->chart()->bands(), bandsBefore);
    EXPECT_TRUE(home->exclusionList()->text().isEmpty());

    home->exclusionEdit()->setText(QStringLiteral("480-481"));
    click(home->addExclusionButton());
    EXPECT_TRUE(home->exclusionMessage()->text().isEmpty());
    EXPECT_TRUE(home->exclusionEdit()->text().isEmpty());
    EXPECT_EQ(home->exclusionList()->text(), QStringLiteral("480.000-481.000"));
    EXPECT_EQ(home->chart()->chart()->bands().size(), bandsBefore.size() + 1);
    EXPECT_EQ(home->chart()->chart()->bands().back(),
              (QvChartBand{480.0, 481.0, CoordinationChart::kTypedZoneColor, QString()}));
}

TEST_F(CoordinationViewTest, WhenFewerFitThanReceiversTheTabSaysHowManyWerePlaced)
{
    open();
    // 480.025-486.000 MHz left with 3 MHz between carriers: room for two.
    home->exclusionEdit()->setText(QStringLiteral("470-480"));
    click(home->addExclusionButton());
    home->spacingBox()->setValue(3000);
    calculate();
    EXPECT_EQ(home->resultLabel()->text(), QStringLiteral("Only 2 of 4 frequencies fit: 2 receivers have none.\n"
                                                          "Loosen a rule, free a TV channel or remove an exclusion."));
    EXPECT_EQ(home->chart()->markers().size(), 2u);
    int without = 0;
    for (int a = 1; a <= 4; ++a)
        if (cell(a, Model::ColNew).toString().isEmpty()) {
            ++without;
            EXPECT_EQ(cell(a, Model::ColDeploy).toString(), QStringLiteral("No compatible frequency left in its range"));
        }
    EXPECT_EQ(without, 2);
}

TEST_F(CoordinationViewTest, TheRuleFieldsShowTheDefaultsAndFeedTheCalculation)
{
    open();
    EXPECT_EQ(home->spacingBox()->value(), 350);
    EXPECT_EQ(home->im3Box()->value(), 100);
    EXPECT_EQ(home->im3x3Box()->value(), 50);
    EXPECT_FALSE(home->im5Check()->isChecked());
    EXPECT_EQ(home->im5Box()->value(), 50);
    home->spacingBox()->setValue(3000);
    EXPECT_EQ(coordination().rules().spacingKhz, 3000);
    calculate();
    // 16 MHz with 3 MHz between carriers leaves room for at most 6; 4 fit.
    const auto& m = home->chart()->markers();
    ASSERT_EQ(m.size(), 4u);
    for (size_t i = 0; i < m.size(); ++i)
        for (size_t j = i + 1; j < m.size(); ++j)
            EXPECT_GE(std::llabs(m[i] - m[j]), 3000);
}

} // namespace

namespace {

TEST_F(CoordinationViewTest, AnUncheckedReceiverStaysWhereItIsAsAFixedTransmitterAndTheListIsExported)
{
    open();
    // Unchecking a row in the table, as in the scanner panel's multi-select.
    int row4 = -1;
    for (int row = 0; row < home->model()->rowCount(); ++row)
        if (home->model()->index(row, Model::ColAddress).data().toInt() == 4)
            row4 = row;
    ASSERT_GE(row4, 0);
    EXPECT_EQ(home->allReceiversBox()->checkState(), Qt::Checked);
    ASSERT_TRUE(home->model()->setData(home->model()->index(row4, Model::ColAddress), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(home->allReceiversBox()->checkState(), Qt::PartiallyChecked);
    const int fixed = rig->bus->channel(4)->frequencyKhz();
    calculate();
    EXPECT_EQ(home->resultLabel()->text(), QStringLiteral("All 3 receivers have a frequency."));
    EXPECT_EQ(cell(4, Model::ColNew).toString(), QStringLiteral("fixed"));
    ASSERT_EQ(home->chart()->markers().size(), 3u);
    for (long long khz : home->chart()->markers())
        EXPECT_GE(std::llabs(khz - fixed), 350) << khz;

    QTemporaryDir dir;
    CoordinationHome::setSaveDialogForTests([&](QWidget*, const QString& suggested) {
        EXPECT_EQ(suggested, QStringLiteral("coordination.csv"));
        return dir.filePath(QStringLiteral("show.csv"));
    });
    ASSERT_TRUE(home->exportButton()->isEnabled());
    click(home->exportButton());
    QFile csv(dir.filePath(QStringLiteral("show.csv"))), plain(dir.filePath(QStringLiteral("show.txt")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), coordination().listCsv());
    EXPECT_EQ(plain.readAll(), coordination().listPlain());
    EXPECT_EQ(coordination().listPlain().count('\n'), 3);
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_EQ(QvSnackBar::current()->text(), QStringLiteral("Saved \"show.csv\" and \"show.txt\"."));

    // A CSV given the plain list's name keeps its content: the list goes beside it.
    ASSERT_TRUE(home->exportListTo(dir.filePath(QStringLiteral("list.txt"))));
    QFile named(dir.filePath(QStringLiteral("list.txt"))), beside(dir.filePath(QStringLiteral("list-list.txt")));
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
    EXPECT_EQ(named.readAll(), coordination().listCsv());
    EXPECT_EQ(beside.readAll(), coordination().listPlain());

    // "All receivers" on a partly checked list chooses every receiver again.
    click(home->allReceiversBox());
    EXPECT_EQ(home->allReceiversBox()->checkState(), Qt::Checked);
    EXPECT_EQ(coordination().chosenAddresses().size(), 4u);
}

} // namespace

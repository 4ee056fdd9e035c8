// The Coordination tab of the Frequency Analysis page against the simulator:
// a deploy with one receiver that never hears its write (its row red with the
// reason, the others tuned), an imported scan drawn as the grey reference with
// its message, a click on the TV band marking a channel that Calculate then
// avoids, and a typed exclusion that is refused with a message.

#include "views/view_rig.h"

#include "my_uikits/qv_line_chart.h"
#include "my_uikits/qv_question_dialog.h"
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
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

using Model = CoordinationTableModel;

// Returns the first visible top-level widget of type T, or nullptr when none is shown. The tests
// use it to find the Deploy question, which opens as its own window rather than inside the page.
template <typename T>
T* openTopLevel()
{
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// With ORVANE_SHOTS set, the screen as the test leaves it, for a person to look at.
void grabTo(QWidget* w, const char* path)
{
    // Saves only when the variable is set, whatever its value. Without it the call does nothing,
    // so tests can leave these calls in place.
    if (qEnvironmentVariableIsSet("ORVANE_SHOTS"))
        w->grab().save(QString::fromUtf8(path));
}

// Every receiver tunes 470.000-486.000 MHz (TV channels 21 and 22 of the
// European plan); the transmitters are off, so the band is quiet.
void coordinationBand(orvane::sim::SimScenario& s)
{
    // A zero noise floor and zero jitter keep every reading the same from sweep to sweep, so the
    // chart and calculation results do not vary between runs.
    s.noiseFloorDbuv = 0;
    s.jitterDb = 0;
    for (auto& u : s.units)
        for (auto& c : u.channels) {
            // 640 steps over the 16 MHz named above gives a 25 kHz grid. The 480.025 MHz mentioned
            // in a later test is the first step above an exclusion that ends at 480.
            c.steps = 640;
            c.transmitter.on = false;
        }
}

// Fixture shared by every test here. open() builds the simulator, the scan and the page. The
// helpers read the table by receiver address and run a calculation to its end.
class CoordinationViewTest : public ViewTest {
protected:
    // Settings go into this test's own temporary folder, and the shared preferences are reset, so
    // nothing stored by an earlier test is read back.
    void SetUp() override
    {
        ViewTest::SetUp();
        FilePathHelper::setAppDataFolderOverride(settingsDir.path());
        QvSharedPreferences::resetShared();
    }
    // The test hooks are static, so they are cleared after the base teardown. Otherwise the
    // dialog, confirm and engine replacements set by one test would still be in effect in the next
    // one.
    void TearDown() override
    {
        ViewTest::TearDown();
        CoordinationHome::setOpenDialogForTests({});
        CoordinationHome::setSaveDialogForTests({});
        CoordinationHome::setDeployConfirmForTests({});
        CoordinationNotifier::setEngineForTests({});
        QvSharedPreferences::resetShared();
        FilePathHelper::clearAppDataFolderOverride();
    }
    // The page is destroyed before anything else the base class releases, and any snack bar still
    // showing is dismissed so a later test's QvSnackBar::current() sees only its own message.
    void destroyWidgets() override
    {
        page.reset();
        if (auto* bar = QvSnackBar::current())
            bar->dismiss();
    }

    // Receivers 1-4 on the bus (on the frequencies `freeMhz` names, else
    // their presets; a request the filter names never reaches it), the page
    // on its Coordination tab, receiver 01 the measuring one. Every chosen
    // receiver moves unless `moveAll` is false (the tab's default), and the
    // Deploy question is answered yes unless `confirm` is false.
    void open(SimRequestFilter drop = {}, const std::map<int, double>& freeMhz = {}, bool moveAll = true,
              bool confirm = true)
    {
        // Without this hook, Deploy would open a real question dialog and wait for someone to
        // answer it. With confirm false, the test answers that dialog itself.
        if (confirm)
            CoordinationHome::setDeployConfirmForTests(
                [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; });
        // Receivers at addresses 1 to 4, each tuned to its freeMhz entry when one is given, with
        // coordinationBand applied to the scenario.
        rig = std::make_unique<SimRig>(addressRange(1, 4), 0.0, freeMhz, kViewPort, coordinationBand);
        // The rig's own port is released before a new one is made on the same kViewPort, so two
        // ports never exist at once. The new port carries the test's request filter.
        rig->port.reset();
        rig->port = std::make_unique<SimPort>(kViewPort, rig->bus.get(), std::move(drop));
        // The scan must list all four channels before it is stopped. Only then are all four
        // receivers known to the page and its table.
        auto scanning = VorelProviders::startScan(*ref);
        ASSERT_TRUE(spinUntil([&] { return ref->read(VorelProviders::chInfoListProvider).size() == 4; }, 20000ms));
        VorelProviders::stopScan();
        ASSERT_TRUE(spinUntil([&] { return scanning.isReady(); }, 20000ms));
        // The European plan is what makes 470-486 MHz read as TV channels 21 and 22 on the chart's
        // band.
        run(ref->notifier(gTvChannelProvider).setCountry(QStringLiteral("europe")));

        // The page's callback writes the tab back into gHomeTabProvider, so the provider and the
        // page stay in step.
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
        // The chart's range reaches 486 MHz only once receiver 01's band has been read. Waiting
        // for it keeps later clicks from landing on an empty chart.
        ASSERT_TRUE(spinUntil([&] { return home->chart()->highMhz() == 486.0; }));
        // A checked box means only conflicts move. It is clicked only when its state equals
        // moveAll. For example, with moveAll true and the box checked, one click unchecks it, and
        // moveOnlyConflicts() then reads false.
        if (home->moveOnlyConflictsBox()->isChecked() == moveAll)
            click(home->moveOnlyConflictsBox());
        ASSERT_EQ(coordination().moveOnlyConflicts(), !moveAll);
    }
    CoordinationNotifier& coordination() { return ref->notifier(gCoordinationProvider); }
    // Rows are matched on the address column rather than on row position. An address with no row
    // gives an invalid QVariant, which converts to an empty string or an invalid colour.
    QVariant cell(int address, int column, int role = Qt::DisplayRole)
    {
        for (int row = 0; row < home->model()->rowCount(); ++row)
            if (home->model()->index(row, Model::ColAddress).data().toInt() == address)
                return home->model()->index(row, column).data(role);
        return {};
    }
    // The busy flag must already be set right after the click, because the work runs in the
    // background. The helper then waits up to 20 s for it to clear.
    void calculate()
    {
        ASSERT_TRUE(home->calculateButton()->isEnabled());
        click(home->calculateButton());
        EXPECT_TRUE(coordination().isCalculating());
        ASSERT_TRUE(spinUntil([&] { return !coordination().isCalculating(); }, 20000ms));
    }

    // Its path is the app-data override set in SetUp, so it must live as long as the fixture.
    QTemporaryDir settingsDir;
    std::unique_ptr<FrequencyAnalysisPage> page;
    // Taken from the page in open() and not reset when destroyWidgets() releases the page.
    CoordinationHome* home = nullptr;
};

TEST_F(CoordinationViewTest, DeployShowsTheFailedRowInRedWithItsReasonAndTunesTheOthers)
{
    // Shared between the test and the copy of the filter held by the port. It stays false through
    // open() and calculate(), so scanning and setup requests pass.
    auto deaf = std::make_shared<bool>(false);
    // Once deaf is set, every request starting with "#03E" is dropped. The test then expects
    // receiver 3's row to be the one that failed.
    open([deaf](const QByteArray& request) { return *deaf && request.startsWith("#03E"); });
    EXPECT_FALSE(home->deployButton()->isEnabled()) << "nothing to deploy before a calculation";
    calculate();
    EXPECT_EQ(home->resultLabel()->text(), QStringLiteral("All 4 receivers have a frequency."));
    ASSERT_TRUE(home->deployButton()->isEnabled());
    EXPECT_EQ(home->chart()->markers().size(), 4u);
    // Read before the deploy, so the failure message can be checked against the frequency the
    // receiver keeps.
    const int before3 = rig->bus->channel(3)->frequencyKhz();
    // Two strips of the Monitor page.
    MonitorChannelWidget strip1(*ref, 1), strip3(*ref, 3);
    // Both strips fill their text asynchronously, and the comparisons below need it present.
    ASSERT_TRUE(spinUntil([&] { return !strip1.frequencyText().isEmpty() && !strip3.frequencyText().isEmpty(); }));
    const QString strip3Before = strip3.frequencyText();

    *deaf = true;
    // The confirm hook set in open() answers yes, so the deploy starts at once.
    click(home->deployButton());
    EXPECT_TRUE(coordination().isDeploying());
    // Calculate stays locked while a deploy runs.
    EXPECT_FALSE(home->calculateButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !coordination().isDeploying(); }, 20000ms));

    // The expected text is built from kHz divided by 1000 to three places. For example, 471500 kHz
    // is shown as "471.500".
    EXPECT_EQ(cell(3, Model::ColDeploy).toString(),
              QStringLiteral("failed: The receiver did not confirm the frequency write; it stands on %1 MHz")
                  .arg(before3 / 1000.0, 0, 'f', 3));
    // The failure colours cover every column of the row, not just the deploy cell.
    for (int column = 0; column < Model::kColumnCount; ++column) {
        EXPECT_EQ(cell(3, column, Qt::ForegroundRole).value<QColor>(), Model::kFailedText) << column;
        EXPECT_EQ(cell(3, column, Qt::BackgroundRole).value<QColor>(), Model::kFailedBackground) << column;
    }
    // Neither the simulated receiver nor the Monitor strip moves when the write goes unconfirmed.
    EXPECT_EQ(rig->bus->channel(3)->frequencyKhz(), before3);
    EXPECT_EQ(strip3.frequencyText(), strip3Before);
    // Strip 1 is expected to pick up receiver 1's new frequency, while strip 3 stays where it was.
    EXPECT_TRUE(strip1.frequencyText().contains(cell(1, Model::ColNew).toString())) << strip1.frequencyText().toStdString();
    EXPECT_TRUE(home->resultLabel()->text().endsWith(QStringLiteral("\nDeploy: 1 receiver not written (red).")));
    // The receivers that confirmed their write are expected to show "written", keep their normal
    // colour and agree on one frequency everywhere.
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
        // Steps of 100 kHz from 470.000 to 486.000 MHz give 16000 / 100 + 1 = 161 rows. Only the
        // row at 476.000 MHz carries a strong level.
        f.write("MHz,dBm\n");
        for (int khz = 470000; khz <= 486000; khz += 100)
            f.write(QByteArray::number(khz / 1000.0, 'f', 3) + (khz == 476000 ? ",-60\n" : ",-105\n"));
    }
    EXPECT_FALSE(home->clearReferenceButton()->isEnabled());
    // The hook returns the file's path in place of a file dialog.
    CoordinationHome::setOpenDialogForTests([&](QWidget*, const QString&) { return path; });
    click(home->importButton());
    // Import runs asynchronously, so the checks wait for it to finish first.
    ASSERT_TRUE(spinUntil([&] { return !coordination().isImporting(); }));

    // The grey reference is expected first in the series and the live trace last, so the trace is
    // drawn over it.
    const auto& series = home->chart()->chart()->series();
    ASSERT_FALSE(series.empty());
    EXPECT_EQ(series.front().color, CoordinationChart::kReferenceColor);
    EXPECT_EQ(series.front().spots->size(), 161u);
    // Index 60 is 470.0 + 60 × 0.1 = 476.0 MHz. The -60 in the file is expected back as 47, a
    // shift of 107 between the file's dBm and the chart's values.
    EXPECT_DOUBLE_EQ(series.front().spots->at(60).y(), 47.0); // -60 dBm
    EXPECT_EQ(series.back().color, FreqSpectrumChart::kTraceColor) << "the live trace is drawn over it";
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_TRUE(QvSnackBar::current()->text().startsWith(QStringLiteral("venue.csv: Read 161 points")));
    EXPECT_TRUE(QvSnackBar::current()->text().contains(QStringLiteral("dBm")));
    EXPECT_TRUE(home->scanLabel()->text().contains(QStringLiteral("Reference (grey): venue.csv: Read 161 points")));
    // Its carrier is above the threshold: shaded as an exclusion.
    bool shaded = false;
    // Passes when any carrier-coloured band spans 476 MHz.
    for (const QvChartBand& b : home->chart()->chart()->bands())
        shaded = shaded || (b.color == CoordinationChart::kCarrierZoneColor && b.from < 476.0 && b.to > 476.0);
    EXPECT_TRUE(shaded);

    // Clearing removes the grey series and its label, and disables the button again.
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
        // A header and a row whose level is not a number.
        f.write("MHz,dBuV\n470.000,abc\n");
    }
    CoordinationHome::setOpenDialogForTests([&](QWidget*, const QString&) { return path; });
    click(home->importButton());
    ASSERT_TRUE(spinUntil([&] { return !coordination().isImporting(); }));
    ASSERT_NE(QvSnackBar::current(), nullptr);
    // The message starts with the file name in quotes and then gives the reason. Nothing is kept
    // as a reference.
    EXPECT_TRUE(QvSnackBar::current()->text().startsWith(QStringLiteral("\"broken.csv\" was not read: ")));
    EXPECT_FALSE(coordination().hasReference());
    for (const QvChartSeries& s : home->chart()->chart()->series())
        EXPECT_NE(s.color, CoordinationChart::kReferenceColor);
}

TEST_F(CoordinationViewTest, AClickOnTheTvBandMarksTheChannelHatchedAndCalculateAvoidsIt)
{
    open();
    QWidget* band = home->chart()->tvBand();
    // 474 MHz is the middle of channel 21 (470-478 MHz), so the click cannot land on a channel
    // edge.
    const int x21 = static_cast<int>(home->chart()->xOfMhz(474.0));
    EXPECT_EQ(home->chart()->tvChannelAtX(x21), 21);
    // The click lands at half the band's height.
    click(band, QPoint(x21, band->height() / 2));
    EXPECT_EQ(home->chart()->unusableTvChannels(), std::set<int>{21});
    EXPECT_TRUE(coordination().isTvChannelUnusable(21));

    calculate();
    ASSERT_EQ(coordination().placed(), 4);
    // With channel 21 marked, every carrier must fall in channel 22, 478 to 486 MHz.
    for (long long khz : home->chart()->markers()) {
        EXPECT_GE(khz, 478000) << khz;
        EXPECT_LE(khz, 486000) << khz;
    }
    // 486.000 MHz is the lower edge of channel 23.
    for (int a = 1; a <= 4; ++a)
        EXPECT_NE(cell(a, Model::ColTv).toString(), QStringLiteral("21")) << a;

    // A second click frees it again.
    click(band, QPoint(x21, band->height() / 2));
    // The second click on the same channel unmarks it on the chart and in the notifier.
    EXPECT_TRUE(home->chart()->unusableTvChannels().empty());
    EXPECT_FALSE(coordination().isTvChannelUnusable(21));
}

TEST_F(CoordinationViewTest, ATypedExclusionThatIsNoRangeGetsAMessageAndChangesNothing)
{
    open();
    const auto bandsBefore = home->chart()->chart()->bands();
    // The low end is above the high end, so this is not a range.
    home->exclusionEdit()->setText(QStringLiteral("481-480"));
    click(home->addExclusionButton());
    EXPECT_EQ(home->exclusionMessage()->text(),
              QStringLiteral("\"481-480\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000"));
    // The rejected text stays in the field so it can be corrected.
    EXPECT_EQ(home->exclusionEdit()->text(), QStringLiteral("481-480")) << "kept for mending";
    EXPECT_TRUE(coordination().typedExclusions().empty());
    EXPECT_EQ(home->chart()->chart()->bands(), bandsBefore);
    EXPECT_TRUE(home->exclusionList()->text().isEmpty());

    // A valid range is accepted: the field and the message clear, and one band is appended.
    home->exclusionEdit()->setText(QStringLiteral("480-481"));
    click(home->addExclusionButton());
    EXPECT_TRUE(home->exclusionMessage()->text().isEmpty());
    EXPECT_TRUE(home->exclusionEdit()->text().isEmpty());
    EXPECT_EQ(home->exclusionList()->text(), QStringLiteral("480.000-481.000"));
    EXPECT_EQ(home->chart()->chart()->bands().size(), bandsBefore.size() + 1);
    // The new band is the last one, in the typed-zone colour with an empty label.
    EXPECT_EQ(home->chart()->chart()->bands().back(),
              (QvChartBand{480.0, 481.0, CoordinationChart::kTypedZoneColor, QString()}));
}

TEST_F(CoordinationViewTest, WhenFewerFitThanReceiversTheTabSaysHowManyWerePlaced)
{
    open();
    // 480.025-486.000 MHz left with 3 MHz between carriers: room for two.
    home->exclusionEdit()->setText(QStringLiteral("470-480"));
    // The exclusion leaves 480.025-486.000 MHz. With 3000 kHz spacing, 480.025 and 483.025 MHz
    // fit, and a third carrier at 486.025 MHz would fall outside, so two are placed.
    click(home->addExclusionButton());
    home->spacingBox()->setValue(3000);
    calculate();
    EXPECT_EQ(home->resultLabel()->text(), QStringLiteral("Only 2 of 4 frequencies fit: 2 receivers have none.\n"
                                                          "Loosen a rule, free a TV channel or remove an exclusion."));
    EXPECT_EQ(home->chart()->markers().size(), 2u);
    // Counts rows with an empty new-frequency cell. Each one must carry the reason in its deploy
    // cell.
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
    // The defaults as the fields first show them. IM5 starts unchecked, but its box already holds
    // a value.
    EXPECT_EQ(home->spacingBox()->value(), 350);
    EXPECT_EQ(home->im3Box()->value(), 100);
    EXPECT_EQ(home->im3x3Box()->value(), 50);
    EXPECT_FALSE(home->im5Check()->isChecked());
    EXPECT_EQ(home->im5Box()->value(), 50);
    // The spin box writes through to the notifier's rules at once, before any calculation.
    home->spacingBox()->setValue(3000);
    EXPECT_EQ(coordination().rules().spacingKhz, 3000);
    calculate();
    // 16 MHz with 3 MHz between carriers leaves room for at most 6; 4 fit.
    const auto& m = home->chart()->markers();
    // Placed at 3 MHz apart, 470, 473, 476, 479, 482 and 485 MHz are the six that fit. The
    // pairwise check below shows all four carriers keep that distance.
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
    // The row for address 4 is looked up rather than assumed.
    for (int row = 0; row < home->model()->rowCount(); ++row)
        if (home->model()->index(row, Model::ColAddress).data().toInt() == 4)
            row4 = row;
    ASSERT_GE(row4, 0);
    EXPECT_EQ(home->allReceiversBox()->checkState(), Qt::Checked);
    // Setting the check state on the address cell does what unchecking the row in the table does.
    // The "All receivers" box then reads as partly checked.
    ASSERT_TRUE(home->model()->setData(home->model()->index(row4, Model::ColAddress), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(home->allReceiversBox()->checkState(), Qt::PartiallyChecked);
    // The unchecked receiver's current frequency, which the calculation must treat as a fixed
    // transmitter.
    const int fixed = rig->bus->channel(4)->frequencyKhz();
    calculate();
    // Only the three chosen receivers count toward the result.
    EXPECT_EQ(home->resultLabel()->text(), QStringLiteral("All 3 receivers have a frequency."));
    EXPECT_EQ(cell(4, Model::ColNew).toString(), QStringLiteral("fixed"));
    ASSERT_EQ(home->chart()->markers().size(), 3u);
    // Each placed carrier keeps at least the default 350 kHz from the fixed one.
    for (long long khz : home->chart()->markers())
        EXPECT_GE(std::llabs(khz - fixed), 350) << khz;

    QTemporaryDir dir;
    // The hook checks the suggested file name and returns a path in the temporary folder in place
    // of a save dialog.
    CoordinationHome::setSaveDialogForTests([&](QWidget*, const QString& suggested) {
        EXPECT_EQ(suggested, QStringLiteral("coordination.csv"));
        return dir.filePath(QStringLiteral("show.csv"));
    });
    ASSERT_TRUE(home->exportButton()->isEnabled());
    click(home->exportButton());
    // One export writes two files: the chosen .csv and a .txt of the same base name beside it.
    QFile csv(dir.filePath(QStringLiteral("show.csv"))), plain(dir.filePath(QStringLiteral("show.txt")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), coordination().listCsv());
    EXPECT_EQ(plain.readAll(), coordination().listPlain());
    // The plain list is expected to hold exactly three line breaks, with three receivers chosen.
    EXPECT_EQ(coordination().listPlain().count('\n'), 3);
    ASSERT_NE(QvSnackBar::current(), nullptr);
    EXPECT_EQ(QvSnackBar::current()->text(), QStringLiteral("Saved \"show.csv\" and \"show.txt\"."));

    // A CSV given the plain list's name keeps its content: the list goes beside it.
    ASSERT_TRUE(home->exportListTo(dir.filePath(QStringLiteral("list.txt"))));
    // When the chosen name already ends in .txt, the CSV takes that name and the plain list goes
    // to "-list.txt" beside it, so neither overwrites the other.
    QFile named(dir.filePath(QStringLiteral("list.txt"))), beside(dir.filePath(QStringLiteral("list-list.txt")));
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
    EXPECT_EQ(named.readAll(), coordination().listCsv());
    EXPECT_EQ(beside.readAll(), coordination().listPlain());

    // "All receivers" on a partly checked list chooses every receiver again.
    click(home->allReceiversBox());
    // Clicking a partly checked box checks every receiver again rather than clearing them.
    EXPECT_EQ(home->allReceiversBox()->checkState(), Qt::Checked);
    EXPECT_EQ(coordination().chosenAddresses().size(), 4u);
}

} // namespace

namespace {

TEST_F(CoordinationViewTest, AnInputChangedAfterCalculateGreysTheResultAndLocksDeployAndExport)
{
    open();
    calculate();
    ASSERT_TRUE(home->deployButton()->isEnabled());
    ASSERT_TRUE(home->exportButton()->isEnabled());
    ASSERT_FALSE(home->chart()->markersStale());
    // A named input change for SCOPED_TRACE, plus the action that makes it.
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The cases run in turn on the same page. Each one starts from the previous case's
    // recalculated result, and the receiver unchecked in the third case stays unchecked.
    const Case cases[] = {
        {"the spacing", [&] { home->spacingBox()->setValue(400); }},
        {"the threshold", [&] { home->thresholdBox()->setValue(home->thresholdBox()->value() - 3); }},
        {"a receiver unchecked in the table",
         [&] { home->model()->setData(home->model()->index(3, Model::ColAddress), Qt::Unchecked, Qt::CheckStateRole); }},
        {"a typed exclusion",
         [&] {
             home->exclusionEdit()->setText(QStringLiteral("471-472"));
             click(home->addExclusionButton());
         }},
        {"a TV channel marked on the band",
         [&] {
             QWidget* band = home->chart()->tvBand();
             click(band, QPoint(static_cast<int>(home->chart()->xOfMhz(482.0)), band->height() / 2));
         }},
    };
    // Each change must grey the last result and lock Deploy and Export. Calculating again must
    // then restore both.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.change();
        EXPECT_EQ(home->resultLabel()->text(), QStringLiteral("Inputs changed: calculate again."));
        EXPECT_TRUE(home->chart()->markersStale());
        EXPECT_FALSE(home->chart()->markers().empty()) << "still drawn, in grey";
        for (int column = 0; column < Model::kColumnCount; ++column)
            EXPECT_EQ(cell(2, column, Qt::ForegroundRole).value<QColor>(), Model::kStaleText) << column;
        EXPECT_FALSE(home->deployButton()->isEnabled());
        EXPECT_FALSE(home->exportButton()->isEnabled());
        // The screen is grabbed for the first case only.
        if (std::string(k.what) == "the spacing")
            grabTo(home, "/tmp/coordination-stale.png");
        // The table holds the inputs' result again once calculated.
        calculate();
        // Recalculating removes the stale text, the grey markers and the lock on Export.
        EXPECT_NE(home->resultLabel()->text(), QStringLiteral("Inputs changed: calculate again."));
        EXPECT_FALSE(home->chart()->markersStale());
        EXPECT_NE(cell(2, Model::ColNew, Qt::ForegroundRole).value<QColor>(), Model::kStaleText);
        EXPECT_TRUE(home->exportButton()->isEnabled());
    }
}

TEST_F(CoordinationViewTest, DeployAsksWithEveryChangeAndTheSyncReminderAndWritesNothingWhenRefused)
{
    // With confirm false, no hook answers, so a real question dialog opens.
    open({}, {}, true, false);
    calculate();
    // Bus time before the deploy. Requests are counted only from here on.
    const qint64 t0 = rig->bus->elapsedMs();
    click(home->deployButton());
    // The dialog opens asynchronously after the click, so the test waits for it.
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    auto* question = openTopLevel<QvQuestionDialog>();
    EXPECT_EQ(question->titleText(), QStringLiteral("Deploy Frequencies"));
    for (int a = 1; a <= 4; ++a) {
        // One line per receiver is expected, such as "01 CH1: current → new MHz", with the current
        // and new values read from the table.
        const QString line = QStringLiteral("0%1 CH%1: %2 \u2192 %3 MHz")
                                 .arg(a)
                                 .arg(cell(a, Model::ColCurrent).toString(), cell(a, Model::ColNew).toString());
        EXPECT_TRUE(question->text().contains(line)) << question->text().toStdString();
    }
    EXPECT_TRUE(question->text().contains(QStringLiteral("sync each transmitter to its receiver (DUV)")));
    EXPECT_FALSE(home->deployButton()->isEnabled()) << "one question at a time";
    grabTo(question, "/tmp/coordination-deploy-confirm.png");
    click(question->button(QStringLiteral("Cancel")));
    // A short spin lets anything queued by the cancel run before the checks.
    spin(50ms);
    EXPECT_FALSE(coordination().isDeploying());
    for (int a = 1; a <= 4; ++a)
        EXPECT_EQ(rig->count(a, '#', 'E', t0), 0) << a;
    EXPECT_TRUE(home->deployButton()->isEnabled());

    // The second attempt is accepted, and all four writes are confirmed.
    click(home->deployButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    click(openTopLevel<QvQuestionDialog>()->button(QStringLiteral("Deploy")));
    ASSERT_TRUE(spinUntil([&] { return coordination().isDeploying(); }));
    ASSERT_TRUE(spinUntil([&] { return !coordination().isDeploying(); }, 20000ms));
    EXPECT_EQ(coordination().deployFailures(), 0);
    for (int a = 1; a <= 4; ++a)
        EXPECT_EQ(cell(a, Model::ColDeploy).toString(), QStringLiteral("written")) << a;
    // The way back.
    ASSERT_TRUE(home->restoreButton()->isEnabled());
}

TEST_F(CoordinationViewTest, APartialDeployThatClashesOnAirSaysWhoAndOffersToCoordinateAgain)
{
    // Here receiver 2 is the one whose requests are dropped.
    auto deaf = std::make_shared<bool>(false);
    // The receivers start at 471, 474, 477 and 481.5 MHz.
    open([deaf](const QByteArray& request) { return *deaf && request.startsWith("#02E"); },
         {{1, 471.0}, {2, 474.0}, {3, 477.0}, {4, 481.5}});
    // A fixed plan in place of the real engine. Receiver 1 goes to 474 MHz, where receiver 2
    // already sits. Receiver 2 is deaf, so it stays there and the two clash after the deploy.
    CoordinationNotifier::setEngineForTests([](const FrequencyCoordination::Input& input) {
        FrequencyCoordination::Result r;
        const long long plan[] = {474000, 483000, 471500, 485500};
        // Plans are cycled with i % 4, so any number of receivers gets one, and the other two
        // fields are left at zero.
        for (size_t i = 0; i < input.receivers.size(); ++i)
            r.assignments.push_back({plan[i % 4], 0, 0});
        r.placed = static_cast<int>(r.assignments.size());
        return r;
    });
    calculate();
    // The air label stays hidden until a deploy has been checked on air.
    EXPECT_FALSE(home->airLabel()->isVisible());
    *deaf = true;
    click(home->deployButton());
    // The air check completes after the deploy itself, so the test waits for both.
    ASSERT_TRUE(spinUntil([&] { return !coordination().isDeploying() && coordination().airCheckDone(); }, 20000ms));
    ASSERT_TRUE(home->airLabel()->isVisible());
    EXPECT_TRUE(home->airLabel()->text().startsWith(QStringLiteral("After the deploy: ")));
    EXPECT_TRUE(home->airLabel()->text().contains(QStringLiteral("01 CH1 and 02 CH2 are both on 474.000 MHz")))
        << home->airLabel()->text().toStdString();
    EXPECT_TRUE(home->resultLabel()->text().endsWith(QStringLiteral("Deploy: 1 receiver not written (red).")));
    ASSERT_TRUE(home->coordinateAgainButton()->isVisible());
    ASSERT_TRUE(home->coordinateAgainButton()->isEnabled());
    grabTo(home, "/tmp/coordination-partial-deploy.png");

    // The real engine is restored before coordinating again.
    CoordinationNotifier::setEngineForTests({});
    click(home->coordinateAgainButton());
    ASSERT_TRUE(spinUntil([&] { return !coordination().isCalculating(); }, 20000ms));
    // Receiver 2, which refused its write, is now held where it is as fixed.
    EXPECT_EQ(cell(2, Model::ColNew).toString(), QStringLiteral("fixed"));
    EXPECT_FALSE(home->coordinateAgainButton()->isVisible());
}

TEST_F(CoordinationViewTest, CheckCurrentPlanNamesTheConflictsOfTheFrequenciesOnAir)
{
    // Receivers 1 and 2 share 474 MHz. With moveAll false, the tab moves only conflicting
    // receivers.
    open({}, {{1, 474.0}, {2, 474.0}, {3, 477.0}, {4, 481.5}}, false);
    ASSERT_TRUE(home->moveOnlyConflictsBox()->isChecked()) << "the default";
    // The check reads the frequencies on air without calculating anything.
    click(home->checkPlanButton());
    ASSERT_TRUE(home->airLabel()->isVisible());
    EXPECT_EQ(home->airLabel()->text(),
              QStringLiteral("Current plan: 1 conflict on air:\n\u2022 01 and 02 are both on 474.000 MHz"));
    grabTo(home, "/tmp/coordination-plan-check.png");
    // Receivers 1 and 3 keep their frequencies, while receiver 2 gets a new one and an empty
    // deploy cell.
    calculate();
    EXPECT_EQ(cell(1, Model::ColDeploy).toString(), QStringLiteral("kept"));
    EXPECT_EQ(cell(3, Model::ColDeploy).toString(), QStringLiteral("kept"));
    EXPECT_EQ(cell(2, Model::ColDeploy).toString(), QString());
    EXPECT_NE(cell(2, Model::ColNew).toString(), QStringLiteral("474.000"));
}

TEST_F(CoordinationViewTest, ARunningCalculationIsCancelledByItsButtonAndByLeavingTheTab)
{
    open();
    // Holds the engine thread until open is set or 10 s pass, and counts how many times the engine
    // was entered.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> entered{0};
    };
    // Shared with the engine, so the gate outlives this test's scope for as long as a blocked
    // worker still holds it.
    auto gate = std::make_shared<Gate>();
    // Blocks on the gate, then runs the real coordination.
    CoordinationNotifier::setEngineForTests([gate](const FrequencyCoordination::Input& input) {
        ++gate->entered;
        std::unique_lock lock(gate->m);
        gate->cv.wait_for(lock, 10s, [&] { return gate->open; });
        return FrequencyCoordination::coordinate(input);
    });
    EXPECT_FALSE(home->cancelButton()->isEnabled());
    click(home->calculateButton());
    // Cancel is tried only once the engine has really started.
    ASSERT_TRUE(spinUntil([&] { return gate->entered.load() == 1; }));
    ASSERT_TRUE(home->cancelButton()->isEnabled());
    // Cancel returns without waiting for the blocked worker. The tab is free again at once.
    click(home->cancelButton());
    EXPECT_FALSE(coordination().isCalculating());
    EXPECT_FALSE(home->cancelButton()->isEnabled());
    EXPECT_TRUE(home->calculateButton()->isEnabled());

    click(home->calculateButton());
    ASSERT_TRUE(spinUntil([&] { return gate->entered.load() == 2; }));
    // Switching to the spectrum tab cancels the second run in the same way.
    page->setTabIndex(FrequencyAnalysisPage::spectrum);
    EXPECT_FALSE(coordination().isCalculating()) << "leaving the tab ends it";
    {
        // Both workers are released, so each may finish and try to deliver its result.
        const std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    // Long enough for a late result to arrive. It must be dropped.
    spin(100ms);
    EXPECT_TRUE(coordination().computedKhz().empty()) << "no late result";
}

TEST_F(CoordinationViewTest, TheTabChoosesTheTvCountryItSharesWithTheControlDialog)
{
    open();
    auto& tv = ref->notifier(gTvChannelProvider);
    QComboBox* box = home->countryBox();
    // The box fills asynchronously from the TV channel notifier.
    ASSERT_TRUE(spinUntil([&] { return box->count() > 1; }));
    ASSERT_FALSE(tv.country().isEmpty());
    // The shown name is the country chosen in open(), looked up by its position in the notifier's
    // list.
    EXPECT_EQ(box->currentText(), tv.countryNames()[tv.countries().indexOf(tv.country())]) << "europe, chosen before";
    // Entry 0 is "No TV plan", so box index i stands for countries()[i - 1].
    EXPECT_EQ(box->itemText(0), QStringLiteral("No TV plan"));
    // Picks 1 or 2, whichever is not current.
    const int other = box->currentIndex() == 1 ? 2 : 1;
    box->setCurrentIndex(other);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it by hand.
    emit box->activated(other);
    ASSERT_TRUE(spinUntil([&] { return tv.country() == tv.countries()[other - 1]; }));
    ASSERT_TRUE(spinUntil([&] { return box->currentIndex() == other; }));
}

TEST_F(CoordinationViewTest, ALargeScanIsReadOnAWorkerWhileTheWindowAnswersAndShowsItsProgress)
{
    open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    {
        // 600 000 points of another scanner, 1 kHz apart.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The whole file is built in memory and written in one call.
        QByteArray bytes = "MHz,dBm\n";
        // Points run from 470.000 MHz upward at 1 kHz. Every 5000th point is strong, which makes
        // 120 carriers.
        for (int i = 0; i < 600000; ++i)
            bytes += QByteArray::number(470.0 + i / 1000.0, 'f', 3) + (i % 5000 == 0 ? ",-60\n" : ",-105\n");
        f.write(bytes);
    }
    CoordinationHome::setOpenDialogForTests([&](QWidget*, const QString&) { return path; });
    click(home->importButton());
    // The click came back before the file was read: the window goes on meanwhile.
    EXPECT_TRUE(coordination().isImporting());
    EXPECT_FALSE(coordination().hasReference());
    EXPECT_TRUE(home->scanLabel()->text().startsWith(QStringLiteral("Reading \"big.csv\"\u2026 "))) << home->scanLabel()->text().toStdString();
    EXPECT_FALSE(home->importButton()->isEnabled());
    EXPECT_FALSE(home->calculateButton()->isEnabled());
    grabTo(home, "/tmp/coordination-import-progress.png");
    bool answered = false;
    // This zero-delay timer can fire only if the event loop runs during the import, which shows
    // the window stays responsive.
    QTimer::singleShot(0, [&] { answered = true; });
    // Up to 60 s is allowed for the large file.
    ASSERT_TRUE(spinUntil([&] { return !coordination().isImporting(); }, 60000ms));
    EXPECT_TRUE(answered);
    // All 600 000 points are kept.
    EXPECT_EQ(coordination().referenceSpots().size(), 600000u);
    EXPECT_TRUE(home->scanLabel()->text().contains(QStringLiteral("Reference (grey): big.csv: Read 600000 points")));
    EXPECT_TRUE(home->importButton()->isEnabled());
}

} // namespace

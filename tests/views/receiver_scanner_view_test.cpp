// The receiver scanner panel against the simulated bus: the automatic first
// scan and its result texts, the grid's cells, the busy lock of the "Check"
// buttons, the select-all header, the tab listener, link errors, sleep and
// wake-up, and the single-select handler.

#include "views/view_rig.h"

#include "my_uikits/qv_countdown_button.h"
#include "my_uikits/qv_snack_bar.h"
#include "views/receiver_scanner_view.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// Fixture for the scanner panel tests: it owns every panel it builds in `views` and adds lookups
// for grid cells, the per-row widgets and the snack bar text, all read through the panel's own
// accessors.
class ScannerTest : public ViewTest {
protected:
    // Clears the owned panels first, then dismisses any snack bar still up, so that snackText in a
    // later test cannot read a bar this test left behind.
    void destroyWidgets() override
    {
        views.clear();
        if (auto* bar = QvSnackBar::current())
            bar->dismiss();
    }

    // Builds a panel on the shared `ref` in the given mode at kWidth by 700; pass show = false to
    // check the layout of a panel that was never shown.
    ReceiverScannerView* make(ReceiverScannerMode mode, bool show = true)
    {
        // The vector holds unique_ptrs, so the raw pointer returned here stays valid as more
        // panels are added, until destroyWidgets clears them.
        views.push_back(std::make_unique<ReceiverScannerView>(*ref, mode));
        auto* v = views.back().get();
        v->resize(ReceiverScannerView::kWidth, 700);
        if (show)
            v->show();
        return v;
    }

    // Keeps the panel that scanWithMainPanel returns, so it is destroyed with the others; the
    // default of zero channels suits the tests that call noPorts.
    ReceiverScannerView* scannedMainPanel(int channels = 0)
    {
        views.push_back(scanWithMainPanel(channels));
        return views.back().get();
    }

    // Reads the display text through the model index; a row or column out of range yields an
    // invalid index and so an empty string.
    static QString cell(ReceiverScannerView* v, int row, int column)
    {
        return v->dataSource()->index(row, column).data().toString();
    }
    // The location cell widget holds both the countdown button and, in multi-select panels, the
    // row check box; a row without a cell widget gives null, so callers assert before
    // dereferencing.
    static QvCountdownButton* checkButton(ReceiverScannerView* v, int row)
    {
        QWidget* c = v->locationCell(row);
        return c ? c->findChild<QvCountdownButton*>() : nullptr;
    }
    static QCheckBox* rowBox(ReceiverScannerView* v, int row)
    {
        QWidget* c = v->locationCell(row);
        return c ? c->findChild<QCheckBox*>() : nullptr;
    }
    QString snackText() const { return QvSnackBar::current() ? QvSnackBar::current()->text() : QString(); }

    // Panels live until destroyWidgets, not until the end of each test body.
    std::vector<std::unique_ptr<ReceiverScannerView>> views;
};

TEST_F(ScannerTest, WithoutAReceiverTheFirstScanEndsWithDeviceNotFound)
{
    noPorts();
    auto* v = make(ReceiverScannerMode::main);
    // Checked before the event loop has run, so the automatic first scan cannot have reported yet.
    EXPECT_FALSE(v->scanFinished());
    EXPECT_TRUE(v->bottomBarText().isEmpty()) << "no result before a scan of this panel ended";
    ASSERT_TRUE(spinUntil([&] { return v->scanFinished(); }));
    EXPECT_TRUE(v->firstLaunchDone());
    // The empty bus yields zero channels, and resultText(0) gives this wording rather than a
    // count.
    EXPECT_EQ(v->bottomBarText(), QStringLiteral("Device not found."));
    EXPECT_EQ(v->grid()->model()->rowCount(), 0);
    EXPECT_TRUE(v->scanButton()->isVisible());
    EXPECT_FALSE(v->stopButton()->isVisible());
}

TEST_F(ScannerTest, AScanShowsItsProgressThenTheChannelsFoundAndTheirCells)
{
    // Address 6 is set to 500.125 MHz, which is the value checked further down for the fourth row.
    makeBus({1, 2, 5, 6}, {{6, 500.125}}, 1.0);
    auto* v = make(ReceiverScannerMode::main);

    // Searching: the busy look with the port name under the text.
    ASSERT_TRUE(spinUntil([&] { return v->bottomBarScanning(); }));
    // The text can show up before the port name does, so the test waits for the name before it
    // compares the whole two-line text.
    ASSERT_TRUE(spinUntil([&] { return v->bottomBarText().contains(kViewPort); }));
    EXPECT_EQ(v->bottomBarText(), QStringLiteral("Searching\u2026\n") + kViewPort);
    EXPECT_TRUE(v->stopButton()->isVisible());
    EXPECT_FALSE(v->scanButton()->isVisible());

    // The scan is stopped once all four rows are listed, rather than left to run to its end.
    ASSERT_TRUE(spinUntil([&] { return v->grid()->model()->rowCount() == 4; }, 20000ms));
    click(v->stopButton());
    ASSERT_TRUE(spinUntil([&] { return v->scanFinished(); }, 20000ms));
    EXPECT_FALSE(v->bottomBarScanning());
    EXPECT_EQ(v->bottomBarText(), QStringLiteral("4 channels found."));
    EXPECT_TRUE(v->scanButton()->isVisible());

    const QStringList headers = {"Add.", "Model", "GR \uFF06 CH", "Freq. (MHz)", "Location"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(v->grid()->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    ASSERT_EQ(v->grid()->model()->rowCount(), 4);
    // Rows come out sorted by address, and each address is written with two digits; 06 has no
    // group and channel, so its cell shows "-".
    struct Row {
        const char* address;
        const char* model;
        const char* grCh;
    } rows[] = {{"01", "DUV-8", "01-01"}, {"02", "DUV-8", "01-02"}, {"05", "DUV-7", "01-01"}, {"06", "DUV-7", "-"}};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(rows[r].address);
        EXPECT_EQ(cell(v, r, ReceiverScannerDataSource::ColAdd), rows[r].address);
        EXPECT_EQ(cell(v, r, ReceiverScannerDataSource::ColModel), rows[r].model);
        EXPECT_EQ(cell(v, r, ReceiverScannerDataSource::ColGrAndCh), rows[r].grCh);
        // Three decimals, always.
        const QString freq = cell(v, r, ReceiverScannerDataSource::ColFreq);
        // Counts the characters after the point: for "500.125" that is 7 - 3 - 1 = 3. A text with
        // no point gives indexOf -1, and so the full size, which fails the check.
        EXPECT_EQ(freq.size() - freq.indexOf('.') - 1, 3) << freq.toStdString();
        ASSERT_TRUE(checkButton(v, r));
        EXPECT_EQ(checkButton(v, r)->label(), QStringLiteral("Check"));
    }
    EXPECT_EQ(cell(v, 3, ReceiverScannerDataSource::ColFreq), QStringLiteral("500.125"));

    // A retune shows in the row without a rescan.
    auto& n = notifier(5);
    // Row 2 is address 5, the third of 1, 2, 5 and 6; its group and channel are written with two
    // digits each.
    run(n.setGroupAndChannel(3, 12));
    EXPECT_EQ(cell(v, 2, ReceiverScannerDataSource::ColGrAndCh), QStringLiteral("03-12"));
    // After the first scan the first channel is the selected address.
    EXPECT_EQ(ref->read(gSelectedAddressProvider), 1);
}

// Two ports: the one tried first answers the remote-control command but has no
// receivers, so the scan goes on to the second one (progress above 1). The
// scanning look stays for the whole scan, its percent counting the port at hand.
TEST_F(ScannerTest, TheScanOfASecondPortKeepsTheScanningLook)
{
    makeBus({1, 2});
    // A bus built from a default scenario, so this port answers but lists no receivers.
    orvane::sim::SimBus empty{orvane::sim::SimScenario{}};
    const QString emptyPort = QStringLiteral("sim://no-receivers");
    SimPort emptyOne(emptyPort, &empty);
    // Lists the empty port first, so it is the one tried first.
    VorelConnect::setConnectableAddressOverride(QStringList{emptyPort, kViewPort});
    auto* v = make(ReceiverScannerMode::main);

    ASSERT_TRUE(spinUntil([&] { return v->bottomBarText().contains(emptyPort); }));
    EXPECT_TRUE(v->bottomBarScanning());
    // Progress counts ports: a value above 1 means the first port is done and the second one is
    // being scanned.
    ASSERT_TRUE(spinUntil([&] { return ref->read(VorelProviders::scanProgressProvider).progress > 1; }, 20000ms));
    const VorelScanStatus status = ref->read(VorelProviders::scanProgressProvider);
    ASSERT_TRUE(VorelWirelessSystem::isScanning());
    EXPECT_TRUE(v->bottomBarScanning());
    EXPECT_EQ(v->bottomBarText(), QStringLiteral("Searching\u2026\n") + kViewPort);
    EXPECT_TRUE(v->stopButton()->isVisible());
    EXPECT_FALSE(v->scanButton()->isVisible());
    // The percent text ends with '%'; chopped(1) drops that sign before the number is parsed.
    const int percent = v->bottomBarPercent().chopped(1).toInt();
    // With progress 1.4, for example, the bar must show at least 40%, which is the fraction of the
    // second port alone.
    EXPECT_GE(percent, int((status.progress - 1) * 100)) << "the second port's own percent";
    EXPECT_LE(percent, 100);

    ASSERT_TRUE(spinUntil([&] { return v->grid()->model()->rowCount() == 2; }, 20000ms));
    click(v->stopButton());
    ASSERT_TRUE(spinUntil([&] { return v->scanFinished(); }, 20000ms));
    EXPECT_FALSE(v->bottomBarScanning());
    EXPECT_EQ(v->bottomBarText(), QStringLiteral("2 channels found."));
    EXPECT_TRUE(v->scanButton()->isVisible());
    EXPECT_FALSE(v->stopButton()->isVisible());
}

TEST_F(ScannerTest, ResultTextUsesTheLocaleNumberFormat)
{
    // The default locale is restored at the end; EXPECT failures do not abort the test, so that
    // restore always runs.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German groups thousands with a dot and US English with a comma, so the count is formatted
    // through the default locale.
    EXPECT_EQ(ReceiverScannerView::resultText(1234), QStringLiteral("1.234 channels found."));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ReceiverScannerView::resultText(1234), QStringLiteral("1,234 channels found."));
    // Zero gets its own sentence whatever the locale.
    EXPECT_EQ(ReceiverScannerView::resultText(0), QStringLiteral("Device not found."));
    QLocale::setDefault(saved);
}

TEST_F(ScannerTest, ARowFollowsAFastChangingFrequencyAtMostEvery40Ms)
{
    makeBus({1, 2, 5});
    auto* v = scannedMainPanel(3);
    ASSERT_EQ(v->grid()->model()->rowCount(), 3);
    // Address 2 is row 1 of the three rows 1, 2 and 5.
    auto holder = VorelProviders::getChannelProvider(*ref, 2);
    ASSERT_TRUE(holder);
    auto& n = holder->read();
    n.isUserDefinedFrequency = true;
    std::vector<double> shown;
    // The panel is the context object, so the connection ends when the panel does; the lambda
    // takes only the first index of the signal and records row 1's frequency on each emit.
    QObject::connect(v->dataSource(), &QAbstractItemModel::dataChanged, v,
                     [&](const QModelIndex& from) {
                         if (from.row() == 1)
                             shown.push_back(cell(v, 1, ReceiverScannerDataSource::ColFreq).toDouble());
                     });
    // A sweep: a new frequency on every point, far faster than anyone reads.
    spin(60ms);
    // All 50 changes are made without the event loop running, so any later update has to come from
    // a deferred one.
    for (int k = 0; k < 50; ++k) {
        n.frequency = 500.0 + k * 0.025;
        n.notifyListeners();
    }
    // Only one emit happens during the loop: the first change; the other 49 are held back.
    ASSERT_EQ(shown.size(), 1u) << "the first change at once";
    EXPECT_DOUBLE_EQ(shown[0], 500.0);
    ASSERT_TRUE(spinUntil([&] { return shown.size() == 2; }));
    // The last change of the sweep, k = 49, gives 500 + 49 × 0.025 = 501.225.
    EXPECT_DOUBLE_EQ(shown[1], 501.225) << "then the latest, once";
    // No third emit shows up: only one trailing update follows the held-back changes.
    spin(100ms);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(ScannerTest, WhileAnyChannelIsBusyEveryCheckButtonIsDisabled)
{
    makeBus({1, 2, 5});
    auto* v = scannedMainPanel(3);
    // This panel reads the same providers through `ref`, so its buttons must lock as well.
    auto* single = make(ReceiverScannerMode::singleSelect);
    ASSERT_EQ(v->grid()->model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(checkButton(v, r)->isEnabled());

    // Row 1 is address 2, which becomes the busy address.
    click(checkButton(v, 1));
    EXPECT_EQ(ref->read(gBusyAddressProvider), 2);
    for (auto* view : {v, single})
        for (int r = 0; r < 3; ++r)
            EXPECT_FALSE(checkButton(view, r)->isEnabled()) << "row " << r;
    // A scan would clear the channel under the check (and its squelch restore).
    EXPECT_FALSE(v->scanButton()->isEnabled());
    // The receiver's squelch flips while the check runs.
    ASSERT_TRUE(spinUntil([&] { return viewRig->bus->requestCount(2, 'F') >= 2; }));

    // The busy address returns to 0 when the check ends, and every button and the scan button come
    // back.
    ASSERT_TRUE(spinUntil([&] { return ref->read(gBusyAddressProvider) == 0; }, 5000ms));
    for (auto* view : {v, single})
        for (int r = 0; r < 3; ++r)
            EXPECT_TRUE(checkButton(view, r)->isEnabled()) << "row " << r;
    EXPECT_TRUE(v->scanButton()->isEnabled());
    EXPECT_EQ(viewRig->bus->channel(2)->squelch(), 2) << "the squelch is restored";
}

TEST_F(ScannerTest, TheSelectAllHeaderIsTristateAndDrivesTheMonitorList)
{
    makeBus({1, 2, 5});
    // The main panel's scan fills the shared providers; the multi-select panel built afterwards
    // starts from that state.
    scannedMainPanel(3);
    auto* v = make(ReceiverScannerMode::multiSelect);
    auto& monitor = ref->notifier(gMonitorProvider);
    QCheckBox* header = v->headerCheckBox();
    ASSERT_TRUE(header);
    // After the scan the monitor list holds every channel found, so the header starts out checked.
    EXPECT_EQ(monitor.selectedAddressList, (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(header->checkState(), Qt::Checked);
    EXPECT_TRUE(v->grid()->model()->headerData(ReceiverScannerDataSource::ColChkLoc, Qt::Horizontal).isNull());

    // Unchecking one row (sorted by address) rebuilds the list from the rows.
    rowBox(v, 1)->setChecked(false);
    // Row 1 is address 2; with the list sorted by address, removing it leaves {1, 5}.
    EXPECT_EQ(monitor.selectedAddressList, (std::vector<int>{1, 5}));
    EXPECT_EQ(header->checkState(), Qt::PartiallyChecked);

    // From the mixed state a click unselects all.
    click(header);
    EXPECT_TRUE(monitor.selectedAddressList.empty());
    EXPECT_EQ(header->checkState(), Qt::Unchecked);
    for (int r = 0; r < 3; ++r)
        EXPECT_FALSE(rowBox(v, r)->isChecked());

    // From the unchecked state a click selects every row again.
    click(header);
    EXPECT_EQ(monitor.selectedAddressList, (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(header->checkState(), Qt::Checked);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(rowBox(v, r)->isChecked());

    // Sorted manually, unchecking removes just that address.
    monitor.setSortBy(MonitorSortBy::manual);
    // In manual order the list keeps the order it is given, here 5, 1, 2.
    monitor.setSelectedAddressList({5, 1, 2}, *ref);
    // Row 0 is address 1, so it is removed from {5, 1, 2}, leaving {5, 2}.
    rowBox(v, 0)->setChecked(false);
    EXPECT_EQ(monitor.selectedAddressList, (std::vector<int>{5, 2}));
    rowBox(v, 0)->setChecked(true);
    // Checking it again appends it at the end instead of putting it back in place.
    EXPECT_EQ(monitor.selectedAddressList, (std::vector<int>{5, 2, 1}));
}

TEST_F(ScannerTest, WithNoChannelTheHeaderShowsTheMixedState)
{
    noPorts();
    scannedMainPanel();
    auto* v = make(ReceiverScannerMode::multiSelect);
    // An empty list counts as neither all checked nor all unchecked.
    EXPECT_EQ(v->headerCheckBox()->checkState(), Qt::PartiallyChecked);
}

// Destroying a shown panel hides its header on the way out; the header's
// resize signals must not reach the half-destroyed panel (the sanitizer run
// reports the member call on a plain QWidget).
TEST_F(ScannerTest, ADestroyedPanelRunsNoneOfItsCodeOnTheWayOut)
{
    noPorts();
    scannedMainPanel();
    // Each mode builds its own grid, so each one is shown and then destroyed.
    for (auto mode : {ReceiverScannerMode::multiSelect, ReceiverScannerMode::singleSelect, ReceiverScannerMode::main}) {
        auto panel = std::make_unique<ReceiverScannerView>(*ref, mode);
        panel->resize(ReceiverScannerView::kWidth, 700);
        panel->show();
        // Lets the shown panel lay out before it is torn down.
        spin(20ms);
        // A QPointer turns null once the header is destroyed, which is what the test checks after
        // the reset.
        QPointer<QWidget> header = panel->grid()->horizontalHeader();
        panel.reset();
        EXPECT_TRUE(header.isNull());
    }
}

// Once a stopped scan's task has ended, the panel shows what it found before
// the stop, as after a complete scan: the rows stay listed with their count,
// and "Device not found." only when there were none.
struct StopCase {
    const char* name;
    int rowsBeforeStop;
    const char* result;
};
// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedScanTest : public ScannerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedScanTest, LeavingTheTabStopsARunningScanWithAMessageAndShowsWhatItFound)
{
    makeBus({1, 2, 5, 6}, {}, 2.0);
    auto* v = make(ReceiverScannerMode::main);
    ASSERT_TRUE(spinUntil([&] { return VorelWirelessSystem::isScanning(); }));
    // With rowsBeforeStop 0 this wait passes at once; if the scan finds more rows than the case
    // wants before the next line runs, the case fails.
    ASSERT_TRUE(spinUntil([&] { return v->grid()->model()->rowCount() >= GetParam().rowsBeforeStop; }, 20000ms));
    const int found = v->grid()->model()->rowCount();
    ASSERT_EQ(found, GetParam().rowsBeforeStop) << "the scan found more before the stop than the case wants";
    // Moving to another home tab stops the scan at once, with no event loop turn in between, as
    // the next check shows.
    ref->set(gHomeTabProvider, 2);
    EXPECT_FALSE(VorelWirelessSystem::isScanning());
    EXPECT_EQ(snackText(), QStringLiteral("Device scan stopped."));

    ASSERT_TRUE(spinUntil([&] { return v->scanFinished(); }, 20000ms)) << "the stopped scan's task ends";
    // A quiet period in which any late result from the stopped scan would show up as an extra row.
    spin(200ms); // nothing more arrives from the stopped scan
    EXPECT_EQ(v->grid()->model()->rowCount(), found);
    EXPECT_EQ(v->bottomBarText(), QString::fromUtf8(GetParam().result));
    EXPECT_FALSE(v->bottomBarScanning());
    EXPECT_TRUE(v->scanButton()->isVisible());
}

// The test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Stops, StoppedScanTest,
                         ::testing::Values(StopCase{"BeforeAnyChannel", 0, "Device not found."},
                                           StopCase{"AfterTwoChannels", 2, "2 channels found."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, TheFrequencyAnalysisTabStopsAllLevelPolling)
{
    makeBus({1, 2});
    scannedMainPanel(2);
    // Polling is started with one tag, so leaving for the frequency analysis tab must both stop
    // polling and clear that tag.
    run(notifier(1).startMonitoring(VorelChannelNotifier::kTagRxChannelWidget));
    ASSERT_TRUE(notifier(1).isPolling());
    ref->set(gHomeTabProvider, 1);
    EXPECT_FALSE(notifier(1).isPolling());
    EXPECT_TRUE(notifier(1).monitoringTags.empty());
}

TEST_F(ScannerTest, ARemovedAdapterEmptiesTheListWithAWarning)
{
    makeBus({1, 2});
    auto* v = scannedMainPanel(2);
    ASSERT_EQ(v->grid()->model()->rowCount(), 2);
    viewRig->bus->unplug();
    ASSERT_TRUE(spinUntil([&] { return v->grid()->model()->rowCount() == 0; }));
    // The warning quotes the removed port's name.
    EXPECT_EQ(snackText(), QStringLiteral("'") + kViewPort + QStringLiteral("' was removed."));
    EXPECT_EQ(v->bottomBarText(), QStringLiteral("Device not found."));
    // The channel objects are dropped along with the rows.
    EXPECT_FALSE(VorelWirelessSystem::getChannel(1));
}

TEST_F(ScannerTest, SleepReleasesAndWakeUpRetakesRemoteControl)
{
    makeBus({1});
    auto* v = scannedMainPanel(1);
    ASSERT_TRUE(viewRig->bus->isRemoteControl());
    ASSERT_TRUE(v->powerStateListener());
    // Passing true releases remote control and passing false takes it back; each change reaches
    // the bus only after the event loop runs.
    v->powerStateListener()->onPrepareForSleep(true);
    ASSERT_TRUE(spinUntil([&] { return !viewRig->bus->isRemoteControl(); }));
    v->powerStateListener()->onPrepareForSleep(false);
    ASSERT_TRUE(spinUntil([&] { return viewRig->bus->isRemoteControl(); }));
}

TEST_F(ScannerTest, SingleSelectFollowsTheOperatorsRow)
{
    makeBus({1, 2, 5});
    auto* main = scannedMainPanel(3);
    auto* v = make(ReceiverScannerMode::singleSelect);
    // Only the single-select panel lets the user select rows.
    EXPECT_EQ(main->grid()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(v->grid()->selectionMode(), QAbstractItemView::SingleSelection);
    // The first channel of the scan is selected.
    EXPECT_EQ(v->selectedIndex(), 0);
    EXPECT_TRUE(v->grid()->selectionModel()->isRowSelected(0, {}));

    // The centre of row 2's model cell, which is address 5.
    const QRect r = v->grid()->visualRect(v->dataSource()->index(2, ReceiverScannerDataSource::ColModel));
    click(v->grid()->viewport(), r.center());
    EXPECT_EQ(ref->read(gSelectedAddressProvider), 5);
    EXPECT_EQ(v->selectedIndex(), 2);

    // Set from elsewhere, the grid follows.
    ref->set(gSelectedAddressProvider, 2);
    EXPECT_EQ(v->selectedIndex(), 1);
    EXPECT_TRUE(v->grid()->selectionModel()->isRowSelected(1, {}));
}

TEST_F(ScannerTest, AScanClearsTheSingleSelectionAndTheSelectedAddressAHundredMsLater)
{
    makeBus({1, 2, 5});
    auto* main = scannedMainPanel(3);
    auto* v = make(ReceiverScannerMode::singleSelect);
    // Address 5 is row 2 of 1, 2 and 5.
    ref->set(gSelectedAddressProvider, 5); // a row the new scan finds last
    ASSERT_EQ(v->selectedIndex(), 2);

    // A coarser scale than the fixture's: the scan keeps the event loop busy
    // for some milliseconds, which must not pass for the 100 ms wait.
    TimeScale scale(0.5);
    EventClock clock;
    double firstRow = -1;
    double addressCleared = -1;
    // Records the time of the first non-empty channel list, which is when the new scan lists its
    // first row.
    auto rows = ref->cell(VorelProviders::chInfoListProvider).listen([&](const auto&, const auto& next) {
        if (!next.empty() && firstRow < 0)
            firstRow = clock.now();
    });
    // Records only the first time the selected address drops to 0.
    auto selected = ref->cell(gSelectedAddressProvider).listen([&](const int&, const int& next) {
        if (next == 0 && addressCleared < 0)
            addressCleared = clock.now();
    });
    click(main->scanButton());
    ASSERT_TRUE(spinUntil([&] { return firstRow >= 0; }));
    // The grid selection is cleared as soon as rows arrive, before the address itself is reset.
    EXPECT_EQ(v->selectedIndex(), -1);
    EXPECT_FALSE(v->grid()->selectionModel()->hasSelection());
    ASSERT_TRUE(spinUntil([&] { return addressCleared >= 0; }));
    // The lower bound checks that the address waits at least the 100 ms; the upper bound allows
    // for event loop delays.
    EXPECT_GE(addressCleared - firstRow, atLeastMs(100)) << "the selected address is reset 100 ms later";
    EXPECT_LT(addressCleared - firstRow, designMs(100) + 500);
    EXPECT_EQ(ref->read(gSelectedAddressProvider), 0);

    // Stops the scan so that it does not outlive the test.
    click(main->stopButton());
    ASSERT_TRUE(spinUntil([&] { return !VorelWirelessSystem::isScanning(); }, 20000ms));
}

TEST_F(ScannerTest, GridLooksAsDesigned)
{
    // Built but not shown, because only the fixed sizes and the palette are checked.
    auto* v = make(ReceiverScannerMode::main, false);
    QHeaderView* h = v->grid()->horizontalHeader();
    // Only the first four columns have fixed widths; Location is not checked.
    const int widths[] = {45, 70, 80, 95};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(h->sectionSize(c), widths[c]);
    EXPECT_EQ(h->height(), 48);
    EXPECT_EQ(v->grid()->verticalHeader()->defaultSectionSize(), 48);
    EXPECT_FALSE(v->grid()->showGrid());
    EXPECT_EQ(v->grid()->palette().color(QPalette::Highlight), QColor::fromRgba(0xFF009889));
}

// The headers fit their stated widths (in the 15 px cell font "Freq. (MHz)"
// ran into "GR ＆ CH"), and with more rows than fit, the scroll bar leaves
// the "Check" buttons whole.
TEST_F(ScannerTest, HeadersAndCheckButtonsFitBesideTheScrollBar)
{
    // Fourteen rows are more than the 700-high panel shows, so the vertical scroll bar appears.
    makeBus(addressRange(1, 14)); // more rows than the 700-high panel shows
    auto* v = scannedMainPanel(14);
    QHeaderView* h = v->grid()->horizontalHeader();
    auto* model = v->dataSource();
    const QFont font = model->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>();
    // The header font may be smaller than the cell font, but no smaller than kMinHeaderPixelSize.
    EXPECT_LE(font.pixelSize(), ReceiverScannerDataSource::kCellPixelSize);
    EXPECT_GE(font.pixelSize(), ReceiverScannerDataSource::kMinHeaderPixelSize);
    EXPECT_EQ(model->index(0, 0).data(Qt::FontRole).value<QFont>().pixelSize(),
              ReceiverScannerDataSource::kCellPixelSize) << "the cells keep their size";
    const QFontMetrics fm(font);
    // Each header text, measured in the header font, must fit within its column's section width.
    for (int c = 0; c < ReceiverScannerDataSource::kColumnCount; ++c) {
        const QString text = ReceiverScannerDataSource::headerText(c);
        EXPECT_LE(fm.horizontalAdvance(text), h->sectionSize(c)) << text.toStdString();
    }

    ASSERT_TRUE(v->grid()->verticalScrollBar()->isVisible());
    QWidget* viewport = v->grid()->viewport();
    for (int row = 0; row < 5; ++row) {
        QvCountdownButton* b = checkButton(v, row);
        ASSERT_TRUE(b);
        const QRect r(b->mapTo(viewport, QPoint(0, 0)), b->size());
        // The viewport excludes the scroll bar, so a right edge inside the viewport means the
        // button is not covered by the bar.
        EXPECT_LE(r.right(), viewport->width() - 1) << "row " << row << " runs under the scroll bar";
        // The button must also be at least as wide as its own label.
        EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->label()));
    }
}

} // namespace

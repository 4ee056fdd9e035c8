// The Free Channel Analysis group of the Spectrum tab and the upload results
// dialog against the simulator's free channel scenario: texts and enabled
// rules, the upload as the dialog shows it, reopening, closing mid-upload, a
// receiver that does not switch and the intermodulation mark.

#include "providers/long_operations.h"
#include "providers/free_channel_rig.h"
#include "my_uikits/qv_snack_bar.h"
#include "views/view_rig.h"

#include "my_uikits/circular_button.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_common_ui.h"
#include "views/free_ch_upload_dialog.h"
#include "views/free_channel_analysis_group.h"
#include "views/freq_spectrum_home.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QToolButton>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// Fixture for the tests below. It starts a simulated free-channel bus and scans it, then shows the
// Spectrum home with kAnalyser selected. Set-up ends only once the spectrum provider reports three
// groups and the channel a squelch of 0, and the tests rely on both: a group menu of three items,
// and "SQ = 0" in the dialog.
class FreeChannelViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because ref, which every later step uses, comes from
        // ViewTest.
        ViewTest::SetUp();
        sim = std::make_unique<FreeChannelBus>(kViewPort);
        // The bus is scanned before the home is built, so the widgets are created over receivers
        // already found.
        scanFreeChannelBus(*ref);
        // Tab requests from the home are ignored here.
        home = std::make_unique<FreqSpectrumHome>(*ref, [](int) {});
        home->resize(1400, 700);
        home->show();
        // The group comes from the home and is cast. A missing group or one of another type fails
        // set-up here instead of crashing later tests.
        group = qobject_cast<FreeChannelAnalysisGroup*>(home->freeChannelAnalysisGroup());
        ASSERT_TRUE(group);
        ref->set(gSelectedAddressProvider, kAnalyser);
        // Both values come from the simulator's replies, so this polls instead of checking once.
        ASSERT_TRUE(spinUntil([&] { return spectrum().maxGroup == 3 && channel().sqLevel == 0; }));
    }
    // Upload dialogs are looked up among top-level widgets and deleted whether visible or not, so
    // a dialog closed but still alive goes too. Only then is the home dropped.
    void destroyWidgets() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<FreeChannelUploadDialog*>(w))
                delete w;
        home.reset();
    }
    // The simulator is reset only after the base tear-down, so it is still there while that runs.
    void TearDown() override
    {
        ViewTest::TearDown();
        sim.reset();
    }

    FreqSpectrumNotifier& spectrum() { return VorelProviders::getSpectrumProvider(*ref, kAnalyser)->read(); }
    VorelChannelNotifier& channel() { return notifier(kAnalyser); }
    // Returns the first visible upload dialog. A closed dialog can still exist hidden and is
    // skipped, so nullptr means none is on screen, which is what the reopening test waits for.
    static FreeChannelUploadDialog* dialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<FreeChannelUploadDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    // g is 1-based: g = 3 triggers actions().at(2), the item "03". The wait needs a count above
    // zero, so a group that reads zero channels would time out here.
    void chooseGroup(int g)
    {
        group->openGroupMenu();
        QMenu* menu = group->groupMenu();
        ASSERT_TRUE(menu);
        menu->actions().at(g - 1)->trigger();
        menu->close();
        // The analyze button stays disabled while the count is being read, so callers must not
        // click it before this wait ends.
        ASSERT_TRUE(spinUntil([&] { return !spectrum().isReadingTotalChannels && spectrum().totalChannels > 0; }));
    }
    // Chooses the analysis group and runs the analysis to its end, giving it up to 10 s.
    void analyze()
    {
        chooseGroup(kAnalysisGroup);
        click(group->analyzeButton());
        ASSERT_TRUE(spinUntil([&] { return spectrum().analysisState == FreeChannelAnalysisState::finish; }, 10000ms));
    }
    // Opens the results dialog and waits for the end of its upload.
    FreeChannelUploadDialog* uploadToTheEnd()
    {
        click(group->uploadButton());
        FreeChannelUploadDialog* d = dialog();
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void, and this one returns the dialog.
        EXPECT_TRUE(d);
        if (!d)
            return nullptr;
        // startsWith, not equality, since a finished upload can carry a suffix such as "(1
        // failed)".
        EXPECT_TRUE(spinUntil([&] { return d->statusText().startsWith(FreeChannelUploadDialog::kCompleted); }, 10000ms))
            << d->statusText().toStdString();
        return d;
    }
    // Reads the text a cell shows through the dialog's model, not through the table widget.
    static QString cell(FreeChannelUploadDialog* d, int row, int column)
    {
        return d->dataSource()->cellText(row, column);
    }

    std::unique_ptr<FreeChannelBus> sim;
    std::unique_ptr<FreqSpectrumHome> home;
    // Not owned: it points into home and is only valid while home lives.
    FreeChannelAnalysisGroup* group = nullptr;
};

TEST_F(FreeChannelViewTest, TheGroupShowsItsTextsAndEnablesEachStepOnlyWhenItCanRun)
{
    // Before any group is chosen, only the group button is usable.
    EXPECT_EQ(group->groupButton()->text(), QStringLiteral("\uFF0D \u25BC"));
    EXPECT_TRUE(group->groupButton()->isEnabled());
    EXPECT_FALSE(group->analyzeButton()->isEnabled()) << "no group chosen";
    EXPECT_FALSE(group->uploadButton()->isEnabled());

    group->openGroupMenu();
    ASSERT_TRUE(group->groupMenu());
    QStringList items;
    for (QAction* a : group->groupMenu()->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"01", "02", "03"}));
    // Index 2 is the third item, "03", whose count is read as 4 below.
    group->groupMenu()->actions().at(2)->trigger();
    group->groupMenu()->close();
    EXPECT_EQ(group->groupButton()->text(), QStringLiteral("03 \u25BC"));
    EXPECT_TRUE(group->totalLabel()->isLoading()) << "the count is being read";
    EXPECT_FALSE(group->analyzeButton()->isEnabled()) << "not on a count still unknown";
    ASSERT_TRUE(spinUntil([&] { return !group->totalLabel()->isLoading(); }));
    EXPECT_EQ(group->totalLabel()->text(), QStringLiteral("4"));
    EXPECT_TRUE(group->analyzeButton()->isEnabled());

    // Busy elsewhere or sweeping: nothing starts here.
    auto busyHold = LongOperations::of(*ref).holdBusy(9);
    EXPECT_FALSE(group->groupButton()->isEnabled());
    EXPECT_FALSE(group->analyzeButton()->isEnabled());
    busyHold.release();
    spectrum()._changeChartState(SpectrumChartState::running);
    EXPECT_FALSE(group->groupButton()->isEnabled());
    EXPECT_FALSE(group->analyzeButton()->isEnabled());
    // Setting the chart back to none must re-enable Analyze on its own, with no new group chosen.
    spectrum()._changeChartState(SpectrumChartState::none);
    EXPECT_TRUE(group->analyzeButton()->isEnabled());

    // During the analysis: busy, found empty until the first free channel, arrows locked.
    chooseGroup(kAnalysisGroup);
    // The analysis group's count is 8, unlike the 4 of group 03.
    EXPECT_EQ(group->totalLabel()->text(), QStringLiteral("8"));
    bool sawEmptyFound = false;
    // Starts true and is ANDed at each notification during the analysis, so a single moment with
    // an arrow or Run enabled makes it false for good.
    bool arrowsLocked = true; // and no sweep may start on the analysing receiver
    auto sub = spectrum().addListener([&] {
        if (spectrum().analysisState != FreeChannelAnalysisState::analysing)
            return;
        if (spectrum().foundChannels == 0 && group->foundLabel()->text() == QString())
            sawEmptyFound = true;
        arrowsLocked = arrowsLocked && !home->leftButton()->isEnabled() && !home->rightButton()->isEnabled()
                       && !home->runButton()->isEnabled();
    });
    click(group->analyzeButton());
    // The busy address names the analysing receiver while the analysis runs and returns to 0 at
    // its end.
    EXPECT_EQ(ref->read(gBusyAddressProvider), kAnalyser);
    EXPECT_FALSE(group->analyzeButton()->isEnabled());
    EXPECT_FALSE(group->uploadButton()->isEnabled());
    EXPECT_FALSE(group->groupButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return spectrum().analysisState == FreeChannelAnalysisState::finish; }, 10000ms));
    EXPECT_TRUE(sawEmptyFound);
    EXPECT_TRUE(arrowsLocked);
    EXPECT_EQ(ref->read(gBusyAddressProvider), 0);
    EXPECT_EQ(group->foundLabel()->text(), QStringLiteral("2"));
    EXPECT_TRUE(group->uploadButton()->isEnabled());
    EXPECT_TRUE(group->analyzeButton()->isEnabled());
    EXPECT_TRUE(home->leftButton()->isEnabled());
    EXPECT_TRUE(home->runButton()->isEnabled());
}

// Analyze on a receiver whose squelch is not known and cannot be read: the
// operator is told, and Analyze is there for another try.
TEST_F(FreeChannelViewTest, AnAnalysisWithoutTheSquelchSaysSo)
{
    chooseGroup(kAnalysisGroup);
    // -1 marks the squelch as unknown, which makes Analyze read it first.
    channel().sqLevel = -1; // as after a squelch read whose reply was lost
    // Dropping the next such reply from the analyser makes that read fail, so the analysis cannot
    // start.
    sim->bus->dropNextReply(kAnalyser, '%', 'F');
    click(group->analyzeButton());
    ASSERT_TRUE(spinUntil([] { return QvSnackBar::current() != nullptr; }, 5000ms));
    EXPECT_EQ(QvSnackBar::current()->text(),
              "The squelch of 01 could not be read: nothing was analysed. Try again.");
    EXPECT_EQ(spectrum().analysisState, FreeChannelAnalysisState::none);
    // Polled, because Analyze may be re-enabled only after the snack bar is shown.
    EXPECT_TRUE(spinUntil([&] { return group->analyzeButton()->isEnabled(); }));
    EXPECT_FALSE(group->uploadButton()->isEnabled());
}

TEST_F(FreeChannelViewTest, TheDialogUploadsShowsEachAssignmentAndMarksIntermodulation)
{
    analyze();
    click(group->uploadButton());
    FreeChannelUploadDialog* d = dialog();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Free Channel Upload Results"));
    EXPECT_EQ(d->width(), 340);
    EXPECT_LE(d->height(), 510);
    EXPECT_TRUE(d->closeButton()->isVisible());
    // An empty status means no upload step has reported yet.
    EXPECT_TRUE(d->statusText().isEmpty()) << "nothing examined yet";
    QHeaderView* header = d->grid()->horizontalHeader();
    const QStringList headers{"GR \uFF06 CH", "Freq. (MHz)", "Address"};
    const QStringList keys{"ColGrAndCh", "ColFreq", "ColAdd"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(d->dataSource()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        EXPECT_EQ(FreeChannelUploadDataSource::columnKey(c), keys[c]);
    }
    EXPECT_EQ(header->sectionSize(0), 90);
    EXPECT_EQ(header->sectionSize(1), 160);

    // Each distinct status is recorded in the order the polls see it. The check below therefore
    // only proves that "uploading" was visible at some poll, not how long it lasted.
    QStringList statuses;
    ASSERT_TRUE(spinUntil([&] {
        if (statuses.isEmpty() || statuses.back() != d->statusText())
            statuses << d->statusText();
        return d->statusText() == FreeChannelUploadDialog::kCompleted;
    }, 10000ms));
    EXPECT_TRUE(statuses.contains(FreeChannelUploadDialog::kUploading)) << statuses.join('|').toStdString();
    EXPECT_EQ(d->squelchText(), QStringLiteral("SQ = 0"));
    // Row 0 is channel 02-02 on 482.000, switched to receiver 01; row 1 is 02-04, switched to
    // receiver 05.
    EXPECT_EQ(cell(d, 0, 0), QStringLiteral("02-02"));
    EXPECT_EQ(cell(d, 0, 1), QStringLiteral("482.000"));
    EXPECT_EQ(cell(d, 0, 2), QStringLiteral("01"));
    EXPECT_EQ(cell(d, 1, 0), QStringLiteral("02-04"));
    EXPECT_EQ(cell(d, 1, 2), QStringLiteral("05"));
    auto* model = d->dataSource();
    // Only row 1 gets a background, so rows alternate starting from none.
    EXPECT_FALSE(model->data(model->index(0, 1), Qt::BackgroundRole).isValid());
    EXPECT_EQ(model->data(model->index(1, 1), Qt::BackgroundRole).value<QColor>(), QColor::fromRgba(0xFF2D3738));

    // The DUV-7 on 483.000 mixes with each assigned channel onto the other.
    ASSERT_TRUE(model->hasImd(0));
    ASSERT_TRUE(model->hasImd(1));
    EXPECT_TRUE(model->data(model->index(0, 1), FreeChannelUploadDataSource::kImdRole).toBool());
    EXPECT_FALSE(model->data(model->index(0, 2), FreeChannelUploadDataSource::kImdRole).toBool());
    const QString tip0 = model->data(model->index(0, 1), Qt::ToolTipRole).toString();
    const QString tip1 = model->data(model->index(1, 1), Qt::ToolTipRole).toString();
    // Worked numbers: 2 × 483.000 − 484.000 = 482.000 lands on row 0, and 2 × 483.000 − 482.000 =
    // 484.000 lands on row 1. Each mark names the product that hits it.
    EXPECT_TRUE(tip0.contains(QStringLiteral("2 \u00D7 483.000 \u2212 484.000 = 482.000 MHz"))) << tip0.toStdString();
    EXPECT_TRUE(tip1.contains(QStringLiteral("2 \u00D7 483.000 \u2212 482.000 = 484.000 MHz"))) << tip1.toStdString();
    // The mark belongs to the frequency column only; the address cell of a switched row has no
    // tip.
    EXPECT_FALSE(model->data(model->index(0, 2), Qt::ToolTipRole).isValid()) << "the row switched";

    // Reopening clears the assignments and uploads again.
    click(d->closeButton());
    ASSERT_TRUE(spinUntil([&] { return !dialog(); }));
    // The log is cleared so the count at the end only covers the second upload.
    sim->bus->clearTrafficLog();
    click(group->uploadButton());
    FreeChannelUploadDialog* again = dialog();
    ASSERT_TRUE(again);
    // A new dialog starts with empty address cells and an empty status, not with the last upload's
    // results.
    EXPECT_TRUE(cell(again, 0, 2).isEmpty());
    EXPECT_TRUE(cell(again, 1, 2).isEmpty());
    EXPECT_TRUE(again->statusText().isEmpty()) << "the last upload's end is not this one's";
    ASSERT_TRUE(spinUntil([&] { return again->statusText() == FreeChannelUploadDialog::kCompleted; }, 10000ms));
    EXPECT_EQ(cell(again, 0, 2), QStringLiteral("01"));
    EXPECT_EQ(cell(again, 1, 2), QStringLiteral("05"));
    EXPECT_GE(sim->count(5, '#', 'D'), 1) << "written again";
}

TEST_F(FreeChannelViewTest, ClosingMidUploadStopsItWithoutWaitingAndKeepsWhatWasWritten)
{
    analyze();
    orvane::sim::SimTiming timing = sim->bus->timing();
    // A 30 ms latency per reply slows the upload enough for the close to land between row 0 and
    // row 1.
    timing.latencyMs = 30;
    sim->bus->setTiming(timing);
    click(group->uploadButton());
    FreeChannelUploadDialog* d = dialog();
    ASSERT_TRUE(d);
    ASSERT_TRUE(spinUntil([&] { return cell(d, 0, 2) == QStringLiteral("01"); }, 10000ms));
    click(d->closeButton());
    // Closing hides the dialog at once and clears isUploading without waiting for the request
    // still in flight.
    EXPECT_FALSE(d->isVisible()) << "closed at once";
    EXPECT_FALSE(spectrum().isUploading);
    // The loop still winds down in the background; this waits until its progress is complete.
    ASSERT_TRUE(spinUntil([&] { return spectrum().uploadProgress >= 1; }, 10000ms));
    // Row 1's channel was never assigned, and receiver 5 was sent none of those requests and keeps
    // its old frequency.
    EXPECT_EQ(spectrum().report->channels[1].assignAddress, 0);
    // Row 0 was switched before the close and is not rolled back.
    EXPECT_EQ(sim->bus->channel(1)->frequencyKhz(), 482000) << "written before the close: left as it is";
    EXPECT_EQ(sim->count(5, '#', 'F'), 0);
    EXPECT_NE(sim->bus->channel(5)->frequencyKhz(), 484000);
}

TEST_F(FreeChannelViewTest, AReceiverThatDidNotSwitchShowsItsAddressInRedAndIsCounted)
{
    analyze();
    // Receiver 5 goes offline as its first such request arrives, so it never answers and only row
    // 1 fails.
    QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                     [this](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 5 && e.letter == 'F')
                             sim->bus->setChannelOnline(5, false);
                     });
    FreeChannelUploadDialog* d = uploadToTheEnd();
    ASSERT_TRUE(d);
    // The failed count is appended to the completed status.
    EXPECT_EQ(d->statusText(), QStringLiteral("Upload completed. (1 failed)"));
    auto* model = d->dataSource();
    EXPECT_EQ(cell(d, 1, 2), QStringLiteral("05"));
    EXPECT_EQ(model->data(model->index(1, 2), Qt::ForegroundRole).value<QColor>(),
              FreeChannelUploadDataSource::kFailedColor);
    EXPECT_EQ(model->data(model->index(1, 2), Qt::ToolTipRole).toString(),
              QStringLiteral("Not switched: no answer from the receiver"));
    EXPECT_EQ(model->data(model->index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    // With row 1 not switched, only one assigned channel transmits, so there is no pair to mix and
    // row 1 is not marked.
    EXPECT_FALSE(model->hasImd(1)) << "a channel nobody transmits on is not checked";
}

TEST_F(FreeChannelViewTest, ALinkLostMidUploadEndsWithTheLossAndWhatWasDone)
{
    analyze();
    // The bus goes while 5's squelch is written: 1 was switched, 5 was not.
    QObject::connect(sim->bus.get(), &orvane::sim::SimBus::requestReceived, sim->bus.get(),
                     [](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 5 && e.letter == 'F')
                             QTimer::singleShot(0, [] { VorelWirelessSystem::clearScanResult(); });
                     });
    click(group->uploadButton());
    FreeChannelUploadDialog* d = dialog();
    ASSERT_TRUE(d);
    const int heightBefore = d->height();
    // Waits for the loop to end through the loss: progress complete and no longer uploading.
    ASSERT_TRUE(spinUntil([&] { return spectrum().uploadProgress >= 1 && !spectrum().isUploading; }, 10000ms));
    EXPECT_EQ(d->statusText(), QStringLiteral("Upload stopped: the link to the receivers was lost.\n"
                                              "Switched: 02-02 \u2192 01."))
        << d->statusText().toStdString();
    // The two-line notice makes the dialog taller than when it opened.
    EXPECT_GT(d->height(), heightBefore) << "the notice has its own room";
    EXPECT_EQ(cell(d, 0, 2), QStringLiteral("01"));
}

} // namespace

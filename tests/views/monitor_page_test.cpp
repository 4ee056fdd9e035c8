// The Monitor page and its channel strips against the simulated bus: the
// drawer on the first visit and after a refill, drag and "Sort By Address",
// the polling rules with the Monitor tab and the control dialog, offline and
// free-frequency strips, the RF layout by model, and the fading buttons.

#include "views/view_rig.h"
#include "providers/long_operations.h"

#include "support/pointer_drag.h"

#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/qv_vertical_smooth_progress_bar.h"
#include "my_uikits/vorel_common_ui.h"
#include "views/monitor_channel_widget.h"
#include "views/monitor_page.h"
#include "views/receiver_scanner_view.h"
#include "views/reorderable_wrap.h"
#include "views/vorel_channel_control_dialog.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class MonitorPageTest : public ViewTest {
protected:
    void destroyWidgets() override
    {
        for (auto* d : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<VorelChannelControlDialog*>(d))
                dialog->close();
        spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }, 1000ms);
        _dialogTask.reset();
        page.reset();
    }

    MonitorPage* showPage()
    {
        page = std::make_unique<MonitorPage>(*ref);
        page->resize(1200, 800);
        ref->set(gHomeTabProvider, 2);
        page->show();
        return page.get();
    }

    // The drawer as the operator sees it: the panel slid fully in at the right
    // edge, or the drawer gone from the page.
    static bool drawerFullyOpen(MonitorPage* p)
    {
        auto* d = p->drawer();
        return p->isDrawerOpen() && d->isVisible() && d->panel()->geometry().right() == d->width() - 1 &&
               d->panel()->x() == d->width() - d->panel()->width();
    }
    static bool drawerShut(MonitorPage* p) { return !p->isDrawerOpen() && !p->drawer()->isVisible(); }

    static QPoint stripCentre(MonitorPage* p, int index)
    {
        auto* strip = p->stripAt(index);
        // The address at the left of the header: no control there, so a press
        // starts a drag (the header's right end may hold an alert badge, such as
        // "NOT WATCHED" when a busy machine reads the channels late).
        return strip->mapTo(p->strips(), QPoint(20, 8));
    }

    // Drags strip `from` onto strip `to`; the button stays down for `heldMs`
    // at each step while the event loop runs.
    void drag(MonitorPage* p, int from, int to, std::chrono::milliseconds held = 0ms)
    {
        const QPoint a = stripCentre(p, from);
        const QPoint b = stripCentre(p, to);
        PointerDrag pointer(p->strips(), a);
        pointer.moveTo(a + QPoint(20, 0));
        spin(held);
        pointer.moveTo(b);
        spin(held);
        pointer.release(b);
    }

    std::vector<int> stripAddresses(MonitorPage* p) const
    {
        std::vector<int> out;
        for (int i = 0; i < p->stripCount(); ++i)
            out.push_back(p->stripAt(i)->address());
        return out;
    }

    std::unique_ptr<MonitorPage> page;
    std::optional<QCoro::Task<>> _dialogTask;
};

TEST_F(MonitorPageTest, TheDrawerOpensOnTheFirstVisitAndAfterARefill)
{
    noPorts();
    auto* p = showPage();
    EXPECT_EQ(p->stripCount(), 0) << "nothing chosen: only the two buttons";
    EXPECT_TRUE(p->sortButton()->isVisible());
    EXPECT_TRUE(p->drawerButton()->isVisible());
    EXPECT_FALSE(p->isDrawerOpen());
    ASSERT_TRUE(spinUntil([&] { return drawerFullyOpen(p); }, 2000ms));
    EXPECT_EQ(p->drawer()->panel()->width(), 386);
    EXPECT_EQ(p->drawerScanner()->mode(), ReceiverScannerMode::multiSelect);
    p->closeEndDrawer();
    ASSERT_TRUE(spinUntil([&] { return drawerShut(p); })) << "the panel slides out and the drawer goes away";

    // The first scan fills an empty list: nothing was emptied, the drawer stays shut.
    makeBus({1, 2});
    scanWithMainPanel(2);
    spin(100ms);
    EXPECT_FALSE(p->isDrawerOpen());
    EXPECT_EQ(stripAddresses(p), (std::vector<int>{1, 2}));

    // A scan that empties the list and finds channels again opens it at the
    // next visit of the page.
    ref->set(gHomeTabProvider, 0);
    p->hide();
    scanWithMainPanel(2);
    EXPECT_FALSE(p->isDrawerOpen());
    p->show();
    ref->set(gHomeTabProvider, 2);
    ASSERT_TRUE(spinUntil([&] { return drawerFullyOpen(p); }, 2000ms));

    // The floating button opens it too.
    p->closeEndDrawer();
    ASSERT_TRUE(spinUntil([&] { return drawerShut(p); }));
    click(p->drawerButton());
    EXPECT_TRUE(spinUntil([&] { return drawerFullyOpen(p); }));
}

TEST_F(MonitorPageTest, ADragSwitchesToManualOrderAndSortByAddressSortsAgain)
{
    makeBus({1, 2, 5, 6});
    scanWithMainPanel(4);
    auto* p = showPage();
    auto& monitor = ref->notifier(gMonitorProvider);
    ASSERT_EQ(stripAddresses(p), (std::vector<int>{1, 2, 5, 6}));
    EXPECT_TRUE(p->sortIconChecked());
    QPointer<MonitorChannelWidget> first = p->stripAt(0);

    drag(p, 0, 2);
    EXPECT_EQ(monitor.sortBy, MonitorSortBy::manual);
    EXPECT_EQ(monitor.selectedAddressList, (std::vector<int>{2, 5, 1, 6}));
    EXPECT_EQ(stripAddresses(p), (std::vector<int>{2, 5, 1, 6}));
    EXPECT_FALSE(p->sortIconChecked());
    EXPECT_EQ(p->stripAt(2), first.data()) << "a moved strip is the same widget";

    drag(p, 3, 0);
    EXPECT_EQ(stripAddresses(p), (std::vector<int>{6, 2, 5, 1}));

    click(p->sortButton());
    EXPECT_EQ(monitor.sortBy, MonitorSortBy::address);
    EXPECT_EQ(stripAddresses(p), (std::vector<int>{1, 2, 5, 6}));
    EXPECT_TRUE(p->sortIconChecked());
}

// With 20 strips the page scrolls. Drags run with the event loop going, so the
// wrap's auto-scroll timer fires while the button is held: a short drag, a
// long one, and one that rests on the bottom edge until the last line comes in.
TEST_F(MonitorPageTest, DragsHeldWhileTheEventLoopRunsReorderAndScroll)
{
    makeBus(addressRange(1, 20));
    scanWithMainPanel(20);
    auto* p = showPage();
    auto& monitor = ref->notifier(gMonitorProvider);
    QScrollBar* bar = p->body()->verticalScrollBar();
    ASSERT_EQ(p->stripCount(), 20);
    ASSERT_TRUE(spinUntil([&] { return p->isDrawerOpen(); }, 2000ms));
    p->closeEndDrawer();
    spin(300ms);
    ASSERT_GT(bar->maximum(), 0);

    drag(p, 0, 2, std::chrono::milliseconds(2 * QvReorderableWrap::kAutoScrollMs));
    EXPECT_EQ(monitor.sortBy, MonitorSortBy::manual);
    EXPECT_EQ(stripAddresses(p).front(), 2);
    EXPECT_EQ(stripAddresses(p).at(2), 1);

    drag(p, 2, 0, 1000ms);
    EXPECT_EQ(stripAddresses(p).front(), 1);
    EXPECT_EQ(bar->value(), 0) << "no edge touched, no scrolling";

    // Onto the bottom edge of the body; the pointer then rests there.
    QWidget* viewport = p->body()->viewport();
    const QPoint start = stripCentre(p, 0);
    const QPoint edge(viewport->width() / 2, viewport->height() - 10);
    {
        PointerDrag pointer(p->strips(), start);
        pointer.moveTo(start + QPoint(20, 0));
        pointer.moveTo(p->strips()->mapFrom(viewport, edge));
        ASSERT_TRUE(spinUntil([&] { return bar->value() == bar->maximum(); }, 5000ms));
        pointer.release(p->strips()->mapFrom(viewport, edge));
    }
    const auto order = stripAddresses(p);
    ASSERT_EQ(order.size(), 20u);
    EXPECT_NE(order.front(), 1);
    const auto moved = std::find(order.begin(), order.end(), 1) - order.begin();
    EXPECT_GE(moved, 14) << "dropped on the last line, brought in by scrolling";
    EXPECT_EQ(monitor.selectedAddressList, order);
}

// Receivers take six characters; the widest six must fit the 160-wide header
// beside the address, smaller if need be, never clipped.
// Choosing every channel at once (what a rescan does) makes the new strips a
// few per pass of the event loop, so the window keeps answering; the strips
// already shown stay the same widgets, and the page ends in the chosen order
// even when the list changes again halfway.
TEST_F(MonitorPageTest, ManyNewStripsAreMadeAFewPerPassAndEndInTheChosenOrder)
{
    makeBus(addressRange(1, 40));
    scanWithMainPanel(40);
    auto& monitor = ref->notifier(gMonitorProvider);
    monitor.setSelectedAddressList({1, 2, 3, 4}, *ref);
    auto* p = showPage();
    ASSERT_EQ(p->stripCount(), 4) << "a new page shows its list at once";
    QPointer<MonitorChannelWidget> first = p->stripAt(0);

    // Each pass of the event loop is watched: no pass makes more than its share.
    int seen = 4, mostInOnePass = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        mostInOnePass = std::max(mostInOnePass, p->stripCount() - seen);
        seen = p->stripCount();
    });
    monitor.selectAll(*ref);
    EXPECT_EQ(p->stripCount(), 4 + MonitorPage::kStripsPerPass);
    seen = p->stripCount();
    watch.start(0);
    ASSERT_TRUE(spinUntil([&] { return p->stripCount() == 40; }, 5000ms));
    watch.stop();
    EXPECT_LE(mostInOnePass, MonitorPage::kStripsPerPass);
    EXPECT_EQ(p->stripAt(0), first.data()) << "a strip already shown is kept";
    EXPECT_EQ(stripAddresses(p), monitor.selectedAddressList);

    // A new choice while the strips are still being made wins.
    monitor.unselectAll(*ref);
    EXPECT_EQ(p->stripCount(), 0);
    monitor.selectAll(*ref);
    spin(0ms);
    const std::vector<int> late{40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 2};
    monitor.setSelectedAddressList(late, *ref);
    ASSERT_TRUE(spinUntil([&] { return stripAddresses(p) == late; }, 5000ms));
    spin(100ms);
    EXPECT_EQ(stripAddresses(p), late);
}

TEST_F(MonitorPageTest, ASixCharacterNameFitsTheStripHeader)
{
    makeBus({1, 2});
    scanWithMainPanel(2);
    auto* p = showPage();
    auto* wide = p->stripAt(0);
    auto* shortName = p->stripAt(1);
    ASSERT_TRUE(spinUntil([&] { return shortName->nameText() == QStringLiteral("CH2"); }));
    // As a name read brings it in.
    notifier(1).name = QStringLiteral("WWWWWW");
    notifier(1)._notifyListenersIfNotDisposed();
    ASSERT_TRUE(spinUntil([&] { return wide->nameText() == QStringLiteral("WWWWWW"); }));
    spin(50ms); // layout

    QLabel* name = wide->nameLabel();
    const QRect inStrip(name->mapTo(wide, QPoint(0, 0)), name->size());
    EXPECT_GE(name->width(), name->sizeHint().width()) << "the name is clipped";
    EXPECT_GE(inStrip.left(), 0);
    EXPECT_LE(inStrip.right(), wide->width() - 1);
    EXPECT_LT(name->font().pixelSize(), MonitorChannelWidget::kHeaderFontSize);
    EXPECT_GE(name->font().pixelSize(), MonitorChannelWidget::kMinNameFontSize);
    EXPECT_EQ(shortName->nameLabel()->font().pixelSize(), MonitorChannelWidget::kHeaderFontSize)
        << "a short name keeps the full size";
}

// On a bus whose levels stay the same, a rename is the only change: the strip
// shows the new name at once, not with the next level change.
TEST_F(MonitorPageTest, ARenameReachesTheStripByItself)
{
    makeBus({1, 2});
    scanWithMainPanel(2);
    auto* p = showPage();
    auto* strip = p->stripAt(0);
    ASSERT_TRUE(spinUntil([&] { return strip->nameText() == QStringLiteral("CH1"); }));
    // Nothing else changes from here on: the levels are no longer read.
    ref->set(gHomeTabProvider, 0);
    ASSERT_TRUE(spinUntil([&] { return !notifier(1).isPolling(); }));
    spin(50ms); // a read in flight lands

    run(notifier(1).rename(QStringLiteral("WWWWWW")));
    EXPECT_EQ(viewRig->bus->channel(1)->name().trimmed(), QStringLiteral("WWWWWW"));
    EXPECT_TRUE(spinUntil([&] { return strip->nameText() == QStringLiteral("WWWWWW"); }, 1000ms));
}

// A squelch read whose reply was lost leaves the level unknown: the strip shows
// no threshold mark rather than one at the bottom ("open"); the next good read brings it.
TEST_F(MonitorPageTest, AStripWhoseSquelchReadWasLostShowsNoThresholdMark)
{
    makeBus({1, 5});
    viewRig->bus->dropNextReply(5, '%', 'F');
    scanWithMainPanel(2);
    auto* p = showPage();
    auto* duv7 = p->stripAt(1);
    ASSERT_TRUE(spinUntil([&] { return duv7->rfBarCount() == 2 && viewRig->count(5, '%', 'F') == 1; }));
    spin(300ms); // the read runs into its time-out
    EXPECT_EQ(notifier(5).sqLevel, -1);
    for (auto* bar : duv7->rfBars())
        EXPECT_LT(bar->markValue(), 0) << "no mark for a level nobody knows";
    EXPECT_EQ(viewRig->count(5, '#', 'F'), 0);

    run(notifier(5).setSqLevel(2, false)); // as a good read stores it
    for (auto* bar : duv7->rfBars())
        EXPECT_NEAR(bar->markValue(), 19.6 / 60, 1e-9);
}

// After the adapter is pulled the registry is emptied: the strips stay and
// look offline until a scan finds their channels again.
TEST_F(MonitorPageTest, AStripWhoseChannelIsGoneLooksOffline)
{
    makeBus({1, 5});
    scanWithMainPanel(2);
    auto* p = showPage();
    auto* duv8 = p->stripAt(0);
    ASSERT_TRUE(spinUntil([&] { return duv8->afBar()->value() > 0 && duv8->antennaSquareOn(0); }));
    const QString frequency = duv8->frequencyText();
    ASSERT_NE(frequency, QStringLiteral("0.000 MHz"));

    // What the scanner panel does when the adapter goes.
    VorelProviders::clearAllChannels(*ref);
    ASSERT_EQ(duv8->notifier(), nullptr);
    EXPECT_EQ(p->stripCount(), 2);
    EXPECT_TRUE(duv8->addressShownOffline());
    EXPECT_FALSE(duv8->moreButton()->isEnabled());
    EXPECT_TRUE(static_cast<QvMuteButton*>(duv8->muteButton())->isDisabled());
    EXPECT_EQ(duv8->afBar()->value(), 0);
    EXPECT_EQ(duv8->baBar()->level(), 0);
    EXPECT_FALSE(duv8->antennaSquareOn(0) || duv8->antennaSquareOn(1));
    EXPECT_EQ(duv8->frequencyText(), frequency) << "the last known frequency stays";
    EXPECT_EQ(duv8->nameText(), QStringLiteral("CH1"));

    scanWithMainPanel(2);
    ASSERT_TRUE(spinUntil([&] { return !duv8->addressShownOffline(); }));
    EXPECT_TRUE(duv8->moreButton()->isEnabled());
}

TEST_F(MonitorPageTest, AnOpenControlDialogPausesTheOtherStrips)
{
    makeBus({1, 2, 5});
    scanWithMainPanel(3);
    auto* p = showPage();
    auto* bus = viewRig->bus.get();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(1, 0) > 2 && viewRig->levelReads(2, 0) > 2 &&
                                       viewRig->levelReads(5, 0) > 2; }));

    // "More…" of the second strip opens its dialog.
    click(p->stripAt(1)->moreButton());
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 2; }));
    // Reads of the other strips queued before they paused drain first: the
    // link serves in call order, and channel 2's second read from now on was
    // queued after them.
    ASSERT_TRUE(spinUntil([&] { return !notifier(1).isPolling() && !notifier(5).isPolling(); }));
    const qint64 paused = bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(2, paused) >= 2; }));
    const qint64 since = bus->elapsedMs();
    spin(600ms);
    EXPECT_GT(viewRig->levelReads(2, since), 2) << "the dialog's channel goes on";
    EXPECT_EQ(viewRig->levelReads(1, since), 0);
    EXPECT_EQ(viewRig->levelReads(5, since), 0);

    for (auto* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<VorelChannelControlDialog*>(w))
            d->close();
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 0; }));
    const qint64 after = bus->elapsedMs();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(1, after) > 2 && viewRig->levelReads(5, after) > 2; }));
    EXPECT_TRUE(notifier(2).isPolling()) << "the strip keeps its own channel polled";
}

TEST_F(MonitorPageTest, ADialogClosedOnAnotherTabDoesNotWakeTheStrips)
{
    makeBus({1, 2});
    scanWithMainPanel(2);
    showPage();
    ASSERT_TRUE(spinUntil([&] { return notifier(1).isPolling(); }));
    ref->set(gHomeTabProvider, 0);
    EXPECT_FALSE(notifier(1).isPolling());
    ref->set(gCtrlDialogAddressProvider, 2);
    ref->set(gCtrlDialogAddressProvider, 0);
    spin(50ms);
    EXPECT_FALSE(notifier(1).isPolling());
    EXPECT_TRUE(notifier(1).monitoringTags.empty());
}

TEST_F(MonitorPageTest, StripsShowOfflineFreeFrequencyAndTheRfLayoutByModel)
{
    makeBus({1, 5, 6}, {{6, 500.125}});
    scanWithMainPanel(3);
    auto* p = showPage();
    auto* duv8 = p->stripAt(0);
    auto* duv7 = p->stripAt(1);
    auto* free = p->stripAt(2);
    // Drawn before the model was read, the strips take their layout once it is known.
    ASSERT_TRUE(spinUntil([&] { return !duv8->nameText().isEmpty() && !duv7->nameText().isEmpty(); }));
    EXPECT_EQ(duv8->rfBarCount(), 1);
    EXPECT_EQ(duv7->rfBarCount(), 2);
    EXPECT_EQ(duv8->addressText(), QStringLiteral("01"));
    EXPECT_EQ(duv8->nameText(), QStringLiteral("CH1"));
    EXPECT_EQ(duv8->groupChannelText(), QStringLiteral("GR:01 | CH:01"));
    EXPECT_TRUE(duv8->frequencyText().endsWith(QStringLiteral(" MHz")));
    ASSERT_TRUE(spinUntil([&] { return free->groupChannelText() == QStringLiteral("GR:-- | CH:--"); }));
    EXPECT_EQ(free->frequencyText(), QStringLiteral("500.125 MHz"));
    ASSERT_TRUE(spinUntil([&] { return duv7->afBar()->value() > 0 && duv7->antennaSquareOn(0); }));

    // Off the bus: red address, empty meters, no antenna, mute and "More…" disabled.
    viewRig->bus->setChannelOnline(5, false);
    ASSERT_TRUE(spinUntil([&] { return duv7->addressShownOffline(); }, 3000ms));
    EXPECT_EQ(duv7->afBar()->value(), 0);
    EXPECT_FALSE(duv7->antennaSquareOn(0) || duv7->antennaSquareOn(1));
    EXPECT_FALSE(duv7->moreButton()->isEnabled());
    EXPECT_TRUE(static_cast<QvMuteButton*>(duv7->muteButton())->isDisabled());
    EXPECT_TRUE(duv8->moreButton()->isEnabled());

    // Back on the bus it recovers by itself (the offline poll runs every 3 s, scaled).
    viewRig->bus->setChannelOnline(5, true);
    ASSERT_TRUE(spinUntil([&] { return !duv7->addressShownOffline(); }, 3000ms));
    EXPECT_TRUE(duv7->moreButton()->isEnabled());
}

TEST_F(MonitorPageTest, BusyAddressDisablesMuteAndMore)
{
    makeBus({1});
    scanWithMainPanel(1);
    auto* p = showPage();
    auto* strip = p->stripAt(0);
    auto* mute = static_cast<QvMuteButton*>(strip->muteButton());
    ASSERT_TRUE(spinUntil([&] { return !mute->isDisabled(); }));
    auto busyHold = LongOperations::of(*ref).holdBusy(7);
    EXPECT_TRUE(mute->isDisabled());
    EXPECT_FALSE(strip->moreButton()->isEnabled());
    busyHold.release();
    EXPECT_FALSE(mute->isDisabled());
    EXPECT_TRUE(strip->moreButton()->isEnabled());

    // A tap mutes the receiver.
    click(mute);
    EXPECT_TRUE(mute->isMuted());
    ASSERT_TRUE(spinUntil([&] { return viewRig->bus->channel(1)->isMute(); }));
}

TEST_F(MonitorPageTest, ButtonsFadeAndThePointerHidesWithoutMouseMovement)
{
    noPorts();
    auto* p = showPage();
    p->closeEndDrawer();
    EXPECT_TRUE(p->buttonsShown());
    // 5 s at the test's time scale.
    ASSERT_TRUE(spinUntil([&] { return !p->buttonsShown(); }, 2000ms));
    EXPECT_EQ(p->cursor().shape(), Qt::BlankCursor);

    QWidget* body = p->body()->viewport();
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), body->mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(body, &move);
    EXPECT_TRUE(p->buttonsShown());
    EXPECT_NE(p->cursor().shape(), Qt::BlankCursor);
    ASSERT_TRUE(spinUntil([&] { return !p->buttonsShown(); }, 2000ms)) << "and they fade again";
}

TEST_F(MonitorPageTest, MouseMovementRestartsTheFiveSecondFade)
{
    noPorts();
    auto* p = showPage();
    p->closeEndDrawer();
    EventClock clock;
    QWidget* body = p->body()->viewport();
    auto move = [&] {
        QMouseEvent e(QEvent::MouseMove, QPointF(50, 50), body->mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(body, &e);
    };
    move();
    const double start = clock.now();
    // Movements every 2 s keep the buttons up well past 5 s.
    double lastMove = start;
    while (clock.now() - start < designMs(5000) * 2) {
        ASSERT_TRUE(spinUntil([&] { return clock.now() - lastMove >= designMs(2000); }));
        ASSERT_TRUE(p->buttonsShown()) << "faded " << clock.now() - lastMove << " ms after a movement";
        move();
        lastMove = clock.now();
    }
    ASSERT_TRUE(spinUntil([&] { return !p->buttonsShown(); }, 5000ms));
    EXPECT_GE(clock.now() - lastMove, atLeastMs(5000)) << "the fade counts from the last movement";
    EXPECT_LT(clock.now() - lastMove, designMs(5000) + 1000);
}

TEST_F(MonitorPageTest, RfBarsScaleTheStrengthOverSixtyDbuvAndMarkTheSquelch)
{
    makeBus({1, 5});
    scanWithMainPanel(2);
    auto* p = showPage();
    auto* duv8 = p->stripAt(0);
    auto* duv7 = p->stripAt(1);
    ASSERT_TRUE(spinUntil([&] { return duv8->rfBarCount() == 1 && duv7->rfBarCount() == 2; }));
    // The values below are set by hand: no polling may overwrite them.
    ref->set(gHomeTabProvider, 0);
    ASSERT_TRUE(spinUntil([&] { return !notifier(1).isPolling() && !notifier(5).isPolling(); }));
    spin(50ms); // a read in flight lands

    struct Case {
        double a, b;
        int squelch;
        double duv8Bar, duv7A, duv7B, mark;
    } cases[] = {
        {30.0, 45.0, 2, 0.75, 0.5, 0.75, 19.6 / 60},
        {45.0, 30.0, 0, 0.75, 0.75, 0.5, 0.1},
        {-5.0, -3.0, 5, 0.0, 0.0, 0.0, 40.0 / 60},
        {-4.0, 12.0, 1, 0.2, 0.0, 0.2, 12.8 / 60},
        {72.0, 6.0, 3, 1.2, 1.2, 0.1, 26.4 / 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << c.a << " B " << c.b << " squelch " << c.squelch);
        for (int address : {1, 5}) {
            auto& n = notifier(address);
            n.rfDbuvA = c.a;
            n.rfDbuvB = c.b;
            run(n.setSqLevel(c.squelch, false)); // notifies
        }
        EXPECT_NEAR(duv8->rfBars()[0]->value(), c.duv8Bar, 1e-9);
        EXPECT_NEAR(duv7->rfBars()[0]->value(), c.duv7A, 1e-9);
        EXPECT_NEAR(duv7->rfBars()[1]->value(), c.duv7B, 1e-9);
        for (auto* bar : {duv8->rfBars()[0], duv7->rfBars()[0], duv7->rfBars()[1]}) {
            EXPECT_NEAR(bar->markValue(), c.mark, 1e-9);
            // The red line's bottom edge stands at that fraction of the bar's height.
            EXPECT_NEAR(bar->markRect().bottom(), bar->height() * (1.0 - c.mark), 1.0);
        }
    }
}

} // namespace

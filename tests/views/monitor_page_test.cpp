// The Monitor page and its channel strips against the simulated bus: the
// drawer on the first visit and after a refill, drag and "Sort By Address",
// the polling rules with the Monitor tab and the control dialog, offline and
// free-frequency strips, the RF layout by model, and the fading buttons.

#include "views/view_rig.h"

#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/qv_vertical_smooth_progress_bar.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_theme.h"
#include "views/home.h"
#include "views/monitor_channel_widget.h"
#include "views/monitor_page.h"
#include "views/device_arrangement_page.h"
#include "views/receiver_scanner_view.h"
#include "views/reorderable_wrap.h"
#include "views/vorel_channel_control_dialog.h"

#include <QDir>
#include <QScrollArea>
#include <QTableView>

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
        home.reset();
    }

    // Scans the bus with a main panel and stops once `channels` are in.
    void scanWithPanel(int channels)
    {
        ReceiverScannerView panel(*ref, ReceiverScannerMode::main);
        panel.show();
        ASSERT_TRUE(spinUntil([&] { return VorelWirelessSystem::isScanning(); }));
        ASSERT_TRUE(spinUntil([&] { return panel.grid()->model()->rowCount() == channels; }, 20000ms));
        click(panel.stopButton());
        ASSERT_TRUE(spinUntil([&] { return panel.scanFinished(); }, 20000ms));
    }

    MonitorPage* showPage()
    {
        page = std::make_unique<MonitorPage>(*ref);
        page->resize(1200, 800);
        ref->set(gHomeTabProvider, 2);
        page->show();
        return page.get();
    }

    static QPoint stripCentre(MonitorPage* p, int index)
    {
        auto* strip = p->stripAt(index);
        // The address line: no control there, so a press starts a drag.
        return strip->mapTo(p->strips(), QPoint(strip->width() / 2, 8));
    }

    void drag(MonitorPage* p, int from, int to)
    {
        QWidget* wrap = p->strips();
        auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
            QWidget* target = wrap->childAt(pos);
            const QPoint global = wrap->mapToGlobal(pos);
            QMouseEvent e(type, target->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        };
        const QPoint a = stripCentre(p, from);
        const QPoint b = stripCentre(p, to);
        send(QEvent::MouseButtonPress, a, Qt::LeftButton);
        send(QEvent::MouseMove, a + QPoint(20, 0), Qt::LeftButton);
        send(QEvent::MouseMove, b, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, b, Qt::NoButton);
    }

    std::vector<int> stripAddresses(MonitorPage* p) const
    {
        std::vector<int> out;
        for (int i = 0; i < p->stripCount(); ++i)
            out.push_back(p->stripAt(i)->address());
        return out;
    }

    std::unique_ptr<MonitorPage> page;
    std::unique_ptr<Home> home;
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
    ASSERT_TRUE(spinUntil([&] { return p->isDrawerOpen(); }, 2000ms));
    EXPECT_EQ(p->drawer()->panel()->width(), 386);
    EXPECT_EQ(p->drawerScanner()->mode(), ReceiverScannerMode::multiSelect);
    p->closeEndDrawer();
    spin(300ms);
    EXPECT_FALSE(p->isDrawerOpen());

    // The first scan fills an empty list: nothing was emptied, the drawer stays shut.
    makeBus({1, 2});
    scanWithPanel(2);
    spin(100ms);
    EXPECT_FALSE(p->isDrawerOpen());
    EXPECT_EQ(stripAddresses(p), (std::vector<int>{1, 2}));

    // A scan that empties the list and finds channels again opens it at the
    // next visit of the page.
    ref->set(gHomeTabProvider, 0);
    p->hide();
    scanWithPanel(2);
    EXPECT_FALSE(p->isDrawerOpen());
    p->show();
    ref->set(gHomeTabProvider, 2);
    ASSERT_TRUE(spinUntil([&] { return p->isDrawerOpen(); }, 2000ms));

    // The floating button opens it too.
    p->closeEndDrawer();
    spin(300ms);
    click(p->drawerButton());
    EXPECT_TRUE(p->isDrawerOpen());
}

TEST_F(MonitorPageTest, ADragSwitchesToManualOrderAndSortByAddressSortsAgain)
{
    makeBus({1, 2, 5, 6});
    scanWithPanel(4);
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

TEST_F(MonitorPageTest, AnOpenControlDialogPausesTheOtherStrips)
{
    makeBus({1, 2, 5});
    scanWithPanel(3);
    auto* p = showPage();
    auto* bus = viewRig->bus.get();
    ASSERT_TRUE(spinUntil([&] { return viewRig->levelReads(1, 0) > 2 && viewRig->levelReads(2, 0) > 2 &&
                                       viewRig->levelReads(5, 0) > 2; }));

    // "More…" of the second strip opens its dialog.
    click(p->stripAt(1)->moreButton());
    ASSERT_TRUE(spinUntil([&] { return ref->read(gCtrlDialogAddressProvider) == 2; }));
    spin(150ms); // reads already queued drain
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
    scanWithPanel(2);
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
    scanWithPanel(3);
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
    scanWithPanel(1);
    auto* p = showPage();
    auto* strip = p->stripAt(0);
    auto* mute = static_cast<QvMuteButton*>(strip->muteButton());
    ASSERT_TRUE(spinUntil([&] { return !mute->isDisabled(); }));
    ref->set(gBusyAddressProvider, 7);
    EXPECT_TRUE(mute->isDisabled());
    EXPECT_FALSE(strip->moreButton()->isEnabled());
    ref->set(gBusyAddressProvider, 0);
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

// Pictures of the screens in their states, for a person to look at:
// ORVANE_SCREENSHOT_DIR=/tmp/shots test_views --gtest_filter='*Screens*'
TEST_F(MonitorPageTest, Screens)
{
    const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set ORVANE_SCREENSHOT_DIR to write the pictures";
    QDir().mkpath(dir);
    orvane::setTimeScale(1.0);
    applyVorelTheme(*qApp);
    makeBus(addressRange(1, 10), {{6, 500.125}}, 2.0);
    home = std::make_unique<Home>(*ref);
    home->resize(1400, 830);
    home->show();
    auto shot = [&](const char* name) {
        spin(400ms);
        home->grab().save(dir + "/" + name + ".png");
    };
    auto* da = static_cast<DeviceArrangementPage*>(home->page(Home::deviceArrangement));
    ASSERT_TRUE(spinUntil([&] { return da->scanner()->grid()->model()->rowCount() >= 3; }, 20000ms));
    shot("1_scanning");
    ASSERT_TRUE(spinUntil([&] { return da->scanner()->grid()->model()->rowCount() == 10; }, 20000ms));
    click(da->scanner()->stopButton());
    ASSERT_TRUE(spinUntil([&] { return da->scanner()->scanFinished(); }, 20000ms));
    shot("2_found");
    home->setHomeTabIndex(Home::monitor);
    spin(1500ms);
    shot("3_monitor_drawer");
    auto* mp = static_cast<MonitorPage*>(home->page(Home::monitor));
    mp->closeEndDrawer();
    viewRig->bus->setChannelOnline(3, false);
    spin(2500ms);
    shot("4_monitor_offline");
    home->setHomeTabIndex(Home::deviceArrangement);
    spin(200ms);
    QWidget* cell = da->scanner()->locationCell(1);
    click(cell->findChildren<QWidget*>().first());
    shot("5_busy_check");
    home->setHomeTabIndex(Home::monitor);
    shot("6_monitor_busy");
    home->setHomeTabIndex(Home::frequencyAnalysis);
    spin(6000ms);
    shot("7_frequency_analysis");
}

} // namespace

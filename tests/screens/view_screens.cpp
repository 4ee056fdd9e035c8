// Pictures of the views in their states, for a person to look at; built with
// the tests but never run as one:
//   orvane-view-screens [--gtest_filter=...]     (folder: ORVANE_SCREENSHOT_DIR,
//                                                 default /tmp/orvane-view-screens)

#include "views/control_dialog_rig.h"
#include "views/device_arrangement_rig.h"
#include "views/freq_monitor_rig.h"
#include "views/view_rig.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_auto_dismiss_dialog.h"
#include "my_uikits/vorel_common_ui.h"
#include "providers/long_operations.h"
#include "providers/tv_channel_notifier.h"
#include "views/control_dialog_parts.h"
#include "views/monitor_channel_widget.h"
#include "views/monitor_page.h"
#include "views/receiver_scanner_view.h"
#include "views/vorel_channel_control_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

QString pictureFolder(const QString& part)
{
    QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp/orvane-view-screens");
    dir += QLatin1Char('/') + part;
    QDir().mkpath(dir);
    return dir;
}

using orvane::test::da::DeviceArrangementTest;
using orvane::test::da::openTopLevel;
using orvane::test::fm::FreqMonitorViewTest;
using orvane::test::fm::stepClock;

// The window with its open question drawn over it, dimmed as the question dims it.
QvQuestionDialog* saveWithQuestion(QWidget* home, const QString& path)
{
    spin(300ms);
    QPixmap full = home->grab();
    auto* q = openTopLevel<QvQuestionDialog>();
    QPainter p(&full);
    p.fillRect(full.rect(), QColor(0, 0, 0, 110));
    p.drawPixmap(home->mapFromGlobal(q->mapToGlobal(QPoint(0, 0))), q->grab());
    full.save(path);
    return q;
}

// The Device Arrangement page.
// Pictures of the page in its states, for a person to look at:
TEST_F(DeviceArrangementTest, Screens)
{
    const QString dir = pictureFolder(QStringLiteral("device_arrangement"));
    QDir().mkpath(dir);
    orvane::setTimeScale(1.0);
    applyVorelTheme(*qApp);
    openHome({1, 2, 3, 4, 9, 10, 17}, 7);
    auto shot = [&](const char* name, QWidget* w = nullptr) {
        spin(500ms);
        (w ? w : home.get())->grab().save(dir + "/" + name + ".png");
    };
    shot("1_empty");
    addReceiver(4);
    addReceiver(2);
    addReceiver(1, 1);
    page->rackWidgets()[1]->_addReceiver(2);
    // Adding a receiver rebuilds the rack's rows: bind on the tiles shown now.
    auto tilesOf = [&](int rack, int row) { return page->rackWidgets()[size_t(rack)]->rows()[size_t(row)]->tiles(); };
    const int addresses[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        tilesOf(0, 0)[size_t(i)]->doSelectChannel(addresses[i]);
    tilesOf(0, 1)[0]->doSelectChannel(9);
    tilesOf(0, 1)[1]->doSelectChannel(10);
    tilesOf(1, 0)[0]->doSelectChannel(17);
    tilesOf(1, 1)[0]->doSelectChannel(33); // not on the bus
    viewRig->bus->setChannelOnline(10, false);
    spin(4000ms);
    shot("2_racks_live");
    tilesOf(0, 0)[3]->doSelectChannel(0); // 04 free again
    pressLabel(tilesOf(0, 1)[1]);
    spin(300ms);
    {
        QPixmap full = home->grab();
        QMenu* menu = tilesOf(0, 1)[1]->addressMenu();
        if (menu) {
            QPainter p(&full);
            p.drawPixmap(home->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
            menu->close();
        }
        full.save(dir + "/3_address_popup.png");
    }
    home->close();
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    {
        auto* q = saveWithQuestion(home.get(), dir + "/4_close_question.png");
        q->reject();
    }
    home->resize(1000, 750);
    shot("5_minimum_size");
}

// The rack fixes at the design size and at the minimum window: a rack name
// as long as the rename allows beside the first receiver's button, bound tiles
// with their meters, empty slots with every found address bound, the reason a
// load failed, and the question before a load replaces changed work.
TEST_F(DeviceArrangementTest, RackFixesScreens)
{
    const QString dir = pictureFolder(QStringLiteral("racks"));
    orvane::setTimeScale(1.0);
    applyVorelTheme(*qApp);
    openHome({1, 2, 3, 4, 9}, 5);
    auto tiles = addReceiver(4);
    const int addresses[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        tiles[size_t(i)]->doSelectChannel(addresses[i]);
    auto second = addReceiver(2);
    second[0]->doSelectChannel(9);
    RackWidget* rack = page->rackWidgets()[0];
    rack->nameProvider.set(QStringLiteral("WWWWWWWWWWWWWWWWWWWW")); // 20 wide letters
    model().racks()[0]->name = rack->nameProvider.value();
    page->rackWidgets()[0]->rows()[0]->nameProvider.set(QStringLiteral("Wireless Receiver A"));
    for (const QSize size : {QSize(1400, 830), QSize(1000, 750)}) {
        home->resize(size);
        spin(2500ms);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        home->grab().save(dir + "/1_long_name_all_bound_" + tag + ".png");
    }
    home->resize(1400, 830);
    spin(300ms);

    QFile bad(files.filePath("notes.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[\n  {\"name\": \"A\",\n   \"receivers\": [}\n]");
    bad.close();
    click(page->loadButton());
    ASSERT_TRUE(spinUntil([] { return openTopLevel<QvQuestionDialog>() != nullptr; }));
    {
        auto* q = saveWithQuestion(home.get(), dir + "/2_question_before_load.png");
        click(q->button("No"));
    }
    ASSERT_TRUE(answerFileDialog(files.filePath("notes.json")));
    ASSERT_TRUE(spinUntil([] { return QvSnackBar::current() != nullptr; }));
    for (const QSize size : {QSize(1400, 830), QSize(1000, 750)}) {
        home->resize(size);
        spin(400ms);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        home->grab().save(dir + "/3_load_failed_" + tag + ".png");
    }
}

// The RF Monitor tab.
// Pictures of the tab in its states, for a person to look at:
TEST_F(FreqMonitorViewTest, Screens)
{
    const QString dir = pictureFolder(QStringLiteral("rf_monitor"));
    QDir().mkpath(dir);
    applyVorelTheme(*qApp);
    auto shot = [&](const char* name) {
        spin(200ms);
        home->grab().save(dir + "/" + name + ".png");
    };
    // One trace, running, 40 s into the run (the window has moved on).
    auto& h = showHome(kDuv8, 400'000);
    auto& m8 = monitor(kDuv8);
    click(h.runStopButton());
    ASSERT_TRUE(spinUntil([&] { return m8.lastTime - m8.startTime >= 40.0; }, 20s));
    shot("rf_one_trace_running");
    stop();

    // Two traces, running, with a drop-out: every transmitter quiet for a while.
    ref->set(gSelectedAddressProvider, kDuv7);
    auto& m7 = monitor(kDuv7);
    m7.setClock(stepClock(300'000));
    click(h.runStopButton());
    ASSERT_TRUE(spinUntil([&] { return m7.lastTime - m7.startTime >= 8.0; }, 20s));
    for (int a : rig->bus->addresses())
        rig->bus->setTransmitterOn(a, false);
    ASSERT_TRUE(spinUntil([&] { return m7.lastTime - m7.startTime >= 11.0; }, 20s));
    for (int a : rig->bus->addresses())
        rig->bus->setTransmitterOn(a, true);
    ASSERT_TRUE(spinUntil([&] { return m7.lastTime - m7.startTime >= 20.0; }, 20s));
    shot("rf_two_traces_running_dropout");
    stop();

    // Finished: a tapped sample selected, its tooltip showing.
    QvLineChart& chart = *h.chart()->chart();
    const QPointF at = chart.toPixel(m7.spotsA[m7.spotsA.size() / 3]);
    QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, at, chart.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &release);
    ASSERT_TRUE(spinUntil([&] { return m7.selectedIndex == int(m7.spotsA.size() / 3); }));
    QCoreApplication::sendEvent(&chart, &move);
    shot("rf_finished_selected_tooltip");
}

// The control dialog for a DUV-8 and a DUV-7 channel: online with a TV country
// chosen, with the country menu open, during a DUV targeting, busy and offline.
// dialog for a DUV-8 and a DUV-7 channel: online with a TV country chosen, with
// the country menu open, during a DUV targeting, busy and offline.
TEST_F(ControlDialogTest, Screenshots)
{
    const QString dir = pictureFolder(QStringLiteral("control_dialog"));
    QDir().mkpath(dir);
    auto& tv = ref->notifier(gTvChannelProvider);
    run(tv.init(&AppLocalizations::of()));
    run(tv.setCountry(QStringLiteral("europe")));
    for (int address : {kDuv8, kDuv7}) {
        auto* d = open(address);
        ASSERT_TRUE(d);
        spin(600ms);
        const QString model = address == kDuv8 ? "duv8" : "duv7";
        d->grab().save(dir + "/" + model + "_online.png");

        // The country menu is a window of its own: laid over the dialog's picture.
        auto* tvBox = part<FixedFrame>(d, "tvBox");
        QTest::mousePress(tvBox, Qt::LeftButton, {}, QPoint(20, 10));
        QMenu* menu = d->countryMenu();
        ASSERT_TRUE(menu && spinUntil([&] { return menu->isVisible(); }, 2000ms));
        spin(100ms);
        QPixmap shot(d->width() + 80, d->height());
        shot.fill(Qt::black);
        {
            QPainter p(&shot);
            p.drawPixmap(0, 0, d->grab());
            p.drawPixmap(d->mapFromGlobal(menu->pos()), menu->grab());
        }
        shot.save(dir + "/" + model + "_country_menu.png");
        menu->close();

        auto& n = notifier(address);
        n.duv();
        spinUntil([&] { return ref->read(gBusyAddressProvider) == address; });
        spin(700ms);
        d->grab().save(dir + "/" + model + "_duv.png");
        spinUntil([&] { return ref->read(gBusyAddressProvider) == 0; }, 10000ms);

        auto busyHold = LongOperations::of(*ref).holdBusy(9);
        spin(50ms);
        d->grab().save(dir + "/" + model + "_busy.png");
        busyHold.release();
        rig->bus->setChannelOnline(address, false);
        spinUntil([&] { return n.isOffline; }, 10000ms);
        spin(400ms);
        d->grab().save(dir + "/" + model + "_offline.png");
        rig->bus->setChannelOnline(address, true);
        closeAll();
    }
}

// The name field after names the receiver cannot hold, and the "Out of range"
// notice over the dialog while a corrected frequency is typed.
TEST_F(ControlDialogTest, NameAndNoticeScreens)
{
    const QString dir = pictureFolder(QStringLiteral("control_dialog_fixes"));
    orvane::setTimeScale(1.0);
    auto* d = open(kDuv7);
    ASSERT_TRUE(d);
    spin(600ms);
    auto* name = part<CommitLineEdit>(d, "nameEditor");
    name->setFocus(Qt::MouseFocusReason);
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    for (const QChar ch : QStringLiteral("B\u00fchne")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(name, &press);
    }
    QTest::keyClick(name, Qt::Key_Return);
    spin(800ms);
    d->grab().save(dir + "/1_name_as_stored.png");
    typeFrequency(d, QStringLiteral("999.000"));
    spin(300ms);
    auto* editor = part<FrequencyEditor>(d, "frequencyEditor");
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("470.1"));
    spin(200ms);
    QPixmap full = d->grab();
    if (auto* notice = d->findChild<QvAutoDismissDialog*>()) {
        QPainter p(&full);
        p.drawPixmap(d->mapFromGlobal(notice->mapToGlobal(QPoint(0, 0))), notice->grab());
    }
    full.save(dir + "/2_notice_while_typing.png");
}

// The scanner panel while the scan runs on the second port it tries (the first
// has no receivers), and Monitor strips where 05's squelch read was lost: no
// threshold mark there, the marks of the others where their squelch stands.
class ScanAndSquelchScreens : public ViewTest {};

TEST_F(ScanAndSquelchScreens, SecondPortAndUnknownSquelch)
{
    const QString dir = pictureFolder(QStringLiteral("scan_and_squelch"));
    makeBus({1, 2, 5});
    orvane::sim::SimBus empty{orvane::sim::SimScenario{}};
    const QString emptyName = QStringLiteral("sim://no-receivers");
    SimPort emptyPort(emptyName, &empty);
    VorelConnect::setConnectableAddressOverride(QStringList{emptyName, kViewPort});
    viewRig->bus->dropNextReply(5, '%', 'F');

    auto panel = std::make_unique<ReceiverScannerView>(*ref, ReceiverScannerMode::main);
    panel->resize(ReceiverScannerView::kWidth, 700);
    panel->show();
    spinUntil([&] { return ref->read(VorelProviders::scanProgressProvider).progress > 1.2; }, 30000ms);
    spin(50ms);
    panel->grab().save(dir + "/1_scanner_second_port.png");
    spinUntil([&] { return panel->scanFinished(); }, 30000ms);
    spin(50ms);
    panel->grab().save(dir + "/2_scanner_done.png");

    MonitorPage page(*ref);
    page.resize(1200, 800);
    ref->set(gHomeTabProvider, 2);
    page.show();
    spinUntil([&] { return page.stripCount() == 3 && viewRig->count(5, '%', 'F') >= 1; }, 5000ms);
    spin(600ms);
    page.grab().save(dir + "/3_strips_squelch_of_05_unknown.png");
}

} // namespace

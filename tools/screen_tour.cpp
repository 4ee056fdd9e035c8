// Walks the console through the screens an operator meets with a full bus and
// saves a picture of each: the scanner with more rows than fit, a running
// "Check", the Monitor page (drawer open and closed), the strips after the
// adapter is pulled, a popup menu with a selection and the numeral fonts.
//
//   screen-tour --scenario sim/scenarios/twenty_channels.json --size 1400x830 --out DIR
//
// Runs on any platform plugin; QT_QPA_PLATFORM=offscreen needs no display.

#include "l10n/app_localizations.h"
#include "my_uikits/qv_countdown_button.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_theme.h"
#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "providers/vorel_providers.h"
#include "sim/sim_demo.h"
#include "sim/sim_server.h"
#include "utils/provider_container.h"
#include "views/home.h"
#include "views/monitor_page.h"
#include "views/device_arrangement_page.h"
#include "views/receiver_scanner_view.h"
#include "vorel_connect/vorel_connect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

namespace {

// Checks done, then runs queued events for at most 10 ms, and repeats, so timers, the simulator's
// replies and repaints keep moving during the wait. It returns true as soon as done holds, even on
// the first check before any events run. It returns false once more than limitMs has passed with
// done still false.
bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Keeps the event loop running for about ms milliseconds. The predicate never holds, so waitFor
// runs until its limit, and its false result is ignored.
void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// Digits and texts of the screens in the numeral font, regular and bold.
QWidget* fontSample()
{
    auto* w = new QWidget;
    w->setAutoFillBackground(true);
    auto* v = new QVBoxLayout(w);
    // Six labels, three sizes each in regular and bold. Each label shows the family, style and
    // weight that QFontInfo reports the requested font actually resolved to, so a missing numeral
    // font shows up in the picture.
    for (int size : {15, 18, 20}) {
        for (bool bold : {false, true}) {
            const QFont f = QvKitStyle::monoFont(size, bold);
            const QFontInfo info(f);
            auto* l = new QLabel(QStringLiteral("0123456789 GR:03 | CH:12 470.600   %1 %2 w%3 px%4")
                                     .arg(info.family(), info.styleName())
                                     .arg(info.weight())
                                     .arg(size));
            l->setFont(f);
            v->addWidget(l);
        }
    }
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("scenario"), QStringLiteral("Simulator scenario file."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Window size, WxH."), QStringLiteral("SIZE"),
                      QStringLiteral("1400x830")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("DIR")});
    parser.process(app);
    // "1400x830" splits into "1400" and "830". A missing or non-numeric part becomes 0 through
    // value() and toInt(), and size.isEmpty() below then rejects it.
    const QStringList wh = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    const QSize size(wh.value(0).toInt(), wh.value(1).toInt());
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty() || size.isEmpty()) {
        std::fprintf(stderr, "screen-tour: give --out DIR and --size WxH\n");
        return 2;
    }
    // mkpath also creates parent folders and succeeds if the folder already exists. Its result is
    // not checked, so a failure only shows as unsaved pictures.
    QDir().mkpath(out);

    applyVorelTheme(app);
    AppLocalizations::setCurrent(AppLocalizationsDelegate::loadForSystem());

    QString error;
    orvane::sim::SimServer* server = nullptr;
    // On failure the optional comes back empty and error holds the reason. On success server is
    // set and is used below for its bus.
    const auto port = orvane::sim::startDemoSimulator(parser.value(QStringLiteral("scenario")), &app, &error, &server);
    if (!port) {
        std::fprintf(stderr, "screen-tour: %s\n", qPrintable(error));
        return 2;
    }
    // Only the simulator's port may be opened, so the scan that Home starts finds nothing but the
    // simulated bus.
    VorelConnect::setConnectableAddressOverride(QStringList{*port});

    ProviderContainer ref;
    Home home(ref);
    home.resize(size);
    home.show();
    // Each shot first waits 400 ms with events running so layouts and repaints settle. It then
    // grabs the given widget, or the whole Home window by default, into out/name.png and prints
    // the path.
    auto shot = [&](const QString& name, QWidget* w = nullptr) {
        pause(400);
        const QString file = out + QLatin1Char('/') + name + QStringLiteral(".png");
        (w ? w : &home)->grab().save(file);
        std::printf("%s\n", qPrintable(file));
    };

    auto* da = static_cast<DeviceArrangementPage*>(home.page(Home::deviceArrangement));
    ReceiverScannerView* scanner = da->scanner();
    // expected is only printed beside the rows found, so a short scan does not stop the tour.
    const int expected = int(server->bus()->addresses().size());
    if (!waitFor([&] { return scanner->scanFinished(); }, 60000)) {
        std::fprintf(stderr, "screen-tour: the scan did not end\n");
        return 1;
    }
    std::printf("found %d of %d channels\n", scanner->grid()->model()->rowCount(), expected);
    shot(QStringLiteral("1_scanner"));

    // If the first row's location cell holds no countdown button, both Check shots are skipped.
    // After the shot it waits up to 10 s for no address to be busy before leaving the page.
    if (auto* check = scanner->locationCell(0)->findChild<QvCountdownButton*>()) {
        check->click();
        pause(1200);
        shot(QStringLiteral("2_check_counting"));
        waitFor([&] { return ref.read(gBusyAddressProvider) == 0; }, 10000);
    }

    home.setHomeTabIndex(Home::monitor);
    auto* monitor = static_cast<MonitorPage*>(home.page(Home::monitor));
    // The wait for the drawer is capped at 3 s and its result is ignored, so the shot is taken
    // either way.
    waitFor([&] { return monitor->isDrawerOpen(); }, 3000);
    ref.notifier(gMonitorProvider).selectAll(ref);
    shot(QStringLiteral("3_monitor_drawer"));
    monitor->closeEndDrawer();
    pause(1500);
    shot(QStringLiteral("4_monitor"));

    server->bus()->unplug();
    // The strips are shot only after the channel list has emptied following the unplug, or after
    // 10 s if it never does.
    waitFor([&] { return ref.read(VorelProviders::chInfoListProvider).empty(); }, 10000);
    pause(3500); // past the warning
    shot(QStringLiteral("5_monitor_adapter_pulled"));

    QMenu* menu = VorelCommonUI::createPopupMenu({QStringLiteral("Off"), QStringLiteral("Low"), QStringLiteral("Mid"),
                                                  QStringLiteral("High")},
                                                 2, &home);
    // popup() returns before the menu is painted. Passing menu to shot grabs the menu on its own,
    // after the 400 ms settle.
    menu->popup(home.mapToGlobal(QPoint(200, 200)));
    shot(QStringLiteral("6_popup_menu"), menu);
    menu->close();

    // The sample has no parent, so it is its own top-level window. It is deleted by hand once
    // grabbed.
    QWidget* fonts = fontSample();
    fonts->resize(900, 260);
    fonts->show();
    shot(QStringLiteral("7_fonts"), fonts);
    delete fonts;
    return 0;
}

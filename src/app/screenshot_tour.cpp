/*
 * Drives the GUI through a fixed tour to take screenshots: a coroutine waits for the first scan,
 * then switches pages, opens the control dialog and saves a PNG after each pause. It holds the
 * Home window through a QPointer and checks it after every sleep, ending without a status when the
 * window is gone. startScreenshotTour creates the folder and starts the coroutine, which ends the
 * application with 0 after the last picture, or with 1 when no channel appeared.
 */
#include "app/screenshot_tour.h"

#include "l10n/app_localizations.h"
#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "utils/provider_container.h"
#include "views/home.h"
#include "views/monitor_page.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// What the screen shows over the main window (dialogs included); the window
// alone where there is no screen to grab from.
void shoot(QWidget& window, const QString& folder, const QString& name)
{
    QPixmap picture;
    // With no screen or on the offscreen platform the window renders itself instead; a grab that
    // yields nothing falls back to the same.
    if (QScreen* screen = window.screen(); screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QRect frame = window.frameGeometry();
        // Window 0 grabs the screen area under the frame, so dialogs lying over the window are in
        // the picture.
        picture = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (picture.isNull())
        picture = window.grab();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    // Saved file names go to standard output, failures to standard error.
    if (picture.save(file))
        std::fprintf(stdout, "screenshot %s\n", qPrintable(file));
    else
        std::fprintf(stderr, "orvane: cannot write %s\n", qPrintable(file));
    std::fflush(stdout);
}

QAbstractButton* firstVisibleButton(QWidget& root, const QString& text)
{
    // The first match in findChildren order; the text must be equal exactly, and hidden or
    // disabled buttons are skipped.
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>()) {
        if (b->text() == text && b->isVisible() && b->isEnabled())
            return b;
    }
    return nullptr;
}

QCoro::Task<> tour(QPointer<Home> home, ProviderContainer& ref, QString folder)
{
    // The first scan starts on its own; wait for it to finish with channels.
    for (int waited = 0; waited < 30000; waited += 200) {
        co_await QCoro::sleepFor(200ms);
        if (!home)
            co_return;
        if (!VorelWirelessSystem::isScanning() && VorelWirelessSystem::getFoundChannelCount() > 0)
            break;
    }
    // After 30 s without channels the application ends with status 1 and no picture.
    if (VorelWirelessSystem::getFoundChannelCount() == 0) {
        std::fprintf(stderr, "orvane: no channel found for the screenshots\n");
        QCoreApplication::exit(1);
        co_return;
    }
    co_await QCoro::sleepFor(1500ms); // meters settle
    if (!home)
        co_return;
    shoot(*home, folder, QStringLiteral("device-arrangement"));

    // Selecting every channel fills the Monitor page with strips before it is shown.
    ref.notifier(gMonitorProvider).selectAll(ref);
    home->setHomeTabIndex(Home::monitor);
    co_await QCoro::sleepFor(1000ms);
    if (!home)
        co_return;
    // The drawer opens with the page; the strips are the picture.
    if (auto* monitor = qobject_cast<MonitorPage*>(home->page(Home::monitor)))
        monitor->closeEndDrawer();
    co_await QCoro::sleepFor(1000ms);
    if (!home)
        co_return;
    shoot(*home, folder, QStringLiteral("monitor"));

    // Without a visible, enabled More button the dialog picture is skipped and the tour goes on.
    if (QAbstractButton* more = firstVisibleButton(*home, AppLocalizations::of().btnMore())) {
        // Clicked from the event loop: a dialog that runs its own loop must not
        // hold this tour inside the click.
        QTimer::singleShot(0, more, &QAbstractButton::click);
        co_await QCoro::sleepFor(1500ms);
        if (!home)
            co_return;
        shoot(*home, folder, QStringLiteral("control-dialog"));
        // The dialog is closed so that the next page is not shot underneath it.
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->close();
        co_await QCoro::sleepFor(500ms);
        if (!home)
            co_return;
    }

    home->setHomeTabIndex(Home::frequencyAnalysis);
    co_await QCoro::sleepFor(1500ms);
    if (!home)
        co_return;
    shoot(*home, folder, QStringLiteral("frequency-analysis"));
    QCoreApplication::exit(0);
}

} // namespace

void startScreenshotTour(Home& home, ProviderContainer& ref, const QString& folder)
{
    QDir().mkpath(folder);
    // The task is not awaited: it runs on the event loop, and the QPointer guards against Home
    // being destroyed meanwhile.
    tour(QPointer<Home>(&home), ref, folder);
}

#include "app/console_link.h"
#include "app/screenshot_tour.h"
#include "app/headless_coordinate.h"
#include "app/headless_sweep.h"
#include "app/termination_signals.h"
#include "my_uikits/qv_window_manager.h"
#include "l10n/app_localizations.h"
#include "my_uikits/qv_snack_bar.h"
#include "views/vorel_about_dialog.h"
#include "vorel_connect/vorel_connect_serial.h"
#include "my_uikits/vorel_theme.h"
#include "orvane_version.h"
#include "utils/app_options.h"
#include "utils/provider_container.h"
#include "utils/window_size.h"
#include "views/home.h"
#include "utils/qv_log.h"
#include "utils/filepath_helper.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Numbers on the start-up console lines read like "1000.0" and "1.5".
QString number(qreal value)
{
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

void printLine(const QString& text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

// The window's size lines are for the developer: on standard output only
// while the developer log is on (ORVANE_LOG, or a developer build).
void printSizeLine(const QString& text)
{
    if (!QvLog::isEnabled())
        return;
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Size limits, first size and place of the main window, from the screen
// that holds it.
void initWindowSize(QWidget& window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    std::optional<QSizeF> frame;
    qreal scale = 1.0;
    if (screen) {
        scale = screen->devicePixelRatio();
        const QRect visible = screen->availableGeometry();
        printSizeLine(QStringLiteral("visibleFrame: %1, %2, scaleFactor: %3")
                      .arg(number(visible.width() * scale), number(visible.height() * scale),
                           number(scale)));
        frame = QSizeF(screen->geometry().size()) * scale;
    }
    const InitialWindowSize size = initialWindowSize(frame, scale);

    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    printSizeLine(QStringLiteral("setWindowMinSize: %1, %2")
                  .arg(number(kMinWindowSize.width()), number(kMinWindowSize.height())));
    window.setMinimumSize(kMinWindowSize);
    printSizeLine(QStringLiteral("setWindowFrame: %1, %2")
                  .arg(number(size.physical.width()), number(size.physical.height())));
    if (!screen) {
        window.resize(size.logical);
        return;
    }
    const QRect available = screen->availableGeometry();
    // The title bar stands above the window's inside: the inside is fitted below it.
    const QSize fitted = fitWindowToScreen(size.logical, available.size() - kWindowFrameAllowance);
    window.resize(fitted);
    window.move(centredWindowRect(fitted, available).topLeft());
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// For bench/startup.sh: ORVANE_EXIT_AFTER_FIRST_FRAME=1 prints when the
// window's first frame was painted, with the resident memory, and quits.
class FirstFrameProbe : public QObject {
public:
    FirstFrameProbe(QWidget& window, const QElapsedTimer& sinceMain)
        : QObject(&window), _sinceMain(sinceMain)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!_seen && event->type() == QEvent::Paint) {
            _seen = true;
            // Report after the painted frame went to the screen.
            QTimer::singleShot(0, this, [this] {
                printLine(QStringLiteral("first-frame since-main-ms=%1 epoch-ms=%2 rss-kib=%3")
                              .arg(_sinceMain.elapsed())
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(residentKiB()));
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& _sinceMain;
    bool _seen = false;
};

// Where the console's services meet the window: the bus scan learns the
// operator's ports or starts the simulated receivers, a press on Home's logo
// opens the About dialog, and a serial library that cannot be loaded is said
// once in the window (standard error has it from the loader).
bool connectConsole(const AppOptions& options, Home& home, ProviderContainer& ref)
{
    QString error;
    if (!setupConsoleLink(options, &home, &error, &ref)) {
        std::fprintf(stderr, "orvane: %s\n", qPrintable(error));
        return false;
    }
    QObject::connect(&home, &Home::logoPressed, &home,
                     [&home](const QString& versionText) { VorelAboutDialog::show(&home, versionText); });
    QTimer::singleShot(0, &home, [&home] {
        const QString libraryError = VorelConnectSerial::libraryError();
        if (!libraryError.isEmpty())
            QvSnackBar::showWarning(&home, libraryError, 10000);
    });
    return true;
}

// The developer gallery of UI-kit widgets (--gallery) is its own program
// beside this one; this option only starts it.
int runGallery()
{
    const QString gallery = QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-gallery");
    const int code = QProcess::execute(gallery, {});
    if (code < 0)
        std::fprintf(stderr, "orvane: cannot start %s\n", qPrintable(gallery));
    return code < 0 ? 1 : code;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();

    QCoreApplication::setOrganizationName(QStringLiteral("VOREL"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

    // The command line is read before the window system is touched, so that
    // --help and --version work without a display.
    AppOptionsResult parsed;
    {
        QCoreApplication parsing(argc, argv);
        parsed = parseAppOptions(parsing.arguments());
    }
    if (parsed.action == AppOptionsResult::Action::exit) {
        std::FILE* out = parsed.exitCode == 0 ? stdout : stderr;
        std::fprintf(out, "%s", qPrintable(parsed.output));
        return parsed.exitCode;
    }
    const AppOptions options = parsed.options;
    if (const QString problem = checkConsoleOptions(options); !problem.isEmpty()) {
        std::fprintf(stderr, "orvane: %s\n", qPrintable(problem));
        return 2;
    }

    // Coordination reads a scan file and writes a list: no bus, no window.
    if (options.coordinateCount > 0)
        return runHeadlessCoordinate(options);

    // The headless sweep needs no window system at all.
    if (options.sweepAddress > 0) {
        QCoreApplication app(argc, argv);
        return runHeadlessSweep(options);
    }

    QApplication app(argc, argv);
    applyVorelTheme(app);
    AppLocalizations::setCurrent(AppLocalizationsDelegate::loadForSystem());

    if (options.gallery)
        return runGallery();

    // One container of global cells and holders for the whole run.
    ProviderContainer ref;
    // The show watch: events into the log folder's day files, the show recording into the data folder.
    ShowWatch& showWatch = ref.notifier(gShowWatchProvider);
    // One console per data folder: a second one watches but neither records nor writes day files,
    // so two buses never mix in one recording (its top bar says which process holds the folder).
    if (showWatch.takeDataFolder(FilePathHelper::appDataFolder())) {
        showWatch.enableEventFile(QvLog::logFolder());
        showWatch.enableRecording(ShowRecorder::defaultPath());
    }
    Home home(ref);
    home.setWindowTitle(QStringLiteral("VOREL Orvane"));
    initWindowSize(home);
    if (!connectConsole(options, home, ref))
        return 2;

    if (qEnvironmentVariableIntValue("ORVANE_EXIT_AFTER_FIRST_FRAME") == 1)
        new FirstFrameProbe(home, sinceMain); // owned by the window

    // For looking at the console without a display: ORVANE_SCREENSHOT=FILE.png
    // saves the window after ORVANE_SCREENSHOT_DELAY_MS (default 3000) and quits.
    const QString screenshot = qEnvironmentVariable("ORVANE_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        bool ok = false;
        int delay = qEnvironmentVariableIntValue("ORVANE_SCREENSHOT_DELAY_MS", &ok);
        QTimer::singleShot(ok ? delay : 3000, &home, [&home, screenshot] {
            home.window()->grab().save(screenshot);
            QCoreApplication::exit(0);
        });
    }

    // For the README's pictures: ORVANE_SCREENSHOT_TOUR=FOLDER visits every page
    // once the first scan found channels, saves each, and quits.
    const QString tourFolder = qEnvironmentVariable("ORVANE_SCREENSHOT_TOUR");
    if (!tourFolder.isEmpty())
        startScreenshotTour(home, ref, tourFolder);

    // SIGINT / SIGTERM (a console close on Windows) take the window's close path,
    // so the receivers are released before the program ends.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::requested, home.windowManager(),
                     [wm = home.windowManager()](TerminationSignals::Kind kind) {
                         wm->requestTermination(kind == TerminationSignals::Kind::terminate);
                     });
    QObject::connect(home.windowManager(), &QvWindowManager::windowDestroyed, &app, [] {
        TerminationSignals::shutdownFinished();
        QCoreApplication::quit();
    });

    home.show();
    return app.exec();
}

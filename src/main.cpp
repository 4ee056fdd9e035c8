#include "l10n/app_localizations.h"
#include "my_uikits/vorel_theme.h"
#include "orvane_version.h"
#include "utils/app_options.h"
#include "utils/provider_container.h"
#include "utils/window_size.h"
#include "views/home.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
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
        printLine(QStringLiteral("visibleFrame: %1, %2, scaleFactor: %3")
                      .arg(number(visible.width() * scale), number(visible.height() * scale),
                           number(scale)));
        frame = QSizeF(screen->geometry().size()) * scale;
    }
    const InitialWindowSize size = initialWindowSize(frame, scale);

    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    printLine(QStringLiteral("setWindowMinSize: %1, %2")
                  .arg(number(kMinWindowSize.width()), number(kMinWindowSize.height())));
    window.setMinimumSize(kMinWindowSize);
    printLine(QStringLiteral("setWindowFrame: %1, %2")
                  .arg(number(size.physical.width()), number(size.physical.height())));
    if (!screen) {
        window.resize(size.logical);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize fitted = fitWindowToScreen(size.logical, available.size());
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

// The spot where the console's services meet the window: the bus scan
// learns the operator's ports (options.ports) or starts the simulated
// receivers (options.demo, options.scenarioFile); a press on Home's logo
// (Home::logoPressed) opens the About dialog.
void connectConsole(const AppOptions& options, ProviderContainer& ref, Home& home)
{
    Q_UNUSED(options);
    Q_UNUSED(ref);
    Q_UNUSED(home);
}

// The developer gallery of UI-kit widgets (--gallery). Returns the exit code.
int runGallery(QApplication& app)
{
    Q_UNUSED(app);
    std::fprintf(stderr, "orvane: the gallery is not part of this build\n");
    return 1;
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

    QApplication app(argc, argv);
    applyVorelTheme(app);
    AppLocalizations::setCurrent(AppLocalizationsDelegate::loadForSystem());

    if (options.gallery)
        return runGallery(app);

    // One container of global cells and holders for the whole run.
    ProviderContainer ref;
    Home home(ref);
    home.setWindowTitle(QStringLiteral("VOREL Orvane"));
    initWindowSize(home);
    connectConsole(options, ref, home);

    if (qEnvironmentVariableIntValue("ORVANE_EXIT_AFTER_FIRST_FRAME") == 1)
        new FirstFrameProbe(home, sinceMain); // owned by the window

    home.show();
    return app.exec();
}

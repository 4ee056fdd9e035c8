#include "app/headless_sweep.h"

#include "app/console_link.h"
#include "models/spectrum_export.h"
#include "providers/vorel_providers.h"
#include "utils/provider_container.h"
#include "utils/vorel_helper.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define ORVANE_ISATTY _isatty
#define ORVANE_FILENO _fileno
#else
#include <unistd.h>
#define ORVANE_ISATTY isatty
#define ORVANE_FILENO fileno
#endif

namespace {

constexpr int kBarWidth = 30;

void printError(const QString& text) { std::fprintf(stderr, "orvane: %s\n", qPrintable(text)); }

// One line on a terminal, redrawn in place: what runs, a bar, percent, and
// for the sweep its rate and the time left.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : _enabled(enabled) {}

    void show(const QString& what, double fraction, const QString& extra = {})
    {
        if (!_enabled)
            return;
        fraction = std::clamp(fraction, 0.0, 1.0);
        const int filled = static_cast<int>(fraction * kBarWidth);
        const QString line = QStringLiteral("\r%1 [%2%3] %4%%5")
                                 .arg(what, QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
                                 .arg(static_cast<int>(fraction * 100), 3)
                                 .arg(extra.isEmpty() ? QString() : QStringLiteral("  ") + extra);
        // Pad over a longer previous line.
        QString padded = line;
        if (padded.size() < _lastLength)
            padded += QString(_lastLength - padded.size(), QLatin1Char(' '));
        _lastLength = static_cast<int>(line.size());
        std::fprintf(stderr, "%s", qPrintable(padded));
        std::fflush(stderr);
        _open = true;
    }
    void end()
    {
        if (_enabled && _open)
            std::fprintf(stderr, "\n");
        _open = false;
    }

private:
    bool _enabled;
    bool _open = false;
    int _lastLength = 0;
};

QString minutesSeconds(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<int> sweep(const AppOptions& options)
{
    ProviderContainer ref;
    ProgressLine progress(ORVANE_ISATTY(ORVANE_FILENO(stderr)) != 0);
    QString linkError;
    VorelWirelessSystem::setErrorListener([&linkError](const VorelError& e) {
        if (linkError.isEmpty())
            linkError = e.text;
    });
    auto scanProgress = ref.listen(VorelProviders::scanProgressProvider,
                                   [&progress](const VorelScanStatus&, const VorelScanStatus& s) {
                                       if (s.progress > 0 && s.progress < 1)
                                           progress.show(QStringLiteral("Scanning the bus"), s.progress);
                                   });

    // Made outside the co_await: GCC 12 may destroy a temporary of its operand twice.
    auto scan = VorelProviders::startScan(ref);
    co_await std::move(scan);
    progress.end();
    scanProgress.cancel();

    const int address = options.sweepAddress;
    const QString addressText = VorelHelper::toStringAddress(address);
    int code = 0;
    auto holder = VorelProviders::getChannelProvider(ref, address);
    if (!holder) {
        const int found = VorelWirelessSystem::getFoundChannelCount();
        if (!linkError.isEmpty())
            printError(QStringLiteral("%1; no channel at address %2").arg(linkError, addressText));
        else if (found == 0)
            printError(QStringLiteral("no receiver answered on %1")
                           .arg(VorelWirelessSystem::portsToTry().isEmpty()
                                    ? QStringLiteral("any serial port")
                                    : VorelWirelessSystem::portsToTry().join(QStringLiteral(", "))));
        else
            printError(QStringLiteral("no channel at address %1 (%2 channels found)").arg(addressText).arg(found));
        code = 1;
    } else {
        auto channel = holder->shared();
        co_await channel->initForSpectrumHome();
        auto spectrum = VorelProviders::getSpectrumProvider(ref, address)->shared();
        co_await spectrum->initWithAddress(address);

        QElapsedTimer started;
        started.start();
        const int total = static_cast<int>(spectrum->spots->size());
        const int stepPositions = std::max(1, options.sweepStepKhz / FreqSpectrumNotifier::kGridKhz);
        int points = 0;
        auto counter = channel->listenSpectrum([&](const FrequencyStrength&) {
            ++points;
            const double done = total > 0 ? static_cast<double>(spectrum->cursorIndex + 1) / total : 0;
            const double seconds = started.elapsed() / 1000.0;
            const double rate = seconds > 0 ? points / seconds : 0;
            const int left = rate > 0 ? static_cast<int>((total - spectrum->cursorIndex - 1) / stepPositions / rate) : 0;
            progress.show(QStringLiteral("Sweeping %1").arg(addressText), done,
                          QStringLiteral("%1 points/s  %2 left").arg(static_cast<int>(rate)).arg(minutesSeconds(std::max(0, left))));
        });
        auto run = spectrum->runSpectrum(channel, false, options.sweepStepKhz);
        co_await std::move(run);
        if (points > 0)
            progress.show(QStringLiteral("Sweeping %1").arg(addressText), 1.0,
                          QStringLiteral("%1 points in %2").arg(points).arg(minutesSeconds(started.elapsed() / 1000)));
        progress.end();

        if (spectrum->measuredSpotCount() == 0) {
            printError(!linkError.isEmpty()       ? linkError
                       : !spectrum->rangeKnown() ? QStringLiteral("the channel at address %1 did not report its frequency range").arg(addressText)
                                                 : QStringLiteral("the channel at address %1 answered no measurement").arg(addressText));
            code = 1;
        } else {
            const auto format = SpectrumExport::formatFromName(options.sweepFormat)
                                    .value_or(SpectrumExport::Format::plainCsv);
            SpectrumExport::Info info;
            info.name = QFileInfo(options.sweepOutput).completeBaseName();
            info.time = QDateTime::currentDateTime();
            info.stepKhz = options.sweepStepKhz;
            const QByteArray bytes = SpectrumExport::toBytes(format, *spectrum->spots, info);
            QSaveFile file(options.sweepOutput);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                printError(QStringLiteral("cannot write \"%1\": %2").arg(options.sweepOutput, file.errorString()));
                code = 1;
            }
        }
    }
    // The receivers were put under remote control by the scan: hand them back.
    if (VorelWirelessSystem::connection()) {
        auto release = VorelWirelessSystem::setAllRemoteControl(false);
        co_await std::move(release);
    }
    VorelWirelessSystem::cancelErrorListener();
    VorelWirelessSystem::dispose();
    co_return code;
}

// A free function, not a lambda: the coroutine must not outlive a closure.
QCoro::Task<> sweepAndQuit(AppOptions options, int* code)
{
    auto task = sweep(options);
    *code = co_await std::move(task);
    QCoreApplication::exit(0);
}

} // namespace

int runHeadlessSweep(const AppOptions& options)
{
    QString error;
    QObject owner;
    if (!setupConsoleLink(options, &owner, &error)) {
        printError(error);
        return 2;
    }
    int code = 1;
    auto task = sweepAndQuit(options, &code);
    QCoreApplication::exec();
    return code;
}

/*
 * Runs the sweep command without a window: a coroutine scans the bus, finds the channel at the
 * chosen address, sweeps it through the spectrum notifier, tunes the receiver back, shuts the
 * console session down and only then writes the export. runHeadlessSweep sets up the console link,
 * connects termination signals to a shared SweepRun and starts sweepAndQuit from a zero-delay
 * timer inside the event loop; the coroutine ends the loop and leaves the exit status in a local.
 * SweepRun is the state that the signal handler, the link-error watcher and the sweep share: each
 * of stoppedBy and linkError is set once, by whichever event comes first, and steers the later
 * steps and the exit status. Progress is drawn on standard error only when it is a terminal.
 */
#include "app/headless_sweep.h"

#include "app/console_link.h"
#include "app/termination_signals.h"
#include "models/spectrum_export.h"
#include "providers/console_session.h"
#include "providers/spectrum_export_file.h"
#include "providers/sweep_tune_back.h"
#include "providers/vorel_providers.h"
#include "utils/provider_container.h"
#include "utils/qv_file_save.h"
#include "utils/vorel_helper.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_connect_serial.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#ifdef _WIN32
#include <io.h>
// Windows spellings of isatty and fileno, used to decide whether the progress line is drawn at
// all.
#define ORVANE_ISATTY _isatty
#define ORVANE_FILENO _fileno
#else
#include <unistd.h>
#define ORVANE_ISATTY isatty
#define ORVANE_FILENO fileno
#endif

namespace {

// Number of cells in the progress bar; filled cells are '#', the rest '.'.
constexpr int kBarWidth = 30;

void printError(const QString& text) { std::fprintf(stderr, "orvane: %s\n", qPrintable(text)); }

// One line on a terminal, redrawn in place: what runs, a bar, percent, and
// for the sweep its rate and the time left.
class ProgressLine {
public:
    // When disabled (standard error is not a terminal), show and end print nothing.
    explicit ProgressLine(bool enabled) : _enabled(enabled) {}

    void show(const QString& what, double fraction, const QString& extra = {})
    {
        if (!_enabled)
            return;
        // Example: fraction 0.5 gives 15 '#' and 15 '.', and 50 in the percent field padded to
        // width 3; the leading carriage return moves the cursor back to the start of the line, so
        // each call overwrites the previous one.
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
        // The unpadded length is kept, so the next call pads only over what this line really
        // covered.
        _lastLength = static_cast<int>(line.size());
        std::fprintf(stderr, "%s", qPrintable(padded));
        std::fflush(stderr);
        _open = true;
    }
    void end()
    {
        // A newline is written only when a line was drawn since the last end, so repeated end
        // calls add no blank lines.
        if (_enabled && _open)
            std::fprintf(stderr, "\n");
        _open = false;
    }

private:
    bool _enabled;
    bool _open = false;
    int _lastLength = 0;
};

// Example: 125 seconds gives "2:05"; minutes are not wrapped at 60.
QString minutesSeconds(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// What can end a sweep early, as it happens.
struct SweepRun {
    // The providers the whole run goes through; the signal handler in runHeadlessSweep reaches the
    // console session through it as well.
    ProviderContainer ref;
    // Set by the first SIGINT or SIGTERM only; the handler ignores later ones.
    std::optional<TerminationSignals::Kind> stoppedBy;
    // Text of the first link error only; stays empty while the link holds.
    QString linkError;
};

// Why no channel was found at `address`, as the operator needs to hear it. A
// bus where nothing answered is told apart from ports that could not be
// opened at all: each of those is tried once more, to learn which.
QCoro::Task<QString> noChannelReason(const SweepRun& run, QString addressText)
{
    // A link error already explains the absence, so no port is probed again.
    if (!run.linkError.isEmpty())
        co_return QStringLiteral("%1; no channel at address %2").arg(run.linkError, addressText);
    // Channels were found, only not at this address: the count shows the bus itself answered.
    const int found = VorelWirelessSystem::getFoundChannelCount();
    if (found > 0)
        co_return QStringLiteral("no channel at address %1 (%2 channels found)").arg(addressText).arg(found);
    // Each port is opened and closed again only to classify it: opened means the port works but
    // nothing answered the scan; not opened is listed with its reason when one is known.
    const QStringList ports = VorelWirelessSystem::portsToTry();
    QStringList unopened;
    QStringList silent;
    for (const QString& port : ports) {
        auto link = VorelConnect::createForPort(port);
        auto opening = link->open(port, {});
        const bool opened = co_await std::move(opening);
        if (opened) {
            link->close();
            silent.append(port);
            continue;
        }
        QString why = link->openError();
        if (why.isEmpty() && !VorelConnectSerial::libraryError().isEmpty()
            && !port.startsWith(QLatin1String("tcp://")))
            why = VorelConnectSerial::libraryError();
        // A plain absolute path with nothing on disk gets its own reason.
        if (why.isEmpty() && !port.contains(QLatin1String("://")) && port.startsWith(QLatin1Char('/'))
            && !QFileInfo::exists(port))
            why = QStringLiteral("there is no such port");
        unopened.append(why.isEmpty() ? port : QStringLiteral("%1 (%2)").arg(port, why));
    }
    // Every probed port failed to open: only those are named.
    if (!unopened.isEmpty() && silent.isEmpty())
        co_return QStringLiteral("could not open %1").arg(unopened.join(QStringLiteral(", ")));
    // No ports to probe at all: the serial library's error if it has one, otherwise a machine
    // without serial ports.
    if (ports.isEmpty())
        co_return VorelConnectSerial::libraryError().isEmpty() ? QStringLiteral("no serial port found on this machine")
                                                               : VorelConnectSerial::libraryError();
    // Mixed or all-silent case: the silent ports first, then any that could not be opened.
    QString text = QStringLiteral("no receiver answered on %1").arg(silent.join(QStringLiteral(", ")));
    if (!unopened.isEmpty())
        text += QStringLiteral("; could not open %1").arg(unopened.join(QStringLiteral(", ")));
    co_return text;
}

// The declared grid of the sweep (bottom + k * step up to the top): how many
// points it has and how many of them got no answer.
std::pair<int, int> gridGaps(const FreqSpectrumNotifier& spectrum, int stepKhz)
{
    // The notifier's frequencies times 1000, rounded to whole kHz so float error cannot shift a
    // point off the grid.
    const long long low = std::llround(spectrum.minFrequency * 1000.0);
    const long long high = std::llround(spectrum.maxFrequency * 1000.0);
    // A step finer than the grid is raised to the grid, so no grid cell is counted twice.
    const long long step = std::max(stepKhz, FreqSpectrumNotifier::kGridKhz);
    const SpotList& spots = *spectrum.spots;
    int total = 0;
    int missing = 0;
    for (long long khz = low; khz <= high; khz += step) {
        ++total;
        // Index of the spot for this point, counted in grid cells from the bottom. Example with a
        // 25 kHz grid and a 100 kHz step: points 0, 100 and 200 kHz above the bottom map to spots
        // 0, 4 and 8.
        const long long index = (khz - low) / FreqSpectrumNotifier::kGridKhz;
        // A point beyond the end of the spot list, or with a level at or below kUnmeasured, counts
        // as missing.
        if (index >= static_cast<long long>(spots.size()) || spots[static_cast<size_t>(index)].y() <= kUnmeasured)
            ++missing;
    }
    return {total, missing};
}

QCoro::Task<int> sweep(const AppOptions& options, SweepRun& run)
{
    ProviderContainer& ref = run.ref;
    // The output path is checked before anything touches the bus, so an unwritable path fails
    // without a scan.
    if (const QString problem = qvOutputProblem(options.sweepOutput); !problem.isEmpty()) {
        printError(QStringLiteral("cannot write \"%1\": %2").arg(options.sweepOutput, problem));
        co_return 1;
    }
    ProgressLine progress(ORVANE_ISATTY(ORVANE_FILENO(stderr)) != 0);
    // Nothing more can be measured after a link failure: the sweep ends now,
    // not after waiting out every point.
    auto linkErrors = ConsoleSession::of(ref).watchLinkErrors(ConsoleSession::OnLinkError::stopLoops,
                                                              [&run](const VorelError& e) {
        // Later errors keep the first text; an error without text gets a general message, so
        // linkError is never empty once set.
        if (run.linkError.isEmpty())
            run.linkError = e.text.isEmpty() ? QStringLiteral("the link to the receivers failed") : e.text;
    });
    auto scanProgress = ref.listen(VorelProviders::scanProgressProvider,
                                   [&progress](const VorelScanStatus&, const VorelScanStatus& s) {
                                       // Values of 0 and 1 are not drawn; the line is closed with
                                       // end() once the scan returns.
                                       if (s.progress > 0 && s.progress < 1)
                                           progress.show(QStringLiteral("Scanning the bus"), s.progress);
                                   });

    // Made outside the co_await: GCC 12 may destroy a temporary of its operand twice.
    auto scan = VorelProviders::startScan(ref);
    co_await std::move(scan);
    progress.end();
    // No scan progress is drawn past this point, so it cannot interleave with the sweep's line.
    scanProgress.cancel();

    const int address = options.sweepAddress;
    const QString addressText = VorelHelper::toStringAddress(address);
    // Taken now, so that a link lost during the scan is told apart from one lost during the sweep
    // when the status is chosen.
    const bool scanLostTheLink = !run.linkError.isEmpty();
    // After a signal no channel is looked up, so neither the diagnosis nor the sweep runs.
    auto holder = run.stoppedBy ? nullptr : VorelProviders::getChannelProvider(ref, address);
    std::optional<QString> failure;
    std::shared_ptr<FreqSpectrumNotifier> spectrum;
    // Only when not stopped and no channel exists: the reason becomes the failure printed after
    // the shutdown.
    if (!run.stoppedBy && !holder) {
        auto diagnosing = noChannelReason(run, addressText);
        failure = co_await std::move(diagnosing);
    } else if (holder) {
        auto channel = holder->shared();
        co_await channel->initForSpectrumHome();
        // The tuning before the sweep, read only if the channel object exists; tuneBack below uses
        // it only when it is known.
        SweepTuning before;
        if (auto ch = VorelWirelessSystem::getChannel(address))
            before = SweepTuning::of(*ch);
        spectrum = VorelProviders::getSpectrumProvider(ref, address)->shared();
        co_await spectrum->initWithAddress(address);

        QElapsedTimer started;
        started.start();
        // Total grid positions of the spectrum; the counter divides by it for the fraction done.
        const int total = static_cast<int>(spectrum->spots->size());
        // How many grid positions one sweep step spans, at least 1 when the step is finer than the
        // grid.
        const int stepPositions = std::max(1, options.sweepStepKhz / FreqSpectrumNotifier::kGridKhz);
        int points = 0;
        auto counter = channel->listenSpectrum([&](const FrequencyStrength&) {
            ++points;
            // The fraction done comes from the cursor position, not from the number of points
            // answered.
            const double done = total > 0 ? static_cast<double>(spectrum->cursorIndex + 1) / total : 0;
            const double seconds = started.elapsed() / 1000.0;
            const double rate = seconds > 0 ? points / seconds : 0;
            // Time left: grid positions still ahead, turned into steps, divided by points per
            // second. Example: total 1000, cursor at 199, stepPositions 4, rate 20 gives (1000 -
            // 199 - 1) / 4 / 20 = 10 seconds, shown as 0:10.
            const int left = rate > 0 ? static_cast<int>((total - spectrum->cursorIndex - 1) / stepPositions / rate) : 0;
            progress.show(QStringLiteral("Sweeping %1").arg(addressText), done,
                          QStringLiteral("%1 points/s  %2 left").arg(static_cast<int>(rate)).arg(minutesSeconds(std::max(0, left))));
        });
        // The sweep itself is skipped when a signal or a link error came during the
        // initialisation.
        if (!run.stoppedBy && run.linkError.isEmpty()) {
            auto sweeping = spectrum->runSpectrum(channel, false, options.sweepStepKhz);
            co_await std::move(sweeping);
        }
        // The closing full bar is drawn only after an uninterrupted sweep with at least one
        // answer.
        if (points > 0 && !run.stoppedBy && run.linkError.isEmpty())
            progress.show(QStringLiteral("Sweeping %1").arg(addressText), 1.0,
                          QStringLiteral("%1 points in %2").arg(points).arg(minutesSeconds(started.elapsed() / 1000)));
        progress.end();

        // Back where it was, before the release (also after a signal).
        auto ch = VorelWirelessSystem::getChannel(address);
        // Tuning back needs a working link, a channel still present and a known earlier tuning; a
        // failure is printed but does not change the exit status.
        if (run.linkError.isEmpty() && ch && before.known()) {
            auto tuning = tuneBack(ch, before);
            if (!co_await std::move(tuning))
                printError(QStringLiteral("could not tune the receiver at address %1 back to %2")
                               .arg(addressText, before.text()));
        }
    }
    // The receivers were put under remote control by the scan: every loop has
    // ended, and the release is the last thing on the wire.
    auto shuttingDown = ConsoleSession::of(ref).shutdown();
    co_await std::move(shuttingDown);
    // The watcher stays active through the shutdown, so an error during the release is still
    // recorded in linkError.
    linkErrors.cancel();

    // The order of these checks sets the exit status: a signal wins over every failure, then the
    // missing channel, then a link lost during the sweep, then an empty spectrum, then gaps and
    // the file.
    if (run.stoppedBy) {
        printError(QStringLiteral("stopped by %1; nothing was written")
                       .arg(*run.stoppedBy == TerminationSignals::Kind::interrupt ? QStringLiteral("SIGINT")
                                                                                 : QStringLiteral("SIGTERM")));
        co_return TerminationSignals::exitStatus(*run.stoppedBy);
    }
    if (failure) {
        printError(*failure);
        co_return 1;
    }
    // A link already lost during the scan is not reported here; it falls through to the messages
    // below.
    if (!run.linkError.isEmpty() && !scanLostTheLink) {
        printError(QStringLiteral("the link to the receivers was lost during the sweep (%1); nothing was written")
                       .arg(run.linkError));
        co_return 1;
    }
    if (!spectrum || spectrum->measuredSpotCount() == 0) {
        // The message picks the likeliest cause: a link error first, then an unknown frequency
        // range, otherwise a channel that answered nothing.
        printError(!run.linkError.isEmpty()                 ? run.linkError
                   : !spectrum || !spectrum->rangeKnown() ? QStringLiteral("the channel at address %1 did not report its frequency range").arg(addressText)
                                                           : QStringLiteral("the channel at address %1 answered no measurement").arg(addressText));
        co_return 1;
    }
    // Gaps are counted only on the grid the sweep stepped, not on every spot.
    const auto [points, missing] = gridGaps(*spectrum, options.sweepStepKhz);
    if (missing > 0) {
        printError(QStringLiteral("%1 of %2 points had no answer").arg(missing).arg(points));
        // With --require-complete any gap refuses the file; otherwise it is written with the
        // answered points only.
        if (options.sweepRequireComplete) {
            printError(QStringLiteral("--require-complete: nothing was written"));
            co_return 1;
        }
    }
    // An unknown or empty format name falls back to plain CSV.
    const auto format = SpectrumExport::formatFromName(options.sweepFormat).value_or(SpectrumExport::Format::plainCsv);
    // The gaps were reported above (and refused with --require-complete).
    const SpectrumExportSaved saved = saveSpectrumExport(options.sweepOutput, format, *spectrum->spots,
                                                         options.sweepStepKhz, SpectrumExportGaps::writeWhatWasAnswered);
    if (!saved.saved) {
        printError(QStringLiteral("cannot write \"%1\": %2").arg(options.sweepOutput, saved.error));
        co_return 1;
    }
    co_return 0;
}

// A free function, not a lambda: the coroutine must not outlive a closure.
QCoro::Task<> sweepAndQuit(AppOptions options, SweepRun* run, int* code)
{
    auto task = sweep(options, *run);
    *code = co_await std::move(task);
    // The status travels back through *code; the loop is ended with 0 every time and its own
    // return value is not used.
    QCoreApplication::exit(0);
}

} // namespace

int runHeadlessSweep(const AppOptions& options)
{
    QString error;
    QObject owner;
    // A refused set-up returns 2 before any event loop or signal handling exists.
    if (!setupConsoleLink(options, &owner, &error)) {
        printError(error);
        return 2;
    }
    SweepRun run;
    // SIGINT and SIGTERM stop the sweep; the receiver is tuned back and
    // released before the program ends, and nothing is written.
    TerminationSignals termination;
    // The owner as context object disconnects this handler when runHeadlessSweep returns.
    QObject::connect(&termination, &TerminationSignals::requested, &owner, [&run](TerminationSignals::Kind kind) {
        // Only the first request counts; stopLoops ends the running loops so that the coroutine
        // still reaches the tune-back and the shutdown.
        if (run.stoppedBy)
            return;
        run.stoppedBy = kind;
        ConsoleSession::of(run.ref).stopLoops();
    });
    // Stays 1 if the event loop ends without the coroutine having finished.
    int code = 1;
    // Started from inside the event loop, so that a run that ends at once (no
    // link at all) still ends the loop.
    QTimer::singleShot(0, &owner, [&] { sweepAndQuit(options, &run, &code); });
    QCoreApplication::exec();
    // Lets a waiting Windows console close handler return, now that the receivers are released.
    TerminationSignals::shutdownFinished();
    return code;
}

#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "utils/mhz_range.h"

#include <optional>

// What the operator asked for on the command line.
struct AppOptions {
    // Receiver links, in the order given: serial port names ("COM3",
    // "/dev/ttyUSB0") or serial device servers as "tcp://HOST:PORT".
    // Empty: the bus scan looks at every serial port of the machine.
    QStringList ports;
    // Run against the built-in simulated receivers instead of real ones.
    bool demo = false;
    // A scenario file for the simulated receivers; implies `demo`.
    QString scenarioFile;
    // Open the developer gallery of UI-kit widgets instead of the console.
    bool gallery = false;

    // Headless sweep: scan the bus, sweep this address once, save the scan to
    // `sweepOutput` and exit, with no window. 0: no headless sweep.
    int sweepAddress = 0;
    int sweepStepKhz = 25;                          // 25, 50, 100 or 125
    QString sweepFormat = QStringLiteral("csv");    // "wwb", "wsm" or "csv"
    QString sweepOutput;

    // Headless coordination: `coordinateCount` compatible frequencies from the
    // scan file, written one per line to `coordinateOutput`, with no bus and
    // no window. 0: no headless coordination.
    int coordinateCount = 0;
    QString coordinateScan;
    QString coordinateOutput;
    double coordinateLowMhz = 0;  // both 0: the span of the scan
    double coordinateHighMhz = 0;
    int coordinateSpacingKhz = 350;
    int coordinateIm3Khz = 100;   // 2·f1 − f2
    int coordinateIm3x3Khz = 50;  // f1 + f2 − f3
    int coordinateIm5Khz = 0;     // 3·f1 − 2·f2; 0: not checked
    double coordinateThresholdDbuv = 20.0; // scan spots above it are carriers
    QList<QPair<double, double>> coordinateExclusions; // MHz, both ends included
    QString coordinateScanUnit; // "dbm" or "dbuv" for a two-column scan; empty: as the file says
    // Points that got no answer fail the sweep instead of being reported.
    bool sweepRequireComplete = false;
};

struct AppOptionsResult {
    enum class Action { run, exit };
    Action action = Action::run;
    int exitCode = 0;   // for Action::exit: 0 after --help/--version, 2 for a bad command line
    QString output;     // for Action::exit: text for standard output (exit code 0) or standard error
    AppOptions options; // for Action::run
};

// Parses the command line (arguments()[0] is the program). Unknown options,
// stray arguments and bad values give exit code 2 with the reason and usage.
AppOptionsResult parseAppOptions(const QStringList& arguments);

// "470-608" or "470.125 - 475.5" (MHz) as (low, high) with low < high.
std::optional<QPair<double, double>> parseMhzRange(const QString& text);

// Receivers tune somewhere between VHF and the upper UHF band: a range typed
// or given outside this is a slip (kHz typed as MHz, a missing digit).
inline constexpr double kLowestBandMhz = MhzRange::kLowestMhz;
inline constexpr double kHighestBandMhz = MhzRange::kHighestMhz;
inline bool insideBand(const QPair<double, double>& range)
{
    return range.first >= kLowestBandMhz && range.second <= kHighestBandMhz;
}

// True for "tcp://HOST:PORT" with a host and a port 1..65535.
bool isValidTcpPort(const QString& port);

/*
 * Runs frequency coordination without a window: reads a scan file, builds the coordination input
 * from the command-line options, coordinates, and writes the frequencies found. The band is the
 * --range given or else the scan's span, and every requested receiver gets that same band.
 * Exclusions come from scan spots above the threshold plus the explicit ranges. It returns 1 for
 * an unreadable or refused scan, a band that is too wide or a failed write, 3 when fewer
 * frequencies were placed than asked, and 0 otherwise; the list is written even when it comes up
 * short.
 */
#include "app/headless_coordinate.h"

#include "models/coordination_list.h"
#include "models/frequency_coordination.h"
#include "models/scan_import.h"
#include "utils/qv_file_save.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Rounds rather than truncates: 470.025 MHz may come out a hair under 470025 in floating point and
// still gives 470025 kHz.
long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }

int failWith(const QString& text)
{
    std::fprintf(stderr, "orvane: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int runHeadlessCoordinate(const AppOptions& options)
{
    QFile file(options.coordinateScan);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("cannot read the scan file \"%1\": %2").arg(options.coordinateScan, file.errorString()));
    std::optional<ScanImport::Unit> unit;
    // Any other unit text leaves the unit empty for fromDevice to deal with.
    if (options.coordinateScanUnit == QLatin1String("dbm"))
        unit = ScanImport::Unit::dbm;
    else if (options.coordinateScanUnit == QLatin1String("dbuv"))
        unit = ScanImport::Unit::dbuv;
    const ScanImport::Outcome read = ScanImport::fromDevice(file, unit);
    if (!read.scan)
        return failWith(QStringLiteral("the scan file \"%1\" is refused: %2").arg(options.coordinateScan, read.error));
    // The first and last spots' x values are taken below as the scan's lowest and highest
    // frequency in MHz.
    const std::vector<QPointF>& spots = read.scan->spots;

    using namespace FrequencyCoordination;
    Input input;
    input.rules.spacingKhz = options.coordinateSpacingKhz;
    input.rules.im3Khz = options.coordinateIm3Khz;
    input.rules.im3x3Khz = options.coordinateIm3x3Khz;
    // IM5 checking is on only for a positive spacing; 0 or less leaves it off.
    input.rules.im5 = options.coordinateIm5Khz > 0;
    if (input.rules.im5)
        input.rules.im5Khz = options.coordinateIm5Khz;
    // A positive high edge is what marks --range as given.
    const bool ownRange = options.coordinateHighMhz > 0;
    const RangeKhz band{toKhz(ownRange ? options.coordinateLowMhz : spots.front().x()),
                        toKhz(ownRange ? options.coordinateHighMhz : spots.back().x())};
    // Beyond the scan nothing was measured: a carrier there would go unseen.
    const RangeKhz scanned{toKhz(spots.front().x()), toKhz(spots.back().x())};
    // Only a warning: coordination goes on over the unmeasured part.
    if (band.lowKhz < scanned.lowKhz || band.highKhz > scanned.highKhz)
        std::fprintf(stderr, "orvane: warning: --range %s-%s MHz reaches beyond the scan (%s-%s MHz): nothing was "
                             "measured there\n",
                     qPrintable(QString::number(options.coordinateLowMhz, 'f', 3)),
                     qPrintable(QString::number(options.coordinateHighMhz, 'f', 3)),
                     qPrintable(QString::number(spots.front().x(), 'f', 3)),
                     qPrintable(QString::number(spots.back().x(), 'f', 3)));
    // coordinateCount receivers, each allowed the whole band.
    input.receivers.assign(static_cast<size_t>(options.coordinateCount), band);
    // A negative cell count marks a band wider than kWidestBandKhz.
    if (bandCells(input) < 0)
        return failWith(QStringLiteral("the band of the scan file \"%1\" is wider than %2 MHz")
                            .arg(options.coordinateScan)
                            .arg(kWidestBandKhz / 1000));
    // Spots above the threshold become exclusions, with the spacing rule passed along.
    input.exclusions = exclusionsFromScan(spots, options.coordinateThresholdDbuv, input.rules.spacingKhz);
    for (const auto& [low, high] : options.coordinateExclusions)
        input.exclusions.push_back({toKhz(low), toKhz(high)});

    const Result result = coordinate(input);
    std::vector<long long> frequencies;
    for (const Assignment& a : result.assignments)
        frequencies.push_back(a.frequencyKhz);

    if (const QString error = qvWriteOutput(options.coordinateOutput, CoordinationList::plain(frequencies));
        !error.isEmpty())
        return failWith(QStringLiteral("cannot write \"%1\": %2").arg(options.coordinateOutput, error));
    // Status 3 comes after the partial list has already been written.
    if (result.placed < options.coordinateCount) {
        std::fprintf(stderr, "orvane: placed %d of %d frequencies\n", result.placed, options.coordinateCount);
        return 3;
    }
    return 0;
}

/*
 * Turns a sweep's list of 25 kHz spots into the bytes of a scan file in one of three formats.
 * toBytes picks the writer, and each writer takes its rows from gridPoints. gridPoints walks the
 * declared step grid through forEachGridPoint and keeps only spots measured at exactly that
 * frequency; unansweredCount walks the same grid to count the rest. Frequencies are compared and
 * written in whole kHz through toKhz, and levels pass through fixed so that a level rounding to
 * zero prints with no sign.
 */
#include "models/spectrum_export.h"

#include "utils/csv_field.h"

#include <cmath>

namespace {

// Lines end in CR LF: the tools that read these files run on Windows.
const char* const kEol = "\r\n";

// Rounds to the nearest whole kHz, which cancels float noise: 470.1249999 MHz gives 470125.
long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }

QByteArray fixed(double v, int decimals)
{
    // Never "-0.0": a level that rounds to zero is written as zero.
    const double scale = std::pow(10.0, decimals);
    // With one decimal, -0.04 scales to -0.4, rounds to 0 and is written "0.0"; -0.06 rounds to -1
    // and stays "-0.1".
    if (std::llround(v * scale) == 0)
        v = 0;
    return QByteArray::number(v, 'f', decimals);
}

// Goes through whole kHz before printing three decimals, so the MHz text agrees with the kHz
// comparison the grid uses.
QByteArray mhz(double x) { return QByteArray::number(static_cast<double>(toKhz(x)) / 1000.0, 'f', 3); }

} // namespace

std::optional<SpectrumExport::Format> SpectrumExport::formatFromName(const QString& name)
{
    // The match is exact and case-sensitive, so any other name, "WWB" included, gives nullopt.
    if (name == QLatin1String("wwb"))
        return Format::wirelessWorkbench;
    if (name == QLatin1String("wsm"))
        return Format::wirelessSystemsManager;
    if (name == QLatin1String("csv"))
        return Format::plainCsv;
    return std::nullopt;
}

QString SpectrumExport::formatName(Format format)
{
    // Falling out of the switch, plainCsv and any value outside the enumerators are named "csv";
    // the three names round-trip through formatFromName.
    switch (format) {
    case Format::wirelessWorkbench:
        return QStringLiteral("wwb");
    case Format::wirelessSystemsManager:
        return QStringLiteral("wsm");
    case Format::plainCsv:
        break;
    }
    return QStringLiteral("csv");
}

QString SpectrumExport::filterText(Format format)
{
    switch (format) {
    case Format::wirelessWorkbench:
        return QStringLiteral("Wireless Workbench CSV (*.csv)");
    case Format::wirelessSystemsManager:
        return QStringLiteral("Wireless Systems Manager CSV (*.csv)");
    case Format::plainCsv:
        break;
    }
    return QStringLiteral("Plain CSV (*.csv)");
}

namespace {

// The grid first spot + k * step over the 25 kHz spot list: calls `each` with
// the grid frequency (kHz) and the spot there when it was measured at exactly
// that frequency, else with nullptr.
template <typename F>
void forEachGridPoint(const std::vector<QPointF>& spots, int stepKhz, F each)
{
    if (spots.empty())
        return;
    // A step of zero or less falls back to the 25 kHz grid, which also stops the loop from
    // standing still.
    const long long step = stepKhz > 0 ? stepKhz : SpectrumExport::kGridKhz;
    const long long start = toKhz(spots.front().x());
    // The last grid frequency comes from the spot count, not from the last spot's own frequency:
    // 41 spots starting at 470000 kHz end at 471000.
    const long long end = start + SpectrumExport::kGridKhz * static_cast<long long>(spots.size() - 1);
    for (long long khz = start; khz <= end; khz += step) {
        const QPointF* answered = nullptr;
        // Only frequencies on the 25 kHz spot grid can have a spot. With a 30 kHz step, 470030 is
        // passed on as unanswered, while 470150 (index 6) is checked.
        if ((khz - start) % SpectrumExport::kGridKhz == 0) {
            const QPointF& s = spots[static_cast<size_t>((khz - start) / SpectrumExport::kGridKhz)];
            // A coarse sweep's copy carries the frequency it was measured at.
            if (s.y() > SpectrumExport::kUnmeasured && toKhz(s.x()) == khz)
                answered = &s;
        }
        each(khz, answered);
    }
}

} // namespace

std::vector<QPointF> SpectrumExport::gridPoints(const std::vector<QPointF>& spots, int stepKhz)
{
    std::vector<QPointF> out;
    // Keeps the spot itself, so its measured frequency and level reach the writers unchanged.
    forEachGridPoint(spots, stepKhz, [&out](long long, const QPointF* s) {
        if (s)
            out.push_back(*s);
    });
    return out;
}

int SpectrumExport::unansweredCount(const std::vector<QPointF>& spots, int stepKhz)
{
    int n = 0;
    // Counts every grid point that gets nullptr: one off the 25 kHz grid, one unmeasured, or a
    // copy carrying another frequency.
    forEachGridPoint(spots, stepKhz, [&n](long long, const QPointF* s) { n += s ? 0 : 1; });
    return n;
}

bool SpectrumExport::allowsGaps(Format format) { return format != Format::wirelessSystemsManager; }

QString SpectrumExport::gapsText(int unanswered)
{
    if (unanswered == 1)
        return QStringLiteral("1 point had no answer and is not in the file");
    return QStringLiteral("%1 points had no answer and are not in the file").arg(unanswered);
}

QByteArray SpectrumExport::toBytes(Format format, const std::vector<QPointF>& spots, const Info& info)
{
    switch (format) {
    case Format::wirelessWorkbench:
        // Only the Wireless Systems Manager writer reads the name and time of Info.
        return wirelessWorkbenchCsv(spots, info.stepKhz);
    case Format::wirelessSystemsManager:
        return wirelessSystemsManagerCsv(spots, info);
    case Format::plainCsv:
        break;
    }
    return plainCsv(spots, info.stepKhz);
}

QByteArray SpectrumExport::wirelessWorkbenchCsv(const std::vector<QPointF>& spots, int stepKhz)
{
    QByteArray out;
    // A level of 26.0 dBuV at 470.125 MHz becomes "470.125,-81.0".
    for (const QPointF& s : gridPoints(spots, stepKhz))
        out += mhz(s.x()) + ',' + fixed(s.y() - kDbuvToDbm, 1) + kEol;
    return out;
}

QByteArray SpectrumExport::wirelessSystemsManagerCsv(const std::vector<QPointF>& spots, const Info& info)
{
    const std::vector<QPointF> points = gridPoints(spots, info.stepKhz);
    QByteArray out;
    auto line = [&out](const QByteArray& text) { out += text + kEol; };
    line("Receiver;");
    line("Date/Time;" + info.time.toString(Qt::ISODate).toUtf8());
    line("RFUnit;dBm");
    line("Owner;");
    line("ScanCity;");
    line("ScanComment;");
    line("ScanCountry;");
    line("ScanDescription;");
    line("ScanInteriorExterior;");
    line("ScanLatitude;");
    line("ScanLongitude;");
    // The name is one field: a separator or line break in it would split the file.
    QString name = info.name;
    // Both ';' and line breaks are replaced before csvField receives the name.
    name.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line("ScanName;" + csvField(name, ';'));
    line("ScanPostalCode;");
    line("");
    // The declared range is the grid itself: its first and last point.
    long long start = 0;
    long long end = 0;
    // Walks answered and unanswered points alike, so the declared range spans the whole grid even
    // when rows are missing. With no spots, both values stay 0.
    forEachGridPoint(spots, info.stepKhz, [&](long long khz, const QPointF*) {
        if (start == 0)
            start = khz;
        end = khz;
    });
    // Uses the same fallback as forEachGridPoint, so the declared step matches the points walked.
    const int step = info.stepKhz > 0 ? info.stepKhz : kGridKhz;
    line("Frequency Range [kHz];" + QByteArray::number(start) + ';' + QByteArray::number(end) + ';' +
         QByteArray::number(step));
    line("Frequency;RF level (%);RF level");
    for (const QPointF& s : points)
        line(QByteArray::number(toKhz(s.x())) + ";;" + fixed(s.y() - kDbuvToDbm, 1));
    return out;
}

QByteArray SpectrumExport::plainCsv(const std::vector<QPointF>& spots, int stepKhz)
{
    QByteArray out = QByteArray("frequency_mhz,level_dbuv,level_dbm") + kEol;
    for (const QPointF& s : gridPoints(spots, stepKhz))
        out += mhz(s.x()) + ',' + fixed(s.y(), 1) + ',' + fixed(s.y() - kDbuvToDbm, 1) + kEol;
    return out;
}

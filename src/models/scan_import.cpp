#include "models/scan_import.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Format = SpectrumExport::Format;

// Frequencies outside this span are not MHz (a file in kHz or Hz, or a
// broken line), and are refused rather than drawn somewhere absurd.
constexpr double kLowestMhz = 1.0;
constexpr double kHighestMhz = 10000.0;

const char* const kWsmDataHeader = "Frequency;RF level (%);RF level";

struct Line {
    int number = 0; // 1-based, as an editor shows it
    QByteArray text;
};

std::vector<Line> linesOf(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    std::vector<Line> lines;
    int number = 0;
    for (QByteArray text : bytes.split('\n')) {
        ++number;
        if (text.endsWith('\r'))
            text.chop(1);
        if (!text.trimmed().isEmpty())
            lines.push_back({number, text});
    }
    return lines;
}

bool toNumber(QByteArray text, double* value)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString shown(const QByteArray& text)
{
    // Long or binary junk is cut, so the message stays one readable line.
    QString s = QString::fromUtf8(text.trimmed().left(40));
    for (QChar& c : s)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return s;
}

QString lineError(const Line& line, const QString& what)
{
    return QStringLiteral("Line %1: %2").arg(line.number).arg(what);
}

QString kindName(std::optional<Format> format)
{
    if (!format)
        return QStringLiteral("two-column MHz,level");
    switch (*format) {
    case Format::wirelessWorkbench:
        return QStringLiteral("Wireless Workbench CSV");
    case Format::wirelessSystemsManager:
        return QStringLiteral("Wireless Systems Manager CSV");
    case Format::plainCsv:
        break;
    }
    return QStringLiteral("plain CSV");
}

struct Reading {
    std::vector<QPointF> spots; // MHz, level as read
    QString error;
    std::function<void(double)> progress; // share of the lines read, now and then
    int lastLine = 1;
};

// How many points between two progress reports.
constexpr size_t kProgressEvery = 16384;

// One measured point; false with `error` set when the line is not one.
bool addPoint(Reading& reading, const Line& line, const QByteArray& frequencyText, double scaleToMhz,
              const QByteArray& levelText)
{
    double frequency = 0;
    double level = 0;
    if (!toNumber(frequencyText, &frequency)) {
        reading.error = lineError(line, QStringLiteral("\"%1\" is not a frequency.").arg(shown(frequencyText)));
        return false;
    }
    frequency *= scaleToMhz;
    if (frequency < kLowestMhz || frequency > kHighestMhz) {
        reading.error = lineError(line, QStringLiteral("%1 MHz is not a frequency a receiver tunes to.")
                                            .arg(frequency, 0, 'f', 3));
        return false;
    }
    if (!toNumber(levelText, &level)) {
        reading.error = lineError(line, QStringLiteral("\"%1\" is not a level.").arg(shown(levelText)));
        return false;
    }
    reading.spots.emplace_back(frequency, level);
    if (reading.progress && reading.spots.size() % kProgressEvery == 0)
        reading.progress(static_cast<double>(line.number) / reading.lastLine);
    return true;
}

ScanImport::Outcome refuse(const QString& error)
{
    ScanImport::Outcome out;
    out.error = error;
    return out;
}

} // namespace

ScanImport::Unit ScanImport::unitFromValues(const std::vector<double>& levels)
{
    if (levels.empty())
        return Unit::dbm;
    std::vector<double> sorted(levels);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2] < kUnitCut ? Unit::dbm : Unit::dbuv;
}

ScanImport::Outcome ScanImport::fromBytes(const QByteArray& bytes, std::optional<Unit> forcedUnit,
                                          const std::function<void(double)>& progress)
{
    const std::vector<Line> lines = linesOf(bytes);
    if (lines.empty())
        return refuse(QStringLiteral("The file is empty."));

    Scan scan;
    Reading reading;
    reading.progress = progress;
    reading.lastLine = lines.empty() ? 1 : std::max(1, lines.back().number);
    const QByteArray first = lines.front().text.trimmed();
    const bool wsm = first.startsWith("Receiver;") ||
                     std::any_of(lines.begin(), lines.end(),
                                 [](const Line& l) { return l.text.startsWith("Frequency Range [kHz];"); });
    if (wsm) {
        scan.format = Format::wirelessSystemsManager;
        scan.unit = Unit::dbm;
        bool inData = false;
        for (const Line& line : lines) {
            if (!inData) {
                if (line.text == kWsmDataHeader) {
                    inData = true;
                    continue;
                }
                const qsizetype at = line.text.indexOf(';');
                const QByteArray key = line.text.left(at);
                const QByteArray value = at < 0 ? QByteArray() : line.text.mid(at + 1);
                if (key == "Date/Time")
                    scan.info.time = QDateTime::fromString(QString::fromUtf8(value), Qt::ISODate);
                else if (key == "ScanName")
                    scan.info.name = QString::fromUtf8(value);
                else if (key == "RFUnit") {
                    const QByteArray unit = value.trimmed().toLower();
                    if (unit.startsWith("dbu") || unit.startsWith("db\xc2\xb5") || unit.startsWith("db\xce\xbc"))
                        scan.unit = Unit::dbuv;
                    else if (unit != "dbm")
                        return refuse(lineError(line, QStringLiteral("the level unit \"%1\" is neither dBm nor dBuV.")
                                                          .arg(shown(value))));
                } else if (key == "Frequency Range [kHz]") {
                    const QList<QByteArray> range = value.split(';');
                    bool ok = false;
                    const int step = range.value(2).trimmed().toInt(&ok);
                    if (ok && step > 0)
                        scan.info.stepKhz = step;
                }
                continue;
            }
            const QList<QByteArray> fields = line.text.split(';');
            if (fields.size() < 3)
                return refuse(lineError(line, QStringLiteral("expected \"kHz;percent;level\".")));
            if (!addPoint(reading, line, fields.at(0), 0.001, fields.at(2)))
                return refuse(reading.error);
        }
        if (!inData)
            return refuse(QStringLiteral("No \"%1\" line: not a Wireless Systems Manager scan.")
                              .arg(QLatin1String(kWsmDataHeader)));
    } else if (first.toLower() == "frequency_mhz,level_dbuv,level_dbm") {
        scan.format = Format::plainCsv;
        scan.unit = Unit::dbuv;
        for (size_t i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].text.split(',');
            if (fields.size() != 3)
                return refuse(lineError(lines[i], QStringLiteral("expected \"MHz,dBuV,dBm\".")));
            if (!addPoint(reading, lines[i], fields.at(0), 1.0, fields.at(1)))
                return refuse(reading.error);
        }
    } else {
        // Another scanner's two columns: the separator is the first of ";",
        // tab and "," the line holds (after ";" or tab a comma is a decimal
        // comma), else white space.
        auto fieldsOf = [](QByteArray text) {
            for (const char separator : {';', '\t'})
                if (text.contains(separator))
                    return text.replace(',', '.').split(separator);
            if (text.contains(','))
                return text.split(',');
            return text.simplified().split(' ');
        };
        std::optional<Unit> headerUnit;
        size_t from = 0;
        double probe = 0;
        const QList<QByteArray> head = fieldsOf(lines.front().text);
        if (!toNumber(head.value(0), &probe)) {
            from = 1;
            const QByteArray header = lines.front().text.toLower();
            if (header.contains("dbm"))
                headerUnit = Unit::dbm;
            else if (header.contains("dbu") || header.contains("db\xc2\xb5") || header.contains("db\xce\xbc"))
                headerUnit = Unit::dbuv;
        }
        for (size_t i = from; i < lines.size(); ++i) {
            const QList<QByteArray> fields = fieldsOf(lines[i].text);
            if (fields.size() != 2)
                return refuse(lineError(lines[i], QStringLiteral("expected two columns, \"MHz,level\".")));
            if (!addPoint(reading, lines[i], fields.at(0), 1.0, fields.at(1)))
                return refuse(reading.error);
        }
        std::vector<double> levels;
        for (const QPointF& p : reading.spots)
            levels.push_back(p.y());
        scan.unit = forcedUnit ? *forcedUnit : headerUnit ? *headerUnit : unitFromValues(levels);
        // No header and dBm: exactly what the console writes for Wireless Workbench.
        if (from == 0 && scan.unit == Unit::dbm)
            scan.format = Format::wirelessWorkbench;
    }
    if (reading.spots.empty())
        return refuse(QStringLiteral("The file holds no measurements."));

    const double toDbuv = scan.unit == Unit::dbm ? SpectrumExport::kDbuvToDbm : 0.0;
    std::stable_sort(reading.spots.begin(), reading.spots.end(),
                     [](const QPointF& a, const QPointF& b) { return std::llround(a.x() * 1000) < std::llround(b.x() * 1000); });
    long long lastKhz = -1;
    for (const QPointF& p : reading.spots) {
        const long long khz = std::llround(p.x() * 1000);
        if (khz == lastKhz)
            continue; // a frequency measured twice: the first reading counts
        lastKhz = khz;
        scan.spots.emplace_back(p.x(), p.y() + toDbuv);
    }
    scan.message = QStringLiteral("Read %1 points from a %2 file (levels in %3).")
                       .arg(scan.spots.size())
                       .arg(kindName(scan.format), scan.unit == Unit::dbm ? QStringLiteral("dBm")
                                                                          : QStringLiteral("dBuV"));
    Outcome out;
    out.scan = std::move(scan);
    return out;
}

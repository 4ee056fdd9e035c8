#include "models/scan_import.h"

#include "utils/csv_field.h"

#include <QBuffer>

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

// The file's non-blank lines, one at a time, read as they are needed: a scan
// file is never held whole, and a device that never ends (a character device)
// or a file far larger than any scan is refused once the cap is passed.
class LineReader {
public:
    explicit LineReader(QIODevice& device) : _device(device) {}

    // The next non-blank line without its end; false at the end of the data or
    // on a refusal (`error` is then set).
    bool next(Line& line)
    {
        while (error.isEmpty()) {
            QByteArray text = _device.readLine(ScanImport::kMaxLineBytes + 2);
            if (text.isEmpty())
                return false;
            _total += text.size();
            ++_number;
            if (_total > ScanImport::kMaxFileBytes) {
                error = tooLarge();
                return false;
            }
            if (!text.endsWith('\n') && text.size() > ScanImport::kMaxLineBytes) {
                error = QStringLiteral("Line %1: longer than %2 bytes, not a line of a scan.")
                            .arg(_number)
                            .arg(ScanImport::kMaxLineBytes);
                return false;
            }
            if (_number == 1 && text.startsWith("\xEF\xBB\xBF"))
                text.remove(0, 3);
            if (text.endsWith('\n'))
                text.chop(1);
            if (text.endsWith('\r'))
                text.chop(1);
            if (text.trimmed().isEmpty())
                continue;
            line = {_number, std::move(text)};
            return true;
        }
        return false;
    }

    static QString tooLarge()
    {
        return QStringLiteral("The file is larger than %1 MiB: not a scan.").arg(ScanImport::kMaxFileBytes >> 20);
    }

    QString error;

private:
    QIODevice& _device;
    qint64 _total = 0;
    int _number = 0;
};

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

// The points read so far, each frequency once (the first reading counts).
// Repeats are dropped whenever the list has doubled since the last clean-up,
// so it never holds more than twice the points kept, whatever the file repeats.
class PointSet {
public:
    void add(double mhz, double level)
    {
        const long long khz = std::llround(mhz * 1000);
        // A scan lists its points in ascending order: then there is nothing to clean up.
        if (!_points.empty() && khz <= _points.back().khz)
            _ordered = false;
        _points.push_back({khz, QPointF(mhz, level)});
        if (!_ordered && _points.size() >= std::max<size_t>(2 * _clean, kFirstCleanUp))
            cleanUp();
    }
    bool empty() const { return _points.empty(); }
    // Ascending, each frequency once.
    std::vector<QPointF> take()
    {
        cleanUp();
        std::vector<QPointF> out;
        out.reserve(_points.size());
        for (const Point& p : _points)
            out.push_back(p.at);
        _points = {};
        return out;
    }

private:
    struct Point {
        long long khz;
        QPointF at;
    };
    static constexpr size_t kFirstCleanUp = 4096;

    void cleanUp()
    {
        if (_ordered)
            return;
        // Stable: of two readings of one frequency the earlier stays first.
        std::stable_sort(_points.begin(), _points.end(), [](const Point& a, const Point& b) { return a.khz < b.khz; });
        _points.erase(std::unique(_points.begin(), _points.end(),
                                  [](const Point& a, const Point& b) { return a.khz == b.khz; }),
                      _points.end());
        _clean = _points.size();
        _ordered = true;
    }

    std::vector<Point> _points;
    size_t _clean = 0;
    bool _ordered = true; // ascending, each frequency once
};

struct Reading {
    PointSet points; // MHz, level as read
    QString error;
    std::function<void()> report; // tells the share of the input read, now and then
    size_t added = 0;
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
    reading.points.add(frequency, level);
    if (reading.report && ++reading.added % kProgressEvery == 0)
        reading.report();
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
    QByteArray copy(bytes); // QBuffer wants a non-const array; the copy shares the data
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return fromDevice(buffer, forcedUnit, progress);
}

ScanImport::Outcome ScanImport::fromDevice(QIODevice& device, std::optional<Unit> forcedUnit,
                                           const std::function<void(double)>& progress)
{
    // A file that says its size is refused before a byte of it is read.
    if (!device.isSequential() && device.size() - device.pos() > kMaxFileBytes)
        return refuse(LineReader::tooLarge());
    LineReader reader(device);
    // Another scanner's two columns: the separator is the first of ";", tab
    // and "," the line holds (after ";" or tab a comma is a decimal comma),
    // else white space.
    auto fieldsOf = [](QByteArray text) {
        for (const char separator : {';', '\t'})
            if (text.contains(separator))
                return text.replace(',', '.').split(separator);
        if (text.contains(','))
            return text.split(',');
        return text.simplified().split(' ');
    };
    auto startsWithNumber = [&fieldsOf](const Line& line) {
        double probe = 0;
        return toNumber(fieldsOf(line.text).value(0), &probe);
    };
    // The head of the file, up to its first line of numbers, tells the format;
    // the lines after it are read one at a time.
    std::vector<Line> head;
    std::optional<Line> firstData;
    for (Line line; reader.next(line);) {
        if (startsWithNumber(line)) {
            firstData = std::move(line);
            break;
        }
        head.push_back(std::move(line));
        if (head.size() > kMaxHeadLines)
            break;
    }
    if (!reader.error.isEmpty())
        return refuse(reader.error);
    if (head.empty() && !firstData)
        return refuse(QStringLiteral("The file is empty."));
    size_t headAt = 0;
    bool dataTaken = false;
    // Every line in order: the head, the first line of numbers, then the rest.
    auto nextLine = [&](Line& line) {
        if (headAt < head.size()) {
            line = std::move(head[headAt++]);
            return true;
        }
        if (firstData && !dataTaken) {
            dataTaken = true;
            line = std::move(*firstData);
            return true;
        }
        return reader.next(line);
    };
    // Copied: the head's lines are moved out as they are read.
    const Line front = head.empty() ? *firstData : head.front();
    const bool frontIsNumber = startsWithNumber(front);

    Scan scan;
    Reading reading;
    const qint64 total = device.isSequential() ? 0 : device.size();
    if (progress && total > 0)
        reading.report = [&device, &progress, total] {
            progress(std::min(1.0, static_cast<double>(device.pos()) / static_cast<double>(total)));
        };
    const QByteArray first = front.text.trimmed();
    const bool wsm = first.startsWith("Receiver;") ||
                     std::any_of(head.begin(), head.end(),
                                 [](const Line& l) { return l.text.startsWith("Frequency Range [kHz];"); });
    std::optional<Unit> headerUnit;
    bool headed = false;
    if (wsm) {
        scan.format = Format::wirelessSystemsManager;
        scan.unit = Unit::dbm;
        bool inData = false;
        for (Line line; nextLine(line);) {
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
                    scan.info.name = csvFieldText(value);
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
        if (!reader.error.isEmpty())
            return refuse(reader.error);
        if (!inData)
            return refuse(QStringLiteral("No \"%1\" line: not a Wireless Systems Manager scan.")
                              .arg(QLatin1String(kWsmDataHeader)));
    } else if (first.toLower() == "frequency_mhz,level_dbuv,level_dbm") {
        scan.format = Format::plainCsv;
        scan.unit = Unit::dbuv;
        Line line;
        nextLine(line); // the header
        while (nextLine(line)) {
            const QList<QByteArray> fields = line.text.split(',');
            if (fields.size() != 3)
                return refuse(lineError(line, QStringLiteral("expected \"MHz,dBuV,dBm\".")));
            if (!addPoint(reading, line, fields.at(0), 1.0, fields.at(1)))
                return refuse(reading.error);
        }
    } else {
        Line line;
        if (!frontIsNumber) {
            headed = true;
            const QByteArray header = front.text.toLower();
            if (header.contains("dbm"))
                headerUnit = Unit::dbm;
            else if (header.contains("dbu") || header.contains("db\xc2\xb5") || header.contains("db\xce\xbc"))
                headerUnit = Unit::dbuv;
            nextLine(line);
        }
        while (nextLine(line)) {
            const QList<QByteArray> fields = fieldsOf(line.text);
            if (fields.size() != 2)
                return refuse(lineError(line, QStringLiteral("expected two columns, \"MHz,level\".")));
            if (!addPoint(reading, line, fields.at(0), 1.0, fields.at(1)))
                return refuse(reading.error);
        }
    }
    if (!reader.error.isEmpty())
        return refuse(reader.error);
    if (reading.points.empty())
        return refuse(QStringLiteral("The file holds no measurements."));

    std::vector<QPointF> points = reading.points.take();
    if (!scan.format) {
        std::vector<double> levels;
        levels.reserve(points.size());
        for (const QPointF& p : points)
            levels.push_back(p.y());
        scan.unit = forcedUnit ? *forcedUnit : headerUnit ? *headerUnit : unitFromValues(levels);
        // No header and dBm: exactly what the console writes for Wireless Workbench.
        if (!headed && scan.unit == Unit::dbm)
            scan.format = Format::wirelessWorkbench;
    }
    const double toDbuv = scan.unit == Unit::dbm ? SpectrumExport::kDbuvToDbm : 0.0;
    for (QPointF& p : points)
        p.setY(p.y() + toDbuv);
    scan.spots = std::move(points);
    scan.message = QStringLiteral("Read %1 points from a %2 file (levels in %3).")
                       .arg(scan.spots.size())
                       .arg(kindName(scan.format), scan.unit == Unit::dbm ? QStringLiteral("dBm")
                                                                          : QStringLiteral("dBuV"));
    Outcome out;
    out.scan = std::move(scan);
    return out;
}

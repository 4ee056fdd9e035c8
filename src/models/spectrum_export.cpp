#include "models/spectrum_export.h"

#include <cmath>

namespace {

// Lines end in CR LF: the tools that read these files run on Windows.
const char* const kEol = "\r\n";

long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }

QByteArray fixed(double v, int decimals)
{
    // Never "-0.0": a level that rounds to zero is written as zero.
    const double scale = std::pow(10.0, decimals);
    if (std::llround(v * scale) == 0)
        v = 0;
    return QByteArray::number(v, 'f', decimals);
}

QByteArray mhz(double x) { return QByteArray::number(static_cast<double>(toKhz(x)) / 1000.0, 'f', 3); }

} // namespace

std::optional<SpectrumExport::Format> SpectrumExport::formatFromName(const QString& name)
{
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

std::vector<QPointF> SpectrumExport::measured(const std::vector<QPointF>& spots)
{
    // A coarse sweep copies each measured spot into the grid positions after
    // it: those copies carry the same frequency and are written once.
    std::vector<QPointF> out;
    long long lastKhz = -1;
    for (const QPointF& s : spots) {
        if (s.y() <= kUnmeasured)
            continue;
        const long long khz = toKhz(s.x());
        if (khz == lastKhz)
            continue;
        lastKhz = khz;
        out.push_back(s);
    }
    return out;
}

QByteArray SpectrumExport::toBytes(Format format, const std::vector<QPointF>& spots, const Info& info)
{
    switch (format) {
    case Format::wirelessWorkbench:
        return wirelessWorkbenchCsv(spots);
    case Format::wirelessSystemsManager:
        return wirelessSystemsManagerCsv(spots, info);
    case Format::plainCsv:
        break;
    }
    return plainCsv(spots);
}

QByteArray SpectrumExport::wirelessWorkbenchCsv(const std::vector<QPointF>& spots)
{
    QByteArray out;
    for (const QPointF& s : measured(spots))
        out += mhz(s.x()) + ',' + fixed(s.y() - kDbuvToDbm, 1) + kEol;
    return out;
}

QByteArray SpectrumExport::wirelessSystemsManagerCsv(const std::vector<QPointF>& spots, const Info& info)
{
    const std::vector<QPointF> points = measured(spots);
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
    name.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line("ScanName;" + name.toUtf8());
    line("ScanPostalCode;");
    line("");
    const long long start = points.empty() ? 0 : toKhz(points.front().x());
    const long long end = points.empty() ? 0 : toKhz(points.back().x());
    line("Frequency Range [kHz];" + QByteArray::number(start) + ';' + QByteArray::number(end) + ';' +
         QByteArray::number(info.stepKhz));
    line("Frequency;RF level (%);RF level");
    for (const QPointF& s : points)
        line(QByteArray::number(toKhz(s.x())) + ";;" + fixed(s.y() - kDbuvToDbm, 1));
    return out;
}

QByteArray SpectrumExport::plainCsv(const std::vector<QPointF>& spots)
{
    QByteArray out = QByteArray("frequency_mhz,level_dbuv,level_dbm") + kEol;
    for (const QPointF& s : measured(spots))
        out += mhz(s.x()) + ',' + fixed(s.y(), 1) + ',' + fixed(s.y() - kDbuvToDbm, 1) + kEol;
    return out;
}

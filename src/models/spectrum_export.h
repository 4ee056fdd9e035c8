#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

// Saved spectrum scans for the coordination tools sound engineers use. Pure
// functions from the spots to the bytes of a file; only measured spots are
// written (each frequency once), levels as dBm = dBuV - 107.
class SpectrumExport {
public:
    enum class Format { wirelessWorkbench, wirelessSystemsManager, plainCsv };

    static constexpr double kDbuvToDbm = 107.0;
    static constexpr double kUnmeasured = -999;

    // What the header of a scan file carries besides the spots.
    struct Info {
        QString name;       // "ScanName"
        QDateTime time;     // "Date/Time"
        int stepKhz = 25;   // the sweep step, for the frequency range line
    };

    // "wwb", "wsm", "csv".
    static std::optional<Format> formatFromName(const QString& name);
    static QString formatName(Format format);
    // The save dialog's filter text of a format.
    static QString filterText(Format format);

    static QByteArray toBytes(Format format, const std::vector<QPointF>& spots, const Info& info);
    // "MHz,dBm" per line, no header ("470.125,-81.0").
    static QByteArray wirelessWorkbenchCsv(const std::vector<QPointF>& spots);
    // Semicolon-separated, a header block, then "kHz;;dBm" per spot.
    static QByteArray wirelessSystemsManagerCsv(const std::vector<QPointF>& spots, const Info& info);
    // "frequency_mhz,level_dbuv,level_dbm" and one line per spot.
    static QByteArray plainCsv(const std::vector<QPointF>& spots);

    // The measured spots, each frequency once, in ascending order.
    static std::vector<QPointF> measured(const std::vector<QPointF>& spots);
};

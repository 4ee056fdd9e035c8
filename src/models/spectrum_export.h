#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

// Saved spectrum scans for the coordination tools sound engineers use. Pure
// functions from the spots to the bytes of a file, levels as dBm = dBuV - 107.
//
// The spots are the sweep's 25 kHz grid from its first spot up. A file has a
// row only on the declared grid, first spot + k * step, and only where the
// receiver answered at that very frequency: a coarse sweep's copies between
// its points and a top measured off the step are not rows.
class SpectrumExport {
public:
    enum class Format { wirelessWorkbench, wirelessSystemsManager, plainCsv };

    static constexpr double kDbuvToDbm = 107.0;
    static constexpr double kUnmeasured = -999;

    // What the header of a scan file carries besides the spots.
    struct Info {
        QString name;       // "ScanName"
        QDateTime time;     // "Date/Time"
        int stepKhz = 25;   // the declared step of the rows (the sweep's)
    };

    // "wwb", "wsm", "csv".
    static std::optional<Format> formatFromName(const QString& name);
    static QString formatName(Format format);
    // The save dialog's filter text of a format.
    static QString filterText(Format format);

    static QByteArray toBytes(Format format, const std::vector<QPointF>& spots, const Info& info);
    // "MHz,dBm" per line, no header ("470.125,-81.0").
    static QByteArray wirelessWorkbenchCsv(const std::vector<QPointF>& spots, int stepKhz = kGridKhz);
    // Semicolon-separated, a header block with the declared range and step,
    // then "kHz;;dBm" per grid point.
    static QByteArray wirelessSystemsManagerCsv(const std::vector<QPointF>& spots, const Info& info);
    // "frequency_mhz,level_dbuv,level_dbm" and one line per grid point.
    static QByteArray plainCsv(const std::vector<QPointF>& spots, int stepKhz = kGridKhz);

    static constexpr int kGridKhz = 25;
    // The answered points of the grid first spot + k * step, ascending.
    static std::vector<QPointF> gridPoints(const std::vector<QPointF>& spots, int stepKhz);
    // Points of that grid the receiver did not answer: none of their rows is written.
    static int unansweredCount(const std::vector<QPointF>& spots, int stepKhz);
    // Whether a file of the format may leave points of its grid out: each row
    // names its frequency. A Wireless Systems Manager file declares its range
    // and step and must hold every point of them.
    static bool allowsGaps(Format format);
    // "3 points had no answer and are not in the file" (one message for the operator).
    static QString gapsText(int unanswered);
};

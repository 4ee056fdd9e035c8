/*
 * Turns an RfRecording into CSV bytes and hands them to qvSaveFileWhole for writing.
 * rfRecordingCsv emits an optional comment line with the UTC time of the first kept sample, then
 * the column header, then one CRLF line per sample of trace a. Each line's time is taken relative
 * to startTime, and b's level is filled only for dual recordings that have a sample at the same
 * index.
 */
#include "models/rf_recording_csv.h"

#include "utils/qv_file_save.h"

#include <QDateTime>

#include <cmath>

namespace {

QByteArray fixed(double v, int decimals) { return QByteArray::number(v, 'f', decimals); }

// Whole milliseconds first, so that a difference a hair below zero never
// prints as "-0.000".
QByteArray relativeSeconds(double x, double start)
{
    const auto ms = std::llround((x - start) * 1000.0);
    return fixed(static_cast<double>(ms) / 1000.0, 3);
}

} // namespace

QByteArray rfRecordingCsv(const RfRecording& recording)
{
    QByteArray out;
    if (recording.keptFrom > 0) {
        const QDateTime from =
            QDateTime::fromMSecsSinceEpoch(std::llround(recording.keptFrom * 1000.0), Qt::UTC);
        out += "# from " + from.toString(Qt::ISODateWithMs).toUtf8() + ": older samples were not kept\r\n";
    }
    out += "time_s,a_dbuv,b_dbuv\r\n";
    // Reserving about 24 bytes per sample line up front lets the loop's appends rarely reallocate.
    out.reserve(out.size() + static_cast<qsizetype>(recording.a.size()) * 24);
    for (std::size_t i = 0; i < recording.a.size(); ++i) {
        const QPointF& a = recording.a[i];
        out += relativeSeconds(a.x(), recording.startTime);
        out += ',';
        out += fixed(a.y(), 2);
        out += ',';
        // When b is shorter than a, the third field stays empty, so every line still has three
        // columns.
        if (recording.dual && i < recording.b.size())
            out += fixed(recording.b[i].y(), 2);
        out += "\r\n";
    }
    return out;
}

QString saveRfRecordingCsv(const QString& path, const QByteArray& bytes)
{
    return qvSaveFileWhole(path, bytes);
}

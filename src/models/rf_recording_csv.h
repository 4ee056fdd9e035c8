#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <vector>

// An RF recording as saved for later study: samples of antenna A (or the single
// trace) and, for two-antenna receivers, antenna B, taken at the same times.
struct RfRecording {
    double startTime = 0;  // wall-clock seconds at the start of the run
    bool dual = false;
    std::vector<QPointF> a;      // (wall-clock seconds, dBuV)
    std::vector<QPointF> b;      // parallel to `a` when dual
};

// "time_s,a_dbuv,b_dbuv" and one line per sample; times relative to the run's
// start in seconds with three decimals (samples of an earlier run come out
// negative), strengths with two; b is empty for a single trace. Lines end in
// CRLF, which every spreadsheet reads.
QByteArray rfRecordingCsv(const RfRecording& recording);

// Writes the bytes atomically: a failed save leaves any earlier file whole.
// Returns an empty text on success, else the reason.
QString saveRfRecordingCsv(const QString& path, const QByteArray& bytes);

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
    // The recording's oldest samples were let go (it keeps a bounded span):
    // the wall-clock seconds of the first sample kept. 0: nothing was let go.
    double keptFrom = 0;
};

// "time_s,a_dbuv,b_dbuv" and one line per sample; times relative to the run's
// start in seconds with three decimals (samples of an earlier run come out
// negative), strengths with two; b is empty for a single trace. Lines end in
// CRLF, which every spreadsheet reads. When older samples were let go, a first
// line says from when the file holds them:
// "# from 2026-12-17T07:25:00.250Z: older samples were not kept".
QByteArray rfRecordingCsv(const RfRecording& recording);

// Writes the bytes atomically: a failed save leaves any earlier file whole.
// Returns an empty text on success, else the reason.
QString saveRfRecordingCsv(const QString& path, const QByteArray& bytes);

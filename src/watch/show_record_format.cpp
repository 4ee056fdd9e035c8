/*
 * Converts level samples to and from their three-byte packed form, and writes and reads the
 * varint-timed records of a database row. pack and unpack undo each other up to rounding and
 * clamping, which stored shows. append builds a row from one channel's samples in time order, and
 * decode walks a row from its start time back into samples.
 */
#include "watch/show_record_format.h"

#include <algorithm>
#include <cmath>

namespace show_record {

namespace {
constexpr double kRfFloorDbuv = -20.0;
constexpr double kRfStepsPerDb = 2.0;
constexpr int kNoBatteryCode = 7;

// Code 7 when the sample is online but rfPresent is false; otherwise the battery level clamped to
// 0..6, offline samples included.
int batteryCode(const LevelSample& s)
{
    return !s.isOffline && !rfPresent(s) ? kNoBatteryCode : std::clamp(s.batteryLevel, 0, kNoBatteryCode - 1);
}
} // namespace

quint8 rfCode(double dbuv)
{
    // NaN and infinities are stored as code 0, the same code as -20 dBuV or less.
    if (!std::isfinite(dbuv))
        return 0;
    // Example: 0 dBuV gives (0 + 20) * 2 = 40, -25 gives -10 and is clamped to 0, and 200 is
    // clamped to 255.
    return quint8(std::clamp(std::lround((dbuv - kRfFloorDbuv) * kRfStepsPerDb), 0L, 255L));
}

double rfFromCode(quint8 code) { return kRfFloorDbuv + code / kRfStepsPerDb; }

Packed pack(const LevelSample& s)
{
    const int af = std::clamp(s.afLevel, 0, 7);
    const int bat = batteryCode(s);
    // Example flags: AF 3, battery 5, muted and online give 3 | 40 | 64 = 107.
    return {s.timeMs, s.address, rfCode(s.rfDbuvA), rfCode(s.rfDbuvB),
            quint8(af | (bat << 3) | (s.isMute ? 0x40 : 0) | (s.isOffline ? 0x80 : 0))};
}

Sample unpack(const Packed& p)
{
    Sample s;
    s.timeMs = p.timeMs;
    s.rfDbuvA = rfFromCode(p.rfA);
    s.rfDbuvB = rfFromCode(p.rfB);
    s.afLevel = p.flags & 7;
    const int bat = (p.flags >> 3) & 7;
    s.batteryLevel = bat == kNoBatteryCode ? kNoBattery : bat;
    s.isMute = p.flags & 0x40;
    s.isOffline = p.flags & 0x80;
    return s;
}

void append(QByteArray& blob, qint64& lastMs, const Packed& p)
{
    // Time never runs backwards inside a row (a clock step back reads as 0 ms).
    quint64 dt = quint64(std::max<qint64>(0, p.timeMs - lastMs));
    // Example: with lastMs 1000, a sample at 900 writes dt 0 and keeps lastMs at 1000, so the
    // sample reads back at 1000.
    lastMs = std::max(lastMs, p.timeMs);
    do {
        const quint8 low = dt & 0x7F;
        dt >>= 7;
        blob.append(char(dt ? (low | 0x80) : low));
    } while (dt);
    blob.append(char(p.rfA));
    blob.append(char(p.rfB));
    blob.append(char(p.flags));
}

void append(QByteArray& blob, qint64& lastMs, const LevelSample& s) { append(blob, lastMs, pack(s)); }

std::vector<Sample> decode(qint64 startMs, const QByteArray& blob)
{
    std::vector<Sample> out;
    // Every record takes at least four bytes, so size / 4 is an upper bound on the sample count.
    out.reserve(size_t(blob.size() / 4));
    const auto* p = reinterpret_cast<const quint8*>(blob.constData());
    const qsizetype n = blob.size();
    qsizetype i = 0;
    qint64 t = startMs;
    while (i < n) {
        quint64 dt = 0;
        int shift = 0;
        bool ok = false;
        // A delta may take up to nine bytes; a row that ends inside a record, or a varint that is
        // too long, ends the walk and keeps the samples before it.
        while (i < n && shift < 63) {
            const quint8 b = p[i++];
            dt |= quint64(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80)) {
                ok = true;
                break;
            }
        }
        if (!ok || i + 3 > n)
            break;
        t += qint64(dt);
        // A row record holds no address, and unpack does not read it.
        out.push_back(unpack({t, 0, p[i], p[i + 1], p[i + 2]}));
        i += 3;
    }
    return out;
}

Sample stored(const LevelSample& s) { return unpack(pack(s)); }

} // namespace show_record

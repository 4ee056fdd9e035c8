#pragma once

#include "providers/level_sample_feed.h"

#include <QByteArray>

#include "watch/alert_rules.h"

#include <vector>

// The packed form of the level samples in the show database. One row holds the
// samples of one channel over at most a minute, as a blob of records:
//   varint  ms since the previous record (the first: since the row's start time)
//   byte    RF A, 0.5 dB steps from -20 dBuV (0 = -20 dBuV or less, 255 = 107.5 dBuV or more)
//   byte    RF B, the same
//   byte    AF level (bits 0-2, 0..7) | battery blocks (bits 3-5, 0..6; 7: no transmitter heard, so
//           no battery reading) | mute (bit 6) | offline (bit 7)
// Four bytes at the polling rate, five when samples are 128 ms or more apart.
namespace show_record {

// The battery of a sample without a transmitter heard: the receiver reads none.
inline constexpr int kNoBattery = -1;

struct Sample {
    qint64 timeMs = 0;
    double rfDbuvA = 0;
    double rfDbuvB = 0;
    int afLevel = 0;
    int batteryLevel = 0; // kNoBattery when no transmitter was heard
    bool isMute = false;
    bool isOffline = false;
    bool operator==(const Sample&) const = default;
};

quint8 rfCode(double dbuv);
double rfFromCode(quint8 code);

// A sample of a channel in its stored form: the three bytes of its record after the time.
struct Packed {
    qint64 timeMs = 0;
    int address = 0;
    quint8 rfA = 0;
    quint8 rfB = 0;
    quint8 flags = 0; // AF, battery, mute, offline as in the record
    bool operator==(const Packed&) const = default;
};
Packed pack(const LevelSample& s);
Sample unpack(const Packed& p);

// Appends one sample to a row's blob; `lastMs` is the time of the row's
// previous record (the row's start time before the first).
void append(QByteArray& blob, qint64& lastMs, const LevelSample& s);
void append(QByteArray& blob, qint64& lastMs, const Packed& p);
// The samples of a row; a cut or damaged blob gives the records before the damage.
std::vector<Sample> decode(qint64 startMs, const QByteArray& blob);
// What a sample looks like after a round trip (rounded, clamped).
Sample stored(const LevelSample& s);

} // namespace show_record

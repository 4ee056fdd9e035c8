#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class VorelChannel;

// Where a receiver stood before a sweep took it across the band: its preset
// (group and channel) or its own frequency. A sweep must not leave a show's
// receiver off air, so both the headless sweep and the Spectrum tab put it back.
struct SweepTuning {
    bool preset = false;
    int group = 0;
    int channel = 0;
    double frequency = 0;

    static SweepTuning of(const VorelChannel& channel);
    // Nothing to go back to when the receiver's frequency was never read.
    bool known() const { return frequency > 0; }
    // "group 1 channel 3" or "470.300 MHz".
    QString text() const;
};

inline constexpr int kTuneBackTimeoutMs = 150;

// Tunes the receiver back; true when it confirmed.
QCoro::Task<bool> tuneBack(std::shared_ptr<VorelChannel> channel, SweepTuning before);

#pragma once

#include "vorel_connect/vorel_levels.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <vector>

// A spectrum sweep as plain values: everything the loop needs, nothing of a
// channel object, so that the loop can run wherever the link's engine runs.
struct VorelSweepJob
{
    QString address;                // "01".."64"
    VorelModel model = VorelModel::unknown;
    VorelCalibration calibration;
    VorelLevels levels;             // the channel's levels when the sweep starts
    qint64 lowKhz = 0;
    qint64 highKhz = 0;
    qint64 stepKhz = 25;
    qint64 startKhz = 0;            // the first point (a resume point, or lowKhz)
    bool continuous = false;
    int firstPointTimeoutMs = 150;  // the first point of a pass: the receiver jumps there
    int pointTimeoutMs = 80;
    int emptyPassPauseMs = 50;      // a continuous pass that got no answer pauses this long
};

// One answered point: where, the reply as received, and its levels.
struct VorelSweepPoint
{
    qint64 khz = 0;
    QString reply;
    VorelLevels levels;

    double strengthDbuv() const { return levels.rfDbuvA > levels.rfDbuvB ? levels.rfDbuvA : levels.rfDbuvB; }
};
using VorelSweepPoints = std::vector<VorelSweepPoint>;
// Gets answered points in sweep order, on the thread that started the sweep.
using VorelSweepSink = std::function<void(VorelSweepPoints)>;

// Shared by whoever started the sweep and the loop: the loop reads `stop` between points.
struct VorelSweepControl
{
    std::atomic<bool> stop{false};
    std::atomic<int> tunesSent{0};
};

// Tune requests are accepted for 470-952 MHz, in steps of 25 kHz.
inline constexpr qint64 kVorelLowestTuneKhz = 470000;
inline constexpr qint64 kVorelHighestTuneKhz = 952000;
inline constexpr qint64 kVorelTuneStepKhz = 25;

// The tune payload: whole steps of 25 kHz in upper-case hex ("4970" for 470 MHz).
QString vorelTuneSteps(qint64 khz);
// "#01E<steps>\r": the tune-and-measure request.
QString vorelTuneRequest(const QString& address, qint64 khz);

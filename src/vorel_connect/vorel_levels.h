#pragma once

#include <QString>

#include <optional>

// Receiver families; the order is part of the protocol's vocabulary.
enum class VorelModel {
    unknown,
    duv7,
    duv8,
    duv5,
};

// A receiver's detector calibration: the raw readings of antennas A and B at
// the two reference strengths (6 and 40 dBuV).
struct VorelCalibration {
    int aLow = 0;
    int aHigh = 0;
    int bLow = 0;
    int bHigh = 0;
};

// The levels one level reply (or tune reply) carries, as the channel keeps them.
struct VorelLevels {
    int afLevel = 0;
    int batteryLevel = 0;
    int rfAdcA = 0;
    int rfAdcB = 0;
    int phaseAdc = 0;
    double rfDbuvA = 0.0;
    double rfDbuvB = 0.0;
    int rfLevelA = 0;
    int rfLevelB = 0;

    bool operator==(const VorelLevels&) const = default;
};

// Strength reported when a calibration span is 0 or negative: no slope, no measurement.
inline constexpr double kNoCalibrationDbuv = 0.0;
// The highest strength a level read may give; above it the read is refused.
inline constexpr double kMaxPlausibleDbuv = 150.0;

// Characters of a whole level reply of this model ("$", address, the fields).
int vorelLevelReplyLength(VorelModel model);

// The levels of `reply` for a receiver of `model` with `calibration`. Pure: it
// touches nothing, so it may run on any thread. Fields the model's reply does not
// carry keep their value of `previous`. Nothing for a reply shorter than the
// model's full level reply, one whose fields are not all hex digits, or one that
// the calibration turns into a strength above kMaxPlausibleDbuv.
std::optional<VorelLevels> parseVorelLevels(const QString& reply, VorelModel model,
                                            const VorelCalibration& calibration, const VorelLevels& previous);

// The RF strengths (dBuV) and bars of the raw readings in `levels`, for each family.
void vorelRfFromAdcModel8(VorelLevels& levels, const VorelCalibration& calibration);
void vorelRfFromAdcModel7(VorelLevels& levels, const VorelCalibration& calibration);

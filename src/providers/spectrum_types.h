#pragma once

#include <QPointF>

#include <vector>

// One measurement of a sweep: the frequency the receiver was tuned to (MHz)
// and the larger of its two antenna strengths there (dBuV).
struct FrequencyStrength {
    double frequency = 0;
    double strength = 0;

    bool operator==(const FrequencyStrength&) const = default;
};

// Run state of a sweep and of an RF recording.
enum class SpectrumChartState { none, running, finish };

// A point of a chart: x (MHz or seconds), y (dBuV). A y of kUnmeasured marks a
// point of the grid that has no measurement yet.
using Spot = QPointF;
using SpotList = std::vector<Spot>;
inline constexpr double kUnmeasured = -999;

#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The traces a coordinator keeps of a band watched for a long time, per point
// of the sweep's grid: the last pass (Live), the highest and lowest level seen
// (Max hold, Min hold) and the mean of the passes in linear power (Average,
// given back in dBuV, so that a carrier heard one pass in ten lifts it by
// its share of the power rather than by a tenth of its dB). A point without an
// answer in a pass leaves every trace as it was.
enum class SpectrumTrace { live, maxHold, average, minHold };
inline constexpr std::size_t kSpectrumTraceCount = 4;

class SpectrumTraces {
public:
    static constexpr double kNone = -999; // a point that has no level in a trace

    explicit SpectrumTraces(std::size_t points = 0) { resize(points); }

    // A new grid: every trace is empty and no pass counted.
    void resize(std::size_t points);
    std::size_t size() const { return _live.size(); }

    // One answer of the pass under way; out of the grid it is ignored.
    void addPoint(std::size_t index, double dbuv);
    // The pass under way is complete: the pass counter goes up.
    void endPass() { ++_passes; }
    int passes() const { return _passes; }

    // The holds and the average begin anew; Live keeps the last pass.
    void resetHolds();

    double level(SpectrumTrace trace, std::size_t index) const;
    const std::vector<double>& levels(SpectrumTrace trace) const;
    // Answers averaged at the point.
    int samples(std::size_t index) const { return index < _count.size() ? _count[index] : 0; }

private:
    std::vector<double> _live;
    std::vector<double> _max;
    std::vector<double> _min;
    std::vector<double> _average;  // dBuV of _power / _count
    std::vector<double> _power;    // sum of the answers' linear power
    std::vector<int> _count;
    int _passes = 0;
};

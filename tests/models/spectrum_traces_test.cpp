// The trace arithmetic of a band watched pass after pass: Live, Max hold,
// Average in linear power, Min hold, the pass counter, the reset, and points
// without an answer.

#include "models/spectrum_traces.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using Pass = std::vector<std::optional<double>>; // per grid point; nullopt: no answer
// The level a trace reports where it holds nothing: before any answer, after a reset, or off the
// grid.
constexpr double kNone = SpectrumTraces::kNone;

struct TraceCase {
    std::string name;
    std::vector<Pass> passes;
    bool resetBeforeLast = false; // "Reset holds" before the last pass
    // Expected per grid point.
    std::vector<double> live, max, average, min;
    int passCount = 0;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

// 10 log10 of the mean of the powers: what Average must give.
double powerMean(std::vector<double> dbuv)
{
    // Example: 0 and 20 dBuV are powers 1 and 100, with mean 50.5, so about 17.03 dBuV; the mean
    // of the dB values would be 10.
    double sum = 0;
    for (double d : dbuv)
        sum += std::pow(10.0, d / 10.0);
    return 10.0 * std::log10(sum / static_cast<double>(dbuv.size()));
}

class SpectrumTracesTable : public ::testing::TestWithParam<TraceCase> {};

TEST_P(SpectrumTracesTable, EachTraceAfterThePasses)
{
    const TraceCase& c = GetParam();
    // The grid is as wide as the expected Live trace.
    SpectrumTraces traces(c.live.size());
    for (std::size_t p = 0; p < c.passes.size(); ++p) {
        // The reset comes before the last pass's points, so only that pass counts toward the
        // holds, the Average and passes().
        if (c.resetBeforeLast && p + 1 == c.passes.size())
            traces.resetHolds();
        for (std::size_t i = 0; i < c.passes[p].size(); ++i)
            if (c.passes[p][i])
                traces.addPoint(i, *c.passes[p][i]);
        // Every pass is closed, answered or not; the cases expect the count to rise even for a
        // pass with no answers.
        traces.endPass();
    }
    EXPECT_EQ(traces.passes(), c.passCount);
    for (std::size_t i = 0; i < c.live.size(); ++i) {
        EXPECT_DOUBLE_EQ(traces.level(SpectrumTrace::live, i), c.live[i]) << "point " << i;
        EXPECT_DOUBLE_EQ(traces.level(SpectrumTrace::maxHold, i), c.max[i]) << "point " << i;
        // Average goes through powers and logarithms, so it is compared within 1e-9.
        EXPECT_NEAR(traces.level(SpectrumTrace::average, i), c.average[i], 1e-9) << "point " << i;
        EXPECT_DOUBLE_EQ(traces.level(SpectrumTrace::minHold, i), c.min[i]) << "point " << i;
    }
}

// In the last case, Live keeps the 60 from before the reset when no answer follows, while the
// holds, Average and the count start empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumTracesTable,
    ::testing::Values(
        TraceCase{"nothing measured yet", {}, false, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, 0},
        TraceCase{"one pass: every trace is that pass",
                  {{20.0, 35.5}}, false, {20, 35.5}, {20, 35.5}, {20, 35.5}, {20, 35.5}, 1},
        TraceCase{"an intermittent carrier: max keeps it, live lost it, min never saw it",
                  {{10.0, 10.0}, {10.0, 50.0}, {10.0, 10.0}}, false,
                  {10, 10}, {10, 50}, {10, powerMean({10, 50, 10})}, {10, 10}, 3},
        TraceCase{"average is the mean power, not the mean of dB",
                  {{0.0}, {20.0}}, false, {20}, {20}, {powerMean({0, 20})}, {0}, 2},
        TraceCase{"a carrier that goes away: min shows the gap",
                  {{40.0}, {40.0}, {3.0}}, false, {3}, {40}, {powerMean({40, 40, 3})}, {3}, 3},
        TraceCase{"a point without an answer leaves every trace as it was",
                  {{12.0, 30.0}, {std::nullopt, 31.0}, {std::nullopt, std::nullopt}}, false,
                  {12, 31}, {12, 31}, {12, powerMean({30, 31})}, {12, 30}, 3},
        TraceCase{"reset: the holds and the count begin anew from the next pass",
                  {{60.0}, {5.0}, {15.0}}, true, {15}, {15}, {15}, {15}, 1},
        TraceCase{"reset with no answer since: the holds are empty, live stays",
                  {{60.0}, {std::nullopt}}, true, {60}, {kNone}, {kNone}, {kNone}, 1}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return orvane::test::testIdFrom(info.param.name); });

TEST(SpectrumTraces, AnswersOffTheGridOrNotANumberAreIgnored)
{
    SpectrumTraces traces(2);
    traces.addPoint(2, 40.0);
    traces.addPoint(0, std::nan(""));
    traces.addPoint(1, kNone);
    for (SpectrumTrace t : {SpectrumTrace::live, SpectrumTrace::maxHold, SpectrumTrace::average, SpectrumTrace::minHold})
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(traces.level(t, i), kNone);
    EXPECT_EQ(traces.level(SpectrumTrace::live, 5), kNone);
    // No sample is counted for point 0 after its NaN answer.
    EXPECT_EQ(traces.samples(0), 0);
}

TEST(SpectrumTraces, ANewGridEmptiesEveryTraceAndTheCount)
{
    SpectrumTraces traces(3);
    traces.addPoint(1, 22.0);
    traces.endPass();
    // A new size drops every level and sets passes() back to 0, even at a point that held a value.
    traces.resize(5);
    EXPECT_EQ(traces.size(), 5u);
    EXPECT_EQ(traces.passes(), 0);
    EXPECT_EQ(traces.level(SpectrumTrace::live, 1), kNone);
    EXPECT_EQ(traces.level(SpectrumTrace::maxHold, 1), kNone);
}

} // namespace

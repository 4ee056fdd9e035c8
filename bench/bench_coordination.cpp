// Frequency coordination, the three cases it is measured by (clear band,
// default rules, third order only):
//   one 6 MHz TV channel, 470-476 MHz: at least 10 in 100 ms;
//   470-608 MHz, as many as fit: at least 42 in 2 s (first-fit in ascending
//   order finds 40, random orders 31-35);
//   32 receivers in 470-608 MHz with a scan of 20 carriers and 4 TV channels
//   marked: all 32 in 1 s.
// "placed" is the count found. BM_ExhaustiveTvChannel searches the 6 MHz
// channel exhaustively (ORVANE_EXHAUSTIVE_NODES caps its nodes, default
// 200 million): "proven" 1 means "maximum" is the largest set there is.

#include "bench_support.h"
#include "models/frequency_coordination.h"

#include <QCoreApplication>
#include <QPointF>

#include <random>
#include <vector>

namespace {

using namespace FrequencyCoordination;

Input sameRange(int receivers, long long low, long long high)
{
    Input input;
    input.receivers.assign(static_cast<size_t>(receivers), RangeKhz{low, high});
    return input;
}

// A seeded sweep of 470-608 MHz: a noise floor around 8 dBuV and 20 carriers
// of 30-50 dBuV, each a few raster points wide.
std::vector<QPointF> scanWithCarriers()
{
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> noise(4.0, 12.0);
    std::vector<QPointF> spots;
    for (long long khz = 470000; khz <= 608000; khz += 25)
        spots.emplace_back(khz / 1000.0, noise(rng));
    std::uniform_int_distribution<size_t> where(2, spots.size() - 3);
    std::uniform_real_distribution<double> level(30.0, 50.0);
    for (int carrier = 0; carrier < 20; ++carrier) {
        const size_t at = where(rng);
        const double peak = level(rng);
        spots[at].setY(peak);
        spots[at - 1].setY(peak - 8);
        spots[at + 1].setY(peak - 8);
    }
    return spots;
}

void report(benchmark::State& state, const Result& result)
{
    state.counters["placed"] = result.placed;
    long long smallest = -1;
    for (const Assignment& a : result.assignments)
        if (a.frequencyKhz != 0 && a.productMarginKhz >= 0 && (smallest < 0 || a.productMarginKhz < smallest))
            smallest = a.productMarginKhz;
    state.counters["min_margin_khz"] = static_cast<double>(smallest);
}

void BM_OneTvChannel(benchmark::State& state)
{
    const Input input = sameRange(20, 470000, 476000);
    Result result;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = coordinate(input));
    report(state, result);
}
BENCHMARK(BM_OneTvChannel)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WholeUhfBand(benchmark::State& state)
{
    const Input input = sameRange(64, 470000, 608000);
    Result result;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = coordinate(input));
    report(state, result);
}
BENCHMARK(BM_WholeUhfBand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ThirtyTwoWithScanAndTvChannels(benchmark::State& state)
{
    Input input = sameRange(32, 470000, 608000);
    input.exclusions = exclusionsFromScan(scanWithCarriers(), 20.0, input.rules.spacingKhz);
    // US channels 14, 20, 27 and 33 (6 MHz each from 470 MHz).
    for (const int channel : {14, 20, 27, 33}) {
        const long long low = 470000 + 6000LL * (channel - 14);
        input.exclusions.push_back({low, low + 6000});
    }
    Result result;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = coordinate(input));
    report(state, result);
    state.counters["exclusions"] = static_cast<double>(input.exclusions.size());
}
BENCHMARK(BM_ThirtyTwoWithScanAndTvChannels)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExhaustiveTvChannel(benchmark::State& state)
{
    const long long budget = qEnvironmentVariableIsSet("ORVANE_EXHAUSTIVE_NODES")
                                 ? qEnvironmentVariable("ORVANE_EXHAUSTIVE_NODES").toLongLong()
                                 : 200'000'000;
    Exhaustive result;
    for (auto _ : state)
        result = exhaustiveMaximum({470000, 476000}, {}, {}, Rules{}, budget);
    state.counters["maximum"] = result.maximum;
    state.counters["proven"] = result.proven ? 1 : 0;
    state.counters["nodes"] = static_cast<double>(result.nodes);
}
BENCHMARK(BM_ExhaustiveTvChannel)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return orvane::bench::runBenchmarks<QCoreApplication>(argc, argv); }

// The intermodulation check of the free channel upload: 64 transmitters on
// stage (every assignment of a full bus) must be checked in well under 20 ms,
// so the results dialog shows its marks without a pause.

#include "bench_support.h"
#include "models/intermod_check.h"

#include <QCoreApplication>

#include <random>
#include <vector>

namespace {

// `targets` assigned channels plus `others` receivers, spread over 470-608 MHz
// on the 25 kHz raster (seeded, so every run checks the same set).
void buildSet(int targets, int others, std::vector<long long>& t, std::vector<long long>& o)
{
    std::mt19937 rng(16);
    std::uniform_int_distribution<int> step(0, (608000 - 470000) / 25);
    t.clear();
    o.clear();
    for (int i = 0; i < targets; ++i)
        t.push_back(470000 + 25LL * step(rng));
    for (int i = 0; i < others; ++i)
        o.push_back(470000 + 25LL * step(rng));
}

void BM_IntermodCheck(benchmark::State& state)
{
    std::vector<long long> targets;
    std::vector<long long> others;
    buildSet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), targets, others);
    size_t products = 0;
    for (auto _ : state) {
        const auto hits = IntermodCheck::find(targets, others);
        products = 0;
        for (const auto& h : hits)
            products += h.size();
        benchmark::DoNotOptimize(products);
    }
    state.counters["hits"] = static_cast<double>(products);
}
// 64 assigned (the worst case: every transmitter is checked), a half split, and a small show.
BENCHMARK(BM_IntermodCheck)->Args({64, 0})->Args({32, 32})->Args({8, 8})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return orvane::bench::runBenchmarks<QCoreApplication>(argc, argv); }

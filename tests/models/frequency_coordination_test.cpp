// Frequency coordination: fixtures for each rule, and seeded random inputs whose
// every result is checked here by brute force over every pair and triple.

#include "models/frequency_coordination.h"
#include "models/intermod_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

namespace {

using namespace FrequencyCoordination;

// Written apart from the engine: every rule checked literally on the whole
// set. A rule instance only counts when at least one of its carriers is a
// coordinated one (the fixed transmitters' own clashes are not ours to mend).
// Returns "" when the set is compatible, else the first broken rule.
std::string bruteForceFault(const std::vector<long long>& placed, const std::vector<long long>& fixed,
                            const Rules& rules)
{
    struct Tx {
        long long f;
        bool ours;
    };
    std::vector<Tx> all;
    for (long long f : placed)
        all.push_back({f, true});
    for (long long f : fixed)
        all.push_back({f, false});
    const size_t n = all.size();
    auto ours = [&](std::initializer_list<size_t> idx) {
        for (size_t i : idx)
            if (all[i].ours)
                return true;
        return false;
    };
    auto tooClose = [](long long product, long long victim, long long window) {
        return window > 0 && std::llabs(product - victim) < window;
    };
    std::ostringstream fault;
    const long long spacing = std::max<long long>(rules.spacingKhz, 1);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b)
            if (ours({a, b}) && std::llabs(all[a].f - all[b].f) < spacing) {
                fault << "spacing " << all[a].f << " " << all[b].f;
                return fault.str();
            }
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) {
            if (a == b)
                continue;
            for (size_t v = 0; v < n; ++v) {
                if (v == a || v == b || !ours({a, b, v}))
                    continue;
                if (tooClose(2 * all[a].f - all[b].f, all[v].f, rules.im3Khz)) {
                    fault << "2f1-f2 " << all[a].f << " " << all[b].f << " on " << all[v].f;
                    return fault.str();
                }
                if (rules.im5 && tooClose(3 * all[a].f - 2 * all[b].f, all[v].f, rules.im5Khz)) {
                    fault << "3f1-2f2 " << all[a].f << " " << all[b].f << " on " << all[v].f;
                    return fault.str();
                }
            }
        }
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b)
            for (size_t c = 0; c < n; ++c) {
                if (c == a || c == b)
                    continue;
                for (size_t v = 0; v < n; ++v) {
                    if (v == a || v == b || v == c || !ours({a, b, c, v}))
                        continue;
                    if (tooClose(all[a].f + all[b].f - all[c].f, all[v].f, rules.im3x3Khz)) {
                        fault << "f1+f2-f3 " << all[a].f << " " << all[b].f << " " << all[c].f << " on "
                              << all[v].f;
                        return fault.str();
                    }
                }
            }
    return {};
}

bool inside(const std::vector<RangeKhz>& ranges, long long f)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [f](const RangeKhz& r) { return r.lowKhz <= f && f <= r.highKhz; });
}

// Everything a result promises, checked without the engine: each frequency on
// the raster, in its receiver's range, outside the exclusions, the whole set
// compatible, the count honest, and nothing left that an unplaced receiver
// could still take.
void expectSound(const Input& input, const Result& result, const std::string& what)
{
    ASSERT_EQ(result.assignments.size(), input.receivers.size()) << what;
    std::vector<long long> placed;
    for (size_t r = 0; r < input.receivers.size(); ++r) {
        const long long f = result.assignments[r].frequencyKhz;
        if (f == 0)
            continue;
        placed.push_back(f);
        EXPECT_EQ(f % 25, 0) << what << ": off the raster " << f;
        EXPECT_TRUE(input.receivers[r].lowKhz <= f && f <= input.receivers[r].highKhz)
            << what << ": receiver " << r << " out of its range at " << f;
        EXPECT_FALSE(inside(input.exclusions, f)) << what << ": excluded " << f;
    }
    EXPECT_EQ(result.placed, static_cast<int>(placed.size())) << what;
    EXPECT_EQ(bruteForceFault(placed, input.fixedKhz, input.rules), "") << what;
    for (size_t r = 0; r < input.receivers.size(); ++r) {
        if (result.assignments[r].frequencyKhz != 0)
            continue;
        const long long from = (input.receivers[r].lowKhz + 24) / 25 * 25;
        for (long long f = from; f <= input.receivers[r].highKhz; f += 25) {
            if (inside(input.exclusions, f))
                continue;
            std::vector<long long> more = placed;
            more.push_back(f);
            ASSERT_NE(bruteForceFault(more, input.fixedKhz, input.rules), "")
                << what << ": receiver " << r << " left out although " << f << " was free";
        }
    }
}

Input sameRange(int receivers, long long low, long long high)
{
    Input input;
    input.receivers.assign(static_cast<size_t>(receivers), RangeKhz{low, high});
    return input;
}

std::vector<long long> frequencies(const Result& result)
{
    std::vector<long long> out;
    for (const Assignment& a : result.assignments)
        out.push_back(a.frequencyKhz);
    return out;
}

TEST(FrequencyCoordination, EachRuleKeepsOutTheCarrierThatBreaksItAndAllowsItsExactDistance)
{
    // Every receiver can only take one frequency: how many are placed says
    // whether the set broke a rule.
    struct Case {
        const char* what;
        std::vector<long long> wanted;
        bool im5;
        int placed;
    };
    const Case cases[] = {
        {"a clean set", {470000, 471000, 473000}, false, 3},
        {"carriers 325 kHz apart", {470000, 470325}, false, 1},
        {"carriers 350 kHz apart", {470000, 470350}, false, 2},
        {"2·f1 − f2 on f3 (2·471 − 470 = 472)", {470000, 471000, 472000}, false, 2},
        {"2·f1 − f2 75 kHz from f3", {470000, 471000, 472075}, false, 2},
        {"2·f1 − f2 100 kHz from f3", {470000, 471000, 472100}, false, 3},
        {"f1 + f2 − f3 25 kHz from f4 (500 + 540 − 510 = 530)", {500000, 510000, 540000, 530025}, false, 3},
        {"f1 + f2 − f3 50 kHz from f4", {500000, 510000, 540000, 530050}, false, 4},
        {"3·f1 − 2·f2 off: not counted", {500000, 510000, 480025}, false, 3},
        {"3·f1 − 2·f2 25 kHz from f3 (3·500 − 2·510 = 480)", {500000, 510000, 480025}, true, 2},
        {"3·f1 − 2·f2 50 kHz from f3", {500000, 510000, 480050}, true, 3},
    };
    for (const Case& c : cases) {
        Input input;
        for (long long f : c.wanted)
            input.receivers.push_back({f, f});
        input.rules.im5 = c.im5;
        const Result result = coordinate(input);
        EXPECT_EQ(result.placed, c.placed) << c.what;
        expectSound(input, result, c.what);
    }
}

TEST(FrequencyCoordination, FixedTransmittersStayAndTheirProductsCount)
{
    // 2 × 471 − 470 = 472: the receiver that can tune 471.875 to 472.125 must
    // keep 100 kHz from 472, so 471.900 and 472.100 are allowed, and the ends
    // of its range are farther still: the larger margin wins.
    Input input;
    input.receivers = {{471875, 472125}};
    input.fixedKhz = {470000, 471000};
    const Result result = coordinate(input);
    ASSERT_EQ(result.placed, 1);
    const long long f = result.assignments[0].frequencyKhz;
    EXPECT_TRUE(f == 471875 || f == 472125) << f;
    EXPECT_EQ(result.assignments[0].productMarginKhz, 125);
    expectSound(input, result, "fixed");
}

TEST(FrequencyCoordination, ExclusionsAndPerReceiverRangesAreRespected)
{
    Input input;
    input.receivers = {{470000, 474000}, {470000, 474000}, {472000, 480000}, {476000, 476500},
                       {478000, 490000}, {470000, 490000}, {485000, 485400}, {470000, 490000}};
    input.exclusions = {{471000, 473000}, {480000, 484000}, {486000, 486000}};
    const Result result = coordinate(input);
    EXPECT_EQ(result.placed, 8);
    expectSound(input, result, "ranges");
    for (const Assignment& a : result.assignments) {
        if (a.frequencyKhz != 0) {
            EXPECT_GT(a.exclusionMarginKhz, 0);
        }
    }
}

TEST(FrequencyCoordination, SaysHowManyFitWhenTooFewFrequenciesExist)
{
    // 1 MHz holds at most three carriers 350 kHz apart.
    const Input input = sameRange(6, 500000, 501000);
    const Result result = coordinate(input);
    EXPECT_EQ(result.placed, 3);
    const std::vector<long long> got = frequencies(result);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0LL), 3);
    expectSound(input, result, "too few");
    // No receiver at all, and a range too narrow for the raster.
    EXPECT_EQ(coordinate(Input{}).placed, 0);
    const Result none = coordinate(sameRange(1, 500010, 500020));
    EXPECT_EQ(none.placed, 0);
    EXPECT_EQ(none.assignments.at(0).frequencyKhz, 0);
}

// A band no receiver tunes (a slip of the keyboard, a hostile file) is refused
// before a cell of it is allocated: nothing placed, nothing thrown.
TEST(FrequencyCoordination, ABandWiderThanAnyReceiverTunesPlacesNothing)
{
    const struct {
        long long lowKhz;
        long long highKhz;
        long long cells;
    } cases[] = {
        {0, 60'000'000'000LL, -1},
        {0, 99'999'999'999'000LL, -1},
        {-9'000'000'000'000'000'000LL, 9'000'000'000'000'000'000LL, -1},
        {0, 3'000'025, -1},
        {0, 3'000'000, 120'001},
        {470'000, 470'100, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highKhz);
        const Input input = sameRange(500, c.lowKhz, c.highKhz);
        EXPECT_EQ(bandCells(input), c.cells);
        if (c.cells < 0) {
            const Result none = coordinate(input);
            EXPECT_EQ(none.placed, 0);
            EXPECT_EQ(none.assignments.size(), 500u);
            EXPECT_FALSE(exhaustiveMaximum({c.lowKhz, c.highKhz}, {}, {}, Rules{}, 1000).proven);
        }
    }
}

TEST(FrequencyCoordination, TheSameInputGivesTheSameFrequencies)
{
    Input input = sameRange(14, 470000, 482000);
    input.fixedKhz = {475000};
    input.exclusions = {{478000, 479000}};
    input.rules.im5 = true;
    const Result first = coordinate(input);
    const Input copy = input;
    EXPECT_EQ(coordinate(copy), first);
    EXPECT_EQ(coordinate(input), first);
}

TEST(FrequencyCoordination, FindsMoreThanFirstFitAndReachesTheProvenMaximumOfSmallBands)
{
    // First-fit in ascending order places 10 in one 6 MHz TV channel; 11 exist.
    const Result tv = coordinate(sameRange(16, 470000, 476000));
    EXPECT_GE(tv.placed, 11);
    expectSound(sameRange(16, 470000, 476000), tv, "470-476");
    for (const long long high : {471500LL, 472500LL, 473000LL}) {
        const Exhaustive proven = exhaustiveMaximum({470000, high}, {}, {}, Rules{}, 5'000'000);
        ASSERT_TRUE(proven.proven) << high;
        const Input input = sameRange(proven.maximum + 2, 470000, high);
        const Result result = coordinate(input);
        EXPECT_EQ(result.placed, proven.maximum) << high;
        expectSound(input, result, "small band");
    }
}

TEST(FrequencyCoordination, PlacesFortyTwoInTheWholeUhfBand)
{
    // 470-608 MHz with the default rules: first-fit in ascending order places
    // 40, random orders and local search from them 41. 42 receivers, so
    // every one placed means 42 compatible carriers.
    const Input input = sameRange(42, 470000, 608000);
    const Result result = coordinate(input);
    ASSERT_EQ(result.placed, 42);
    expectSound(input, result, "470-608");
}

TEST(FrequencyCoordination, MarginsAreTheDistancesToTheNearestProductAndExclusion)
{
    Input input;
    input.exclusions = {{473000, 474000}};
    // The others of 472.4 form 2 × 471 − 470 = 472, 400 kHz away, and
    // 2 × 470 − 471 = 469.
    const auto m = measure({470000, 471000, 472400, 0}, input);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[2].productMarginKhz, 400);
    EXPECT_EQ(m[2].exclusionMarginKhz, 600);
    EXPECT_EQ(m[0].exclusionMarginKhz, 3000);
    EXPECT_EQ(m[3], Assignment{});
    // Alone, a carrier has no product to keep away from.
    EXPECT_EQ(measure({470000}, Input{})[0].productMarginKhz, kNoMargin);
}

TEST(RandomInput, MarginsAreTheDistancesToEveryProductOfTheOthers)
{
    // Each carrier's margin counted by hand over every product the other
    // transmitters form, fixed ones included.
    std::mt19937 rng(42);
    auto uniform = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    for (int round = 0; round < 200; ++round) {
        Input input;
        input.rules.im3Khz = 25 * uniform(0, 2);
        input.rules.im3x3Khz = 25 * uniform(0, 2);
        input.rules.im5 = uniform(0, 1) == 1;
        std::vector<long long> carriers;
        for (long long i = uniform(1, 10); i > 0; --i)
            carriers.push_back(470000 + 25 * uniform(0, 200));
        for (long long i = uniform(0, 2); i > 0; --i)
            input.fixedKhz.push_back(470000 + uniform(0, 5000));
        std::vector<long long> all = carriers;
        all.insert(all.end(), input.fixedKhz.begin(), input.fixedKhz.end());
        std::sort(all.begin(), all.end());
        if (std::adjacent_find(all.begin(), all.end()) != all.end())
            continue; // two on one frequency form no product with each other
        const auto margins = measure(carriers, input);
        for (size_t i = 0; i < carriers.size(); ++i) {
            const long long f = carriers[i];
            long long nearest = kNoMargin;
            auto product = [&](long long p) {
                if (nearest == kNoMargin || std::llabs(p - f) < nearest)
                    nearest = std::llabs(p - f);
            };
            for (long long a : all)
                for (long long b : all) {
                    if (a == f || b == f || a == b)
                        continue;
                    if (input.rules.im3Khz > 0)
                        product(2 * a - b);
                    if (input.rules.im5)
                        product(3 * a - 2 * b);
                    for (long long c : all)
                        if (input.rules.im3x3Khz > 0 && a < b && c != f && c != a && c != b)
                            product(a + b - c);
                }
            EXPECT_EQ(margins[i].productMarginKhz, nearest) << "round " << round << " carrier " << f;
        }
    }
}

TEST(FrequencyCoordination, ScanCarriersAboveTheThresholdExcludeTheSpacingAroundThem)
{
    const std::vector<QPointF> spots{{470.000, 10}, {470.025, 30}, {470.050, 31}, {471.000, -999},
                                     {472.000, 25}, {472.600, 40}, {480.000, 20.0}};
    const auto zones = exclusionsFromScan(spots, 20.0, 350);
    // 470.025 and 470.050 merge; 472.0 and 472.6 overlap and merge; 20.0 is not above 20.
    EXPECT_EQ(zones, (std::vector<RangeKhz>{{469676, 470399}, {471651, 472949}}));
    // A carrier exactly the spacing away from an exclusion's source is allowed.
    Input input = sameRange(1, 470375, 470375);
    input.exclusions = exclusionsFromScan({{470.025, 30}}, 20.0, 350);
    EXPECT_EQ(coordinate(input).placed, 1);
}

TEST(RandomInput, EveryCoordinationPassesTheBruteForceCheck)
{
    std::mt19937 rng(29);
    auto uniform = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        Input input;
        input.rules.spacingKhz = 25 * uniform(0, 16);
        input.rules.im3Khz = 25 * uniform(0, 6);
        input.rules.im3x3Khz = 25 * uniform(0, 4);
        input.rules.im5 = uniform(0, 1) == 1;
        input.rules.im5Khz = 25 * uniform(0, 4);
        const long long bandLow = 470000 + 5 * uniform(0, 40);
        const long long bandHigh = bandLow + 1000 * uniform(2, 12);
        const int receivers = static_cast<int>(uniform(1, 12));
        for (int r = 0; r < receivers; ++r) {
            const long long lo = uniform(bandLow, bandHigh);
            const long long hi = uniform(1, 3) == 1 ? uniform(lo, bandHigh) : bandHigh;
            input.receivers.push_back({uniform(1, 4) == 1 ? lo : bandLow, hi});
        }
        for (long long i = uniform(0, 3); i > 0; --i)
            input.fixedKhz.push_back(uniform(bandLow - 2000, bandHigh + 2000)); // off the raster too
        for (long long i = uniform(0, 3); i > 0; --i) {
            const long long lo = uniform(bandLow, bandHigh);
            input.exclusions.push_back({lo, lo + uniform(0, 1500)});
        }
        const std::string what = "round " + std::to_string(round);
        const Result result = coordinate(input);
        expectSound(input, result, what);
        EXPECT_EQ(coordinate(input), result) << what << ": not deterministic";

        // The free channel upload's check agrees on the third-order products,
        // with the same distances: one rule for both.
        if (input.rules.im5 || input.rules.im3Khz == 0 || input.rules.im3x3Khz == 0)
            continue;
        std::vector<long long> placed;
        for (const Assignment& a : result.assignments)
            if (a.frequencyKhz != 0)
                placed.push_back(a.frequencyKhz);
        const auto hits = IntermodCheck::find(placed, input.fixedKhz, input.rules.im3Khz, input.rules.im3x3Khz);
        for (const auto& h : hits)
            EXPECT_TRUE(h.empty()) << what;
    }
}

} // namespace

namespace {

using Kind = Conflict::Kind;

TEST(FrequencyCoordination, TheUploadMarksTheOnAirCheckAndTheSearchApplyOneRuleAtTheExactDistance)
{
    // Each set, wanted exactly: the search places all of it, the on-air
    // check finds nothing and the upload's marks show nothing, or all three
    // object. "At least X away" passes at exactly X.
    struct Case {
        const char* what;
        std::vector<long long> set;
        bool clean;
    };
    const Case cases[] = {
        {"2·f1 − f2 exactly 100 kHz from f3", {470000, 471000, 472100}, true},
        {"2·f1 − f2 99 kHz from f3", {470000, 471000, 472099}, false},
        {"f1 + f2 − f3 exactly 50 kHz from f4", {500000, 510000, 540000, 530050}, true},
        {"f1 + f2 − f3 49 kHz from f4", {500000, 510000, 540000, 530049}, false},
    };
    for (const Case& c : cases) {
        Input input;
        for (long long f : c.set)
            input.receivers.push_back({f, f});
        EXPECT_EQ(coordinate(input).placed == static_cast<int>(c.set.size()), c.clean) << c.what;
        EXPECT_EQ(conflicts(c.set, input.rules, {}).empty(), c.clean) << c.what;
        bool marked = false;
        for (const auto& hits : IntermodCheck::find(c.set, {}))
            marked = marked || !hits.empty();
        EXPECT_EQ(!marked, c.clean) << c.what;
    }
}

TEST(FrequencyCoordination, TheOnAirCheckNamesEachBrokenRuleAndItsTransmitters)
{
    // Indices into the checked list; 0 entries are off air.
    struct Case {
        const char* what;
        std::vector<long long> set;
        bool im5;
        std::vector<RangeKhz> exclusions;
        Conflict expected;
        size_t count = 1; // a + b = c + d: each of the four is hit by the other three
    };
    const Case cases[] = {
        {"two receivers on one frequency", {480000, 0, 480000}, false, {}, {Kind::sameFrequency, 0, 2, -1, -1, 0, {}}},
        {"carriers 325 kHz apart", {480000, 480325}, false, {}, {Kind::spacing, 0, 1, -1, -1, 0, {}}},
        {"2·543.050 − 480.000 = 606.100 hits 606.075", {480000, 543050, 606075}, false, {},
         {Kind::im3, 2, 1, 0, -1, 606100, {}}, 2},
        {"500 + 540 − 510 = 530 hits 530.025", {500000, 510000, 540000, 530025}, false, {},
         {Kind::im3x3, 3, 0, 2, 1, 530000, {}}, 4},
        {"3·500 − 2·510 = 480 hits 480.025", {500000, 510000, 480025}, true, {}, {Kind::im5, 2, 0, 1, -1, 480000, {}}},
        {"a carrier in a marked TV channel", {474000}, false, {{470000, 478000}},
         {Kind::exclusion, 0, -1, -1, -1, 0, {470000, 478000}}},
    };
    for (const Case& c : cases) {
        Rules rules;
        rules.im5 = c.im5;
        const auto found = conflicts(c.set, rules, c.exclusions);
        EXPECT_EQ(found.size(), c.count) << c.what;
        EXPECT_NE(std::find(found.begin(), found.end(), c.expected), found.end()) << c.what;
    }
    EXPECT_TRUE(conflicts({470000, 471000, 473000}, Rules{}, {{480000, 486000}}).empty());
    EXPECT_TRUE(conflicts({}, Rules{}, {}).empty());
}

TEST(FrequencyCoordination, BetweenTwoNeighbouringLoudPointsOfACoarseScanEverythingIsLoud)
{
    // 1 MHz steps, 512-519 MHz all loud (a TV channel), quiet around it.
    std::vector<QPointF> spots;
    for (int mhz = 511; mhz <= 521; ++mhz)
        spots.emplace_back(mhz, mhz >= 512 && mhz <= 519 ? 45.0 : 5.0);
    EXPECT_EQ(exclusionsFromScan(spots, 20.0, 350), (std::vector<RangeKhz>{{511651, 519349}}));
    // Unsorted spots say the same.
    std::reverse(spots.begin(), spots.end());
    EXPECT_EQ(exclusionsFromScan(spots, 20.0, 350), (std::vector<RangeKhz>{{511651, 519349}}));
    // Nothing placed inside the occupied band.
    Input input = sameRange(6, 511000, 521000);
    input.exclusions = exclusionsFromScan(spots, 20.0, 350);
    for (const Assignment& a : coordinate(input).assignments)
        EXPECT_FALSE(a.frequencyKhz > 511650 && a.frequencyKhz < 519350) << a.frequencyKhz;
    // A quiet point between two loud ones keeps its hole.
    const std::vector<QPointF> gap{{512, 45}, {513, 5}, {514, 45}};
    EXPECT_EQ(exclusionsFromScan(gap, 20.0, 350), (std::vector<RangeKhz>{{511651, 512349}, {513651, 514349}}));
}

} // namespace

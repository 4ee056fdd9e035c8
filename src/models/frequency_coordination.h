#pragma once

#include <QPointF>

#include <vector>

// Frequency coordination: one frequency per receiver such that no two carriers
// are too close, no intermodulation product of the transmitters on stage lands
// near one of them, and none sits in an excluded range. Pure and deterministic:
// the same input always gives the same frequencies. All frequencies are whole
// kHz; the receivers tune on the 25 kHz raster of the frequency write.
namespace FrequencyCoordination {

inline constexpr long long kRasterKhz = 25;
// The widest band a coordination works in: every raster cell of it is held in
// memory, so a band from a slip of the keyboard (kHz typed as MHz) is refused
// before anything is allocated. 3000 MHz is more than any receiver tunes.
inline constexpr long long kWidestBandKhz = 3'000'000;


// Every distance is a minimum: a product exactly `im3Khz` away is allowed.
// A distance of 0 turns its rule off.
struct Rules {
    long long spacingKhz = 350; // between any two carriers
    long long im3Khz = 100;     // 2·f1 − f2 from every other carrier
    long long im3x3Khz = 50;    // f1 + f2 − f3 from every other carrier
    long long im5Khz = 50;      // 3·f1 − 2·f2 from every other carrier, when `im5` is on
    bool im5 = false;

    bool operator==(const Rules&) const = default;
};

// Both ends included.
struct RangeKhz {
    long long lowKhz = 0;
    long long highKhz = 0;

    bool operator==(const RangeKhz&) const = default;
};

struct Input {
    std::vector<RangeKhz> receivers;  // the tuning range of each receiver to coordinate
    std::vector<long long> fixedKhz;  // transmitters that stay: their products count
    std::vector<RangeKhz> exclusions; // nothing is placed inside these
    Rules rules;
};

// The raster cells a coordination of `input` needs: 0 for none, -1 when its
// receivers span more than kWidestBandKhz (nothing is then placed).
long long bandCells(const Input& input);

inline constexpr long long kNoMargin = -1; // nothing to measure the distance to

struct Assignment {
    long long frequencyKhz = 0;               // 0: no compatible frequency was left
    long long productMarginKhz = kNoMargin;   // to the nearest product of the other transmitters
    long long exclusionMarginKhz = kNoMargin; // to the nearest excluded range

    bool operator==(const Assignment&) const = default;
};

struct Result {
    std::vector<Assignment> assignments; // one per receiver, in input order
    int placed = 0;                      // how many received a frequency

    bool operator==(const Result&) const = default;
};

// The largest compatible set the search finds (greedy placement from many
// orders and from sets whose pairwise sums all differ, then rounds that clear
// a stretch of the band and refill it), larger margins preferred among equal
// counts.
Result coordinate(const Input& input);

// The margins of a given set of frequencies (0 entries are skipped), as the
// coordination reports them.
std::vector<Assignment> measure(const std::vector<long long>& frequenciesKhz, const Input& input);

// A scan's carriers as exclusions: every spot above `thresholdDbuv` (x in MHz,
// y in dBuV; unmeasured spots are below any threshold) keeps the other
// carriers at least `spacingKhz` away. Overlapping zones are merged.
std::vector<RangeKhz> exclusionsFromScan(const std::vector<QPointF>& spots, double thresholdDbuv,
                                         long long spacingKhz);

// Exhaustive search for the largest compatible set inside one range (no fixed
// transmitters besides `fixedKhz`). `proven` is false when the search stopped
// at `nodeBudget` visited nodes; `frequenciesKhz` is then the best found.
struct Exhaustive {
    int maximum = 0;
    bool proven = false;
    long long nodes = 0;
    std::vector<long long> frequenciesKhz;
};
Exhaustive exhaustiveMaximum(RangeKhz range, const std::vector<RangeKhz>& exclusions,
                             const std::vector<long long>& fixedKhz, const Rules& rules, long long nodeBudget);

} // namespace FrequencyCoordination

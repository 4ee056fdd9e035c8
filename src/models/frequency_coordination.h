#pragma once

#include <QPointF>

#include <atomic>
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


// Every distance is a minimum: a product exactly `im3Khz` away is allowed
// (IntermodCheck::tooClose, the rule the upload's marks use too). A distance
// of 0 turns its rule off.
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

    bool operator==(const Input&) const = default;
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
// `stop`, when given and set (from another thread), ends the search early
// with what it has.
Result coordinate(const Input& input, const std::atomic<bool>* stop = nullptr);

// The margins of a given set of frequencies (0 entries are skipped), as the
// coordination reports them.
std::vector<Assignment> measure(const std::vector<long long>& frequenciesKhz, const Input& input);

// A scan's carriers as exclusions: every spot above `thresholdDbuv` (x in MHz,
// y in dBuV; unmeasured spots are below any threshold) keeps the other
// carriers at least `spacingKhz` away. Between two neighbouring spots that
// are both above it everything counts as occupied: a coarse scan of a TV
// channel says nothing of the holes between its points. Overlapping zones
// are merged.
std::vector<RangeKhz> exclusionsFromScan(const std::vector<QPointF>& spots, double thresholdDbuv,
                                         long long spacingKhz);

// What breaks the rules in a set of frequencies on air: two carriers too
// close (or on one frequency), a product too close to a carrier, a carrier
// inside an excluded range. Indices point into the checked list (0 entries
// are skipped); -1 where a role is not used.
struct Conflict {
    enum class Kind { sameFrequency, spacing, im3, im3x3, im5, exclusion };
    Kind kind = Kind::spacing;
    int victim = -1; // the carrier hit (for two carriers too close: one of them)
    int f1 = -1;     // the other of the pair; the product's transmitters: 2·f1 − f2, f1 + f2 − f3, 3·f1 − 2·f2
    int f2 = -1;
    int f3 = -1;
    long long productKhz = 0;
    RangeKhz exclusion; // for `exclusion`

    bool operator==(const Conflict&) const = default;
};
std::vector<Conflict> conflicts(const std::vector<long long>& frequenciesKhz, const Rules& rules,
                                const std::vector<RangeKhz>& exclusions);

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

/*
 * For each target frequency, collects the third-order intermodulation products of the other
 * transmitters that land within a window of it. Targets and others are joined into one transmitter
 * list, and only the targets are sorted, so each candidate product finds its nearby targets by
 * bisection. Two-transmitter products 2·a − b are formed over ordered pairs, three-transmitter
 * products a + b − c over unordered pairs and any third. Every candidate goes through one
 * recording step that filters by window and skips the product's own transmitters.
 */
#include "models/intermod_check.h"

#include <algorithm>
#include <utility>

namespace IntermodCheck {

std::vector<std::vector<Product>> find(const std::vector<long long>& targetsKhz,
                                       const std::vector<long long>& othersKhz)
{
    // Uses the header's default windows of 100 kHz for two-transmitter products and 50 kHz for
    // three-transmitter products.
    return find(targetsKhz, othersKhz, kTwoTransmitterWindowKhz, kThreeTransmitterWindowKhz);
}

std::vector<std::vector<Product>> find(const std::vector<long long>& targetsKhz,
                                       const std::vector<long long>& othersKhz, long long twoTransmitterWindowKhz,
                                       long long threeTransmitterWindowKhz)
{
    // In `all`, indices below `targets` are the targets in input order, so a sorted entry's
    // original index equals a transmitter index exactly when that target is itself one of the
    // product's transmitters.
    const size_t targets = targetsKhz.size();
    std::vector<long long> all(targetsKhz);
    all.insert(all.end(), othersKhz.begin(), othersKhz.end());
    const size_t n = all.size();
    std::vector<std::vector<Product>> hits(targets);
    if (targets == 0 || n < 3)
        return hits; // a product needs two transmitters besides the one it lands on

    // Targets sorted by frequency, so each product finds its neighbours by bisection.
    std::vector<std::pair<long long, size_t>> sorted;
    sorted.reserve(targets);
    for (size_t t = 0; t < targets; ++t)
        sorted.emplace_back(targetsKhz[t], t);
    std::sort(sorted.begin(), sorted.end());
    std::vector<long long> keys;
    keys.reserve(targets);
    for (const auto& s : sorted)
        keys.push_back(s.first);
    // Safe because `targets` is at least 1 here; these bounds let most products be rejected before
    // any search.
    const long long lowest = keys.front();
    const long long highest = keys.back();

    // Most products land nowhere near a target: only those that do are built.
    auto record = [&](long long product, long long window, size_t i, size_t j, size_t k, auto makeProduct) {
        if (window <= 0)
            return;
        // A distance of exactly `window` passes, so this test uses <= and >=. For example, with
        // lowest 500000, window 100 and product 499900, 499900 + 100 <= 500000 and the product is
        // dropped.
        if (product + window <= lowest || product - window >= highest)
            return;
        // Starts at the first target strictly less than `window` below the product and walks up
        // while `tooClose` holds. With product 600000 and window 50, it starts at the first key >=
        // 599951 and stops at the first key >= 600050.
        size_t at = static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), product - window + 1) - keys.begin());
        for (; at < keys.size() && tooClose(keys[at], product, window); ++at) {
            const size_t t = sorted[at].second;
            if (t != i && t != j && t != k)
                hits[t].push_back(makeProduct());
        }
    };

    // `n` is never a target index, because targets occupy 0..targets−1 and targets <= n, so the
    // third-role test at the skip never excludes a target.
    const size_t none = n; // no third transmitter
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            // Equal frequencies are skipped as well as equal indices, because 2·a − a is just a
            // and would report a transmitter's own carrier as a product.
            if (i == j || all[i] == all[j])
                continue;
            const long long product = 2 * all[i] - all[j];
            record(product, twoTransmitterWindowKhz, i, j, none,
                   [&] { return Product{false, all[i], all[j], 0, product}; });
        }
    // j starts above i because a + b − c is symmetric in a and b, so each unordered pair is
    // counted once. A k with the same frequency as i or j is skipped, because a + b − a only
    // repeats b.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = 0; k < n; ++k) {
                if (k == i || k == j || all[k] == all[i] || all[k] == all[j])
                    continue;
                const long long product = all[i] + all[j] - all[k];
                record(product, threeTransmitterWindowKhz, i, j, k,
                       [&] { return Product{true, all[i], all[j], all[k], product}; });
            }
    return hits;
}

} // namespace IntermodCheck

#include "models/frequency_coordination.h"

#include "models/intermod_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <utility>

namespace FrequencyCoordination {

namespace {

long long floorDiv(long long a, long long b)
{
    long long q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

long long ceilDiv(long long a, long long b) { return -floorDiv(-a, b); }

// Two transmitters on one frequency are never compatible, even with the
// spacing rule off.
long long effectiveSpacing(const Rules& rules) { return std::max<long long>(rules.spacingKhz, 1); }

// The raster cells of the band and, for each, how many rule instances formed
// with the transmitters on the board forbid a carrier there. A cell is free
// when its count is zero. Adding a transmitter counts every instance it forms
// with those already there; removing it uncounts exactly the same ones, so
// moves can be undone in any order.
class Board {
public:
    Board(long long baseKhz, int cells, const Rules& rules)
        : _base(baseKhz), _rules(rules), _spacing(effectiveSpacing(rules)), _blocked(static_cast<size_t>(cells), 0)
    {
    }

    int cells() const { return static_cast<int>(_blocked.size()); }
    long long khz(int cell) const { return _base + kRasterKhz * cell; }
    bool blocked(int cell) const { return _blocked[static_cast<size_t>(cell)] != 0; }
    const std::vector<long long>& members() const { return _members; }
    // Rule instances counted so far: the search's measure of effort.
    long long work() const { return _work; }

    void add(long long f)
    {
        apply(f, +1);
        _members.push_back(f);
    }

    void remove(long long f)
    {
        const auto at = std::find(_members.begin(), _members.end(), f);
        if (at == _members.end())
            return;
        _members.erase(at);
        apply(f, -1);
    }

private:
    // Counts the cells c with |scale·c − point| < window.
    template <long long scale>
    void mark(long long point, long long window, int sign)
    {
        if (window <= 0)
            return;
        const long long from = point - window - scale * _base;
        const long long to = point + window - scale * _base;
        if (to <= 0 || from >= scale * kRasterKhz * cells())
            return; // most products land outside the band
        constexpr long long step = kRasterKhz * scale;
        const long long lo = std::max<long long>(floorDiv(from, step) + 1, 0);
        const long long hi = std::min<long long>(ceilDiv(to, step) - 1, cells() - 1);
        for (long long i = lo; i <= hi; ++i)
            _blocked[static_cast<size_t>(i)] += sign;
    }

    // Every instance that involves f, a candidate c and the transmitters
    // `others`, as (scale, point, window): c is forbidden where
    // |scale·c − point| < window. A product "lands on" a carrier when it is
    // closer than the rule's distance; c may be a transmitter or the victim.
    template <class Visit>
    void forEachInstance(long long f, const std::vector<long long>& others, Visit&& visit) const
    {
        const Rules& r = _rules;
        visit(1, f, _spacing);
        const size_t n = others.size();
        for (size_t i = 0; i < n; ++i) {
            const long long s = others[i];
            // 2·f − s and 2·s − f on c; 2·c − s on f and 2·c − f on s.
            visit(1, 2 * f - s, r.im3Khz);
            visit(1, 2 * s - f, r.im3Khz);
            visit(2, f + s, r.im3Khz);
            if (r.im5) {
                // 3·f − 2·s and 3·s − 2·f on c; 3·c − 2·x on y; 3·x − 2·c on y.
                visit(1, 3 * f - 2 * s, r.im5Khz);
                visit(1, 3 * s - 2 * f, r.im5Khz);
                visit(3, 2 * f + s, r.im5Khz);
                visit(3, 2 * s + f, r.im5Khz);
                visit(2, 3 * f - s, r.im5Khz);
                visit(2, 3 * s - f, r.im5Khz);
            }
            if (r.im3x3Khz <= 0)
                continue;
            // Any three of {c, f, s, t} form a product on the fourth: c must
            // keep away from each "two plus, one minus" sum of f, s and t.
            for (size_t j = i + 1; j < n; ++j) {
                const long long t = others[j];
                visit(1, f + s - t, r.im3x3Khz);
                visit(1, f + t - s, r.im3x3Khz);
                visit(1, s + t - f, r.im3x3Khz);
            }
        }
    }

    void apply(long long f, int sign)
    {
        const long long n0 = static_cast<long long>(_members.size());
        _work += 1 + n0 + n0 * (n0 - 1) / 2;
        forEachInstance(f, _members, [this, sign](long long scale, long long point, long long window) {
            if (scale == 1)
                mark<1>(point, window, sign);
            else if (scale == 2)
                mark<2>(point, window, sign);
            else
                mark<3>(point, window, sign);
        });
    }

    long long _base;
    Rules _rules;
    long long _spacing;
    std::vector<int> _blocked;
    std::vector<long long> _members;
    long long _work = 0;
};

// The products the transmitters `all` form, except those of transmitter
// `skip` (an index into `all`, or all.size() for none), sorted.
std::vector<long long> productsOf(const std::vector<long long>& all, size_t skip, const Rules& rules)
{
    std::vector<long long> out;
    const size_t n = all.size();
    for (size_t i = 0; i < n; ++i) {
        if (i == skip)
            continue;
        for (size_t j = 0; j < n; ++j) {
            if (j == skip || j == i || all[i] == all[j])
                continue;
            if (rules.im3Khz > 0)
                out.push_back(2 * all[i] - all[j]);
            if (rules.im5 && rules.im5Khz > 0)
                out.push_back(3 * all[i] - 2 * all[j]);
            if (rules.im3x3Khz <= 0 || j < i)
                continue;
            for (size_t k = 0; k < n; ++k) {
                if (k == skip || k == i || k == j || all[k] == all[i] || all[k] == all[j])
                    continue;
                out.push_back(all[i] + all[j] - all[k]);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The products of a set of transmitters, counted per frequency, so that the
// products of all but one are those of all less that one's own: measuring
// every carrier then costs one pass over the products instead of one each.
// Each product is counted exactly as productsOf lists it.
class ProductIndex {
public:
    ProductIndex(std::vector<long long> all, const Rules& rules) : _all(std::move(all)), _rules(rules)
    {
        for (long long p : productsOf(_all, _all.size(), _rules))
            ++_count[p];
    }

    // The distance from f to the nearest product that does not involve
    // transmitter `skip`, or kNoMargin when there is none.
    long long nearest(long long f, size_t skip) const
    {
        const std::vector<long long>& own = ownOf(skip);
        auto left = [&](long long v, int count) {
            const auto [from, to] = std::equal_range(own.begin(), own.end(), v);
            return count - static_cast<int>(to - from);
        };
        long long best = kNoMargin;
        const auto at = _count.lower_bound(f);
        for (auto it = at; it != _count.end(); ++it)
            if (left(it->first, it->second) > 0) {
                best = it->first - f;
                break;
            }
        for (auto it = at; it != _count.begin();) {
            --it;
            if (best != kNoMargin && f - it->first >= best)
                break;
            if (left(it->first, it->second) > 0) {
                best = f - it->first;
                break;
            }
        }
        return best;
    }

    // Transmitter i moves to f.
    void move(size_t i, long long f)
    {
        for (long long p : ownOf(i))
            if (--_count[p] == 0)
                _count.erase(p);
        _all[i] = f;
        _ownFor = _all.size();
        for (long long p : ownOf(i))
            ++_count[p];
    }

private:
    // The products transmitter i takes part in, sorted: as the pair's first
    // or second, as one of the triple's two added, or as the subtracted one.
    const std::vector<long long>& ownOf(size_t i) const
    {
        if (_ownFor == i)
            return _own;
        _own.clear();
        _ownFor = i;
        const size_t n = _all.size();
        const long long x = _all[i];
        const bool im3 = _rules.im3Khz > 0;
        const bool im5 = _rules.im5 && _rules.im5Khz > 0;
        const bool im3x3 = _rules.im3x3Khz > 0;
        for (size_t j = 0; j < n; ++j) {
            const long long y = _all[j];
            if (j == i || y == x)
                continue;
            if (im3) {
                _own.push_back(2 * x - y);
                _own.push_back(2 * y - x);
            }
            if (im5) {
                _own.push_back(3 * x - 2 * y);
                _own.push_back(3 * y - 2 * x);
            }
            if (!im3x3)
                continue;
            for (size_t k = 0; k < n; ++k) {
                const long long z = _all[k];
                if (k == i || k == j || z == x || z == y)
                    continue;
                _own.push_back(x + y - z); // x added, with y
                if (j < k)
                    _own.push_back(y + z - x); // x subtracted
            }
        }
        std::sort(_own.begin(), _own.end());
        return _own;
    }

    std::vector<long long> _all;
    Rules _rules;
    std::map<long long, int> _count;
    mutable std::vector<long long> _own;
    mutable size_t _ownFor = static_cast<size_t>(-1);
};

long long exclusionMargin(const std::vector<RangeKhz>& exclusions, long long f)
{
    long long best = kNoMargin;
    for (const RangeKhz& e : exclusions) {
        if (e.lowKhz > e.highKhz)
            continue;
        const long long d = f < e.lowKhz ? e.lowKhz - f : (f > e.highKhz ? f - e.highKhz : 0);
        if (best == kNoMargin || d < best)
            best = d;
    }
    return best;
}

// What the margin polish maximises for one carrier: its smaller margin.
long long ownMargin(long long productMargin, long long exclusionMarginKhz)
{
    constexpr long long far = std::numeric_limits<long long>::max() / 4;
    return std::min(productMargin == kNoMargin ? far : productMargin,
                    exclusionMarginKhz == kNoMargin ? far : exclusionMarginKhz);
}

// Starts built from Sidon sets, sets of whole numbers whose pairwise sums all
// differ. Laid out on every s-th raster cell, a Sidon set keeps each
// f1 + f2 − f3 product at least s cells from every carrier, so with s cells
// covering the three-transmitter distance that rule holds by construction;
// dropping the few members that come too close or form a near 2·f1 − f2
// product leaves more carriers than greedy placement finds, which fills the
// band too densely at its low end (44 against 40 in 470-608 MHz). The sets
// come from finite fields (Singer, Bose and Ruzsa); each multiplier prime to
// the modulus, and each rotation, gives another one.

bool isPrime(long long n)
{
    if (n < 2)
        return false;
    for (long long d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

std::vector<long long> primeFactors(long long n)
{
    std::vector<long long> out;
    for (long long d = 2; d * d <= n; ++d) {
        if (n % d != 0)
            continue;
        out.push_back(d);
        while (n % d == 0)
            n /= d;
    }
    if (n > 1)
        out.push_back(n);
    return out;
}

// Polynomials over GF(q) of degree below `degree`, reduced by the monic
// x^degree = low[degree-1]·x^(degree-1) + … + low[0]. Enough for degree 2 and 3.
class FieldPoly {
public:
    FieldPoly(long long q, std::vector<long long> low) : _q(q), _low(std::move(low)) {}

    using Value = std::array<long long, 3>;

    Value times(const Value& a, const Value& b) const
    {
        const size_t d = _low.size();
        std::array<long long, 5> wide{};
        for (size_t i = 0; i < d; ++i)
            for (size_t j = 0; j < d; ++j)
                wide[i + j] = (wide[i + j] + a[i] * b[j]) % _q;
        for (size_t k = 2 * d - 2; k >= d; --k) {
            const long long top = wide[k];
            wide[k] = 0;
            for (size_t i = 0; i < d; ++i)
                wide[k - d + i] = (wide[k - d + i] + top * _low[i]) % _q;
        }
        return {wide[0], wide[1], wide[2]};
    }

    Value power(long long e) const
    {
        Value result{1, 0, 0};
        Value base{0, 1, 0};
        while (e > 0) {
            if (e & 1)
                result = times(result, base);
            base = times(base, base);
            e >>= 1;
        }
        return result;
    }

    // x generates the whole multiplicative group: the polynomial is primitive.
    bool primitive() const
    {
        long long order = 1;
        for (size_t i = 0; i < _low.size(); ++i)
            order *= _q;
        --order;
        const Value one{1, 0, 0};
        if (power(order) != one)
            return false;
        for (long long p : primeFactors(order))
            if (power(order / p) == one)
                return false;
        return true;
    }

    // x times a, without a full product.
    Value timesX(const Value& a) const
    {
        const size_t d = _low.size();
        const long long top = a[d - 1];
        Value out{0, 0, 0};
        for (size_t i = d - 1; i > 0; --i)
            out[i] = (a[i - 1] + top * _low[i]) % _q;
        out[0] = top * _low[0] % _q;
        return out;
    }

private:
    long long _q;
    std::vector<long long> _low;
};

std::optional<FieldPoly> primitivePoly(long long q, int degree)
{
    // The constant term is never 0 (x would not be invertible).
    const long long tries = degree == 2 ? q * q : q * q * q;
    for (long long code = 0; code < tries; ++code) {
        std::vector<long long> low(static_cast<size_t>(degree));
        long long rest = code;
        for (int i = degree - 1; i >= 0; --i) {
            low[static_cast<size_t>(i)] = rest % q;
            rest /= q;
        }
        if (low[0] == 0)
            continue;
        FieldPoly poly(q, low);
        if (poly.primitive())
            return poly;
    }
    return std::nullopt;
}

struct SidonSet {
    long long modulus = 0;
    std::vector<long long> members;
};

// Singer: the q + 1 exponents a modulo q² + q + 1 with x^a in the plane
// spanned by 1 and x of GF(q³). x^(q²+q+1) lies in GF(q), so one period of
// the modulus finds them all.
SidonSet singer(long long q)
{
    SidonSet out;
    const auto poly = primitivePoly(q, 3);
    if (!poly)
        return out;
    out.modulus = q * q + q + 1;
    FieldPoly::Value v{1, 0, 0};
    for (long long a = 0; a < out.modulus; ++a) {
        if (v[2] == 0)
            out.members.push_back(a);
        v = poly->timesX(v);
    }
    return out;
}

// Bose: the q exponents a modulo q² − 1 with x^a − x in GF(q), in GF(q²).
SidonSet bose(long long q)
{
    SidonSet out;
    const auto poly = primitivePoly(q, 2);
    if (!poly)
        return out;
    out.modulus = q * q - 1;
    FieldPoly::Value v{1, 0, 0};
    for (long long a = 0; a < out.modulus; ++a) {
        if (v[1] == 1)
            out.members.push_back(a);
        v = poly->timesX(v);
    }
    return out;
}

// Ruzsa: for a primitive root g of the prime p, the p − 1 numbers modulo
// p(p − 1) that are i modulo p − 1 and g^i modulo p.
SidonSet ruzsa(long long p)
{
    SidonSet out;
    long long g = 2;
    for (; g < p; ++g) {
        long long order = 1;
        for (long long x = g % p; x != 1; x = x * g % p)
            ++order;
        if (order == p - 1)
            break;
    }
    if (p < 3 || g >= p)
        return out;
    out.modulus = p * (p - 1);
    long long gi = 1;
    for (long long i = 1; i <= p - 1; ++i) {
        gi = gi * g % p;
        long long x = i % (p - 1);
        while (x % p != gi)
            x += p - 1;
        out.members.push_back(x);
    }
    std::sort(out.members.begin(), out.members.end());
    return out;
}

// Drops members of a ruler (positions in units of `scale` cells, ascending,
// none past `length`) until no two are closer than the spacing and no
// two-transmitter product lands too near a third, the member in the most
// clashes first. The three-transmitter rule needs no check: the ruler is a
// Sidon set and `scale` cells cover its distance.
class RulerPruner {
public:
    RulerPruner(const Rules& rules, long long scale, long long length)
        : _gap(ceilDiv(effectiveSpacing(rules), kRasterKhz * scale)),
          _im3(rules.im3Khz > 0 ? ceilDiv(rules.im3Khz, kRasterKhz * scale) : 0),
          _im5(rules.im5 && rules.im5Khz > 0 ? ceilDiv(rules.im5Khz, kRasterKhz * scale) : 0),
          _at(static_cast<size_t>(length) + 1, -1)
    {
    }

    long long gap() const { return _gap; }

    // The members left, or nothing when no more than `beat` would be. `work`
    // grows by the steps taken.
    std::vector<long long> prune(const std::vector<long long>& ruler, int beat, long long& work)
    {
        const int n = static_cast<int>(ruler.size());
        const auto position = [&ruler](int i) { return ruler[static_cast<size_t>(i)]; };
        for (int i = 0; i < n; ++i)
            _at[static_cast<size_t>(position(i))] = i;
        const auto at = [this](long long p) {
            return p < 0 || p >= static_cast<long long>(_at.size()) ? -1 : _at[static_cast<size_t>(p)];
        };
        _clashes.clear();
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n && position(j) - position(i) < _gap; ++j)
                _clashes.push_back({i, j, -1});
        const auto clash = [this](int i, int j, int k) {
            if (k >= 0 && k != i && k != j)
                _clashes.push_back({i, j, k});
        };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (i == j)
                    continue;
                // 2·c − a on b, or a + b on 2·c: the same clash, found once.
                if (j > i)
                    for (long long d = 1 - _im3; d <= _im3 - 1; ++d)
                        if ((position(i) + position(j) + d) % 2 == 0)
                            clash(i, j, at((position(i) + position(j) + d) / 2));
                for (long long d = 1 - _im5; d <= _im5 - 1; ++d)
                    clash(i, j, at(3 * position(i) - 2 * position(j) + d));
            }
        }
        work += static_cast<long long>(n) * n * (_im3 + 2 * _im5 + 1) + static_cast<long long>(_clashes.size());
        for (int i = 0; i < n; ++i)
            _at[static_cast<size_t>(position(i))] = -1;

        _degree.assign(static_cast<size_t>(n), 0);
        _of.assign(static_cast<size_t>(n), {});
        for (size_t c = 0; c < _clashes.size(); ++c)
            for (int x : _clashes[c])
                if (x >= 0) {
                    ++_degree[static_cast<size_t>(x)];
                    _of[static_cast<size_t>(x)].push_back(static_cast<int>(c));
                }
        _gone.assign(static_cast<size_t>(n), 0);
        _dead.assign(_clashes.size(), 0);
        int left = n;
        while (left > beat) {
            int worst = -1;
            for (int i = 0; i < n; ++i)
                if (!_gone[static_cast<size_t>(i)] && _degree[static_cast<size_t>(i)] > 0
                    && (worst < 0 || _degree[static_cast<size_t>(i)] > _degree[static_cast<size_t>(worst)]))
                    worst = i;
            if (worst < 0)
                break;
            _gone[static_cast<size_t>(worst)] = 1;
            --left;
            work += n;
            for (int c : _of[static_cast<size_t>(worst)]) {
                if (_dead[static_cast<size_t>(c)])
                    continue;
                _dead[static_cast<size_t>(c)] = 1;
                for (int x : _clashes[static_cast<size_t>(c)])
                    if (x >= 0)
                        --_degree[static_cast<size_t>(x)];
            }
        }
        std::vector<long long> out;
        if (left <= beat)
            return out;
        for (int i = 0; i < n; ++i)
            if (!_gone[static_cast<size_t>(i)])
                out.push_back(position(i));
        return out;
    }

private:
    long long _gap, _im3, _im5;
    std::vector<int> _at; // ruler position -> index in the ruler, or -1
    std::vector<std::array<int, 3>> _clashes; // -1: a clash of two
    std::vector<int> _degree;
    std::vector<std::vector<int>> _of;
    std::vector<char> _gone, _dead;
};

// The largest compatible set of cells the Sidon sets give for a band of
// `allowed` cells (exclusions already out), ascending; empty when the rules
// have no three-transmitter distance. Effort is counted, not timed.
std::vector<int> sidonStart(const std::vector<char>& allowed, const Rules& rules, long long workBudget)
{
    std::vector<int> best;
    const long long cells = static_cast<long long>(allowed.size());
    if (rules.im3x3Khz <= 0 || cells < 2)
        return best;
    const long long scale = ceilDiv(rules.im3x3Khz, kRasterKhz);
    const long long length = (cells - 1) / scale; // the longest ruler that fits
    if (length < 1)
        return best;

    // Sets whose modulus is a little over the ruler's length: an arc of the
    // circle holds most of the members. Measured on the whole UHF band:
    // moduli from 0.95 to 1.35 times the length hold the largest.
    enum class Kind { singer, bose, ruzsa };
    std::vector<SidonSet> sets;
    for (long long q = 2; q * q <= 2 * length + 2; ++q) {
        if (!isPrime(q))
            continue;
        for (const Kind kind : {Kind::singer, Kind::bose, Kind::ruzsa}) {
            const long long modulus =
                kind == Kind::singer ? q * q + q + 1 : (kind == Kind::bose ? q * q - 1 : q * (q - 1));
            if (20 * modulus < 19 * length || 20 * modulus > 27 * length)
                continue;
            SidonSet set = kind == Kind::singer ? singer(q) : (kind == Kind::bose ? bose(q) : ruzsa(q));
            if (set.members.size() > 1)
                sets.push_back(std::move(set));
        }
    }

    RulerPruner pruner(rules, scale, length);
    long long work = 0;
    std::vector<long long> multiplier(sets.size(), 0);
    std::vector<long long> turned, ruler;
    for (bool more = true; more && work < workBudget;) {
        more = false;
        // One multiplier of each set in turn, so every set gets its share.
        for (size_t s = 0; s < sets.size() && work < workBudget; ++s) {
            const SidonSet& set = sets[s];
            long long& t = multiplier[s];
            do
                ++t;
            while (t <= set.modulus / 2 && std::gcd(t, set.modulus) != 1);
            if (t > set.modulus / 2)
                continue; // t and −t give mirror images
            more = true;
            turned.clear();
            for (long long x : set.members)
                turned.push_back(x * t % set.modulus);
            std::sort(turned.begin(), turned.end());
            const size_t n = turned.size();
            for (size_t start = 0; start < n; ++start) {
                ruler.clear();
                for (size_t k = 0; k < n; ++k, ++work) {
                    long long d = turned[(start + k) % n] - turned[start];
                    if (d < 0)
                        d += set.modulus;
                    if (d > length)
                        break;
                    if (allowed[static_cast<size_t>(d * scale)])
                        ruler.push_back(d);
                }
                // Members closer than the spacing cost one of each pair.
                int surely = 0;
                for (size_t i = 0; i + 1 < ruler.size(); ++i)
                    if (ruler[i + 1] - ruler[i] < pruner.gap()) {
                        ++surely;
                        ++i;
                    }
                if (static_cast<int>(ruler.size()) - surely <= static_cast<int>(best.size()))
                    continue;
                const auto kept = pruner.prune(ruler, static_cast<int>(best.size()), work);
                if (kept.size() > best.size()) {
                    best.clear();
                    for (long long d : kept)
                        best.push_back(static_cast<int>(d * scale));
                }
            }
        }
    }
    return best;
}

// The first raster cell of the receivers' band and the number of cells; -1
// cells when the band is wider than any coordination may hold.
std::pair<long long, long long> bandOf(const Input& input)
{
    if (input.receivers.empty())
        return {0, 0};
    long long low = std::numeric_limits<long long>::max();
    long long high = std::numeric_limits<long long>::min();
    for (const RangeKhz& r : input.receivers) {
        low = std::min(low, r.lowKhz);
        high = std::max(high, r.highKhz);
    }
    // Checked before any arithmetic on the ends: a file or command line may give any value.
    constexpr long long kFar = 4 * kWidestBandKhz;
    if (low < -kFar || high > kFar)
        return {0, -1};
    const long long base = ceilDiv(low, kRasterKhz) * kRasterKhz;
    if (high < base)
        return {base, 0};
    if (high - base > kWidestBandKhz)
        return {base, -1};
    return {base, (high - base) / kRasterKhz + 1};
}

class Search {
public:
    Search(const Input& input, const std::atomic<bool>* stop)
        : _input(input), _stop(stop), _rng(0x0c0041d1u)
    {
        const auto [base, cells] = bandOf(input);
        _board.emplace(base, static_cast<int>(cells), input.rules);

        _allowed.assign(static_cast<size_t>(cells), 1);
        for (const RangeKhz& e : input.exclusions) {
            if (e.lowKhz > e.highKhz)
                continue;
            const long long lo = std::max<long long>(ceilDiv(e.lowKhz - base, kRasterKhz), 0);
            const long long hi = std::min<long long>(floorDiv(e.highKhz - base, kRasterKhz), cells - 1);
            for (long long i = lo; i <= hi; ++i)
                _allowed[static_cast<size_t>(i)] = 0;
        }

        const size_t n = input.receivers.size();
        _lo.resize(n);
        _hi.resize(n);
        _group.resize(n);
        _cellOf.assign(n, -1);
        std::vector<std::pair<int, int>> ranges;
        for (size_t r = 0; r < n; ++r) {
            const RangeKhz& range = input.receivers[r];
            _lo[r] = static_cast<int>(std::max<long long>(ceilDiv(range.lowKhz - base, kRasterKhz), 0));
            _hi[r] = static_cast<int>(std::min<long long>(floorDiv(range.highKhz - base, kRasterKhz), cells - 1));
            const std::pair<int, int> key{_lo[r], _hi[r]};
            auto at = std::find(ranges.begin(), ranges.end(), key);
            _group[r] = static_cast<int>(at - ranges.begin());
            if (at == ranges.end())
                ranges.push_back(key);
        }
        _groups = static_cast<int>(ranges.size());
        for (long long f : input.fixedKhz)
            _board->add(f);
    }

    Result run()
    {
        const size_t n = _input.receivers.size();
        if (n == 0 || _board->cells() == 0)
            return finish();

        // Narrow ranges first: a receiver that can only go in a few places
        // should get one before the wide ones fill them.
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return _hi[a] - _lo[a] < _hi[b] - _lo[b]; });

        // Greedy starts: lowest free cell first, highest first, then random picks.
        std::vector<int> best;
        int bestPlaced = -1;
        constexpr int kStarts = 12;
        for (int start = 0; start < kStarts && (start == 0 || !stopped()); ++start) {
            clear();
            const Policy policy = start == 0 ? Policy::lowest : (start == 1 ? Policy::highest : Policy::random);
            fill(order, policy);
            if (_placed > bestPlaced) {
                bestPlaced = _placed;
                best = _cellOf;
            }
            if (_placed == static_cast<int>(n))
                break;
        }
        // A start from a Sidon set, when greedy could not place everyone.
        if (bestPlaced < static_cast<int>(n) && !stopped()) {
            const std::vector<int> seed = sidonStart(_allowed, _input.rules, kSidonWork);
            clear();
            for (int cell : seed) {
                if (!isFree(cell))
                    continue; // a fixed transmitter's products, or out of every range
                for (int r : order)
                    if (_cellOf[static_cast<size_t>(r)] < 0 && _lo[static_cast<size_t>(r)] <= cell
                        && cell <= _hi[static_cast<size_t>(r)]) {
                        place(r, cell);
                        break;
                    }
            }
            fill(order, Policy::lowest);
            if (_placed > bestPlaced) {
                bestPlaced = _placed;
                best = _cellOf;
            }
        }
        restore(best);
        if (_placed < static_cast<int>(n) && !stopped())
            improve();
        if (!stopped())
            polish();
        return finish();
    }

private:
    enum class Policy { lowest, highest, random };

    // Found by measuring the three cases of bench_coordination: larger windows
    // and deeper refills cost time without placing more.
    static constexpr long long kWorkBudget = 150'000'000;
    static constexpr int kStallRounds = 1000;
    static constexpr int kMaxWindow = 4;
    static constexpr long long kRefillNodes = 100;
    static constexpr int kPolishPasses = 1;
    static constexpr long long kSidonWork = 50'000'000;

    bool stopped() const { return _stop && _stop->load(std::memory_order_relaxed); }

    bool isFree(int cell) const { return _allowed[static_cast<size_t>(cell)] && !_board->blocked(cell); }

    void place(int r, int cell)
    {
        _board->add(_board->khz(cell));
        _cellOf[static_cast<size_t>(r)] = cell;
        ++_placed;
    }

    void unplace(int r)
    {
        _board->remove(_board->khz(_cellOf[static_cast<size_t>(r)]));
        _cellOf[static_cast<size_t>(r)] = -1;
        --_placed;
    }

    void clear()
    {
        for (size_t r = 0; r < _cellOf.size(); ++r)
            if (_cellOf[r] >= 0)
                unplace(static_cast<int>(r));
    }

    void restore(const std::vector<int>& cells)
    {
        clear();
        for (size_t r = 0; r < cells.size(); ++r)
            if (cells[r] >= 0)
                place(static_cast<int>(r), cells[r]);
    }

    int pick(int r, Policy policy)
    {
        const int lo = _lo[static_cast<size_t>(r)];
        const int hi = _hi[static_cast<size_t>(r)];
        if (policy == Policy::lowest) {
            for (int c = lo; c <= hi; ++c)
                if (isFree(c))
                    return c;
            return -1;
        }
        if (policy == Policy::highest) {
            for (int c = hi; c >= lo; --c)
                if (isFree(c))
                    return c;
            return -1;
        }
        _free.clear();
        for (int c = lo; c <= hi; ++c)
            if (isFree(c))
                _free.push_back(c);
        if (_free.empty())
            return -1;
        return _free[std::uniform_int_distribution<size_t>(0, _free.size() - 1)(_rng)];
    }

    // Places every receiver still without a frequency, in `order`; once one
    // receiver of a range found nothing, its range-mates need not look.
    void fill(const std::vector<int>& order, Policy policy)
    {
        _full.assign(static_cast<size_t>(_groups), 0);
        for (int r : order) {
            if (_cellOf[static_cast<size_t>(r)] >= 0 || _full[static_cast<size_t>(_group[static_cast<size_t>(r)])])
                continue;
            const int cell = pick(r, policy);
            if (cell < 0)
                _full[static_cast<size_t>(_group[static_cast<size_t>(r)])] = 1;
            else
                place(r, cell);
        }
    }

    // Clear a window of neighbouring carriers and refill the room they leave
    // with the receivers still without one, by a bounded exhaustive search;
    // keep the refill when no fewer fit. Walking the plateaus of equal counts
    // finds the arrangements that make room for one more. Effort is counted
    // in rule instances, so the result never depends on the machine's speed.
    void improve()
    {
        const int receivers = static_cast<int>(_cellOf.size());
        std::vector<int> best = _cellOf;
        int bestPlaced = _placed;
        const long long budget = _board->work() + kWorkBudget;
        int stall = 0;
        std::vector<int> placed;
        while (_placed < receivers && stall < kStallRounds && _board->work() < budget && !stopped()) {
            ++stall;
            placed.clear();
            for (int r = 0; r < receivers; ++r)
                if (_cellOf[static_cast<size_t>(r)] >= 0)
                    placed.push_back(r);
            std::sort(placed.begin(), placed.end(), [this](int a, int b) {
                return _cellOf[static_cast<size_t>(a)] < _cellOf[static_cast<size_t>(b)];
            });
            const int count = static_cast<int>(placed.size());
            const int k = count == 0 ? 0 : std::uniform_int_distribution<int>(1, std::min(kMaxWindow, count))(_rng);
            const int first = count == 0 ? 0 : std::uniform_int_distribution<int>(0, count - k)(_rng);
            std::vector<std::pair<int, int>> removed;
            for (int i = first; i < first + k; ++i) {
                const int r = placed[static_cast<size_t>(i)];
                removed.emplace_back(r, _cellOf[static_cast<size_t>(r)]);
                unplace(r);
            }
            const bool ascending = std::uniform_int_distribution<int>(0, 1)(_rng) == 0;
            const auto refill = bestRefill(ascending);
            if (static_cast<int>(refill.size()) >= k) {
                for (const auto& [r, cell] : refill)
                    place(r, cell);
            } else {
                for (const auto& [r, cell] : removed)
                    place(r, cell);
            }
            if (_placed > bestPlaced) {
                bestPlaced = _placed;
                best = _cellOf;
                stall = 0;
            }
        }
        restore(best);
    }

    // The largest set of (receiver, cell) the receivers without a frequency
    // can take in the free cells, searched depth first with a node budget;
    // the first path is the plain first-fit refill.
    std::vector<std::pair<int, int>> bestRefill(bool ascending)
    {
        const int receivers = static_cast<int>(_cellOf.size());
        _pool.clear();
        for (int r = 0; r < receivers; ++r)
            if (_cellOf[static_cast<size_t>(r)] < 0)
                _pool.push_back(r);
        std::stable_sort(_pool.begin(), _pool.end(),
                         [this](int a, int b) { return _hi[a] - _lo[a] < _hi[b] - _lo[b]; });
        _candidates.clear();
        for (int c = 0; c < _board->cells(); ++c) {
            if (!isFree(c))
                continue;
            for (int r : _pool)
                if (_lo[static_cast<size_t>(r)] <= c && c <= _hi[static_cast<size_t>(r)]) {
                    _candidates.push_back(c);
                    break;
                }
        }
        if (!ascending)
            std::reverse(_candidates.begin(), _candidates.end());
        _used.assign(_pool.size(), 0);
        _path.clear();
        _bestPath.clear();
        _nodes = 0;
        refillFrom(0);
        return _bestPath;
    }

    void refillFrom(size_t from)
    {
        if (++_nodes > kRefillNodes)
            return;
        if (_path.size() > _bestPath.size())
            _bestPath = _path;
        if (_path.size() == _pool.size())
            return;
        // Only the spacing counted: an upper bound on what this branch adds.
        size_t bound = 0;
        long long last = 0;
        for (size_t j = from; j < _candidates.size(); ++j) {
            const int c = _candidates[j];
            if (!isFree(c))
                continue;
            const long long f = _board->khz(c);
            if (bound > 0 && std::llabs(f - last) < effectiveSpacing(_input.rules))
                continue;
            last = f;
            ++bound;
        }
        if (_path.size() + std::min(bound, _pool.size() - _path.size()) <= _bestPath.size())
            return;
        for (size_t j = from; j < _candidates.size() && _nodes <= kRefillNodes; ++j) {
            const int c = _candidates[j];
            if (!isFree(c))
                continue;
            // The narrowest receiver that can take the cell.
            size_t taker = _pool.size();
            for (size_t p = 0; p < _pool.size(); ++p) {
                const int r = _pool[p];
                if (!_used[p] && _lo[static_cast<size_t>(r)] <= c && c <= _hi[static_cast<size_t>(r)]) {
                    taker = p;
                    break;
                }
            }
            if (taker == _pool.size())
                continue;
            _used[taker] = 1;
            _board->add(_board->khz(c));
            _path.emplace_back(_pool[taker], c);
            refillFrom(j + 1);
            _path.pop_back();
            _board->remove(_board->khz(c));
            _used[taker] = 0;
        }
    }

    // Among equal counts, larger margins: each carrier in turn (smallest
    // margin first) moves to the free cell of its range that lies farthest
    // from the products of the others and from the exclusions.
    void polish()
    {
        const int receivers = static_cast<int>(_cellOf.size());
        for (int pass = 0; pass < kPolishPasses; ++pass) {
            std::vector<long long> all;
            std::vector<size_t> slot(static_cast<size_t>(receivers), 0);
            for (int r = 0; r < receivers; ++r) {
                if (_cellOf[static_cast<size_t>(r)] < 0)
                    continue;
                slot[static_cast<size_t>(r)] = all.size();
                all.push_back(_board->khz(_cellOf[static_cast<size_t>(r)]));
            }
            all.insert(all.end(), _input.fixedKhz.begin(), _input.fixedKhz.end());
            ProductIndex products(all, _input.rules);
            const auto margin = [&](int r, long long f) {
                return ownMargin(products.nearest(f, slot[static_cast<size_t>(r)]), exclusionMargin(_input.exclusions, f));
            };
            std::vector<std::pair<long long, int>> byMargin;
            for (int r = 0; r < receivers; ++r)
                if (_cellOf[static_cast<size_t>(r)] >= 0)
                    byMargin.emplace_back(margin(r, _board->khz(_cellOf[static_cast<size_t>(r)])), r);
            std::sort(byMargin.begin(), byMargin.end());
            bool moved = false;
            for (const auto& [own, r] : byMargin) {
                (void)own;
                const int current = _cellOf[static_cast<size_t>(r)];
                unplace(r);
                int bestCell = current;
                long long bestMargin = margin(r, _board->khz(current));
                for (int c = _lo[static_cast<size_t>(r)]; c <= _hi[static_cast<size_t>(r)]; ++c) {
                    if (!isFree(c))
                        continue;
                    const long long m = margin(r, _board->khz(c));
                    if (m > bestMargin) {
                        bestMargin = m;
                        bestCell = c;
                    }
                }
                if (bestCell != current) {
                    moved = true;
                    products.move(slot[static_cast<size_t>(r)], _board->khz(bestCell));
                }
                place(r, bestCell);
            }
            if (!moved)
                break;
        }
    }

    Result finish()
    {
        std::vector<long long> frequencies;
        for (int cell : _cellOf)
            frequencies.push_back(cell < 0 ? 0 : _board->khz(cell));
        Result result;
        result.assignments = measure(frequencies, _input);
        result.placed = _placed;
        return result;
    }

    const Input& _input;
    const std::atomic<bool>* _stop;
    std::optional<Board> _board;
    std::vector<char> _allowed;
    std::vector<int> _lo, _hi, _group, _cellOf;
    int _groups = 0;
    int _placed = 0;
    std::vector<char> _full;
    std::vector<int> _free;
    std::vector<int> _pool, _candidates;
    std::vector<char> _used;
    std::vector<std::pair<int, int>> _path, _bestPath;
    long long _nodes = 0;
    std::mt19937 _rng;
};

} // namespace

long long bandCells(const Input& input) { return bandOf(input).second; }

Result coordinate(const Input& input, const std::atomic<bool>* stop)
{
    if (bandCells(input) < 0) {
        Result none;
        none.assignments.resize(input.receivers.size());
        return none;
    }
    return Search(input, stop).run();
}

std::vector<Assignment> measure(const std::vector<long long>& frequenciesKhz, const Input& input)
{
    std::vector<long long> all;
    for (long long f : frequenciesKhz)
        if (f != 0)
            all.push_back(f);
    all.insert(all.end(), input.fixedKhz.begin(), input.fixedKhz.end());
    std::vector<Assignment> out(frequenciesKhz.size());
    const ProductIndex products(all, input.rules);
    size_t at = 0;
    for (size_t i = 0; i < frequenciesKhz.size(); ++i) {
        if (frequenciesKhz[i] == 0)
            continue;
        out[i].frequencyKhz = frequenciesKhz[i];
        out[i].productMarginKhz = products.nearest(frequenciesKhz[i], at);
        out[i].exclusionMarginKhz = exclusionMargin(input.exclusions, frequenciesKhz[i]);
        ++at;
    }
    return out;
}

std::vector<RangeKhz> exclusionsFromScan(const std::vector<QPointF>& spots, double thresholdDbuv, long long spacingKhz)
{
    const long long reach = std::max<long long>(spacingKhz, 1) - 1;
    std::vector<std::pair<long long, bool>> points; // kHz, loud
    points.reserve(spots.size());
    for (const QPointF& s : spots)
        points.emplace_back(std::llround(s.x() * 1000.0), s.y() > thresholdDbuv);
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RangeKhz> zones;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!points[i].second)
            continue;
        const long long khz = points[i].first;
        // Up to the next point when that one is loud too.
        const bool nextLoud = i + 1 < points.size() && points[i + 1].second;
        zones.push_back({khz - reach, (nextLoud ? points[i + 1].first : khz) + reach});
    }
    std::sort(zones.begin(), zones.end(),
              [](const RangeKhz& a, const RangeKhz& b) { return a.lowKhz < b.lowKhz; });
    std::vector<RangeKhz> merged;
    for (const RangeKhz& z : zones) {
        if (!merged.empty() && z.lowKhz <= merged.back().highKhz + 1)
            merged.back().highKhz = std::max(merged.back().highKhz, z.highKhz);
        else
            merged.push_back(z);
    }
    return merged;
}

std::vector<Conflict> conflicts(const std::vector<long long>& frequenciesKhz, const Rules& rules,
                                const std::vector<RangeKhz>& exclusions)
{
    using IntermodCheck::tooClose;
    std::vector<Conflict> out;
    std::vector<int> on; // indices of the carriers on air
    for (size_t i = 0; i < frequenciesKhz.size(); ++i)
        if (frequenciesKhz[i] != 0)
            on.push_back(static_cast<int>(i));
    const auto f = [&](int i) { return frequenciesKhz[static_cast<size_t>(i)]; };
    const long long spacing = effectiveSpacing(rules);
    for (size_t a = 0; a < on.size(); ++a)
        for (size_t b = a + 1; b < on.size(); ++b)
            if (tooClose(f(on[a]), f(on[b]), spacing)) {
                Conflict c;
                c.kind = f(on[a]) == f(on[b]) ? Conflict::Kind::sameFrequency : Conflict::Kind::spacing;
                c.victim = on[a];
                c.f1 = on[b];
                out.push_back(c);
            }
    // Products of transmitters on one frequency with each other, or landing
    // on one of their own, say nothing the spacing did not.
    const auto distinct = [&](std::initializer_list<int> xs) {
        for (auto x = xs.begin(); x != xs.end(); ++x)
            for (auto y = std::next(x); y != xs.end(); ++y)
                if (f(*x) == f(*y))
                    return false;
        return true;
    };
    for (int v : on)
        for (int i : on) {
            if (i == v)
                continue;
            for (int j : on) {
                if (j == v || j == i || !distinct({v, i, j}))
                    continue;
                const long long p3 = 2 * f(i) - f(j);
                if (tooClose(p3, f(v), rules.im3Khz))
                    out.push_back({Conflict::Kind::im3, v, i, j, -1, p3, {}});
                const long long p5 = 3 * f(i) - 2 * f(j);
                if (rules.im5 && tooClose(p5, f(v), rules.im5Khz))
                    out.push_back({Conflict::Kind::im5, v, i, j, -1, p5, {}});
                if (j < i || rules.im3x3Khz <= 0)
                    continue;
                for (int k : on) {
                    if (k == v || k == i || k == j || !distinct({v, i, j, k}))
                        continue;
                    const long long p = f(i) + f(j) - f(k);
                    if (tooClose(p, f(v), rules.im3x3Khz))
                        out.push_back({Conflict::Kind::im3x3, v, i, j, k, p, {}});
                }
            }
        }
    for (int v : on)
        for (const RangeKhz& e : exclusions)
            if (e.lowKhz <= f(v) && f(v) <= e.highKhz) {
                Conflict c;
                c.kind = Conflict::Kind::exclusion;
                c.victim = v;
                c.exclusion = e;
                out.push_back(c);
                break;
            }
    return out;
}

namespace {

// Russian doll search: the largest set within each suffix of the band,
// shortest suffix first. A suffix from cell i holds at most one more than the
// suffix from i + 1, and only with a carrier on i; looking for that one more,
// any branch whose members plus the best of the rest of the band fall short
// is cut. Every subset of a compatible set is compatible, so the bound holds.
struct Exhauster {
    Board board;
    std::vector<char> allowed;
    long long budget;
    long long nodes = 0;
    bool aborted = false;
    std::vector<int> best; // per suffix start: the largest set there
    std::vector<long long> path;

    bool free(int c) const { return allowed[static_cast<size_t>(c)] && !board.blocked(c); }

    bool reach(int from, int depth, int target)
    {
        if (++nodes > budget) {
            aborted = true;
            return false;
        }
        if (depth == target)
            return true;
        for (int c = from; c < board.cells(); ++c) {
            if (depth + best[static_cast<size_t>(c)] < target)
                return false;
            if (!free(c))
                continue;
            const long long f = board.khz(c);
            board.add(f);
            path.push_back(f);
            const bool found = reach(c + 1, depth + 1, target);
            if (found || aborted)
                return found; // the board keeps the found set; it is thrown away after
            path.pop_back();
            board.remove(f);
        }
        return false;
    }
};

} // namespace

Exhaustive exhaustiveMaximum(RangeKhz range, const std::vector<RangeKhz>& exclusions,
                             const std::vector<long long>& fixedKhz, const Rules& rules, long long nodeBudget)
{
    Input band;
    band.receivers.push_back(range);
    const auto [base, bandCellCount] = bandOf(band);
    Exhaustive out;
    if (bandCellCount < 0)
        return out; // nothing proven in a band no coordination holds
    const int cells = static_cast<int>(bandCellCount);
    out.proven = true;
    std::vector<char> allowed(static_cast<size_t>(cells), 1);
    Board probe(base, cells, rules);
    for (int c = 0; c < cells; ++c)
        if (exclusionMargin(exclusions, probe.khz(c)) == 0)
            allowed[static_cast<size_t>(c)] = 0;
    std::vector<int> best(static_cast<size_t>(cells) + 1, 0);
    for (int i = cells - 1; i >= 0; --i) {
        best[static_cast<size_t>(i)] = best[static_cast<size_t>(i) + 1];
        Exhauster e{Board(base, cells, rules), allowed, nodeBudget - out.nodes, 0, false, best, {}};
        for (long long f : fixedKhz)
            e.board.add(f);
        if (e.free(i)) {
            e.board.add(e.board.khz(i));
            e.path.push_back(e.board.khz(i));
            if (e.reach(i + 1, 1, best[static_cast<size_t>(i) + 1] + 1)) {
                best[static_cast<size_t>(i)] = best[static_cast<size_t>(i) + 1] + 1;
                out.frequenciesKhz = e.path;
            }
        }
        out.nodes += e.nodes;
        if (e.aborted) {
            out.proven = false;
            break;
        }
    }
    out.maximum = static_cast<int>(out.frequenciesKhz.size());
    return out;
}

} // namespace FrequencyCoordination

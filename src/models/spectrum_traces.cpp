/*
 * Keeps live, max, min and power-averaged traces for each point, updated one answer at a time by
 * addPoint; resize and resetHolds rebuild the vectors to the live size.
 */
#include "models/spectrum_traces.h"

#include <algorithm>
#include <cmath>

void SpectrumTraces::resize(std::size_t points)
{
    _live.assign(points, kNone);
    // resetHolds sizes the holds from _live, so _live must be assigned first.
    resetHolds();
}

void SpectrumTraces::resetHolds()
{
    const std::size_t n = _live.size();
    _max.assign(n, kNone);
    _min.assign(n, kNone);
    _average.assign(n, kNone);
    _power.assign(n, 0.0);
    _count.assign(n, 0);
    _passes = 0;
}

void SpectrumTraces::addPoint(std::size_t i, double dbuv)
{
    if (i >= _live.size() || !std::isfinite(dbuv) || dbuv <= kNone)
        return;
    _live[i] = dbuv;
    _max[i] = _count[i] == 0 ? dbuv : std::max(_max[i], dbuv);
    _min[i] = _count[i] == 0 ? dbuv : std::min(_min[i], dbuv);
    _power[i] += std::pow(10.0, dbuv / 10.0);
    ++_count[i];
    // Answers of 20 and 40 dBuV add 100 and 10000 in linear power; their mean of 5050 gives about
    // 37.0 dBuV.
    _average[i] = 10.0 * std::log10(_power[i] / _count[i]);
}

const std::vector<double>& SpectrumTraces::levels(SpectrumTrace trace) const
{
    switch (trace) {
    case SpectrumTrace::maxHold:
        return _max;
    case SpectrumTrace::average:
        return _average;
    case SpectrumTrace::minHold:
        return _min;
    case SpectrumTrace::live:
        break;
    }
    return _live;
}

double SpectrumTraces::level(SpectrumTrace trace, std::size_t index) const
{
    const std::vector<double>& l = levels(trace);
    return index < l.size() ? l[index] : kNone;
}

#pragma once

#include <QString>

// Bands typed in MHz (a coordination band, an exclusion, a sweep range). The
// receivers tune somewhere between VHF and the upper UHF band: a band outside
// 30-3000 MHz is a typing slip (kHz typed as MHz, a missing digit), refused
// with the same words wherever it is typed.
namespace MhzRange {

inline constexpr double kLowestMhz = 30;
inline constexpr double kHighestMhz = 3000;

// Empty when both ends lie within the bounds; else why not, as
// "lies outside 30-3000 MHz".
QString outsideReason(double lowMhz, double highMhz);

} // namespace MhzRange

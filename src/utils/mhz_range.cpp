/*
 * Returns empty text when a typed MHz band lies within the bounds, else the reason.
 */
#include "utils/mhz_range.h"

namespace MhzRange {

QString outsideReason(double lowMhz, double highMhz)
{
    if (lowMhz >= kLowestMhz && highMhz <= kHighestMhz)
        return {};
    return QStringLiteral("lies outside %1-%2 MHz").arg(kLowestMhz).arg(kHighestMhz);
}

} // namespace MhzRange

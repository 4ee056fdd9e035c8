#pragma once

#include <chrono>

namespace orvane {

// Every pause and timer of the state holders goes through this one factor.
// The console always runs at 1.0; tests shrink it so that the long operations
// (15 s targeting, 5 s location check) run in a fraction of the time.
inline double& timeScale()
{
    static double scale = 1.0;
    return scale;
}

inline void setTimeScale(double scale) { timeScale() = scale > 0.0 ? scale : 1.0; }

// A design delay in milliseconds, scaled; never below 1 ms for a non-zero delay.
inline int scaledMs(int ms)
{
    if (ms <= 0)
        return 0;
    const int v = static_cast<int>(ms * timeScale() + 0.5);
    return v < 1 ? 1 : v;
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds ms)
{
    return std::chrono::milliseconds(scaledMs(static_cast<int>(ms.count())));
}

} // namespace orvane

#pragma once

#include <cstdlib>
#include <vector>

// Third-order intermodulation between transmitters on stage: products of two
// transmitters (2·f1 − f2) and of three (f1 + f2 − f3) that land on a
// frequency in use. Pure: frequencies in, products out (whole kHz).
namespace IntermodCheck {

// The one rule of every least distance, for the coordination and the upload's
// marks alike: "at least X away" passes at exactly X, and a least distance of
// 0 (or below) checks nothing.
inline bool tooClose(long long aKhz, long long bKhz, long long leastKhz)
{
    return leastKhz > 0 && std::llabs(aKhz - bKhz) < leastKhz;
}

inline constexpr long long kTwoTransmitterWindowKhz = 100;
inline constexpr long long kThreeTransmitterWindowKhz = 50;

struct Product {
    bool threeTransmitters = false; // f1 + f2 − f3; otherwise 2·f1 − f2 (f3 is 0)
    long long f1Khz = 0;
    long long f2Khz = 0;
    long long f3Khz = 0;
    long long productKhz = 0;

    bool operator==(const Product&) const = default;
};

// For each of `targetsKhz`, the products closer to it than the window
// (100 kHz for two transmitters, 50 kHz for three; `tooClose`), formed by
// every other transmitter: the other targets and `othersKhz`. A transmitter
// never forms a product with itself, and products that merely repeat one of
// their own transmitters (equal frequencies) are not counted.
// Lists come in target order; within a list, two-transmitter products first.
std::vector<std::vector<Product>> find(const std::vector<long long>& targetsKhz,
                                       const std::vector<long long>& othersKhz);

// The same with other windows (a window of 0 or below finds nothing of its kind).
std::vector<std::vector<Product>> find(const std::vector<long long>& targetsKhz,
                                       const std::vector<long long>& othersKhz, long long twoTransmitterWindowKhz,
                                       long long threeTransmitterWindowKhz);

} // namespace IntermodCheck

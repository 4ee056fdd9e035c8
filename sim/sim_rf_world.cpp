/*
 * Models the radio field as a sum of powers at one frequency: the noise floor, each foreign
 * carrier, each TV block and each switched-on transmitter, each shaped as a flat block with
 * straight dB slopes on both sides. readingDbuv adds an antenna offset and a uniform jitter drawn
 * from the caller's generator, so the same seed gives the same readings. audioSourceAt picks the
 * strongest switched-on transmitter within 100 kHz of the tuned frequency. Transmitters are keyed
 * by owner address, so adding one with an address already present replaces it.
 */
#include "sim/sim_rf_world.h"

#include <cmath>
#include <cstdlib>

namespace orvane::sim {

namespace {

// Narrow FM carriers fall off steeply beside their occupied band; TV blocks
// have gentler shoulders. Both in dB per kHz outside the flat part.
constexpr double kCarrierSlopeDbPerKhz = 0.25;
constexpr double kTvSlopeDbPerKhz = 0.08;

// Example: a carrier at 600000 kHz with 200 kHz bandwidth spans 599900..600100; read at 600300 it
// lies 200 kHz outside, so its level drops by 0.25 * 200 = 50 dB.
double blockLevel(double level, int lowKhz, int highKhz, int atKhz, double slope)
{
    if (atKhz >= lowKhz && atKhz <= highKhz)
        return level;
    const int distance = atKhz < lowKhz ? lowKhz - atKhz : atKhz - highKhz;
    return level - slope * distance;
}

// Powers add, not dB values.
void addPower(double& sum, double dbuv)
{
    // Contributions at or below -60 dBuV are left out entirely.
    if (dbuv > -60.0)
        sum += std::pow(10.0, dbuv / 10.0);
}

} // namespace

SimRfWorld::SimRfWorld(const SimScenario& scenario)
    : _carriers(scenario.carriers), _tv(scenario.tvStations), _noiseFloor(scenario.noiseFloorDbuv),
      _jitter(scenario.jitterDb)
{
}

double SimRfWorld::fieldDbuv(int f) const
{
    double power = 0.0;
    addPower(power, _noiseFloor);
    for (const SimCarrier& c : _carriers) {
        const int half = c.bandwidthKhz / 2;
        addPower(power, blockLevel(c.levelDbuv, c.frequencyKhz - half, c.frequencyKhz + half, f,
                                   kCarrierSlopeDbPerKhz));
    }
    for (const SimTvStation& t : _tv)
        addPower(power, blockLevel(t.levelDbuv, t.startKhz, t.startKhz + t.widthKhz, f, kTvSlopeDbPerKhz));
    for (const SimTransmitterState& t : _transmitters) {
        if (!t.on)
            continue;
        addPower(power, blockLevel(t.levelDbuv, t.frequencyKhz - kTransmitterHalfBandwidthKhz,
                                   t.frequencyKhz + kTransmitterHalfBandwidthKhz, f, kCarrierSlopeDbPerKhz));
    }
    // Two 60 dBuV sources give 10^6 + 10^6 = 2*10^6, read back as about 63 dBuV. If nothing was
    // above -60 dBuV the sum stays 0 and log10 yields negative infinity.
    return 10.0 * std::log10(power);
}

double SimRfWorld::readingDbuv(int f, double antennaOffsetDb, std::mt19937& rng) const
{
    double v = fieldDbuv(f) + antennaOffsetDb;
    if (_jitter > 0.0) {
        std::uniform_real_distribution<double> d(-_jitter, _jitter);
        v += d(rng);
    }
    return v;
}

SimAudioSource SimRfWorld::audioSourceAt(int f) const
{
    SimAudioSource best;
    for (const SimTransmitterState& t : _transmitters) {
        if (!t.on || std::abs(t.frequencyKhz - f) > kTransmitterHalfBandwidthKhz)
            continue;
        // Only a strictly stronger level replaces the pick, so between equal levels the first met
        // in hash order wins.
        if (!best.present || t.levelDbuv > best.levelDbuv) {
            best.present = true;
            best.levelDbuv = t.levelDbuv;
            best.audio = t.audio;
            best.battery = t.battery;
            best.mute = t.mute;
        }
    }
    return best;
}

// Null when no transmitter has that owner address.
SimTransmitterState* SimRfWorld::transmitter(int ownerAddress)
{
    auto it = _transmitters.find(ownerAddress);
    return it == _transmitters.end() ? nullptr : &it.value();
}

const SimTransmitterState* SimRfWorld::transmitter(int ownerAddress) const
{
    auto it = _transmitters.constFind(ownerAddress);
    return it == _transmitters.constEnd() ? nullptr : &it.value();
}

} // namespace orvane::sim

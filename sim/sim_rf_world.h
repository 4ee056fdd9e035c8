#pragma once

// The radio field the simulated receivers listen to: foreign carriers, TV
// blocks, every channel's own transmitter, a noise floor and a little jitter.

#include "sim/sim_scenario.h"

#include <QHash>
#include <QList>

#include <random>

namespace orvane::sim {

struct SimTransmitterState {
    int ownerAddress = 0;
    bool on = true;
    int frequencyKhz = 0;
    double levelDbuv = 60.0;
    int audio = 4;
    int battery = 4;
    bool mute = false;
};

// What a receiver hears from a transmitter at its tuned frequency.
struct SimAudioSource {
    bool present = false;
    double levelDbuv = 0.0;
    int audio = 0;
    int battery = 0;
    bool mute = false;
};

class SimRfWorld {
public:
    SimRfWorld() = default;
    explicit SimRfWorld(const SimScenario& scenario);

    // Field strength at a frequency in dBuV, without jitter.
    double fieldDbuv(int frequencyKhz) const;
    // One reading of a detector: field plus the antenna's offset plus jitter.
    double readingDbuv(int frequencyKhz, double antennaOffsetDb, std::mt19937& rng) const;
    // The strongest transmitter inside the receive bandwidth of a tuned frequency.
    SimAudioSource audioSourceAt(int frequencyKhz) const;

    QList<SimCarrier>& carriers() { return _carriers; }
    const QList<SimCarrier>& carriers() const { return _carriers; }
    QList<SimTvStation>& tvStations() { return _tv; }
    const QList<SimTvStation>& tvStations() const { return _tv; }
    SimTransmitterState* transmitter(int ownerAddress);
    const SimTransmitterState* transmitter(int ownerAddress) const;
    void addTransmitter(const SimTransmitterState& t) { _transmitters.insert(t.ownerAddress, t); }

    double noiseFloorDbuv() const { return _noiseFloor; }
    void setNoiseFloorDbuv(double v) { _noiseFloor = v; }
    double jitterDb() const { return _jitter; }
    void setJitterDb(double v) { _jitter = v; }

    // Half the occupied bandwidth of a wireless-microphone transmitter.
    static constexpr int kTransmitterHalfBandwidthKhz = 100;

private:
    QList<SimCarrier> _carriers;
    QList<SimTvStation> _tv;
    QHash<int, SimTransmitterState> _transmitters;
    double _noiseFloor = 2.0;
    double _jitter = 0.5;
};

} // namespace orvane::sim

#pragma once

// One simulated radio channel: its settings and how it answers each request
// letter, written from the receivers' side of the wire.

#include "sim/sim_rf_world.h"
#include "sim/sim_scenario.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <random>

namespace orvane::sim {

class SimChannel {
public:
    SimChannel(const SimUnitConfig& unit, const SimChannelConfig& config);

    // Handles one request addressed to this channel. `start` is '%' or '#'.
    // Returns the reply payload (without "$", address and CR), or nothing when
    // the receiver stays silent (unknown letter, malformed or refused request).
    std::optional<QByteArray> handle(char start, char letter, const QByteArray& payload, SimRfWorld& world,
                                     std::mt19937& rng);

    // %xxO: the channel's transmitter moves to the channel's frequency.
    void targetTransmitter(SimRfWorld& world) const;

    // A simulated power cycle: what was not written to EEPROM is lost.
    void powerCycle();

    int address() const { return _cfg.address; }
    QString addressText() const;
    SimModel model() const { return _model; }
    QString modelCode() const { return _modelCode; }
    QString unitName() const { return _unitName; }
    const SimCalibration& calibration() const { return _cfg.calibration; }

    int frequencyKhz() const { return _frequencyKhz; }
    int group() const { return _group; }
    int channel() const { return _channel; }
    int groupCount() const { return int(_cfg.groups.size()); }
    int channelCount(int group) const;
    int presetKhz(int group, int channel) const;
    int startKhz() const { return _cfg.startKhz; }
    int steps() const { return _cfg.steps; }
    int endKhz() const { return _cfg.startKhz + 25 * _cfg.steps; }
    QString name() const { return QString::fromLatin1(_name); }
    QString storedName() const { return QString::fromLatin1(_storedName); }
    int flags() const { return _flags; }
    bool isMute() const { return _flags & kMuteBit; }
    bool isUserDefinedFrequency() const { return _flags & kUserDefinedBit; }
    bool isEncryption() const { return _model == SimModel::duv8 && !(_flags & kEncryptionOffBit); }
    bool isLocked() const { return _model == SimModel::duv8 && (_flags & kLockedBit); }
    int squelch() const { return _squelch; }
    static constexpr int maxSquelch() { return 5; }
    int eq() const { return _eq; }
    int maxEq() const { return _cfg.maxEq; }
    SimAntenna antenna() const { return _antenna; }
    double antennaAOffsetDb() const { return _cfg.antennaAOffsetDb; }
    double antennaBOffsetDb() const { return _cfg.antennaBOffsetDb; }

    // Level reply payload measured at the current frequency (the N layout).
    QByteArray levelPayload(const SimRfWorld& world, std::mt19937& rng) const;
    // Detector value for a strength, through this channel's calibration.
    int detectorValue(double dbuv, bool antennaB) const;
    // Squelch opens at this strength (dBuV).
    double squelchThresholdDbuv() const { return 6.0 + 6.8 * _squelch; }

    static constexpr int kUserDefinedBit = 0x01;
    static constexpr int kMuteBit = 0x02;
    static constexpr int kLockedBit = 0x08;
    static constexpr int kEncryptionOffBit = 0x20;

    // Raw forms of audio and battery levels on DUV-7 and DUV-5, which report detector-like values.
    static int duv7AudioRaw(int level);
    static int duv7BatteryRaw(int level);
    static constexpr int kDuv7NoBatteryRaw = 0x40;

private:
    std::optional<QByteArray> read(char letter, const QByteArray& payload, const SimRfWorld& world,
                                   std::mt19937& rng) const;
    std::optional<QByteArray> write(char letter, const QByteArray& payload, SimRfWorld& world, std::mt19937& rng);
    std::optional<QByteArray> writeGroupAndChannel(const QByteArray& payload);
    bool isDuv7Like() const { return _model == SimModel::duv7 || _model == SimModel::duv5; }
    static QByteArray hex2(int v);
    static QByteArray hex4(int v);

    SimChannelConfig _cfg;
    SimModel _model;
    QString _modelCode;
    QString _unitName;
    QByteArray _name; // always 6 bytes, as sent on the wire
    QByteArray _storedName;
    int _flags = 0;
    int _frequencyKhz = 0;
    int _group = 1;
    int _channel = 1;
    int _squelch = 0;
    int _eq = 0;
    SimAntenna _antenna = SimAntenna::phase;
};

} // namespace orvane::sim

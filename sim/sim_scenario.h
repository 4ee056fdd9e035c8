#pragma once

// The description of a simulated bus: the receivers on it, the RF world around
// them, timing and faults. Loaded from a JSON scenario file or the built-in default.

#include <QList>
#include <QString>

#include <optional>

namespace orvane::sim {

enum class SimModel { duv7, duv8, duv5 };

// Position on the wire of the #R payload: "0" diversity, "1" antenna B, "2" antenna A.
enum class SimAntenna { phase = 0, b = 1, a = 2 };

// Detector values that mean 6 and 40 dBuV, per antenna.
struct SimCalibration {
    int aLow = 40;
    int aHigh = 200;
    int bLow = 40;
    int bHigh = 200;
};

// The handheld or bodypack transmitter that belongs to a channel.
struct SimTransmitter {
    bool on = true;
    int frequencyKhz = 0; // 0: the channel's tuned frequency
    double levelDbuv = 60.0;
    int audio = 4;   // 0..6
    int battery = 4; // 0..5
    bool mute = false;
};

struct SimChannelConfig {
    int address = 0;
    QString name;       // at most 6 characters
    QString firmware;   // "1.05"
    SimCalibration calibration;
    int flags = 0;      // raw flag byte as the receiver keeps it (mute and free-frequency bits included)
    int startKhz = 0;   // tuning range: start and number of 25 kHz steps
    int steps = 0;
    QList<QList<int>> groups; // preset frequencies in kHz, one list per group
    int group = 1;
    int channel = 1;
    int freeFrequencyKhz = 0; // > 0: tuned to this free frequency instead of the preset
    int squelch = 0;          // 0..5, 0 = open
    int eq = 0;
    int maxEq = 0;            // DUV-8 only; 0 on other models
    SimAntenna antenna = SimAntenna::phase;
    double antennaAOffsetDb = 0.0; // what each antenna receives relative to the field strength
    double antennaBOffsetDb = -3.0;
    SimTransmitter transmitter;
};

struct SimUnitConfig {
    QString name;
    SimModel model = SimModel::duv8;
    QString modelCode; // three characters, first one "8", "7" or "5"
    QList<SimChannelConfig> channels;
};

struct SimCarrier {
    QString name;
    int frequencyKhz = 0;
    double levelDbuv = 0.0;
    int bandwidthKhz = 200;
};

struct SimTvStation {
    QString name;
    int startKhz = 0; // lower edge
    int widthKhz = 8000;
    double levelDbuv = 0.0;
};

struct SimOfflineWindow {
    int address = 0;
    int atMs = 0;
    int forMs = 0;
};

// A change of a channel's transmitter at a time on the bus clock: a battery
// running down, a transmitter leaving the field or switched off, a mute switch.
// An absent field stays as it is.
struct SimTimedChange {
    int atMs = 0;
    int address = 0;
    std::optional<int> battery;
    std::optional<double> levelDbuv;
    std::optional<bool> on;
    std::optional<bool> mute;
    std::optional<int> audio;
};

struct SimTiming {
    double latencyMs = 2.0;
    bool pacing = false;     // 86.8 us per byte each way, like a 115200-baud line: the request, then the reply
    int duvSilenceMs = 5000; // a channel stays silent this long after %xxO
};

// Probabilities are 0..1 and drawn per reply from the seeded generator.
struct SimFaults {
    double dropReplies = 0.0;
    QList<int> dropRepliesOf; // the addresses dropReplies applies to; empty: every address
    double strayBytes = 0.0;
    double splitReplies = 0.0;
    double foreignReplies = 0.0;
    double slowReplies = 0.0;
    int slowReplyMs = 500;
    QList<SimOfflineWindow> offline;
    int unplugAtMs = -1; // < 0: never
    int replugAfterMs = -1; // < 0: stays unplugged
};

struct SimScenario {
    quint32 seed = 1;
    double noiseFloorDbuv = 2.0;
    double jitterDb = 0.5;
    SimTiming timing;
    SimFaults faults;
    QList<SimUnitConfig> units;
    QList<SimCarrier> carriers;
    QList<SimTvStation> tvStations;
    QList<SimTimedChange> changes; // in time order
};

// A scenario that could not be loaded: the JSON path of the offending field and what is wrong.
struct SimScenarioError {
    QString field;
    QString problem;
    QString message() const { return field.isEmpty() ? problem : field + ": " + problem; }
};

// Parses and checks a scenario text. On failure returns nothing and fills `error`.
std::optional<SimScenario> parseScenario(const QByteArray& json, SimScenarioError* error);

// Reads a scenario file; the error names the file's problem or the field.
std::optional<SimScenario> loadScenarioFile(const QString& path, SimScenarioError* error);

// The text of the built-in scenario (identical to sim/scenarios/default.json).
QByteArray defaultScenarioJson();

// The built-in scenario, parsed.
SimScenario defaultScenario();

QString modelDisplayName(SimModel model);

} // namespace orvane::sim

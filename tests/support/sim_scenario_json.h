#pragma once

// Scenario texts for the simulated buses of the tests: one builder for every
// layer, so that the receivers the tests talk to are described in one place.

#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

namespace orvane::test {

struct SimChannelSpec {
    int address;
    QString model = QStringLiteral("DUV-8"); // "DUV-8", "DUV-7" or "DUV-5"
    QString extra;                           // more channel fields, JSON, with a trailing comma
    int channel = 1;                         // preset channel in group 1
    double levelDbuv = 40.0;                 // the channel's own transmitter
    int unit = 0;                            // channels of one unit and model share receivers
    QString calibration = QStringLiteral(R"({"aLow": 40, "aHigh": 200, "bLow": 30, "bHigh": 190})");
};

// Channels of the same unit and model go into receivers of 4, 2 or 1 channels
// (the sizes a receiver has), in the order given.
inline QByteArray scenarioJson(const std::vector<SimChannelSpec>& specs, double latencyMs = 1.0)
{
    std::map<std::pair<int, QString>, QStringList> groups;
    for (const auto& s : specs) {
        groups[{s.unit, s.model}].append(QStringLiteral(R"({"address": %1, "name": "CH%1",
            "calibration": %2, "group": 1, "channel": %3, "squelch": 2, %4
            "transmitter": {"levelDbuv": %5, "audio": 4, "battery": 4}})")
                                             .arg(s.address)
                                             .arg(s.calibration)
                                             .arg(s.channel)
                                             .arg(s.extra)
                                             .arg(s.levelDbuv));
    }
    QStringList units;
    for (const auto& [key, channels] : groups) {
        const QString& model = key.second;
        const bool duv8 = model == QLatin1String("DUV-8");
        const bool duv5 = model == QLatin1String("DUV-5");
        const QString code = duv8 ? "810" : duv5 ? "510" : "720";
        // On a DUV-5 group 1's count doubles as the group count.
        const QString plan = duv5 ? R"({"groups": 3, "channels": [3, 12, 16], "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000})"
                                  : R"({"groups": 6, "channels": 12, "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000})";
        for (qsizetype i = 0; i < channels.size();) {
            const qsizetype left = channels.size() - i;
            const qsizetype n = left >= 4 ? 4 : left >= 2 ? 2 : 1;
            units.append(QStringLiteral(R"({"name": "U%1 %2 %3", "model": "%2", "modelCode": "%4", "firmware": "1.05",
                "tuningRange": {"startMhz": 470.0, "steps": 5520}, "groupPlan": %5, %6
                "channels": [%7]})")
                             .arg(key.first)
                             .arg(model, QString::number(i), code, plan,
                                  duv8 ? QStringLiteral(R"("maxEq": 10,)") : QString(),
                                  channels.mid(i, n).join(QLatin1Char(','))));
            i += n;
        }
    }
    return QStringLiteral(R"({"seed": 7, "noiseFloorDbuv": 0.0, "jitterDb": 0.0,
        "timing": {"latencyMs": %1, "pacing": false, "duvSilenceMs": 5000},
        "units": [%2], "carriers": [], "tvStations": []})")
        .arg(latencyMs)
        .arg(units.join(QLatin1Char(',')))
        .toUtf8();
}

} // namespace orvane::test

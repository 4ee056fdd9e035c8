#pragma once

// Small simulated buses for the scan and command-set tests.

#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace orvane::test {

struct SimChannelSpec {
    int address;
    QString model = QStringLiteral("DUV-8"); // "DUV-8", "DUV-7" or "DUV-5"
    QString extra;                           // more channel fields, JSON, with a trailing comma
};

// One unit per model; every channel gets a name, a calibration and a preset.
inline QByteArray scenarioJson(const std::vector<SimChannelSpec>& specs, double latencyMs = 1.0)
{
    std::map<QString, QStringList> byModel;
    for (const auto& s : specs) {
        byModel[s.model].append(QStringLiteral(R"({"address": %1, "name": "CH%1",
            "calibration": {"aLow": 40, "aHigh": 200, "bLow": 30, "bHigh": 190},
            "group": 1, "channel": 1, "squelch": 2, %2
            "transmitter": {"levelDbuv": 40.0, "audio": 4, "battery": 4}})")
                                    .arg(s.address)
                                    .arg(s.extra));
    }
    QStringList units;
    for (const auto& [model, channels] : byModel) {
        const bool duv8 = model == QLatin1String("DUV-8");
        const bool duv5 = model == QLatin1String("DUV-5");
        const QString code = duv8 ? "810" : duv5 ? "510" : "720";
        // On a DUV-5 group 1's count doubles as the group count.
        const QString plan = duv5 ? R"({"groups": 3, "channels": [3, 12, 16], "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000})"
                                  : R"({"groups": 6, "channels": 12, "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000})";
        // A unit holds 1, 2 or 4 channels.
        for (qsizetype i = 0; i < channels.size();) {
            const qsizetype left = channels.size() - i;
            const qsizetype n = left >= 4 ? 4 : left >= 2 ? 2 : 1;
            units.append(QStringLiteral(R"({"name": "%1 %6", "model": "%1", "modelCode": "%2", "firmware": "1.05",
                "tuningRange": {"startMhz": 470.0, "steps": 5520}, "groupPlan": %3, %4
                "channels": [%5]})")
                             .arg(model, code, plan, duv8 ? QStringLiteral(R"("maxEq": 10,)") : QString(),
                                  channels.mid(i, n).join(QLatin1Char(',')), QString::number(i)));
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

inline std::unique_ptr<orvane::sim::SimBus> makeBus(const std::vector<SimChannelSpec>& specs, double latencyMs = 1.0)
{
    orvane::sim::SimScenarioError error;
    auto scenario = orvane::sim::parseScenario(scenarioJson(specs, latencyMs), &error);
    EXPECT_TRUE(scenario.has_value()) << error.message().toStdString();
    return std::make_unique<orvane::sim::SimBus>(scenario.value_or(orvane::sim::SimScenario{}));
}

} // namespace orvane::test

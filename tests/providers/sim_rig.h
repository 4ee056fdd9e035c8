#pragma once

// A simulated bus on a named in-process port, a fresh provider container and
// the bus scan that fills the registry: the common ground of the holder tests.

#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "providers/vorel_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "support/sim_link.h"
#include "support/test_support.h"
#include "utils/provider_container.h"
#include "utils/time_scale.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace orvane::test {

inline const QString kRigPort = QStringLiteral("sim://providers");

// Units of four channels; even units DUV-8, odd units DUV-7. Every address of
// `addresses` gets a channel; a filled bus scans quickly because only missing
// addresses wait for the read time-out.
inline QByteArray rigScenarioJson(const std::set<int>& addresses, double latencyMs)
{
    QString units;
    std::map<int, QStringList> byUnit;
    for (int a : addresses)
        byUnit[(a - 1) / 4].append(QString::number(a));
    // A receiver has 1, 2 or 4 channels: three leftovers become two receivers.
    std::vector<std::pair<int, QStringList>> receivers;
    for (const auto& [unit, list] : byUnit) {
        if (list.size() == 3) {
            receivers.push_back({unit, list.mid(0, 2)});
            receivers.push_back({unit, list.mid(2)});
        } else {
            receivers.push_back({unit, list});
        }
    }
    int index = 0;
    for (const auto& [unit, list] : receivers) {
        const bool duv8 = unit % 2 == 0;
        QString channels;
        for (const QString& a : list) {
            const int n = a.toInt();
            if (!channels.isEmpty())
                channels += ",";
            channels += QStringLiteral(R"({"address": %1, "name": "CH%1",
                "calibration": {"aLow": 40, "aHigh": 200, "bLow": 40, "bHigh": 200},
                "group": 1, "channel": %2, "squelch": 2, %3
                "transmitter": {"levelDbuv": %4, "audio": 4, "battery": 4}})")
                            .arg(n)
                            .arg((n - 1) % 4 + 1)
                            .arg(duv8 ? QStringLiteral(R"("eq": 3, "antenna": "phase", "encryption": false,)")
                                      : QString())
                            .arg(30.0 + n % 7);
        }
        if (!units.isEmpty())
            units += ",";
        units += QStringLiteral(R"({"name": "U%1-%6", "model": "%2", "modelCode": "%3", "firmware": "1.05",
            "tuningRange": {"startMhz": 470.0, "steps": 5520},
            "groupPlan": {"groups": 6, "channels": 12, "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000},
            %4 "channels": [%5]})")
                     .arg(unit)
                     .arg(duv8 ? "DUV-8" : "DUV-7")
                     .arg(duv8 ? "810" : "720")
                     .arg(duv8 ? QStringLiteral(R"("maxEq": 10,)") : QString())
                     .arg(channels)
                     .arg(index++);
    }
    return QStringLiteral(R"({"seed": 7, "noiseFloorDbuv": 0.0, "jitterDb": 0.0,
        "timing": {"latencyMs": %1, "pacing": false, "duvSilenceMs": 5000},
        "units": [%2], "carriers": [], "tvStations": []})")
        .arg(latencyMs)
        .arg(units)
        .toUtf8();
}

inline std::set<int> addressRange(int from, int to)
{
    std::set<int> s;
    for (int a = from; a <= to; ++a)
        s.insert(a);
    return s;
}

// Owns the simulated bus and its port registration for one test.
class SimRig {
public:
    explicit SimRig(const std::set<int>& addresses, double latencyMs = 0.0)
    {
        orvane::sim::SimScenarioError error;
        auto scenario = orvane::sim::parseScenario(rigScenarioJson(addresses, latencyMs), &error);
        if (!scenario)
            ADD_FAILURE() << error.message().toStdString();
        bus = std::make_unique<orvane::sim::SimBus>(scenario.value_or(orvane::sim::defaultScenario()));
        port = std::make_unique<SimPort>(kRigPort, bus.get());
        VorelConnect::setConnectableAddressOverride(QStringList{kRigPort});
    }
    ~SimRig()
    {
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        port.reset();
    }

    // Requests seen by the bus for one address, start character and letter.
    int count(int address, char start, char letter, qint64 sinceMs = 0) const
    {
        int n = 0;
        for (const auto& e : bus->trafficLog())
            if (e.address == address && e.letter == letter && e.atMs >= sinceMs && !e.request.isEmpty()
                && e.request.at(0) == start)
                ++n;
        return n;
    }
    QList<qint64> times(int address, char start, char letter) const
    {
        QList<qint64> out;
        for (const auto& e : bus->trafficLog())
            if (e.address == address && e.letter == letter && !e.request.isEmpty() && e.request.at(0) == start)
                out.append(e.atMs);
        return out;
    }

    std::unique_ptr<orvane::sim::SimBus> bus;
    std::unique_ptr<SimPort> port;
};

// A fresh container per test, a simulated bus, the time scale and the
// class-wide locks put back afterwards.
class HolderTest : public ::testing::Test {
protected:
    static constexpr double kScale = 0.1;

    void SetUp() override
    {
        orvane::setTimeScale(kScale);
        VorelWirelessSystem::resetForTests();
        VorelChannelNotifier::duvAddress = 0;
        VorelChannelNotifier::checkLocationAddress = 0;
        ref = std::make_unique<ProviderContainer>();
    }
    void TearDown() override
    {
        ref.reset();
        rig.reset();
        // Let loops that were stopped wind down before the next test.
        spin(std::chrono::milliseconds(20));
        VorelChannelNotifier::duvAddress = 0;
        VorelChannelNotifier::checkLocationAddress = 0;
        orvane::setTimeScale(1.0);
    }

    // Builds the bus and runs a scan through the registry.
    void scan(const std::set<int>& addresses, double latencyMs = 0.0)
    {
        rig = std::make_unique<SimRig>(addresses, latencyMs);
        ASSERT_TRUE(run(VorelProviders::startScan(*ref)));
    }

    std::shared_ptr<ChannelNotifierHolder> holder(int address)
    {
        return VorelProviders::getChannelProvider(*ref, address);
    }
    VorelChannelNotifier& notifier(int address)
    {
        auto h = holder(address);
        if (!h)
            throw std::runtime_error("no channel at address " + std::to_string(address));
        return h->read();
    }

    std::unique_ptr<ProviderContainer> ref;
    std::unique_ptr<SimRig> rig;
};

} // namespace orvane::test

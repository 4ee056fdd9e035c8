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
#include "support/sim_scenario_json.h"
#include "support/test_support.h"
#include "support/time_control.h"
#include "utils/provider_container.h"
#include "utils/time_scale.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace orvane::test {

inline const QString kRigPort = QStringLiteral("sim://providers");

// Units of four channels; even units DUV-8, odd units DUV-7. Every address of
// `addresses` gets a channel; a filled bus scans quickly because only missing
// addresses wait for the read time-out. Every address of `freeMhz` runs on
// that free frequency instead of its preset.
inline QByteArray rigScenarioJson(const std::set<int>& addresses, double latencyMs,
                                  const std::map<int, double>& freeMhz = {})
{
    std::vector<SimChannelSpec> specs;
    for (int a : addresses) {
        SimChannelSpec s{a};
        s.unit = (a - 1) / 4;
        const bool duv8 = s.unit % 2 == 0;
        s.model = duv8 ? QStringLiteral("DUV-8") : QStringLiteral("DUV-7");
        s.channel = (a - 1) % 4 + 1;
        s.levelDbuv = 30.0 + a % 7;
        s.calibration = QStringLiteral(R"({"aLow": 40, "aHigh": 200, "bLow": 40, "bHigh": 200})");
        if (duv8)
            s.extra = QStringLiteral(R"("eq": 3, "antenna": "phase", "encryption": false,)");
        if (auto it = freeMhz.find(a); it != freeMhz.end())
            s.extra += QStringLiteral(R"("frequencyMhz": %1,)").arg(it->second, 0, 'f', 3);
        specs.push_back(s);
    }
    return scenarioJson(specs, latencyMs);
}

inline std::set<int> addressRange(int from, int to)
{
    std::set<int> s;
    for (int a = from; a <= to; ++a)
        s.insert(a);
    return s;
}

// A small band for sweeps: every receiver tunes 470.000-471.000 MHz (41 grid
// points) on preset 470.100, a 40 dBuV carrier sits at 470.500 (50 kHz
// wide) and a 20 dBuV one at 470.800; transmitters off, no noise or jitter.
inline void smallSweepBand(orvane::sim::SimScenario& s)
{
    s.noiseFloorDbuv = 0;
    s.jitterDb = 0;
    for (auto& u : s.units)
        for (auto& c : u.channels) {
            c.steps = 40;
            c.transmitter.on = false;
            c.groups = {{470100, 470200, 470300}};
            c.group = 1;
            c.channel = 1;
        }
    s.carriers = {{QStringLiteral("big"), 470500, 40.0, 50}, {QStringLiteral("small"), 470800, 20.0, 50}};
}

// Owns the simulated bus and its port registration for one test.
class SimRig {
public:
    // `edit` changes the scenario before the bus is made (carriers, ranges, ...).
    explicit SimRig(const std::set<int>& addresses, double latencyMs = 0.0,
                    const std::map<int, double>& freeMhz = {}, const QString& portName = kRigPort,
                    const std::function<void(orvane::sim::SimScenario&)>& edit = {})
    {
        orvane::sim::SimScenarioError error;
        auto scenario = orvane::sim::parseScenario(rigScenarioJson(addresses, latencyMs, freeMhz), &error);
        if (!scenario)
            ADD_FAILURE() << error.message().toStdString();
        if (scenario && edit)
            edit(*scenario);
        bus = std::make_unique<orvane::sim::SimBus>(scenario.value_or(orvane::sim::defaultScenario()));
        port = std::make_unique<SimPort>(portName, bus.get());
        VorelConnect::setConnectableAddressOverride(QStringList{portName});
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
// time scale put back afterwards.
class HolderTest : public ::testing::Test {
protected:
    static constexpr double kScale = 0.1;

    void SetUp() override
    {
        _timeScale.emplace(kScale);
        VorelWirelessSystem::resetForTests();
        ref = std::make_unique<ProviderContainer>();
    }
    void TearDown() override
    {
        ref.reset();
        rig.reset();
        // Let loops that were stopped wind down before the next test.
        spin(std::chrono::milliseconds(20));
        _timeScale.reset();
    }

    // Builds the bus and runs a scan through the registry.
    void scan(const std::set<int>& addresses, double latencyMs = 0.0,
              const std::function<void(orvane::sim::SimScenario&)>& edit = {})
    {
        rig = std::make_unique<SimRig>(addresses, latencyMs, std::map<int, double>{}, kRigPort, edit);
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

private:
    std::optional<TimeScale> _timeScale;
};

} // namespace orvane::test

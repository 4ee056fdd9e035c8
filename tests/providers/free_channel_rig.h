#pragma once

// The free channel scenario (sim/scenarios/free_channels.json) on a named
// in-process port: six single-channel receivers, of which 1, 5 and 6 match in
// model, range and group 2's channel count; 2 is a DUV-7 tuned to 483.000, 3
// tunes 25 kHz higher (on 480.000), 4 has seven channels in group 2. Group 2's eight
// channels (481.000 .. 488.000 MHz) carry known carriers: 30, none, 6.0, 5.9,
// 20, 12.0, 40 and 12.8 dBuV.

#include "providers/sim_rig.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace orvane::test {

inline QString freeChannelScenarioPath()
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../sim/scenarios/free_channels.json"));
}

constexpr int kAnalyser = 1;
constexpr int kFreeChannelReceivers = 6;
constexpr int kAnalysisGroup = 2;

// The group and channel of a "#xxD" request, or {0, 0}.
inline std::pair<int, int> groupChannelOf(const orvane::sim::SimTrafficEntry& e)
{
    if (e.letter != 'D' || e.request.size() < 8 || !e.request.startsWith('#'))
        return {0, 0};
    return {e.request.mid(4, 2).toInt(nullptr, 16), e.request.mid(6, 2).toInt(nullptr, 16)};
}

// Owns the bus of the scenario and its port registration.
class FreeChannelBus {
public:
    explicit FreeChannelBus(const QString& portName)
    {
        orvane::sim::SimScenarioError error;
        auto scenario = orvane::sim::loadScenarioFile(freeChannelScenarioPath(), &error);
        if (!scenario)
            ADD_FAILURE() << error.message().toStdString();
        bus = std::make_unique<orvane::sim::SimBus>(scenario.value_or(orvane::sim::defaultScenario()));
        port = std::make_unique<SimPort>(portName, bus.get());
        VorelConnect::setConnectableAddressOverride(QStringList{portName});
    }
    ~FreeChannelBus()
    {
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        port.reset();
    }

    // Requests of one address, start character and letter since the log was cleared.
    int count(int address, char start, char letter) const
    {
        int n = 0;
        for (const auto& e : bus->trafficLog())
            if (e.address == address && e.letter == letter && !e.request.isEmpty() && e.request.at(0) == start)
                ++n;
        return n;
    }

    std::unique_ptr<orvane::sim::SimBus> bus;
    std::unique_ptr<SimPort> port;
};

// Runs the bus scan until the six receivers are in, then stops it (the empty
// addresses after them would only wait for their time-outs).
inline void scanFreeChannelBus(ProviderContainer& ref)
{
    using namespace std::chrono_literals;
    auto scan = VorelProviders::startScan(ref);
    ASSERT_TRUE(spinUntil([&] { return ref.read(VorelProviders::chInfoListProvider).size() == kFreeChannelReceivers; },
                          20000ms));
    VorelProviders::stopScan();
    ASSERT_TRUE(spinUntil([&] { return scan.isReady(); }, 20000ms));
}

} // namespace orvane::test

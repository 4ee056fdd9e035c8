#include "sim_scenarios.h"

#include "support/sim_link.h"
#include "sim/sim_server.h"
#include "support/test_support.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <cmath>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// What the two broadcast streams delivered, in delivery order.
struct ScanRecorder {
    std::vector<int> announced;
    std::vector<VorelScanStatus> progress;
    std::vector<QString> events; // "ch 3", "p 0.046875", ... interleaved

    VorelWirelessSystem::ChannelHandler onChannel()
    {
        return [this](const std::shared_ptr<VorelChannel>& c) {
            announced.push_back(c->intAddress());
            events.push_back(QStringLiteral("ch %1").arg(c->intAddress()));
        };
    }
    VorelWirelessSystem::ProgressHandler onProgress()
    {
        return [this](const VorelScanStatus& s) {
            progress.push_back(s);
            events.push_back(QStringLiteral("p %1").arg(s.progress));
        };
    }
    bool hasFinal() const { return !progress.empty() && progress.back().portName.isEmpty(); }
};

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override { VorelWirelessSystem::resetForTests(); }
    void TearDown() override
    {
        VorelWirelessSystem::resetForTests();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        // Let a stopped loop wind down and queued events drain before the buses go.
        spin(20ms);
    }

    void usePorts(const QStringList& ports) { VorelConnect::setConnectableAddressOverride(ports); }

    void scan(ScanRecorder& rec)
    {
        run(VorelWirelessSystem::startScanChannel(rec.onChannel(), rec.onProgress()));
        spin(10ms); // deliveries are asynchronous
    }
};

// The progress values of port index k, addresses from..to.
std::vector<double> progressValues(int k, int from, int to)
{
    std::vector<double> out;
    for (int n = from; n <= to; ++n)
        out.push_back((k * 64.0 + n) / 64.0);
    return out;
}

std::vector<double> valuesOf(const std::vector<VorelScanStatus>& records, bool withFinal = false)
{
    std::vector<double> out;
    for (const auto& r : records)
        if (withFinal || !r.portName.isEmpty())
            out.push_back(r.progress);
    return out;
}

// One full scan of one port, then what the kept link allows: lookups, remote
// control, and the adapter pulled afterwards.
TEST_F(ScanTest, OnePortWithChannelsAt3And7)
{
    auto bus = makeBus({{3, "DUV-8"}, {7, "DUV-7"}});
    SimPort port(QStringLiteral("sim://bus"), bus.get());
    usePorts({port.name()});

    std::vector<VorelError> errors;
    VorelWirelessSystem::setErrorListener([&](const VorelError& e) { errors.push_back(e); });

    ScanRecorder rec;
    auto task = VorelWirelessSystem::startScanChannel(rec.onChannel(), rec.onProgress());
    EXPECT_TRUE(VorelWirelessSystem::isScanning());
    // A second start while running changes nothing.
    ScanRecorder other;
    run(VorelWirelessSystem::startScanChannel(other.onChannel(), other.onProgress()));
    EXPECT_TRUE(VorelWirelessSystem::isScanning());
    run(std::move(task));
    spin(10ms);
    EXPECT_FALSE(VorelWirelessSystem::isScanning());

    EXPECT_EQ(rec.announced, (std::vector<int>{3, 7}));
    ASSERT_EQ(rec.progress.size(), 65u);
    EXPECT_EQ(valuesOf(rec.progress), progressValues(0, 1, 64));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(rec.progress[i].portName, port.name());
    EXPECT_EQ(rec.progress.back(), (VorelScanStatus{QString(), 1.0}));
    // Each channel is announced before its address's progress record.
    const auto at = [&](const QString& e) { return std::find(rec.events.begin(), rec.events.end(), e); };
    EXPECT_LT(at("ch 3"), at(QStringLiteral("p %1").arg(3 / 64.0)));
    EXPECT_GT(at("ch 3"), at(QStringLiteral("p %1").arg(2 / 64.0)));
    EXPECT_TRUE(other.progress.empty());

    EXPECT_EQ(VorelWirelessSystem::getFoundAddressList(), (QList<int>{3, 7}));
    EXPECT_EQ(VorelWirelessSystem::getFoundChannelCount(), 2);
    auto ch7 = VorelWirelessSystem::getChannel(7);
    ASSERT_TRUE(ch7);
    EXPECT_EQ(ch7->model, VorelModel::duv7);
    EXPECT_EQ(ch7->firmwareVersion, QStringLiteral("1.05"));
    EXPECT_EQ(ch7->group, 1);
    EXPECT_EQ(ch7->channel, 1);
    EXPECT_DOUBLE_EQ(ch7->frequency, 470.6);
    EXPECT_EQ(ch7->maxGroup, 6);
    EXPECT_EQ(ch7->maxChannels, QList<int>(6, 0));
    EXPECT_FALSE(VorelWirelessSystem::getChannel(4));
    EXPECT_TRUE(bus->isRemoteControl());

    // The sweep asked each address once for its model, and nothing was asked
    // after a silent model read.
    EXPECT_EQ(bus->requestCount(5, 'A'), 1);
    EXPECT_EQ(bus->requestCount(5, 'B'), 0);
    EXPECT_EQ(bus->requestCount(64, 'A'), 1);

    EXPECT_TRUE(run(VorelWirelessSystem::setAllRemoteControl(false)));
    EXPECT_FALSE(bus->isRemoteControl());
    EXPECT_TRUE(run(VorelWirelessSystem::setAllRemoteControl(true)));
    EXPECT_TRUE(bus->isRemoteControl());

    // The adapter is pulled while the link is kept: kind 1 with the port's name.
    bus->unplug();
    ASSERT_TRUE(spinUntil([&] { return !errors.empty(); }, 2000ms));
    spin(20ms);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], (VorelError{1, port.name()}));
    // The link stays until someone clears it.
    EXPECT_TRUE(VorelWirelessSystem::getChannel(3));
    EXPECT_TRUE(VorelWirelessSystem::clearScanResult());
    EXPECT_FALSE(VorelWirelessSystem::getChannel(3));
    EXPECT_EQ(ch7->weakVorelConnect.expired(), true);
    EXPECT_FALSE(VorelWirelessSystem::clearScanResult());
    EXPECT_FALSE(run(VorelWirelessSystem::setAllRemoteControl(true)));
}

TEST_F(ScanTest, NoPortAtAll)
{
    usePorts({});
    ScanRecorder rec;
    scan(rec);
    ASSERT_EQ(rec.progress.size(), 1u);
    EXPECT_EQ(rec.progress[0], (VorelScanStatus{QString(), 1.0}));
    EXPECT_TRUE(rec.announced.empty());
    EXPECT_EQ(VorelWirelessSystem::getFoundChannelCount(), 0);
    EXPECT_FALSE(VorelWirelessSystem::connection());
    EXPECT_FALSE(VorelWirelessSystem::isScanning());
}

// The port enumerated first is tried second. The other port opens and answers
// the remote-control command but has no receivers: 64 records of its own first.
TEST_F(ScanTest, ReceiversOnTheSecondPortTried)
{
    orvane::sim::SimBus empty{orvane::sim::SimScenario{}};
    // Every address answers on the receivers' port: only the empty port costs time-outs.
    std::vector<SimChannelSpec> all;
    for (int a = 1; a <= 64; ++a)
        all.push_back({a});
    auto bus = makeBus(all, 0.0);
    SimPort first(QStringLiteral("sim://first"), bus.get());
    SimPort second(QStringLiteral("sim://second"), &empty);
    usePorts({second.name(), first.name()}); // the try order, enumeration reversed

    ScanRecorder rec;
    scan(rec);
    EXPECT_EQ(rec.announced.size(), 64u);
    std::vector<double> expected = progressValues(0, 1, 64);
    const auto secondPort = progressValues(1, 1, 64);
    expected.insert(expected.end(), secondPort.begin(), secondPort.end());
    EXPECT_EQ(valuesOf(rec.progress), expected);
    EXPECT_EQ(rec.progress[0].portName, second.name());
    EXPECT_EQ(rec.progress[64].portName, first.name());
    EXPECT_TRUE(rec.hasFinal());
    ASSERT_TRUE(VorelWirelessSystem::connection());
    EXPECT_EQ(VorelWirelessSystem::connection()->getName(), first.name());
    // The empty port took remote control and found nothing: released before it closed.
    EXPECT_EQ(empty.requestCount(0, 'A'), 2);
    EXPECT_FALSE(empty.isRemoteControl());
}

// Ports that cannot be opened, or stay silent to the remote-control command, give
// no records but still count in the progress of the port that answers.
TEST_F(ScanTest, RefusedAndSilentPortsAreSkipped)
{
    std::vector<SimChannelSpec> all;
    for (int a = 1; a <= 64; ++a)
        all.push_back({a, a % 2 ? "DUV-8" : "DUV-7"});
    auto full = makeBus(all, 0.0);
    orvane::sim::SimBus silentBus{orvane::sim::SimScenario{}};
    SimPort refused(QStringLiteral("sim://refused"), nullptr);
    SimPort silent(QStringLiteral("sim://silent"), &silentBus, [](const QByteArray&) { return true; });
    SimPort answering(QStringLiteral("sim://full"), full.get());
    usePorts({refused.name(), silent.name(), answering.name()});

    ScanRecorder rec;
    scan(rec);
    EXPECT_EQ(rec.announced.size(), 64u);
    EXPECT_EQ(valuesOf(rec.progress), progressValues(2, 1, 64));
    EXPECT_TRUE(rec.hasFinal());
    EXPECT_EQ(VorelWirelessSystem::getFoundChannelCount(), 64);
    EXPECT_TRUE(silentBus.trafficLog().isEmpty());
}

// Ports named by the operator are the only ones tried, in their order, each
// once; without a name every enumerated port is tried.
TEST_F(ScanTest, NamedPortsOnly)
{
    usePorts({"COM1", "sim://b", "COM2"});
    EXPECT_EQ(VorelWirelessSystem::portsToTry(), (QStringList{"COM1", "sim://b", "COM2"}));
    VorelWirelessSystem::setPreferredPorts({"sim://b", "tcp://127.0.0.1:4001", "sim://b"});
    EXPECT_EQ(VorelWirelessSystem::portsToTry(), (QStringList{"sim://b", "tcp://127.0.0.1:4001"}));
    VorelWirelessSystem::resetForTests();
    EXPECT_TRUE(VorelWirelessSystem::preferredPorts().isEmpty());
}

// A named port that fails ends the scan with nothing found; the bus on the
// machine's other port is never opened.
TEST_F(ScanTest, AFailingNamedPortFallsBackToNothing)
{
    auto bus = makeBus({{3}});
    SimPort port(QStringLiteral("sim://other"), bus.get());
    usePorts({port.name()});
    VorelWirelessSystem::setPreferredPorts({"tcp://127.0.0.1:1"});
    ScanRecorder rec;
    scan(rec);
    EXPECT_TRUE(rec.announced.empty());
    EXPECT_TRUE(rec.hasFinal());
    EXPECT_TRUE(bus->trafficLog().isEmpty()) << "the unnamed port was opened";
}

// The remote-control broadcast is sent again after a lost reply, three times
// in all; a clean bus sees it once, and three losses give up on the port.
TEST_F(ScanTest, RemoteControlBroadcastIsTriedThreeTimes)
{
    const struct {
        int lost;
        int broadcasts;
        bool found;
    } cases[] = {{0, 1, true}, {2, 3, true}, {3, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        VorelWirelessSystem::resetForTests();
        // A filled bus: no address waits out the read time-out.
        std::vector<SimChannelSpec> all;
        for (int a = 1; a <= 64; ++a)
            all.push_back({a});
        auto bus = makeBus(all, 0.0);
        SimPort port(QStringLiteral("sim://bus"), bus.get());
        usePorts({port.name()});
        int seen = 0;
        // The reply to each of the first `lost` broadcasts is dropped.
        QObject::connect(bus.get(), &orvane::sim::SimBus::requestReceived, bus.get(),
                         [&](const orvane::sim::SimTrafficEntry& e) {
                             orvane::sim::SimFaults f;
                             if (e.letter == 'A' && e.address == 0)
                                 f.dropReplies = ++seen <= c.lost ? 1.0 : 0.0;
                             bus->setFaults(f);
                         });
        ScanRecorder rec;
        scan(rec);
        EXPECT_EQ(bus->requestCount(0, 'A'), c.broadcasts);
        EXPECT_EQ(rec.announced.size(), c.found ? 64u : 0u);
        EXPECT_TRUE(rec.hasFinal());
    }
}

// A port whose receivers took remote control but gave the scan no channel (a
// bus that answers the broadcast and no model read, or a scan stopped before
// the first channel) is released before it is closed.
TEST_F(ScanTest, APortWithoutChannelsIsReleasedBeforeItCloses)
{
    const struct {
        const char* name;
        bool stopAt10;
    } cases[] = {{"silent channels", false}, {"stopped before the first channel", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VorelWirelessSystem::resetForTests();
        auto bus = makeBus({{12}});
        if (!c.stopAt10)
            bus->setChannelOnline(12, false);
        SimPort port(QStringLiteral("sim://bus"), bus.get());
        usePorts({port.name()});
        QList<QByteArray> requests;
        QObject::connect(bus.get(), &orvane::sim::SimBus::requestReceived, bus.get(),
                         [&](const orvane::sim::SimTrafficEntry& e) {
                             requests.append(e.address == 0 ? QByteArray("#00A") : QByteArray(1, e.letter));
                             if (c.stopAt10 && e.address == 10 && e.letter == 'A')
                                 VorelWirelessSystem::stopScanChannel();
                         });
        ScanRecorder rec;
        scan(rec);
        spin(50ms);
        EXPECT_TRUE(rec.announced.empty());
        EXPECT_FALSE(VorelWirelessSystem::connection());
        EXPECT_FALSE(bus->isRemoteControl());
        EXPECT_EQ(bus->requestCount(0, 'A'), 2);
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.back(), "#00A");
    }
}

TEST_F(ScanTest, StopDuringAddress10)
{
    auto bus = makeBus({{3}, {12}});
    SimPort port(QStringLiteral("sim://bus"), bus.get());
    usePorts({port.name()});
    bool scanningRightAfterStop = true;
    QObject::connect(bus.get(), &orvane::sim::SimBus::requestReceived, bus.get(),
                     [&](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 10 && e.letter == 'A') {
                             VorelWirelessSystem::stopScanChannel();
                             scanningRightAfterStop = VorelWirelessSystem::isScanning();
                         }
                     });
    ScanRecorder rec;
    scan(rec);
    spin(50ms);
    EXPECT_FALSE(scanningRightAfterStop);
    EXPECT_EQ(valuesOf(rec.progress, true), progressValues(0, 1, 9));
    EXPECT_FALSE(rec.hasFinal());
    EXPECT_EQ(rec.announced, std::vector<int>{3});
    EXPECT_EQ(bus->requestCount(11, 'A'), 0);
    // A channel was found before the stop: its link is kept.
    EXPECT_TRUE(VorelWirelessSystem::getChannel(3));
}

// A new scan started while a stopped one still waits for a reply waits for it to
// end: the two never talk on the ports at the same time.
TEST_F(ScanTest, RestartWhileTheStoppedLoopStillWaits)
{
    std::vector<SimChannelSpec> all;
    for (int a = 1; a <= 64; ++a)
        all.push_back({a});
    auto bus = makeBus(all, 20.0); // slow replies: the old loop is caught mid-exchange
    SimPort port(QStringLiteral("sim://bus"), bus.get());
    usePorts({port.name()});

    ScanRecorder first;
    bool firstEnded = false;
    auto firstTask = VorelWirelessSystem::startScanChannel(first.onChannel(), first.onProgress());
    auto watcher = [](QCoro::Task<void> t, bool* ended) -> QCoro::Task<void> {
        co_await std::move(t);
        *ended = true;
    }(std::move(firstTask), &firstEnded);
    ASSERT_TRUE(spinUntil([&] { return bus->requestCount(2, 'A') > 0; }));
    VorelWirelessSystem::stopScanChannel();
    EXPECT_FALSE(VorelWirelessSystem::isScanning());

    bool openedWhileOldLoopRan = false;
    port.setOnOpen([&] { openedWhileOldLoopRan = openedWhileOldLoopRan || !firstEnded; });
    ScanRecorder second;
    auto secondTask = VorelWirelessSystem::startScanChannel(second.onChannel(), second.onProgress());
    EXPECT_TRUE(VorelWirelessSystem::isScanning());
    EXPECT_FALSE(firstEnded);
    ASSERT_TRUE(spinUntil([&] { return port.opens() == 2; }));
    EXPECT_TRUE(firstEnded);
    EXPECT_FALSE(openedWhileOldLoopRan);
    // The old loop kept the link it had found channel 1 on; the new scan starts clean.
    EXPECT_FALSE(VorelWirelessSystem::connection());
    EXPECT_EQ(VorelWirelessSystem::getFoundChannelCount(), 0);

    ASSERT_TRUE(spinUntil([&] { return bus->requestCount(3, 'A') > 0; }));
    VorelWirelessSystem::stopScanChannel();
    run(std::move(secondTask));
    run(std::move(watcher));
    // Announcements reach the handlers asynchronously.
    ASSERT_TRUE(spinUntil([&] { return first.announced.size() >= 3; }));
    // The second call's handlers were not subscribed: the first call's report.
    EXPECT_TRUE(second.progress.empty());
    EXPECT_TRUE(second.announced.empty());
    EXPECT_GE(first.announced.size(), 3u);
    EXPECT_EQ(first.announced[0], 1);
    EXPECT_EQ(first.announced[1], 1); // channel 1 again, from the new scan
}

// A channel that answers the model read but not all three follow-up reads within
// five passes is not announced; its address still has a progress record, and
// the port is still the receivers' port.
TEST_F(ScanTest, GuaranteedReads)
{
    struct Case {
        const char* what;
        int dropFrequencyReads; // -1: all
        bool registered;
    };
    const Case cases[] = {
        {"answers only in the fifth pass", 4, true},
        {"never answers the frequency read", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorelWirelessSystem::resetForTests();
        auto bus = makeBus({{1}});
        int dropped = 0;
        int frequencyReads = 0;
        SimPort port(QStringLiteral("sim://bus"), bus.get(), [&](const QByteArray& request) {
            if (!request.startsWith("%01E"))
                return false;
            ++frequencyReads;
            if (c.dropFrequencyReads >= 0 && dropped >= c.dropFrequencyReads)
                return false;
            ++dropped;
            return true;
        });
        usePorts({port.name()});
        ScanRecorder rec;
        // Stop after address 2: the rest of the bus is silent and only costs time.
        auto task = VorelWirelessSystem::startScanChannel(rec.onChannel(), [&](const VorelScanStatus& s) {
            rec.progress.push_back(s);
            if (s.progress >= 2 / 64.0)
                VorelWirelessSystem::stopScanChannel();
        });
        run(std::move(task));
        spin(10ms);
        EXPECT_EQ(frequencyReads, 5); // four lost, or all five
        EXPECT_EQ(bus->requestCount(1, 'B'), 1); // read once, never again after success
        EXPECT_EQ(rec.announced, c.registered ? std::vector<int>{1} : std::vector<int>{});
        ASSERT_GE(rec.progress.size(), 1u);
        EXPECT_EQ(rec.progress[0].progress, 1 / 64.0);
        EXPECT_EQ(VorelWirelessSystem::getFoundAddressList(), c.registered ? QList<int>{1} : QList<int>{});
        EXPECT_TRUE(VorelWirelessSystem::connection()); // the receivers' port is kept either way
    }
}

// The adapter is pulled in the middle of a scan: no link is held yet.
TEST_F(ScanTest, AdapterRemovedDuringTheScan)
{
    auto bus = makeBus({{2}});
    SimPort port(QStringLiteral("sim://bus"), bus.get());
    usePorts({port.name()});
    std::vector<VorelError> errors;
    VorelWirelessSystem::setErrorListener([&](const VorelError& e) {
        errors.push_back(e);
        VorelWirelessSystem::stopScanChannel(); // as the scanner panel does
    });
    VorelWirelessSystem::setErrorListener([&](const VorelError&) { ADD_FAILURE() << "second listener"; });
    QObject::connect(bus.get(), &orvane::sim::SimBus::requestReceived, bus.get(),
                     [&](const orvane::sim::SimTrafficEntry& e) {
                         if (e.address == 5 && e.letter == 'A')
                             bus->unplug();
                     });
    ScanRecorder rec;
    scan(rec);
    ASSERT_TRUE(spinUntil([&] { return !errors.empty(); }, 2000ms));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], (VorelError{1, QStringLiteral("USB <--> Serial")}));
    EXPECT_FALSE(rec.hasFinal());
    EXPECT_EQ(rec.announced, std::vector<int>{2});
}

TEST_F(ScanTest, ErrorListenerRules)
{
    // A device server that goes away mid-scan: a socket error, with its message.
    // `heard` is the listener that must hear the error; without one, the test
    // proves over a short window that nobody does.
    const auto serverLostDuringScan = [&](const std::vector<VorelError>* heard) {
        const size_t before = heard ? heard->size() : 0;
        orvane::sim::SimServer server{orvane::sim::SimScenario{}};
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        usePorts({server.url()});
        ScanRecorder rec;
        auto task = VorelWirelessSystem::startScanChannel(rec.onChannel(), rec.onProgress());
        ASSERT_TRUE(spinUntil([&] { return server.hasClient(); }));
        ASSERT_TRUE(spinUntil([&] { return server.bus()->isRemoteControl(); }));
        server.close();
        if (heard)
            EXPECT_TRUE(spinUntil([&] { return heard->size() > before; }));
        else
            spin(100ms);
        VorelWirelessSystem::stopScanChannel();
        run(std::move(task));
        spin(20ms);
    };

    std::vector<VorelError> first;
    std::vector<VorelError> second;
    VorelWirelessSystem::setErrorListener([&](const VorelError& e) { first.push_back(e); });
    VorelWirelessSystem::setErrorListener([&](const VorelError& e) { second.push_back(e); });
    serverLostDuringScan(&first);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, 2);
    EXPECT_FALSE(first[0].text.isEmpty());
    EXPECT_NE(first[0].text, QStringLiteral("USB <--> Serial"));
    EXPECT_TRUE(second.empty());

    // After a cancel the next registration takes effect.
    VorelWirelessSystem::cancelErrorListener();
    VorelWirelessSystem::setErrorListener([&](const VorelError& e) { second.push_back(e); });
    serverLostDuringScan(&second);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);

    // dispose forgets the error subscription too.
    VorelWirelessSystem::dispose();
    serverLostDuringScan(nullptr);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
}

} // namespace
} // namespace orvane::test

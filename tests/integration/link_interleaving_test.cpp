// Exchanges stay in call order and one at a time on the wire while a sweep
// runs: other traffic goes between two points, never into one, and the sweep
// ends cleanly when the adapter goes or the operator stops it.

#include "providers/freq_spectrum_notifier.h"
#include "providers/sim_rig.h"
#include "support/sim_link.h"

#include "support/case_names.h"
#include "vorel_connect/vorel_connect_threaded.h"

#include <QThread>

#include <algorithm>

#include <functional>
#include <vector>

using namespace orvane::test;

namespace {

constexpr int kSweepAddress = 1;
constexpr int kOtherAddress = 2;

// What the bus saw, in order: requests and the replies it sent.
struct WireEvent {
    bool request = false;
    QByteArray bytes;
};

struct InterleaveCase {
    const char* what;
    int atTune; // the sweep's tune (counted from 1) during which the action starts
    std::function<void(SimRig&, FreqSpectrumNotifier&, std::shared_ptr<VorelChannelNotifier>)> action;
    std::function<void(SimRig&, FreqSpectrumNotifier&, const QList<QByteArray>& requests)> check;
};

int indexOf(const QList<QByteArray>& requests, const QByteArray& r, int from = 0)
{
    for (int i = from; i < requests.size(); ++i)
        if (requests[i] == r)
            return i;
    return -1;
}

// The n-th tune of the sweep address in the request list (1-based), or -1.
int tuneIndex(const QList<QByteArray>& requests, int n)
{
    int seen = 0;
    for (int i = 0; i < requests.size(); ++i)
        if (requests[i].startsWith("#01E") && ++seen == n)
            return i;
    return -1;
}

int tunes(const QList<QByteArray>& requests)
{
    int n = 0;
    for (const auto& r : requests)
        n += r.startsWith("#01E");
    return n;
}

QCoro::Task<> detached(QCoro::Task<bool> t) { co_await std::move(t); }

const InterleaveCase kCases[] = {
    {"a poll between sweep points", 10,
     [](SimRig&, FreqSpectrumNotifier&, std::shared_ptr<VorelChannelNotifier>) {
         auto other = VorelWirelessSystem::getChannel(kOtherAddress);
         QCoro::connect(detached(other->readAdcValue()), qApp, [] {});
     },
     [](SimRig&, FreqSpectrumNotifier& s, const QList<QByteArray>& requests) {
         const int poll = indexOf(requests, "%02N");
         ASSERT_GE(poll, 0);
         // Queued while tune 10 was on the wire: right after it, before tune 11.
         EXPECT_EQ(poll, tuneIndex(requests, 10) + 1);
         EXPECT_EQ(poll + 1, tuneIndex(requests, 11));
         EXPECT_EQ(s.measuredSpotCount(), 41) << "no point lost to the poll";
     }},
    {"a dialog write to the swept receiver during the sweep", 20,
     [](SimRig&, FreqSpectrumNotifier&, std::shared_ptr<VorelChannelNotifier>) {
         auto swept = VorelWirelessSystem::getChannel(kSweepAddress);
         QCoro::connect(detached(swept->writeMute(true)), qApp, [] {});
     },
     [](SimRig& rig, FreqSpectrumNotifier& s, const QList<QByteArray>& requests) {
         const int write = indexOf(requests, "#01B1");
         ASSERT_GE(write, 0);
         EXPECT_EQ(write, tuneIndex(requests, 20) + 1);
         EXPECT_EQ(write + 1, tuneIndex(requests, 21));
         EXPECT_TRUE(rig.bus->channel(kSweepAddress)->isMute());
         EXPECT_EQ(s.measuredSpotCount(), 41);
     }},
    {"a stop between points", 12,
     [](SimRig&, FreqSpectrumNotifier& s, std::shared_ptr<VorelChannelNotifier> ch) { s.stopSpectrum(ch.get()); },
     [](SimRig&, FreqSpectrumNotifier& s, const QList<QByteArray>& requests) {
         // The point on the wire completes and is kept; no further tune goes out.
         EXPECT_EQ(tunes(requests), 12);
         EXPECT_EQ(s.measuredSpotCount(), 11) << "the first point twice, then ten more";
         EXPECT_DOUBLE_EQ(s.frequency, 470.25);
     }},
    {"the adapter pulled mid-sweep", 15,
     [](SimRig& rig, FreqSpectrumNotifier&, std::shared_ptr<VorelChannelNotifier>) {
         // As the scanner panel does: the link's failure clears the found channels.
         VorelWirelessSystem::setErrorListener([](const VorelError&) { VorelWirelessSystem::clearScanResult(); });
         rig.bus->unplug();
     },
     [](SimRig&, FreqSpectrumNotifier& s, const QList<QByteArray>& requests) {
         VorelWirelessSystem::cancelErrorListener();
         EXPECT_EQ(tunes(requests), 15) << "an unplugged bus hears nothing more";
         // The tune on the wire when the adapter went is lost; the sweep ends
         // with the link instead of waiting out every remaining point.
         EXPECT_EQ(s.measuredSpotCount(), 13);
         EXPECT_EQ(VorelWirelessSystem::connection(), nullptr);
     }},
};

} // namespace

namespace {

// Each case runs with the link's engine beside the simulator (on the UI thread)
// and on a thread of its own, where the sweep runs as a job.
class LinkInterleavingTest : public HolderTest,
                             public ::testing::WithParamInterface<std::tuple<InterleaveCase, bool>>
{
protected:
    void TearDown() override
    {
        VorelConnectInProcess::setEngineOnOwnThread(false);
        HolderTest::TearDown();
    }
};

TEST_P(LinkInterleavingTest, OneExchangeAtATimeInCallOrder)
{
    const InterleaveCase& c = std::get<0>(GetParam());
    VorelConnectInProcess::setEngineOnOwnThread(std::get<1>(GetParam()));
    scan(addressRange(1, 63), 0.0, smallSweepBand);
    ASSERT_EQ(dynamic_cast<VorelConnectThreaded*>(VorelWirelessSystem::connection().get()) != nullptr,
              std::get<1>(GetParam()));
    auto ch = holder(kSweepAddress)->shared();
    run(ch->initForSpectrumHome());
    auto spectrum = VorelProviders::getSpectrumProvider(*ref, kSweepAddress)->shared();
    run(spectrum->initWithAddress(kSweepAddress));

    std::vector<WireEvent> wire;
    QList<QByteArray> requests;
    int tune = 0;
    bool acted = false;
    auto* bus = rig->bus.get();
    QObject::connect(bus, &orvane::sim::SimBus::transmit, bus, [&](const QByteArray& b) { wire.push_back({false, b}); });
    QObject::connect(bus, &orvane::sim::SimBus::requestReceived, bus, [&](const orvane::sim::SimTrafficEntry& e) {
        wire.push_back({true, e.request});
        requests.append(e.request);
        if (e.address == kSweepAddress && e.request.startsWith("#01E") && ++tune == c.atTune && !acted) {
            acted = true;
            // Posted: the action starts while this tune is on the wire, not inside the bus.
            QMetaObject::invokeMethod(
                qApp, [&] { c.action(*rig, *spectrum, ch); }, Qt::QueuedConnection);
        }
    });

    run(spectrum->runSpectrum(ch, false, 25));
    spin(std::chrono::milliseconds(100)); // the last queued exchange, if any, ends

    ASSERT_TRUE(acted);
    EXPECT_EQ(spectrum->chartState, SpectrumChartState::finish);
    // On the wire: never a request before the previous one was answered.
    bool awaiting = false;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (wire[i].request) {
            EXPECT_FALSE(awaiting) << "request " << wire[i].bytes.toStdString() << " overlaps the one before";
            awaiting = true;
        } else {
            awaiting = false;
        }
    }
    c.check(*rig, *spectrum, requests);
}

INSTANTIATE_TEST_SUITE_P(Link, LinkInterleavingTest, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                             return testIdFrom(std::get<0>(info.param).what)
                                    + (std::get<1>(info.param) ? "_EngineOnItsOwnThread" : "");
                         });

// A link closed with exchanges still queued: each ends with a failure, resumed
// on the UI thread, and nothing more is written; with the engine beside the
// peer and on a thread of its own.
class LinkDisposeTest : public ::testing::TestWithParam<bool> {};

TEST_P(LinkDisposeTest, QueuedExchangesEndWithAFailureOnTheUiThread)
{
    // A receiver that hears but never answers: the first exchange waits for its reply.
    auto written = std::make_shared<int>(0);
    auto peer = std::make_unique<VorelConnectInProcess>([written](const QByteArray&) { ++*written; });
    std::shared_ptr<VorelConnect> link = GetParam() ? std::shared_ptr<VorelConnect>(std::make_shared<VorelConnectThreaded>(std::move(peer)))
                                                    : std::shared_ptr<VorelConnect>(std::move(peer));
    ASSERT_TRUE(run(link->open(QStringLiteral("silent"))));

    struct Outcome {
        bool done = false;
        VorelCmdStatus status = VorelCmdStatus::success;
        bool onUiThread = false;
    };
    std::vector<Outcome> outcomes(4);
    auto sendOne = [](std::shared_ptr<VorelConnect> l, QString request, Outcome* o) -> QCoro::Task<> {
        // A long time-out: however late this machine runs, the first exchange is
        // still waiting when the link closes.
        const VorelCommand c = co_await l->send(std::move(request), 5000, 20);
        o->status = c.status;
        o->onUiThread = QThread::currentThread() == qApp->thread();
        o->done = true;
    };
    for (int i = 0; i < 4; ++i) {
        auto t = sendOne(link, QStringLiteral("%0%1N\r").arg(i + 1), &outcomes[size_t(i)]);
        QCoro::connect(std::move(t), qApp, [] {});
    }
    // The first is on the wire, three wait for the link.
    ASSERT_TRUE(spinUntil([&] { return *written >= 1; }));
    spin(std::chrono::milliseconds(5));
    ASSERT_EQ(*written, 1);
    link->close();
    link.reset();
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; });
    }));
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.status, VorelCmdStatus::unknown);
        EXPECT_TRUE(o.onUiThread);
    }
    spin(std::chrono::milliseconds(60));
    EXPECT_EQ(*written, 1) << "nothing written after the close";
}

INSTANTIATE_TEST_SUITE_P(Link, LinkDisposeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "EngineOnItsOwnThread" : "EngineBeside"; });

} // namespace

// A link whose exchange engine runs on a thread of its own: a sweep keeps the
// wire's pace whatever the UI thread does, stops between points, ends with the
// link; other exchanges go between two points; a closed link leaves nobody waiting.

#include "vorel_connect/vorel_connect_socket.h"
#include "vorel_connect/vorel_connect_threaded.h"

#include "support/test_support.h"
#include "support/threaded_device_server.h"

#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using orvane::test::run;
using orvane::test::spin;
using orvane::test::spinUntil;
using orvane::test::ThreadedDeviceServer;
using namespace std::chrono_literals;

namespace {

constexpr VorelCalibration kCalibration{0x20, 0x80, 0x20, 0x80};

int adcAt(qint64 khz)
{
    return 0x20 + int((khz / kVorelTuneStepKhz) % 0x60);
}

// A DUV-8 at address 01 whose level tells where it stands, so that a reply filed
// under another frequency shows; any other request gets "$<address>OK".
QByteArray levelReply(const QByteArray& request)
{
    if (!request.startsWith("#01E"))
        return request.size() >= 3 ? "$" + request.mid(1, 2) + "OK\r" : QByteArray();
    const qint64 khz = request.mid(4).toLongLong(nullptr, 16) * kVorelTuneStepKhz;
    return "$0150" + QByteArray::number(adcAt(khz), 16).rightJustified(2, '0').toUpper() + "0010\r";
}

double expectedDbuv(qint64 khz)
{
    return double(adcAt(khz) - kCalibration.aLow) / (kCalibration.aHigh - kCalibration.aLow) * 34.0 + 6.0;
}

VorelSweepJob sweepJob(qint64 lowKhz, qint64 highKhz)
{
    VorelSweepJob job;
    job.address = QStringLiteral("01");
    job.model = VorelModel::duv8;
    job.calibration = kCalibration;
    job.lowKhz = lowKhz;
    job.highKhz = highKhz;
    job.stepKhz = 25;
    job.startKhz = lowKhz;
    return job;
}

std::shared_ptr<VorelConnectThreaded> openOnItsOwnThread(const ThreadedDeviceServer& server,
                                                         VorelErrorCallback onError = {})
{
    auto link = std::make_shared<VorelConnectThreaded>(std::make_unique<VorelConnectSocket>());
    EXPECT_TRUE(run(link->open(server.portName(), std::move(onError))));
    return link;
}

int tunes(const std::vector<QByteArray>& requests)
{
    return int(std::count_if(requests.begin(), requests.end(), [](const QByteArray& r) { return r.startsWith("#01E"); }));
}

// What the sweep handed over, batch by batch, and on which thread.
struct Received
{
    std::vector<VorelSweepPoints> batches;
    bool allOnUiThread = true;

    int points() const
    {
        int n = 0;
        for (const auto& b : batches)
            n += int(b.size());
        return n;
    }
    std::vector<VorelSweepPoint> all() const
    {
        std::vector<VorelSweepPoint> out;
        for (const auto& b : batches)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    void take(VorelSweepPoints points)
    {
        allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
        batches.push_back(std::move(points));
    }
};

// A DUV-8 at 01 behind a device server on its own thread, a link to it with its
// engine on its own thread, and what a sweep hands over.
class LinkThreadSweep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        link = openOnItsOwnThread(server);
    }
    void TearDown() override
    {
        if (link)
            link->close();
    }

    ThreadedDeviceServer server{levelReply};
    std::shared_ptr<VorelConnectThreaded> link;
    std::shared_ptr<VorelSweepControl> control = std::make_shared<VorelSweepControl>();
    Received got;
};

TEST_F(LinkThreadSweep, AUiStallMidSweepCostsNoPointNoTimeOutAndNoExtraCommand)
{
    bool stalled = false;
    // 200 steps of 25 kHz; the UI thread is held 300 ms once a quarter is in.
    run(link->runSweep(sweepJob(470000, 474975), control, [&](VorelSweepPoints points) {
        got.take(std::move(points));
        if (!stalled && got.points() >= 50) {
            stalled = true;
            std::this_thread::sleep_for(300ms);
        }
    }));

    const auto requests = server.requests();
    // The first point twice (it settles the receiver), then every step; the top is a step.
    EXPECT_EQ(tunes(requests), 201);
    EXPECT_EQ(int(requests.size()), 201) << "no other command went out";
    EXPECT_EQ(control->tunesSent.load(), 201);
    ASSERT_EQ(got.points(), 201) << "every tune answered in time and handed over";
    EXPECT_TRUE(got.allOnUiThread);
    const auto points = got.all();
    EXPECT_EQ(points[0].khz, 470000);
    for (int i = 1; i < int(points.size()); ++i) {
        EXPECT_EQ(points[size_t(i)].khz, 470000 + qint64(i - 1) * 25) << i;
        EXPECT_DOUBLE_EQ(points[size_t(i)].strengthDbuv(), expectedDbuv(points[size_t(i)].khz)) << i;
    }
    // What the worker measured during the stall came over together afterwards.
    const auto largest = std::max_element(got.batches.begin(), got.batches.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    EXPECT_GT(largest->size(), 1u);
}

TEST_F(LinkThreadSweep, AStopEndsTheSweepBetweenPointsAndHandsOverThePointOnTheWire)
{
    // A busy machine may hold the device server past a point's usual 80 ms; a
    // point lost to that would read as one the stop failed to hand over.
    // A long band: the worker runs on while a busy machine holds the UI thread
    // back from the stop, and must still be far from the end when it comes.
    auto job = sweepJob(470000, 952000);
    job.pointTimeoutMs = 2000;
    run(link->runSweep(job, control, [&](VorelSweepPoints points) {
        got.take(std::move(points));
        if (got.points() >= 20)
            control->stop = true;
    }));
    const int sent = tunes(server.requests());
    EXPECT_LT(sent, (952000 - 470000) / 25 + 2) << "the stop ended the sweep early";
    EXPECT_EQ(sent, control->tunesSent.load());
    EXPECT_EQ(got.points(), sent) << "every answered tune was handed over, the last one too";
    spin(50ms);
    EXPECT_EQ(tunes(server.requests()), sent) << "nothing went out after the sweep ended";
}

// The owner closing the link, or the device server going away (the owner then
// closes, as the scanner does): the sweep ends, nothing more is written.
TEST(LinkThread, ASweepEndsWithItsLink)
{
    struct Case
    {
        const char* what;
        bool dropConnection;
    };
    for (const Case c : {Case{"closed by its owner", false}, Case{"device server gone", true}}) {
        SCOPED_TRACE(c.what);
        ThreadedDeviceServer server(levelReply);
        ASSERT_TRUE(server.listening());
        std::shared_ptr<VorelConnectThreaded> link;
        int errors = 0;
        link = openOnItsOwnThread(server, [&](const VorelLinkError& e) {
            ++errors;
            EXPECT_TRUE(e.isNetworkSocketError());
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            link->close();
        });
        auto control = std::make_shared<VorelSweepControl>();
        Received got;
        int sentAtClose = -1;
        auto sweep = link->runSweep(sweepJob(470000, 952000), control, [&](VorelSweepPoints points) {
            got.take(std::move(points));
            if (got.points() >= 20 && sentAtClose < 0) {
                if (c.dropConnection)
                    server.dropConnection();
                else
                    link->close();
                // The worker's own count once the close returned (or the server let
                // go): the server's count lags behind it by the tunes still on their
                // way, which a slow machine makes more than one.
                sentAtClose = control->tunesSent.load();
            }
        });
        run(std::move(sweep));
        EXPECT_FALSE(link->isOpen());
        spin(100ms);
        const int sent = tunes(server.requests());
        EXPECT_LE(sent, sentAtClose) << "nothing written once the close returned";
        EXPECT_EQ(errors, c.dropConnection ? 1 : 0);
        EXPECT_TRUE(got.allOnUiThread);
    }
}

// Exchanges asked for during a sweep go between two points, each one answered.
QCoro::Task<> pollDuringSweep(std::shared_ptr<VorelConnect> link, std::vector<VorelCommand>* out)
{
    for (int i = 0; i < 5; ++i) {
        auto exchange = link->send(QStringLiteral("%02N\r"), 80);
        out->push_back(co_await std::move(exchange));
    }
}

TEST_F(LinkThreadSweep, ExchangesGoBetweenSweepPoints)
{
    std::vector<VorelCommand> polls;
    bool started = false;
    run(link->runSweep(sweepJob(470000, 472500), control, [&](VorelSweepPoints points) {
        got.take(std::move(points));
        if (!started) {
            started = true;
            QCoro::connect(pollDuringSweep(link, &polls), qApp, [] {});
        }
    }));
    ASSERT_TRUE(spinUntil([&] { return polls.size() == 5u; }));
    for (const VorelCommand& p : polls) {
        EXPECT_EQ(p.status, VorelCmdStatus::success);
        EXPECT_EQ(p.received, QStringLiteral("$02OK"));
    }
    const auto requests = server.requests();
    EXPECT_EQ(tunes(requests), 102);
    EXPECT_EQ(got.points(), 102) << "no point lost to the polls";
    // Polls sit between tunes: never two tunes' worth of answers mixed up.
    const auto all = got.all();
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_DOUBLE_EQ(all[i].strengthDbuv(), expectedDbuv(all[i].khz)) << i;
}

// Closed with exchanges waiting (for their reply, for their turn): each ends at
// once with `unknown`, resumed on the UI thread; the worker writes nothing more;
// the link then goes with its thread.
TEST(LinkThread, ClosingWithExchangesWaitingEndsEachOnTheUiThread)
{
    ThreadedDeviceServer server([](const QByteArray&) { return QByteArray(); }); // hears, never answers
    ASSERT_TRUE(server.listening());
    auto link = openOnItsOwnThread(server);
    struct Outcome
    {
        bool done = false;
        VorelCmdStatus status = VorelCmdStatus::success;
        bool onUiThread = false;
    };
    std::vector<Outcome> outcomes(4);
    auto sendOne = [](std::shared_ptr<VorelConnect> l, QString request, Outcome* o) -> QCoro::Task<> {
        const VorelCommand c = co_await l->send(std::move(request), 5000, 20);
        o->status = c.status;
        o->onUiThread = QThread::currentThread() == qApp->thread();
        o->done = true;
    };
    for (int i = 0; i < 4; ++i)
        QCoro::connect(sendOne(link, QStringLiteral("%0%1N\r").arg(i + 1), &outcomes[size_t(i)]), qApp, [] {});
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() >= 1u; }));
    spin(20ms);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(link->waitingExchanges(), 4);
    link->close();
    // At once, within the close.
    for (const Outcome& o : outcomes) {
        EXPECT_TRUE(o.done);
        EXPECT_EQ(o.status, VorelCmdStatus::unknown);
        EXPECT_TRUE(o.onUiThread);
    }
    EXPECT_EQ(link->waitingExchanges(), 0);
    std::weak_ptr<VorelConnectThreaded> weak = link;
    link.reset();
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
    spin(50ms);
    EXPECT_EQ(server.requests().size(), 1u) << "nothing written after the close";
}

} // namespace

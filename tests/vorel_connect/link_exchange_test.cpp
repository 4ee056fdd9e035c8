// The exchange engine over an in-process transport: framing, reply assembly,
// time-outs, the broadcast rule, call order, pauses, sequence numbers.

#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_connect_serial.h"
#include "vorel_connect/vorel_connect_socket.h"
#include "vorel_connect/vorel_connect_threaded.h"

#include "sim/sim_bus.h"
#include "support/case_names.h"
#include "support/sim_link.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using orvane::test::run;
using orvane::test::spin;
using orvane::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// Bytes the peer sends back, `afterMs` after it saw the request.
struct Chunk
{
    int afterMs;
    QByteArray bytes;
};

// A peer that answers every request with a fixed script and logs what it saw.
class ScriptedPeer
{
public:
    ScriptedPeer()
    {
        link = std::make_shared<VorelConnectInProcess>();
        QPointer<VorelConnectInProcess> weak = link.get();
        clock.start();
        link->setPeer([this, weak](const QByteArray& bytes) {
            writes.push_back(bytes);
            writeTimesMs.push_back(clock.elapsed());
            const std::vector<Chunk> chunks = script ? script(bytes) : std::vector<Chunk>{};
            for (const Chunk& c : chunks) {
                QTimer::singleShot(c.afterMs, Qt::PreciseTimer, [weak, c, delivered = delivered] {
                    if (!weak) {
                        ++*delivered;
                        return;
                    }
                    weak->deliver(c.bytes);
                    // Counted once the link has taken the bytes (its delivery is queued too).
                    QMetaObject::invokeMethod(weak, [delivered] { ++*delivered; }, Qt::QueuedConnection);
                });
            }
        });
        EXPECT_TRUE(run(link->open(QStringLiteral("scripted"))));
    }

    std::shared_ptr<VorelConnectInProcess> link;
    std::function<std::vector<Chunk>(const QByteArray&)> script;
    std::vector<QByteArray> writes;
    std::vector<qint64> writeTimesMs;
    QElapsedTimer clock;
    // Chunks the link has taken so far (outlives the peer: a late chunk may fire after it).
    std::shared_ptr<int> delivered = std::make_shared<int>(0);
};

struct ExchangeCase
{
    const char* name;
    QString request;
    int timeout;
    std::vector<Chunk> reply;
    VorelCmdStatus status;
    QString received;
};
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

const QString kModelRead = QStringLiteral("%01A\r");

const ExchangeCase kExchangeCases[] = {
    {"reply in three chunks", kModelRead, 80, {{0, "$01"}, {5, "D07"}, {10, "\r"}},
     VorelCmdStatus::success, "$01D07"},
    {"whole reply at once", kModelRead, 80, {{0, "$01D07\r"}}, VorelCmdStatus::success, "$01D07"},
    {"foreign reply first, then ours", kModelRead, 80, {{0, "$02XYZ\r"}, {5, "$01ABC\r"}},
     VorelCmdStatus::success, "$01ABC"},
    {"foreign reply's end and our start in one chunk", kModelRead, 80,
     {{0, "$02XY"}, {5, "Z\r$01A"}, {10, "BC\r"}}, VorelCmdStatus::success, "$01ABC"},
    {"only a foreign reply", kModelRead, 60, {{0, "$02XYZ\r"}}, VorelCmdStatus::timeout, "$02XYZ"},
    {"stray bytes before the start", kModelRead, 80, {{0, QByteArray("\x00\xff junk", 7) + "$01ABC\r"}},
     VorelCmdStatus::success, "$01ABC"},
    {"bytes after the CR are dropped", kModelRead, 80, {{0, "$01ABC\rxy"}}, VorelCmdStatus::success,
     "$01ABC"},
    {"two replies in one chunk: the last one counts", kModelRead, 80, {{0, "$01A\r$01B\r"}},
     VorelCmdStatus::success, "$01B"},
    {"CR before the start waits for more", kModelRead, 60, {{0, "\r$01"}}, VorelCmdStatus::timeout,
     "\r$01"},
    {"bare start and address is too short", QStringLiteral("%01A\r"), 60, {{0, "$0\r"}},
     VorelCmdStatus::timeout, "$0"},
    {"partial reply runs into the time-out", kModelRead, 60, {{0, "$01AB"}}, VorelCmdStatus::timeout,
     "$01AB"},
    {"no reply at all", kModelRead, 60, {}, VorelCmdStatus::timeout, ""},
    {"reply after the time-out is too late", kModelRead, 40, {{120, "$01ABC\r"}}, VorelCmdStatus::timeout,
     ""},
    {"broadcast with any bytes", QStringLiteral("#00A1\r"), 350, {{5, QByteArray("\x00\xfe", 2)}},
     VorelCmdStatus::success, QString::fromLatin1("\x00\xfe", 2)},
    {"broadcast without bytes", QStringLiteral("#00A1\r"), 80, {}, VorelCmdStatus::timeout, ""},
    {"default time-out: success after the write", kModelRead, -1, {}, VorelCmdStatus::success, ""},
    {"time-out 0: success even though a reply comes", kModelRead, 0, {{0, "$01ABC\r"}},
     VorelCmdStatus::success, ""},
    {"high bytes become Latin-1 characters", kModelRead, 80, {{0, "$01\xe9\xff\r"}},
     VorelCmdStatus::success, QString::fromLatin1("$01\xe9\xff")},
};

class ExchangeTable : public ::testing::TestWithParam<ExchangeCase>
{};

TEST_P(ExchangeTable, EndsWithStatusAndReplyText)
{
    const ExchangeCase& c = GetParam();
    ScriptedPeer peer;
    peer.script = [&](const QByteArray&) { return c.reply; };

    const VorelCommand cmd = run(peer.link->send(c.request, c.timeout));

    EXPECT_EQ(cmd.status, c.status);
    EXPECT_EQ(cmd.received, c.received) << VorelCommand::toHexString(cmd.received.toLatin1()).toStdString();
    EXPECT_EQ(cmd.command, c.request);
    EXPECT_EQ(cmd.timeout, c.timeout);
    EXPECT_EQ(cmd.completer, nullptr);
    ASSERT_EQ(peer.writes.size(), 1u);
    EXPECT_EQ(peer.writes[0], c.request.toLatin1());
    EXPECT_FALSE(peer.link->hasPendingCommand());
}

INSTANTIATE_TEST_SUITE_P(Link, ExchangeTable, ::testing::ValuesIn(kExchangeCases),
                         [](const auto& info) { return orvane::test::testIdFrom(info.param.name); });

TEST(LinkCommand, DerivesAddressAndBroadcastFromTheText)
{
    const VorelCommand read(QStringLiteral("%05A\r"), 80);
    EXPECT_EQ(read._address, QStringLiteral("05"));
    EXPECT_FALSE(read.isBroadcast);
    EXPECT_EQ(read.status, VorelCmdStatus::unknown);
    EXPECT_TRUE(read.received.isEmpty());
    EXPECT_EQ(read.sequence, 0);

    const VorelCommand all(QStringLiteral("#00A0\r"), 350);
    EXPECT_TRUE(all.isBroadcast);

    // Too short to carry an address: no crash, no broadcast.
    const VorelCommand shortText(QStringLiteral("%"), 80);
    EXPECT_FALSE(shortText.isBroadcast);
    EXPECT_TRUE(shortText._address.isEmpty());
}

TEST(LinkCommand, HexStringIsLowerCaseBlankSeparated)
{
    EXPECT_EQ(VorelCommand::toHexString(QByteArray("%01A\r")), QStringLiteral("25 30 31 41 0d"));
    EXPECT_EQ(VorelCommand::toHexString(QByteArray("\xff\x00", 2)), QStringLiteral("ff 00"));
    EXPECT_EQ(VorelCommand::toHexString(QByteArray()), QString());
}

TEST(LinkCommand, CharactersBeyondLatin1NeverForgeACarriageReturn)
{
    // U+010D's low byte is 0x0D: sent as-is it would end the request early.
    const VorelCommand cmd(QStringLiteral("#01C") + QChar(0x010D) + QStringLiteral("ABCDE\r"), 80);
    const QByteArray bytes = cmd.commandBytes();
    EXPECT_EQ(bytes.count('\r'), 1);
    EXPECT_TRUE(bytes.endsWith('\r'));
}

TEST(LinkExchange, ClosedLinkReturnsAtOnceWithUnknown)
{
    auto link = std::make_shared<VorelConnectInProcess>([](const QByteArray&) { FAIL() << "wrote while closed"; });
    // An eager coroutine that never suspends is ready on return: no wait, no pause.
    auto task = link->send(QStringLiteral("%01A\r"), 80, 500);
    ASSERT_TRUE(task.isReady());
    const VorelCommand cmd = run(std::move(task));
    EXPECT_EQ(cmd.status, VorelCmdStatus::unknown);
    EXPECT_TRUE(cmd.received.isEmpty());
    EXPECT_EQ(cmd.sequence, 0);
    EXPECT_EQ(link->nextSequence(), 1);

    // Opened, then closed again: same.
    ASSERT_TRUE(run(link->open(QStringLiteral("x"))));
    link->close();
    auto again = link->send(QStringLiteral("%01A\r"), 80);
    ASSERT_TRUE(again.isReady());
    EXPECT_EQ(run(std::move(again)).status, VorelCmdStatus::unknown);
}

// Sends and then records the result (a free function: lambda coroutines must
// not capture, their closure dies before the coroutine does).
QCoro::Task<> sendAndRecord(std::shared_ptr<VorelConnect> link, QString request, int timeout, int delay,
                            std::vector<VorelCommand>* out)
{
    VorelCommand c = co_await link->send(request, timeout, delay);
    out->push_back(c);
}

TEST(LinkExchange, ExchangesRunOneAtATimeInCallOrder)
{
    ScriptedPeer peer;
    int answered = 0;
    std::vector<int> answeredAtWrite;
    peer.script = [&](const QByteArray& req) {
        answeredAtWrite.push_back(answered);
        // Answer the address asked, a little later.
        QTimer::singleShot(3, [&] { ++answered; });
        return std::vector<Chunk>{{3, "$" + req.mid(1, 2) + "OK\r"}};
    };
    std::vector<VorelCommand> results;
    std::vector<QCoro::Task<>> tasks;
    const QStringList requests = {"%01A\r", "%02B\r", "#03B1\r", "%04N\r", "%05E\r"};
    for (const QString& r : requests)
        tasks.push_back(sendAndRecord(peer.link, r, 200, 0, &results));

    // Numbered at the call, before anyone got the link; only the first is on the wire.
    EXPECT_EQ(peer.writes.size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return qsizetype(results.size()) == requests.size(); }));

    for (int i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(peer.writes[i], requests[i].toLatin1());
        // Never a write while an earlier request is still unanswered.
        EXPECT_EQ(answeredAtWrite[i], i);
        EXPECT_EQ(results[i].sequence, i);
        EXPECT_EQ(results[i].status, VorelCmdStatus::success);
        EXPECT_EQ(results[i].received, "$" + requests[i].mid(1, 2) + "OK");
    }
}

TEST(LinkExchange, PauseAfterAnExchangeHoldsTheNextOneBack)
{
    ScriptedPeer peer;
    qint64 firstReplyAt = -1;
    peer.script = [&](const QByteArray& req) {
        if (req.startsWith("#00")) {
            firstReplyAt = peer.clock.elapsed() + 5;
            return std::vector<Chunk>{{5, "x"}};
        }
        return std::vector<Chunk>{{0, "$01OK\r"}};
    };
    std::vector<VorelCommand> results;
    auto first = sendAndRecord(peer.link, QStringLiteral("#00A1\r"), 350, 100, &results);
    auto second = sendAndRecord(peer.link, QStringLiteral("%01A\r"), 80, 0, &results);
    ASSERT_TRUE(spinUntil([&] { return results.size() == 2u; }));
    EXPECT_EQ(results[0].command, QStringLiteral("#00A1\r"));
    EXPECT_EQ(results[0].status, VorelCmdStatus::success);
    EXPECT_EQ(results[1].status, VorelCmdStatus::success);
    ASSERT_EQ(peer.writes.size(), 2u);
    // The second request went out only after the first exchange's pause.
    EXPECT_GE(peer.writeTimesMs[1] - firstReplyAt, 95);
}

TEST(LinkExchange, PauseFollowsATimeOutToo)
{
    ScriptedPeer peer;
    auto first = peer.link->send(QStringLiteral("%01A\r"), 30, 80);
    auto second = peer.link->send(QStringLiteral("%01A\r"), -1);
    run(std::move(second));
    EXPECT_EQ(run(std::move(first)).status, VorelCmdStatus::timeout);
    ASSERT_EQ(peer.writes.size(), 2u);
    EXPECT_GE(peer.writeTimesMs[1] - peer.writeTimesMs[0], 30 + 80 - 5);
}

TEST(LinkExchange, SequenceWrapsBeforeTheLargestValue)
{
    ScriptedPeer peer;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    peer.link->setNextSequenceForTesting(kMax - 1);
    const VorelCommand a = run(peer.link->send(QStringLiteral("%01A\r")));
    const VorelCommand b = run(peer.link->send(QStringLiteral("%01A\r")));
    EXPECT_EQ(a.sequence, kMax - 1);
    EXPECT_EQ(b.sequence, 0);
    EXPECT_EQ(peer.link->nextSequence(), 1);
}

TEST(LinkExchange, LateReplyIsDroppedWhenNothingIsPending)
{
    ScriptedPeer peer;
    peer.script = [](const QByteArray& req) {
        return req.startsWith("%01A") ? std::vector<Chunk>{{60, "$01LATE\r"}} : std::vector<Chunk>{};
    };
    EXPECT_EQ(run(peer.link->send(kModelRead, 20)).status, VorelCmdStatus::timeout);
    ASSERT_TRUE(spinUntil([&] { return *peer.delivered == 1; })); // the late reply arrives while nothing waits
    peer.script = [](const QByteArray& req) {
        return std::vector<Chunk>{{0, req.startsWith("%01E") ? "$014988\r" : "$01NEW1\r"}};
    };
    const VorelCommand next = run(peer.link->send(QStringLiteral("%01B\r"), 80));
    EXPECT_EQ(next.status, VorelCmdStatus::success);
    EXPECT_EQ(next.received, QStringLiteral("$01NEW1"));
}

// Replies carry only an address: after a time-out, the late reply must never
// answer a later command to that address, whenever it comes. That command takes
// only a reply of a length the late one cannot have; when its own replies look
// like the late one's, a probe read of another length goes first. A broadcast
// takes any bytes: it waits until the late reply has come or the line was quiet
// for one time-out.
TEST(LinkExchange, ALateReplyNeverAnswersTheNextCommandToItsAddress)
{
    // The model read times out (20 ms); its reply comes 30 ms after the write.
    const QByteArray lateModel = "$01810263C263C\r";
    {
        SCOPED_TRACE("another reply length: at once");
        ScriptedPeer peer;
        peer.script = [&](const QByteArray& req) {
            if (req.startsWith("%01A"))
                return std::vector<Chunk>{{30, lateModel}};
            return std::vector<Chunk>{{40, "$011051\r"}}; // after the late reply
        };
        EXPECT_EQ(run(peer.link->send(kModelRead, 20)).status, VorelCmdStatus::timeout);
        const VorelCommand next = run(peer.link->send(QStringLiteral("%01B\r"), 300));
        EXPECT_EQ(next.status, VorelCmdStatus::success);
        EXPECT_EQ(next.received, QStringLiteral("$011051"));
        ASSERT_EQ(peer.writes.size(), 2u);
        EXPECT_LT(peer.writeTimesMs[1] - peer.writeTimesMs[0], 30) << "sent before the late reply came";
    }
    {
        SCOPED_TRACE("the same reply length: a probe first");
        ScriptedPeer peer;
        int modelReads = 0;
        peer.script = [&](const QByteArray& req) {
            if (req.startsWith("%01A"))
                return ++modelReads == 1 ? std::vector<Chunk>{{30, lateModel}}
                                         : std::vector<Chunk>{{5, "$01810111111111\r"}};
            return std::vector<Chunk>{{40, "$014988\r"}};
        };
        EXPECT_EQ(run(peer.link->send(kModelRead, 20)).status, VorelCmdStatus::timeout);
        const VorelCommand next = run(peer.link->send(kModelRead, 300));
        EXPECT_EQ(next.status, VorelCmdStatus::success);
        EXPECT_EQ(next.received, QStringLiteral("$01810111111111"));
        ASSERT_EQ(peer.writes.size(), 3u);
        EXPECT_EQ(peer.writes[1], QByteArray("%01E\r"));
        EXPECT_LT(peer.writeTimesMs[1] - peer.writeTimesMs[0], 30) << "the probe does not wait for quiet";
        EXPECT_GE(peer.writeTimesMs[2] - peer.writeTimesMs[1], 40 - 2) << "the command follows the probe's reply";
    }
    {
        SCOPED_TRACE("broadcast");
        ScriptedPeer peer;
        peer.script = [&](const QByteArray& req) {
            if (req.startsWith("%01A"))
                return std::vector<Chunk>{{30, lateModel}};
            return std::vector<Chunk>{{60, "x"}};
        };
        EXPECT_EQ(run(peer.link->send(kModelRead, 20)).status, VorelCmdStatus::timeout);
        const VorelCommand next = run(peer.link->send(QStringLiteral("#00A0\r"), 300));
        EXPECT_EQ(next.status, VorelCmdStatus::success);
        EXPECT_EQ(next.received, QStringLiteral("x"));
        ASSERT_EQ(peer.writes.size(), 2u);
        EXPECT_GE(peer.writeTimesMs[1] - peer.writeTimesMs[0], 30 - 2) << "not before the late reply came";
    }
}

// A probe that goes unanswered leaves the command unsent (it ends as a time-out);
// the next command probes with a length not yet owed, and every further
// unanswered probe adds its own. With every probe's length owed, the line's
// quiet is the last resort. Once a probe is answered, the address is clean.
TEST(LinkExchange, AnUnansweredProbeLeavesTheCommandUnsentAndTheNextOneProbesAnew)
{
    ScriptedPeer peer;
    bool silent = true;
    peer.script = [&](const QByteArray& req) {
        if (silent)
            return std::vector<Chunk>{};
        if (req.startsWith("%01E"))
            return std::vector<Chunk>{{0, "$014988\r"}};
        if (req.startsWith("%01N"))
            return std::vector<Chunk>{{0, "$0101234567\r"}};
        return std::vector<Chunk>{{0, "$01\r"}}; // a write's acknowledgement
    };
    const QString muteWrite = QStringLiteral("#01B1\r");
    EXPECT_EQ(run(peer.link->send(muteWrite, 20)).status, VorelCmdStatus::timeout);
    QList<QByteArray> expected{"#01B1\r"};
    // Silent: each further command is held back by its probe: E, then F, then A.
    for (const char* probe : {"%01E\r", "%01F\r", "%01A\r"}) {
        const VorelCommand cmd = run(peer.link->send(muteWrite, 20));
        EXPECT_EQ(cmd.status, VorelCmdStatus::timeout);
        EXPECT_TRUE(cmd.received.isEmpty());
        expected.append(probe);
    }
    EXPECT_EQ(QList<QByteArray>(peer.writes.begin(), peer.writes.end()), expected);

    // Every probe's length is owed: after a time-out of quiet the command goes out as it is.
    silent = false;
    const qint64 before = peer.clock.elapsed();
    EXPECT_EQ(run(peer.link->send(muteWrite, 80)).status, VorelCmdStatus::success);
    EXPECT_GE(peer.writeTimesMs.back() - before, 0);
    EXPECT_EQ(peer.writes.back(), QByteArray("#01B1\r"));
    EXPECT_EQ(peer.writes.size(), expected.size() + 1);

    // A level read that times out; the next one is preceded by an answered probe.
    silent = true;
    EXPECT_EQ(run(peer.link->send(QStringLiteral("%01N\r"), 20)).status, VorelCmdStatus::timeout);
    silent = false;
    const VorelCommand level = run(peer.link->send(QStringLiteral("%01N\r"), 80));
    EXPECT_EQ(level.status, VorelCmdStatus::success);
    EXPECT_EQ(level.received, QStringLiteral("$0101234567"));
    ASSERT_GE(peer.writes.size(), 3u);
    EXPECT_EQ(peer.writes[peer.writes.size() - 2], QByteArray("%01E\r"));
    // Clean again: no probe.
    EXPECT_EQ(run(peer.link->send(muteWrite, 80)).status, VorelCmdStatus::success);
    EXPECT_EQ(peer.writes[peer.writes.size() - 2], QByteArray("%01N\r"));
}

TEST(LinkExchange, ATimeOutHoldsBackNoCommandToAnotherAddress)
{
    // Another address: sent at once; the late reply is kept in front, then dropped
    // by the rule of the last "$".
    ScriptedPeer peer;
    int deliveredAtSecondWrite = -1;
    peer.script = [&](const QByteArray& req) {
        if (req.startsWith("%02A"))
            return std::vector<Chunk>{{40, "$02LATE\r"}};
        deliveredAtSecondWrite = *peer.delivered;
        return std::vector<Chunk>{{80, "$01MINE\r"}};
    };
    EXPECT_EQ(run(peer.link->send(QStringLiteral("%02A\r"), 20)).status, VorelCmdStatus::timeout);
    const VorelCommand next = run(peer.link->send(QStringLiteral("%01B\r"), 300));
    EXPECT_EQ(next.status, VorelCmdStatus::success);
    EXPECT_EQ(next.received, QStringLiteral("$01MINE"));
    EXPECT_EQ(deliveredAtSecondWrite, 0) << "the command to 01 waited for 02's late reply";
}

// The UI thread held up past a reply's time-out right after the write, while the
// simulated receiver answers at once: the reply is there first and wins.
TEST(LinkExchange, AReplyThatArrivedWhileTheLoopWasHeldWinsOverItsTimeOut)
{
    orvane::sim::SimBus bus;
    auto link = std::make_shared<VorelConnectInProcess>();
    orvane::test::attachSimBus(*link, bus);
    ASSERT_TRUE(run(link->open(QStringLiteral("sim"))));
    ASSERT_FALSE(bus.addresses().isEmpty());
    const QString address = QStringLiteral("%1").arg(bus.addresses().first(), 2, 10, QLatin1Char('0'));
    for (int i = 0; i < 3; ++i) {
        auto task = link->send("%" + address + "A\r", 80);
        std::this_thread::sleep_for(150ms);
        const VorelCommand cmd = run(std::move(task));
        EXPECT_EQ(cmd.status, VorelCmdStatus::success) << i;
        EXPECT_TRUE(cmd.received.startsWith("$" + address)) << cmd.received.toStdString();
    }
}

TEST(LinkExchange, ReceivedBytesWithoutAPendingCommandAreIgnored)
{
    ScriptedPeer peer;
    peer.link->onReceivedData(QByteArray());
    peer.link->onReceivedData("$01ABC\r");
    peer.script = [](const QByteArray&) { return std::vector<Chunk>{{0, "$01X"}, {5, "\r"}}; };
    const VorelCommand cmd = run(peer.link->send(kModelRead, 80));
    EXPECT_EQ(cmd.received, QStringLiteral("$01X"));
}

TEST(LinkExchange, ReplyDeliveredFromInsideTheWriteStillCounts)
{
    // deliver() is queued, so even a peer that answers within the write cannot
    // race the engine between the write and the wait.
    auto link = std::make_shared<VorelConnectInProcess>();
    QPointer<VorelConnectInProcess> weak = link.get();
    link->setPeer([weak](const QByteArray&) { weak->deliver("$01NOW\r"); });
    ASSERT_TRUE(run(link->open(QStringLiteral("x"))));
    const VorelCommand cmd = run(link->send(kModelRead, 80));
    EXPECT_EQ(cmd.status, VorelCmdStatus::success);
    EXPECT_EQ(cmd.received, QStringLiteral("$01NOW"));
}

TEST(LinkExchange, RunningExchangeKeepsTheLinkAlive)
{
    auto link = std::make_shared<VorelConnectInProcess>([](const QByteArray&) {});
    ASSERT_TRUE(run(link->open(QStringLiteral("x"))));
    std::weak_ptr<VorelConnectInProcess> weak = link;
    auto task = link->send(kModelRead, 40);
    link.reset(); // the owner lets go mid-exchange
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(run(std::move(task)).status, VorelCmdStatus::timeout);
    // Let go from the event loop, not inside the reply timer's own signal.
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
}

TEST(LinkExchange, ClosingEndsEveryWaitingExchangeAtOnce)
{
    // Whatever an exchange waits for (its pause, its reply, its turn), a close ends
    // it within the close, without the event loop: a link that never answers again
    // must not keep its callers suspended.
    ScriptedPeer peer;
    peer.script = [](const QByteArray& req) {
        return req.startsWith("%01") ? std::vector<Chunk>{{0, "$01OK\r"}} : std::vector<Chunk>{};
    };
    auto pausing = peer.link->send(QStringLiteral("%01G05\r"), 200, 1000);
    auto turnA = peer.link->send(QStringLiteral("%02A\r"), 1000);
    auto turnB = peer.link->send(QStringLiteral("%03A\r"), 1000, 200);
    // The first exchange got its reply and is in its pause.
    ASSERT_TRUE(spinUntil([&] { return !peer.link->hasPendingCommand(); }));
    EXPECT_FALSE(pausing.isReady());
    peer.link->close();
    ASSERT_TRUE(pausing.isReady());
    ASSERT_TRUE(turnA.isReady());
    ASSERT_TRUE(turnB.isReady());
    EXPECT_EQ(run(std::move(pausing)).status, VorelCmdStatus::success) << "its reply did come";
    EXPECT_EQ(run(std::move(turnA)).status, VorelCmdStatus::unknown);
    EXPECT_EQ(run(std::move(turnB)).status, VorelCmdStatus::unknown);
    EXPECT_EQ(peer.writes.size(), 1u) << "nothing is written after the close";

    // Closed while waiting for a reply: not a time-out, the link went away.
    ASSERT_TRUE(run(peer.link->open(QStringLiteral("scripted"))));
    auto waiting = peer.link->send(QStringLiteral("%04A\r"), 1000);
    EXPECT_FALSE(waiting.isReady());
    peer.link->close();
    ASSERT_TRUE(waiting.isReady());
    EXPECT_EQ(run(std::move(waiting)).status, VorelCmdStatus::unknown);
}

TEST(LinkInProcess, ErrorReachesTheCallbackOncePerOpen)
{
    auto link = std::make_shared<VorelConnectInProcess>([](const QByteArray&) {});
    std::vector<VorelLinkError> errors;
    ASSERT_TRUE(run(link->open(QStringLiteral("x"), [&](const VorelLinkError& e) { errors.push_back(e); })));
    link->deliverError({VorelLinkError::Kind::serialPort, QStringLiteral("gone"), 5});
    link->deliverError({VorelLinkError::Kind::serialPort, QStringLiteral("again"), 5});
    spin(20ms);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, QStringLiteral("gone"));
    EXPECT_FALSE(errors[0].isNetworkSocketError());

    // Bytes and errors after close are dropped; a new open arms the callback again.
    link->deliverError({VorelLinkError::Kind::networkSocket, QStringLiteral("late"), 1});
    link->close();
    spin(20ms);
    EXPECT_EQ(errors.size(), 1u);
    ASSERT_TRUE(run(link->open(QStringLiteral("x"), [&](const VorelLinkError& e) { errors.push_back(e); })));
    link->deliverError({VorelLinkError::Kind::networkSocket, QStringLiteral("reset"), 1});
    spin(20ms);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[1].isNetworkSocketError());
}

TEST(LinkInProcess, RegisteredPortsOpenByName)
{
    int opened = 0;
    int closed = 0;
    VorelConnectInProcess::registerPort(QStringLiteral("sim://test"), [&](VorelConnectInProcess* link) {
        ++opened;
        QPointer<VorelConnectInProcess> weak = link;
        return VorelConnectInProcess::Peer{[weak](const QByteArray& b) {
                                               if (weak)
                                                   weak->deliver("$" + b.mid(1, 2) + "R\r");
                                           },
                                           [&] { ++closed; }};
    });
    VorelConnectInProcess::registerPort(QStringLiteral("sim://busy"),
                                        [](VorelConnectInProcess*) { return VorelConnectInProcess::Peer{}; });

    auto link = VorelConnect::createForPort(QStringLiteral("sim://test"));
    ASSERT_NE(dynamic_cast<VorelConnectInProcess*>(link.get()), nullptr);
    EXPECT_TRUE(run(link->open(QStringLiteral("sim://test"))));
    EXPECT_EQ(link->getName(), QStringLiteral("sim://test"));
    EXPECT_EQ(run(link->send(QStringLiteral("%07A\r"), 80)).received, QStringLiteral("$07R"));
    link->close();
    EXPECT_TRUE(link->getName().isNull());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);

    auto busy = VorelConnect::createForPort(QStringLiteral("sim://busy"));
    EXPECT_FALSE(run(busy->open(QStringLiteral("sim://busy"))));
    EXPECT_FALSE(busy->isOpen());

    VorelConnect::setConnectableAddressOverride(QStringList{"sim://test", "sim://busy"});
    EXPECT_EQ(VorelConnect::getConnectableAddress(), (QStringList{"sim://test", "sim://busy"}));
    VorelConnect::setConnectableAddressOverride(std::nullopt);
    VorelConnectInProcess::clearRegisteredPorts();
    EXPECT_FALSE(VorelConnectInProcess::isRegisteredPort(QStringLiteral("sim://test")));
}

// Real ports get an engine on a thread of their own; the transport inside moved there.
TEST(LinkFactory, PicksTheTransportByName)
{
    std::vector<std::shared_ptr<VorelConnect>> links; // each kept while its transport is looked at
    const auto transportOf = [&links](const QString& name) -> const VorelConnect* {
        const auto& link = links.emplace_back(VorelConnect::createForPort(name));
        const auto* threaded = dynamic_cast<const VorelConnectThreaded*>(link.get());
        if (!threaded)
            return nullptr;
        EXPECT_NE(threaded->workerThread(), QThread::currentThread());
        EXPECT_EQ(threaded->transport()->thread(), threaded->workerThread());
        return threaded->transport();
    };
    EXPECT_NE(dynamic_cast<const VorelConnectSocket*>(transportOf("tcp://127.0.0.1:4001")), nullptr);
    EXPECT_NE(dynamic_cast<const VorelConnectSerial*>(transportOf("/dev/ttyUSB0")), nullptr);
    EXPECT_NE(dynamic_cast<const VorelConnectSerial*>(transportOf("COM3")), nullptr);

    // Simulated ports: beside their peer, unless asked for a thread of their own.
    VorelConnectInProcess::registerPort(QStringLiteral("sim://factory"), {});
    EXPECT_NE(dynamic_cast<VorelConnectInProcess*>(VorelConnect::createForPort("sim://factory").get()), nullptr);
    VorelConnectInProcess::setEngineOnOwnThread(true);
    EXPECT_NE(dynamic_cast<const VorelConnectInProcess*>(transportOf("sim://factory")), nullptr);
    VorelConnectInProcess::setEngineOnOwnThread(false);
    VorelConnectInProcess::unregisterPort(QStringLiteral("sim://factory"));
}

// The real simulator behind the in-process transport: the engine's framing and
// address matching against an independently written receiver, on a clean line
// and on one with stray bytes, split replies and foreign replies.
class LinkWithSimulator : public ::testing::TestWithParam<bool>
{};

TEST_P(LinkWithSimulator, ModelReadsOfTheDefaultBus)
{
    orvane::sim::SimBus bus;
    orvane::sim::SimFaults faults;
    if (GetParam()) {
        faults.strayBytes = 0.4;
        faults.splitReplies = 0.5;
        faults.foreignReplies = 0.3;
    }
    bus.setFaults(faults);
    auto link = std::make_shared<VorelConnectInProcess>();
    QPointer<VorelConnectInProcess> weak = link.get();
    link->setPeer([&bus](const QByteArray& b) { bus.receive(b); });
    QObject::connect(&bus, &orvane::sim::SimBus::transmit, link.get(), [weak](const QByteArray& b) {
        if (weak)
            weak->deliver(b);
    });
    ASSERT_TRUE(run(link->open(QStringLiteral("sim"))));

    EXPECT_EQ(run(link->send(QStringLiteral("#00A1\r"), 350, 200)).status, VorelCmdStatus::success);
    const QList<int> present = bus.addresses();
    ASSERT_FALSE(present.isEmpty());
    QList<int> asked = present;
    for (int a = 1, absent = 0; a <= 64 && absent < 3; ++a)
        if (!present.contains(a)) {
            asked << a;
            ++absent;
        }
    for (int address : asked) {
        const QString a = QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0'));
        const VorelCommand cmd = run(link->send("%" + a + "A\r", 80));
        if (present.contains(address) && bus.isChannelOnline(address)) {
            EXPECT_EQ(cmd.status, VorelCmdStatus::success) << address;
            EXPECT_TRUE(cmd.received.startsWith("$" + a)) << address;
            EXPECT_FALSE(cmd.received.contains(QLatin1Char('\r'))) << address;
        } else if (!present.contains(address)) {
            EXPECT_EQ(cmd.status, VorelCmdStatus::timeout) << address;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Link, LinkWithSimulator, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "NoisyLine" : "CleanLine");
                         });

} // namespace

// The TCP transport against a loopback server standing in for a serial device server.

#include "vorel_connect/vorel_connect_socket.h"

#include "support/test_support.h"
#include "support/threaded_device_server.h"
#include "vorel_connect/vorel_connect_threaded.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using orvane::test::run;
using orvane::test::spin;
using orvane::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// A device server that echoes every request back as a reply of the addressed channel.
class LoopbackServer
{
public:
    LoopbackServer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                peer = s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray in = s->readAll();
                    seen += in;
                    if (answer)
                        s->write("$" + in.mid(1, 2) + "\xe9OK\r");
                });
            }
        });
    }
    QString portName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }

    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray seen;
    bool answer = true;
};

// Every case runs twice: the transport with its engine beside the test, and
// inside a link that runs it on a thread of its own (as the console opens ports).
class LinkSocketTest : public ::testing::TestWithParam<bool>
{
protected:
    std::shared_ptr<VorelConnect> makeLink() const
    {
        if (GetParam())
            return std::make_shared<VorelConnectThreaded>(std::make_unique<VorelConnectSocket>());
        return std::make_shared<VorelConnectSocket>();
    }
};

TEST(LinkSocket, ParsesPortNames)
{
    QString host;
    quint16 port = 0;
    EXPECT_TRUE(VorelConnectSocket::parsePortName("tcp://192.168.1.20:4001", &host, &port));
    EXPECT_EQ(host, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(port, 4001);
    EXPECT_TRUE(VorelConnectSocket::parsePortName("tcp://[::1]:23", &host, &port));
    EXPECT_EQ(host, QStringLiteral("::1"));
    EXPECT_TRUE(VorelConnectSocket::parsePortName("TCP://devsrv.local:10001", &host, &port));
    for (const char* bad : {"tcp://host", "tcp://host:0", "tcp://host:70000", "tcp://:4001", "tcp://host:4001/x",
                            "udp://host:4001", "COM3", "tcp://host:port"})
        EXPECT_FALSE(VorelConnectSocket::parsePortName(QString::fromLatin1(bad), &host, &port)) << bad;
}

TEST_P(LinkSocketTest, BytesPassUnchangedBothWays)
{
    LoopbackServer srv;
    auto link = makeLink();
    int errors = 0;
    ASSERT_TRUE(run(link->open(srv.portName(), [&](const VorelLinkError&) { ++errors; })));
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(link->getName(), srv.portName());

    const VorelCommand cmd = run(link->send(QStringLiteral("%07N\r"), 500));
    EXPECT_EQ(cmd.status, VorelCmdStatus::success);
    EXPECT_EQ(cmd.received, QString::fromLatin1("$07\xe9OK"));
    EXPECT_EQ(srv.seen, QByteArray("%07N\r"));

    // Our own close is not an error.
    link->close();
    spin(50ms);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(link->isOpen());
    EXPECT_TRUE(link->getName().isNull());
    EXPECT_EQ(run(link->send(QStringLiteral("%07N\r"), 500)).status, VorelCmdStatus::unknown);
}

TEST_P(LinkSocketTest, ServerClosingGivesExactlyOneNetworkError)
{
    LoopbackServer srv;
    auto link = makeLink();
    std::vector<VorelLinkError> errors;
    ASSERT_TRUE(run(link->open(srv.portName(), [&](const VorelLinkError& e) { errors.push_back(e); })));
    ASSERT_TRUE(spinUntil([&] { return !srv.peer.isNull(); }));
    srv.peer->close();
    ASSERT_TRUE(spinUntil([&] { return !errors.empty(); }));
    spin(100ms);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].isNetworkSocketError());
    EXPECT_FALSE(errors[0].message.isEmpty());
    // Formally open until the owner closes it.
    EXPECT_TRUE(link->isOpen());
    link->close();
}

TEST_P(LinkSocketTest, RefusedOrMalformedOpenFails)
{
    quint16 freePort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    auto link = makeLink();
    int errors = 0;
    EXPECT_FALSE(run(link->open(QStringLiteral("tcp://127.0.0.1:%1").arg(freePort),
                                [&](const VorelLinkError&) { ++errors; })));
    EXPECT_FALSE(link->isOpen());
    EXPECT_TRUE(link->getName().isNull());
    EXPECT_FALSE(run(link->open(QStringLiteral("tcp://nonsense"))));
    spin(20ms);
    EXPECT_EQ(errors, 0);
}

TEST_P(LinkSocketTest, ReopenAfterAFailureWorks)
{
    LoopbackServer srv;
    auto link = makeLink();
    std::vector<VorelLinkError> errors;
    auto onError = [&](const VorelLinkError& e) { errors.push_back(e); };
    ASSERT_TRUE(run(link->open(srv.portName(), onError)));
    ASSERT_TRUE(spinUntil([&] { return !srv.peer.isNull(); }));
    srv.peer->abort();
    ASSERT_TRUE(spinUntil([&] { return errors.size() == 1u; }));
    ASSERT_TRUE(run(link->open(srv.portName(), onError)));
    EXPECT_EQ(run(link->send(QStringLiteral("%01A\r"), 500)).status, VorelCmdStatus::success);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_P(LinkSocketTest, UnansweredConnectGivesUpAfterTheLimitWithoutBlocking)
{
    // A listener whose accept queue is full drops further connection requests,
    // so the connect neither succeeds nor fails: only the time-out ends it.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    spin(50ms);

    auto link = makeLink();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    auto task = link->open(QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(a.sin_port)));
    EXPECT_FALSE(task.isReady()); // the caller got control back at once
    const bool opened = run(std::move(task));
    ticker.stop();
    for (int c : fillers)
        ::close(c);
    ::close(listener);
    if (opened)
        GTEST_SKIP() << "this network stack accepted the connection anyway";
    EXPECT_FALSE(link->isOpen());
    EXPECT_GE(ticks, 10); // the event loop kept running for the whole attempt
}

TEST_P(LinkSocketTest, OwnerLettingGoMidExchangeIsSafe)
{
    // The exchange ends inside the socket's readyRead; the link must not be
    // destroyed there, but right after.
    LoopbackServer srv;
    auto link = makeLink();
    ASSERT_TRUE(run(link->open(srv.portName())));
    std::weak_ptr<VorelConnect> weak = link;
    auto task = link->send(QStringLiteral("%03A\r"), 1000);
    link.reset();
    const VorelCommand cmd = run(std::move(task));
    EXPECT_EQ(cmd.status, VorelCmdStatus::success);
    EXPECT_EQ(cmd.received, QString::fromLatin1("$03\xe9OK"));
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
}

TEST_P(LinkSocketTest, AReplyThatArrivedWhileTheLoopWasHeldWinsOverItsTimeOut)
{
    orvane::test::ThreadedDeviceServer srv;
    auto link = makeLink();
    int errors = 0;
    ASSERT_TRUE(run(link->open(srv.portName(), [&](const VorelLinkError&) { ++errors; })));
    for (const char* address : {"01", "02", "03"}) {
        auto task = link->send(QStringLiteral("%%1A\r").arg(QLatin1String(address)), 80);
        // The UI thread is held past the time-out from the write on; the server answers at once.
        std::this_thread::sleep_for(200ms);
        const VorelCommand cmd = run(std::move(task));
        EXPECT_EQ(cmd.status, VorelCmdStatus::success) << address;
        EXPECT_EQ(cmd.received, QStringLiteral("$%1OK").arg(QLatin1String(address)));
    }
    // A look into a socket that holds nothing is no link failure.
    EXPECT_EQ(run(link->send(QStringLiteral("X\r"), 30)).status, VorelCmdStatus::timeout);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(link->isOpen());
    link->close();
}

INSTANTIATE_TEST_SUITE_P(Link, LinkSocketTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "EngineOnItsOwnThread" : "EngineBeside"; });

} // namespace

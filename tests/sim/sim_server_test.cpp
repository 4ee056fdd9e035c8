// The simulated bus over loopback TCP: in process (SimServer, demo start)
// and as the vorel-sim executable.

#include "sim/sim_demo.h"
#include "sim/sim_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

using namespace orvane::sim;
using orvane::test::spinUntil;
using std::chrono::milliseconds;

namespace {

// A console-side socket that collects whatever the bus sends.
struct Client {
    QTcpSocket socket;
    // Every byte from the bus is added here until ask clears it.
    QByteArray received;
    // Set when the peer closes, e.g. when another client takes the bus or the bus is unplugged.
    bool closed = false;

    Client()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    }

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Waits at most 3 s for the connection; false when the server refuses or drops it.
        return spinUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, milliseconds(3000));
    }

    std::optional<QByteArray> ask(const QByteArray& request, int waitMs = 1000)
    {
        // Cleared first, so the CR searched for belongs to the reply to this request. Bytes after
        // the first CR are dropped.
        received.clear();
        socket.write(request + '\r');
        // nullopt when no CR arrives within waitMs.
        if (!spinUntil([this] { return received.contains('\r'); }, milliseconds(waitMs)))
            return std::nullopt;
        return received.left(received.indexOf('\r'));
    }
};

// Empty when the build gives no ORVANE_BIN_DIR, which makes the process fixture skip.
QString simBinary()
{
#ifdef ORVANE_BIN_DIR
    return QStringLiteral(ORVANE_BIN_DIR "/vorel-sim");
#else
    return {};
#endif
}

} // namespace

TEST(SimServer, AnswersOverTcpAndClosesTheConnectionWhenUnplugged)
{
    SimServer server(defaultScenario());
    // Called without an error argument, listening on all interfaces is refused.
    EXPECT_FALSE(server.listen(QHostAddress(QStringLiteral("0.0.0.0")), 0)) << "loopback only by default";
    QString error;
    // Port 0 lets the system pick a free port, which port() then reports.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(server.url(), QStringLiteral("tcp://127.0.0.1:%1").arg(server.port()));

    Client a;
    ASSERT_TRUE(a.connectTo(server.port()));
    EXPECT_EQ(a.ask("#00A1"), QByteArray("$00"));
    EXPECT_EQ(a.ask("%01A"), QByteArray("$0181026" "26C4C4"));

    // A second opener takes the bus; the first connection is closed.
    Client b;
    ASSERT_TRUE(b.connectTo(server.port()));
    EXPECT_TRUE(spinUntil([&] { return a.closed; }, milliseconds(2000)));
    EXPECT_EQ(b.ask("%09C"), QByteArray("$09HOST 1"));

    // While unplugged, the open connection is closed and a new one does not stay connected.
    server.bus()->unplug();
    EXPECT_TRUE(spinUntil([&] { return b.closed; }, milliseconds(2000)));
    Client c;
    c.socket.connectToHost(QHostAddress::LocalHost, server.port());
    EXPECT_TRUE(spinUntil([&] { return c.closed || c.socket.state() == QAbstractSocket::UnconnectedState; },
                          milliseconds(2000)))
        << "no adapter, no connection";

    // After replug, connections are accepted and answered again.
    server.bus()->replug();
    Client d;
    ASSERT_TRUE(d.connectTo(server.port()));
    EXPECT_EQ(d.ask("%17C"), QByteArray("$17SPARE "));
}

TEST(SimDemo, StartsInProcessOnAFreeLoopbackPort)
{
    QObject owner;
    QString error;
    SimServer* server = nullptr;
    // An empty path starts the simulator without a scenario file; the server is returned through
    // the last argument.
    const auto url = startDemoSimulator(QString(), &owner, &error, &server);
    ASSERT_TRUE(url.has_value()) << error.toStdString();
    const QRegularExpression form(QStringLiteral("^tcp://127\\.0\\.0\\.1:(\\d+)$"));
    const auto m = form.match(*url);
    ASSERT_TRUE(m.hasMatch()) << url->toStdString();
    ASSERT_NE(server, nullptr);
    // Parented to owner, so it is deleted with owner.
    EXPECT_EQ(server->parent(), &owner);
    Client c;
    ASSERT_TRUE(c.connectTo(quint16(m.captured(1).toUInt())));
    EXPECT_EQ(c.ask("%10C"), QByteArray("$10HOST 2"));

    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Address 70 is outside 1..64, so the start fails and the error names both the field and the
    // file.
    f.write(R"({"units": [{"model": "DUV-8", "channels": [{"address": 70}]}]})");
    f.close();
    EXPECT_FALSE(startDemoSimulator(bad, &owner, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("units[0].channels[0].address"))) << error.toStdString();
    EXPECT_TRUE(error.contains(bad));
}

class VorelSimProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (simBinary().isEmpty() || !QFile::exists(simBinary()))
            GTEST_SKIP() << "vorel-sim not built";
    }

    // Runs vorel-sim to its end (for the refusing cases) and returns exit code and stderr.
    std::pair<int, QString> runToEnd(const QStringList& args)
    {
        QProcess p;
        p.start(simBinary(), args);
        EXPECT_TRUE(p.waitForFinished(10000));
        // Exit code and stderr are read even on timeout; the EXPECT above records that case.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }
};

TEST_F(VorelSimProcess, ListensAnswersAndStopsCleanlyOnSigterm)
{
    QProcess p;
    p.start(simBinary(), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    // Reads stdout until the first line, which carries the port the system chose.
    ASSERT_TRUE(spinUntil(
        [&] {
            out += p.readAllStandardOutput();
            return out.contains('\n');
        },
        milliseconds(10000)));
    const QRegularExpression form(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\n"));
    const auto m = form.match(QString::fromLatin1(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();

    Client c;
    ASSERT_TRUE(c.connectTo(quint16(m.captured(1).toUInt())));
    EXPECT_EQ(c.ask("#00A1"), QByteArray("$00"));
    EXPECT_EQ(c.ask("%04E"), QByteArray("$0457B3"));

    // QProcess::terminate sends SIGTERM on Unix; exit code 0 shows the signal led to a normal
    // shutdown.
    p.terminate(); // SIGTERM
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(VorelSimProcess, RefusesBadScenariosAndArgumentsWithStatus2)
{
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    };
    const QString badField = write("field.json", R"({"noiseFloorDbuv": "loud"})");
    const QString notJson = write("broken.json", "{ units: ");
    const QString hugeNumber = write("huge.json", R"({"noiseFloorDbuv": 1e400})");

    struct Case {
        QStringList args;
        const char* expect;
    };
    // Every bad argument or scenario must end with status 2, with a message naming the problem.
    const Case cases[] = {
        {{"--scenario", badField}, "noiseFloorDbuv: must be a number"},
        {{"--scenario", notJson}, "not valid JSON"},
        {{"--scenario", hugeNumber}, "not valid JSON"},
        {{"--scenario", dir.filePath("missing.json")}, "cannot read"},
        {{"--listen", "nonsense"}, "HOST:PORT"},
        {{"--listen", "127.0.0.1:99999"}, "0..65535"},
        {{"--listen", "0.0.0.0:0"}, "--allow-remote"},
        {{"--bogus"}, "bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto [code, err] = runToEnd(c.args);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(err.contains(QLatin1String(c.expect))) << err.toStdString();
    }
    // A separate run checks that the message also names the scenario file.
    const auto [code, err] = runToEnd({"--scenario", badField});
    EXPECT_TRUE(err.contains(badField)) << "the message names the file";
}

TEST_F(VorelSimProcess, PortInUseEndsWithStatus1)
{
    QTcpServer taken;
    // Holds a free loopback port, so vorel-sim's listen on it fails.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const auto [code, err] = runToEnd({"--listen", QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())});
    // Status 1 for a failed listen, apart from status 2 for bad input.
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains(QLatin1String("cannot listen"))) << err.toStdString();
}

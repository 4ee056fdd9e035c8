// vorel-sim: a simulated bus of VOREL receivers on a loopback TCP port.
//
//   vorel-sim --listen 127.0.0.1:PORT [--scenario FILE]
//
// Exit status: 0 after SIGINT/SIGTERM, 1 when the port cannot be opened,
// 2 for a bad command line or scenario file.

#include "sim/sim_scenario.h"
#include "sim/sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

using namespace orvane::sim;

namespace {

// Exit status for a bad command line or scenario file; a port that cannot be opened uses 1
// instead.
constexpr int kExitUsage = 2;

int fail(int status, const QString& message)
{
    QTextStream(stderr) << "vorel-sim: " << message << Qt::endl;
    return status;
}

struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
};

// "HOST:PORT", "[IPv6]:PORT"; "localhost" stands for 127.0.0.1.
std::optional<ListenAddress> parseListen(const QString& text, QString* problem)
{
    // The last colon splits off the port, so "[::1]:5000" keeps the colons of its address; -1 (no
    // colon) and 0 (empty host, as in ":5000") are both refused.
    const int colon = int(text.lastIndexOf(':'));
    if (colon <= 0) {
        *problem = QStringLiteral("--listen \"%1\" must be HOST:PORT, like 127.0.0.1:5000").arg(text);
        return std::nullopt;
    }
    QString host = text.left(colon);
    // "[::1]" becomes "::1", which QHostAddress can parse.
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535) {
        *problem = QStringLiteral("--listen \"%1\": the port must be a number 0..65535").arg(text);
        return std::nullopt;
    }
    ListenAddress a;
    a.port = quint16(port);
    if (host == QLatin1String("localhost"))
        a.host = QHostAddress(QHostAddress::LocalHost);
    else if (!a.host.setAddress(host)) {
        *problem = QStringLiteral("--listen \"%1\": \"%2\" is not an IP address").arg(text, host);
        return std::nullopt;
    }
    return a;
}

// Request bytes for a terminal: control and non-ASCII bytes as \xHH.
QString printable(const QByteArray& bytes)
{
    QString out;
    for (char ch : bytes) {
        const auto c = uchar(ch);
        // For example a carriage return prints as \x0d, with lowercase hex and two digits.
        if (c >= 0x20 && c < 0x7F)
            out += QChar(c);
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QChar('0'));
    }
    return out;
}

#ifdef Q_OS_UNIX
// Self-pipe for signals: the handler writes to end 0 and a notifier on end 1 wakes the event loop;
// a socketpair is used because both its ends can be read and written.
int gSignalFds[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto n = ::write(gSignalFds[0], &c, 1);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorel-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated bus of VOREL receivers on a TCP port."));
    parser.addHelpOption();
    const QCommandLineOption listenOpt(QStringLiteral("listen"),
                                       QStringLiteral("Address and port to listen on (default 127.0.0.1:0, a free port)."),
                                       QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption scenarioOpt(QStringLiteral("scenario"),
                                         QStringLiteral("Scenario file (JSON); the built-in scenario when not given."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption remoteOpt(QStringLiteral("allow-remote"),
                                       QStringLiteral("Allow a non-loopback listen address (the bus has no authentication)."));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"), QStringLiteral("Print every request received."));
    const QCommandLineOption dumpOpt(QStringLiteral("print-default-scenario"),
                                     QStringLiteral("Print the built-in scenario and exit."));
    parser.addOptions({listenOpt, scenarioOpt, remoteOpt, verboseOpt, dumpOpt});
    // parse rather than process, so errors and --help are handled here with this program's own
    // exit codes.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(kExitUsage, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(kExitUsage, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    // Handled before --listen is parsed, so the dump works whatever listen value is given.
    if (parser.isSet(dumpOpt)) {
        const QByteArray text = defaultScenarioJson();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }

    QString problem;
    const auto where = parseListen(parser.value(listenOpt), &problem);
    if (!where)
        return fail(kExitUsage, problem);
    // The server's own listen would refuse this too, but with status 1; checking here makes it a
    // usage error with status 2.
    if (!where->host.isLoopback() && !parser.isSet(remoteOpt))
        return fail(kExitUsage, QStringLiteral("%1 is not a loopback address; give --allow-remote to listen there")
                                    .arg(where->host.toString()));

    SimScenario scenario;
    if (parser.isSet(scenarioOpt)) {
        SimScenarioError error;
        const QString file = parser.value(scenarioOpt);
        auto loaded = loadScenarioFile(file, &error);
        if (!loaded)
            return fail(kExitUsage, QStringLiteral("scenario %1: %2").arg(file, error.message()));
        scenario = *loaded;
    } else {
        scenario = defaultScenario();
    }

    SimServer server(scenario);
    // Passed on so the server's own loopback check agrees with the one above.
    server.setAllowNonLoopback(parser.isSet(remoteOpt));
    // This process serves the bus alone: a paced reply is slept for to the
    // microsecond rather than left to the event loop's millisecond timers.
    server.bus()->setPreciseWaits(true);
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    // Status 1: the address was valid but the port could not be opened, for example already in
    // use.
    if (!server.listen(where->host, where->port, &problem))
        return fail(1, problem);

    if (parser.isSet(verboseOpt)) {
        QObject::connect(server.bus(), &SimBus::requestReceived, &app, [](const SimTrafficEntry& e) {
            // The bus-clock time is right-justified to 8 characters so request lines align.
            QTextStream(stderr) << QString::number(e.atMs).rightJustified(8) << " ms  "
                                << printable(e.request) << Qt::endl;
        });
    }
    QObject::connect(&server, &SimServer::clientConnected, &app,
                     [] { QTextStream(stderr) << "vorel-sim: client connected" << Qt::endl; });
    QObject::connect(&server, &SimServer::clientDisconnected, &app,
                     [] { QTextStream(stderr) << "vorel-sim: client disconnected" << Qt::endl; });

#ifdef Q_OS_UNIX
    // Until the handlers below are installed, SIGINT and SIGTERM still end the process with their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0)
        return fail(1, QStringLiteral("cannot set up signal handling"));
    QSocketNotifier signalNotifier(gSignalFds[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(gSignalFds[1], &c, 1);
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#endif

    QTextStream out(stdout);
    out << "listening on " << server.hostAndPort() << Qt::endl; // endl flushes: scripts wait for this line
    // quit from the signal notifier makes exec return 0, the documented status after SIGINT or
    // SIGTERM.
    const int status = app.exec();
    // Drops the client and stops listening before the server and its bus are destroyed at the end
    // of main.
    server.close();
    QTextStream(stderr) << "vorel-sim: stopped" << Qt::endl;
    return status;
}

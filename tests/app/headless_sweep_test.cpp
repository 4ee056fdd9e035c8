// `orvane --sweep` end to end: the console program against the vorel-sim
// program over TCP, with no display.

#include "providers/sim_rig.h"
#include "support/full_disk.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace orvane::test {
namespace {

// Every receiver tunes 470.000-471.000 MHz; one 40 dBuV carrier at 470.500.
// `edit` changes the text further (faults, a wider band).
QByteArray smallBandScenario(const std::function<void(QByteArray&)>& edit = {},
                             const std::set<int>& addresses = addressRange(1, 63))
{
    QByteArray json = rigScenarioJson(addresses, 0.0);
    json.replace("\"steps\": 5520", "\"steps\": 40");
    // Presets inside the small range.
    json.replace(R"("groupPlan": {"groups": 6, "channels": 12, "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000})",
                 R"("groups": [[470.1, 470.2, 470.3, 470.4]])");
    json.replace("\"transmitter\": {", "\"transmitter\": {\"on\": false, ");
    json.replace("\"carriers\": []",
                 R"("carriers": [{"name": "big", "frequencyMhz": 470.5, "levelDbuv": 40, "bandwidthKhz": 50}])");
    if (edit)
        edit(json);
    return json;
}

// 4001 points, each answered after 1 ms: a sweep that lasts some seconds.
void longBand(QByteArray& json)
{
    json.replace("\"steps\": 40", "\"steps\": 4000");
    json.replace("\"latencyMs\": 0,", "\"latencyMs\": 1,");
}

class HeadlessSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        startSim(smallBandScenario());
    }
    // The simulated bus behind a TCP port; every request it receives goes to wire.log.
    void startSim(const QByteArray& scenario)
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(3000);
        }
        QFile f(dir.filePath(QStringLiteral("band.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(scenario);
        f.close();
        QFile::remove(wireLogPath());
        sim.setStandardErrorFile(wireLogPath());
        sim.start(QStringLiteral(ORVANE_BIN_DIR "/vorel-sim"),
                  {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--scenario"), f.fileName(),
                   QStringLiteral("--verbose")});
        ASSERT_TRUE(sim.waitForStarted(5000));
        QByteArray out;
        while (!out.contains('\n') && sim.waitForReadyRead(5000))
            out += sim.readAllStandardOutput();
        const int at = out.indexOf("127.0.0.1:");
        ASSERT_GE(at, 0) << out.toStdString();
        port = QStringLiteral("tcp://") + QString::fromLatin1(out.mid(at).trimmed());
    }
    void TearDown() override
    {
        sim.terminate();
        sim.waitForFinished(3000);
    }

    QString wireLogPath() const { return dir.filePath(QStringLiteral("wire.log")); }
    // The requests the simulated bus received, in order, without their CR.
    QList<QByteArray> wire() const
    {
        QFile f(wireLogPath());
        QList<QByteArray> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int at = line.indexOf(" ms  ");
            if (at >= 0)
                out.append(line.mid(at + 5).replace("\\x0d", "").trimmed());
        }
        return out;
    }
    static qsizetype lastIndexStartingWith(const QList<QByteArray>& requests, const QByteArray& start)
    {
        for (qsizetype i = requests.size() - 1; i >= 0; --i)
            if (requests[i].startsWith(start))
                return i;
        return -1;
    }

    // Starts the console program without any display.
    void startOrvane(QProcess& p, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("ORVANE_DATA_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane"), args);
    }
    int finish(QProcess& p)
    {
        EXPECT_TRUE(p.waitForFinished(60000));
        stdOut = p.readAllStandardOutput();
        stdErr = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Runs the console program to its end; returns its exit status.
    int orvane(const QStringList& args)
    {
        QProcess p;
        startOrvane(p, args);
        return finish(p);
    }
    // Waits until the sweep has tuned its first points.
    bool sweepUnderWay(int address)
    {
        const QByteArray tune = QByteArray("#") + QByteArray::number(address).rightJustified(2, '0') + "E";
        return spinUntil([&] { return lastIndexStartingWith(wire(), tune) >= 0; }, std::chrono::milliseconds(30000));
    }
    QStringList sweepArgs(int address, const QString& format, const QString& output)
    {
        return {QStringLiteral("--sweep"), QString::number(address), QStringLiteral("--port"), port,
                QStringLiteral("--format"), format, QStringLiteral("--output"), output};
    }

    QTemporaryDir dir;
    QProcess sim;
    QString port;
    QByteArray stdOut, stdErr;
};

TEST_F(HeadlessSweepTest, SweepsOneAddressAndWritesTheFile)
{
    const QString out = dir.filePath(QStringLiteral("scan.csv"));
    ASSERT_EQ(orvane(sweepArgs(5, QStringLiteral("wwb"), out)), 0) << stdErr.toStdString();
    EXPECT_TRUE(stdErr.isEmpty()) << "not a terminal: nothing but errors";
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 42) << "41 points, each line ended";
    EXPECT_TRUE(lines[0].startsWith("470.000,-1")) << "the bottom of the band hears only the noise floor";
    // The carrier is the strongest point: 40 dBuV is -67 dBm.
    QByteArray top;
    double best = -1000;
    for (const QByteArray& l : lines.mid(0, 41)) {
        const double dbm = l.split(',').value(1).trimmed().toDouble();
        if (dbm > best) {
            best = dbm;
            top = l.split(',').value(0);
        }
    }
    EXPECT_NEAR(best, -67.0, 1.0);
    EXPECT_NEAR(top.toDouble(), 470.5, 0.03);
    // After the last point the receiver goes back to its preset (group 1
    // channel 1), and the release is the last thing on the wire.
    const QList<QByteArray> requests = wire();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.back(), "#00A0") << "the receivers are released last";
    const qsizetype lastTune = lastIndexStartingWith(requests, "#05E");
    const qsizetype tunedBack = lastIndexStartingWith(requests, "#05D0101");
    ASSERT_GE(lastTune, 0);
    EXPECT_GT(tunedBack, lastTune) << "tuned back after the last point";
    // Another run replaces the file whole, in another format.
    ASSERT_EQ(orvane(sweepArgs(5, QStringLiteral("csv"), out)), 0) << stdErr.toStdString();
    QFile again(out);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().startsWith("frequency_mhz,level_dbuv,level_dbm\r\n")) << "replaced whole";
}

// "-" is standard output, and /dev/stdout (here a pipe) is written to
// directly: neither becomes a file.
TEST_F(HeadlessSweepTest, StandardOutputTakesTheScan)
{
    for (const QString& target : {QStringLiteral("-"), QStringLiteral("/dev/stdout")}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_EQ(orvane(sweepArgs(5, QStringLiteral("csv"), target)), 0) << stdErr.toStdString();
        EXPECT_TRUE(stdOut.startsWith("frequency_mhz,level_dbuv,level_dbm\r\n")) << stdOut.left(200).toStdString();
        EXPECT_EQ(stdOut.count('\n'), 42) << "the header and 41 points";
        EXPECT_FALSE(QFile::exists(QStringLiteral("-")));
    }
}

TEST_F(HeadlessSweepTest, FailuresSayWhyAndExitWithTheirStatus)
{
    const QString out = dir.filePath(QStringLiteral("none.csv"));
    EXPECT_EQ(orvane(sweepArgs(64, QStringLiteral("csv"), out)), 1);
    EXPECT_TRUE(stdErr.contains("no channel at address 64")) << stdErr.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    // A port nobody listens on.
    sim.terminate();
    sim.waitForFinished(3000);
    EXPECT_EQ(orvane(sweepArgs(5, QStringLiteral("csv"), out)), 1);
    EXPECT_FALSE(stdErr.isEmpty());
    EXPECT_FALSE(QFile::exists(out));

    EXPECT_EQ(orvane({QStringLiteral("--sweep"), QStringLiteral("5"), QStringLiteral("--output"), out,
                      QStringLiteral("--step"), QStringLiteral("30")}),
              2);
    EXPECT_TRUE(stdErr.contains("expected 25, 50, 100 or 125")) << stdErr.toStdString();
}

// No link opens at all: the program says why and ends at once with 1 (it
// used to wait in its event loop for ever). A serial port that is not there
// is one that could not be opened, not one where no receiver answered.
TEST_F(HeadlessSweepTest, NoLinkAtAllEndsAtOnce)
{
    const QString out = dir.filePath(QStringLiteral("none.csv"));
    for (const char* port : {"/dev/nonexistent-orvane-port", "/dev/null"}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(orvane({QStringLiteral("--sweep"), QStringLiteral("5"), QStringLiteral("--port"),
                          QString::fromLatin1(port), QStringLiteral("--output"), out}),
                  1);
        EXPECT_TRUE(stdErr.contains(port)) << stdErr.toStdString();
        EXPECT_FALSE(stdErr.contains("no receiver answered")) << stdErr.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

// An output that cannot be written is found before the scan, not after it.
TEST_F(HeadlessSweepTest, AnUnwritableOutputFailsBeforeTheScan)
{
    for (const QString& out : {dir.filePath(QStringLiteral("no/such/folder/scan.csv")), dir.path()}) {
        SCOPED_TRACE(out.toStdString());
        const qsizetype before = wire().size(); // the bus is there; nothing may reach it
        EXPECT_EQ(orvane(sweepArgs(5, QStringLiteral("csv"), out)), 1);
        EXPECT_TRUE(stdErr.contains("cannot write")) << stdErr.toStdString();
        EXPECT_EQ(wire().size(), before) << "nothing was sent";
    }
}

// A full disk: the old file stays whole, the reason is told, the status is 1
// (the file used to be emptied, with status 0).
TEST_F(HeadlessSweepTest, AFullDiskKeepsTheOldFileAndFails)
{
    FullDisk disk;
    if (!disk.isMounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    const QString out = disk.filePath(QStringLiteral("scan.csv"));
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the last good scan\n");
    }
    disk.fill();
    EXPECT_EQ(orvane(sweepArgs(5, QStringLiteral("csv"), out)), 1);
    EXPECT_TRUE(stdErr.contains("No space left on device")) << stdErr.toStdString();
    QFile kept(out);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the last good scan\n");
    EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("scan.csv")});
}

// A bus that answers a third of its requests not at all: the points still
// missing after the sweep are told; --require-complete makes that a failure.
TEST_F(HeadlessSweepTest, PointsWithoutAnAnswerAreToldAndCanFailTheRun)
{
    // Only the measuring receiver loses replies: the scan of the others takes no
    // time-outs. Each run starts from the same seed, one with which the scan
    // hears that receiver and many of its points go unanswered.
    const QByteArray lossyBus = smallBandScenario([](QByteArray& json) {
        json.replace("\"steps\": 40", "\"steps\": 60"); // 61 points
        json.replace("\"seed\": 7", "\"seed\": 6");
        json.replace("\"units\": [", "\"faults\": {\"dropReplies\": 0.3, \"dropRepliesOf\": [5]}, \"units\": [");
    });
    startSim(lossyBus);
    const QString out = dir.filePath(QStringLiteral("gaps.csv"));
    ASSERT_EQ(orvane(sweepArgs(5, QStringLiteral("csv"), out)), 0) << stdErr.toStdString();
    static const QRegularExpression told(QStringLiteral("(\\d+) of 61 points had no answer"));
    const QRegularExpressionMatch m = told.match(QString::fromUtf8(stdErr));
    ASSERT_TRUE(m.hasMatch()) << stdErr.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    EXPECT_TRUE(QFile::exists(out)) << "without --require-complete the rest is saved";

    startSim(lossyBus);
    const QString strict = dir.filePath(QStringLiteral("strict.csv"));
    QStringList args = sweepArgs(5, QStringLiteral("csv"), strict);
    args << QStringLiteral("--require-complete");
    EXPECT_EQ(orvane(args), 1);
    EXPECT_TRUE(told.match(QString::fromUtf8(stdErr)).hasMatch()) << stdErr.toStdString();
    EXPECT_FALSE(QFile::exists(strict));
    EXPECT_EQ(wire().back(), "#00A0");
}

// The link dies mid-sweep: the sweep stops at once, nothing is written, the
// reason is told and the status is 1.
TEST_F(HeadlessSweepTest, ALostLinkWritesNothingAndFails)
{
    startSim(smallBandScenario([](QByteArray& json) { longBand(json); }));
    const QString out = dir.filePath(QStringLiteral("lost.csv"));
    QProcess p;
    startOrvane(p, sweepArgs(5, QStringLiteral("csv"), out));
    ASSERT_TRUE(sweepUnderWay(5));
    sim.kill();
    sim.waitForFinished(3000);
    EXPECT_EQ(finish(p), 1);
    EXPECT_TRUE(stdErr.contains("lost")) << stdErr.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

#ifdef Q_OS_UNIX
// SIGINT and SIGTERM stop the sweep at the point on the wire (no point not
// reached is measured after the signal): the receiver goes back to its preset,
// the receivers are released (the last request), nothing is written, and the
// status says which signal it was.
TEST_F(HeadlessSweepTest, SignalsStopTuneBackReleaseAndWriteNothing)
{
    const std::vector<std::pair<int, int>> signalsAndStatus{{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : signalsAndStatus) {
        SCOPED_TRACE(signal);
        startSim(smallBandScenario([](QByteArray& json) { longBand(json); }));
        const QString out = dir.filePath(QStringLiteral("stopped.csv"));
        QProcess p;
        startOrvane(p, sweepArgs(5, QStringLiteral("csv"), out));
        ASSERT_TRUE(sweepUnderWay(5));
        const auto tunesIn = [](const QList<QByteArray>& requests) {
            return std::count_if(requests.begin(), requests.end(),
                                 [](const QByteArray& r) { return r.startsWith("#05E"); });
        };
        ::kill(static_cast<pid_t>(p.processId()), signal);
        // The log may trail the wire by a few requests; the sweep has thousands left.
        const auto tunesAtSignal = tunesIn(wire());
        EXPECT_EQ(finish(p), status) << stdErr.toStdString();
        EXPECT_LE(tunesIn(wire()), tunesAtSignal + 10);
        EXPECT_FALSE(QFile::exists(out));
        const QList<QByteArray> requests = wire();
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.back(), "#00A0");
        EXPECT_GT(lastIndexStartingWith(requests, "#05D0101"), lastIndexStartingWith(requests, "#05E"));
    }
}
#endif

} // namespace
} // namespace orvane::test

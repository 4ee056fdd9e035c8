// `orvane --sweep` end to end: the console program against the vorel-sim
// program over TCP, with no display.

#include "providers/sim_rig.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace orvane::test {
namespace {

// Every receiver tunes 470.000-471.000 MHz; one 40 dBuV carrier at 470.500.
QByteArray smallBandScenario()
{
    QByteArray json = rigScenarioJson(addressRange(1, 63), 0.0);
    json.replace("\"steps\": 5520", "\"steps\": 40");
    // Presets inside the small range.
    json.replace(R"("groupPlan": {"groups": 6, "channels": 12, "firstMhz": 470.6, "channelStepKhz": 2350, "groupStepKhz": 22000})",
                 R"("groups": [[470.1, 470.2, 470.3, 470.4]])");
    json.replace("\"transmitter\": {", "\"transmitter\": {\"on\": false, ");
    json.replace("\"carriers\": []",
                 R"("carriers": [{"name": "big", "frequencyMhz": 470.5, "levelDbuv": 40, "bandwidthKhz": 50}])");
    return json;
}

class HeadlessSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.filePath(QStringLiteral("band.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(smallBandScenario());
        f.close();
        sim.start(QStringLiteral(ORVANE_BIN_DIR "/vorel-sim"),
                  {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--scenario"), f.fileName()});
        ASSERT_TRUE(sim.waitForStarted(5000));
        QByteArray out;
        while (!out.contains('\n') && sim.waitForReadyRead(5000))
            out += sim.readAllStandardOutput();
        const int at = out.indexOf("127.0.0.1:");
        ASSERT_GE(at, 0) << out.toStdString() << sim.readAllStandardError().toStdString();
        port = QStringLiteral("tcp://") + QString::fromLatin1(out.mid(at).trimmed());
    }
    void TearDown() override
    {
        sim.terminate();
        sim.waitForFinished(3000);
    }

    // Runs the console program without any display; returns its exit status.
    int orvane(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("ORVANE_DATA_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        stdOut = p.readAllStandardOutput();
        stdErr = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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
    // Another run replaces the file whole, in another format.
    ASSERT_EQ(orvane(sweepArgs(5, QStringLiteral("csv"), out)), 0) << stdErr.toStdString();
    QFile again(out);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().startsWith("frequency_mhz,level_dbuv,level_dbm\r\n")) << "replaced whole";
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

} // namespace
} // namespace orvane::test

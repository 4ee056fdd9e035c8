// The console started with its clock 40 days ahead (a show laptop before NTP
// corrects it), under faketime: today's event day file and today's recording
// are still there afterwards.

#include "watch/show_database.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Runs the real program under faketime with its clock 40 days ahead, then checks that startup
// pruning left today's day file and an hour-old recording.
TEST(ClockJump, AStartWithTheClockFortyDaysAheadDeletesNothingRecent)
{
    const QString faketime = QStandardPaths::findExecutable(QStringLiteral("faketime"));
    // Skipped rather than failed on machines without faketime.
    if (faketime.isEmpty())
        GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Logs")));
    const QDateTime now = QDateTime::currentDateTime();
    // The day file is named from the real date, so to the shifted clock it looks 40 days old.
    const QString today = dir.filePath(QStringLiteral("Logs/events-") + now.date().toString(Qt::ISODate) + ".csv");
    {
        QFile f(today);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("time,address,name,event,value\n");
    }
    // One hour before the real time: recent by the real clock, over a month old by the faked one.
    const qint64 recorded = now.toMSecsSinceEpoch() - 3600 * 1000;
    {
        ShowDatabase db(dir.filePath(QStringLiteral("show-recording.sqlite")));
        ASSERT_TRUE(db.open(ShowDatabase::Role::writer)) << db.lastError().toStdString();
        LevelSample s;
        s.timeMs = recorded;
        s.address = 1;
        s.rfDbuvA = 30;
        ASSERT_TRUE(db.writeBatch({s}, recorded + 120'000));
        ASSERT_TRUE(db.closeMinutes());
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANE_DATA_DIR"), dir.path());
    // Makes the program quit by itself after its first frame; the test looks for "first-frame" on
    // standard output.
    env.insert(QStringLiteral("ORVANE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A faketime setting that leaves the monotonic clock unshifted, so only wall-clock time jumps.
    env.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // faketime preloads its library ahead of a sanitizer's runtime, which then refuses to start.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    p.setProcessEnvironment(env);
    p.start(faketime, {QStringLiteral("-f"), QStringLiteral("+40d"), QStringLiteral(ORVANE_BIN_DIR "/orvane"),
                       QStringLiteral("--demo")});
    // Waits up to 60 seconds for the program to end.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("first-frame")) << out.toStdString() << p.readAllStandardError().toStdString();

    EXPECT_TRUE(QFile::exists(today)) << "today's event day file";
    ShowDatabase db(dir.filePath(QStringLiteral("show-recording.sqlite")));
    ASSERT_TRUE(db.open());
    // The sample written above must still read back for channel 1.
    EXPECT_EQ(db.read(1, 0, recorded + 1).size(), 1u) << "today's recording";
}

} // namespace

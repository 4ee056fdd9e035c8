#include "utils/qv_shared_preferences.h"
#include "watch/event_log.h"
#include "watch/show_database.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

LevelSample heard(int address, qint64 t)
{
    LevelSample s;
    s.address = address;
    s.timeMs = t;
    s.rfDbuvA = s.rfDbuvB = 30;
    s.batteryLevel = 4;
    return s;
}

struct WatchFolder : ::testing::Test {
    QTemporaryDir dir;
    QvSharedPreferences settings{dir.filePath("settings")};
};

// A second console on the same data folder: it neither records nor writes day
// files, and says which process holds the folder; once the first one is gone
// the folder is free again.
TEST_F(WatchFolder, OneConsolePerDataFolder)
{
    const QString data = dir.filePath("data");
    auto first = std::make_unique<ShowWatch>(&settings);
    ASSERT_TRUE(first->takeDataFolder(data));
    EXPECT_TRUE(first->recordingProblem().isEmpty());

    ShowWatch second(&settings);
    int statusCalls = 0;
    auto sub = second.listenStatus([&] { ++statusCalls; });
    EXPECT_FALSE(second.takeDataFolder(data));
    EXPECT_TRUE(second.recordingProblem().contains(
        QStringLiteral("another console (process %1)").arg(QCoreApplication::applicationPid())))
        << second.recordingProblem().toStdString();
    EXPECT_GE(statusCalls, 1);

    first.reset();
    ShowWatch third(&settings);
    EXPECT_TRUE(third.takeDataFolder(data));
    EXPECT_TRUE(third.recordingProblem().isEmpty());
}

// A file that is no database (garbage written over it) is kept as ".bad" and a
// new recording starts; a folder that cannot be made shows as a problem.
TEST_F(WatchFolder, ARecordingThatCannotStartSaysSoAndGarbageIsPutAside)
{
    const QString path = dir.filePath("show-recording.sqlite");
    QByteArray garbage(8192, 'x');
    garbage.replace(0, 20, "this is no database!");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    {
        ShowWatch watch(&settings);
        int statusCalls = 0;
        auto sub = watch.listenStatus([&] { ++statusCalls; });
        watch.enableRecording(path, [] { return 1'780'000'000'000LL; });
        QTRY_VERIFY_WITH_TIMEOUT(watch.recorder()->isOpen(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!watch.recordingNotice().isEmpty(), 5000);
        EXPECT_TRUE(watch.recordingNotice().contains(".bad")) << watch.recordingNotice().toStdString();
        EXPECT_TRUE(watch.recordingProblem().isEmpty());
        EXPECT_TRUE(watch.isRecording());
        EXPECT_GE(statusCalls, 2); // enabled, then the file put aside
        watch.onSample(heard(3, 1'780'000'000'000LL));
    }
    QFile aside(path + ".bad");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage);
    ShowDatabase db(path);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.read(3, 0, 1'790'000'000'000LL).size(), 1u);

    // Under a file instead of a folder: nothing can be made there.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ShowWatch watch(&settings);
    watch.enableRecording(dir.filePath("blocker/show-recording.sqlite"));
    QTRY_VERIFY_WITH_TIMEOUT(!watch.recordingProblem().isEmpty(), 5000);
    EXPECT_TRUE(watch.recordingProblem().startsWith("cannot open")) << watch.recordingProblem().toStdString();
    EXPECT_FALSE(watch.isRecording());
}

// After a restart the log holds today's events of the earlier runs (older than
// this run's) and the day file gets none of them a second time.
TEST_F(WatchFolder, TheLogStartsWithTodaysEventsOfEarlierRuns)
{
    const QString logs = dir.filePath("Logs");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Early today (but never before midnight of the day the test runs).
    const qint64 today = QDateTime(QDate::currentDate(), QTime(0, 0, 1)).toMSecsSinceEpoch();
    {
        EventCsvWriter before(logs);
        before.append({today, 3, "VOX", "RF drop-out", "2.0 dBuV", WatchEventKind::alert});
        before.append({today + 500, 3, "VOX", "RF back", "30.0 dBuV", WatchEventKind::alert});
        before.append({today - 24LL * 3600 * 1000, 3, "VOX", "muted", {}, WatchEventKind::mute}); // yesterday
    }
    ShowWatch watch(&settings);
    watch.enableEventFile(logs);
    watch.events().append({now, 4, "GTR", "squelch", "3", WatchEventKind::write});
    std::vector<QString> got;
    for (const auto& e : watch.events().all())
        got.push_back(e.event);
    EXPECT_EQ(got, (std::vector<QString>{"squelch", "RF back", "RF drop-out"}));
    ASSERT_TRUE(watch.events().writer()->flush());
    QFile f(QDir(logs).filePath(event_csv::fileName(now)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(event_csv::parse(f.readAll()).size(), 3u) << "two of the earlier run and this one";
}

} // namespace

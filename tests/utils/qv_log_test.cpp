/*
 * Tests three parts of QvLog. parseDateName reads a date, and an optional time, from a file name.
 * deleteFilesOlderThan removes log files whose names carry a date more than thirty days before a
 * given now. The named loggers send lines to a sink, but only while logging is on. The cleanup
 * tests share a temporary folder through the LogCleanup fixture, and the logger test swaps in a
 * sink and an enable override and resets both at its end, so that later tests see the normal
 * settings.
 */
#include "utils/filepath_helper.h"
#include "utils/qv_log.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

TEST(QvLogDateName, ParsesCalendarDatesWithOrWithoutHyphensAndTimes)
{
    const struct {
        const char* name;
        // Valid dates are compared as epoch milliseconds, so a zone in the name counts: 10:15
        // "+0100" is 09:15 UTC, and 10:15 "-05:30" is 15:45 UTC. Expected times without a zone are
        // QDateTime's default, local time.
        QDateTime expected; // invalid: no date
    } cases[] = {
        {"2020-01-31", QDateTime(QDate(2020, 1, 31), QTime(0, 0))},
        {"20200131", QDateTime(QDate(2020, 1, 31), QTime(0, 0))},
        {"2020-01-31 10:15", QDateTime(QDate(2020, 1, 31), QTime(10, 15))},
        {"2020-01-31T10:15:30", QDateTime(QDate(2020, 1, 31), QTime(10, 15, 30))},
        {"20200131T101530", QDateTime(QDate(2020, 1, 31), QTime(10, 15, 30))},
        {"2020-01-31T10:15:30.250", QDateTime(QDate(2020, 1, 31), QTime(10, 15, 30, 250))},
        {"2020-01-31T10:15:30Z", QDateTime(QDate(2020, 1, 31), QTime(10, 15, 30), QTimeZone::utc())},
        {"2020-01-31T10:15+0100", QDateTime(QDate(2020, 1, 31), QTime(9, 15), QTimeZone::utc())},
        {"2020-01-31T10:15:00-05:30", QDateTime(QDate(2020, 1, 31), QTime(15, 45), QTimeZone::utc())},
        {"app", {}},
        {"2020", {}},
        {"2020-01", {}},
        {"2020-02-30", {}},
        {"2020-13-01", {}},
        {"2020-01-31T25:00", {}},
        {"2020-01-31 log", {}},
        {"2020-01-31.log", {}}, // only the last extension is taken off a file name
    };
    // Names with only a year, only a year and month, a day or month that cannot exist, hour 25 or
    // trailing words must all give no date.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = QvLog::parseDateName(QString::fromLatin1(c.name));
        if (!c.expected.isValid()) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch());
    }
}

// Each test gets its own temporary folder; touch writes a small file into it and fails the test if
// the file cannot be opened.
class LogCleanup : public ::testing::Test {
protected:
    void touch(const QString& name)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write("entry\n");
    }
    bool exists(const QString& name) const { return QFileInfo::exists(dir.filePath(name)); }

    QTemporaryDir dir;
};

TEST_F(LogCleanup, DeletesOnlyDateNamedLogFilesOlderThanThirtyDays)
{
    // A fixed now keeps the thirty-day boundary exact. The 29-day and 31-day names are built from
    // it in three forms: ISO date, compact date, and compact date with a time.
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    const QString day29 = now.date().addDays(-29).toString(Qt::ISODate);
    const QString day31 = now.date().addDays(-31).toString(QStringLiteral("yyyyMMdd"));
    const QString day31Time = now.addDays(-31).toString(QStringLiteral("yyyyMMdd'T'HHmmss"));

    touch(QStringLiteral("2020-03-04.log"));
    touch(QStringLiteral("notes.txt"));
    touch(QStringLiteral("2020-03-04.log.1"));
    touch(day29 + QStringLiteral(".log"));
    touch(day31 + QStringLiteral(".log"));
    touch(day31Time + QStringLiteral(".txt"));
    touch(QStringLiteral("2019-12-01 08:30:00.log"));
    touch(QStringLiteral("2019-12-01")); // no extension at all
    touch(QStringLiteral("2020-04-15.pdf")); // the operator's, not the console's
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("2019-01-01/2018-01-01")));
    touch(QStringLiteral("2019-01-01/2018-01-01.log"));

    // Three files go: the old ISO-named log, the 31-day compact one and the one with a date and
    // time. "2020-03-04.log.1" stays because, with only its last extension removed, it reads
    // "2020-03-04.log", which parses to no date. Dated files without the .log extension are kept,
    // as are folders and the log inside the subfolder.
    const QvLog::CleanupResult r = QvLog::deleteFilesOlderThan(dir.path(), now);
    EXPECT_EQ(r.deleted, 3);
    EXPECT_EQ(r.failed, 0);

    EXPECT_FALSE(exists(QStringLiteral("2020-03-04.log")));
    EXPECT_FALSE(exists(day31 + QStringLiteral(".log")));
    EXPECT_FALSE(exists(QStringLiteral("2019-12-01 08:30:00.log")));

    EXPECT_TRUE(exists(day29 + QStringLiteral(".log"))) << "29 days is young enough";
    EXPECT_TRUE(exists(QStringLiteral("notes.txt"))) << "a plain name is no date";
    EXPECT_TRUE(exists(QStringLiteral("2020-03-04.log.1")));
    // Dated names that are not log files are someone else's.
    EXPECT_TRUE(exists(day31Time + QStringLiteral(".txt")));
    EXPECT_TRUE(exists(QStringLiteral("2019-12-01")));
    EXPECT_TRUE(exists(QStringLiteral("2020-04-15.pdf")));
    EXPECT_TRUE(exists(QStringLiteral("2019-01-01"))) << "folders are never deleted";
    EXPECT_TRUE(exists(QStringLiteral("2019-01-01/2018-01-01.log"))) << "no recursion";
}

#ifdef Q_OS_UNIX
// A log folder that is a link to another folder: nothing there is touched.
TEST_F(LogCleanup, NeverDeletesThroughALinkedFolder)
{
    // "Logs" is made a symbolic link to "documents"; the cleanup must not follow it, so the
    // old-dated log inside is kept.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("documents")));
    touch(QStringLiteral("documents/2020-04-15.log"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("documents")), dir.filePath(QStringLiteral("Logs"))));
    const auto r = QvLog::deleteFilesOlderThan(dir.filePath(QStringLiteral("Logs")), QDateTime::currentDateTime());
    EXPECT_EQ(r.deleted, 0);
    EXPECT_TRUE(exists(QStringLiteral("documents/2020-04-15.log")));
}
#endif

TEST_F(LogCleanup, MissingFolderIsNoError)
{
    // A missing folder and an empty path both count as nothing deleted and nothing failed.
    const auto r = QvLog::deleteFilesOlderThan(dir.filePath(QStringLiteral("absent")),
                                               QDateTime::currentDateTime());
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(QvLog::deleteFilesOlderThan(QString(), QDateTime::currentDateTime()).deleted, 0);
}

TEST_F(LogCleanup, StartUpCleanUpWorksOnTheAppLogFolder)
{
    // The override makes logFolder resolve to "<override>/Logs"; it is cleared at the end so that
    // other tests get the normal folder.
    FilePathHelper::setAppDataFolderOverride(dir.path());
    EXPECT_EQ(QvLog::logFolder(), dir.path() + QStringLiteral("/Logs"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Logs")));
    touch(QStringLiteral("Logs/2021-05-05.log"));
    touch(QStringLiteral("Logs/orvane.log"));
    // The form without arguments works on logFolder: the dated log is removed, and "orvane.log",
    // which has no date in its name, stays.
    EXPECT_EQ(orvane::test::run(QvLog::deleteFilesOlderThan()), 1);
    EXPECT_FALSE(exists(QStringLiteral("Logs/2021-05-05.log")));
    EXPECT_TRUE(exists(QStringLiteral("Logs/orvane.log")));
    FilePathHelper::clearAppDataFolderOverride();
}

TEST(QvLogger, WritesNamedEntriesOnlyWhileLoggingIsOn)
{
    QStringList lines;
    // Lines go to the lambda instead of the log file. The lambda holds lines by reference, so the
    // sink is cleared at the end, before lines goes out of scope.
    QvLog::setSinkForTesting([&](const QString& line) { lines << line; });
    const QvLogger log = QvLog::getLogger(QStringLiteral("VorelChannel"));

    // With the override off, even error entries are dropped.
    QvLog::setEnabledOverride(false);
    log.debug(QStringLiteral("hidden"));
    log.error(QStringLiteral("hidden too"));
    EXPECT_TRUE(lines.isEmpty()) << "a release build writes nothing";

    QvLog::setEnabledOverride(true);
    log.debug(QStringLiteral("level read"));
    log.warning(QStringLiteral("no reply"));
    // Each line carries its level tag and the logger's name, in the form "[WARN] VorelChannel: no
    // reply".
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[DEBUG] VorelChannel: level read")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[WARN] VorelChannel: no reply")));

    // nullopt hands the on/off decision back to the build's default.
    QvLog::setEnabledOverride(std::nullopt);
    QvLog::setSinkForTesting({});
}

} // namespace

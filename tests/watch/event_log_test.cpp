/*
 * Tests the watch event log: CSV lines in local time, the batched day-file writer and its
 * retention clean-up, reading day files back, and the in-memory log with its filters. The tests
 * that depend on local dates and offsets fix the time zone with CentralEuropeanTime for their
 * whole scope. The writer and reader tests work in a QTemporaryDir. EventDayFiles is checked
 * through its counts of files and bytes read, which show which files it reads again and from
 * where.
 */
#include "support/time_control.h"
#include "watch/event_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Local time is what the operator reads: the lines are checked in a fixed zone.
class CentralEuropeanTime {
public:
    // Keeps the caller's TZ so that the destructor can put it back.
    CentralEuropeanTime() : _old(qgetenv("TZ"))
    {
        // A POSIX TZ rule for central European time; tzset makes the C library reread it, which
        // the local-time conversions rely on.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
    }
    ~CentralEuropeanTime()
    {
        // A TZ that was unset, or set to empty, is left unset afterwards.
        if (_old.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", _old);
        tzset();
    }

private:
    QByteArray _old;
};

// The test strings end in Z, so the result is the UTC instant whatever the zone is.
qint64 utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch(); }

WatchEvent event(qint64 t, int address, QString name, QString what, QString value = {},
                 WatchEventKind kind = WatchEventKind::alert)
{
    // Brace order follows WatchEvent's members: time, address, name, event, value, kind.
    return {t, address, std::move(name), std::move(what), std::move(value), kind};
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so a comparison fails with a readable value instead of
    // matching empty text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A winter time at 08:30Z prints as 09:30+01:00, and a summer one at 22:00Z prints as 00:00+02:00
// on the next day. Addresses are padded to two digits. Fields holding a comma, a quote or a line
// break are quoted, with quotes doubled. Fields that start with = @ + or - get a leading
// apostrophe.
TEST(EventCsv, LinesInLocalTimeWithMillisecondsAndQuotedFields)
{
    CentralEuropeanTime zone;
    struct Case {
        WatchEvent e;
        QByteArray line;
    } cases[] = {
        {event(utc("2026-12-17T08:30:00.045Z"), 7, "VOX 1", "battery low", "1 blocks"),
         "2026-12-17T09:30:00.045+01:00,07,VOX 1,battery low,1 blocks\n"},
        {event(utc("2026-07-01T22:00:00.000Z"), 12, "A,B", "RF drop-out", "3.5 dBuV"),
         "2026-07-02T00:00:00.000+02:00,12,\"A,B\",RF drop-out,3.5 dBuV\n"},
        {event(utc("2026-12-17T08:30:00.999Z"), 31, "say \"hi\"", "name", "x\ny", WatchEventKind::write),
         "2026-12-17T09:30:00.999+01:00,31,\"say \"\"hi\"\"\",name,\"x\ny\"\n"},
        // A receiver's name is the operator's text: a spreadsheet must not run it.
        {event(utc("2026-12-17T08:30:01.000Z"), 5, "=CMD(", "name", "@SUM(", WatchEventKind::write),
         "2026-12-17T09:30:01.000+01:00,05,'=CMD(,name,'@SUM(\n"},
        {event(utc("2026-12-17T08:30:01.000Z"), 6, "+1+1", "offline", "-5", WatchEventKind::online),
         "2026-12-17T09:30:01.000+01:00,06,'+1+1,offline,'-5\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(event_csv::line(c.e), c.line);
    // 23:30 UTC on the last day of a year is already the next day in local time, so the file is
    // named for the new day and the new year.
    EXPECT_EQ(event_csv::fileName(utc("2026-12-31T23:30:00Z")), "events-2027-01-01.csv");
}

TEST(EventCsv, WrittenWithinASecondIntoTheDaysFileWithOneHeader)
{
    CentralEuropeanTime zone;
    // Shrinks the writer's one-second batch so that the wait below stays short.
    orvane::test::TimeScale scale(0.05); // the second becomes 50 ms
    QTemporaryDir dir;
    // This folder does not exist yet; the expectations below need the writer to create it.
    const QString folder = dir.filePath("Logs");
    {
        EventCsvWriter writer(folder);
        writer.append(event(utc("2026-12-17T08:00:00.000Z"), 1, "A", "offline"));
        // 23:30Z is 00:30 local on the next day, so this event goes to the next day's file, each
        // file with its own header.
        writer.append(event(utc("2026-12-17T23:30:00.000Z"), 2, "B", "muted", {}, WatchEventKind::mute));
        // Nothing on disk yet: the lines wait for the batch.
        EXPECT_FALSE(QFile::exists(folder + "/events-2026-12-17.csv"));
        // Polls for up to 2000 ms until the batch has been written.
        QTRY_VERIFY_WITH_TIMEOUT(!writer.hasPending(), 2000);
        EXPECT_EQ(readFile(folder + "/events-2026-12-17.csv"),
                  "time,address,name,event,value\n2026-12-17T09:00:00.000+01:00,01,A,offline,\n");
        EXPECT_EQ(readFile(folder + "/events-2026-12-18.csv"),
                  "time,address,name,event,value\n2026-12-18T00:30:00.000+01:00,02,B,muted,\n");
        // Not waited for: only the writer's destruction at the end of the scope can put this line
        // on disk.
        writer.append(event(utc("2026-12-17T08:00:01.000Z"), 1, "A", "online"));
    } // the writer's end writes what waits
    EXPECT_EQ(readFile(folder + "/events-2026-12-17.csv"),
              "time,address,name,event,value\n2026-12-17T09:00:00.000+01:00,01,A,offline,\n"
              "2026-12-17T09:00:01.000+01:00,01,A,online,\n");
}

// A console running over midnight: the first event of the new day goes into a
// file of its own, and the day that has just left the 30 days goes with it.
TEST(EventCsv, AtMidnightTheNewDaysFileStartsAndTheOldestDayLeaves)
{
    CentralEuropeanTime zone;
    QTemporaryDir dir;
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // The event at 22:59:59.500Z is 23:59:59.500 local, still on the same day as the file 30 days
    // back; the one a second later falls on the next local day.
    touch("events-2026-11-17.csv"); // 30 days before the 17th: kept that day, not the next
    touch("events-2026-11-18.csv");
    EventCsvWriter writer(dir.path());
    writer.append(event(utc("2026-12-17T22:59:59.500Z"), 1, "A", "offline"));
    EXPECT_TRUE(QFile::exists(dir.filePath("events-2026-11-17.csv")));
    writer.append(event(utc("2026-12-17T23:00:00.500Z"), 1, "A", "online"));
    // The day change alone triggers the clean-up, before any flush, and the file 29 days back
    // stays.
    EXPECT_FALSE(QFile::exists(dir.filePath("events-2026-11-17.csv")));
    EXPECT_TRUE(QFile::exists(dir.filePath("events-2026-11-18.csv")));
    // No batch wait here: flush writes both pending lines and reports success.
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(readFile(dir.filePath("events-2026-12-17.csv")),
              "time,address,name,event,value\n2026-12-17T23:59:59.500+01:00,01,A,offline,\n");
    EXPECT_EQ(readFile(dir.filePath("events-2026-12-18.csv")),
              "time,address,name,event,value\n2026-12-18T00:00:00.500+01:00,01,A,online,\n");
}

TEST(EventCsv, OldDayFilesLeaveOthersStay)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // 31 days back must go, 29 days back must stay; the 30-day boundary itself is covered by the
    // midnight test.
    const QString old = "events-" + now.date().addDays(-31).toString(Qt::ISODate) + ".csv";
    const QString kept = "events-" + now.date().addDays(-29).toString(Qt::ISODate) + ".csv";
    const QString today = "events-" + now.date().toString(Qt::ISODate) + ".csv";
    touch(old);
    touch(kept);
    touch(today);
    touch("events-notes.csv");
    touch("2001-01-01.log"); // the program log's own clean-up decides about these
    // Only the old day file counts; names that do not match the day-file pattern are left alone,
    // even when they start with "events-".
    EXPECT_EQ(EventCsvWriter::deleteOlderThan(dir.path(), now.toMSecsSinceEpoch()), 1);
    // entryList sorts by name, so the digits of "2001" come before the "events-" names and "notes"
    // comes after the dates.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList({"2001-01-01.log", kept, today, "events-notes.csv"}));
}

// Only the console's own day files go: not a name that differs in case or
// form, not a link named like a day file (nor what it points to), and nothing
// at all through a Logs folder that is a link.
TEST(EventCsv, TheCleanUpDeletesOnlyTheConsolesOwnDayFiles)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    auto touch = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const QString logs = dir.filePath("Logs");
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(logs));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    touch(logs + "/events-" + now.date().toString(Qt::ISODate) + ".csv");
    // Each name differs from a day file only in case, number form, extension or date layout, and
    // all are old enough to be deleted if they matched.
    const QStringList foreign = {"EVENTS-2020-01-01.csv", "events-2020-01-01.CSV", "Events-2020-01-01.csv",
                                 "events-2020-1-1.csv",   "events-2020-01-01.csv.bak", "events-20200101.csv"};
    for (const QString& name : foreign)
        touch(logs + "/" + name);
    touch(elsewhere + "/events-2020-01-02.csv");
    // A link named like an old day file: neither the link nor the file it points to may be
    // removed.
    ASSERT_TRUE(QFile::link(elsewhere + "/events-2020-01-02.csv", logs + "/events-2020-01-03.csv"));
    touch(logs + "/events-2020-01-04.csv");
    // The one plain old day file is the only deletion.
    EXPECT_EQ(EventCsvWriter::deleteOlderThan(logs, now.toMSecsSinceEpoch()), 1) << "only events-2020-01-04.csv";
    for (const QString& name : foreign)
        EXPECT_TRUE(QFileInfo::exists(logs + "/" + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(logs + "/events-2020-01-03.csv").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/events-2020-01-02.csv"));

    // A Logs that is a link: nothing behind it is cleaned.
    const QString linked = dir.filePath("LinkedLogs");
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    // The same call through a folder that is itself a link deletes nothing, not even the old file
    // it reaches.
    EXPECT_EQ(EventCsvWriter::deleteOlderThan(linked, now.toMSecsSinceEpoch()), 0);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/events-2020-01-02.csv"));
}

// A clock set weeks ahead (a start before NTP corrects it) deletes no day
// file the console wrote recently: the retention counts from the newest.
TEST(EventCsv, AClockAheadDeletesNoRecentDayFile)
{
    QTemporaryDir dir;
    const QDate today = QDate::currentDate();
    // Files for today and 1, 29 and 31 days back; with the clock 40 days ahead, counting from now
    // would delete all four.
    for (int back : {0, 1, 29, 31}) {
        QFile f(dir.filePath("events-" + today.addDays(-back).toString(Qt::ISODate) + ".csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const qint64 ahead = QDateTime::currentDateTime().addDays(40).toMSecsSinceEpoch();
    // Retention counts from the newest day file (today), so only the one 31 days back is past the
    // 30 days.
    EXPECT_EQ(EventCsvWriter::deleteOlderThan(dir.path(), ahead), 1) << "only the one 31 days before today";
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("events-" + today.toString(Qt::ISODate) + ".csv")));
    // The other three remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST(EventLogMemory, NewestFirstAndFilteredByAddressAndKind)
{
    EventLog log;
    int notified = 0;
    // The listener is called once for each append; the returned subscription is kept in sub for
    // the whole test.
    auto sub = log.listen([&] { ++notified; });
    log.append(event(1, 1, "A", "offline", {}, WatchEventKind::online));
    log.append(event(2, 2, "B", "battery low"));
    log.append(event(3, 1, "A", "online", {}, WatchEventKind::online));
    log.append(event(4, 1, "A", "frequency", "606.000", WatchEventKind::write));
    EXPECT_EQ(notified, 4);
    auto times = [](const std::vector<WatchEvent>& v) {
        std::vector<qint64> t;
        for (const auto& e : v)
            t.push_back(e.timeMs);
        return t;
    };
    // An empty optional means no filter; results come newest first, by order of append.
    EXPECT_EQ(times(log.filtered({}, {})), (std::vector<qint64>{4, 3, 2, 1}));
    EXPECT_EQ(times(log.filtered(1, {})), (std::vector<qint64>{4, 3, 1}));
    // Both filters apply together: address 1 and kind online leave times 3 and 1.
    EXPECT_EQ(times(log.filtered(1, WatchEventKind::online)), (std::vector<qint64>{3, 1}));
    EXPECT_EQ(times(log.filtered({}, WatchEventKind::alert)), (std::vector<qint64>{2}));
    // An address with no events gives an empty list, not an error.
    EXPECT_TRUE(log.filtered(9, {}).empty());
}


// The writer's lines read back: quoted commas, doubled quotes and line breaks in
// fields, the kind from the event's words, the offset of the time honoured; the
// header, a foreign line and a last line cut off mid-write are left out.
TEST(EventCsv, DayFileReadBackWithTheWritersQuoting)
{
    CentralEuropeanTime zone;
    const std::vector<WatchEvent> events = {
        event(utc("2026-12-17T08:30:00.045Z"), 7, "VOX 1", "battery low", "1 blocks"),
        event(utc("2026-12-17T08:30:02.000Z"), 12, "A,B", "RF drop-out", "3.5 dBuV"),
        event(utc("2026-12-17T08:30:03.999Z"), 31, "say \"hi\"", "name", "x\ny,\"z\"", WatchEventKind::write),
        event(utc("2026-12-17T08:30:04.000Z"), 31, "", "offline", {}, WatchEventKind::online),
        event(utc("2026-12-17T08:30:05.000Z"), 31, "", "online", {}, WatchEventKind::online),
        event(utc("2026-12-17T08:30:06.000Z"), 2, "M", "muted", {}, WatchEventKind::mute),
        event(utc("2026-12-17T08:30:07.000Z"), 2, "M", "antenna back", "A 30.0 / B 28.0 dBuV"),
        event(utc("2026-12-17T08:30:08.000Z"), 2, "M", "squelch", "4", WatchEventKind::write),
        event(utc("2026-12-17T08:30:09.000Z"), 5, "=CMD(", "name", "'=x", WatchEventKind::write),
    };
    // The text starts with the header that the reader has to skip.
    QByteArray text = event_csv::kHeader;
    for (const auto& e : events)
        text += event_csv::line(e);
    // A foreign line between the events is left out rather than stopping the parse.
    text += "not,an,event\n";
    const QByteArray cut = event_csv::line(event(utc("2026-12-17T08:31:00.000Z"), 3, "C", "battery low", "1"));
    EXPECT_EQ(event_csv::parse(text), events);
    // The last line without its final newline is a cut-off write and gives no event.
    EXPECT_EQ(event_csv::parse(text + cut.left(cut.size() - 1)), events);
    // CR LF line ends (the file opened and saved by a spreadsheet) read the same.
    QByteArray crlf = text;
    // The header's line end is replaced too, so the reader has to accept CR LF on every line.
    crlf.replace("\n", "\r\n");
    const auto fromCrlf = event_csv::parse(crlf);
    // Only the first and last events are compared in full; the count shows that none was lost or
    // split.
    ASSERT_EQ(fromCrlf.size(), events.size());
    EXPECT_EQ(fromCrlf[0], events[0]);
    EXPECT_EQ(fromCrlf.back(), events.back());
}

// The events of a span from the day files of every day it touches; a file is
// read again only after it changed.
TEST(EventDayFilesTest, EventsOfASpanOverTwoDaysAndFilesReadAgainOnlyWhenChanged)
{
    CentralEuropeanTime zone;
    QTemporaryDir dir;
    {
        EventCsvWriter writer(dir.path());
        writer.append(event(utc("2026-12-16T22:50:00.000Z"), 3, "VOX", "RF drop-out", "2.0 dBuV"));
        writer.append(event(utc("2026-12-16T22:50:20.000Z"), 3, "VOX", "RF back", "30.0 dBuV"));
        writer.append(event(utc("2026-12-16T22:55:00.000Z"), 4, "OTHER", "muted", {}, WatchEventKind::mute));
        // 23:10Z is 00:10 local on the next day, so this event lands in the second day file.
        writer.append(event(utc("2026-12-16T23:10:00.000Z"), 3, "VOX", "squelch", "2", WatchEventKind::write));
    }
    ASSERT_TRUE(QFile::exists(dir.filePath("events-2026-12-16.csv")));
    ASSERT_TRUE(QFile::exists(dir.filePath("events-2026-12-17.csv")));
    EventDayFiles files(dir.path());
    auto times = [](const std::vector<WatchEvent>& v) {
        std::vector<qint64> t;
        for (const auto& e : v)
            t.push_back(e.timeMs);
        return t;
    };
    // The span 22:00Z to 23:30Z covers both local days, so both files are read; address 3 leaves
    // out OTHER's event.
    EXPECT_EQ(times(files.between(3, utc("2026-12-16T22:00:00Z"), utc("2026-12-16T23:30:00Z"))),
              (std::vector<qint64>{utc("2026-12-16T22:50:00.000Z"), utc("2026-12-16T22:50:20.000Z"),
                                   utc("2026-12-16T23:10:00.000Z")}));
    // Two files read so far, one for each day.
    EXPECT_EQ(files.filesRead(), 2);
    // A narrower span inside the same days is answered from what was already read.
    EXPECT_EQ(times(files.between(3, utc("2026-12-16T22:50:10Z"), utc("2026-12-16T22:51:00Z"))),
              (std::vector<qint64>{utc("2026-12-16T22:50:20.000Z")}));
    EXPECT_EQ(files.filesRead(), 2) << "unchanged files are not read again";
    {
        EventCsvWriter writer(dir.path());
        // A new writer appends the 23:20Z event to the existing second day file, changing only
        // that file.
        writer.append(event(utc("2026-12-16T23:20:00.000Z"), 3, "VOX", "battery low", "1 blocks"));
    }
    // Between 23:00Z and 23:30Z lie the squelch write at 23:10 and the new battery alert at 23:20.
    const auto later = files.between(3, utc("2026-12-16T23:00:00Z"), utc("2026-12-16T23:30:00Z"));
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[1].event, "battery low");
    // Read back from the file, the kind comes from the event's words.
    EXPECT_EQ(later[1].kind, WatchEventKind::alert);
    // Only the changed file is read again: the count goes from 2 to 3.
    EXPECT_EQ(files.filesRead(), 3) << "only the changed day is read again";
    // A folder that does not exist gives no events rather than an error.
    EXPECT_TRUE(EventDayFiles(dir.filePath("none")).between(3, 0, utc("2026-12-17T00:00:00Z")).empty());
}

TEST(EventDayFilesTest, ADayFileThatGrowsIsReadOnFromItsLastWholeLine)
{
    CentralEuropeanTime zone;
    QTemporaryDir dir;
    const QString path = dir.filePath("events-2026-12-16.csv");
    // Opens the file for each chunk, so every write is on disk before the next read.
    auto append = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(bytes);
    };
    const QByteArray first = event_csv::line(event(utc("2026-12-16T20:00:00.000Z"), 3, "VOX", "RF drop-out", "2.0 dBuV"));
    // The comma in the name makes the field quoted; the cut at 10 bytes falls inside the leading
    // time field, so the partial line cannot parse.
    const QByteArray second = event_csv::line(event(utc("2026-12-16T20:00:05.000Z"), 3, "VOX, lead", "RF back", "31 dBuV"));
    append(event_csv::kHeader + first + second.left(10)); // the second line cut off mid-write
    EventDayFiles files(dir.path());
    const qint64 from = utc("2026-12-16T19:00:00Z"), to = utc("2026-12-16T21:00:00Z");
    // Only the first event counts; the 10 bytes of the second line wait for the rest.
    ASSERT_EQ(files.between(3, from, to).size(), 1u);
    const qint64 firstRead = files.bytesRead();

    append(second.mid(10));
    const QByteArray third = event_csv::line(event(utc("2026-12-16T20:10:00.000Z"), 3, "VOX", "squelch", "4", WatchEventKind::write));
    append(third);
    const auto grown = files.between(3, from, to);
    ASSERT_EQ(grown.size(), 3u);
    EXPECT_EQ(grown[1].name, "VOX, lead");
    EXPECT_EQ(grown[1].event, "RF back");
    EXPECT_EQ(grown[2].event, "squelch");
    // Reading resumes at the start of the cut-off line, so its 10 bytes are read again: the
    // difference is the whole second line plus the third.
    EXPECT_EQ(files.bytesRead() - firstRead, second.size() + third.size())
        << "only the cut-off line and what came after it are read again";

    // A file that shrank (cleaned up and begun again) is read afresh.
    ASSERT_TRUE(QFile::remove(path));
    // The new content is smaller than what was read before, which sends the reader back to the
    // start; the stale events are gone and only the squelch write remains.
    append(event_csv::kHeader + third);
    const auto fresh = files.between(3, from, to);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].event, "squelch");
}

} // namespace

#include "support/time_control.h"
#include "utils/qv_shared_preferences.h"
#include "watch/show_database.h"
#include "watch/show_pending_file.h"
#include "watch/show_record_format.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

#include <csignal>
#include <cstdio>
#include <random>

namespace {

constexpr qint64 kDay = 24LL * 3600 * 1000;
constexpr auto Writer = ShowDatabase::Role::writer;
constexpr qint64 kBase = 1'780'000'000'000; // 40 s into a minute: the next starts 20 s later

LevelSample sample(int address, qint64 t, double rfA = 30, double rfB = 27, int af = 3, int battery = 4)
{
    LevelSample s;
    s.address = address;
    s.timeMs = t;
    s.rfDbuvA = rfA;
    s.rfDbuvB = rfB;
    s.afLevel = af;
    s.batteryLevel = battery;
    return s;
}

std::vector<show_record::Sample> storedAll(const std::vector<LevelSample>& in)
{
    std::vector<show_record::Sample> out;
    for (const auto& s : in)
        out.push_back(show_record::stored(s));
    return out;
}

TEST(ShowRecordFormat, RoundTripOfTimesAndValuesAtTheEdges)
{
    std::vector<LevelSample> in = {
        sample(1, kBase, 30.2, 29.9, 6, 5),
        sample(1, kBase, -40, 200, 9, -1),          // same ms; clamped values
        sample(1, kBase + 127, 6.0, 6.25, 0, 0),    // one-byte gap
        sample(1, kBase + 255, 40.0, 12.4, 1, 1),   // two-byte gap
        sample(1, kBase + 70'255, 0, 0, 0, 0),      // a long pause
    };
    in[2].isMute = true;
    in[4].isOffline = true;
    QByteArray blob;
    qint64 last = kBase;
    for (const auto& s : in)
        show_record::append(blob, last, s);
    EXPECT_EQ(blob.size(), 4 + 4 + 4 + 5 + 6);
    const auto out = show_record::decode(kBase, blob);
    EXPECT_EQ(out, storedAll(in));
    EXPECT_EQ(out[1].rfDbuvA, -20.0);
    EXPECT_EQ(out[1].rfDbuvB, 107.5);
    EXPECT_EQ(out[0].rfDbuvA, 30.0);
    EXPECT_EQ(out[1].afLevel, 7);
    EXPECT_EQ(out[1].batteryLevel, 0);

    // A cut blob gives the whole records before the cut, never a made-up one.
    for (qsizetype cut = 0; cut < blob.size(); ++cut) {
        const auto part = show_record::decode(kBase, blob.left(cut));
        ASSERT_LE(part.size(), out.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), out.begin())) << "cut at " << cut;
    }
}

// The receiver reads no battery while no transmitter is heard: stored as no
// reading, not as an empty battery; an empty battery heard stays 0 blocks.
TEST(ShowRecordFormat, ABatteryWithoutATransmitterHeardIsNoReading)
{
    LevelSample silent = sample(1, kBase, 8, 7, 0, 0);
    silent.sqThresholdDbuv = 10;
    LevelSample empty = sample(1, kBase + 100, 30, 28, 2, 0);
    empty.sqThresholdDbuv = 10;
    LevelSample offline = sample(1, kBase + 200, 0, 0, 0, 0);
    offline.isOffline = true;
    QByteArray blob;
    qint64 last = kBase;
    for (const auto& s : {silent, empty, offline})
        show_record::append(blob, last, s);
    const auto out = show_record::decode(kBase, blob);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].batteryLevel, show_record::kNoBattery);
    EXPECT_EQ(out[1].batteryLevel, 0);
    EXPECT_EQ(out[2].batteryLevel, 0) << "offline is its own flag";
    EXPECT_EQ(out, storedAll({silent, empty, offline}));
}

// The times a row's records decode at, for sequences of sample times. A clock step
// back inside a row stores the stepped sample at the row's latest time; the
// samples after it keep their own times.
TEST(ShowRecordFormat, TimesDecodeAsRecordedAcrossPausesAndClockSteps)
{
    struct Case {
        const char* name;
        std::vector<qint64> offsets; // sample times after kBase
        std::vector<qint64> decoded;
    } cases[] = {
        {"steady polling", {0, 100, 200, 300}, {0, 100, 200, 300}},
        {"two samples in one ms", {0, 100, 100, 250}, {0, 100, 100, 250}},
        {"a pause longer than a varint byte", {0, 100, 40'000, 40'100}, {0, 100, 40'000, 40'100}},
        {"a clock step back", {1000, 2000, 1500, 2500, 2600}, {1000, 2000, 2000, 2500, 2600}},
        {"a clock step back below the row start", {1000, 2000, -500, 2100}, {1000, 2000, 2000, 2100}},
    };
    for (const Case& c : cases) {
        QByteArray blob;
        qint64 last = kBase;
        for (qint64 o : c.offsets)
            show_record::append(blob, last, sample(1, kBase + o));
        std::vector<qint64> got;
        for (const auto& s : show_record::decode(kBase, blob))
            got.push_back(s.timeMs - kBase);
        EXPECT_EQ(got, c.decoded) << c.name;
    }
}

struct Db : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("show.sqlite"); }

    // `channels` channels polled every `everyMs` from kBase for `spanMs`, written in 1 s batches.
    static std::vector<LevelSample> feed(ShowDatabase& db, int channels, qint64 from, qint64 spanMs, int everyMs)
    {
        std::vector<LevelSample> all, batch;
        qint64 batchEnd = from + 1000;
        for (qint64 t = from; t < from + spanMs; t += everyMs) {
            if (t >= batchEnd) {
                EXPECT_TRUE(db.writeBatch(batch, batchEnd)) << db.lastError().toStdString();
                batch.clear();
                batchEnd += 1000;
            }
            for (int a = 1; a <= channels; ++a) {
                auto s = sample(a, t + a, 10 + (t / everyMs) % 30, 20, int(t / 1000) % 7, a % 6);
                batch.push_back(s);
                all.push_back(s);
            }
        }
        EXPECT_TRUE(db.writeBatch(batch, batchEnd));
        return all;
    }
    static std::vector<LevelSample> of(const std::vector<LevelSample>& all, int address)
    {
        std::vector<LevelSample> out;
        for (const auto& s : all)
            if (s.address == address)
                out.push_back(s);
        return out;
    }
};

TEST_F(Db, MinutesMoveFromRecentIntoOneRowPerChannel)
{
    ShowDatabase db(path());
    ASSERT_TRUE(db.open(Writer)) << db.lastError().toStdString();
    // 20 s of one minute, a whole minute, 30 s of the next.
    const auto all = feed(db, 2, kBase, 110'000, 100);
    EXPECT_EQ(db.rowCounts().first, 2 * 2);   // two finished minutes per channel
    EXPECT_EQ(db.rowCounts().second, 2 * 30); // the open minute: a row per channel and batch
    for (int a : {1, 2})
        EXPECT_EQ(db.read(a, kBase, kBase + 200'000), storedAll(of(all, a))) << "channel " << a;
    // A span in the middle: exactly its samples.
    const auto part = db.read(1, kBase + 30'001, kBase + 100'001);
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(part.front().timeMs, kBase + 30'001);
    EXPECT_EQ(part.back().timeMs, kBase + 100'001);
    EXPECT_EQ(part.size(), 701u);
    EXPECT_EQ(db.addresses(kBase, kBase + 1000), (std::vector<int>{1, 2}));
}

// The recording never follows a link out of the data folder, nor turns a
// folder, a FIFO or an empty file behind a link into a database: it is
// refused with the reason, and what the path names stays as it was.
TEST_F(Db, ALinkOrSomethingOtherThanAFileIsRefused)
{
    const QString outside = dir.filePath("outside.sqlite");
    {
        QFile empty(outside);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside, path()));
    {
        ShowDatabase db(path());
        EXPECT_FALSE(db.open());
        EXPECT_TRUE(db.lastError().contains("is a link")) << db.lastError().toStdString();
    }
    EXPECT_EQ(QFileInfo(outside).size(), 0) << "the file behind the link is untouched";
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkpath(path()));
    {
        ShowDatabase db(path());
        EXPECT_FALSE(db.open());
        EXPECT_TRUE(db.lastError().contains("is not a regular file")) << db.lastError().toStdString();
    }
    // The recorder says so (openFailed) and records nothing.
    ShowRecorder recorder(path());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.openFailed(), 5000);
}

TEST_F(Db, ReopenedAfterAStopWithoutClosingKeepsEveryCommittedSample)
{
    std::vector<LevelSample> all;
    {
        ShowDatabase db(path());
        ASSERT_TRUE(db.open(Writer));
        all = feed(db, 3, kBase, 45'000, 100);
        EXPECT_GT(db.rowCounts().second, 0);
    } // no closeMinutes: the open minutes exist only in `recent`
    ShowDatabase db(path());
    ASSERT_TRUE(db.open(Writer));
    EXPECT_EQ(db.rowCounts().second, 0);
    for (int a : {1, 2, 3})
        EXPECT_EQ(db.read(a, 0, kBase + kDay), storedAll(of(all, a)));
    // Recording goes on in the same file.
    const auto more = feed(db, 3, kBase + 50'000, 20'000, 100);
    EXPECT_EQ(db.read(2, 0, kBase + kDay).size(), of(all, 2).size() + of(more, 2).size());
}

// The timeline (or a second console) opens a reader while the writer holds the
// open minute in `recent`: every sample stays stored once, during and after the minute.
TEST_F(Db, ReadersOpeningWhileTheWriterHoldsAMinuteStoreNothingTwice)
{
    ShowDatabase writer(path());
    ASSERT_TRUE(writer.open(Writer));
    auto all = feed(writer, 2, kBase, 10'000, 100); // 10 s into the open minute
    std::vector<std::unique_ptr<ShowDatabase>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<ShowDatabase>(path()));
        ASSERT_TRUE(readers.back()->open());
        EXPECT_EQ(readers.back()->read(1, 0, kBase + kDay), storedAll(of(all, 1))) << "reader " << i;
        const auto more = feed(writer, 2, kBase + 10'000 + i * 5'000, 5'000, 100);
        all.insert(all.end(), more.begin(), more.end());
    }
    const auto rest = feed(writer, 2, kBase + 25'000, 60'000, 100); // the minute ends, the next one starts
    all.insert(all.end(), rest.begin(), rest.end());
    ASSERT_TRUE(writer.closeMinutes());
    for (const auto& r : readers)
        for (int a : {1, 2})
            EXPECT_EQ(r->read(a, 0, kBase + kDay), storedAll(of(all, a))) << "channel " << a;
    // A reader writes nothing.
    EXPECT_FALSE(readers[0]->writeBatch({sample(1, kBase + 90'000)}, kBase + 90'000));
    EXPECT_EQ(readers[0]->startShow(kBase, "no"), 0);
}

// A recording of 10 channels for 20 minutes, a batch a second: the WAL never
// holds more than a few MB (it is checkpointed and cut back as it goes).
TEST_F(Db, TheWalStaysSmallWhileRecording)
{
    ShowDatabase db(path());
    ASSERT_TRUE(db.open(Writer));
    qint64 maxWal = 0;
    for (int minute = 0; minute < 20; ++minute) {
        std::vector<LevelSample> batch;
        for (int second = 0; second < 60; ++second) {
            batch.clear();
            const qint64 from = kBase + (minute * 60 + second) * 1000LL;
            for (qint64 t = from; t < from + 1000; t += 100)
                for (int a = 1; a <= 10; ++a)
                    batch.push_back(sample(a, t + a, 10 + (t / 100) % 30));
            ASSERT_TRUE(db.writeBatch(batch, from + 1000));
            maxWal = std::max(maxWal, QFileInfo(path() + "-wal").size());
        }
    }
    EXPECT_LT(maxWal, 8 * 1024 * 1024);
    EXPECT_EQ(db.read(7, 0, kBase + kDay).size(), 20u * 600);
}

// A recording made with 64 KiB pages is rebuilt with small ones when the writer
// opens it, and keeps every sample; a reader leaves it as it is.
TEST_F(Db, AFileWithLargePagesIsRebuiltByTheWriter)
{
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("large-pages"));
        d.setDatabaseName(path());
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec("PRAGMA page_size=65536"));
        ASSERT_TRUE(q.exec("PRAGMA journal_mode=WAL"));
        ASSERT_TRUE(q.exec("CREATE TABLE samples(address INTEGER NOT NULL, t0 INTEGER NOT NULL, data BLOB NOT NULL)"));
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("large-pages"));
    std::vector<LevelSample> all;
    {
        ShowDatabase db(path());
        ASSERT_TRUE(db.open(Writer));
        all = feed(db, 2, kBase, 30'000, 100);
    }
    auto pageSize = [&] {
        ShowDatabase reader(path());
        EXPECT_TRUE(reader.open());
        return reader.pageSize();
    };
    EXPECT_EQ(pageSize(), 1024);
    ShowDatabase db(path());
    ASSERT_TRUE(db.open(Writer));
    EXPECT_EQ(db.read(2, 0, kBase + kDay), storedAll(of(all, 2)));
}

TEST_F(Db, RetentionDeletesWhatIsOlderThan30Days)
{
    ShowDatabase db(path());
    ASSERT_TRUE(db.open(Writer));
    const qint64 now = kBase + 40 * kDay;
    db.startShow(kBase, "old");
    feed(db, 2, kBase, 120'000, 100);                                  // 40 days old
    db.startShow(now - 35 * kDay, "middle"); // went on past the cutoff: stays
    db.startShow(now - 29 * kDay, "kept");
    const auto kept = feed(db, 2, now - 29 * kDay - 20'000, 120'000, 100); // 29 days old
    db.closeMinutes();
    db.startShow(now - kDay, "new");
    EXPECT_GT(db.deleteBefore(now - 30 * kDay), 0);
    EXPECT_EQ(db.read(1, 0, now), storedAll(of(kept, 1)));
    std::vector<QString> names;
    for (const auto& s : db.shows())
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<QString>{"middle", "kept", "new"}));
    EXPECT_EQ(db.showSpan(db.shows()[1].id, now), std::make_pair(now - 29 * kDay, now - kDay));
}

// The recorder on its own thread with the design's second scaled down.
TEST_F(Db, RecorderBatchesAtMostOncePerIntervalAndLosesNothingOnAStop)
{
    orvane::test::TimeScale scale(0.05); // a batch every 50 ms
    std::vector<LevelSample> all;
    int batches = 0;
    double elapsedMs = 0;
    {
        ShowRecorder recorder(path(), [] { return kBase + 5 * 60'000; });
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isOpen(), 5000);
        QElapsedTimer clock;
        clock.start();
        qint64 t = kBase;
        while (clock.elapsed() < 600) {
            for (int a = 1; a <= 8; ++a) {
                all.push_back(sample(a, t, 20 + a));
                recorder.record(all.back());
            }
            t += 100;
            QTest::qWait(2);
        }
        elapsedMs = double(clock.nsecsElapsed()) / 1e6;
        batches = recorder.batchesWritten();
    }
    // Never more often than the batch interval (one more for the turn at the start).
    EXPECT_LE(batches, int(elapsedMs / orvane::test::designMs(ShowRecorder::kBatchMs)) + 1);
    EXPECT_GE(batches, 2);
    ShowDatabase db(path());
    ASSERT_TRUE(db.open(Writer));
    EXPECT_EQ(db.rowCounts().second, 0); // a clean stop closes the minutes
    for (int a = 1; a <= 8; ++a)
        EXPECT_EQ(db.read(a, 0, kBase + kDay), storedAll(of(all, a)));
}

TEST_F(Db, RecorderAppliesTheRetentionOnItsClockAndStartsNewShows)
{
    {
        ShowDatabase db(path());
        ASSERT_TRUE(db.open(Writer));
        feed(db, 1, kBase, 30'000, 100);
        feed(db, 1, kBase + 10 * kDay, 30'000, 100);
        feed(db, 1, kBase + 34 * kDay, 30'000, 100);
    }
    orvane::test::TimeScale scale(0.05);
    {
        // The clock says 35 days later, a day after the newest recording: the
        // first recording is past the retention.
        ShowRecorder recorder(path(), [] { return kBase + 35 * kDay; });
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isOpen(), 5000);
        recorder.newShow("Matinee");
        QTest::qWait(120); // the writer's turn takes the new show
    }
    ShowDatabase db(path());
    ASSERT_TRUE(db.open(Writer));
    const auto left = db.read(1, 0, kBase + 40 * kDay);
    ASSERT_FALSE(left.empty());
    EXPECT_GE(left.front().timeMs, kBase + 10 * kDay);
    ASSERT_FALSE(db.shows().empty());
    EXPECT_EQ(db.shows().back().name, "Matinee");
    EXPECT_EQ(db.shows().back().startedMs, kBase + 35 * kDay);
}

// A wrong clock loses nothing: a start with the clock weeks ahead counts the
// retention from the newest recorded time, and a clock that jumps during the
// recording (a show laptop whose clock NTP corrects) stops the clean-up for
// the run instead of deleting the show recorded before the jump.
TEST_F(Db, AClockJumpDeletesNothingRecorded)
{
    {
        ShowDatabase db(path());
        ASSERT_TRUE(db.open(Writer));
        feed(db, 1, kBase, 30'000, 100);
    }
    orvane::test::TimeScale scale(0.05); // a turn every 50 ms
    auto firstSampleLeft = [this] {
        ShowDatabase db(path());
        EXPECT_TRUE(db.open());
        const auto left = db.read(1, 0, kBase + 50 * kDay);
        return left.empty() ? qint64(-1) : left.front().timeMs;
    };
    std::atomic<qint64> now{kBase + 40 * kDay};
    {
        SCOPED_TRACE("started with the clock 40 days ahead of the newest recording");
        ShowRecorder recorder(path(), [&now] { return now.load(); });
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isOpen(), 5000);
        QTest::qWait(150);
    }
    EXPECT_EQ(firstSampleLeft(), kBase + 1);
    now = kBase + 60'000;
    {
        SCOPED_TRACE("the clock jumps 40 days ahead during the recording, then runs on for hours");
        ShowRecorder recorder(path(), [&now] { return now.load(); });
        QTRY_VERIFY_WITH_TIMEOUT(recorder.isOpen(), 5000);
        recorder.record(sample(1, now.load(), 26));
        QTest::qWait(150);
        now += 40 * kDay;
        for (int i = 0; i < 4; ++i) {
            recorder.record(sample(1, now.load(), 25));
            QTest::qWait(120);
            now += ShowRecorder::kRetentionCheckMs;
        }
        EXPECT_EQ(recorder.failedBatches(), 0);
    }
    EXPECT_EQ(firstSampleLeft(), kBase + 1) << "the show before the jump is all there";
}

// A recording process killed (SIGKILL) at a random moment while it writes:
// the database opens, every channel holds a gap-free run of its samples from
// the start, each once, and what is missing is at most the samples of the last
// batches. Killed before any commit (a clock that stands still: everything is
// in the pending file) and after minutes were committed (a clock that follows
// the samples: some in the database, the rest in the pending file); the next
// writer replays the file once, and a recorder opened after it adds nothing.
TEST_F(Db, KilledWhileWritingTheDatabaseOpensWithAtMostTheLastBatchesLost)
{
    // The child must share this fixture's folder: a fork without a new start of the program.
    // No thread of ours runs at this point (the recorders of earlier tests have ended).
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString db = path();
    const QString progress = dir.filePath("progress");
    constexpr int kChannels = 64;
    struct Case {
        const char* name;
        int everyMs;             // sample time from one step to the next (a step takes at least 1 ms)
        bool clockFollows;       // the recorder's clock is the latest sample time handed over
        qint64 killFromSampleMs; // the kill comes once this much sample time was handed over ...
        bool afterACommit;       // ... and the database holds a committed minute
    } cases[] = {
        // Ten times the polling rate: big batches, long commits; the clock never ends a minute.
        {"nothing committed yet", 10, false, 3'000, false},
        // The first minute ends 20 s after kBase: its rows are committed before the kill.
        {"minutes committed, the rest pending", 40, true, 25'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : {db, db + "-wal", db + "-shm", db + "-pending"})
            QFile::remove(f);
        const qint64 extraMs = qint64(std::random_device{}() % 400) * c.everyMs;
        EXPECT_EXIT(
            {
                orvane::test::TimeScale scale(0.1); // a batch every 100 ms
                std::atomic<qint64> latest{kBase};
                ShowRecorder recorder(db, [&] { return c.clockFollows ? latest.load() : kBase; });
                qint64 t = kBase;
                while (!recorder.isOpen())
                    QTest::qWait(1);
                ShowDatabase reader(db);
                reader.open();
                QFile out(progress);
                out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
                for (int step = 0;; ++step) {
                    if (t - kBase >= c.killFromSampleMs + extraMs
                        && (!c.afterACommit || (step % 50 == 0 && reader.committedGeneration() > 0)))
                        break;
                    for (int a = 1; a <= kChannels; ++a)
                        recorder.record(sample(a, t, 25, 20));
                    latest = t;
                    t += c.everyMs;
                    out.seek(0);
                    out.write(QByteArray::number(t)); // the next sample time: all before it were handed over
                    QTest::qWait(1);
                }
                std::raise(SIGKILL);
            },
            ::testing::KilledBySignal(SIGKILL), "");

        QFile in(progress);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const qint64 handedOverUntil = in.readAll().toLongLong();
        ASSERT_GT(handedOverUntil, kBase);
        {
            ShowDatabase before(db);
            ASSERT_TRUE(before.open());
            EXPECT_EQ(before.committedGeneration() > 0, c.afterACommit);
            EXPECT_TRUE(QFileInfo::exists(db + "-pending"));
        }

        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            ShowDatabase reopened(db);
            EXPECT_TRUE(reopened.open()) << reopened.lastError().toStdString();
            qint64 lastCommon = -1;
            for (int a = 1; a <= kChannels; ++a) {
                const auto got = reopened.read(a, 0, kBase + kDay);
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i].timeMs != kBase + qint64(i) * c.everyMs) {
                        ADD_FAILURE() << "channel " << a << " sample " << i << " at " << got[i].timeMs - kBase
                                      << " ms (a duplicate or a gap)";
                        return;
                    }
                const qint64 end = got.empty() ? kBase : got.back().timeMs + c.everyMs;
                lastCommon = lastCommon < 0 ? end : std::min(lastCommon, end);
            }
            // Lost: the samples waiting for their batch and the batch being written when the
            // kill came. The child hands over one sample step per millisecond at most, so the
            // lost steps are at most the milliseconds of about two batch intervals (a busy
            // machine may stretch a turn: the bound leaves room for five).
            const qint64 lostSteps = (handedOverUntil - lastCommon) / c.everyMs;
            std::printf("%s: killed at %lld ms of samples: %lld sample steps lost (batch interval 100 ms)\n", c.name,
                        static_cast<long long>(handedOverUntil - kBase), static_cast<long long>(lostSteps));
            EXPECT_GE(lostSteps, 0);
            EXPECT_LE(lostSteps, 5 * 100);
        };
        {
            // The next recorder replays the pending file into the database, once.
            orvane::test::TimeScale scale(0.05);
            ShowRecorder recorder(db, [] { return kBase + kDay; });
            QTRY_VERIFY_WITH_TIMEOUT(recorder.isOpen(), 5000);
            check("the recorder started after the kill");
        }
        EXPECT_FALSE(QFileInfo::exists(db + "-pending")) << "a clean stop leaves no pending file";
        {
            orvane::test::TimeScale scale(0.05);
            ShowRecorder recorder(db, [] { return kBase + kDay; });
            QTRY_VERIFY_WITH_TIMEOUT(recorder.isOpen(), 5000);
        }
        check("and one more start and stop");
    }
}

// The pending file's generation against the one the database holds decides
// what a writer replays at its start, for each moment a kill may come: before
// the minute's commit (replayed), after the commit but before the file starts
// anew (the database holds it: nothing replayed), and after the new start with
// new samples in it (only those replayed). Every sample is then stored once,
// and a second start changes nothing.
TEST_F(Db, ThePendingFileIsReplayedOnlyWhenTheDatabaseDoesNotHoldIt)
{
    const QString pending = ShowPendingFile::pathFor(path());
    auto second = [](qint64 from) {
        std::vector<LevelSample> batch;
        for (qint64 t = from; t < from + 1000; t += 100)
            for (int a : {1, 2})
                batch.push_back(sample(a, t + a, 10 + (t / 100) % 30));
        return batch;
    };
    enum class Kill { beforeTheCommit, afterTheCommit, afterTheNewStart };
    struct Case {
        const char* name;
        Kill kill;
    } cases[] = {{"killed before the minute's commit", Kill::beforeTheCommit},
                 {"killed after the commit, before the file started anew", Kill::afterTheCommit},
                 {"killed with new samples in the new file", Kill::afterTheNewStart}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : {path(), path() + "-wal", path() + "-shm", pending})
            QFile::remove(f);
        std::vector<LevelSample> all;
        QByteArray leftBehind; // the pending file as the kill leaves it
        {
            ShowDatabase db(path());
            ASSERT_TRUE(db.open(Writer));
            // 15 s of the minute (kBase is 40 s into it): held, in the pending file only.
            for (qint64 t = kBase; t < kBase + 15'000; t += 1000) {
                const auto batch = second(t);
                all.insert(all.end(), batch.begin(), batch.end());
                ASSERT_TRUE(db.addBatch(batch, t + 1000));
            }
            EXPECT_EQ(db.committedGeneration(), 0);
            EXPECT_EQ(db.heldSamples(), all.size());
            if (c.kill != Kill::beforeTheCommit) {
                // The minute ends with the turn at 20 s: that batch goes into the file, then
                // everything held goes into the database and the file starts anew.
                for (qint64 t = kBase + 15'000; t < kBase + 20'000; t += 1000) {
                    QFile f(pending);
                    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                    const QByteArray before = f.readAll();
                    const auto batch = second(t);
                    all.insert(all.end(), batch.begin(), batch.end());
                    ASSERT_TRUE(db.addBatch(batch, t + 1000));
                    std::vector<show_record::Packed> packed;
                    for (const auto& s : batch)
                        packed.push_back(show_record::pack(s));
                    leftBehind = before + ShowPendingFile::encodeRecord(packed);
                }
                EXPECT_EQ(db.committedGeneration(), 1);
                EXPECT_EQ(db.heldSamples(), 0u);
                const auto fresh = ShowPendingFile::read(pending);
                EXPECT_EQ(fresh.generation, 2);
                EXPECT_TRUE(fresh.samples.empty());
            }
            if (c.kill == Kill::afterTheNewStart)
                for (qint64 t = kBase + 20'000; t < kBase + 24'000; t += 1000) {
                    const auto batch = second(t);
                    all.insert(all.end(), batch.begin(), batch.end());
                    ASSERT_TRUE(db.addBatch(batch, t + 1000));
                }
        } // no closeMinutes: what is held stays in the pending file, as after a kill
        if (c.kill == Kill::afterTheCommit) {
            // The kill came after the commit, before the file started anew: it still holds all
            // of generation 1, which the database holds too.
            QFile f(pending);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(leftBehind);
            f.close();
            const auto left = ShowPendingFile::read(pending);
            ASSERT_EQ(left.generation, 1);
            ASSERT_EQ(left.samples.size(), all.size());
        }
        {
            // A reader before any writer started: the database and the samples of the file it does not hold.
            ShowDatabase reader(path());
            ASSERT_TRUE(reader.open());
            for (int a : {1, 2})
                EXPECT_EQ(reader.read(a, 0, kBase + kDay), storedAll(of(all, a))) << "a reader, channel " << a;
        }
        for (int start = 0; start < 2; ++start) {
            {
                ShowDatabase db(path());
                ASSERT_TRUE(db.open(Writer));
                EXPECT_EQ(db.replayedSamples() > 0, start == 0 && c.kill != Kill::afterTheCommit) << "start " << start;
                for (int a : {1, 2})
                    EXPECT_EQ(db.read(a, 0, kBase + kDay), storedAll(of(all, a))) << "channel " << a << ", start " << start;
            }
            EXPECT_FALSE(QFileInfo::exists(pending));
        }
    }
}

// A pending file that is damaged (garbage, or a record that fails its check)
// never stops the recording: it is put aside as ".bad", the show watch says so,
// the whole records before the damage go in, and recording goes on. A record
// cut short at the end is what a kill during its write leaves: no damage.
TEST_F(Db, ADamagedPendingFileIsPutAsideAndRecordingGoesOn)
{
    const QString pending = ShowPendingFile::pathFor(path());
    std::vector<show_record::Packed> first, secondRecord;
    for (int i = 0; i < 10; ++i) {
        first.push_back(show_record::pack(sample(4, kBase + i * 100, 30 + i)));
        secondRecord.push_back(show_record::pack(sample(4, kBase + 1000 + i * 100, 20 + i)));
    }
    const QByteArray good = ShowPendingFile::header(1) + ShowPendingFile::encodeRecord(first);
    QByteArray badCheck = ShowPendingFile::encodeRecord(secondRecord);
    badCheck[12] = char(badCheck[12] ^ 0x55);
    const QByteArray whole = ShowPendingFile::encodeRecord(secondRecord);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool damaged;
        size_t replayed; // samples of channel 4 that go in
    } cases[] = {
        {"garbage", QByteArray(3000, 'x'), true, 0},
        {"a header cut short", ShowPendingFile::header(1).left(9), true, 0},
        {"a record that fails its check", good + badCheck + whole, true, 10},
        {"a record cut short by a kill", good + whole.left(whole.size() - 3), false, 10},
        {"two whole records", good + whole, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : {path(), path() + "-wal", path() + "-shm", pending, pending + ".bad"})
            QFile::remove(f);
        {
            QFile f(pending);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        QTemporaryDir settingsDir;
        QvSharedPreferences settings(settingsDir.path());
        {
            orvane::test::TimeScale scale(0.05);
            ShowWatch watch(&settings);
            watch.enableRecording(path(), [] { return kBase + 5 * 60'000; });
            QTRY_VERIFY_WITH_TIMEOUT(watch.recorder()->isOpen(), 5000);
            EXPECT_TRUE(watch.isRecording());
            if (c.damaged) {
                QTRY_VERIFY_WITH_TIMEOUT(!watch.recordingNotice().isEmpty(), 5000);
                EXPECT_TRUE(watch.recordingNotice().contains("-pending.bad")) << watch.recordingNotice().toStdString();
                EXPECT_TRUE(watch.recordingProblem().isEmpty());
            } else {
                QTest::qWait(100);
                EXPECT_TRUE(watch.recordingNotice().isEmpty()) << watch.recordingNotice().toStdString();
            }
            // Recording goes on.
            watch.recorder()->record(sample(5, kBase + 3000));
            QTRY_VERIFY_WITH_TIMEOUT(watch.recorder()->samplesWritten() == 1, 5000);
        }
        QFile aside(pending + ".bad");
        EXPECT_EQ(aside.exists(), c.damaged);
        if (c.damaged && aside.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(aside.readAll(), c.bytes);
        }
        ShowDatabase db(path());
        ASSERT_TRUE(db.open());
        EXPECT_EQ(db.read(4, 0, kBase + kDay).size(), c.replayed);
        EXPECT_EQ(db.read(5, 0, kBase + kDay).size(), 1u);
    }
}

// A pending file that cannot be written (its name taken by a folder): every
// batch goes into the database at once, as one transaction, and none is lost.
TEST_F(Db, WithoutAWritablePendingFileEveryBatchCommitsAtOnce)
{
    ASSERT_TRUE(QDir().mkpath(ShowPendingFile::pathFor(path())));
    std::vector<LevelSample> all;
    {
        ShowDatabase db(path());
        ASSERT_TRUE(db.open(Writer)) << db.lastError().toStdString();
        for (int i = 0; i < 3; ++i) {
            const LevelSample s = sample(1, kBase + i * 1000);
            all.push_back(s);
            ASSERT_TRUE(db.addBatch({s}, kBase + i * 1000 + 1000));
            EXPECT_EQ(db.heldSamples(), 0u);
            ShowDatabase reader(path());
            ASSERT_TRUE(reader.open());
            EXPECT_EQ(reader.read(1, 0, kBase + kDay), storedAll(all)) << "batch " << i;
        }
    }
    ShowDatabase db(path());
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.read(1, 0, kBase + kDay), storedAll(all));
}

// While the recorder runs, a reader (the Timeline) sees every sample handed
// over up to the writer's last turn, each once: before, during and after the
// minute's commit, when the samples move from the pending file into the
// database. The database commits once a minute of the recorder's clock, not
// once a turn.
TEST_F(Db, ReadersSeeEverySampleUpToTheLastTurnWhileMinutesAreCommitted)
{
    orvane::test::TimeScale scale(0.05); // a turn every 50 ms
    std::atomic<qint64> now{kBase};
    ShowRecorder recorder(path(), [&now] { return now.load(); });
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isOpen(), 5000);
    ShowDatabase reader(path());
    ASSERT_TRUE(reader.open());
    std::vector<LevelSample> all;
    // 150 s of samples, a second's batch a turn on two channels: three minutes end.
    for (qint64 t = kBase; t < kBase + 150'000; t += 1000) {
        for (int a : {1, 2}) {
            all.push_back(sample(a, t + a, 20 + (t / 1000) % 20));
            recorder.record(all.back());
        }
        now = t + 1000;
        const int before = recorder.batchesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.batchesWritten() > before, 5000);
        const auto seen = reader.read(2, 0, kBase + kDay);
        ASSERT_EQ(seen, storedAll(of(all, 2))) << "after the turn for " << t - kBase << " ms";
        ASSERT_EQ(reader.lastSampleTime(0), t + 2);
        ASSERT_EQ(reader.addresses(kBase, kBase + kDay), (std::vector<int>{1, 2}));
    }
    // The minutes that ended at 20, 80 and 140 s: a commit each, not one a turn.
    EXPECT_EQ(reader.committedGeneration(), 3);
    EXPECT_EQ(recorder.failedBatches(), 0);
}

} // namespace

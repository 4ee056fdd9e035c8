// The saved RF recording, byte for byte, and its atomic write.

#include "models/rf_recording_csv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr double kStart = 1765900000.250; // wall-clock seconds with milliseconds

// Times are written in seconds after startTime with three decimals and levels with two, rounded:
// 23.4375 gives 23.44 and 5.126 gives 5.13. Rows end in CRLF, and dual puts b's level in the third
// column.
TEST(RfRecordingCsv, DualTraceTimesRelativeToTheStart)
{
    RfRecording r;
    r.startTime = kStart;
    r.dual = true;
    r.a = {{kStart + 0.107, 23.4375}, {kStart + 0.291, 0.0}, {kStart + 61.5, 60.0}};
    r.b = {{kStart + 0.107, 20.4375}, {kStart + 0.291, 5.126}, {kStart + 61.5, 72.25}};
    EXPECT_EQ(rfRecordingCsv(r), QByteArray("time_s,a_dbuv,b_dbuv\r\n"
                                            "0.107,23.44,20.44\r\n"
                                            "0.291,0.00,5.13\r\n"
                                            "61.500,60.00,72.25\r\n"));
}

// Without dual, the third column stays empty and r.b is not written. A sample 12.004 s before
// startTime comes out as -12.004, and 29.999 rounds to 30.00.
TEST(RfRecordingCsv, SingleTraceLeavesBEmptyAndAnEarlierRunComesOutNegative)
{
    RfRecording r;
    r.startTime = kStart;
    r.a = {{kStart - 12.004, 31.0}, {kStart, 30.5}, {kStart + 0.001, 29.999}};
    r.b = {{kStart, 99.0}}; // ignored: one trace
    EXPECT_EQ(rfRecordingCsv(r), QByteArray("time_s,a_dbuv,b_dbuv\r\n"
                                            "-12.004,31.00,\r\n"
                                            "0.000,30.50,\r\n"
                                            "0.001,30.00,\r\n"));
}

// keptFrom adds a comment line before the header that gives that time in UTC with milliseconds.
// The row time is 1765950000.5 − 1765900000.25 = 50000.250.
TEST(RfRecordingCsv, ARecordingThatLetItsOldestSamplesGoSaysFromWhenFirst)
{
    RfRecording r;
    r.startTime = 1765900000.25;
    r.a = {{1765950000.5, 7.0}};
    r.keptFrom = 1765950000.5;
    EXPECT_EQ(rfRecordingCsv(r), QByteArray("# from 2025-12-17T05:40:00.500Z: older samples were not kept\r\n"
                                            "time_s,a_dbuv,b_dbuv\r\n"
                                            "50000.250,7.00,\r\n"));
}

// A default recording gives only the header line with its CRLF and no rows.
TEST(RfRecordingCsv, EmptyRecordingIsTheHeaderOnly)
{
    EXPECT_EQ(rfRecordingCsv(RfRecording{}), QByteArray("time_s,a_dbuv,b_dbuv\r\n"));
}

// saveRfRecordingCsv returns an empty string on success, and the second save replaces the first
// file's contents.
TEST(RfRecordingCsv, SaveReplacesTheFileAndNamesWhyItCannotWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rf.csv"));
    EXPECT_EQ(saveRfRecordingCsv(path, "old\r\n"), QString());
    EXPECT_EQ(saveRfRecordingCsv(path, "time_s,a_dbuv,b_dbuv\r\n"), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("time_s,a_dbuv,b_dbuv\r\n"));

    // A folder that does not exist: a reason, and nothing written.
    const QString bad = dir.filePath(QStringLiteral("missing/rf.csv"));
    // A failed save returns a non-empty reason and leaves no file at the path.
    EXPECT_FALSE(saveRfRecordingCsv(bad, "x").isEmpty());
    EXPECT_FALSE(QFile::exists(bad));
}

} // namespace

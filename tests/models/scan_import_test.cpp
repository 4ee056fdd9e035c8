// Reading scans back: the console's own three formats byte for byte, other
// scanners' two-column files in dBm or dBuV, and broken files refused with
// the reason.

#include "models/scan_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

using Format = SpectrumExport::Format;
using Unit = ScanImport::Unit;

// A sweep as the spectrum keeps it, one spot per 25 kHz position: one
// unmeasured spot, levels below and above 107 dBuV (0 dBm), and one that
// rounds to "-0.0".
std::vector<QPointF> sweep()
{
    // The -999 at 470.050 is the spot the test expects to be dropped on import, which is why seven
    // of these eight come back.
    return {{470.000, 12.5}, {470.025, 12.5}, {470.050, -999}, {470.075, 31.04},
            {470.100, 0.0},  {470.125, 107.0}, {470.150, 106.96}, {470.175, 55.3}};
}

// An imported scan holds only the measured points; the spectrum keeps every
// position of its grid, unmeasured ones included.
std::vector<QPointF> onGrid(const std::vector<QPointF>& points)
{
    // Rebuilds the full grid from the first to the last imported frequency. Each imported point
    // goes at its own position, and SpectrumExport::kUnmeasured fills every position between. The
    // points must be ascending and on the grid, as the import gives them. A point that matches no
    // position is never taken, and every later position is then filled as unmeasured.
    std::vector<QPointF> grid;
    if (points.empty())
        return grid;
    // Frequencies are compared as rounded whole kHz, since 470.025 MHz times 1000 is not exactly
    // 470025 in binary floating point.
    const long long first = std::llround(points.front().x() * 1000);
    const long long last = std::llround(points.back().x() * 1000);
    size_t next = 0;
    // Example with a 25 kHz grid step: points at 470.000 and 470.050 give 470000 (the point),
    // 470025 (unmeasured) and 470050 (the point).
    for (long long khz = first; khz <= last; khz += SpectrumExport::kGridKhz) {
        if (next < points.size() && std::llround(points[next].x() * 1000) == khz)
            grid.push_back(points[next++]);
        else
            grid.emplace_back(khz / 1000.0, SpectrumExport::kUnmeasured);
    }
    return grid;
}

// Writes the sweep in each format, reads it back and writes the result again. Equal bytes prove
// the import recovered the format, the levels and all the info the writer needs.
TEST(ScanImport, EachOfOurFormatsReadsBackToTheSameBytes)
{
    SpectrumExport::Info info;
    info.name = QStringLiteral("Stage left, rehearsal");
    info.time = QDateTime(QDate(2026, 12, 17), QTime(7, 30, 15), Qt::UTC);
    info.stepKhz = 25; // every measured spot of sweep() stands on its grid
    for (const Format format : {Format::wirelessWorkbench, Format::wirelessSystemsManager, Format::plainCsv}) {
        const QByteArray bytes = SpectrumExport::toBytes(format, sweep(), info);
        // fromBytes is told no format: it must recognise from the bytes alone which of the three
        // it is.
        const ScanImport::Outcome read = ScanImport::fromBytes(bytes);
        ASSERT_TRUE(read.scan) << read.error.toStdString();
        EXPECT_EQ(read.scan->format, format);
        EXPECT_EQ(read.scan->spots.size(), 7u) << "measured spots, each frequency once";
        // The import keeps only measured spots, while toBytes expects every grid position, so
        // onGrid puts the unmeasured one back before writing again.
        EXPECT_EQ(SpectrumExport::toBytes(format, onGrid(read.scan->spots), read.scan->info), bytes)
            << SpectrumExport::formatName(format).toStdString();
    }
    // Wireless Systems Manager files carry the scan name, the time and the step in their header
    // block, so this format's info is checked field by field.
    const auto wsm = ScanImport::fromBytes(SpectrumExport::toBytes(Format::wirelessSystemsManager, sweep(), info));
    EXPECT_EQ(wsm.scan->info.name, info.name);
    EXPECT_EQ(wsm.scan->info.time, info.time);
    EXPECT_EQ(wsm.scan->info.stepKhz, 25);
    EXPECT_EQ(wsm.scan->message,
              QStringLiteral("Read 7 points from a Wireless Systems Manager CSV file (levels in dBm)."));
}

TEST(ScanImport, AnotherScannersDbmFileIsReadAndSaidToBeDbm)
{
    const QByteArray file = "Frequency [MHz],Level [dBm]\r\n"
                            "470.000,-95.5\r\n"
                            "470.010,-94.0\r\n"
                            "470.020,-60.0\r\n";
    const auto read = ScanImport::fromBytes(file);
    ASSERT_TRUE(read.scan) << read.error.toStdString();
    // No format: the file is none of the console's own three, so only its unit and its spots are
    // known.
    EXPECT_FALSE(read.scan->format);
    EXPECT_EQ(read.scan->unit, Unit::dbm);
    ASSERT_EQ(read.scan->spots.size(), 3u);
    EXPECT_DOUBLE_EQ(read.scan->spots[2].x(), 470.020);
    EXPECT_DOUBLE_EQ(read.scan->spots[2].y(), 47.0); // -60 dBm = 47 dBuV
    EXPECT_EQ(read.scan->message, QStringLiteral("Read 3 points from a two-column MHz,level file (levels in dBm)."));
}

TEST(ScanImport, DbuvFilesAreToldByTheirHeaderOrTheirValues)
{
    struct Case {
        const char* what;
        QByteArray file;
        Unit unit;
        double firstDbuv;
    };
    // Traced: a dBm header turns 3 into 3 + 107 = 110 dBuV although the value is positive. With no
    // header, -90 dBm gives 17 dBuV. The first case needs decimal commas read when semicolons
    // separate the columns.
    const Case cases[] = {
        {"a dBuV header, semicolons and decimal commas", "MHz;dBuV\n470,000;12,5\n470,025;30,0\n", Unit::dbuv, 12.5},
        {"a dBµV header, tabs", "MHz\tdB\xc2\xb5V\n470.000\t-3.0\n470.025\t8.0\n", Unit::dbuv, -3.0},
        {"no unit in the header, positive values", "freq,level\n470.0,5\n470.5,7\n471.0,40\n", Unit::dbuv, 5.0},
        {"no header, white space, positive values", "470.000  6.0\n470.025  9.0\n", Unit::dbuv, 6.0},
        {"a dBm header beats positive values", "MHz,dBm\n470.0,3\n", Unit::dbm, 110.0},
        {"no header, negative values", "470.000,-90.0\n470.025,-91.0\n", Unit::dbm, 17.0},
        // A dBuV floor sits around 0 dBuV, half of it below: far above any dBm floor (below -60).
        {"no header, a dBuV floor around 0", "470.000,-1.5\n470.025,-0.5\n470.050,0.5\n470.075,-2.0\n470.100,35\n",
         Unit::dbuv, -1.5},
        {"no unit in the header, a dBuV floor of -15", "freq,level\n470.0,-15\n470.5,-14\n471.0,20\n", Unit::dbuv,
         -15.0},
        {"no header, a quiet dBm floor of -75", "470.000,-75\n470.025,-76\n470.050,-30\n", Unit::dbm, 32.0},
    };
    for (const Case& c : cases) {
        const auto read = ScanImport::fromBytes(c.file);
        ASSERT_TRUE(read.scan) << c.what << ": " << read.error.toStdString();
        EXPECT_EQ(read.scan->unit, c.unit) << c.what;
        EXPECT_DOUBLE_EQ(read.scan->spots.front().y(), c.firstDbuv) << c.what;
        EXPECT_TRUE(read.scan->message.endsWith(c.unit == Unit::dbm ? QStringLiteral("(levels in dBm).")
                                                                    : QStringLiteral("(levels in dBuV).")))
            << c.what;
    }
    // Out of order and twice measured: ascending, the first reading counts.
    const auto shuffled = ScanImport::fromBytes("471.0,-80\n470.0,-90\n471.0,-20\n");
    ASSERT_TRUE(shuffled.scan);
    ASSERT_EQ(shuffled.scan->spots.size(), 2u);
    EXPECT_DOUBLE_EQ(shuffled.scan->spots[0].x(), 470.0);
    // 471.0 is read first at -80 dBm and later at -20. The first reading wins: -80 + 107 = 27
    // dBuV.
    EXPECT_DOUBLE_EQ(shuffled.scan->spots[1].y(), 27.0);
}

TEST(ScanImport, BrokenFilesAreRefusedWithTheReason)
{
    struct Case {
        const char* what;
        QByteArray file;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "The file is empty."},
        {"blank lines only", "\r\n \n", "The file is empty."},
        {"a header and nothing else", "MHz,dBm\n", "The file holds no measurements."},
        {"a level that is no number", "MHz,dBm\n470.000,-80\n470.025,loud\n", "Line 3: \"loud\" is not a level."},
        {"a frequency that is no number", "470.000,-80\nx,-80\n", "Line 2: \"x\" is not a frequency."},
        {"three columns", "470.000,-80\n470.025,-80,3\n", "Line 2: expected two columns, \"MHz,level\"."},
        {"kHz, not MHz", "470000,-80\n", "Line 1: 470000.000 MHz is not a frequency a receiver tunes to."},
        {"our plain CSV cut short", "frequency_mhz,level_dbuv,level_dbm\n470.000,20.0\n",
         "Line 2: expected \"MHz,dBuV,dBm\"."},
        {"a Wireless Systems Manager header without data",
         "Receiver;\nRFUnit;dBm\nFrequency Range [kHz];470000;470000;25\n",
         "No \"Frequency;RF level (%);RF level\" line: not a Wireless Systems Manager scan."},
        {"a Wireless Systems Manager line without its level", "Receiver;\nFrequency;RF level (%);RF level\n470000\n",
         "Line 3: expected \"kHz;percent;level\"."},
        {"an unknown level unit", "Receiver;\nRFUnit;%\nFrequency;RF level (%);RF level\n",
         "Line 2: the level unit \"%\" is neither dBm nor dBuV."},
        {"binary junk", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "Line 2: expected two columns, \"MHz,level\"."},
    };
    for (const Case& c : cases) {
        const auto read = ScanImport::fromBytes(c.file);
        EXPECT_FALSE(read.scan) << c.what;
        EXPECT_EQ(read.error, QString::fromUtf8(c.reason)) << c.what;
    }
}

// A device that never ends (a pipe, a character device): `pattern` again and again.
class EndlessDevice : public QIODevice {
public:
    // Opens itself read-only at once, so the reader can read it without opening it first.
    explicit EndlessDevice(QByteArray pattern) : _pattern(std::move(pattern)) { open(QIODevice::ReadOnly); }
    // Sequential devices report no size, so the reader cannot refuse this one up front and has to
    // count what it reads.
    bool isSequential() const override { return true; }
    // Total bytes handed out so far; the tests use it to prove the reader stopped early.
    qint64 served() const { return _at; }

protected:
    // Fills every byte asked for and never signals an end, so only the reader's own limits stop
    // it. The pattern repeats by absolute position: with a 4001-byte pattern, byte 4000 is the
    // newline and byte 4001 starts over.
    qint64 readData(char* data, qint64 maxSize) override
    {
        for (qint64 i = 0; i < maxSize; ++i)
            data[i] = _pattern.at(static_cast<qsizetype>((_at + i) % _pattern.size()));
        _at += maxSize;
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _pattern;
    qint64 _at = 0;
};

// A file far larger than any scan, or one that never ends, is refused with the
// reason once the cap is reached, never loaded whole.
TEST(ScanImport, HugeAndEndlessInputsAreRefusedAtTheCap)
{
    {
        SCOPED_TRACE("one endless line, like /dev/zero");
        EndlessDevice zeros(QByteArray(1, '\0'));
        const auto read = ScanImport::fromDevice(zeros);
        EXPECT_FALSE(read.scan);
        EXPECT_EQ(read.error, QStringLiteral("Line 1: longer than 4096 bytes, not a line of a scan."));
        // The read must stop soon after the 4096-byte line limit, within 64 KiB, not run on to the
        // total cap.
        EXPECT_LE(zeros.served(), 64 * 1024) << "stops at the first overlong line";
    }
    {
        SCOPED_TRACE("endless blank lines");
        // Each line is 4001 bytes, under the line limit, and blank, so nothing but the 64 MiB
        // total cap can end the read.
        EndlessDevice blanks(QByteArray(4000, ' ') + '\n');
        const auto read = ScanImport::fromDevice(blanks);
        EXPECT_EQ(read.error, QStringLiteral("The file is larger than 64 MiB: not a scan."));
        // Up to 1 MiB past the cap is allowed, since the reader takes data in chunks.
        EXPECT_LE(blanks.served(), ScanImport::kMaxFileBytes + 1024 * 1024);
    }
    {
        SCOPED_TRACE("a file that says its size");
        QTemporaryDir dir;
        QFile big(dir.filePath(QStringLiteral("big.csv")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write("470.000,-80\n");
        // One byte over the cap, and the size is known before anything is read.
        ASSERT_TRUE(big.resize(ScanImport::kMaxFileBytes + 1)); // sparse: costs no disk
        big.close();
        ASSERT_TRUE(big.open(QIODevice::ReadOnly));
        const auto read = ScanImport::fromDevice(big);
        EXPECT_EQ(read.error, QStringLiteral("The file is larger than 64 MiB: not a scan."));
        // Position 0 after the call: the reported size alone was enough to refuse the file.
        EXPECT_EQ(big.pos(), 0) << "refused unread";
    }
#ifdef Q_OS_LINUX
    {
        SCOPED_TRACE("/dev/zero");
        QFile zero(QStringLiteral("/dev/zero"));
        ASSERT_TRUE(zero.open(QIODevice::ReadOnly));
        EXPECT_FALSE(ScanImport::fromDevice(zero).scan);
    }
#endif
}

// Read as a stream: a frequency repeated many times is kept once (the first
// reading), however the repeats are spread, and the lines may end in LF or
// CR LF or not at all.
TEST(ScanImport, RepeatedFrequenciesAreKeptOnceWhileStreaming)
{
    QByteArray file = "MHz;dBm\r\n";
    // The 20000 rows cycle through 470.000, 470.025 and 470.050 MHz with levels -90, -91, -92 and
    // downward. Each frequency is first seen in rows 0, 1 and 2, and every later row repeats one
    // of them.
    for (int i = 0; i < 20000; ++i)
        file += QByteArray::number(470 + (i % 3) * 0.025, 'f', 3) + ";" + QByteArray::number(-90 - i) + "\n";
    // A fourth frequency, on a last line with no line end, after a header ended by CR LF.
    file += "470.100;-50";
    const auto read = ScanImport::fromBytes(file);
    ASSERT_TRUE(read.scan) << read.error.toStdString();
    const std::vector<QPointF>& spots = read.scan->spots;
    ASSERT_EQ(spots.size(), 4u);
    // The expected dBuV is the dBm reading plus this constant.
    const double dbuv = SpectrumExport::kDbuvToDbm;
    EXPECT_DOUBLE_EQ(spots[0].y(), -90 + dbuv);
    EXPECT_DOUBLE_EQ(spots[1].y(), -91 + dbuv);
    EXPECT_DOUBLE_EQ(spots[2].y(), -92 + dbuv);
    EXPECT_DOUBLE_EQ(spots[3].x(), 470.1);
    EXPECT_EQ(read.scan->message, QStringLiteral("Read 4 points from a two-column MHz,level file (levels in dBm)."));
}

} // namespace

namespace {

// A unit passed to fromBytes replaces both the header's unit and the one guessed from the values,
// for two-column files.
TEST(ScanImport, TheOperatorsUnitOverridesATwoColumnFilesHeaderAndValues)
{
    struct Case {
        const char* what;
        QByteArray file;
        Unit told;
        double firstDbuv;
    };
    // Traced: -1.0 told dBuV stays -1.0. -95.0 under a dBuV header but told dBm gives -95 + 107 =
    // 12. 3.0 told dBm gives 110.
    const Case cases[] = {
        {"dBuV values taken for dBm by their sign", "470.000,-1.0\n470.025,-2.0\n", Unit::dbuv, -1.0},
        {"a wrong dBuV header", "MHz,dBuV\n470.000,-95.0\n470.025,-90.0\n", Unit::dbm, 12.0},
        {"positive values that are dBm", "470.000,3.0\n", Unit::dbm, 110.0},
    };
    for (const Case& c : cases) {
        const auto read = ScanImport::fromBytes(c.file, c.told);
        ASSERT_TRUE(read.scan) << c.what << ": " << read.error.toStdString();
        EXPECT_EQ(read.scan->unit, c.told) << c.what;
        EXPECT_DOUBLE_EQ(read.scan->spots.front().y(), c.firstDbuv) << c.what;
    }
    // The console's own formats say their unit themselves.
    const auto own = ScanImport::fromBytes("frequency_mhz,level_dbuv,level_dbm\n470.000,12.0,-95.0\n", Unit::dbm);
    ASSERT_TRUE(own.scan);
    EXPECT_DOUBLE_EQ(own.scan->spots.front().y(), 12.0);
}

} // namespace

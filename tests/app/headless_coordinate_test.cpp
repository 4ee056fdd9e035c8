// `orvane --coordinate` end to end: the console program reads a scan file and
// writes the list, with no bus and no display.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace {

// Each test gets its own temporary folder, used both for input files and as the program's data
// folder.
class HeadlessCoordinateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes bytes to a file in the test folder and returns its full path; the file closes when f
    // goes out of scope.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // A clear 470-476 MHz band in dBm, with one carrier at 473.000 MHz.
    QString scan()
    {
        QByteArray bytes;
        // 470000 to 476000 kHz in 25 kHz steps gives 241 lines, e.g. "473.000,-60.0\r\n" for the
        // carrier and "470.025,-100.0\r\n" elsewhere.
        for (long long khz = 470000; khz <= 476000; khz += 25)
            bytes += QByteArray::number(khz / 1000.0, 'f', 3) + (khz == 473000 ? ",-60.0\r\n" : ",-100.0\r\n");
        return write(QStringLiteral("scan.csv"), bytes);
    }

    int orvane(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Display variables are removed so the program has to run without any display.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("ORVANE_DATA_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        stdErr = p.readAllStandardError();
        // A crash reports -1 instead of an exit code; standard error is kept in stdErr for the
        // checks.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Reads the written list back as kHz, checking each line's CR LF ending and three decimals;
    // e.g. "471.350\r" gives 471350.
    std::vector<long long> listed(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        std::vector<long long> khz;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            EXPECT_TRUE(line.endsWith('\r')) << "CR LF, like the scan exports";
            // value(1) is the part after the dot; a line without a dot gives an empty part and
            // fails.
            EXPECT_EQ(line.trimmed().split('.').value(1).size(), 3) << "three decimals: " << line.toStdString();
            khz.push_back(std::llround(line.trimmed().toDouble() * 1000));
        }
        return khz;
    }

    QTemporaryDir dir;
    QByteArray stdErr;
};

// Asks for six frequencies with 470-471 MHz excluded. Each must lie above 471 MHz and up to 476
// MHz, and stay 350 kHz from the 473 MHz carrier and from its neighbour.
TEST_F(HeadlessCoordinateTest, WritesTheFrequenciesAscendingAndKeepsClearOfTheScansCarriersAndExclusions)
{
    const QString out = dir.filePath(QStringLiteral("list.txt"));
    ASSERT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("6"), QStringLiteral("--scan"), scan(),
                      QStringLiteral("--exclude"), QStringLiteral("470-471"), QStringLiteral("--output"), out}),
              0)
        << stdErr.toStdString();
    EXPECT_TRUE(stdErr.isEmpty()) << stdErr.toStdString();
    const std::vector<long long> khz = listed(out);
    ASSERT_EQ(khz.size(), 6u);
    for (size_t i = 0; i < khz.size(); ++i) {
        EXPECT_TRUE(khz[i] > 471000 && khz[i] <= 476000) << khz[i];
        EXPECT_GE(std::llabs(khz[i] - 473000), 350) << "the carrier keeps the spacing free";
        if (i > 0) {
            EXPECT_GE(khz[i] - khz[i - 1], 350) << "ascending and spaced";
        }
    }
}

// Forty frequencies in 474-476 MHz at 400 kHz spacing cannot fit: exit code 3, and the file and
// the message both give how many were placed.
TEST_F(HeadlessCoordinateTest, FewerThanAskedExitsWithThreeAndTheFileHoldsThosePlaced)
{
    const QString out = dir.filePath(QStringLiteral("list.txt"));
    ASSERT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("40"), QStringLiteral("--scan"), scan(),
                      QStringLiteral("--range"), QStringLiteral("474-476"), QStringLiteral("--spacing"),
                      QStringLiteral("400"), QStringLiteral("--im5"), QStringLiteral("50"), QStringLiteral("--output"), out}),
              3);
    const std::vector<long long> khz = listed(out);
    EXPECT_GE(khz.size(), 3u);
    EXPECT_LE(khz.size(), 6u) << "2 MHz holds at most six carriers 400 kHz apart";
    EXPECT_EQ(stdErr, QByteArray("orvane: placed ") + QByteArray::number(static_cast<int>(khz.size())) +
                          " of 40 frequencies\n");
}

TEST_F(HeadlessCoordinateTest, BadCommandLinesExitWithTwoAndBadFilesWithOne)
{
    const QString out = dir.filePath(QStringLiteral("list.txt"));
    // Missing --output is a command line error.
    EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("4"), QStringLiteral("--scan"), scan()}), 2);
    EXPECT_TRUE(stdErr.contains("--coordinate needs --output FILE")) << stdErr.toStdString();
    EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("4"), QStringLiteral("--scan"), scan(),
                      QStringLiteral("--range"), QStringLiteral("476-470"), QStringLiteral("--output"), out}),
              2);
    EXPECT_TRUE(stdErr.contains("invalid --range \"476-470\"")) << stdErr.toStdString();
    // A band no receiver tunes ends at once, before anything is sized from it.
    for (const QString& band : {QStringLiteral("0-60000000"), QStringLiteral("0-99999999999")}) {
        EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("500"), QStringLiteral("--scan"), scan(),
                          QStringLiteral("--range"), band, QStringLiteral("--output"), out}),
                  2);
        EXPECT_TRUE(stdErr.contains("lies outside 30-3000 MHz")) << stdErr.toStdString();
    }
    // A scan file whose spots span more than any band is refused with the reason.
    const QString wide = write(QStringLiteral("wide.csv"), "1.000,-100\r\n9999.000,-100\r\n");
    EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("4"), QStringLiteral("--scan"), wide,
                      QStringLiteral("--output"), out}),
              1);
    EXPECT_TRUE(stdErr.contains("wider than")) << stdErr.toStdString();

    const QString broken = write(QStringLiteral("broken.csv"), "MHz,dBm\n470.000,loud\n");
    EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("4"), QStringLiteral("--scan"), broken,
                      QStringLiteral("--output"), out}),
              1);
    EXPECT_TRUE(stdErr.contains("Line 2: \"loud\" is not a level.")) << stdErr.toStdString();
    // A scan file that does not exist is a file error, exit code 1.
    EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("4"), QStringLiteral("--scan"),
                      dir.filePath(QStringLiteral("missing.csv")), QStringLiteral("--output"), out}),
              1);
    // Every run in this test failed, so the output file must never have been created.
    EXPECT_FALSE(QFile::exists(out)) << "nothing written when nothing was computed";
}

TEST_F(HeadlessCoordinateTest, ARangeNoReceiverTunesExitsWithTwoAndOneBeyondTheScanIsWarnedAbout)
{
    const QString out = dir.filePath(QStringLiteral("list.txt"));
    // kHz typed as MHz: refused before anything is read or written.
    EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("4"), QStringLiteral("--scan"), scan(),
                      QStringLiteral("--range"), QStringLiteral("470000-608000"), QStringLiteral("--output"), out}),
              2);
    EXPECT_TRUE(stdErr.contains("invalid --range \"470000-608000\": lies outside 30-3000 MHz")) << stdErr.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    // Beyond the 470-476 MHz scan nothing was measured: it is said, and the list still comes.
    ASSERT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("2"), QStringLiteral("--scan"), scan(),
                      QStringLiteral("--range"), QStringLiteral("700-710"), QStringLiteral("--output"), out}),
              0);
    // The range is echoed with three decimals next to the scan's own span.
    EXPECT_TRUE(stdErr.contains("warning: --range 700.000-710.000 MHz reaches beyond the scan (470.000-476.000 MHz)"))
        << stdErr.toStdString();
    EXPECT_EQ(listed(out).size(), 2u);
    // Inside the scan: no warning.
    ASSERT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("2"), QStringLiteral("--scan"), scan(),
                      QStringLiteral("--range"), QStringLiteral("471-475"), QStringLiteral("--output"), out}),
              0);
    EXPECT_TRUE(stdErr.isEmpty()) << stdErr.toStdString();
}

TEST_F(HeadlessCoordinateTest, ACoarseScanLeavesNoHoleInsideAnOccupiedBand)
{
    // 1 MHz steps, 512-519 MHz loud (a TV channel).
    QByteArray bytes = "MHz,dBm\n";
    // Spots from 511 to 521 MHz after a header line: 512-519 MHz at -50 dBm and the rest at -100
    // dBm.
    for (int mhz = 511; mhz <= 521; ++mhz)
        bytes += QByteArray::number(mhz) + (mhz >= 512 && mhz <= 519 ? ",-50\n" : ",-100\n");
    const QString out = dir.filePath(QStringLiteral("list.txt"));
    // The exit code is not checked; only the listed frequencies matter here.
    orvane({QStringLiteral("--coordinate"), QStringLiteral("6"), QStringLiteral("--scan"),
            write(QStringLiteral("coarse.csv"), bytes), QStringLiteral("--range"), QStringLiteral("511-521"),
            QStringLiteral("--output"), out});
    const std::vector<long long> khz = listed(out);
    EXPECT_FALSE(khz.empty());
    // 511650 and 519350 kHz are the loud 512-519 MHz span widened by 350 kHz on each side. No
    // frequency may fall between them, even though the scan has no spot between its 1 MHz steps.
    for (long long f : khz)
        EXPECT_FALSE(f > 511650 && f < 519350) << f << " lies in the occupied band";
}

TEST_F(HeadlessCoordinateTest, ADbuvScanWithItsFloorAroundZeroIsReadAsDbuvOrAsTheOperatorSays)
{
    // Two columns, no unit: a quiet floor around 0 dBuV and one carrier at 473.000 MHz.
    QByteArray bytes;
    int i = 0;
    // Floor values cycle through -1.5, -0.5 and 0.5 with i; the carrier at 473 MHz is 40.
    for (long long khz = 470000; khz <= 476000; khz += 25, ++i)
        bytes += QByteArray::number(khz / 1000.0, 'f', 3) + ','
                 + QByteArray::number(khz == 473000 ? 40.0 : (i % 3) - 1.5, 'f', 1) + "\r\n";
    const QString file = write(QStringLiteral("dbuv.csv"), bytes);
    const QString out = dir.filePath(QStringLiteral("list.txt"));
    // No unit is given, so the program must read these levels as dBuV and place six frequencies
    // clear of the carrier.
    ASSERT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("6"), QStringLiteral("--scan"), file,
                      QStringLiteral("--output"), out}),
              0)
        << stdErr.toStdString();
    const std::vector<long long> khz = listed(out);
    ASSERT_EQ(khz.size(), 6u);
    for (long long f : khz)
        EXPECT_GE(std::llabs(f - 473000), 350) << f;
    // Told it is dBm, every level is a carrier (above 20 dBuV): nothing fits.
    EXPECT_EQ(orvane({QStringLiteral("--coordinate"), QStringLiteral("6"), QStringLiteral("--scan"), file,
                      QStringLiteral("--scan-unit"), QStringLiteral("dbm"), QStringLiteral("--output"), out}),
              3);
    // With nothing placed, the written list is empty.
    EXPECT_TRUE(listed(out).empty());
}

} // namespace

// Saving a sweep as a scan file, the one way the Spectrum tab and the headless
// sweep write one: what a format that needs every point does with gaps, and a
// file that cannot be written.

#include "providers/spectrum_export_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using Format = SpectrumExport::Format;

// 470.000 .. 470.100 on the 25 kHz grid; the point at 470.050 got no answer.
std::vector<QPointF> sweepWithOneGap()
{
    return {{470.000, 20}, {470.025, 21}, {470.050, SpectrumExport::kUnmeasured}, {470.075, 23}, {470.100, 24}};
}

struct GapCase {
    const char* name;
    Format format;
    SpectrumExportGaps gaps;
    bool written;
};
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class SpectrumExportFileTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(SpectrumExportFileTest, AGapIsRefusedOnlyWhereTheFormatNeedsEveryPointAndTheCallerSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Stage left.csv"));
    const auto& c = GetParam();
    const SpectrumExportSaved saved = saveSpectrumExport(path, c.format, sweepWithOneGap(), 25, c.gaps);
    EXPECT_EQ(saved.unanswered, 1);
    EXPECT_EQ(saved.saved, c.written);
    EXPECT_EQ(saved.refusedForGaps, !c.written);
    EXPECT_TRUE(saved.error.isEmpty());
    EXPECT_EQ(QFile::exists(path), c.written);
    if (c.written) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        SpectrumExport::Info info;
        info.name = QStringLiteral("Stage left");
        info.stepKhz = 25;
        const QByteArray bytes = file.readAll();
        // The same bytes as the format's own function gives (the time aside, which only one format carries).
        if (c.format != Format::wirelessSystemsManager)
            EXPECT_EQ(bytes, SpectrumExport::toBytes(c.format, sweepWithOneGap(), info));
        else
            EXPECT_TRUE(bytes.contains("Stage left"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, SpectrumExportFileTest,
    ::testing::Values(
        GapCase{"WsmRefused", Format::wirelessSystemsManager, SpectrumExportGaps::refuseWhereTheFormatNeedsEveryPoint, false},
        GapCase{"WsmWrittenWhenTheCallerAllows", Format::wirelessSystemsManager, SpectrumExportGaps::writeWhatWasAnswered, true},
        GapCase{"WwbWritten", Format::wirelessWorkbench, SpectrumExportGaps::refuseWhereTheFormatNeedsEveryPoint, true},
        GapCase{"PlainWritten", Format::plainCsv, SpectrumExportGaps::refuseWhereTheFormatNeedsEveryPoint, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrumExportFile, AFileThatCannotBeWrittenSaysWhyAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no such folder/scan.csv"));
    const SpectrumExportSaved saved = saveSpectrumExport(path, Format::plainCsv, sweepWithOneGap(), 25,
                                                         SpectrumExportGaps::writeWhatWasAnswered);
    EXPECT_FALSE(saved.saved);
    EXPECT_FALSE(saved.error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace

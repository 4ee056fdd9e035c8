// The TV channel tables: the row rule of the table files, the look-up at the
// channel edges, and the six packaged national plans checked row by row.

#include "models/tv_channel_helper.h"
#include "models/tv_channel_table.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace orvane::test;

namespace {

struct RowCase {
    const char* what;
    QString text;
    std::vector<ChannelRange> kept;
};

class TvTableRowRule : public ::testing::TestWithParam<RowCase> {};

TEST_P(TvTableRowRule, KeepsOnlyThreeWholePositiveFields)
{
    const RowCase& c = GetParam();
    const TvChannelTable table(TvChannelTable::parseRows(c.text));
    EXPECT_EQ(table.ranges, c.kept) << c.what;
}

const std::vector<ChannelRange> k14{{14, 470, 476}};

INSTANTIATE_TEST_SUITE_P(
    Rows, TvTableRowRule,
    ::testing::Values(
        RowCase{"plain row", QStringLiteral("14\t470\t476\r\n"), k14},
        RowCase{"no line end after the last row", QStringLiteral("14\t470\t476"), k14},
        RowCase{"header row", QStringLiteral("Channel\tStart\tEnd\r\n14\t470\t476\r\n"), k14},
        RowCase{"blank lines", QStringLiteral("\r\n14\t470\t476\r\n\r\n"), k14},
        RowCase{"fraction", QStringLiteral("14\t470.5\t476\r\n15\t476\t482\r\n"), {{15, 476, 482}}},
        RowCase{"zero field", QStringLiteral("0\t470\t476\r\n14\t0\t476\r\n14\t470\t0\r\n"), {}},
        RowCase{"negative field", QStringLiteral("14\t-470\t476\r\n"), {}},
        RowCase{"missing field", QStringLiteral("14\t470\r\n14\t470\t\r\n"), {}},
        RowCase{"fourth field", QStringLiteral("14\t470\t476\t1\r\n"), {}},
        RowCase{"comma is no separator", QStringLiteral("14,470,476\r\n"), {}},
        RowCase{"quoted fields are read", QStringLiteral("\"14\"\t\"470\"\t476\r\n"), k14},
        RowCase{"quoted separator stays in its field", QStringLiteral("\"14\t1\"\t470\t476\r\n"), {}},
        RowCase{"lone LF line ends", QStringLiteral("14\t470\t476\n15\t476\t482\n"),
                {{14, 470, 476}, {15, 476, 482}}},
        RowCase{"file order kept", QStringLiteral("21\t470\t478\r\n5\t174\t181\r\n"),
                {{21, 470, 478}, {5, 174, 181}}},
        RowCase{"number too large", QStringLiteral("14\t470\t99999999999\r\n"), {}}));

TEST(TvTableLookUp, EdgesExactFrequenciesAndOverlaps)
{
    // 14 and 15 touch at 476; 90 overlaps 15 and comes later; 99 is inverted.
    const TvChannelTable table(
        TvChannelTable::parseRows(QStringLiteral("14\t470\t476\r\n15\t476\t482\r\n90\t480\t490\r\n99\t600\t590\r\n")));
    const std::pair<double, int> cases[] = {
        {469.975, 0}, // just below the first edge: no rounding up into it
        {470.0, 14},  // the inclusive lower edge
        {475.4, 14},
        {475.6, 14},   // near the upper edge, still inside
        {475.975, 14}, // the last raster step inside
        {476.0, 15},   // the upper edge is exclusive
        {481.0, 15},   // both 15 and 90 cover 481: the earlier row wins
        {482.0, 90},  {489.6, 90}, {490.0, 0}, // 490 is 90's exclusive edge
        {595.0, 0},   // an inverted row never matches
        {0.0, 0},     {-470.0, 0},
    };
    for (const auto& [mhz, channel] : cases)
        EXPECT_EQ(table.queryChannel(mhz), channel) << mhz << " MHz";
    EXPECT_EQ(TvChannelTable().queryChannel(470.0), 0) << "an empty table covers nothing";
    EXPECT_EQ(table.queryChannel(std::numeric_limits<double>::quiet_NaN()), 0);
}

// One stretch of a national plan: channels `first`..`last`, each `width` MHz,
// the first starting at `startMhz`.
struct Band {
    int first;
    int last;
    int startMhz;
    int width;
};

struct PlanCase {
    const char* country;
    std::vector<Band> bands;
};

class TvPackagedPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(TvPackagedPlan, RowsFollowTheNationalRaster)
{
    const PlanCase& c = GetParam();
    const auto table = run(TvChannelHelper::loadTableWithCountry(QString::fromLatin1(c.country)));
    ASSERT_TRUE(table) << c.country;

    std::vector<ChannelRange> expected;
    for (const Band& b : c.bands)
        for (int n = b.first; n <= b.last; ++n)
            expected.push_back({n, b.startMhz + (n - b.first) * b.width, b.startMhz + (n - b.first + 1) * b.width});
    EXPECT_EQ(table->ranges, expected) << c.country;

    // Channels follow each other without overlap; a gap lies only between two bands.
    int gaps = 0;
    for (size_t i = 0; i + 1 < table->ranges.size(); ++i) {
        EXPECT_LE(table->ranges[i].endMhz, table->ranges[i + 1].startMhz) << c.country << " row " << i;
        gaps += table->ranges[i].endMhz != table->ranges[i + 1].startMhz;
    }
    EXPECT_EQ(gaps, int(c.bands.size()) - 1) << c.country;
    for (const ChannelRange& r : table->ranges) {
        EXPECT_EQ(table->queryChannel(r.startMhz), r.channel) << c.country;
        EXPECT_EQ(table->queryChannel(r.endMhz - 0.6), r.channel) << c.country;
    }

    // The file itself: a header, then TAB-separated rows ended by CR LF.
    QFile file(QStringLiteral(":/assets/tv_channels/%1.csv").arg(QString::fromLatin1(c.country)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends in CR LF";
    EXPECT_EQ(bytes.count('\n'), qsizetype(expected.size() + 1)) << "one header row, then the channels";
}

INSTANTIATE_TEST_SUITE_P(
    Countries, TvPackagedPlan,
    ::testing::Values(
        PlanCase{"usa", {{2, 4, 54, 6}, {5, 6, 76, 6}, {7, 13, 174, 6}, {14, 36, 470, 6}}},
        PlanCase{"europe", {{5, 12, 174, 7}, {21, 69, 470, 8}}},
        PlanCase{"japan", {{13, 52, 470, 6}}},
        PlanCase{"australia", {{6, 9, 174, 7}, {10, 12, 209, 7}, {28, 51, 526, 7}}},
        PlanCase{"china", {{13, 24, 470, 8}, {25, 48, 606, 8}}},
        PlanCase{"taiwan", {{14, 36, 470, 6}}}),
    [](const auto& info) { return std::string(info.param.country); });

TEST(TvChannelHelper, ListsTheSixPackagedCountries)
{
    EXPECT_EQ(run(TvChannelHelper::_listAssets()).first(), QStringLiteral("assets/tv_channels/australia.csv"));
    EXPECT_EQ(run(TvChannelHelper::listCountries()),
              (QStringList{"australia", "china", "europe", "japan", "taiwan", "usa"}));
}

TEST(TvChannelHelper, OnlyAPlainIdentifierNamesATable)
{
    for (const char* name : {"", "mars", "../images/microphone", "usa/../usa", "USA.csv", "usa "})
        EXPECT_FALSE(run(TvChannelHelper::loadTableWithCountry(QString::fromLatin1(name)))) << '"' << name << '"';
}

} // namespace

/*
 * Checks the three export writers against exact bytes, and the grid rules beneath them. Input is a
 * spectrum as (MHz, dBuV) points in grid order, with -999 for a position with no answer. Rows come
 * only from grid positions of the declared step whose spot was measured at that very frequency.
 * Wireless Workbench writes MHz and dBm; Wireless Systems Manager writes a header block, a kHz
 * range line and kHz rows; the plain CSV writes both units under a header. Every line ends in CR
 * LF.
 */
#include "models/spectrum_export.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Five grid positions of a 50 kHz sweep: 470.000 measured and copied into the
// next position, 470.050 likewise, the top unmeasured.
const std::vector<QPointF> kSpots{
    {470.000, 26.0}, {470.000, 26.0}, {470.050, 40.46}, {470.050, 40.46}, {470.100, -999},
};

// A 50 kHz step, which the range line below repeats as its last field.
const SpectrumExport::Info kInfo{QStringLiteral("Stage left"), QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)), 50};

} // namespace

TEST(SpectrumExport, WirelessWorkbenchIsMhzAndDbmPerMeasuredFrequency)
{
    // One row per distinct measured frequency, with dBm equal to dBuV minus 107 at one decimal.
    // 26.0 gives -81.0; 40.46 gives -66.54, written -66.5. The unmeasured 470.100 is left out.
    EXPECT_EQ(SpectrumExport::wirelessWorkbenchCsv(kSpots), QByteArray("470.000,-81.0\r\n"
                                                                       "470.050,-66.5\r\n"));
}

TEST(SpectrumExport, WirelessSystemsManagerHasItsHeaderBlockThenKhzAndDbm)
{
    // The range line spans 470000 to 470100 kHz, the unmeasured top included, while the rows list
    // only measured frequencies and leave the percent column empty.
    EXPECT_EQ(SpectrumExport::wirelessSystemsManagerCsv(kSpots, kInfo),
              QByteArray("Receiver;\r\n"
                         "Date/Time;2026-03-14T09:26:53\r\n"
                         "RFUnit;dBm\r\n"
                         "Owner;\r\n"
                         "ScanCity;\r\n"
                         "ScanComment;\r\n"
                         "ScanCountry;\r\n"
                         "ScanDescription;\r\n"
                         "ScanInteriorExterior;\r\n"
                         "ScanLatitude;\r\n"
                         "ScanLongitude;\r\n"
                         "ScanName;Stage left\r\n"
                         "ScanPostalCode;\r\n"
                         "\r\n"
                         "Frequency Range [kHz];470000;470100;50\r\n"
                         "Frequency;RF level (%);RF level\r\n"
                         "470000;;-81.0\r\n"
                         "470050;;-66.5\r\n"));
    // A name cannot break the file apart.
    SpectrumExport::Info odd = kInfo;
    odd.name = QStringLiteral("a;b\nc");
    // The semicolon becomes a comma and the line break a space, so the name stays one field on one
    // line.
    EXPECT_TRUE(SpectrumExport::wirelessSystemsManagerCsv(kSpots, odd).contains("ScanName;a,b c\r\n"));
}

TEST(SpectrumExport, RowsStandOnlyOnTheDeclaredGridAndAnsweredPointsAlone)
{
    // A 125 kHz sweep over 470.000 .. 470.275 (12 spots): 470.000 and 470.125
    // measured and copied forward; 470.250 lost; the off-step top measured.
    std::vector<QPointF> coarse(12, QPointF(0, -999));
    // Positions 470.000 to 470.275 in 25 kHz steps, all unmeasured until set below.
    for (size_t i = 0; i < coarse.size(); ++i)
        coarse[i].setX(470.0 + 0.025 * static_cast<double>(i));
    for (size_t i = 0; i < 5; ++i)
        coarse[i] = {470.000, 20.0};
    for (size_t i = 5; i < 10; ++i)
        coarse[i] = {470.125, 30.0};
    // Index 10, 470.250, stays -999.
    coarse[11] = {470.275, 10.0};
    // A 25 kHz sweep with one lost point, under its own step and under 100.
    std::vector<QPointF> mixed;
    for (int k = 0; k <= 8; ++k)
        mixed.emplace_back(470.0 + 0.025 * k, k == 4 ? -999.0 : 10.0 + k);

    struct Case {
        const char* name;
        const std::vector<QPointF>* spots;
        int step;
        std::vector<int> rows; // kHz
        int unanswered;
        QByteArray rangeLine;
    };
    // Traced, coarse at 125: positions 470000, 470125 and 470250; the last is lost, so 1
    // unanswered, and 470275 is off the grid. At 25, the copies at 470.025 to 470.100 and 470.150
    // to 470.225 count as unanswered, since no spot sits at its own position, plus 470.250: 4 + 4
    // + 1 = 9. Mixed at 100 keeps 470000 and 470200 and loses 470100.
    const Case cases[] = {
        {"coarse", &coarse, 125, {470000, 470125}, 1, "Frequency Range [kHz];470000;470250;125"},
        {"coarse as 25", &coarse, 25, {470000, 470125, 470275}, 9, "Frequency Range [kHz];470000;470275;25"},
        {"fine with a hole", &mixed, 25, {470000, 470025, 470050, 470075, 470125, 470150, 470175, 470200}, 1,
         "Frequency Range [kHz];470000;470200;25"},
        {"fine under 100", &mixed, 100, {470000, 470200}, 1, "Frequency Range [kHz];470000;470200;100"},
    };
    for (const Case& c : cases) {
        std::vector<int> rows;
        for (const QPointF& p : SpectrumExport::gridPoints(*c.spots, c.step))
            rows.push_back(static_cast<int>(std::lround(p.x() * 1000)));
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(SpectrumExport::unansweredCount(*c.spots, c.step), c.unanswered) << c.name;
        SpectrumExport::Info info = kInfo;
        info.stepKhz = c.step;
        const QByteArray wsm = SpectrumExport::wirelessSystemsManagerCsv(*c.spots, info);
        EXPECT_TRUE(wsm.contains(c.rangeLine + "\r\n")) << c.name << "\n" << wsm.toStdString();
        const QByteArray plain = SpectrumExport::toBytes(SpectrumExport::Format::plainCsv, *c.spots, info);
        // One CR LF per row, plus one for the header line.
        EXPECT_EQ(plain.count("\r\n"), static_cast<qsizetype>(c.rows.size()) + 1) << c.name;
    }
    EXPECT_TRUE(SpectrumExport::allowsGaps(SpectrumExport::Format::wirelessWorkbench));
    EXPECT_TRUE(SpectrumExport::allowsGaps(SpectrumExport::Format::plainCsv));
    EXPECT_FALSE(SpectrumExport::allowsGaps(SpectrumExport::Format::wirelessSystemsManager));
    // The singular and plural wordings differ.
    EXPECT_EQ(SpectrumExport::gapsText(3), QStringLiteral("3 points had no answer and are not in the file"));
    EXPECT_EQ(SpectrumExport::gapsText(1), QStringLiteral("1 point had no answer and is not in the file"));
}

TEST(SpectrumExport, PlainCsvHasAHeaderAndBothUnits)
{
    // 40.46 dBuV is written 40.5 and its dBm -66.5: each column is rounded to one decimal on its
    // own.
    EXPECT_EQ(SpectrumExport::plainCsv(kSpots), QByteArray("frequency_mhz,level_dbuv,level_dbm\r\n"
                                                           "470.000,26.0,-81.0\r\n"
                                                           "470.050,40.5,-66.5\r\n"));
}

TEST(SpectrumExport, NothingMeasuredGivesHeadersOnlyAndFormatNamesRoundTrip)
{
    const std::vector<QPointF> none{{470.0, -999}, {470.025, -999}};
    // With nothing measured, Wireless Workbench, which has no header, writes nothing at all.
    EXPECT_TRUE(SpectrumExport::wirelessWorkbenchCsv(none).isEmpty());
    EXPECT_EQ(SpectrumExport::plainCsv(none), QByteArray("frequency_mhz,level_dbuv,level_dbm\r\n"));
    EXPECT_TRUE(SpectrumExport::wirelessSystemsManagerCsv(none, kInfo).endsWith("Frequency;RF level (%);RF level\r\n"));
    // 107.0 dBuV is exactly 0 dBm and must print as 0.0.
    EXPECT_EQ(SpectrumExport::plainCsv({{470.0, 107.0}}), QByteArray("frequency_mhz,level_dbuv,level_dbm\r\n"
                                                                     "470.000,107.0,0.0\r\n"))
        << "no negative zero";
    for (auto f : {SpectrumExport::Format::wirelessWorkbench, SpectrumExport::Format::wirelessSystemsManager,
                   SpectrumExport::Format::plainCsv})
        EXPECT_EQ(SpectrumExport::formatFromName(SpectrumExport::formatName(f)), f);
    // An unknown name gives no format.
    EXPECT_FALSE(SpectrumExport::formatFromName(QStringLiteral("xls")));
}

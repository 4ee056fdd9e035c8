#include "models/spectrum_export.h"

#include <gtest/gtest.h>

namespace {

// Five grid positions of a 50 kHz sweep: 470.000 measured and copied into the
// next position, 470.050 likewise, the top unmeasured.
const std::vector<QPointF> kSpots{
    {470.000, 26.0}, {470.000, 26.0}, {470.050, 40.46}, {470.050, 40.46}, {470.100, -999},
};

const SpectrumExport::Info kInfo{QStringLiteral("Stage left"), QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)), 50};

} // namespace

TEST(SpectrumExport, WirelessWorkbenchIsMhzAndDbmPerMeasuredFrequency)
{
    EXPECT_EQ(SpectrumExport::wirelessWorkbenchCsv(kSpots), QByteArray("470.000,-81.0\r\n"
                                                                       "470.050,-66.5\r\n"));
}

TEST(SpectrumExport, WirelessSystemsManagerHasItsHeaderBlockThenKhzAndDbm)
{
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
                         "Frequency Range [kHz];470000;470050;50\r\n"
                         "Frequency;RF level (%);RF level\r\n"
                         "470000;;-81.0\r\n"
                         "470050;;-66.5\r\n"));
    // A name cannot break the file apart.
    SpectrumExport::Info odd = kInfo;
    odd.name = QStringLiteral("a;b\nc");
    EXPECT_TRUE(SpectrumExport::wirelessSystemsManagerCsv(kSpots, odd).contains("ScanName;a,b c\r\n"));
}

TEST(SpectrumExport, PlainCsvHasAHeaderAndBothUnits)
{
    EXPECT_EQ(SpectrumExport::plainCsv(kSpots), QByteArray("frequency_mhz,level_dbuv,level_dbm\r\n"
                                                           "470.000,26.0,-81.0\r\n"
                                                           "470.050,40.5,-66.5\r\n"));
}

TEST(SpectrumExport, NothingMeasuredGivesHeadersOnlyAndFormatNamesRoundTrip)
{
    const std::vector<QPointF> none{{470.0, -999}, {470.025, -999}};
    EXPECT_TRUE(SpectrumExport::wirelessWorkbenchCsv(none).isEmpty());
    EXPECT_EQ(SpectrumExport::plainCsv(none), QByteArray("frequency_mhz,level_dbuv,level_dbm\r\n"));
    EXPECT_TRUE(SpectrumExport::wirelessSystemsManagerCsv(none, kInfo).endsWith("Frequency;RF level (%);RF level\r\n"));
    EXPECT_EQ(SpectrumExport::plainCsv({{470.0, 107.0}}), QByteArray("frequency_mhz,level_dbuv,level_dbm\r\n"
                                                                     "470.000,107.0,0.0\r\n"))
        << "no negative zero";
    for (auto f : {SpectrumExport::Format::wirelessWorkbench, SpectrumExport::Format::wirelessSystemsManager,
                   SpectrumExport::Format::plainCsv})
        EXPECT_EQ(SpectrumExport::formatFromName(SpectrumExport::formatName(f)), f);
    EXPECT_FALSE(SpectrumExport::formatFromName(QStringLiteral("xls")));
}

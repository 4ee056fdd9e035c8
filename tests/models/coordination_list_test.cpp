// The coordinated frequencies as files for other tools and for the operator.

#include "models/coordination_list.h"

#include <gtest/gtest.h>

namespace {

TEST(CoordinationList, PlainListIsAscendingWithThreeDecimalsAndLeavesOutTheUnplaced)
{
    // Zeros are dropped and the rest sorted, kHz becoming MHz with three decimals (1000025 gives
    // 1000.025), each line ending in CRLF.
    EXPECT_EQ(CoordinationList::plain({606800, 0, 470000, 470350, 1000025}),
              QByteArray("470.000\r\n470.350\r\n606.800\r\n1000.025\r\n"));
    // A list holding only unplaced entries yields an empty array, not a bare line break.
    EXPECT_EQ(CoordinationList::plain({0, 0}), QByteArray());
}

TEST(CoordinationList, CsvNamesEachReceiverAndQuotesNamesThatNeedIt)
{
    const std::vector<CoordinationList::Row> rows{
        {3, QStringLiteral("Lead vocal"), 470350},
        {12, QStringLiteral("Guitar, \"stage\" left"), 471000},
        {64, QStringLiteral("Spare"), 0},
        // Names a spreadsheet would run as formulas stay text.
        {5, QStringLiteral("=CMD("), 472000},
        {6, QStringLiteral("+1+1"), 473000},
        {7, QStringLiteral("@SUM("), 474000},
    };
    // Addresses pad to two digits (3 gives 03), a name with a comma and quotes is wrapped in
    // quotes with each inner quote doubled, a leading =, + or @ gets an apostrophe, and the
    // unplaced Spare row is left out.
    EXPECT_EQ(CoordinationList::csv(rows), QByteArray("address,name,frequency_mhz\r\n"
                                                      "03,Lead vocal,470.350\r\n"
                                                      "12,\"Guitar, \"\"stage\"\" left\",471.000\r\n"
                                                      "05,'=CMD(,472.000\r\n"
                                                      "06,'+1+1,473.000\r\n"
                                                      "07,'@SUM(,474.000\r\n"));
}

} // namespace

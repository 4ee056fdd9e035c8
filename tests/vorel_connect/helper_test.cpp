/*
 * Checks VorelHelper's text formatting: each row of the level table gives a dBuV value and the
 * microvolt and dBm strings expected for it, and a second test checks address strings. The rows
 * expect dBm as dBuV minus 107, cut toward zero (107.9 gives 0.9, shown as "0 dBm"), and
 * microvolts as 10^(dBuV/20): 79 dBuV gives 8912.5, shown as "8913 uV".
 */
#include "utils/vorel_helper.h"

#include <gtest/gtest.h>

namespace {

// One level in dBuV with its expected microvolt and dBm texts.
struct TextCase {
    double dBuV;
    const char* uV;
    const char* dBm;
};

// The calibration points (6 and 40 dBuV), the edge where the whole number stops
// fitting, and the weak end below 1 uV.
const TextCase kTextCases[] = {
    {6.0, "2.0 uV", "-101 dBm"},
    {40.0, "100 uV", "-67 dBm"},
    {79.0, "8913 uV", "-28 dBm"},
    {80.0, "1.00e+4 uV", "-27 dBm"},
    {81.0, "1.12e+4 uV", "-26 dBm"},
    {39.9, "98.9 uV", "-67 dBm"},
    {0.0, "1.0 uV", "-107 dBm"},
    {-20.0, "0.1 uV", "-127 dBm"},
    {99.9, "9.89e+4 uV", "-7 dBm"},
    {106.5, "2.11e+5 uV", "0 dBm"},
    {107.9, "2.48e+5 uV", "0 dBm"},
    {108.2, "2.57e+5 uV", "1 dBm"},
    {140.0, "1.00e+7 uV", "33 dBm"},
};

TEST(VorelHelperTest, MicrovoltAndDbmTexts)
{
    for (const auto& c : kTextCases) {
        EXPECT_EQ(VorelHelper::getString_uV_from_dBuV(c.dBuV), QString::fromLatin1(c.uV)) << c.dBuV;
        EXPECT_EQ(VorelHelper::getString_dBm_From_dBuV(c.dBuV), QString::fromLatin1(c.dBm)) << c.dBuV;
    }
}

TEST(VorelHelperTest, AddressTexts)
{
    // Addresses below 10 get a leading zero; 100 keeps all three digits.
    const std::pair<int, const char*> cases[] = {{0, "00"}, {5, "05"}, {12, "12"}, {64, "64"}, {100, "100"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(VorelHelper::toStringAddress(n), QString::fromLatin1(text)) << n;
}

} // namespace

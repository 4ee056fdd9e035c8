// Third-order intermodulation of transmitters on stage: products of two and
// of three transmitters landing on a frequency in use.

#include "models/intermod_check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using IntermodCheck::Product;

TEST(IntermodCheck, AnEvenlySpreadSetOfThreeIsCleanAndAnEquallySpacedOneIsHit)
{
    // 470.000, 471.000, 473.000: every product lies at least 1 MHz from any of them.
    auto clean = IntermodCheck::find({470000, 471000, 473000}, {});
    for (const auto& hits : clean)
        EXPECT_TRUE(hits.empty());
    // 470.000, 471.000, 472.000: 2 × 471 − 472 = 470 and 2 × 471 − 470 = 472.
    // 470 + 472 − 471 lands on 471 but needs 471's own transmitter: not counted.
    auto hit = IntermodCheck::find({470000, 471000, 472000}, {});
    ASSERT_EQ(hit.size(), 3u);
    EXPECT_EQ(hit[0], (std::vector<Product>{{false, 471000, 472000, 0, 470000}}));
    EXPECT_TRUE(hit[1].empty());
    EXPECT_EQ(hit[2], (std::vector<Product>{{false, 471000, 470000, 0, 472000}}));
}

TEST(IntermodCheck, WindowsAre100KhzForTwoTransmittersAnd50KhzForThreeAndTheirExactDistancePasses)
{
    struct Case {
        const char* what;
        std::vector<long long> targets;
        std::vector<long long> others;
        size_t hits; // on the first target
        long long twoWindow = IntermodCheck::kTwoTransmitterWindowKhz;
        long long threeWindow = IntermodCheck::kThreeTransmitterWindowKhz;
    };
    const Case cases[] = {
        {"2·f1 − f2 99 kHz away", {600099}, {500000, 550000}, 1},
        {"2·f1 − f2 100 kHz away", {600100}, {500000, 550000}, 0},
        {"2·f1 − f2 99 kHz below", {599901}, {500000, 550000}, 1},
        {"2·f1 − f2 100 kHz below", {599900}, {500000, 550000}, 0},
        {"f1 + f2 − f3 49 kHz away", {530049}, {500000, 510000, 540000}, 1},
        {"f1 + f2 − f3 50 kHz away", {530050}, {500000, 510000, 540000}, 0},
        {"2·f1 − f2 exactly on, zero windows", {600000}, {500000, 550000}, 0, 0, 0},
        {"f1 + f2 − f3 exactly on, zero windows", {530000}, {500000, 510000, 540000}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto hits = IntermodCheck::find(c.targets, c.others, c.twoWindow, c.threeWindow);
        ASSERT_EQ(hits.size(), 1u) << c.what;
        EXPECT_EQ(hits[0].size(), c.hits) << c.what;
    }
    // The 49 kHz case names its three transmitters and the product.
    const auto three = IntermodCheck::find({530049}, {500000, 510000, 540000});
    ASSERT_EQ(three[0].size(), 1u);
    EXPECT_EQ(three[0][0], (Product{true, 500000, 540000, 510000, 530000}));
}

TEST(IntermodCheck, OthersFormProductsButAreNotCheckedAndNothingMixesWithItself)
{
    // The other receivers' products land on the target; their own frequencies are not checked.
    const auto hits = IntermodCheck::find({482000}, {483000, 484000});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (std::vector<Product>{{false, 483000, 484000, 0, 482000}}));
    // A target is not its own product: 2 × 482 − 482 and 482 + x − x are never counted,
    // nor are two transmitters on one frequency a product of themselves.
    EXPECT_TRUE(IntermodCheck::find({482000}, {482000, 482000})[0].empty());
    EXPECT_TRUE(IntermodCheck::find({482000, 482000}, {490000})[0].empty());
    // 482 + 490 − 490 merely repeats a transmitter, even when the 490s are two.
    EXPECT_TRUE(IntermodCheck::find({482000}, {482000, 490000, 490000})[0].empty());
    // Too few transmitters for any product.
    EXPECT_TRUE(IntermodCheck::find({470000, 480000}, {})[0].empty());
    EXPECT_TRUE(IntermodCheck::find({}, {470000, 480000, 490000}).empty());
}

TEST(IntermodCheck, SixtyFourTransmittersOnARegularRasterAreAllHit)
{
    // A 64-channel raster of 400 kHz: every inner channel sits on 2·f1 − f2 of its neighbours.
    std::vector<long long> targets;
    for (int i = 0; i < 64; ++i)
        targets.push_back(470000 + 400LL * i);
    const auto hits = IntermodCheck::find(targets, {});
    ASSERT_EQ(hits.size(), 64u);
    for (const auto& h : hits)
        EXPECT_FALSE(h.empty());
    EXPECT_TRUE(std::find(hits[10].begin(), hits[10].end(), Product{false, 473600, 473200, 0, 474000})
                != hits[10].end());
}

} // namespace

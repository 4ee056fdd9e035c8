#include "utils/window_size.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    const char* what;
    std::optional<QSizeF> physicalFrame;
    qreal scale;
    QSizeF physical;
    QSize logical;
};

TEST(InitialWindowSize, FollowsTheScreenFrame)
{
    const SizeCase cases[] = {
        {"small laptop", QSizeF(1366, 768), 1.0, QSizeF(1000, 750), QSize(1000, 750)},
        {"full HD at 150 %", QSizeF(1920, 1080), 1.5, QSizeF(2100, 1245), QSize(1400, 830)},
        {"exactly 1400 x 830", QSizeF(1400, 830), 1.0, QSizeF(1400, 830), QSize(1400, 830)},
        {"one pixel short each way", QSizeF(1399, 829), 1.0, QSizeF(1000, 750), QSize(1000, 750)},
        {"wide but low", QSizeF(2560, 800), 1.0, QSizeF(1400, 750), QSize(1400, 750)},
        {"4K at 200 %", QSizeF(3840, 2160), 2.0, QSizeF(2800, 1660), QSize(1400, 830)},
        {"no screen", std::nullopt, 1.5, QSizeF(1400, 830), QSize(1400, 830)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InitialWindowSize size = initialWindowSize(c.physicalFrame, c.scale);
        EXPECT_EQ(size.physical, c.physical);
        EXPECT_EQ(size.logical, c.logical);
    }
}

// Qt reports a 1920 x 1080 screen at 150 % as 1280 x 720 logical pixels; the
// rule must look at the physical frame, or it would pick the small size.
TEST(InitialWindowSize, ComparesPhysicalNotLogicalPixels)
{
    const QSize logicalScreen(1280, 720);
    const qreal dpr = 1.5;
    const InitialWindowSize size = initialWindowSize(QSizeF(logicalScreen) * dpr, dpr);
    EXPECT_EQ(size.physical, QSizeF(2100, 1245));
    EXPECT_EQ(size.logical, QSize(1400, 830));
}

TEST(FitWindowToScreen, NeverLargerThanTheScreenNorSmallerThanTheMinimum)
{
    EXPECT_EQ(fitWindowToScreen(QSize(1400, 830), QSize(1600, 960)), QSize(1400, 830));
    // 1920 x 1080 at 150 %: 1280 x 690 logical pixels available.
    EXPECT_EQ(fitWindowToScreen(QSize(1400, 830), QSize(1280, 690)), QSize(1280, 690));
    EXPECT_EQ(fitWindowToScreen(QSize(1000, 750), QSize(800, 600)), kMinWindowSize);
    // A 1366 x 768 laptop under a 32-pixel panel, less the title bar: the inside fits.
    EXPECT_EQ(fitWindowToScreen(QSize(1000, 750), QSize(1366, 736) - kWindowFrameAllowance), QSize(1000, 696));
    EXPECT_EQ(fitWindowToScreen(QSize(1400, 830), QSize()), QSize(1400, 830)) << "no screen";
}

TEST(CentredWindowRect, CentresAndKeepsTheTitleBarOnScreen)
{
    EXPECT_EQ(centredWindowRect(QSize(1000, 750), QRect(0, 0, 1600, 1000)),
              QRect(300, 125, 1000, 750));
    // Second monitor to the right of the first.
    EXPECT_EQ(centredWindowRect(QSize(1400, 830), QRect(1920, 40, 1920, 1040)),
              QRect(2180, 145, 1400, 830));
    // Larger than the screen: pinned to the top-left of the available area.
    EXPECT_EQ(centredWindowRect(QSize(1400, 830), QRect(0, 30, 1280, 690)).topLeft(), QPoint(0, 30));
}

} // namespace

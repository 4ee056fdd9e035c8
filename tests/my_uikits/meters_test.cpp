/*
 * Tests three vertical meter widgets by the sizes they derive from one width, by the colours they
 * paint at chosen points and by the repaints they ask for. Colour checks render the widget
 * offscreen and sample the centre of a block or a fixed point. Repaint checks show the widget, let
 * pending paints finish, then count paint events while values are set. The interval bar's stepping
 * is watched through its displayValueChanged signal and its timer, with short step intervals so
 * the runs end quickly.
 */
#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/qv_vertical_smooth_progress_bar.h"
#include "support/test_support.h"
#include "support/time_control.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using orvane::test::spinUntil;

namespace {

QColor pixelAt(QWidget& w, QPointF p)
{
    // grab() paints the widget into a pixmap without showing it, so the sample reflects the
    // current state even for hidden widgets.
    const QImage img = w.grab().toImage();
    // The image may hold more pixels than the widget has logical points; with a ratio of 2, point
    // (8, 59) is read at pixel (16, 118), truncated by int().
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
}

// Counts the paints a widget gets, to prove that unchanged values paint nothing.
class PaintCounter : public QObject {
public:
    // Must be built only after the widget has settled, or its first paints would be counted; it
    // does not own the widget.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // Returning false lets the paint go on to the widget, so counting changes nothing on
        // screen.
        return false;
    }
};

void settle()
{
    // Spins the event loop long enough for queued update() calls to be delivered as paint events.
    orvane::test::spin(30ms);
}

} // namespace

// ---- battery -------------------------------------------------------------------

TEST(BatteryBar, DerivesItsProportionsFromTheBlockWidth)
{
    QvVerticalBatteryLevelBar bar(10, 3, 20);
    // With width 20 each factor gives a fixed length: padding and radius 2.36, contact width 3.52,
    // and a contact margin of (20 - 3.52) / 2 = 8.24.
    EXPECT_DOUBLE_EQ(bar.blockPadding(), 0.118 * 20);
    EXPECT_DOUBLE_EQ(bar.blockBorderRadius(), 0.118 * 20);
    EXPECT_DOUBLE_EQ(bar.contactWidth(), 0.176 * 20);
    EXPECT_DOUBLE_EQ(bar.marginContact(), (20 - 0.176 * 20) / 2);
    // Outline + padding on both sides; five blocks, four gaps, outline + padding, top margin.
    EXPECT_NEAR(bar.meterSize().width(), 20 + 4 * 2.36, 1e-9);
    // Height grows by nine paddings of 2.36, i.e. 21.24 over the fixed 50.
    EXPECT_NEAR(bar.meterSize().height(), 50 + 9 * 2.36, 1e-9);
}

TEST(BatteryBar, LevelChoosesTheLitBlocksAndTheirColour)
{
    const QColor body = QColor::fromRgba(0xFFB7B7B7); // an unlit block shows the body
    struct Case {
        int level;
        int lit;
        QColor colour;
    };
    // Levels 6 and -1 light nothing, like 0, and the lit colour changes with the level while every
    // lit block shares it.
    const Case cases[] = {
        {0, 0, body},
        {1, 1, QColor::fromRgba(0xFFFF370C)},
        {2, 2, QColor::fromRgba(0xFFFCE300)},
        {3, 3, QColor::fromRgba(0xFF26B00E)},
        {5, 5, QColor::fromRgba(0xFF26B00E)},
        {6, 0, body},
        {-1, 0, body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        QvVerticalBatteryLevelBar bar(12, c.level, 24);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const QColor got = pixelAt(bar, bar.blockRect(i).center());
            EXPECT_EQ(got.rgb(), (i < c.lit ? c.colour : body).rgb());
        }
    }
}

TEST(BatteryBar, RepaintsOnlyWhenTheLitBlocksChange)
{
    QvVerticalBatteryLevelBar bar(12, 2, 24);
    bar.show();
    settle();
    PaintCounter paints(&bar);
    bar.setLevel(2);
    bar.setLevel(2);
    settle();
    EXPECT_EQ(paints.count, 0);
    bar.setLevel(0);
    settle();
    EXPECT_EQ(paints.count, 1);
    // Level 6 lights the same zero blocks as level 0, so repaints follow the lit count, not the
    // raw level.
    bar.setLevel(6); // still an empty battery
    settle();
    EXPECT_EQ(paints.count, 1);
}

// ---- interval bar ------------------------------------------------------------

namespace {
struct IntervalFixture : ::testing::Test {
    static constexpr int kStepMs = 5;
    // Lets the bar run to its wanted value and returns every shown value on the way.
    std::vector<int> runOut(QvVerticalIntervalProgressBar& bar)
    {
        std::vector<int> seen;
        // Connected before spinning so every step is caught, including the first.
        auto c = QObject::connect(&bar, &QvVerticalIntervalProgressBar::displayValueChanged,
                                  [&](int v) { seen.push_back(v); });
        // EXPECT rather than ASSERT so a timeout is recorded but the collected values still come
        // back.
        EXPECT_TRUE(spinUntil([&] { return !bar.isTimerActive(); }, 3000ms));
        // Disconnected here because the lambda holds a reference to the local vector that ends
        // with this call.
        QObject::disconnect(c);
        return seen;
    }
};
} // namespace

TEST_F(IntervalFixture, CreatedAtZeroStartsNoTimer)
{
    QvVerticalIntervalProgressBar bar(0, 6, 20);
    EXPECT_EQ(bar.displayValue(), 0);
    EXPECT_FALSE(bar.isTimerActive());
}

TEST_F(IntervalFixture, ProportionsFollowTheWidth)
{
    QvVerticalIntervalProgressBar bar(0, 6, 20);
    EXPECT_DOUBLE_EQ(bar.blockHeight(), 0.605 * 20);
    EXPECT_DOUBLE_EQ(bar.blockPadding(), 0.09 * 20);
    EXPECT_DOUBLE_EQ(bar.blockBorderRadius(), 0.09 * 20);
    bar.setBarWidth(40);
    EXPECT_DOUBLE_EQ(bar.blockHeight(), 0.605 * 40);
    // Six blocks of height plus padding: ceil(6 * 0.695 * 40) = ceil(166.8) = 167.
    EXPECT_EQ(bar.height(), int(std::ceil(6 * (0.605 + 0.09) * 40)));
}

TEST_F(IntervalFixture, ClimbsFromZeroAtCreationOneBlockPerStep)
{
    // The timer runs from construction even though the interval is set afterwards, and the shown
    // value starts from 0.
    QvVerticalIntervalProgressBar bar(3, 6, 20);
    bar.setStepInterval(kStepMs);
    EXPECT_TRUE(bar.isTimerActive());
    EXPECT_EQ(runOut(bar), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bar.displayValue(), 3);
}

TEST_F(IntervalFixture, StepsDownFromSixToTwoThenStopsItsTimer)
{
    QvVerticalIntervalProgressBar bar(6, 6, 20);
    bar.setStepInterval(kStepMs);
    runOut(bar);
    ASSERT_EQ(bar.displayValue(), 6);

    bar.setValue(2);
    // setValue only sets the target; the shown value moves later, one step per tick.
    EXPECT_EQ(bar.displayValue(), 6);
    EXPECT_EQ(bar.stepDirection(), -1);
    EXPECT_TRUE(bar.isTimerActive());
    EXPECT_EQ(runOut(bar), (std::vector<int>{5, 4, 3, 2}));
    EXPECT_EQ(bar.displayValue(), 2);
    EXPECT_FALSE(bar.isTimerActive());
}

TEST_F(IntervalFixture, AnUpdateRestartsFromThePreviousWantedValue)
{
    QvVerticalIntervalProgressBar bar(6, 6, 20);
    bar.setStepInterval(kStepMs);
    // Waits until the climb toward 6 has begun but not finished.
    ASSERT_TRUE(spinUntil([&] { return bar.displayValue() >= 1; }));
    ASSERT_LT(bar.displayValue(), 6);
    bar.setValue(4); // the bar was on its way to 6: it goes on from 6
    EXPECT_EQ(bar.displayValue(), 6);
    EXPECT_EQ(runOut(bar), (std::vector<int>{5, 4}));
}

TEST_F(IntervalFixture, TheDefaultStepIsFiftyMilliseconds)
{
    // Time is scaled for this test; atLeastMs and designMs turn the 50 ms design step into bounds
    // on the measured clock.
    orvane::test::TimeScale scale(0.5);
    QvVerticalIntervalProgressBar bar(6, 6, 20);
    runOut(bar);
    ASSERT_EQ(bar.displayValue(), 6);
    orvane::test::EventClock clock;
    QList<double> steps;
    QObject::connect(&bar, &QvVerticalIntervalProgressBar::displayValueChanged, [&] { steps.append(clock.now()); });
    const double updated = clock.now();
    bar.setValue(3);
    ASSERT_TRUE(spinUntil([&] { return bar.displayValue() == 3 && !bar.isTimerActive(); }));
    ASSERT_EQ(steps.size(), 3);
    // The k-th step from the update (a periodic timer keeps its phase).
    for (int k = 0; k < steps.size(); ++k)
        EXPECT_GE(steps[k] - updated, (k + 1) * orvane::test::atLeastMs(50)) << "step " << k + 1;
    // All three steps finish within 150 design milliseconds plus 500 of slack.
    EXPECT_LT(steps.last() - updated, orvane::test::designMs(3 * 50) + 500);
}

TEST_F(IntervalFixture, AnUnchangedValueShowsAtOnceWithoutATimer)
{
    QvVerticalIntervalProgressBar bar(4, 6, 20);
    bar.setStepInterval(1000); // still near 0 when updated
    ASSERT_EQ(bar.displayValue(), 0);
    // Setting the value the bar already aims at jumps straight to it and stops the timer, although
    // the display was still 0.
    bar.setValue(4);
    EXPECT_EQ(bar.displayValue(), 4);
    EXPECT_FALSE(bar.isTimerActive());
}

TEST_F(IntervalFixture, PaintsLitAndUnlitBlocksInTheirColours)
{
    QvVerticalIntervalProgressBar bar(2, 6, 20);
    bar.setValue(2); // shows 2 at once
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QColor want = QColor::fromRgba(i < 2 ? 0xFF38DCF9 : 0xFF848485);
        EXPECT_EQ(pixelAt(bar, bar.blockRect(i).center()).rgb(), want.rgb());
    }
}

TEST_F(IntervalFixture, RepaintsNothingForAnUnchangedValue)
{
    QvVerticalIntervalProgressBar bar(3, 6, 20);
    bar.setValue(3);
    bar.show();
    settle();
    PaintCounter paints(&bar);
    bar.setValue(3);
    settle();
    EXPECT_EQ(paints.count, 0);
}

// ---- smooth bar ----------------------------------------------------------------

TEST(SmoothBar, ShowsItsFirstValueAtOnce)
{
    // Width 16, height 120, value 0.5 and mark 0.3; the initial value appears without animation.
    QvVerticalSmoothProgressBar bar(16, 120, 0.5, 0.3);
    EXPECT_DOUBLE_EQ(bar.animatedValue(), 0.5);
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_DOUBLE_EQ(bar.borderRadius(), 2);
    EXPECT_EQ(bar.size(), QSize(16, 120));
}

TEST(SmoothBar, AnimatesFromThePreviousValueToTheNewOne)
{
    QvVerticalSmoothProgressBar bar(16, 120, 0.2, 0.0);
    std::vector<qreal> frames;
    QObject::connect(&bar, &QvVerticalSmoothProgressBar::animatedValueChanged,
                     [&](qreal v) { frames.push_back(v); });
    bar.setValue(0.8);
    EXPECT_TRUE(bar.isAnimating());
    ASSERT_TRUE(spinUntil([&] { return !bar.isAnimating(); }, 2000ms));
    ASSERT_FALSE(frames.empty());
    // The first frame lies within 0.2 of the start value 0.2.
    EXPECT_NEAR(frames.front(), 0.2, 0.2);
    EXPECT_DOUBLE_EQ(frames.back(), 0.8);
    // Frames never go down on the way from 0.2 to 0.8.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i], frames[i - 1]);
    EXPECT_DOUBLE_EQ(bar.animatedValue(), 0.8);
}

// The fill colour of the design and the neutral grey chosen for the background.
const QColor kSmoothFill = QColor::fromRgba(0xFF38DCF9);
const QColor kSmoothBackground = QColor::fromRgba(0xFF9E9E9E);

TEST(SmoothBar, MarkSitsAtItsFractionWhateverTheFill)
{
    for (qreal fill : {0.0, 0.2, 0.9, 1.4}) {
        SCOPED_TRACE(fill);
        QvVerticalSmoothProgressBar bar(16, 120, fill, 0.5);
        // A mark at 0.5 of 120 points ends at y 60 and is 2 high, so row 59 lies inside it.
        EXPECT_DOUBLE_EQ(bar.markRect().bottom(), 60);
        EXPECT_DOUBLE_EQ(bar.markRect().height(), 2);
        EXPECT_EQ(pixelAt(bar, {8, 59}).rgb(), QColor::fromRgba(0xFFF44336).rgb());
        // Fill below the mark, background above (a fill over 1.0 is cut at the top).
        const QColor low = pixelAt(bar, {8, 119 - 0.15 * 120});
        EXPECT_EQ(low.rgb(), (fill > 0.15 ? kSmoothFill : kSmoothBackground).rgb());
        const QColor high = pixelAt(bar, {8, 5});
        // Row 5 near the top is filled only at a full or over-full value; 1.4 is clipped rather
        // than drawn past the top.
        EXPECT_EQ(high.rgb(), (fill >= 1.0 ? kSmoothFill : kSmoothBackground).rgb());
    }
}

TEST(SmoothBar, RepaintsNothingForUnchangedValues)
{
    QvVerticalSmoothProgressBar bar(16, 120, 0.4, 0.5);
    bar.show();
    settle();
    PaintCounter paints(&bar);
    bar.setValue(0.4);
    bar.setMarkValue(0.5);
    settle();
    EXPECT_EQ(paints.count, 0);
    // A mark change alone causes exactly one repaint.
    bar.setMarkValue(0.6);
    settle();
    EXPECT_EQ(paints.count, 1);
}

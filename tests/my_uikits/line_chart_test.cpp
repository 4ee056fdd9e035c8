#include "my_uikits/qv_line_chart.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QtMath>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using orvane::test::spin;
using orvane::test::spinUntil;

namespace {

const QColor kGreen = QColor::fromRgba(0xFF53FF59);

// A 600 x 400 chart over 0..1000 x 0..60, black plot, no label space.
class ChartFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        chart.resize(600, 400);
        chart.setXRange(0, 1000);
        chart.setYRange(0, 60);
        chart.show();
        spinUntil([&] { return chart.paintCount() > 0; });
    }

    std::shared_ptr<std::vector<QPointF>> flat(int n, double y)
    {
        auto spots = std::make_shared<std::vector<QPointF>>();
        for (int i = 0; i < n; ++i)
            spots->push_back({1000.0 * i / (n - 1), y});
        return spots;
    }

    QImage image() { return chart.grab().toImage(); }
    QColor at(QPointF p)
    {
        const QImage img = image();
        const qreal dpr = img.devicePixelRatio();
        return img.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
    }
    // Whether any pixel of the column x within [y0, y1] has the colour.
    bool columnHas(const QImage& img, int x, int y0, int y1, const std::function<bool(QColor)>& match)
    {
        for (int y = y0; y <= y1; ++y)
            if (match(img.pixelColor(x, y)))
                return true;
        return false;
    }

    void mouse(QEvent::Type type, QPointF pos)
    {
        QMouseEvent e(type, pos, chart.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &e);
    }

    QvLineChart chart;
};

} // namespace

TEST_F(ChartFixture, DecimatedTraceKeepsANarrowSpikeOfALongSeries)
{
    // 19,281 spots on 600 columns: a single spot at 50 among values of 10 must
    // still reach its height, and the fill covers the area under the line.
    auto spots = flat(19281, 10);
    (*spots)[9000].setY(50);
    chart.setSeries({{spots, kGreen, 1, 0.3}});
    const QImage img = image();
    const int x = qRound(chart.toPixel((*spots)[9000]).x());
    const int yTop = qRound(chart.toPixel({0, 50}).y());
    auto green = [](QColor c) { return c.green() > 200 && c.red() < 150; };
    EXPECT_TRUE(columnHas(img, x - 1, yTop - 1, yTop + 2, green) || columnHas(img, x, yTop - 1, yTop + 2, green));
    // Far from the spike the line stays at 10.
    EXPECT_FALSE(columnHas(img, 100, 0, qRound(chart.toPixel({0, 12}).y()), green));
    const QColor under = img.pixelColor(100, qRound(chart.toPixel({0, 5}).y()));
    EXPECT_GT(under.green(), 40);
    EXPECT_LT(under.green(), 120) << "30 % of the trace colour over black";
}

TEST_F(ChartFixture, UnmeasuredSpotsFallOutOfSightAndValuesAboveTheTopAreClipped)
{
    // Both ways of drawing: a line through every spot, and the per-column
    // extremes of a series with more spots than the chart has columns.
    for (const int n : {1001, 19281}) {
        SCOPED_TRACE(n);
        auto spots = flat(n, -999);
        for (int i = 0; i < n / 2; ++i)
            (*spots)[static_cast<size_t>(i)].setY(i < n / 4 ? 30 : 90);
        chart.setSeries({{spots, kGreen, 1, 0.3}});
        const QImage img = image();
        auto green = [](QColor c) { return c.green() > 60; };
        const QRectF plot = chart.plotRect();
        EXPECT_FALSE(columnHas(img, qRound(chart.toPixel({800, 0}).x()), int(plot.top()), int(plot.bottom()) - 1, green));
        // Above the top the fill covers the whole column, but nothing is drawn above the chart.
        const int x = qRound(chart.toPixel({400, 0}).x());
        EXPECT_TRUE(green(img.pixelColor(x, int(plot.top()) + 1)));
        EXPECT_TRUE(green(img.pixelColor(x, int(plot.bottom()) - 1)));
        EXPECT_EQ(chart.rect().top(), int(plot.top())) << "no padding in this fixture";
    }
}

TEST_F(ChartFixture, RepaintsAreCoalescedToTheFrameRate)
{
    auto spots = flat(5521, 10);
    chart.setSeries({{spots, kGreen, 1, 0.3}});
    spin(50ms);
    const int before = chart.paintCount();
    // One change per millisecond for 300 ms: a sweep that notifies per point.
    QTimer ticker;
    int n = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        (*spots)[static_cast<size_t>(n++ % 5521)].setY(20);
        chart.requestRepaint();
    });
    ticker.start(1);
    spin(300ms);
    ticker.stop();
    spin(60ms);
    const int paints = chart.paintCount() - before;
    EXPECT_GT(n, 60);
    EXPECT_GE(paints, 1);
    EXPECT_LE(paints, 360 / chart.frameIntervalMs() + 2) << n << " changes";
    EXPECT_LT(paints, n);
}

// A sweep changes a few spots per frame: only their columns (and the moved
// cursor's) are painted again, and the result is pixel for pixel what a whole
// frame of the same data shows, for a line through every spot and for the
// per-column extremes of a long series, a thin and a thick line.
TEST_F(ChartFixture, ChangedColumnsAloneArePaintedAndMatchAWholeFrame)
{
    struct Case {
        int spots;
        qreal width;
        int index; // the spot that changes, and its right neighbour
    };
    for (const Case c : {Case{201, 1, 100}, Case{19281, 1, 9000}, Case{19281, 3, 0}, Case{19281, 1, 19279}}) {
        SCOPED_TRACE(testing::Message() << c.spots << " spots, width " << c.width << ", index " << c.index);
        auto spots = flat(c.spots, 10);
        for (int i = 0; i < c.spots; i += 3)
            (*spots)[static_cast<size_t>(i)].setY(-999); // gaps, as in a sweep under way
        chart.setSeries({{spots, kGreen, c.width, 0.3}});
        chart.setMarkers({{(*spots)[static_cast<size_t>(c.index)], kGreen}});
        QImage shown(chart.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::darkBlue);
        chart.render(&shown);

        (*spots)[static_cast<size_t>(c.index)].setY(45);
        (*spots)[static_cast<size_t>(c.index + 1)].setY(70); // above the top
        const QPointF cursor = (*spots)[static_cast<size_t>(c.index + 1)];
        // What the chart asks to repaint for these spots, painted over the old frame.
        const int partialBefore = chart.partialPaintCount();
        const int left = qFloor(chart.toPixel((*spots)[static_cast<size_t>(std::max(0, c.index - 1))]).x()) - 4;
        const int right = qCeil(chart.toPixel(cursor).x()) + 4;
        chart.setMarkers({{cursor, kGreen}});
        // (render places the region's corner at the offset given)
        chart.render(&shown, QPoint(left - 20, 0), QRegion(QRect(left - 20, 0, right - left + 40, chart.height())));
        if (c.spots > chart.width()) {
            EXPECT_EQ(chart.partialPaintCount(), partialBefore + 1);
        }

        QImage whole(chart.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::darkBlue);
        chart.render(&whole);
        QRect differs;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (shown.pixel(x, y) != whole.pixel(x, y))
                    differs |= QRect(x, y, 1, 1);
        EXPECT_TRUE(differs.isNull()) << "pixels differ within " << differs.x() << "," << differs.y() << " "
                                      << differs.width() << "x" << differs.height();
    }
}

TEST_F(ChartFixture, SweepRepaintsAskForTheChangedColumnsOnlyAndNoFasterThanTheLeastInterval)
{
    auto spots = flat(5521, -999);
    chart.setSeries({{spots, kGreen, 1, 0.3}});
    chart.setMinFrameIntervalMs(40);
    spin(60ms);
    std::vector<qint64> paintsAtMs;
    QElapsedTimer clock;
    clock.start();
    struct PaintSpy : QObject {
        std::function<void(QPaintEvent*)> seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                seen(static_cast<QPaintEvent*>(e));
            return false;
        }
    } spy;
    int widest = 0;
    spy.seen = [&](QPaintEvent* e) {
        paintsAtMs.push_back(clock.elapsed());
        widest = std::max(widest, e->rect().width());
    };
    chart.installEventFilter(&spy);
    const int partialBefore = chart.partialPaintCount();
    // A point a millisecond for 300 ms, moving the cursor with it.
    QTimer ticker;
    int n = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const size_t i = static_cast<size_t>(n++);
        (*spots)[i].setY(20 + double(i % 7));
        chart.requestRepaintX((*spots)[i > 0 ? i - 1 : 0].x(), (*spots)[i + 1].x());
        chart.setMarkers({{(*spots)[i], kGreen}});
    });
    ticker.start(1);
    spin(300ms);
    ticker.stop();
    spin(100ms);
    chart.removeEventFilter(&spy);
    ASSERT_GE(paintsAtMs.size(), 2u);
    for (size_t k = 1; k < paintsAtMs.size(); ++k)
        EXPECT_GE(paintsAtMs[k] - paintsAtMs[k - 1], 39) << "frame " << k;
    EXPECT_EQ(chart.partialPaintCount() - partialBefore, static_cast<int>(paintsAtMs.size()));
    EXPECT_LT(widest, chart.width() / 4) << "the columns of " << n << " points over 300 ms, not the whole chart";
}

TEST_F(ChartFixture, BackgroundIsBuiltOnceAndRebuiltOnlyWhenItChanges)
{
    auto spots = flat(100, 10);
    chart.setSeries({{spots, kGreen}});
    spin(40ms);
    const int builds = chart.backgroundBuildCount();
    for (int i = 0; i < 5; ++i) {
        (*spots)[static_cast<size_t>(i)].setY(30);
        chart.requestRepaint();
        spin(30ms);
    }
    EXPECT_EQ(chart.backgroundBuildCount(), builds);
    chart.setBands({{100, 200, QColor(255, 255, 255, 30), QStringLiteral("21")}});
    spin(40ms);
    EXPECT_EQ(chart.backgroundBuildCount(), builds + 1);
    chart.requestRepaint(); // a frame with nothing changed
    spin(40ms);
    chart.resize(500, 400);
    spin(40ms);
    EXPECT_EQ(chart.backgroundBuildCount(), builds + 2);
    // A background that changes on every frame (a moving time axis) is built
    // once, then drawn straight onto the widget while it keeps changing.
    chart.requestRepaint();
    spin(40ms);
    for (int i = 1; i <= 5; ++i) {
        chart.setXRange(0, 1000 + i);
        spin(40ms);
    }
    EXPECT_EQ(chart.backgroundBuildCount(), builds + 3);
    EXPECT_GE(chart.paintCount(), 5);
    // The band is a lighter patch of the black plot.
    const QColor inBand = at(chart.toPixel({150, 45}));
    const QColor outside = at(chart.toPixel({350, 45}));
    EXPECT_GT(inBand.lightness(), outside.lightness());
}

TEST_F(ChartFixture, AxisLabelsAreAskedAtTheEndsAndTheIntervalAndEmptyTextsAreSkipped)
{
    std::vector<double> asked;
    QvChartAxisTitles left;
    left.reservedSize = 40;
    left.interval = 20;
    left.label = [&](double v) {
        asked.push_back(v);
        return v == 20 ? QStringLiteral("10") : QString();
    };
    std::vector<double> askedBottom;
    QvChartAxisTitles bottom;
    bottom.reservedSize = 40;
    bottom.label = [&](double v) {
        askedBottom.push_back(v);
        return QString();
    };
    chart.setLeftTitles(left);
    chart.setBottomTitles(bottom);
    spinUntil([&] { return !asked.empty(); });
    EXPECT_EQ(asked, (std::vector<double>{0, 20, 40, 60}));
    EXPECT_EQ(askedBottom, (std::vector<double>{0, 1000}));
    EXPECT_EQ(chart.plotRect().left(), 40);
    EXPECT_EQ(chart.plotRect().bottom(), 400 - 40);
}

// A chart made low or narrow by a small window leaves labels out rather than
// drawing them over each other; a roomy one shows every label.
TEST_F(ChartFixture, AxisLabelsThatWouldTouchAreLeftOut)
{
    QvChartAxisTitles left;
    left.reservedSize = 40;
    left.interval = 5; // 13 labels over 0..60
    left.label = [](double v) { return QString::number(v); };
    QFont font;
    font.setPixelSize(14);
    left.font = font;
    QvChartAxisTitles bottom;
    bottom.reservedSize = 30;
    bottom.interval = 50; // 21 labels over 0..1000
    bottom.label = [](double v) { return QStringLiteral("%1.000").arg(v); };
    bottom.font = font;
    chart.setLeftTitles(left);
    chart.setBottomTitles(bottom);

    auto count = [&](bool onLeft) {
        const auto labels = chart.axisLabels();
        return std::count_if(labels.begin(), labels.end(), [&](const auto& l) { return l.left == onLeft; });
    };
    auto overlaps = [&] {
        const auto labels = chart.axisLabels();
        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t k = i + 1; k < labels.size(); ++k)
                if (labels[i].left == labels[k].left && labels[i].rect.intersects(labels[k].rect))
                    return true;
        return false;
    };
    chart.resize(2400, 900);
    EXPECT_EQ(count(true), 13);
    EXPECT_EQ(count(false), 21);
    EXPECT_FALSE(overlaps());

    chart.resize(500, 150);
    EXPECT_FALSE(overlaps());
    EXPECT_GE(count(true), 3) << "the scale is still readable";
    EXPECT_LT(count(true), 13);
    EXPECT_LT(count(false), 21);
    EXPECT_GE(count(false), 2);
    // The ends stay: the top of the scale and the edges of the band.
    QStringList texts;
    for (const auto& l : chart.axisLabels())
        texts << l.text;
    for (const char* end : {"0", "60", "0.000", "1000.000"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(end))) << end << " in " << texts.join(' ').toStdString();
}

TEST_F(ChartFixture, ThresholdLineAndMarkers)
{
    chart.setThreshold(26.4);
    auto spots = flat(11, 20);
    chart.setSeries({{spots, kGreen}});
    chart.setMarkers({{QPointF(300, 20), kGreen}, {QPointF(700, 75), kGreen}});
    const QImage img = image();
    const QPointF line = chart.toPixel({500, 26.4});
    const QColor red = img.pixelColor(int(line.x()), qRound(line.y() - 0.5));
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 60);
    // The round dot: the line colour inside a white ring.
    const QPointF dot = chart.toPixel({300, 20});
    EXPECT_EQ(img.pixelColor(int(dot.x()), int(dot.y())).green(), kGreen.green());
    const QColor ring = img.pixelColor(int(dot.x()) + 4, int(dot.y()));
    EXPECT_GT(ring.red(), 200);
    EXPECT_GT(ring.blue(), 200);
    // Above the top: the darkened disc (60 % of the line colour) 10 below the top edge.
    const QPointF arrow = chart.toPixel({700, 0});
    const QColor disc = img.pixelColor(int(arrow.x()) + 7, int(chart.plotRect().top()) + 10);
    EXPECT_NEAR(disc.red(), qRound(0x53 * 0.6), 2);
    EXPECT_NEAR(disc.green(), qRound(0xFF * 0.6), 2);
    EXPECT_EQ(VorelSymbolPainter(Qt::red), VorelSymbolPainter(Qt::red, 20));
    EXPECT_FALSE(VorelSymbolPainter(Qt::red) == VorelSymbolPainter(Qt::blue));
}

TEST_F(ChartFixture, TooltipsAndTapsFollowTheNearestSpotAndCanBeSwitchedOff)
{
    auto spots = flat(11, 20); // x = 0, 100, ..., 1000
    chart.setSeries({{spots, kGreen}});
    chart.setTooltipCallback([](int series, int index, QPointF s) -> std::optional<QvChartTooltipItem> {
        return QvChartTooltipItem{QStringLiteral("%1 #%2\n%3").arg(series).arg(index).arg(s.x())};
    });
    std::vector<double> tapped;
    chart.setTapCallback([&](int, int, QPointF s) { tapped.push_back(s.x()); });

    const QPointF near300 = chart.toPixel({300, 40}) + QPointF(5, 0);
    mouse(QEvent::MouseMove, near300);
    EXPECT_EQ(chart.tooltipLines(), (QStringList{"0 #3", "300"}));
    mouse(QEvent::MouseButtonPress, near300);
    mouse(QEvent::MouseButtonRelease, near300);
    EXPECT_EQ(tapped, (std::vector<double>{300}));

    // Between two spots, farther than the reach of either: nothing.
    mouse(QEvent::MouseMove, chart.toPixel({350, 40}));
    EXPECT_TRUE(chart.tooltipLines().isEmpty());

    chart.setInteractive(false);
    mouse(QEvent::MouseMove, near300);
    mouse(QEvent::MouseButtonPress, near300);
    mouse(QEvent::MouseButtonRelease, near300);
    EXPECT_TRUE(chart.tooltipLines().isEmpty());
    EXPECT_EQ(tapped.size(), 1u);
}

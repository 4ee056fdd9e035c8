// Grid lines of the line chart: at every asked axis value, or only where a
// label is drawn.

#include "my_uikits/qv_line_chart.h"
#include "support/test_support.h"

#include <QImage>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Whether the column at x (device pixels) is lit halfway down the plot.
bool gridAt(QvLineChart& chart, double x)
{
    const QImage img = chart.grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    const QPointF at = chart.toPixel({x, 30});
    return qGray(img.pixel(int(std::round(at.x()) * dpr), int(at.y() * dpr))) > 10;
}

TEST(LineChartGrid, AtEveryAskedValueOrOnlyWhereALabelIsDrawn)
{
    QvLineChart chart;
    chart.resize(600, 300);
    chart.setXRange(0, 30);
    chart.setYRange(0, 60);
    chart.setGridVisible(true, Qt::white);
    QvChartAxisTitles bottom;
    bottom.reservedSize = 20;
    bottom.interval = 1;
    bottom.label = [](double v) { return int(v) % 5 == 0 ? QString::number(int(v)) : QString(); };
    chart.setBottomTitles(bottom);
    chart.show();
    ASSERT_TRUE(orvane::test::spinUntil([&] { return chart.paintCount() > 0; }));
    EXPECT_TRUE(gridAt(chart, 5));
    EXPECT_TRUE(gridAt(chart, 7)) << "by default every asked value has its line";
    EXPECT_FALSE(gridAt(chart, 7.5));

    bottom.gridAtLabelsOnly = true;
    chart.setBottomTitles(bottom);
    EXPECT_TRUE(gridAt(chart, 5));
    EXPECT_TRUE(gridAt(chart, 10));
    EXPECT_FALSE(gridAt(chart, 7));
    EXPECT_FALSE(gridAt(chart, 13));
}

} // namespace

#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QPointF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// One line of a chart. The spots are shared with their owner, who may change
// them in place between two frames (then call QvLineChart::requestRepaint).
// x must be ascending.
struct QvChartSeries {
    std::shared_ptr<const std::vector<QPointF>> spots;
    QColor color = Qt::green;
    qreal width = 1;
    // Opacity of the area between the line and the bottom of the chart; no fill when absent.
    std::optional<qreal> fillOpacity;
};

// A shaded x-range behind the trace (a TV channel, a free slot), with an
// optional label along the top edge.
struct QvChartBand {
    double from = 0;
    double to = 0;
    QColor color;
    QString label;

    bool operator==(const QvChartBand&) const = default;
};

// A selected point: a round dot, or, above the top of the scale, the arrow disc
// pinned inside the top edge.
struct QvChartMarker {
    QPointF point;
    QColor color; // the colour of the line it belongs to

    bool operator==(const QvChartMarker&) const = default;
};

// One line of the tooltip; an absent item means "nothing for this series".
struct QvChartTooltipItem {
    QString text;
    QColor color = Qt::white;
};

// The labels of one axis: the chart asks `label` for its ends and every
// multiple of `interval` between them; an empty text means no label there.
struct QvChartAxisTitles {
    qreal reservedSize = 0; // width (left axis) or height (bottom axis) kept for the labels
    double interval = 0;    // 0: only the ends are asked
    std::function<QString(double value)> label;
    QFont font;
    QColor color = Qt::black;
    qreal gap = 0; // distance between the label and the chart's edge
    // Grid lines only where a label is drawn (a fine interval for placing
    // labels need not crowd the chart with lines).
    bool gridAtLabelsOnly = false;
};

// The arrow disc of a value above the top of the scale: a disc of `color`
// with a white "↑" over it.
class VorelSymbolPainter {
public:
    static inline const QString kArrow = QStringLiteral("\u2191");
    static constexpr qreal kDefaultSize = 20;

    explicit VorelSymbolPainter(QColor color, qreal size = kDefaultSize, QString symbol = kArrow);

    const QString& symbol() const { return _symbol; }
    const QColor& color() const { return _color; }
    qreal size() const { return _size; }

    // The laid-out size of the symbol text.
    QSizeF getSize() const;
    // `offset` is the dot's centre in chart coordinates; a centre above the
    // chart (y < 0) is drawn 10 below the top edge instead.
    void draw(QPainter& painter, QPointF offset) const;

    bool operator==(const VorelSymbolPainter& o) const
    {
        return _symbol == o._symbol && _color == o._color && _size == o._size;
    }

private:
    QFont font() const;
    QString _symbol;
    QColor _color;
    qreal _size;
};

// A line chart with fixed axis ranges, knowing nothing of what it shows.
//
// Layers: a cached background (fill, bands, grid, axis labels), redrawn only
// when it changes or on resize; then per frame the fills and lines of the
// series (decimated to at most four points per pixel column, so a long series
// costs no more than the width of the chart), the threshold line and the
// markers; the tooltip on top. Repaints are coalesced to the screen's rate.
class QvLineChart : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDotRadius = 2;
    static constexpr qreal kDotStroke = 3;
    static constexpr qreal kMarkerDarken = 0.6;
    static constexpr qreal kTouchThreshold = 10; // px, along x
    static constexpr int kTooltipFontSize = 15;
    static constexpr int kBandLabelFontSize = 11;

    explicit QvLineChart(QWidget* parent = nullptr);
    ~QvLineChart() override;

    void setXRange(double min, double max);
    void setYRange(double min, double max);
    double xMin() const { return _xMin; }
    double xMax() const { return _xMax; }
    double yMin() const { return _yMin; }
    double yMax() const { return _yMax; }

    // Space around the chart and its labels.
    void setPadding(const QMargins& padding);
    void setBackgroundColor(const QColor& color);
    // Lines at the label positions of both axes.
    void setGridVisible(bool visible, const QColor& color = QColor(255, 255, 255, 40));
    void setLeftTitles(QvChartAxisTitles titles);
    void setBottomTitles(QvChartAxisTitles titles);
    void setBands(std::vector<QvChartBand> bands);
    const std::vector<QvChartBand>& bands() const { return _bands; }

    void setSeries(std::vector<QvChartSeries> series);
    const std::vector<QvChartSeries>& series() const { return _series; }
    // A horizontal line across the whole chart; none when absent.
    void setThreshold(std::optional<double> y, const QColor& color = Qt::red, qreal width = 2);
    std::optional<double> threshold() const { return _threshold; }
    void setMarkers(std::vector<QvChartMarker> markers);
    const std::vector<QvChartMarker>& markers() const { return _markers; }

    // Tooltips and taps; switching them off hides a shown tooltip.
    void setInteractive(bool on);
    bool isInteractive() const { return _interactive; }
    // Called for every series with a spot within reach of the pointer.
    void setTooltipCallback(std::function<std::optional<QvChartTooltipItem>(int series, int index, QPointF spot)> cb);
    // Called on release, once per touched spot, in series order.
    void setTapCallback(std::function<void(int series, int index, QPointF spot)> cb);

    // The data changed in place: one paint at the next frame, however many calls.
    void requestRepaint();
    // Only the spots within [xFrom, xTo] changed in place (a sweep filling in its
    // points): the next frame repaints just the plot columns they fall in. The
    // calls of one frame add up; any other change still repaints the whole chart.
    void requestRepaintX(double xFrom, double xTo);
    // Frames come at most this often, whatever the screen could show (0: the screen's rate).
    void setMinFrameIntervalMs(int ms) { _minFrameMs = std::max(0, ms); }

    // The rectangle of the chart itself (inside padding and label space).
    QRectF plotRect() const;

    // The axis labels as drawn at the current size: a label that would touch
    // the one drawn before it on its axis is left out, so that a low or
    // narrow chart shows fewer labels rather than labels over each other.
    struct AxisLabel {
        QString text;
        QRectF rect;
        bool left = false; // on the left axis, else on the bottom one
    };
    std::vector<AxisLabel> axisLabels() const;
    QPointF toPixel(QPointF value) const;
    double xAtPixel(qreal px) const;

    // The spots within reach of the pointer at `pos`: (series, index) pairs.
    std::vector<std::pair<int, int>> touchedSpots(QPointF pos) const;
    // The tooltip being shown, one text per line ("" when none).
    QStringList tooltipLines() const;

    // Counts for tests and benchmarks.
    int paintCount() const { return _paintCount; }
    int backgroundBuildCount() const { return _backgroundBuilds; }
    // Paints that covered only some columns of the plot.
    int partialPaintCount() const { return _partialPaints; }
    // Milliseconds between two frames (from the screen's refresh rate).
    int frameIntervalMs() const;

    QSize sizeHint() const override { return {600, 400}; }
    QSize minimumSizeHint() const override { return {120, 80}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void invalidateBackground();
    void buildBackground();
    void drawAxisLabels(QPainter& p, const QRectF& plot);
    static bool isDense(const QvChartSeries& s, const QRectF& plot, qreal dpr);
    void drawSeries(QPainter& p, const QRectF& plot, const QvChartSeries& s) const;
    // Draws into the frame's columns colFrom..colTo (device pixels of the plot).
    void rasterizeDense(const QRectF& plot, qreal dpr, const QvChartSeries& s, int colFrom, int colTo);
    void scheduleFrame();
    void flushFrame();
    // The widget's columns, top to bottom, that show the data between xFrom and xTo.
    QRect columnsRect(double xFrom, double xTo, qreal widen) const;
    QRegion markersRegion() const;
    bool tooltipShown() const { return _interactive && !_hoverSpots.empty(); }
    void restoreRowsFrom(int row);
    void drawPlotDecor(QPainter& p, const QRectF& plot) const;
    static QRect plotDeviceRect(const QRectF& plot, qreal dpr);
    void drawMarker(QPainter& p, const QvChartMarker& m) const;
    void drawTooltip(QPainter& p);
    void updateHover(QPointF pos);
    static std::vector<double> axisValues(double min, double max, double interval);

    double _xMin = 0, _xMax = 1, _yMin = 0, _yMax = 1;
    QMargins _padding;
    QColor _background = Qt::black;
    bool _grid = false;
    QColor _gridColor;
    QvChartAxisTitles _left;
    QvChartAxisTitles _bottom;
    std::vector<QvChartBand> _bands;
    std::vector<QvChartSeries> _series;
    std::optional<double> _threshold;
    QColor _thresholdColor = Qt::red;
    qreal _thresholdWidth = 2;
    std::vector<QvChartMarker> _markers;

    bool _interactive = true;
    std::function<std::optional<QvChartTooltipItem>(int, int, QPointF)> _tooltipCb;
    std::function<void(int, int, QPointF)> _tapCb;
    std::optional<QPointF> _hoverPos;
    std::vector<std::pair<int, int>> _hoverSpots;

    QImage _plotCache;    // the plot's colour, bands and grid (device pixels)
    QPixmap _labelsCache; // the axis labels around the plot
    QImage _frame;        // this frame's plot with the dense traces drawn in
    int _frameFreshFrom = 0; // the frame's rows from here down are this frame's
    bool _backgroundValid = false;
    bool _rebuiltLastFrame = false; // the background changed for the last frame too
    QTimer _frameTimer; // holds a repaint back until a frame interval has passed
    QElapsedTimer _sinceLastPaint;
    int _paintCount = 0;
    int _backgroundBuilds = 0;
    int _partialPaints = 0;
    int _minFrameMs = 0;
    bool _pendingFull = false; // the next frame repaints everything
    QRegion _pendingRegion;    // else only this
};

/*
 * Draws line series over a plot area with bands, a grid, axis labels, a threshold line, point
 * markers and a hover tooltip, and repaints at most once per display frame. Setters either drop
 * the cached background (ranges, padding, colours, titles, bands) or only ask for a repaint
 * (series, threshold, markers). Both paths go through scheduleFrame and flushFrame, which collect
 * a full repaint or a region for update(). paintEvent puts together the cached plot image and
 * labels, writes dense series pixel by pixel into a copy of the plot, then draws the rest with
 * QPainter. Hover state set by mouse events is read again during paint.
 */
#include "my_uikits/qv_line_chart.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>

namespace {

const QColor kTooltipBackground = QColor::fromRgba(0xFF455A64);
constexpr qreal kTooltipPadding = 8;
constexpr qreal kTooltipRadius = 4;
constexpr qreal kTooltipGap = 10;
constexpr qreal kIndicatorDotRadius = 4;
constexpr qreal kBandLabelTop = 2;
constexpr qreal kArrowTopInset = 10;
constexpr int kArrowWeight = 600;
// Values far outside the scale (an unmeasured -999) are drawn as far-off
// points and clipped; this bound only keeps coordinates finite.
constexpr qreal kOffscaleLimit = 100;

// Scales each colour channel and keeps the alpha. A factor of 0.8 turns a red of 200 into 160.
QColor darken(const QColor& c, qreal factor)
{
    return QColor(qRound(c.red() * factor), qRound(c.green() * factor), qRound(c.blue() * factor), c.alpha());
}

} // namespace

// ---------------------------------------------------------------- VorelSymbolPainter

VorelSymbolPainter::VorelSymbolPainter(QColor color, qreal size, QString symbol)
    : _symbol(std::move(symbol)), _color(std::move(color)), _size(size)
{
}

QFont VorelSymbolPainter::font() const
{
    QFont f;
    f.setPixelSize(qRound(_size));
    f.setWeight(static_cast<QFont::Weight>(kArrowWeight));
    return f;
}

QSizeF VorelSymbolPainter::getSize() const
{
    const QFontMetricsF fm(font());
    return {fm.horizontalAdvance(_symbol), fm.height()};
}

// offset is the disc's centre. A negative y moves the centre to kArrowTopInset: for a y of -1 the
// shift is 11, so the centre lands 10 down. drawMarker always passes at most -1, so arrows always
// sit at that depth.
void VorelSymbolPainter::draw(QPainter& painter, QPointF offset) const
{
    painter.save();
    if (offset.y() < 0)
        painter.translate(0, kArrowTopInset - offset.y());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    painter.drawEllipse(offset, _size / 2, _size / 2);
    const QSizeF s = getSize();
    painter.setFont(font());
    painter.setPen(Qt::white);
    // The text box is centred on the disc by its font metrics, so the glyph sits in the middle at
    // any size.
    painter.drawText(QRectF(offset - QPointF(s.width() / 2, s.height() / 2), s), Qt::AlignCenter, _symbol);
    painter.restore();
}

// ---------------------------------------------------------------- QvLineChart

QvLineChart::QvLineChart(QWidget* parent) : QWidget(parent)
{
    // Mouse tracking delivers moves without a pressed button, which the hover tooltip needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // This timer carries a deferred flush when a frame is asked for too soon after the last paint.
    _frameTimer.setSingleShot(true);
    _frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&_frameTimer, &QTimer::timeout, this, [this] { flushFrame(); });
}

QvLineChart::~QvLineChart() = default;

void QvLineChart::setXRange(double min, double max)
{
    // An unchanged range returns before the background cache is dropped. Rebuilding the cache
    // redraws the bands, grid and labels.
    if (min == _xMin && max == _xMax)
        return;
    _xMin = min;
    _xMax = max;
    invalidateBackground();
}

void QvLineChart::setYRange(double min, double max)
{
    if (min == _yMin && max == _yMax)
        return;
    _yMin = min;
    _yMax = max;
    invalidateBackground();
}

void QvLineChart::setPadding(const QMargins& padding)
{
    _padding = padding;
    invalidateBackground();
}

void QvLineChart::setBackgroundColor(const QColor& color)
{
    _background = color;
    invalidateBackground();
}

void QvLineChart::setGridVisible(bool visible, const QColor& color)
{
    _grid = visible;
    _gridColor = color;
    invalidateBackground();
}

void QvLineChart::setLeftTitles(QvChartAxisTitles titles)
{
    _left = std::move(titles);
    invalidateBackground();
}

void QvLineChart::setBottomTitles(QvChartAxisTitles titles)
{
    _bottom = std::move(titles);
    invalidateBackground();
}

void QvLineChart::setBands(std::vector<QvChartBand> bands)
{
    if (bands == _bands)
        return;
    _bands = std::move(bands);
    invalidateBackground();
}

void QvLineChart::setSeries(std::vector<QvChartSeries> series)
{
    // New data changes which spots lie under a resting pointer, so the hover is worked out again.
    // The background stays valid because series are drawn over it.
    _series = std::move(series);
    if (_hoverPos)
        updateHover(*_hoverPos);
    requestRepaint();
}

void QvLineChart::setThreshold(std::optional<double> y, const QColor& color, qreal width)
{
    if (y == _threshold && color == _thresholdColor && width == _thresholdWidth)
        return;
    _threshold = y;
    _thresholdColor = color;
    _thresholdWidth = width;
    requestRepaint();
}

void QvLineChart::setMarkers(std::vector<QvChartMarker> markers)
{
    if (markers == _markers)
        return;
    // Only where the markers were and are now: a sweep moves its cursor every point.
    QRegion moved = markersRegion();
    _markers = std::move(markers);
    moved += markersRegion();
    // While a tooltip is shown, the whole widget is repainted, because the box lies outside the
    // markers' strips.
    if (tooltipShown()) {
        requestRepaint();
        return;
    }
    // The old and new strips together erase the marker where it was and draw it where it is now.
    _pendingRegion += moved;
    scheduleFrame();
}

void QvLineChart::setInteractive(bool on)
{
    if (on == _interactive)
        return;
    _interactive = on;
    // Turning interaction off drops the hover state, so the next paint draws no tooltip.
    if (!on) {
        _hoverPos.reset();
        _hoverSpots.clear();
    }
    requestRepaint();
}

void QvLineChart::setTooltipCallback(std::function<std::optional<QvChartTooltipItem>(int, int, QPointF)> cb)
{
    _tooltipCb = std::move(cb);
}

void QvLineChart::setTapCallback(std::function<void(int, int, QPointF)> cb) { _tapCb = std::move(cb); }

int QvLineChart::frameIntervalMs() const
{
    const QScreen* s = screen();
    const qreal hz = s ? s->refreshRate() : 60.0;
    // 60 Hz gives 17 ms and 144 Hz gives 7 ms, always kept within 4..50 ms. Without a screen, or
    // at 1 Hz or less, 60 Hz is assumed.
    return std::clamp(static_cast<int>(std::lround(1000.0 / (hz > 1 ? hz : 60.0))), 4, 50);
}

void QvLineChart::requestRepaint()
{
    _pendingFull = true;
    scheduleFrame();
}

void QvLineChart::requestRepaintX(double xFrom, double xTo)
{
    // A column-only repaint would leave a shown tooltip stale, so the whole widget is repainted
    // instead.
    if (tooltipShown()) {
        requestRepaint();
        return;
    }
    // A column's line joins the neighbouring columns' values, and is as wide
    // as the thickest series: a few pixels either side are drawn again.
    qreal widest = 1;
    for (const QvChartSeries& s : _series)
        widest = std::max(widest, s.width);
    // The strip is widened by the thickest series' width plus 2 px on each side.
    _pendingRegion += columnsRect(xFrom, xTo, widest + 2);
    scheduleFrame();
}

void QvLineChart::scheduleFrame()
{
    // While a flush is pending, requests only add to the pending flag or region.
    if (_frameTimer.isActive())
        return;
    const int frame = std::max(frameIntervalMs(), _minFrameMs);
    // Before the first paint, the elapsed time counts as a whole frame, so the first request
    // flushes at once. With a 17 ms frame and 5 ms elapsed, the timer waits 12 ms.
    const qint64 since = _sinceLastPaint.isValid() ? _sinceLastPaint.elapsed() : frame;
    if (since >= frame)
        flushFrame();
    else
        _frameTimer.start(static_cast<int>(frame - since));
}

void QvLineChart::flushFrame()
{
    // A full repaint covers any region, so the region is cleared in either case. std::exchange
    // clears the flag as it reads it.
    if (std::exchange(_pendingFull, false))
        update();
    else if (!_pendingRegion.isEmpty())
        update(_pendingRegion);
    _pendingRegion = QRegion();
}

QRect QvLineChart::columnsRect(double xFrom, double xTo, qreal widen) const
{
    // Only x matters here, so the points are mapped at _yMin. The strip spans the widget's full
    // height, is rounded outward and is clipped to the widget.
    const qreal a = toPixel({std::min(xFrom, xTo), _yMin}).x();
    const qreal b = toPixel({std::max(xFrom, xTo), _yMin}).x();
    const int left = static_cast<int>(std::floor(a - widen));
    const int right = static_cast<int>(std::ceil(b + widen));
    return QRect(QPoint(left, 0), QPoint(right, height() - 1)).intersected(rect());
}

QRegion QvLineChart::markersRegion() const
{
    // The dot, or the arrow disc pinned to the top: the marker's whole column strip.
    const qreal half = VorelSymbolPainter::kDefaultSize / 2 + kDotStroke + 2;
    QRegion r;
    for (const QvChartMarker& m : _markers)
        r += columnsRect(m.point.x(), m.point.x(), half);
    return r;
}

void QvLineChart::invalidateBackground()
{
    _backgroundValid = false;
    requestRepaint();
}

// ---------------------------------------------------------------- geometry

QRectF QvLineChart::plotRect() const
{
    QRectF r = QRectF(rect()).marginsRemoved(QMarginsF(_padding));
    r.setLeft(r.left() + _left.reservedSize);
    r.setBottom(r.bottom() - _bottom.reservedSize);
    // The plot is kept at least 1×1, so the scale factors never divide by zero.
    if (r.width() < 1)
        r.setWidth(1);
    if (r.height() < 1)
        r.setHeight(1);
    return r;
}

QPointF QvLineChart::toPixel(QPointF v) const
{
    const QRectF plot = plotRect();
    // A zero or inverted span counts as 1.
    const double xSpan = _xMax > _xMin ? _xMax - _xMin : 1.0;
    const double ySpan = _yMax > _yMin ? _yMax - _yMin : 1.0;
    const double px = plot.left() + (v.x() - _xMin) / xSpan * plot.width();
    double py = plot.bottom() - (v.y() - _yMin) / ySpan * plot.height();
    const double limit = kOffscaleLimit * plot.height();
    // y is held within kOffscaleLimit plot heights of either edge. For a 200-px plot, a value maps
    // at most 20000 px beyond the edge.
    py = std::clamp(py, plot.top() - limit, plot.bottom() + limit);
    return {px, py};
}

double QvLineChart::xAtPixel(qreal px) const
{
    const QRectF plot = plotRect();
    const double xSpan = _xMax > _xMin ? _xMax - _xMin : 1.0;
    // This is the inverse of toPixel's x mapping. It gives the value under the pointer.
    return _xMin + (px - plot.left()) / plot.width() * xSpan;
}

std::vector<double> QvLineChart::axisValues(double min, double max, double interval)
{
    // The result is min, every multiple of interval strictly between, then max. For 0..10 in steps
    // of 3 it is 0, 3, 6, 9, 10. For 0..9, the multiple 9 falls within eps of max and is left out,
    // giving 0, 3, 6, 9. An empty range gives only min; a non-positive interval gives min and max.
    std::vector<double> values{min};
    if (max <= min)
        return values;
    if (interval > 0) {
        const double eps = interval * 1e-6;
        for (double k = std::floor(min / interval) + 1;; k += 1) {
            const double v = k * interval;
            if (v >= max - eps)
                break;
            if (v > min + eps)
                values.push_back(v);
        }
    }
    values.push_back(max);
    return values;
}

// ---------------------------------------------------------------- background

void QvLineChart::resizeEvent(QResizeEvent*)
{
    // The background is only marked stale here, so the next paint rebuilds it at the new size.
    // Hover is worked out again because the spots have moved under the pointer.
    _backgroundValid = false;
    if (_hoverPos)
        updateHover(*_hoverPos);
}

void QvLineChart::changeEvent(QEvent* e)
{
    // Font and style changes alter the label metrics.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        invalidateBackground();
    QWidget::changeEvent(e);
}

void QvLineChart::buildBackground()
{
    const qreal dpr = devicePixelRatioF();
    const QRectF plot = plotRect();

    // The plot: its colour, the bands and the grid, opaque when the colour is,
    // so that a frame copies it instead of blending it.
    const QImage::Format format = _background.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    // The image is reallocated only when the plot's device size or format changes; otherwise it is
    // refilled in place.
    if (_plotCache.size() != plotDeviceRect(plot, dpr).size() || _plotCache.format() != format)
        _plotCache = QImage(plotDeviceRect(plot, dpr).size(), format);
    _plotCache.setDevicePixelRatio(dpr);
    _plotCache.fill(_background);
    {
        QPainter p(&_plotCache);
        // The image's origin is the plot's device top-left, so this translation lets drawPlotDecor
        // use widget coordinates.
        p.translate(-plotDeviceRect(plot, dpr).topLeft() / dpr);
        drawPlotDecor(p, plot);
    }

    // Around the plot: the axis labels on a transparent layer.
    if (_labelsCache.size() != (QSizeF(size()) * dpr).toSize())
        _labelsCache = QPixmap((QSizeF(size()) * dpr).toSize());
    _labelsCache.setDevicePixelRatio(dpr);
    // The layer is cleared on every rebuild, so labels from the old ranges do not remain.
    _labelsCache.fill(Qt::transparent);
    {
        QPainter p(&_labelsCache);
        drawAxisLabels(p, plot);
    }
    _backgroundValid = true;
    ++_backgroundBuilds;
}

// The bands (with their labels) and the grid over the plot's colour.
void QvLineChart::drawPlotDecor(QPainter& p, const QRectF& plot) const
{
    QFont bandFont = font();
    bandFont.setPixelSize(kBandLabelFontSize);
    const QFontMetricsF bandMetrics(bandFont);
    p.setFont(bandFont);
    for (const QvChartBand& b : _bands) {
        const qreal x0 = toPixel({b.from, 0}).x();
        const qreal x1 = toPixel({b.to, 0}).x();
        const QRectF band(QPointF(std::min(x0, x1), plot.top()), QPointF(std::max(x0, x1), plot.bottom()));
        p.fillRect(band, b.color);
        // A band's label is drawn only if it fits the band with 2 px to spare. Its colour is the
        // band's colour, made opaque and lighter.
        if (!b.label.isEmpty() && bandMetrics.horizontalAdvance(b.label) + 2 <= band.width()) {
            QColor text = b.color;
            text.setAlpha(255);
            p.setPen(text.lighter(170));
            p.drawText(QRectF(band.left(), plot.top() + kBandLabelTop, band.width(), bandMetrics.height()),
                       Qt::AlignHCenter | Qt::AlignTop, b.label);
        }
    }
    if (_grid) {
        p.setPen(QPen(_gridColor, 1));
        const auto gridAt = [](const QvChartAxisTitles& t, double v) {
            // With gridAtLabelsOnly set, lines are drawn only at values whose label callback
            // returns text.
            return !t.gridAtLabelsOnly || (t.label && !t.label(v).isEmpty());
        };
        for (double v : axisValues(_yMin, _yMax, _left.interval)) {
            if (!gridAt(_left, v))
                continue;
            // Rounding and then adding half a pixel puts the 1-px pen on a single pixel row.
            const qreal y = std::round(toPixel({_xMin, v}).y()) + 0.5;
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        for (double v : axisValues(_xMin, _xMax, _bottom.interval)) {
            if (!gridAt(_bottom, v))
                continue;
            const qreal x = std::round(toPixel({v, _yMin}).x()) + 0.5;
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }
}

// Makes the frame's rows from `row` down a fresh copy of the plot's background
// (rows below an earlier call's start are already fresh this frame).
void QvLineChart::restoreRowsFrom(int row)
{
    // Only rows from row up to _frameFreshFrom are copied, so a later dense series never wipes
    // pixels an earlier one drew lower down. With fresh-from at 300, row 120 copies rows 120–299
    // and sets 120; a later call with 200 copies nothing. Both images share size and format, so
    // whole rows copy with one memcpy.
    if (row >= _frameFreshFrom)
        return;
    const qsizetype stride = _plotCache.bytesPerLine();
    std::memcpy(_frame.bits() + row * stride, _plotCache.constBits() + row * stride,
                static_cast<size_t>(stride) * static_cast<size_t>(_frameFreshFrom - row));
    _frameFreshFrom = row;
}

QRect QvLineChart::plotDeviceRect(const QRectF& plot, qreal dpr)
{
    // Rounds the plot outward to device pixels. Left 10.3 and right 100.2 at ratio 2 give columns
    // 20 to 200 inclusive, 181 wide.
    const int left = static_cast<int>(std::floor(plot.left() * dpr));
    const int top = static_cast<int>(std::floor(plot.top() * dpr));
    const int right = static_cast<int>(std::ceil(plot.right() * dpr));
    const int bottom = static_cast<int>(std::ceil(plot.bottom() * dpr));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

namespace {
// Of labels in axis order, those that do not touch: both ends first (the
// top one carries the unit), then the ones between that leave room.
std::vector<QvLineChart::AxisLabel> thinned(std::vector<QvLineChart::AxisLabel> all, qreal dx, qreal dy)
{
    // With two or fewer labels there are no middle ones to drop.
    if (all.size() < 3)
        return all;
    auto touch = [dx, dy](const QvLineChart::AxisLabel& a, const QvLineChart::AxisLabel& b) {
        return a.rect.adjusted(-dx, -dy, dx, dy).intersects(b.rect);
    };
    const QvLineChart::AxisLabel& last = all.back();
    // A middle label is kept only if it clears both the last label kept and the final label. The
    // rectangles are widened by dx and dy for the gap.
    std::vector<QvLineChart::AxisLabel> kept{all.front()};
    for (size_t i = 1; i + 1 < all.size(); ++i)
        if (!touch(all[i], kept.back()) && !touch(all[i], last))
            kept.push_back(all[i]);
    // The size check keeps the first label from ever being popped.
    if (touch(last, kept.back()) && kept.size() > 1)
        kept.pop_back();
    kept.push_back(last);
    return kept;
}
} // namespace

std::vector<QvLineChart::AxisLabel> QvLineChart::axisLabels() const
{
    constexpr qreal kLabelGap = 2;
    std::vector<AxisLabel> out;
    const QRectF plot = plotRect();
    const QRectF whole(rect());
    // Left labels are right-aligned between the left padding and the axis gap, centred on their
    // value's row. Bottom labels are centred under their value. Both are clamped inside the
    // widget, and an empty label text skips that value.
    if (_left.label) {
        const QFontMetricsF fm(_left.font);
        const qreal right = plot.left() - _left.gap;
        const qreal left = _padding.left();
        std::vector<AxisLabel> all;
        for (double v : axisValues(_yMin, _yMax, _left.interval)) {
            const QString text = _left.label(v);
            if (text.isEmpty())
                continue;
            // The large bounds only make room to measure multi-line text. The strip is kept at
            // least 1 wide.
            const QRectF block = fm.boundingRect(QRectF(0, 0, std::max<qreal>(1, right - left), 1e4),
                                                 Qt::AlignRight | Qt::AlignTop, text);
            qreal top = toPixel({_xMin, v}).y() - block.height() / 2;
            top = std::clamp(top, whole.top(), std::max(whole.top(), whole.bottom() - block.height()));
            all.push_back({text, QRectF(left, top, right - left, block.height()), true});
        }
        for (AxisLabel& l : thinned(std::move(all), 0, kLabelGap))
            out.push_back(std::move(l));
    }
    if (_bottom.label) {
        const QFontMetricsF fm(_bottom.font);
        const qreal top = plot.bottom() + _bottom.gap;
        std::vector<AxisLabel> all;
        for (double v : axisValues(_xMin, _xMax, _bottom.interval)) {
            const QString text = _bottom.label(v);
            if (text.isEmpty())
                continue;
            const QRectF block = fm.boundingRect(QRectF(0, 0, 1e4, 1e4), Qt::AlignHCenter | Qt::AlignTop, text);
            qreal left = toPixel({v, _yMin}).x() - block.width() / 2;
            left = std::clamp(left, whole.left(), std::max(whole.left(), whole.right() - block.width()));
            all.push_back({text, QRectF(left, top, block.width(), block.height()), false});
        }
        for (AxisLabel& l : thinned(std::move(all), kLabelGap, 0))
            out.push_back(std::move(l));
    }
    return out;
}

void QvLineChart::drawAxisLabels(QPainter& p, const QRectF&)
{
    for (const AxisLabel& label : axisLabels()) {
        const QvChartAxisTitles& axis = label.left ? _left : _bottom;
        p.setFont(axis.font);
        p.setPen(axis.color);
        p.drawText(label.rect, label.left ? Qt::AlignRight | Qt::AlignTop : Qt::AlignHCenter | Qt::AlignTop, label.text);
    }
}

// ---------------------------------------------------------------- trace

bool QvLineChart::isDense(const QvChartSeries& s, const QRectF& plot, qreal dpr)
{
    // Dense means more than two spots per device column. A 300-px plot at ratio 2 has 600 columns,
    // so a series with more than 1200 spots is rasterized by column.
    return s.spots && s.spots->size() > 2 * static_cast<size_t>(std::ceil(plot.width() * dpr));
}

void QvLineChart::drawSeries(QPainter& p, const QRectF& plot, const QvChartSeries& s) const
{
    if (!s.spots || s.spots->empty())
        return;
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(s.spots->size()));
    for (const QPointF& v : *s.spots)
        line << toPixel(v);

    if (s.fillOpacity) {
        QPolygonF area = line;
        // The fill closes the line down to the plot's bottom, under its last and first points.
        area << QPointF(line.last().x(), plot.bottom()) << QPointF(line.first().x(), plot.bottom());
        QColor fill = s.color;
        fill.setAlphaF(static_cast<float>(*s.fillOpacity));
        // The line covers the area's top edge, so the area needs no smoothing,
        // and a smoothed area with tall spikes is far slower to rasterize.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(area);
        p.restore();
    }
    p.setBrush(Qt::NoBrush);
    // One-pixel cosmetic lines take the rasterizer's direct line path; a wider
    // pen would be stroked into an outline first, which costs tens of
    // milliseconds for a ragged trace. A wider line is drawn as a few of them,
    // side by side across its width.
    QPen pen(s.color, 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    p.setPen(pen);
    // The passes are spread evenly and vertically over the width. A width of 3 gives offsets -1,
    // 0, 1; a width of 2.5 gives -0.75, 0, 0.75. A width of 1 or less draws once, unshifted.
    const int passes = std::max(1, static_cast<int>(std::ceil(s.width)));
    for (int k = 0; k < passes; ++k) {
        const qreal offset = passes == 1 ? 0.0 : (s.width - 1) * (k / (passes - 1.0) - 0.5);
        // A single spot has no segment, so it is drawn as a point.
        if (line.size() == 1)
            p.drawPoint(line.first() + QPointF(0, offset));
        else
            p.drawPolyline(line.translated(0, offset));
    }
}

namespace {

// `src` over `dst`, both premultiplied: two channels per multiply.
inline QRgb blendOver(QRgb src, QRgb dst)
{
    // Computes src + dst × (255 − src alpha) / 255 for each channel. The masks split dst into
    // red/blue and alpha/green pairs, so that one multiply scales two 8-bit channels. Adding the
    // shifted copy and the rounding half approximates the division by 255. Premultiplied input
    // keeps each channel's sum within 255.
    const uint keep = 255 - qAlpha(src);
    uint rb = (dst & 0xff00ffu) * keep;
    rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    uint ag = ((dst >> 8) & 0xff00ffu) * keep;
    ag = (ag + ((ag >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return src + (rb | ag);
}

} // namespace

// A dense trace is drawn a device pixel column at a time straight into the
// frame image of the plot: per column the extremes of its spots become one vertical span
// of the line (joined to the previous column's last value) and, with a fill,
// one span from the top value down to the bottom. The cost follows the number
// of columns, not of spots, and avoids the painter's scanline rasterizer,
// which spends a call per scanline on every one-pixel-wide span.
void QvLineChart::rasterizeDense(const QRectF& plot, qreal dpr, const QvChartSeries& s, int colFrom, int colTo)
{
    // partial means only some columns are written; paintEvent has already copied those columns
    // from the cache.
    const bool partial = colFrom > 0 || colTo < _frame.width() - 1;
    const int w = _frame.width();
    const int h = _frame.height();
    const std::vector<QPointF>& spots = *s.spots;
    struct Column {
        bool has = false;
        double first = 0, last = 0, lo = 0, hi = 0;
    };
    std::vector<Column> cols(static_cast<size_t>(w));
    const double xSpan = _xMax > _xMin ? _xMax - _xMin : 1.0;
    const double scale = w / xSpan;
    for (const QPointF& v : spots) {
        if (v.x() < _xMin || v.x() > _xMax)
            continue;
        // Spots outside the x range are skipped. A spot exactly at _xMax would index w, so its
        // column is capped at the last one. Each column keeps its first, last, lowest and highest
        // value.
        Column& col = cols[static_cast<size_t>(std::min(w - 1, static_cast<int>((v.x() - _xMin) * scale)))];
        if (!col.has) {
            col = {true, v.y(), v.y(), v.y(), v.y()};
            continue;
        }
        col.last = v.y();
        col.lo = std::min(col.lo, v.y());
        col.hi = std::max(col.hi, v.y());
    }

    const double ySpan = _yMax > _yMin ? _yMax - _yMin : 1.0;
    const double rowScale = plot.height() * dpr / ySpan;
    const double originY = std::floor(plot.top() * dpr);
    const double bottomY = plot.bottom() * dpr - originY;
    // Rows outside the plot (values above the top, unmeasured spots far below
    // the bottom) are kept so that their spans clip rather than pile up on an edge.
    auto rowOf = [&](double v) {
        // Values map to rows from the frame's top and are clamped to -h..2h. Off-scale values then
        // stay far outside and are clipped, instead of piling up on an edge row.
        return static_cast<int>(std::clamp(std::round(bottomY - (v - _yMin) * rowScale), -1.0 * h, 2.0 * h));
    };
    const QRgb lineRgb = qPremultiply(s.color.rgba());
    QColor fillColor = s.color;
    fillColor.setAlphaF(static_cast<float>(s.fillOpacity.value_or(0)));
    const QRgb fillRgb = qPremultiply(fillColor.rgba());
    // This is the line's width in device pixels, at least 1.
    const int thickness = std::max(1, static_cast<int>(std::lround(s.width * dpr)));
    const int bottomRow = std::clamp(static_cast<int>(std::ceil(bottomY)), 0, h);

    // The line's span in each column, joined to the previous column's last value.
    int firstRow = h;
    std::vector<std::pair<int, int>> line(static_cast<size_t>(w), {h, -1});
    for (int c = 0; c < w; ++c) {
        const Column& col = cols[static_cast<size_t>(c)];
        if (!col.has)
            continue;
        int from = rowOf(col.hi);
        int to = rowOf(col.lo);
        // Joining to the previous column's last value fills the gap between neighbouring columns,
        // so a steep step stays connected.
        if (c > 0 && cols[static_cast<size_t>(c - 1)].has) {
            const int joint = rowOf(cols[static_cast<size_t>(c - 1)].last);
            from = std::min(from, joint);
            to = std::max(to, joint);
        }
        // A thickness t spreads the span over t columns to the right. It also adds (t−1)/2 rows
        // above and t/2 rows below, so t = 3 adds one row each side over columns c to c+2.
        for (int k = 0; k < thickness && c + k < w; ++k) {
            auto& [lo, hi] = line[static_cast<size_t>(c + k)];
            lo = std::min(lo, from - (thickness - 1) / 2);
            hi = std::max(hi, to + thickness / 2);
        }
    }
    const bool fill = s.fillOpacity && qAlpha(fillRgb) > 0;
    // firstRow becomes the topmost row this series writes. A filled line wholly above the plot
    // still writes from row 0, because its fill covers the column.
    for (int c = 0; c < w; ++c) {
        const auto [lo, hi] = line[static_cast<size_t>(c)];
        if (lo > hi)
            continue;
        if (lo < h && hi >= 0)
            firstRow = std::min(firstRow, std::max(0, lo));
        else if (fill && hi < 0 && cols[static_cast<size_t>(c)].has)
            firstRow = 0; // above the top: the fill covers the whole column
    }
    // With nothing visible, the frame and its fresh-from row are left untouched.
    if (firstRow >= h)
        return;
    // A partial frame has its columns fresh already.
    if (!partial)
        restoreRowsFrom(firstRow);

    uchar* const bits = _frame.bits(); // detaches once, not per pixel
    const qsizetype stride = _frame.bytesPerLine();
    const bool opaqueLine = qAlpha(lineRgb) == 255;
    const qsizetype column = static_cast<qsizetype>(sizeof(QRgb));
    for (int c = std::max(0, colFrom); c <= std::min(w - 1, colTo); ++c) {
        const auto [lo, hi] = line[static_cast<size_t>(c)];
        if (lo > hi)
            continue;
        const int from = std::max(0, lo);
        const int to = std::min(h - 1, hi);
        uchar* at = bits + from * stride + c * column;
        for (int r = from; r <= to; ++r, at += stride) {
            QRgb& px = *reinterpret_cast<QRgb*>(at);
            // An opaque line overwrites the pixel; a translucent one is blended over it.
            px = opaqueLine ? lineRgb : blendOver(lineRgb, px);
        }
        // The area under the line, down to the bottom.
        const int fillFrom = std::max(0, hi + 1);
        at = bits + fillFrom * stride + c * column;
        // Only columns that hold spots are filled, not those reached only by the line's thickness.
        if (fill && cols[static_cast<size_t>(c)].has)
            for (int r = fillFrom; r < bottomRow; ++r, at += stride) {
                QRgb& px = *reinterpret_cast<QRgb*>(at);
                px = blendOver(fillRgb, px);
            }
    }
}

void QvLineChart::drawMarker(QPainter& p, const QvChartMarker& m) const
{
    // Markers outside the x range are skipped. Those above the y range become the pinned arrow
    // disc, and those below it are not drawn.
    if (m.point.x() < _xMin || m.point.x() > _xMax)
        return;
    const QRectF plot = plotRect();
    QPointF at = toPixel(m.point);
    if (m.point.y() > _yMax) {
        // Above the scale: the arrow disc, drawn in plot coordinates so that it
        // pins itself inside the top edge.
        const VorelSymbolPainter symbol(darken(m.color, kMarkerDarken));
        p.save();
        p.translate(plot.topLeft());
        symbol.draw(p, QPointF(at.x() - plot.left(), std::min(at.y() - plot.top(), -1.0)));
        p.restore();
        return;
    }
    if (m.point.y() < _yMin)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A larger white disc under the dot leaves a white ring kDotStroke wide.
    p.drawEllipse(at, kDotRadius + kDotStroke, kDotRadius + kDotStroke);
    p.setBrush(m.color);
    p.drawEllipse(at, kDotRadius, kDotRadius);
}

// ---------------------------------------------------------------- paint

void QvLineChart::paintEvent(QPaintEvent* e)
{
    // Restarting the clock here gives scheduleFrame the time since this paint.
    _sinceLastPaint.start();
    ++_paintCount;
    QPainter p(this);
    const QRectF plot = plotRect();
    const qreal dpr = devicePixelRatioF();
    const QRect device = plotDeviceRect(plot, dpr);
    // plotArea is the outward-rounded device rectangle in logical units, so images drawn there map
    // one to one onto device pixels.
    const QRectF plotArea(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr);
    bool anyDense = false;
    for (const QvChartSeries& s : _series)
        anyDense = anyDense || isDense(s, plot, dpr);

    // The background is also stale when the widget's device size no longer matches the label
    // cache, as on a change of pixel ratio.
    const bool stale = !_backgroundValid || _labelsCache.size() != (QSizeF(size()) * dpr).toSize();
    // A background that changes on every frame (a time axis moving with each
    // sample) is drawn straight onto the widget: caching it would only add a
    // copy. Dense traces need the cached plot to draw into.
    const bool direct = stale && _rebuiltLastFrame && !anyDense;
    _rebuiltLastFrame = stale;
    if (direct) {
        p.fillRect(plotArea, _background);
        p.save();
        p.setClipRect(plotArea);
        drawPlotDecor(p, plot);
        p.restore();
        drawAxisLabels(p, plot);
    } else {
        if (stale)
            buildBackground();
        // The labels: only the strips around the plot, which is covered anyway.
        const QRectF whole(rect());
        // These are the strips left of, right of, above and below the plot. Source rectangles are
        // in device pixels, hence the scaling by dpr.
        for (const QRectF& strip :
             {QRectF(whole.topLeft(), QPointF(plotArea.left(), whole.bottom() + 1)),
              QRectF(QPointF(plotArea.right(), whole.top()), QPointF(whole.right() + 1, whole.bottom() + 1)),
              QRectF(QPointF(plotArea.left(), whole.top()), QPointF(plotArea.right(), plotArea.top())),
              QRectF(QPointF(plotArea.left(), plotArea.bottom()), QPointF(plotArea.right(), whole.bottom() + 1))})
            if (strip.isValid())
                p.drawPixmap(strip, _labelsCache, QRectF(strip.topLeft() * dpr, strip.size() * dpr));

        // The plot: a copy of its background with the dense traces drawn in.
        int freshFrom = _plotCache.height();
        // Only some columns asked for (a sweep's new points): only those are
        // drawn, from a fresh copy of their background.
        const int colFrom = std::max(0, static_cast<int>(std::floor(e->rect().left() * dpr)) - device.left());
        const int colTo =
            std::min(device.width() - 1, static_cast<int>(std::ceil((e->rect().right() + 1) * dpr)) - device.left());
        // A partial paint needs a frame that matches the cache, so that its other columns still
        // hold the last full frame.
        const bool partial = anyDense && _frame.size() == _plotCache.size() && _frame.format() == _plotCache.format()
                             && (colFrom > 0 || colTo < device.width() - 1);
        if (partial && colFrom <= colTo) {
            ++_partialPaints;
            const qsizetype stride = _plotCache.bytesPerLine();
            const size_t bytes = static_cast<size_t>(colTo - colFrom + 1) * sizeof(QRgb);
            const qsizetype offset = static_cast<qsizetype>(colFrom) * static_cast<qsizetype>(sizeof(QRgb));
            uchar* to = _frame.bits();
            const uchar* from = _plotCache.constBits();
            // Every row of the asked columns is copied fresh from the cache before the dense
            // series are drawn into it.
            for (int row = 0; row < _plotCache.height(); ++row)
                std::memcpy(to + row * stride + offset, from + row * stride + offset, bytes);
            // Whole rows stay stale below: the next whole frame copies them afresh.
            _frameFreshFrom = _frame.height();
            for (const QvChartSeries& s : _series)
                if (isDense(s, plot, dpr))
                    rasterizeDense(plot, dpr, s, colFrom, colTo);
            _frame.setDevicePixelRatio(dpr);
            p.drawImage(QRectF(plotArea.left() + colFrom / dpr, plotArea.top(), (colTo - colFrom + 1) / dpr,
                               _frame.height() / dpr),
                        _frame, QRectF(colFrom, 0, colTo - colFrom + 1, _frame.height()));
        } else if (partial) {
            // Nothing of the plot inside the asked columns.
        } else if (anyDense) {
            if (_frame.size() != _plotCache.size() || _frame.format() != _plotCache.format())
                _frame = QImage(_plotCache.size(), _plotCache.format());
            // Fresh-from starts at the bottom, so each series copies from the cache only the rows
            // it needs.
            _frameFreshFrom = _frame.height();
            for (const QvChartSeries& s : _series)
                if (isDense(s, plot, dpr))
                    rasterizeDense(plot, dpr, s, 0, _frame.width() - 1);
            // With a 400-row plot and the highest trace pixel on row 150, rows 0–149 come from the
            // cache and rows 150–399 from the frame. Without dense series, freshFrom stays at the
            // height and only the cache is drawn.
            freshFrom = _frameFreshFrom;
        }
        // Above the highest trace pixel the plot is its background as cached.
        if (!partial && freshFrom > 0)
            p.drawImage(plotArea.topLeft(), _plotCache, QRectF(0, 0, _plotCache.width(), freshFrom));
        if (freshFrom < _plotCache.height()) {
            _frame.setDevicePixelRatio(dpr);
            p.drawImage(plotArea.topLeft() + QPointF(0, freshFrom / dpr), _frame,
                        QRectF(0, freshFrom, _frame.width(), _frame.height() - freshFrom));
        }
    }

    p.save();
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    // Sparse series, the threshold and the markers are drawn each frame, antialiased and clipped
    // to the plot.
    for (const QvChartSeries& s : _series)
        if (!isDense(s, plot, dpr))
            drawSeries(p, plot, s);
    if (_threshold) {
        const qreal y = toPixel({_xMin, *_threshold}).y();
        p.setPen(QPen(_thresholdColor, _thresholdWidth, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const QvChartMarker& m : _markers)
        drawMarker(p, m);
    p.restore();

    // The data may have changed under a resting pointer.
    if (_interactive && _hoverPos)
        _hoverSpots = touchedSpots(*_hoverPos);
    // The tooltip is drawn last and is not clipped to the plot.
    if (_interactive && !_hoverSpots.empty())
        drawTooltip(p);
}

QStringList QvLineChart::tooltipLines() const
{
    QStringList lines;
    if (!_interactive || !_tooltipCb)
        return lines;
    // Without a pointer, a far-off point is used; it touches nothing, so the list comes back
    // empty.
    for (auto [si, index] : touchedSpots(_hoverPos.value_or(QPointF(-1e9, -1e9)))) {
        const QPointF spot = (*_series[static_cast<size_t>(si)].spots)[static_cast<size_t>(index)];
        if (auto item = _tooltipCb(si, index, spot))
            lines += item->text.split(QLatin1Char('\n'));
    }
    return lines;
}

void QvLineChart::drawTooltip(QPainter& p)
{
    const QRectF plot = plotRect();
    p.setRenderHint(QPainter::Antialiasing);
    // Indicator: a thin line down from each touched spot and a small dot on it.
    qreal topMost = plot.bottom();
    qreal centreX = 0;
    struct Line {
        QString text;
        QColor color;
    };
    std::vector<Line> lines;
    for (auto [si, index] : _hoverSpots) {
        const QvChartSeries& s = _series[static_cast<size_t>(si)];
        const QPointF spot = (*s.spots)[static_cast<size_t>(index)];
        const QPointF at = toPixel(spot);
        centreX = at.x();
        // Spots outside the plot vertically get no indicator but still add tooltip lines.
        if (at.y() >= plot.top() && at.y() <= plot.bottom()) {
            p.setPen(QPen(s.color, 1));
            p.drawLine(at, QPointF(at.x(), plot.bottom()));
            p.setPen(Qt::NoPen);
            p.setBrush(s.color);
            p.drawEllipse(at, kIndicatorDotRadius, kIndicatorDotRadius);
        }
        topMost = std::min(topMost, std::clamp(at.y(), plot.top(), plot.bottom()));
        if (_tooltipCb)
            if (auto item = _tooltipCb(si, index, spot))
                for (const QString& t : item->text.split(QLatin1Char('\n')))
                    lines.push_back({t, item->color});
    }
    if (lines.empty())
        return;
    QFont f = font();
    f.setPixelSize(kTooltipFontSize);
    f.setBold(true);
    const QFontMetricsF fm(f);
    qreal w = 0;
    for (const Line& l : lines)
        w = std::max(w, fm.horizontalAdvance(l.text));
    const qreal h = fm.height() * static_cast<qreal>(lines.size());
    QRectF box(0, 0, w + 2 * kTooltipPadding, h + 2 * kTooltipPadding);
    // The box is centred on centreX, kTooltipGap above topMost, and moves the same gap below if
    // its top would leave the widget. With topMost 30 and a box 50 high, the top would be at -30,
    // so the box moves to 40. It is then clamped inside the widget.
    box.moveCenter(QPointF(centreX, 0));
    box.moveBottom(topMost - kTooltipGap);
    if (box.top() < 0)
        box.moveTop(topMost + kTooltipGap);
    const QRectF whole(rect());
    box.moveLeft(std::clamp(box.left(), whole.left(), std::max(whole.left(), whole.right() - box.width())));
    box.moveTop(std::clamp(box.top(), whole.top(), std::max(whole.top(), whole.bottom() - box.height())));
    p.setPen(Qt::NoPen);
    p.setBrush(kTooltipBackground);
    p.drawRoundedRect(box, kTooltipRadius, kTooltipRadius);
    p.setFont(f);
    qreal y = box.top() + kTooltipPadding;
    for (const Line& l : lines) {
        p.setPen(l.color);
        p.drawText(QRectF(box.left(), y, box.width(), fm.height()), Qt::AlignCenter, l.text);
        y += fm.height();
    }
}

// ---------------------------------------------------------------- touch

std::vector<std::pair<int, int>> QvLineChart::touchedSpots(QPointF pos) const
{
    std::vector<std::pair<int, int>> touched;
    const QRectF plot = plotRect();
    // The pointer must be inside the plot vertically, and within kTouchThreshold of it
    // horizontally.
    if (pos.x() < plot.left() - kTouchThreshold || pos.x() > plot.right() + kTouchThreshold || pos.y() < plot.top() ||
        pos.y() > plot.bottom())
        return touched;
    const double x = xAtPixel(pos.x());
    for (int si = 0; si < static_cast<int>(_series.size()); ++si) {
        const auto& spots = _series[static_cast<size_t>(si)].spots;
        if (!spots || spots->empty())
            continue;
        // This binary search needs spots in ascending x. It finds the first spot at or after the
        // pointer's value, and that spot and the one before it are compared by pixel distance. The
        // result holds at most one series-and-spot index pair per series.
        auto it = std::lower_bound(spots->begin(), spots->end(), x,
                                   [](const QPointF& s, double v) { return s.x() < v; });
        int best = -1;
        qreal bestDistance = std::numeric_limits<qreal>::max();
        // At the first spot both candidates are the same spot. Past the last spot, only the
        // previous one counts.
        for (auto cand : {it, it == spots->begin() ? it : std::prev(it)}) {
            if (cand == spots->end())
                continue;
            const qreal d = std::abs(toPixel(*cand).x() - pos.x());
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(cand - spots->begin());
            }
        }
        if (best >= 0 && bestDistance <= kTouchThreshold)
            touched.emplace_back(si, best);
    }
    return touched;
}

void QvLineChart::updateHover(QPointF pos)
{
    _hoverPos = pos;
    auto touched = touchedSpots(pos);
    // A repaint happens only when the set of touched spots changes, not on every pointer move.
    if (touched != _hoverSpots) {
        _hoverSpots = std::move(touched);
        requestRepaint();
    }
}

void QvLineChart::mouseMoveEvent(QMouseEvent* e)
{
    if (_interactive)
        updateHover(e->position());
    QWidget::mouseMoveEvent(e);
}

void QvLineChart::mouseReleaseEvent(QMouseEvent* e)
{
    if (_interactive && e->button() == Qt::LeftButton) {
        updateHover(e->position());
        if (_tapCb) {
            const auto touched = _hoverSpots; // a callback may change the series
            for (auto [si, index] : touched)
                if (si < static_cast<int>(_series.size()) && _series[static_cast<size_t>(si)].spots &&
                    index < static_cast<int>(_series[static_cast<size_t>(si)].spots->size()))
                    _tapCb(si, index, (*_series[static_cast<size_t>(si)].spots)[static_cast<size_t>(index)]);
        }
    }
    QWidget::mouseReleaseEvent(e);
}

void QvLineChart::leaveEvent(QEvent* e)
{
    _hoverPos.reset();
    // A repaint happens only if a tooltip was showing.
    if (!_hoverSpots.empty()) {
        _hoverSpots.clear();
        requestRepaint();
    }
    QWidget::leaveEvent(e);
}

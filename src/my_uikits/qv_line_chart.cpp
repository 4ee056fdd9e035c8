#include "my_uikits/qv_line_chart.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>

#include <algorithm>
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
    painter.drawText(QRectF(offset - QPointF(s.width() / 2, s.height() / 2), s), Qt::AlignCenter, _symbol);
    painter.restore();
}

// ---------------------------------------------------------------- QvLineChart

QvLineChart::QvLineChart(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _frameTimer.setSingleShot(true);
    connect(&_frameTimer, &QTimer::timeout, this, [this] { update(); });
}

QvLineChart::~QvLineChart() = default;

void QvLineChart::setXRange(double min, double max)
{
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
    _markers = std::move(markers);
    requestRepaint();
}

void QvLineChart::setInteractive(bool on)
{
    if (on == _interactive)
        return;
    _interactive = on;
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
    return std::clamp(static_cast<int>(std::lround(1000.0 / (hz > 1 ? hz : 60.0))), 4, 50);
}

void QvLineChart::requestRepaint()
{
    if (_frameTimer.isActive())
        return;
    const int frame = frameIntervalMs();
    const qint64 since = _sinceLastPaint.isValid() ? _sinceLastPaint.elapsed() : frame;
    if (since >= frame)
        update();
    else
        _frameTimer.start(static_cast<int>(frame - since));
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
    if (r.width() < 1)
        r.setWidth(1);
    if (r.height() < 1)
        r.setHeight(1);
    return r;
}

QPointF QvLineChart::toPixel(QPointF v) const
{
    const QRectF plot = plotRect();
    const double xSpan = _xMax > _xMin ? _xMax - _xMin : 1.0;
    const double ySpan = _yMax > _yMin ? _yMax - _yMin : 1.0;
    const double px = plot.left() + (v.x() - _xMin) / xSpan * plot.width();
    double py = plot.bottom() - (v.y() - _yMin) / ySpan * plot.height();
    const double limit = kOffscaleLimit * plot.height();
    py = std::clamp(py, plot.top() - limit, plot.bottom() + limit);
    return {px, py};
}

double QvLineChart::xAtPixel(qreal px) const
{
    const QRectF plot = plotRect();
    const double xSpan = _xMax > _xMin ? _xMax - _xMin : 1.0;
    return _xMin + (px - plot.left()) / plot.width() * xSpan;
}

std::vector<double> QvLineChart::axisValues(double min, double max, double interval)
{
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
    _backgroundValid = false;
    if (_hoverPos)
        updateHover(*_hoverPos);
}

void QvLineChart::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        invalidateBackground();
    QWidget::changeEvent(e);
}

void QvLineChart::buildBackground()
{
    const qreal dpr = devicePixelRatioF();
    _backgroundCache = QPixmap((QSizeF(size()) * dpr).toSize());
    _backgroundCache.setDevicePixelRatio(dpr);
    _backgroundCache.fill(Qt::transparent);
    QPainter p(&_backgroundCache);
    const QRectF plot = plotRect();
    p.fillRect(plot, _background);

    p.save();
    p.setClipRect(plot);
    QFont bandFont = font();
    bandFont.setPixelSize(kBandLabelFontSize);
    const QFontMetricsF bandMetrics(bandFont);
    p.setFont(bandFont);
    for (const QvChartBand& b : _bands) {
        const qreal x0 = toPixel({b.from, 0}).x();
        const qreal x1 = toPixel({b.to, 0}).x();
        const QRectF band(QPointF(std::min(x0, x1), plot.top()), QPointF(std::max(x0, x1), plot.bottom()));
        p.fillRect(band, b.color);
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
            return !t.gridAtLabelsOnly || (t.label && !t.label(v).isEmpty());
        };
        for (double v : axisValues(_yMin, _yMax, _left.interval)) {
            if (!gridAt(_left, v))
                continue;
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
    p.restore();
    drawAxisLabels(p, plot);
    _backgroundValid = true;
    ++_backgroundBuilds;
}

void QvLineChart::drawAxisLabels(QPainter& p, const QRectF& plot)
{
    const QRectF whole(rect());
    if (_left.label) {
        p.setFont(_left.font);
        p.setPen(_left.color);
        const QFontMetricsF fm(_left.font);
        const qreal right = plot.left() - _left.gap;
        const qreal left = _padding.left();
        for (double v : axisValues(_yMin, _yMax, _left.interval)) {
            const QString text = _left.label(v);
            if (text.isEmpty())
                continue;
            const QRectF block = fm.boundingRect(QRectF(0, 0, std::max<qreal>(1, right - left), 1e4),
                                                 Qt::AlignRight | Qt::AlignTop, text);
            qreal top = toPixel({_xMin, v}).y() - block.height() / 2;
            top = std::clamp(top, whole.top(), std::max(whole.top(), whole.bottom() - block.height()));
            p.drawText(QRectF(left, top, right - left, block.height()), Qt::AlignRight | Qt::AlignTop, text);
        }
    }
    if (_bottom.label) {
        p.setFont(_bottom.font);
        p.setPen(_bottom.color);
        const QFontMetricsF fm(_bottom.font);
        const qreal top = plot.bottom() + _bottom.gap;
        for (double v : axisValues(_xMin, _xMax, _bottom.interval)) {
            const QString text = _bottom.label(v);
            if (text.isEmpty())
                continue;
            const QRectF block = fm.boundingRect(QRectF(0, 0, 1e4, 1e4), Qt::AlignHCenter | Qt::AlignTop, text);
            qreal left = toPixel({v, _yMin}).x() - block.width() / 2;
            left = std::clamp(left, whole.left(), std::max(whole.left(), whole.right() - block.width()));
            p.drawText(QRectF(left, top, block.width(), block.height()), Qt::AlignHCenter | Qt::AlignTop, text);
        }
    }
}

// ---------------------------------------------------------------- trace

void QvLineChart::drawSeries(QPainter& p, const QRectF& plot, const QvChartSeries& s) const
{
    if (!s.spots || s.spots->empty())
        return;
    const std::vector<QPointF>& spots = *s.spots;
    const int columns = std::max(1, static_cast<int>(std::ceil(plot.width())));
    QPolygonF line;

    if (spots.size() <= static_cast<size_t>(2 * columns)) {
        line.reserve(static_cast<qsizetype>(spots.size()));
        for (const QPointF& v : spots)
            line << toPixel(v);
    } else {
        // Per pixel column: the first and last value (so neighbouring columns
        // join as the full line would) and the extremes in between, in order.
        struct Column {
            int first = -1, last = -1, min = -1, max = -1;
        };
        std::vector<Column> cols(static_cast<size_t>(columns));
        const double xSpan = _xMax > _xMin ? _xMax - _xMin : 1.0;
        const double scale = columns / xSpan;
        for (int i = 0; i < static_cast<int>(spots.size()); ++i) {
            const double x = spots[static_cast<size_t>(i)].x();
            if (x < _xMin || x > _xMax)
                continue;
            const int c = std::min(columns - 1, static_cast<int>((x - _xMin) * scale));
            Column& col = cols[static_cast<size_t>(c)];
            const double y = spots[static_cast<size_t>(i)].y();
            if (col.first < 0) {
                col.first = col.last = col.min = col.max = i;
                continue;
            }
            col.last = i;
            if (y < spots[static_cast<size_t>(col.min)].y())
                col.min = i;
            if (y > spots[static_cast<size_t>(col.max)].y())
                col.max = i;
        }
        line.reserve(columns * 4);
        for (int c = 0; c < columns; ++c) {
            const Column& col = cols[static_cast<size_t>(c)];
            if (col.first < 0)
                continue;
            const qreal px = plot.left() + c + 0.5;
            auto add = [&](int i) { line << QPointF(px, toPixel(spots[static_cast<size_t>(i)]).y()); };
            add(col.first);
            if (col.min != col.max) {
                add(std::min(col.min, col.max));
                add(std::max(col.min, col.max));
            }
            add(col.last);
        }
    }
    if (line.isEmpty())
        return;

    if (s.fillOpacity) {
        QPolygonF area = line;
        area << QPointF(line.last().x(), plot.bottom()) << QPointF(line.first().x(), plot.bottom());
        QColor fill = s.color;
        fill.setAlphaF(static_cast<float>(*s.fillOpacity));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(area);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    if (line.size() == 1)
        p.drawPoint(line.first());
    else
        p.drawPolyline(line);
}

void QvLineChart::drawMarker(QPainter& p, const QvChartMarker& m) const
{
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
    p.drawEllipse(at, kDotRadius + kDotStroke, kDotRadius + kDotStroke);
    p.setBrush(m.color);
    p.drawEllipse(at, kDotRadius, kDotRadius);
}

// ---------------------------------------------------------------- paint

void QvLineChart::paintEvent(QPaintEvent*)
{
    _sinceLastPaint.start();
    ++_paintCount;
    if (!_backgroundValid || _backgroundCache.size() != (QSizeF(size()) * devicePixelRatioF()).toSize())
        buildBackground();
    QPainter p(this);
    p.drawPixmap(0, 0, _backgroundCache);

    const QRectF plot = plotRect();
    p.save();
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    for (const QvChartSeries& s : _series)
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
    if (_interactive && !_hoverSpots.empty())
        drawTooltip(p);
}

QStringList QvLineChart::tooltipLines() const
{
    QStringList lines;
    if (!_interactive || !_tooltipCb)
        return lines;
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
    if (pos.x() < plot.left() - kTouchThreshold || pos.x() > plot.right() + kTouchThreshold || pos.y() < plot.top() ||
        pos.y() > plot.bottom())
        return touched;
    const double x = xAtPixel(pos.x());
    for (int si = 0; si < static_cast<int>(_series.size()); ++si) {
        const auto& spots = _series[static_cast<size_t>(si)].spots;
        if (!spots || spots->empty())
            continue;
        auto it = std::lower_bound(spots->begin(), spots->end(), x,
                                   [](const QPointF& s, double v) { return s.x() < v; });
        int best = -1;
        qreal bestDistance = std::numeric_limits<qreal>::max();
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
    if (!_hoverSpots.empty()) {
        _hoverSpots.clear();
        requestRepaint();
    }
    QWidget::leaveEvent(e);
}

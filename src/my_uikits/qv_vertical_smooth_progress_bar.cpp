/*
 * Draws a rounded vertical bar whose fill rises from the bottom to an eased, animated fraction of
 * the height, with a thin mark line at a second fraction. setValue restarts a QVariantAnimation,
 * and each of its frames reaches setAnimated, which repaints only the band between the old and new
 * fill tops. Painting blits bands out of three cached full-shape pixmaps, in the background, fill
 * and mark colours. setBarSize and resizing drop the cache, and the next paint rebuilds all three.
 */
#include "my_uikits/qv_vertical_smooth_progress_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// The usual ease-in-out: cubic Bezier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
}

// Vertical pixel span [top, bottom) of a band measured from the bottom, clamped to the bar.
QRectF band(qreal width, qreal height, qreal bottomUp, qreal thickness)
{
    // For a height of 100, a mark at 0.3 and a thickness of 2, the band spans y 68 to 70. A band
    // lying outside the bar comes back empty.
    const qreal bottom = height - bottomUp;
    QRectF r(0, bottom - thickness, width, thickness);
    return r.intersected(QRectF(0, 0, width, height));
}
} // namespace

QvVerticalSmoothProgressBar::QvVerticalSmoothProgressBar(qreal width, qreal height, qreal value,
                                                         qreal markValue, QWidget* parent)
    : QWidget(parent)
    , _width(width)
    , _height(height)
    , _value(value)
    , _markValue(markValue)
    , _borderRadius(width / 8)
    , _animated(value)
{
    _animation.setDuration(kAnimationMs);
    _animation.setEasingCurve(easeInOut());
    // Every animation frame goes through setAnimated, so the drawing and the signal follow the
    // eased value.
    connect(&_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setAnimated(v.toReal()); });
    setFixedSize(sizeHint());
}

QSize QvVerticalSmoothProgressBar::sizeHint() const
{
    return {int(std::ceil(_width)), int(std::ceil(_height))};
}

void QvVerticalSmoothProgressBar::setValue(qreal value)
{
    if (value == _value)
        return;
    const qreal previous = _value;
    _value = value;
    // The animation starts from the previous wanted value rather than from the fraction on screen,
    // so a value given mid-animation restarts from the old target.
    _animation.stop();
    _animation.setStartValue(previous);
    _animation.setEndValue(value);
    _animation.start();
}

void QvVerticalSmoothProgressBar::setMarkValue(qreal markValue)
{
    if (markValue == _markValue)
        return;
    const QRectF before = markRect();
    _markValue = markValue;
    // Both the old and the new mark bands are repainted, each grown by one pixel above and below.
    update(before.united(markRect()).toAlignedRect().adjusted(0, -1, 0, 1));
}

void QvVerticalSmoothProgressBar::setBarSize(qreal width, qreal height)
{
    if (width == _width && height == _height)
        return;
    _width = width;
    _height = height;
    _borderRadius = width / 8;
    setFixedSize(sizeHint());
    _background = QPixmap();
    update();
}

void QvVerticalSmoothProgressBar::setAnimated(qreal v)
{
    const qreal oldTop = fillTop();
    _animated = v;
    const qreal newTop = fillTop();
    emit animatedValueChanged(v);
    // The signal is sent even when the fill top does not move, for instance while both values are
    // clamped above 1.
    if (oldTop == newTop)
        return;
    // The fill moved between the two tops; the mark drawn over it is repainted with it.
    const qreal top = qMin(oldTop, newTop);
    const qreal bottom = qMax(oldTop, newTop);
    update(QRectF(0, top, _width, bottom - top).toAlignedRect().adjusted(0, -1, 0, 1));
}

qreal QvVerticalSmoothProgressBar::fillTop() const
{
    // Values outside 0 to 1 are clamped. At a height of 100, a fraction of 0.25 puts the top at 75
    // and a fraction of 1.5 puts it at 0.
    const qreal h = std::clamp(_animated, 0.0, 1.0) * _height;
    return _height - h;
}

QRectF QvVerticalSmoothProgressBar::markRect() const
{
    return band(_width, _height, _markValue * _height, kMarkHeight);
}

void QvVerticalSmoothProgressBar::resizeEvent(QResizeEvent*)
{
    _background = QPixmap();
}

void QvVerticalSmoothProgressBar::renderLayers()
{
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(_width, _height) * dpr).toSize();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, _width, _height), _borderRadius, _borderRadius);
    auto layer = [&](const QColor& c) {
        QPixmap pm(px);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, c);
        return pm;
    };
    _background = layer(kBackgroundColor);
    _fill = layer(kFillColor);
    _mark = layer(kMarkColor);
}

void QvVerticalSmoothProgressBar::paintEvent(QPaintEvent*)
{
    // The layers are rebuilt when absent or when drawn at another pixel ratio. renderLayers
    // redraws all three, so testing the background alone is enough.
    if (_background.isNull() || !qFuzzyCompare(_background.devicePixelRatioF(), devicePixelRatioF()))
        renderLayers();
    QPainter p(this);
    p.drawPixmap(0, 0, _background);

    // Each layer is the whole rounded shape in its colour; drawing a band of it
    // gives the clipped fill or mark without a clip path.
    const qreal dpr = _background.devicePixelRatioF();
    auto blit = [&](const QPixmap& pm, const QRectF& r) {
        if (r.height() <= 0)
            return;
        // Source coordinates are device pixels of the layer, hence the scaling by its ratio.
        const QRectF src(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
        p.drawPixmap(r, pm, src);
    };
    const qreal top = fillTop();
    blit(_fill, QRectF(0, top, _width, _height - top));
    // A negative mark is left out.
    if (_markValue >= 0)
        blit(_mark, markRect());
}

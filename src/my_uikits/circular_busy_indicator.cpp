/*
 * Draws a ring whose arc grows and shrinks as it turns. A looping animation drives a phase from 0
 * to 1, and paintEvent turns that phase into arc angles. The animation starts when the widget is
 * shown and stops when it is hidden or destroyed.
 */
#include "my_uikits/circular_busy_indicator.h"

#include "my_uikits/qv_kit_style.h"

#include <QPainter>

#include <cmath>

namespace {
// One cycle of the indeterminate ring: the arc grows and shrinks while it turns.
constexpr int kCycleMs = 1333 * 2;
}

CircularBusyIndicator::CircularBusyIndicator(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , _caption(caption)
{
    setFixedSize(kSize, kSize);
    setFont(QvKitStyle::font(12));
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    _animation.setDuration(kCycleMs);
    // A loop count of -1 repeats until the animation is stopped.
    _animation.setLoopCount(-1);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _phase = v.toReal();
        update();
    });
}

CircularBusyIndicator::~CircularBusyIndicator()
{
    _animation.stop();
}

void CircularBusyIndicator::setCaption(const QString& caption)
{
    if (caption == _caption)
        return;
    _caption = caption;
    update();
}

void CircularBusyIndicator::showEvent(QShowEvent*)
{
    _animation.start();
}

void CircularBusyIndicator::hideEvent(QHideEvent*)
{
    _animation.stop();
}

void CircularBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kStrokeWidth / 2;
    const QRectF ring(half, half, kSize - kStrokeWidth, kSize - kStrokeWidth);

    // Two sweeps per cycle: the head runs ahead, then the tail catches up.
    const qreal t = std::fmod(_phase * 2, 1.0);
    const qreal grow = t < 0.5 ? t * 2 : 1.0;
    const qreal shrink = t < 0.5 ? 0.0 : (t - 0.5) * 2;
    const qreal ease = [](qreal x) { return x * x * (3 - 2 * x); }(grow);
    const qreal easeTail = [](qreal x) { return x * x * (3 - 2 * x); }(shrink);
    const qreal rotation = _phase * 720;
    const qreal head = rotation + ease * 270;
    const qreal tail = rotation + easeTail * 270;
    // Keeps at least 10 degrees, so the arc stays visible when the tail reaches the head.
    const qreal span = qMax<qreal>(10, head - tail);

    p.setPen(QPen(kColor, kStrokeWidth, Qt::SolidLine, Qt::FlatCap));
    // Qt counts sixteenths of a degree counterclockwise from 3 o'clock: 90 - tail starts the arc
    // at 12 o'clock, and the negative span runs clockwise.
    p.drawArc(ring, int((90 - tail) * 16), int(-span * 16));

    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, _caption);
}

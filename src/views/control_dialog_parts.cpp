/*
 * Custom-painted pieces of the control dialog: a text line scaled to fill a fixed box, a bordered
 * frame with a grey label on the left and a value (or a gear) on the right, an endless
 * indeterminate progress bar, an on/off switch and a selectable antenna button, plus painted arrow
 * and gear icons. The switch and the antenna button only report taps through callbacks; what they
 * show changes only through `setOn` and `setSelected`, so the owning dialog keeps the real state.
 * Each setter returns early on an unchanged value to avoid needless repaints.
 */
#include "views/control_dialog_parts.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

// ---------------------------------------------------------------------------
// FittedValueText

FittedValueText::FittedValueText(qreal width, qreal height, QWidget* parent)
    : QWidget(parent), _width(width), _height(height)
{
    // Fractional sizes are rounded up so the whole box fits the widget.
    setFixedSize(int(std::ceil(width)), int(std::ceil(height)));
}

void FittedValueText::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    update();
}

QSize FittedValueText::sizeHint() const
{
    return {int(std::ceil(_width)), int(std::ceil(_height))};
}

void FittedValueText::paintEvent(QPaintEvent*)
{
    if (_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    // Lay the text out at a large size and scale the whole line box down into
    // ours, proportions kept: the line's height (not just the glyphs) is fitted.
    const QFont f = QvKitStyle::monoFont(100, true);
    const QFontMetricsF fm(f);
    const qreal tw = fm.horizontalAdvance(_text);
    const qreal th = fm.height();
    if (tw <= 0 || th <= 0)
        return;
    // The smaller factor keeps proportions: a 200 x 50 box and a 600 x 120 line give s =
    // min(0.333, 0.417) = 0.333, a 200 x 40 line.
    const qreal s = std::min(_width / tw, _height / th);
    // Centres the scaled line; in that example the y offset is (50 - 40) / 2 = 5 and x stays 0.
    p.translate((_width - tw * s) / 2, (_height - th * s) / 2);
    p.scale(s, s);
    p.setFont(f);
    p.setPen(Qt::white);
    // The pen is at the baseline, so the line box starts at y = 0 before scaling.
    p.drawText(QPointF(0, fm.ascent()), _text);
}

// ---------------------------------------------------------------------------
// FixedFrame

FixedFrame::FixedFrame(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), _label(label), _value(value)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height depends only on fonts and constants, not on the value, so fixing it once is
    // enough; the width follows the value through the size hint.
    setFixedHeight(sizeHint().height());
}

void FixedFrame::setValue(const QString& value)
{
    if (value == _value)
        return;
    _value = value;
    // The width hint depends on the value, so the layout is asked to re-measure.
    updateGeometry();
    update();
}

QSize FixedFrame::sizeHint() const
{
    const QFontMetricsF label(QvKitStyle::font(kLabelFontSize));
    const QFontMetricsF value(QvKitStyle::monoFont(kValueFontSize));
    // An empty value reserves a square of the value font size, the room the gear is painted in.
    const qreal valueWidth = _value.isEmpty() ? kValueFontSize : value.horizontalAdvance(_value);
    // The extra 2 is the 1 px border on each side.
    const qreal w = 2 * kPaddingX + label.horizontalAdvance(_label) + kGap + valueWidth + 2;
    const qreal h = 2 * kPaddingY + kBaseline + std::max(label.descent(), value.descent()) + 2;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

QSize FixedFrame::minimumSizeHint() const
{
    return sizeHint();
}

void FixedFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(kBorderColour, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    // The 1 is the border, matching the 2 added in the size hint.
    const qreal baseline = 1 + kPaddingY + kBaseline;
    const QFont labelFont = QvKitStyle::font(kLabelFontSize);
    p.setFont(labelFont);
    p.setPen(QColor(Qt::gray));
    p.drawText(QPointF(1 + kPaddingX, baseline), _label);

    const qreal right = width() - 1 - kPaddingX;
    if (_value.isEmpty()) {
        const qreal side = kValueFontSize;
        // The gear square ends at the right padding, its bottom 3 px below the baseline.
        ControlDialogIcons::paintGear(p, QRectF(right - side, baseline - side + 3, side, side), Qt::white);
        return;
    }
    const QFont valueFont = QvKitStyle::monoFont(kValueFontSize);
    const QFontMetricsF fm(valueFont);
    p.setFont(valueFont);
    p.setPen(Qt::white);
    // The value is right-aligned by measuring its advance in the same font it is drawn with.
    p.drawText(QPointF(right - fm.horizontalAdvance(_value), baseline), _value);
}

void FixedFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Only the left button is consumed; the point is in this widget's coordinates.
        emit pressed(event->position().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// DuvProgressLine

DuvProgressLine::DuvProgressLine(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    _sweep.setStartValue(0.0);
    _sweep.setEndValue(1.0);
    _sweep.setDuration(kSweepMs);
    // A loop count of -1 repeats the sweep until it is stopped.
    _sweep.setLoopCount(-1);
    connect(&_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void DuvProgressLine::setRunning(bool running)
{
    if (running == isRunning())
        return;
    if (running)
        _sweep.start();
    else
        _sweep.stop();
    update();
}

void DuvProgressLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath track;
    track.addRoundedRect(r, kRadius, kRadius);
    QColor dim = kColour;
    dim.setAlphaF(0.25);
    p.fillPath(track, dim);
    // A stopped line shows only the dimmed track.
    if (!isRunning())
        return;
    // A segment of a third of the line runs in from the left and out at the right.
    const qreal t = _sweep.currentValue().toDouble();
    const qreal seg = r.width() / 3;
    // At t = 0 the segment sits just left of the line, at t = 1 just past its right end; for a 300
    // px line, seg is 100 and t = 0.5 gives x = 100, the middle third.
    const qreal x = -seg + t * (r.width() + seg);
    // Clipping to the track cuts the moving segment at the rounded ends while it enters and
    // leaves.
    p.setClipPath(track);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, 0, seg, r.height()), kRadius, kRadius);
    p.fillPath(bar, kColour);
}

// ---------------------------------------------------------------------------
// ControlledSwitch

ControlledSwitch::ControlledSwitch(std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), _onToggle(std::move(onToggle))
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
}

void ControlledSwitch::setOn(bool on)
{
    if (on == _on)
        return;
    _on = on;
    update();
}

void ControlledSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off before release does nothing; the switch never flips itself, the
    // callback must call `setOn`.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()
        && _onToggle)
        _onToggle();
    QWidget::mouseReleaseEvent(event);
}

void ControlledSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    // On: filled track with the thumb 4 px in from the right, its diameter 8 px less than the
    // track's height.
    if (_on) {
        p.setPen(Qt::NoPen);
        p.setBrush(kActiveTrack);
        p.drawRoundedRect(track, r, r);
        const qreal d = track.height() - 8;
        p.setBrush(kActiveThumb);
        p.drawEllipse(QRectF(track.right() - 4 - d, track.top() + 4, d, d));
    } else {
        p.setPen(QPen(QColor::fromRgba(0xFF899294), 2));
        p.setBrush(QColor::fromRgba(0xFF333B3D));
        p.drawRoundedRect(track.adjusted(1, 1, -1, -1), r - 1, r - 1);
        const qreal d = track.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFF899294));
        p.drawEllipse(QRectF(track.left() + (track.height() - d) / 2, track.top() + (track.height() - d) / 2, d, d));
    }
}

// ---------------------------------------------------------------------------
// AntennaChoiceButton

AntennaChoiceButton::AntennaChoiceButton(const QString& label, QSizeF size, std::function<void()> onTap,
                                         QWidget* parent)
    : QWidget(parent), _label(label), _size(size), _onTap(std::move(onTap))
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

QSize AntennaChoiceButton::sizeHint() const
{
    // A fractional size is rounded to whole pixels, and the constructor fixes the widget at that
    // size.
    return {int(std::lround(_size.width())), int(std::lround(_size.height()))};
}

void AntennaChoiceButton::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    update();
}

QColor AntennaChoiceButton::fillColour() const
{
    return _selected ? VorelColors::highlight() : kIdleFill;
}

void AntennaChoiceButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Taps count on release inside the button, as with the switch; selection changes only through
    // `setSelected`.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
    QWidget::mouseReleaseEvent(event);
}

void AntennaChoiceButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(box, fillColour());
    p.setFont(QvKitStyle::font(kFontSize));
    p.setPen(_selected ? VorelColors::onHighlight() : kIdleText);
    p.drawText(rect(), Qt::AlignCenter, _label);
}

// ---------------------------------------------------------------------------
// Icons

namespace ControlDialogIcons {

namespace {
QIcon arrow(bool up, const QColor& colour)
{
    // Drawn at 64 px and wrapped in an icon, which scales it to the size asked for.
    constexpr int side = 64;
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // A stem with an arrow head, like the usual "arrow upward" glyph.
    const qreal top = 12, bottom = 52, mid = side / 2.0;
    if (up) {
        // The stem stops 2 px short of the tip so its round cap stays behind the head's apex.
        p.drawLine(QPointF(mid, bottom), QPointF(mid, top + 2));
        p.drawPolyline(QPolygonF({QPointF(mid - 17, top + 17), QPointF(mid, top), QPointF(mid + 17, top + 17)}));
    } else {
        p.drawLine(QPointF(mid, top), QPointF(mid, bottom - 2));
        p.drawPolyline(
            QPolygonF({QPointF(mid - 17, bottom - 17), QPointF(mid, bottom), QPointF(mid + 17, bottom - 17)}));
    }
    p.end();
    QIcon icon(pm);
    return icon;
}
} // namespace

QIcon arrowUp(const QColor& colour)
{
    return arrow(true, colour);
}

QIcon arrowDown(const QColor& colour)
{
    return arrow(false, colour);
}

void paintGear(QPainter& p, const QRectF& box, const QColor& colour)
{
    // Save and restore keep the caller's painter state; `FixedFrame::paintEvent` goes on painting
    // after this.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    const qreal r = std::min(box.width(), box.height()) / 2;
    const qreal outer = r * 0.95, inner = r * 0.72, hole = r * 0.32;
    constexpr int teeth = 8;
    QPainterPath gear;
    // 32 vertices, four per tooth, one every 11.25 degrees; indices 1 and 2 of each four sit at
    // the outer radius.
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rise, top, fall, gap, a quarter of its pitch each.
        const qreal a = (i / (teeth * 4.0)) * 2 * std::numbers::pi;
        const bool high = (i % 4 == 1) || (i % 4 == 2);
        const qreal rr = high ? outer : inner;
        const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    gear.addEllipse(c, hole, hole);
    // With odd-even filling the inner circle becomes a hole through the gear.
    gear.setFillRule(Qt::OddEvenFill);
    p.fillPath(gear, colour);
    p.restore();
}

} // namespace ControlDialogIcons

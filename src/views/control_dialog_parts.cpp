#include "views/control_dialog_parts.h"

#include "my_uikits/qv_kit_style.h"

#include <QFontMetricsF>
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
    const qreal s = std::min(_width / tw, _height / th);
    p.translate((_width - tw * s) / 2, (_height - th * s) / 2);
    p.scale(s, s);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QPointF(0, fm.ascent()), _text);
}

// ---------------------------------------------------------------------------
// FixedFrame

FixedFrame::FixedFrame(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), _label(label), _value(value)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void FixedFrame::setValue(const QString& value)
{
    if (value == _value)
        return;
    _value = value;
    updateGeometry();
    update();
}

QSize FixedFrame::sizeHint() const
{
    const QFontMetricsF label(QvKitStyle::font(kLabelFontSize));
    const QFontMetricsF value(QvKitStyle::monoFont(kValueFontSize));
    const qreal valueWidth = _value.isEmpty() ? kValueFontSize : value.horizontalAdvance(_value);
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

    const qreal baseline = 1 + kPaddingY + kBaseline;
    const QFont labelFont = QvKitStyle::font(kLabelFontSize);
    p.setFont(labelFont);
    p.setPen(QColor(Qt::gray));
    p.drawText(QPointF(1 + kPaddingX, baseline), _label);

    const qreal right = width() - 1 - kPaddingX;
    if (_value.isEmpty()) {
        const qreal side = kValueFontSize;
        ControlDialogIcons::paintGear(p, QRectF(right - side, baseline - side + 3, side, side), Qt::white);
        return;
    }
    const QFont valueFont = QvKitStyle::monoFont(kValueFontSize);
    const QFontMetricsF fm(valueFont);
    p.setFont(valueFont);
    p.setPen(Qt::white);
    p.drawText(QPointF(right - fm.horizontalAdvance(_value), baseline), _value);
}

// ---------------------------------------------------------------------------
// Icons

namespace ControlDialogIcons {

namespace {
QIcon arrow(bool up, const QColor& colour)
{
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
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    const qreal r = std::min(box.width(), box.height()) / 2;
    const qreal outer = r * 0.95, inner = r * 0.72, hole = r * 0.32;
    constexpr int teeth = 8;
    QPainterPath gear;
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
    gear.setFillRule(Qt::OddEvenFill);
    p.fillPath(gear, colour);
    p.restore();
}

} // namespace ControlDialogIcons

/*
 * Draws a round close button. Hovering sets a flag that paintEvent reads to fill the circle, and
 * the stored callback runs on the button's clicked signal.
 */
#include "my_uikits/circular_button.h"

#include "my_uikits/qv_icons.h"
#include "my_uikits/vorel_colors.h"

#include <QPainter>

CircularButton::CircularButton(std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent)
    , _onPressed(std::move(onPressed))
{
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // clicked fires on release over the button; an empty callback is skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
}

QColor CircularButton::circleColor() const
{
    return _hovered ? VorelColors::highlight() : QColor(Qt::transparent);
}

void CircularButton::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    _hovered = true;
    update();
}

void CircularButton::leaveEvent(QEvent* e)
{
    QAbstractButton::leaveEvent(e);
    _hovered = false;
    update();
}

void CircularButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(circleColor());
        p.drawEllipse(QRectF(0, 0, kDiameter, kDiameter));
    }
    // Centers the 30 px icon in the 34 px circle, leaving 2 px on each side.
    const qreal off = (kDiameter - kIconSize) / 2.0;
    QvIcons::paintClose(p, QRectF(off, off, kIconSize, kIconSize), Qt::white);
}

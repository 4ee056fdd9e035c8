/*
 * A square icon button with rounded corners and a size fixed at construction. Its enabled state,
 * and so its background colour, follows whether an action is set. Hover and press are shown by a
 * light veil painted over the background.
 */
#include "my_uikits/qv_floating_action_button.h"

#include "my_uikits/vorel_colors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

QvFloatingActionButton::QvFloatingActionButton(qreal size, std::function<void()> onPressed,
                                               const QIcon& icon, QWidget* parent)
    : QAbstractButton(parent)
    , _size(size)
{
    setIcon(icon);
    // The size is rounded up, so a fractional size still fits the painted square.
    const int s = int(std::ceil(size));
    setFixedSize(s, s);
    // The icon takes 60% of the side, capped at 24. A size of 56 gives 24, and a size of 30 gives
    // 18.
    const int iconSide = qMin(24, qRound(size * 0.6));
    setIconSize(QSize(iconSide, iconSide));
    // WA_Hover makes the widget repaint as the pointer enters and leaves, which the hover veil
    // needs.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    setOnPressed(std::move(onPressed));
}

void QvFloatingActionButton::setOnPressed(std::function<void()> onPressed)
{
    _onPressed = std::move(onPressed);
    setEnabled(bool(_onPressed));
}

QColor QvFloatingActionButton::backgroundColor() const
{
    return isEnabled() ? VorelColors::highlight() : VorelColors::kDisabledGrey;
}

QSize QvFloatingActionButton::sizeHint() const
{
    const int s = int(std::ceil(_size));
    return {s, s};
}

void QvFloatingActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, _size, _size), kRadius, kRadius);
    p.fillPath(shape, backgroundColor());
    // The veil is 16% while pressed and 8% while only hovered. A disabled button gets no veil.
    if (isEnabled() && (isDown() || underMouse())) {
        QColor veil = VorelColors::onHighlight();
        veil.setAlphaF(isDown() ? 0.16 : 0.08);
        p.fillPath(shape, veil);
    }
    const QSize is = iconSize();
    // Centres the icon's box in the square, rounding to whole pixels.
    const QRect ir(qRound((_size - is.width()) / 2), qRound((_size - is.height()) / 2), is.width(), is.height());
    icon().paint(&p, ir, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

/*
 * Draws a pill-shaped button with a fixed label that flips between two colors on a timer while
 * blinking. Each tick of _timer calls toggle, which flips _isHighlighted and animates _mix toward
 * 0 or 1. paintEvent blends the background and label colors by _mix. Setting the press callback
 * also sets the enabled state, and a press reaches the callback only while the blink timer is
 * idle.
 */
#include "my_uikits/qv_blinking_button.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"
#include "utils/time_scale.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr qreal kDefaultFontSize = 14;
constexpr int kDefaultWidth = 64;
constexpr int kDefaultHeight = 40;

// Blends each channel and alpha linearly: t = 0 gives a, t = 1 gives b, and 0.5 gives the
// midpoint.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
} // namespace

QvBlinkingButton::QvBlinkingButton(bool blinking, std::function<void()> onPressed, std::optional<QSizeF> size,
                                   QWidget* parent)
    : QAbstractButton(parent)
    , _blinking(false)
    , _size(size)
    , _fontSize(kDefaultFontSize)
{
    setText(kLabel);
    setCursor(Qt::PointingHandCursor);
    if (_size) {
        // Height is capped at kMaxHeight before the font size is derived from it, so a tall
        // request cannot enlarge the label past that cap.
        _size->setHeight(qMin(_size->height(), kMaxHeight));
        _fontSize = kFontFactor * _size->height();
        setFixedSize(int(std::ceil(_size->width())), int(std::ceil(_size->height())));
    }
    setFont(QvKitStyle::font(_fontSize, QFont::Medium));

    // The blink interval passes through orvane::scaledMs.
    _timer.setInterval(orvane::scaledMs(kBlinkMs));
    connect(&_timer, &QTimer::timeout, this, &QvBlinkingButton::toggle);
    _colorAnimation.setDuration(kColorAnimationMs);
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // Control points (0.42, 0) and (0.58, 1) give an ease-in-out fade.
    ease.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    _colorAnimation.setEasingCurve(ease);
    connect(&_colorAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _mix = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &QvBlinkingButton::onPress);

    setOnPressed(std::move(onPressed));
    // _blinking was left false in the initializer; it is set here, once the timer interval and the
    // signal connections are in place.
    setBlinking(blinking);
}

QvBlinkingButton::~QvBlinkingButton()
{
    _timer.stop();
    _colorAnimation.stop();
}

void QvBlinkingButton::setOnPressed(std::function<void()> onPressed)
{
    _onPressed = std::move(onPressed);
    // With no callback, the button is disabled and painted grey.
    setEnabled(bool(_onPressed));
    update();
}

void QvBlinkingButton::setBlinking(bool blinking)
{
    _blinking = blinking;
    if (blinking) {
        if (!_timer.isActive())
            _timer.start();
    } else {
        _timer.stop();
        // Fades back only when the button was left highlighted.
        if (_isHighlighted) {
            _isHighlighted = false;
            animateTo(false);
        }
    }
}

void QvBlinkingButton::onPress()
{
    if (!_onPressed)
        return;
    // While the blink timer runs, a press does not reach the callback; it only makes sure a
    // blinking button keeps its timer going.
    if (!_timer.isActive())
        _onPressed();
    if (_blinking && !_timer.isActive())
        _timer.start();
}

void QvBlinkingButton::toggle()
{
    _isHighlighted = !_isHighlighted;
    animateTo(_isHighlighted);
}

void QvBlinkingButton::animateTo(bool highlighted)
{
    _colorAnimation.stop();
    // Starting from the current _mix lets a reversal mid-fade continue from the color on screen
    // instead of jumping.
    _colorAnimation.setStartValue(_mix);
    _colorAnimation.setEndValue(highlighted ? 1.0 : 0.0);
    _colorAnimation.start();
}

QColor QvBlinkingButton::backgroundColor() const
{
    if (!isEnabled())
        return VorelColors::kDisabledGrey;
    // Follows the target state _isHighlighted, not the blended color that paintEvent draws
    // mid-fade.
    return _isHighlighted ? VorelColors::onHighlight() : VorelColors::highlight();
}

QColor QvBlinkingButton::labelColor() const
{
    return _isHighlighted ? QColor(Qt::black) : QColor(Qt::white);
}

QSize QvBlinkingButton::sizeHint() const
{
    if (_size)
        return {int(std::ceil(_size->width())), int(std::ceil(_size->height()))};
    const QFontMetrics fm(font());
    // At least 64 px wide, or the label width plus a 24 px margin; the height is fixed at 40.
    return {qMax(kDefaultWidth, fm.horizontalAdvance(kLabel) + 24), kDefaultHeight};
}

void QvBlinkingButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, r.height() / 2, r.height() / 2);

    QColor bg;
    QColor fg;
    if (!isEnabled()) {
        bg = VorelColors::kDisabledGrey;
        fg = QColor::fromRgba(0x61FFFFFF);
    } else {
        bg = mix(VorelColors::highlight(), VorelColors::onHighlight(), _mix);
        fg = mix(Qt::white, Qt::black, _mix);
    }
    p.fillPath(shape, bg);
    if (isEnabled() && isDown()) {
        QColor veil = fg;
        // While the button is pressed, a 12% veil of the label color is laid over the fill.
        veil.setAlphaF(0.12);
        p.fillPath(shape, veil);
    }

    // The label is scaled down to fit when the button is narrow.
    QFont f = font();
    const QFontMetricsF fm(f);
    const qreal avail = r.width() - 8;
    const qreal textW = fm.horizontalAdvance(kLabel);
    if (textW > avail && avail > 0) {
        // A 64 px button leaves 56 px, so a 70 px label at pixel size 20 shrinks to size 16; qMax
        // keeps the size at 1 or more.
        f.setPixelSize(qMax(1, int(f.pixelSize() * avail / textW)));
    }
    p.setFont(f);
    p.setPen(fg);
    p.drawText(r, Qt::AlignCenter, kLabel);
}

/*
 * Shows one digit that counts 0 to 9 while the widget is visible. A looping animation sweeps a
 * real value from 0 to 10 once per kCycleMs, and its slot floors that value to a digit, asking for
 * a repaint only when the digit changes. paintEvent draws currentText() centred in the chosen
 * colour. A show starts the animation and a hide stops it.
 */
#include "my_uikits/qv_loading_text.h"

#include <QPainter>

#include <cmath>

QvLoadingText::QvLoadingText(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , _colour(colour)
{
    setFont(font);
    _animation.setStartValue(0.0);
    _animation.setEndValue(10.0);
    _animation.setDuration(kCycleMs);
    _animation.setLoopCount(-1);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Floor then modulo keeps the digit in 0..9: 7.9 gives 7, and the end value 10.0 would
        // give 0.
        const int digit = int(std::floor(v.toReal())) % 10;
        if (digit == _digit)
            return;
        _digit = digit;
        update();
    });
}

QvLoadingText::~QvLoadingText()
{
    _animation.stop();
}

QSize QvLoadingText::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QLatin1Char('0')), fm.height()};
}

void QvLoadingText::showEvent(QShowEvent*)
{
    _animation.start();
}

void QvLoadingText::hideEvent(QHideEvent*)
{
    _animation.stop();
}

void QvLoadingText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(_colour);
    p.drawText(rect(), Qt::AlignCenter, currentText());
}

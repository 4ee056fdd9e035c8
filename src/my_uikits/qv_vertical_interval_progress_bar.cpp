/*
 * Draws a column of rounded blocks, lit from the bottom up to a shown value that moves toward a
 * wanted value by one block per timer tick. setValue and setLevel set the wanted value and start
 * the timer. Each onTick then moves the shown value through setDisplay, which repaints only the
 * blocks that change, and the timer stops once the two values match. Painting copies from two
 * cached pixmaps, one with every block unlit and one with every block lit, split at the gap above
 * the highest lit block. A change of size, block count or width drops the cache, so the next paint
 * rebuilds it.
 */
#include "my_uikits/qv_vertical_interval_progress_bar.h"

#include "utils/time_scale.h"

#include <QPainter>
#include <QPen>

#include <cmath>

QvVerticalIntervalProgressBar::QvVerticalIntervalProgressBar(int value, int blockCount, qreal width,
                                                             QWidget* parent)
    : QWidget(parent)
    , _value(value)
    , _blockCount(qMax(0, blockCount))
    , _width(width)
{
    _timer.setInterval(orvane::scaledMs(kDefaultStepMs));
    connect(&_timer, &QTimer::timeout, this, &QvVerticalIntervalProgressBar::onTick);
    reCalculateSize();
    // The shown value starts at 0, so a positive initial value is climbed to block by block rather
    // than shown at once.
    _displayValue = 0;
    _stepDirection = 1;
    if (_value > 0)
        _startUpdateTimer();
}

QvVerticalIntervalProgressBar::~QvVerticalIntervalProgressBar()
{
    _cancelTimer();
}

void QvVerticalIntervalProgressBar::reCalculateSize()
{
    // Block geometry scales with the bar width. For a width of 20, a block is 12.1 high with 1.8
    // of padding and corner radius, so 5 blocks need a height of ceil(5 × 13.9) = 70.
    _blockHeight = 0.605 * _width;
    _blockPadding = 0.09 * _width;
    _blockBorderRadius = 0.09 * _width;
    const QSize s = sizeHint();
    if (size() != s)
        setFixedSize(s);
}

void QvVerticalIntervalProgressBar::_startUpdateTimer()
{
    _timer.start();
}

void QvVerticalIntervalProgressBar::_cancelTimer()
{
    _timer.stop();
}

void QvVerticalIntervalProgressBar::onTick()
{
    // Steps only while the shown value has not yet reached the wanted one in the current
    // direction, and the tick that finds them equal stops the timer. Going from 0 to 3, the ticks
    // show 1, 2 and 3, and a fourth tick stops the timer.
    if ((_stepDirection > 0 && _displayValue < _value) || (_stepDirection < 0 && _displayValue > _value))
        setDisplay(_displayValue + _stepDirection);
    else
        _cancelTimer();
}

void QvVerticalIntervalProgressBar::setDisplay(int v)
{
    if (v == _displayValue)
        return;
    // The changed blocks are indices lo to hi − 1, clamped to the blocks that exist. Going from 1
    // to 3 repaints blocks 1 and 2. A change lying wholly above the block count repaints nothing
    // but still emits the signal.
    const int lo = std::clamp(qMin(v, _displayValue), 0, _blockCount);
    const int hi = std::clamp(qMax(v, _displayValue), 0, _blockCount);
    _displayValue = v;
    // Only the blocks that changed colour need painting.
    if (lo != hi) {
        QRectF r;
        for (int i = lo; i < hi; ++i)
            r |= blockRect(i);
        update(r.toAlignedRect());
    }
    emit displayValueChanged(v);
}

void QvVerticalIntervalProgressBar::setValue(int value)
{
    _cancelTimer();
    const int previous = _value;
    _value = value;
    // The display first snaps to the previous wanted value and then steps from there. A bar still
    // climbing toward 5 that is given 3 jumps to 5 and walks down to 3. An equal value is simply
    // shown, with no timer.
    setDisplay(previous);
    if (value < previous) {
        _stepDirection = -1;
    } else if (value > previous) {
        _stepDirection = 1;
    } else {
        setDisplay(value);
        return;
    }
    _startUpdateTimer();
}

void QvVerticalIntervalProgressBar::setLevel(int level)
{
    // Only a change of the unknown state forces a full repaint. An unknown level is still passed
    // on as a wanted value of 0.
    const bool unknown = level < 0;
    if (unknown != _unknown) {
        _unknown = unknown;
        update();
    }
    setValue(std::max(level, 0));
}

void QvVerticalIntervalProgressBar::setBlockCount(int blockCount)
{
    blockCount = qMax(0, blockCount);
    if (blockCount == _blockCount)
        return;
    _blockCount = blockCount;
    // Clearing the unlit pixmap is what makes the next paint call renderStatic, which rebuilds
    // both layers.
    _unlit = QPixmap();
    reCalculateSize();
    update();
}

void QvVerticalIntervalProgressBar::setBarWidth(qreal width)
{
    if (qFuzzyCompare(width, _width))
        return;
    _width = width;
    _unlit = QPixmap();
    reCalculateSize();
    update();
}

QRectF QvVerticalIntervalProgressBar::blockRect(int index) const
{
    // Index 0 is the bottom block. With 5 blocks of width 20, block 0 sits in row 4 at top 4 ×
    // 13.9 + 1.8 = 57.4, and block 4 sits at top 1.8.
    const int row = _blockCount - 1 - index; // highest index at the top
    const qreal top = row * (_blockHeight + _blockPadding) + _blockPadding;
    return {0, top, _width, _blockHeight};
}

QSize QvVerticalIntervalProgressBar::sizeHint() const
{
    return {int(std::ceil(_width)), int(std::ceil(_blockCount * (_blockHeight + _blockPadding)))};
}

void QvVerticalIntervalProgressBar::resizeEvent(QResizeEvent*)
{
    _unlit = QPixmap();
}

void QvVerticalIntervalProgressBar::renderStatic()
{
    // Each layer is the widget's size in device pixels, so blits from it stay sharp on scaled
    // screens.
    const qreal dpr = devicePixelRatioF();
    auto layer = [&](const QColor& c) {
        QPixmap pm((QSizeF(size()) * dpr).toSize());
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (int i = 0; i < _blockCount; ++i)
            p.drawRoundedRect(blockRect(i), _blockBorderRadius, _blockBorderRadius);
        return pm;
    };
    _unlit = layer(kUnlitColor);
    _lit = layer(kLitColor);
}

void QvVerticalIntervalProgressBar::paintEvent(QPaintEvent*)
{
    if (_unknown) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An unknown level draws outlines only. The half-pixel inset on each side keeps the
        // 1-pixel pen inside each block.
        p.setPen(QPen(kUnlitColor, 1));
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < _blockCount; ++i)
            p.drawRoundedRect(blockRect(i).adjusted(0.5, 0.5, -0.5, -0.5), _blockBorderRadius, _blockBorderRadius);
        return;
    }
    // The cache is rebuilt when it is absent or when the screen's pixel ratio no longer matches
    // the one it was drawn at.
    if (_unlit.isNull() || !qFuzzyCompare(_unlit.devicePixelRatioF(), devicePixelRatioF()))
        renderStatic();
    QPainter p(this);
    const int lit = std::clamp(_displayValue, 0, _blockCount);
    // Lit blocks are the bottom ones: everything below the gap over the highest lit block.
    const qreal split = lit == 0 ? height() : blockRect(lit - 1).top() - _blockPadding / 2;
    const qreal dpr = _unlit.devicePixelRatioF();
    const QRectF top(0, 0, width(), split);
    const QRectF bottom(0, split, width(), height() - split);
    if (top.height() > 0)
        p.drawPixmap(top, _unlit, QRectF(0, 0, top.width() * dpr, top.height() * dpr));
    if (bottom.height() > 0)
        p.drawPixmap(bottom, _lit, QRectF(0, split * dpr, bottom.width() * dpr, bottom.height() * dpr));
}

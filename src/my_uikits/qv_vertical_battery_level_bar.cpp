/*
 * Draws a fixed-size vertical battery meter with up to five lit blocks, all its dimensions derived
 * from the block width and height. litBlocks and colorForLevel turn a level into a block count and
 * its colour. paintEvent blits a per-count pixmap from picture(), which renders the outline, body,
 * lit blocks and contact once for the current size and pixel ratio. setLevel repaints only when
 * the lit count changes, and a resize discards the pixmaps.
 */
#include "my_uikits/qv_vertical_battery_level_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

// Padding and corner radius are each 0.118 of the block width and the contact is 0.176; the
// contact's margin centres it, so a width of 10 gives padding 1.18, contact 1.76 and margin 4.12.
QvVerticalBatteryLevelBar::QvVerticalBatteryLevelBar(qreal blockHeight, int level, qreal blockWidth,
                                                     QWidget* parent)
    : QWidget(parent)
    , _level(level)
    , _blockWidth(blockWidth)
    , _blockHeight(blockHeight)
    , _blockPadding(0.118 * blockWidth)
    , _blockBorderRadius(0.118 * blockWidth)
    , _contactWidth(0.176 * blockWidth)
    , _marginContact((blockWidth - 0.176 * blockWidth) / 2)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QSizeF s = meterSize();
    // Sizes round up, so the meter always fits the widget.
    setFixedSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

int QvVerticalBatteryLevelBar::litBlocks(int level)
{
    // Levels outside 1..5 light nothing, so 0, negatives and 7 all give 0.
    return (level > 0 && level <= kBlockCount) ? level : 0;
}

std::optional<QColor> QvVerticalBatteryLevelBar::colorForLevel(int level)
{
    switch (litBlocks(level)) {
    case 0: return std::nullopt;
    case 1: return kRed;
    case 2: return kYellow;
    // Three to five lit blocks are green.
    default: return kGreen;
    }
}

void QvVerticalBatteryLevelBar::setLevel(int level)
{
    if (level == _level)
        return;
    // Only the lit count is compared: going from 7 to 0 stores the level but asks for no repaint,
    // as both light nothing.
    const bool looksSame = litBlocks(level) == litBlocks(_level);
    _level = level;
    if (!looksSame)
        update();
}

// Outline and inner padding are each one blockPadding wide; the top margin of
// one blockPadding leaves room for the contact.
QSizeF QvVerticalBatteryLevelBar::meterSize() const
{
    const qreal p = _blockPadding;
    // The width is the block plus two padding on each side. The height adds the gaps between
    // blocks, two padding at top and bottom, and the contact's padding. Block width 10 and height
    // 4 give 14.72 x 30.62, a 15 x 31 widget.
    return {_blockWidth + 4 * p, kBlockCount * _blockHeight + (kBlockCount - 1) * p + 4 * p + p};
}

QRectF QvVerticalBatteryLevelBar::blockRect(int i) const
{
    const qreal p = _blockPadding;
    const int row = kBlockCount - 1 - i; // block 4 at the top
    // Block 4 sits at row 0, three padding from the top (contact, outline, inner padding); each
    // lower row adds one block height plus one padding.
    const qreal top = p /*margin*/ + 2 * p + row * (_blockHeight + p);
    return {2 * p, top, _blockWidth, _blockHeight};
}

QSize QvVerticalBatteryLevelBar::sizeHint() const
{
    const QSizeF s = meterSize();
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void QvVerticalBatteryLevelBar::resizeEvent(QResizeEvent*)
{
    // Cached pictures are sized to the widget, so any resize makes them stale.
    _pictures = {};
}

const QPixmap& QvVerticalBatteryLevelBar::picture(int lit)
{
    QPixmap& pm = _pictures[size_t(lit)];
    const qreal dpr = devicePixelRatioF();
    // A cached picture is reused only at the same device pixel ratio; on a screen with another
    // ratio it is redrawn.
    if (!pm.isNull() && qFuzzyCompare(pm.devicePixelRatioF(), dpr))
        return pm;
    pm = QPixmap((QSizeF(size()) * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);

    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal pad = _blockPadding;
    const QSizeF s = meterSize();
    // The body starts one padding down, leaving the top strip for the contact.
    const QRectF body(0, pad, s.width(), s.height() - pad);
    const qreal radius = 2 * _blockBorderRadius;

    // Outline ring, then the body inside it; unlit blocks are transparent, so the body shows.
    p.setBrush(kOutlineColor);
    p.drawRoundedRect(body, radius, radius);
    p.setBrush(kBodyColor);
    // The inner corner follows the outer one less the outline width, never below zero.
    const qreal inner = qMax<qreal>(0, radius - pad);
    p.drawRoundedRect(body.adjusted(pad, pad, -pad, -pad), inner, inner);

    if (const auto colour = colorForLevel(lit)) {
        p.setBrush(*colour);
        for (int i = 0; i < lit; ++i)
            p.drawRoundedRect(blockRect(i), _blockBorderRadius, _blockBorderRadius);
    }

    // Contact across the top, drawn over the body.
    p.setBrush(kOutlineColor);
    // The contact spans the width less its margin on each side and fills the top strip.
    p.drawRect(QRectF(_marginContact, 0, s.width() - 2 * _marginContact, pad));
    return pm;
}

void QvVerticalBatteryLevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture(litBlocks(_level)));
}

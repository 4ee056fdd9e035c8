/*
 * Picks the main window's first size from the screen's frame and scale factor, limits a wanted
 * size to the available area without going below a minimum, and centres a window on that area. The
 * three functions are independent and share only the size constants, so a caller can size first,
 * fit next and place last.
 */
#include "utils/window_size.h"

#include <algorithm>
#include <cmath>

InitialWindowSize initialWindowSize(std::optional<QSizeF> screenFrame, qreal scaleFactor)
{
    // A missing screen or a scale factor that is zero, negative or NaN (the negated comparison
    // catches NaN) skips scaling: physical and logical are both 1400 x 830.
    if (!screenFrame || !(scaleFactor > 0))
        return {QSizeF(kDefaultWindowSize), kDefaultWindowSize};

    // Each axis is chosen on its own, so a 1280 x 1024 frame gives 1000 wide and 830 high.
    const qreal width = screenFrame->width() < kDefaultWindowSize.width() ? kSmallWindowSize.width()
                                                                           : kDefaultWindowSize.width();
    const qreal height = screenFrame->height() < kDefaultWindowSize.height()
        ? kSmallWindowSize.height()
        : kDefaultWindowSize.height();
    const QSizeF physical(width * scaleFactor, height * scaleFactor);
    // Dividing by the same factor undoes the scaling, so logical ends up as the rounded unscaled
    // size: at 1.5, 1000 becomes 1500 physical and 1000 logical.
    const QSize logical(static_cast<int>(std::lround(physical.width() / scaleFactor)),
                        static_cast<int>(std::lround(physical.height() / scaleFactor)));
    return {physical, logical};
}

QSize fitWindowToScreen(const QSize& wanted, const QSize& available, const QSize& minimum)
{
    if (available.isEmpty())
        return wanted;
    // The minimum is applied last and so beats the available area: wanted 1400 x 830 on 1280 x 650
    // gives 1280 x 680.
    return wanted.boundedTo(available).expandedTo(minimum);
}

QRect centredWindowRect(const QSize& windowSize, const QRect& available)
{
    // Integer halving of the spare room, which is negative when the window is larger than the
    // area.
    int x = available.x() + (available.width() - windowSize.width()) / 2;
    int y = available.y() + (available.height() - windowSize.height()) / 2;
    // The clamp keeps the top-left corner inside the area; a too-large window then overflows only
    // to the right and bottom.
    x = std::max(x, available.x());
    y = std::max(y, available.y());
    return QRect(QPoint(x, y), windowSize);
}

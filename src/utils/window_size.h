#pragma once

#include <QRect>
#include <QSize>
#include <QSizeF>

#include <optional>

// The main window's first size, taken from the screen that holds it.
//
// The size rule works on the screen's full frame in physical pixels: 1000 if
// the frame is narrower than 1400, else 1400; 750 if it is lower than 830,
// else 830; both multiplied by the scale factor. Qt measures windows in
// logical pixels, so the same size goes to Qt divided by the scale factor.
struct InitialWindowSize {
    QSizeF physical; // what the operator's screen shows, in device pixels
    QSize logical;   // what Qt is given
};

// The first size on a screen lower or narrower than the default size.
inline constexpr QSize kSmallWindowSize{1000, 750};
inline constexpr QSize kDefaultWindowSize{1400, 830};
// The smallest the window goes: a 1366 x 768 laptop leaves about 700 pixels
// under its panel and the window's title bar; the pages fit this size.
inline constexpr QSize kMinWindowSize{1000, 680};
// What a window manager's title bar and frame take above and around the
// window's inside, left free when the first size is fitted to the screen.
inline constexpr QSize kWindowFrameAllowance{0, 40};

// `screenFrame`: the full frame of the screen in physical pixels, or nullopt
// when no screen is reported (the size then stays 1400 x 830, unscaled).
InitialWindowSize initialWindowSize(std::optional<QSizeF> screenFrame, qreal scaleFactor);

// The size rule can ask for more than the screen has (a 1920 x 1080 screen at
// 150 % is 1280 x 720 logical pixels and gets 1400 x 830); the window is then
// made as large as the available area, never smaller than the minimum size.
QSize fitWindowToScreen(const QSize& wanted, const QSize& available, const QSize& minimum = kMinWindowSize);

// The window's place: centred on the available area; a window larger than
// that area keeps its top-left corner (and so its title bar) on the screen.
QRect centredWindowRect(const QSize& windowSize, const QRect& available);

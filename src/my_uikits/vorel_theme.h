#pragma once

#include <QPalette>
#include <QString>

class QApplication;

// The console's dark theme: Fusion style, a palette from the colour scheme
// (vorel_colors.h), the default text size and the scroll bars. Applied once
// at start-up; widget tests and the gallery apply it the same way.
void applyVorelTheme(QApplication& app);

// The pieces, for tests and for widgets that build their own palettes.
QPalette vorelPalette();
QString vorelStyleSheet();

namespace VorelTheme {
inline constexpr int kScrollBarThickness = 12;
inline constexpr int kScrollThumbRadius = 4;
inline constexpr int kScrollThumbMinLength = 100;
inline constexpr int kBodyTextPixelSize = 14;
} // namespace VorelTheme

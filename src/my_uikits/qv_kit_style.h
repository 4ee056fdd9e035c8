#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// Fonts and colours shared by the kit's controls. Sizes are logical pixels, as
// the design gives them.
namespace QvKitStyle {

// The family of the monospaced font for numbers on screen ("Noto Mono"),
// or the system's fixed font when it is not installed.
QString monoFamily();

QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
QFont monoFont(qreal pixelSize, bool bold = false);

} // namespace QvKitStyle

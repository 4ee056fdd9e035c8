/*
 * Builds the kit's fonts from logical pixel sizes.
 */
#include "my_uikits/qv_kit_style.h"

#include "my_uikits/vorel_fonts.h"

#include <QFontDatabase>

namespace QvKitStyle {

QString monoFamily()
{
    return VorelFonts::mono(14).family();
}

QFont font(qreal pixelSize, QFont::Weight weight)
{
    QFont f;
    // Sizes are rounded to whole pixels and kept at least 1: 0.4 becomes 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

QFont monoFont(qreal pixelSize, bool bold)
{
    QFont f = VorelFonts::mono(qMax(1, qRound(pixelSize)));
    f.setBold(bold);
    return f;
}

} // namespace QvKitStyle

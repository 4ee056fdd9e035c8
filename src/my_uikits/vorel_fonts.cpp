#include "my_uikits/vorel_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace VorelFonts {

bool hasNotoMono()
{
    static const bool found = QFontDatabase::families().contains(QString::fromLatin1(kMonoFamily));
    return found;
}

QFont mono(int pixelSize)
{
    QFont font;
    if (hasNotoMono()) {
        font = QFont(QString::fromLatin1(kMonoFamily));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize > 0 ? pixelSize : 14);
    return font;
}

} // namespace VorelFonts

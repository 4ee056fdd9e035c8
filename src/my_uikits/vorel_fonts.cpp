/*
 * Registers the packaged mono faces with the application once and builds monospaced fonts from
 * that family, or else from the system fixed-pitch font. mono() registers through hasNotoMono(),
 * so callers need no set-up order.
 */
#include "my_uikits/vorel_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace VorelFonts {

int registerPackagedFonts()
{
    // Runs only on the first call; a file counts only when its font id is non-negative.
    static const int registered = [] {
        int n = 0;
        for (const char* file : kPackagedFonts)
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
                ++n;
        return n;
    }();
    return registered;
}

bool hasNotoMono()
{
    static const bool found = [] {
        registerPackagedFonts();
        return QFontDatabase::families().contains(QString::fromLatin1(kMonoFamily));
    }();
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
    // A size of zero or below falls back to 14 px.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 14);
    return font;
}

} // namespace VorelFonts

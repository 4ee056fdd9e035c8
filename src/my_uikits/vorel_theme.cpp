#include "my_uikits/vorel_theme.h"

#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_fonts.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

namespace {
// `c` at `alpha` laid over the surface, as an opaque colour: Fusion builds
// gradients from the button colour and turns translucent ones white.
QColor overSurface(const QColor& c, qreal alpha)
{
    const QColor s = VorelColors::kSurface;
    auto mix = [alpha](int below, int above) { return qRound(below + (above - below) * alpha); };
    return QColor(mix(s.red(), c.red()), mix(s.green(), c.green()), mix(s.blue(), c.blue()));
}
} // namespace

QPalette vorelPalette()
{
    using namespace VorelColors;
    QPalette p;
    p.setColor(QPalette::Window, kBackground);
    p.setColor(QPalette::WindowText, kOnBackground);
    // Fields and lists sit a shade above the window so that their edges show.
    p.setColor(QPalette::Base, overSurface(kOnSurface, 0.06));
    p.setColor(QPalette::AlternateBase, kSecondaryContainer);
    p.setColor(QPalette::Text, kOnSurface);
    p.setColor(QPalette::PlaceholderText, kOnSurfaceVariant);
    p.setColor(QPalette::Button, kSurfaceVariant);
    p.setColor(QPalette::ButtonText, kOnSurface);
    p.setColor(QPalette::BrightText, kError);
    p.setColor(QPalette::Highlight, highlight());
    p.setColor(QPalette::HighlightedText, kOnPrimaryContainer);
    p.setColor(QPalette::Link, kPrimary);
    p.setColor(QPalette::LinkVisited, kTertiary);
    p.setColor(QPalette::ToolTipBase, kInverseSurface);
    p.setColor(QPalette::ToolTipText, kOnInverseSurface);
    // Fusion draws its frames and bevels from these.
    p.setColor(QPalette::Light, kOutline.darker(150));
    p.setColor(QPalette::Midlight, kSurfaceVariant);
    p.setColor(QPalette::Mid, kOutlineVariant);
    p.setColor(QPalette::Dark, kOutlineVariant.darker(130));
    p.setColor(QPalette::Shadow, kShadow);

    // Disabled content: the scheme's on-colours at 38 %, as the design's
    // toolkit shows them.
    const QColor disabledText = overSurface(kOnSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                      QPalette::HighlightedText, QPalette::PlaceholderText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, overSurface(kOnSurface, 0.12));
    p.setColor(QPalette::Disabled, QPalette::Highlight, overSurface(kOnSurface, 0.12));
    return p;
}

QString vorelStyleSheet()
{
    using namespace VorelTheme;
    // The thumb keeps its colour and size in every state and can be dragged;
    // the bar has no arrow buttons and a transparent track.
    return QStringLiteral(
               "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; border: none; }"
               "QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; border: none; }"
               "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: %4px; }"
               "QScrollBar::handle:horizontal { background: %2; border-radius: %3px; min-width: %4px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(kScrollBarThickness)
        .arg(VorelColors::kScrollThumb.name(QColor::HexRgb))
        .arg(kScrollThumbRadius)
        .arg(kScrollThumbMinLength);
}

void applyVorelTheme(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(vorelPalette());
    VorelFonts::registerPackagedFonts();
    QFont font = QApplication::font();
    font.setPixelSize(VorelTheme::kBodyTextPixelSize);
    QApplication::setFont(font);
    app.setStyleSheet(vorelStyleSheet());
}

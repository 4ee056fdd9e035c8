#pragma once

#include <QColor>

// The console's dark colour scheme. Controls take their highlight colour from
// primaryContainer, falling back to primary; offline address labels use
// errorContainer.
namespace VorelColors {

inline const QColor kPrimary = QColor::fromRgba(0xFF4DD9E6);
inline const QColor kOnPrimary = QColor::fromRgba(0xFF213032);
inline const QColor kPrimaryContainer = QColor::fromRgba(0xFF2A6670);
inline const QColor kOnPrimaryContainer = QColor::fromRgba(0xFFEBF2F4);
inline const QColor kSecondary = QColor::fromRgba(0xFFB1CBCF);
inline const QColor kOnSecondary = QColor::fromRgba(0xFF1C3437);
inline const QColor kSecondaryContainer = QColor::fromRgba(0xFF324B4E);
inline const QColor kOnSecondaryContainer = QColor::fromRgba(0xFFCDE7EB);
inline const QColor kTertiary = QColor::fromRgba(0xFFB8C6EA);
inline const QColor kOnTertiary = QColor::fromRgba(0xFF22304C);
inline const QColor kTertiaryContainer = QColor::fromRgba(0xFF394764);
inline const QColor kOnTertiaryContainer = QColor::fromRgba(0xFFD8E2FF);
inline const QColor kError = QColor::fromRgba(0xFFFFB4AB);
inline const QColor kOnError = QColor::fromRgba(0xFF690005);
inline const QColor kErrorContainer = QColor::fromRgba(0xFF93000A);
inline const QColor kOnErrorContainer = QColor::fromRgba(0xFFFFDAD6);
inline const QColor kBackground = QColor::fromRgba(0xFF191C1D);
inline const QColor kSurface = QColor::fromRgba(0xFF191C1D);
inline const QColor kOnBackground = QColor::fromRgba(0xFFE0E3E3);
inline const QColor kOnSurface = QColor::fromRgba(0xFFE0E3E3);
inline const QColor kSurfaceVariant = QColor::fromRgba(0xFF3F484A);
inline const QColor kOnSurfaceVariant = QColor::fromRgba(0xFFBEC8C9);
inline const QColor kOutline = QColor::fromRgba(0xFF899294);
inline const QColor kOutlineVariant = QColor::fromRgba(0xFF3F484A);
inline const QColor kShadow = QColor::fromRgba(0xFF000000);
inline const QColor kScrim = QColor::fromRgba(0xFF000000);
inline const QColor kInverseSurface = QColor::fromRgba(0xFFE0E3E3);
inline const QColor kOnInverseSurface = QColor::fromRgba(0xFF191C1D);
inline const QColor kInversePrimary = QColor::fromRgba(0xFF006971);
inline const QColor kSurfaceTint = QColor::fromRgba(0xFF4DD9E6);
inline const QColor kScrollThumb = QColor::fromRgba(0xFF47B2CD);

// The highlight colour of the kit's controls.
inline QColor highlight() { return kPrimaryContainer.isValid() ? kPrimaryContainer : kPrimary; }
// The text colour on the highlight.
inline QColor onHighlight() { return kOnPrimaryContainer.isValid() ? kOnPrimaryContainer : kOnPrimary; }
// A disabled control: black at 26 % opacity.
inline const QColor kDisabledGrey = QColor::fromRgba(0x42000000);
// Warnings (mute button while muted, warning snack bar).
inline const QColor kAmber = QColor::fromRgba(0xFFFFC107);
} // namespace VorelColors

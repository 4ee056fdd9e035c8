#include "my_uikits/qv_kit_style.h"

#include <QFontDatabase>

namespace QvKitStyle {

QString monoFamily()
{
    static const QString family = [] {
        const QString wanted = QStringLiteral("Noto Mono");
        if (QFontDatabase::hasFamily(wanted))
            return wanted;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QFont font(qreal pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

QFont monoFont(qreal pixelSize, bool bold)
{
    QFont f(monoFamily());
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setBold(bold);
    return f;
}

} // namespace QvKitStyle

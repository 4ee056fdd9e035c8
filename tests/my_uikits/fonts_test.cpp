// The packaged numeral font: both faces register under one family, so bold
// numbers come from the Bold face, not from a thickened Regular.

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <gtest/gtest.h>

TEST(VorelFonts, PackagedNotoMonoHasARealBoldFaceOfTheSameWidth)
{
    EXPECT_EQ(VorelFonts::registerPackagedFonts(), 2);
    ASSERT_TRUE(VorelFonts::hasNotoMono());
    const QStringList styles = QFontDatabase::styles(QStringLiteral("Noto Mono"));
    EXPECT_TRUE(styles.contains(QStringLiteral("Bold"))) << styles.join(QStringLiteral(", ")).toStdString();

    const QFont regular = QvKitStyle::monoFont(20);
    const QFont bold = QvKitStyle::monoFont(20, true);
    EXPECT_EQ(QFontInfo(regular).family(), QStringLiteral("Noto Mono"));
    EXPECT_EQ(QFontInfo(bold).family(), QStringLiteral("Noto Mono"));
    EXPECT_EQ(QRawFont::fromFont(regular).styleName(), QStringLiteral("Regular"));
    EXPECT_EQ(QRawFont::fromFont(bold).styleName(), QStringLiteral("Bold")) << "a real face, not a synthetic bold";
    // One design: bold digits take exactly the room of regular ones.
    const QString digits = QStringLiteral("0123456789");
    EXPECT_EQ(QFontMetrics(bold).horizontalAdvance(digits), QFontMetrics(regular).horizontalAdvance(digits));
}

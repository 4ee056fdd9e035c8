/*
 * Paints push buttons in two looks, filled and outlined, with colours taken from the kind and the
 * enabled state, and builds them with their action attached. A button starts disabled, and
 * setOnPressed enables it exactly when an action is given; a click then calls that action. The
 * factory functions only create the widget, attach the action and, for a filled button, give it a
 * fixed size when one is passed.
 */
#include "my_uikits/vorel_button_factory.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHeight = 40;
constexpr int kPaddingH = 24;
constexpr int kPaddingIcon = 16;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
const QColor kDisabledText = QColor::fromRgba(0x61E0E3E3); // onSurface at 38 %
} // namespace

QvKitButton::QvKitButton(Kind kind, const QString& text, const QIcon& icon, QWidget* parent)
    : QPushButton(icon, text, parent)
    , _kind(kind)
{
    setFont(QvKitStyle::font(VorelButtonFactory::kFontSize, QFont::Medium));
    setIconSize(QSize(kIconSize, kIconSize));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QPushButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    // The button stays disabled until an action arrives; the builders pass theirs straight to
    // setOnPressed.
    setEnabled(false);
}

void QvKitButton::setOnPressed(std::function<void()> onPressed)
{
    _onPressed = std::move(onPressed);
    setEnabled(bool(_onPressed));
}

QColor QvKitButton::backgroundColor() const
{
    if (!isEnabled())
        return VorelColors::kDisabledGrey;
    return _kind == Kind::filled ? VorelColors::highlight() : VorelColors::onHighlight();
}

QColor QvKitButton::textColor() const
{
    if (!isEnabled())
        return kDisabledText;
    return _kind == Kind::filled ? VorelColors::onHighlight() : VorelColors::highlight();
}

QColor QvKitButton::outlineColor() const
{
    return isEnabled() ? VorelColors::highlight() : VorelColors::kDisabledGrey;
}

QSize QvKitButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const bool withIcon = !icon().isNull();
    // Without an icon, the text gets 24 on each side. With one, it gets 16 before the icon, the
    // 18-wide icon, an 8 gap and 24 after the text. A text 50 wide gives 98 and 116 respectively,
    // both above the 64 minimum, at a fixed height of 40.
    int w = fm.horizontalAdvance(text()) + 2 * kPaddingH;
    if (withIcon)
        w = fm.horizontalAdvance(text()) + kPaddingIcon + kIconSize + kIconGap + kPaddingH;
    return {qMax(64, w), kHeight};
}

void QvKitButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres. A filled button's radius of
    // half its height rounds its ends fully.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = _kind == Kind::filled ? r.height() / 2 : VorelButtonFactory::kOutlinedRadius;

    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, backgroundColor());
    // Hover and press feedback: the text colour laid thinly over the background.
    if (isEnabled() && (isDown() || underMouse())) {
        QColor veil = textColor();
        // The veil is stronger while pressed than while only hovered.
        veil.setAlphaF(isDown() ? 0.12 : 0.08);
        p.fillPath(shape, veil);
    }
    if (_kind == Kind::outlined) {
        p.setPen(QPen(outlineColor(), 1));
        p.drawPath(shape);
    }

    const QFontMetrics fm(font());
    const int textW = fm.horizontalAdvance(text());
    const bool withIcon = !icon().isNull();
    const int contentW = textW + (withIcon ? kIconSize + kIconGap : 0);
    // Icon and text are centred as one block. In a button 116 wide with a 50-wide text and an
    // icon, the block is 76 wide, so the icon sits at x 20 and the text at x 46.
    qreal x = (width() - contentW) / 2.0;
    if (withIcon) {
        const QRect ir(int(x), (height() - kIconSize) / 2, kIconSize, kIconSize);
        icon().paint(&p, ir, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += kIconSize + kIconGap;
    }
    p.setPen(textColor());
    p.setFont(font());
    p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

QvKitButton* VorelButtonFactory::buildFilledButton(const QString& text, std::optional<QSize> size,
                                                   const QIcon& icon, std::function<void()> onPressed,
                                                   QWidget* parent)
{
    auto* b = new QvKitButton(QvKitButton::Kind::filled, text, icon, parent);
    b->setOnPressed(std::move(onPressed));
    // Without a size, the button keeps its size hint.
    if (size)
        b->setFixedSize(*size);
    return b;
}

QvKitButton* VorelButtonFactory::buildOutlinedButton(const QString& text, const QIcon& icon,
                                                     std::function<void()> onPressed, QWidget* parent)
{
    auto* b = new QvKitButton(QvKitButton::Kind::outlined, text, icon, parent);
    b->setOnPressed(std::move(onPressed));
    return b;
}

QvFloatingActionButton* VorelButtonFactory::buildIconFAB(qreal size, const QIcon& icon,
                                                         std::function<void()> onPressed, QWidget* parent)
{
    return new QvFloatingActionButton(size, std::move(onPressed), icon, parent);
}

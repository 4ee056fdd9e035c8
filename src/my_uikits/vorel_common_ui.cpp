/*
 * Builds the console's small shared widgets and menus. There is a painted mute button that calls
 * its tap action on a left click released inside it, and a coloured label that shows a loading
 * indicator until it has text and shrinks long text to fit. There is also an address label whose
 * font is scaled to fill its box. Each widget sets a fixed size from its own size hint and
 * repaints itself when a setter changes what it shows. The VorelCommonUI functions create these
 * widgets and popup menus whose actions carry 1-based item numbers, which valueOf reads back from
 * a chosen action.
 */
#include "my_uikits/vorel_common_ui.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_loading_text.h"
#include "my_uikits/vorel_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// ---- mute button -------------------------------------------------------------

QvMuteButton::QvMuteButton(bool isMuted, bool disabled, qreal size, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , _isMuted(isMuted)
    , _disabled(disabled)
    , _size(size)
    , _onTap(std::move(onTap))
{
    setFixedSize(sizeHint());
    setToolTip(toolTipFor(_isMuted));
    // A disabled button shows the plain arrow and an active one the pointing hand; setDisabled
    // keeps the cursor in step.
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QSize QvMuteButton::sizeHint() const
{
    const int s = int(std::ceil(_size));
    return {s, s};
}

void QvMuteButton::setMuted(bool muted)
{
    if (muted == _isMuted)
        return;
    _isMuted = muted;
    setToolTip(toolTipFor(_isMuted));
    update();
}

void QvMuteButton::setDisabled(bool disabled)
{
    if (disabled == _disabled)
        return;
    _disabled = disabled;
    // Dropping the pressed state means a press begun before the button was disabled cannot end in
    // a tap.
    _pressed = false;
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QColor QvMuteButton::backgroundColor() const
{
    if (_disabled)
        return VorelColors::kDisabledGrey;
    return _isMuted ? VorelColors::kAmber : VorelColors::highlight();
}

void QvMuteButton::mousePressEvent(QMouseEvent* e)
{
    // Ignored presses pass on to the parent widget.
    if (_disabled || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    _pressed = true;
    update();
}

void QvMuteButton::mouseReleaseEvent(QMouseEvent* e)
{
    const bool wasPressed = _pressed;
    _pressed = false;
    update();
    // A tap needs a press that started here, the left button, and a release inside the button, so
    // dragging off the button cancels the tap.
    if (_disabled || !wasPressed || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    if (_onTap)
        _onTap();
}

QString QvMuteButton::toolTipFor(bool muted)
{
    return muted ? QStringLiteral("Muted. Click to unmute.") : QStringLiteral("Mute this channel");
}

void QvMuteButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = 0.75;
    // The 0.75 inset keeps the 1.5-wide rim stroke inside the widget.
    const QRectF box(inset, inset, _size - 2 * inset, _size - 2 * inset);
    QPainterPath shape;
    shape.addRoundedRect(box, _size / 6, _size / 6);
    // A button in the kit's look: filled, with a lighter rim on top that
    // lifts it off the strip; pressed, it darkens instead.
    p.fillPath(shape, backgroundColor());
    if (_pressed)
        p.fillPath(shape, QColor(0, 0, 0, 60));
    else if (!_disabled)
        p.strokePath(shape, QPen(QColor(255, 255, 255, 70), 1.5));

    // A microphone: struck through only while the channel is muted.
    const QColor ink = _disabled ? QColor(255, 255, 255, 97)
        : _isMuted                ? VorelColors::kBackground
                                  : VorelColors::onHighlight();
    // The microphone is drawn on a grid of 24 units across the button. At a size of 48, one unit
    // is 2 pixels, so the capsule spans x 19 to 29 and y 8 to 28.
    const qreal u = _size / 24;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(9.5 * u, 4 * u, 5 * u, 10 * u), 2.5 * u, 2.5 * u);
    p.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(7 * u, 11 * u);
    cup.cubicTo(7 * u, 18 * u, 17 * u, 18 * u, 17 * u, 11 * u);
    p.drawPath(cup);
    p.drawLine(QPointF(12 * u, 16.5 * u), QPointF(12 * u, 19.5 * u));
    p.drawLine(QPointF(9 * u, 19.5 * u), QPointF(15 * u, 19.5 * u));
    if (_isMuted) {
        // The stroke is cut out of the microphone first, so it reads on either
        // side of it (the see-through disabled fill would only darken).
        if (!_disabled) {
            p.setPen(QPen(backgroundColor(), 4.2 * u, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5.5 * u, 4.5 * u), QPointF(18.5 * u, 20 * u));
        }
        p.setPen(QPen(ink, 2 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5 * u, 4.5 * u), QPointF(18.5 * u, 20 * u));
    }
}

// ---- colour-background label -------------------------------------------------

namespace {
// Space kept free at either end of a coloured label's text, and the smallest
// size a long text is shrunk to.
constexpr qreal kTextInset = 3;
constexpr int kMinTextSize = 8;
} // namespace

QvColorBgLabel::QvColorBgLabel(qreal width, std::optional<QString> text, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , _width(width)
    , _text(std::move(text))
    , _colour(colour)
    , _loading(new QvLoadingText(QvKitStyle::monoFont(16), Qt::black, this))
{
    setFont(QvKitStyle::font(16));
    setFixedSize(sizeHint());
    // The loading indicator covers the whole label and is shown only while there is no text.
    _loading->setGeometry(rect());
    _loading->setVisible(!_text);
}

QSize QvColorBgLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QFontMetrics mono(QvKitStyle::monoFont(16));
    // Taking the taller of the two fonts keeps the height the same whether the loading text or the
    // reading is shown.
    return {int(std::ceil(_width)), qMax(fm.height(), mono.height())};
}

bool QvColorBgLabel::isLoading() const
{
    return !_text.has_value();
}

void QvColorBgLabel::setText(std::optional<QString> text)
{
    // Comparing the optionals also tells a loading state apart from an empty text.
    if (text == _text)
        return;
    _text = std::move(text);
    _loading->setVisible(!_text);
    update();
}

void QvColorBgLabel::setColor(const QColor& colour)
{
    if (colour == _colour)
        return;
    _colour = colour;
    update();
}

QFont QvColorBgLabel::textFont() const
{
    QFont f = font();
    if (!_text)
        return f;
    // A long reading (an exponent, a unit) shrinks to keep its ends clear.
    const qreal room = width() - 2 * kTextInset;
    // The font may be sized in pixels or in points, and the shrinking keeps to whichever unit it
    // has.
    const bool pixels = f.pixelSize() > 0;
    qreal size = pixels ? f.pixelSize() : f.pointSizeF();
    // Shrinks one unit at a time and stops at 8, even if the text still overflows. With a width of
    // 60, the text must fit in 54.
    while (size > kMinTextSize && QFontMetricsF(f).horizontalAdvance(*_text) > room) {
        size = std::max<qreal>(kMinTextSize, size - 1);
        if (pixels)
            f.setPixelSize(int(size));
        else
            f.setPointSizeF(size);
    }
    return f;
}

void QvColorBgLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(shape, _colour);
    if (_text) {
        p.setPen(Qt::black);
        p.setFont(textFont());
        p.drawText(rect(), Qt::AlignCenter, *_text);
    }
}

// ---- address label -----------------------------------------------------------

QvAddressLabel::QvAddressLabel(const QString& text, qreal width, qreal height, const QColor& colour,
                               QWidget* parent)
    : QWidget(parent)
    , _text(text)
    , _width(width)
    , _height(height)
    , _colour(colour)
{
    setFixedSize(sizeHint());
}

QSize QvAddressLabel::sizeHint() const
{
    return {int(std::ceil(_width)), int(std::ceil(_height))};
}

void QvAddressLabel::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    update();
}

void QvAddressLabel::setColor(const QColor& colour)
{
    if (colour == _colour)
        return;
    _colour = colour;
    update();
}

QFont QvAddressLabel::textFont() const
{
    // Fill the box height, then shrink until the text also fits the width.
    QFont f = QvKitStyle::monoFont(100, true);
    const QFontMetricsF fm(f);
    const qreal h = fm.height();
    // An empty text is sized as two digits, and a width of at least 1 avoids dividing by zero.
    const qreal w = qMax<qreal>(1, fm.horizontalAdvance(_text.isEmpty() ? QStringLiteral("00") : _text));
    const qreal scale = qMin(_height / h, _width * 0.92 / w);
    // The pixel size never drops below 1.
    f.setPixelSize(qMax(1, int(std::floor(100 * scale))));
    return f;
}

void QvAddressLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, _width, _height), 6, 6);
    p.fillPath(shape, _colour);
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, qRound(255 * 0.38))); // the kit's disabled text
    p.setFont(textFont());
    p.drawText(QRectF(0, 0, _width, _height), Qt::AlignCenter, _text);
}

// ---- builders ----------------------------------------------------------------

QvMuteButton* VorelCommonUI::buildMuteButton(bool isMuted, bool disabled, qreal size, std::function<void()> onTap,
                                             QWidget* parent)
{
    return new QvMuteButton(isMuted, disabled, size, std::move(onTap), parent);
}

void VorelCommonUI::updateMuteButton(QWidget* button, bool isMuted, bool disabled)
{
    // Widgets of any other type are left unchanged.
    if (auto* b = qobject_cast<QvMuteButton*>(button)) {
        b->setMuted(isMuted);
        b->setDisabled(disabled);
    }
}

QvColorBgLabel* VorelCommonUI::buildColorBgLabel(qreal width, std::optional<QString> text, const QColor& colour,
                                                 QWidget* parent)
{
    return new QvColorBgLabel(width, std::move(text), colour, parent);
}

QvAddressLabel* VorelCommonUI::buildAddressLabel(const QString& text, qreal width, qreal height,
                                                 const QColor& colour, QWidget* parent)
{
    return new QvAddressLabel(text, width, height, colour, parent);
}

std::pair<QString, QString> VorelCommonUI::alignedMenuPrefixes(const QFont& font)
{
    // "⦿ " and the ideographic space differ in width in most fonts (and their
    // glyphs may come from fallback fonts), so the narrower prefix is widened
    // with thin and hair spaces until both put the entry's text at one x.
    const QFontMetricsF fm(font);
    QString selectedPrefix = kSelectedPrefix;
    QString otherPrefix = kUnselectedPrefix;
    const qreal selectedWidth = fm.horizontalAdvance(selectedPrefix);
    const qreal otherWidth = fm.horizontalAdvance(otherPrefix);
    // narrow is a reference, so the spaces are appended to whichever prefix is narrower; with
    // equal widths, that is otherPrefix.
    QString& narrow = selectedWidth < otherWidth ? selectedPrefix : otherPrefix;
    const qreal target = std::max(selectedWidth, otherWidth);
    for (const QChar space : {QChar(0x2009), QChar(0x200A)}) {
        for (;;) {
            const qreal before = fm.horizontalAdvance(narrow);
            const qreal after = fm.horizontalAdvance(narrow + space);
            // Stops when a space adds no width, which would otherwise loop forever, or when it
            // would pass the wider prefix by more than half a pixel. With a gap from 10 to 14 and
            // thin and hair spaces 3 and 1 wide, one thin and one hair space bring the prefix to
            // 14.
            if (after <= before || after > target + 0.5)
                break;
            narrow += space;
        }
    }
    return {selectedPrefix, otherPrefix};
}

QList<QAction*> VorelCommonUI::createPopupMenuItems(const QStringList& items, int selected, QObject* parent)
{
    QList<QAction*> actions;
    QFont f = menuFont();
    const auto [selectedPrefix, otherPrefix] = alignedMenuPrefixes(f);
    for (int i = 0; i < items.size(); ++i) {
        // Item numbers are 1-based, so selected is compared with i + 1. A selected of -1 leaves
        // every entry unprefixed, and any other unmatched number gives every entry the unselected
        // prefix.
        const int value = i + 1;
        QString text = items[i];
        if (selected != -1)
            text.prepend(value == selected ? selectedPrefix : otherPrefix);
        // The actions belong to parent; createPopupMenu passes the menu, so they go with it.
        auto* a = new QAction(text, parent);
        a->setData(value);
        a->setFont(f);
        actions.append(a);
    }
    return actions;
}

QFont VorelCommonUI::menuFont() { return QvKitStyle::font(kMenuFontSize, QFont::Bold); }

QMenu* VorelCommonUI::createMenu(QWidget* parent, int fontSize)
{
    auto* menu = new QMenu(parent);
    // Both the menu font and the style sheet's item font size come from fontSize. The sheet's
    // equal minimum and maximum heights hold every entry at kMenuItemHeight.
    menu->setFont(QvKitStyle::font(fontSize, QFont::Bold));
    // Entries are black on a light sheet so that the bold black texts read well on the dark theme.
    menu->setStyleSheet(QStringLiteral(
                            "QMenu { background: #E0E3E3; border-radius: 4px; padding: 4px 0px; min-width: 112px; }"
                            "QMenu::item { color: black; font-weight: bold; font-size: %2px;"
                            " min-height: %1px; max-height: %1px; padding: 0px 16px; }"
                            "QMenu::item:selected { background: #C8CDCD; }")
                            .arg(kMenuItemHeight)
                            .arg(fontSize));
    return menu;
}

QMenu* VorelCommonUI::createPopupMenu(const QStringList& items, int selected, QWidget* parent)
{
    auto* menu = createMenu(parent, kMenuFontSize);
    menu->addActions(createPopupMenuItems(items, selected, menu));
    return menu;
}

std::optional<int> VorelCommonUI::valueOf(const QAction* action)
{
    if (!action)
        return std::nullopt;
    bool ok = false;
    // A missing action, or data that does not convert to an int, gives no value.
    const int v = action->data().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

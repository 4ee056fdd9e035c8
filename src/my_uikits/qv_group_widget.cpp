/*
 * A frame with a rounded 1-px border around one child widget, with an optional title drawn over
 * the top border. The layout's margins keep the child clear of the border and the title. frameRect
 * and titleRect set the geometry that both painting and the size hints use.
 */
#include "my_uikits/qv_group_widget.h"

#include "my_uikits/qv_kit_style.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr qreal kTitlePatchPadding = 4;
}

QvGroupWidget::QvGroupWidget(const QString& title, QWidget* child, const QColor& frameColour,
                             const QColor& titleBackground, qreal spacing, QWidget* parent)
    : QWidget(parent)
    , _title(title)
    , _child(child)
    , _frameColour(frameColour)
    , _titleBackground(titleBackground)
{
    setFont(QvKitStyle::font(kTitleFontSize, QFont::Medium));
    auto* layout = new QVBoxLayout(this);
    // The frame starts kTitleAbove below the widget's top so the title can rise above it;
    // the border is 1 wide.
    const auto r = [](qreal v) { return int(std::lround(v)); };
    // With a spacing of 10, the margins are 14 left, 16 top, 11 right and 10 bottom.
    layout->setContentsMargins(r(1 + 13), r(kTitleAbove + 1 + 1.1 * spacing), r(1 + spacing), r(1 + 0.9 * spacing));
    if (child)
        layout->addWidget(child);
}

void QvGroupWidget::setTitle(const QString& title)
{
    // An unchanged title returns early and does not repaint.
    if (title == _title)
        return;
    _title = title;
    update();
}

QRectF QvGroupWidget::frameRect() const
{
    // The half-pixel offset puts the 1-px pen on whole pixel rows and columns.
    return QRectF(0.5, kTitleAbove + 0.5, width() - 1, height() - kTitleAbove - 1);
}

QRectF QvGroupWidget::titleRect() const
{
    const QFontMetricsF fm(font());
    // The patch starts kTitleLeft in and is the text's width plus the padding on each side.
    return {kTitleLeft, 0, fm.horizontalAdvance(_title) + 2 * kTitlePatchPadding, fm.height()};
}

void QvGroupWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_frameColour, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frameRect(), kRadius, kRadius);
    // Without a title, the border is drawn unbroken.
    if (_title.isEmpty())
        return;
    const QRectF tr = titleRect();
    // The patch in the title background hides the border line behind the text.
    p.fillRect(tr, _titleBackground);
    p.setFont(font());
    p.setPen(_frameColour);
    p.drawText(tr, Qt::AlignCenter, _title);
}

// Wide enough for the whole title over the border.
QSize QvGroupWidget::minimumSizeHint() const
{
    QSize s = QWidget::minimumSizeHint();
    // The width leaves the same kTitleLeft margin after the title as before it. With a 60-px
    // patch, the minimum is 84.
    s.setWidth(qMax(s.width(), int(std::ceil(titleRect().right() + kTitleLeft))));
    return s;
}

QSize QvGroupWidget::sizeHint() const
{
    QSize s = QWidget::sizeHint();
    // The preferred width is never smaller than the minimum width.
    s.setWidth(qMax(s.width(), minimumSizeHint().width()));
    return s;
}

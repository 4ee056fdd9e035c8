#include "views/frequency_analysis_parts.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace FrequencyAnalysisParts {

void FramedBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kFrameColor, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameRadius, kFrameRadius);
}

QLabel* text(const QString& t, QWidget* parent, int pixelSize)
{
    auto* l = new QLabel(t, parent);
    l->setFont(QvKitStyle::font(pixelSize));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, VorelColors::kOnSurface);
    l->setPalette(pal);
    return l;
}

QToolButton* arrowButton(Qt::ArrowType arrow, int size, QWidget* parent, std::function<void()> onPressed)
{
    auto* b = new QToolButton(parent);
    b->setArrowType(arrow);
    b->setFixedSize(size, size);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    QObject::connect(b, &QToolButton::clicked, b, std::move(onPressed));
    return b;
}

} // namespace FrequencyAnalysisParts

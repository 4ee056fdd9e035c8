/*
 * Draws a few icons as vector shapes on a 24-unit grid, scaled to fit any box. A QIconEngine wraps
 * each paint function, so that a QIcon can render it at any size and device pixel ratio. The paint
 * functions save and restore the painter, so callers keep their state. The icon functions pair a
 * paint function with a colour.
 */
#include "my_uikits/qv_icons.h"

#include <QIconEngine>
#include <QPainterPath>

#include <functional>

namespace QvIcons {

// Shapes are given on a 24-unit grid, as line icons usually are.
namespace {
QTransform grid(const QRectF& box)
{
    // The scale uses the smaller side, so the shape stays square. A 48×32 box gives a scale of
    // 32/24 and an origin of (8, 0), centring the grid.
    const qreal s = qMin(box.width(), box.height()) / 24.0;
    const QPointF origin = box.center() - QPointF(12 * s, 12 * s);
    return QTransform(s, 0, 0, s, origin.x(), origin.y());
}

class PaintedEngine : public QIconEngine {
public:
    using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    PaintedEngine(Painter paint, QColor colour) : _paint(std::move(paint)), _colour(colour) {}
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = _colour;
        // The disabled mode keeps the colour but scales its alpha by 0.38.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        _paint(*p, rect, c);
        p->restore();
    }
    // The default pixmap is not cleared before painting; start from transparent.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // This is used for high-DPI output. A 24×24 request at scale 2 paints a transparent 48×48
    // pixmap and marks it with ratio 2.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm((QSizeF(size) * scale).toSize());
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, pm.rect(), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    // A clone shares the same paint function and colour.
    QIconEngine* clone() const override { return new PaintedEngine(_paint, _colour); }

private:
    Painter _paint;
    QColor _colour;
};
} // namespace

void paintClose(QPainter& p, const QRectF& box, const QColor& colour)
{
    const QTransform t = grid(box);
    // m11 is the grid's scale, so the pen is 2 grid units wide at any size.
    const qreal s = t.m11();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Square caps extend each stroke by half the pen width beyond its end points.
    p.setPen(QPen(colour, 2 * s, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(t.map(QPointF(6, 6)), t.map(QPointF(18, 18)));
    p.drawLine(t.map(QPointF(18, 6)), t.map(QPointF(6, 18)));
    p.restore();
}

void paintRestart(QPainter& p, const QRectF& box, const QColor& colour)
{
    const QTransform t = grid(box);
    const qreal s = t.m11();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2 * s, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc = t.mapRect(QRectF(5, 6, 14, 14));
    // Angles are in sixteenths of a degree. The arc starts at 100° and runs 290°
    // counter-clockwise, which leaves a 70° gap.
    p.drawArc(arc, 100 * 16, 290 * 16); // open at the top, arrow on the left end
    QPainterPath head;
    // A filled triangle is drawn with no pen, so its edges are not widened by a stroke.
    head.moveTo(t.map(QPointF(12.5, 2.5)));
    head.lineTo(t.map(QPointF(12.5, 9.5)));
    head.lineTo(t.map(QPointF(8, 6)));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
    p.restore();
}

void paintInfo(QPainter& p, const QRectF& box, const QColor& colour)
{
    const QTransform t = grid(box);
    const qreal s = t.m11();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath disc;
    disc.addEllipse(t.mapRect(QRectF(2, 2, 20, 20)));
    QPainterPath mark;
    mark.addRect(t.mapRect(QRectF(11, 10.5, 2, 6.5)));
    mark.addEllipse(t.mapRect(QRectF(10.9, 6.4, 2.2, 2.2)));
    // Subtracting the mark cuts it out of the disc, so whatever lies under the icon shows through
    // it.
    p.drawPath(disc.subtracted(mark));
    Q_UNUSED(s);
    p.restore();
}

void paintPlus(QPainter& p, const QRectF& box, const QColor& colour)
{
    const QTransform t = grid(box);
    const qreal s = t.m11();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2 * s, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(t.map(QPointF(12, 5)), t.map(QPointF(12, 19)));
    p.drawLine(t.map(QPointF(5, 12)), t.map(QPointF(19, 12)));
    p.restore();
}

void paintArrowDown(QPainter& p, const QRectF& box, const QColor& colour)
{
    const QTransform t = grid(box);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath head;
    head.moveTo(t.map(QPointF(7, 10)));
    head.lineTo(t.map(QPointF(17, 10)));
    head.lineTo(t.map(QPointF(12, 15)));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
    p.restore();
}

// QIcon takes ownership of the engine it is given.
QIcon close(const QColor& colour) { return QIcon(new PaintedEngine(paintClose, colour)); }
QIcon restart(const QColor& colour) { return QIcon(new PaintedEngine(paintRestart, colour)); }
QIcon info(const QColor& colour) { return QIcon(new PaintedEngine(paintInfo, colour)); }
QIcon plus(const QColor& colour) { return QIcon(new PaintedEngine(paintPlus, colour)); }
QIcon arrowDown(const QColor& colour) { return QIcon(new PaintedEngine(paintArrowDown, colour)); }

} // namespace QvIcons

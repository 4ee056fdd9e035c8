#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>

// The few line icons the kit draws itself (close, restart, information, plus,
// the menu's down arrow), so
// that they need no image files and stay sharp at every size.
namespace QvIcons {

void paintClose(QPainter& p, const QRectF& box, const QColor& colour);
void paintRestart(QPainter& p, const QRectF& box, const QColor& colour);
void paintInfo(QPainter& p, const QRectF& box, const QColor& colour);
void paintPlus(QPainter& p, const QRectF& box, const QColor& colour);
void paintArrowDown(QPainter& p, const QRectF& box, const QColor& colour);

QIcon close(const QColor& colour = Qt::white);
QIcon restart(const QColor& colour = Qt::white);
QIcon info(const QColor& colour = Qt::white);
QIcon plus(const QColor& colour = Qt::white);
QIcon arrowDown(const QColor& colour = Qt::white);

} // namespace QvIcons

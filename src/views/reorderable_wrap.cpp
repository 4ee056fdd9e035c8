/*
 * Lays out a row of items that wraps onto new lines, and lets the user reorder those items by
 * dragging them. QvWrapLayout places items left to right, breaks to a new line when the next item
 * would pass the right edge, and centres each item vertically in its line. heightForWidth runs the
 * same pass without moving anything. QvReorderableWrap keeps an ordered list of entries, each an
 * item inside a fixed-size box whose mouse events it filters. A left press records the box, moving
 * past the start-drag distance starts the drag, and release calls finishDrag, which only reports
 * the move through onReorder and does not reorder the entries itself.
 */
#include "views/reorderable_wrap.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <vector>

#include "my_uikits/vorel_colors.h"

// ---------------------------------------------------------------- QvWrapLayout

QvWrapLayout::QvWrapLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing)
{
    // Zero margins make items start at the rectangle's corner unless a caller sets other margins.
    setContentsMargins(0, 0, 0, 0);
}

QvWrapLayout::~QvWrapLayout()
{
    // Deleting a QWidgetItem does not delete its widget, so the boxes survive the layout.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void QvWrapLayout::addItem(QLayoutItem* item) { _items.append(item); }
int QvWrapLayout::count() const { return static_cast<int>(_items.size()); }
// QList::value gives nullptr for an index out of range, which is how QLayout finds the end of the
// items.
QLayoutItem* QvWrapLayout::itemAt(int index) const { return _items.value(index); }

QLayoutItem* QvWrapLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.takeAt(index);
}

Qt::Orientations QvWrapLayout::expandingDirections() const { return {}; }
bool QvWrapLayout::hasHeightForWidth() const { return true; }

// The height comes from a dry pass (apply false); the zero height of the rectangle does not affect
// the result.
int QvWrapLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

// The largest item's minimum plus margins, so the layout can shrink to one item per line.
QSize QvWrapLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The real height for a given width comes from heightForWidth, not from this hint.
QSize QvWrapLayout::sizeHint() const { return minimumSize(); }

void QvWrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

// Indexes out of range and moves onto the same place are ignored; invalidate makes the next
// setGeometry place the items again.
void QvWrapLayout::moveItem(int from, int to)
{
    if (from < 0 || from >= _items.size() || to < 0 || to >= _items.size() || from == to)
        return;
    _items.move(from, to);
    invalidate();
}

int QvWrapLayout::doLayout(const QRect& rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // The items of the line being filled; placed once its height is known,
    // each centred in it (a caption beside a taller button lines up with it).
    std::vector<std::pair<QLayoutItem*, QPoint>> line;
    auto placeLine = [&] {
        if (apply)
            for (const auto& [item, at] : line) {
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(at.x(), at.y() + (lineHeight - hint.height()) / 2), hint));
            }
        line.clear();
    };
    for (QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + _hSpacing;
        // Example: the area spans x 0..99, _hSpacing is 6, items are 40 wide. The third item gives
        // nextX 138, and 132 > 100, so it wraps. The lineHeight > 0 check keeps an item wider than
        // the area on a line of its own instead of breaking before it.
        if (nextX - _hSpacing > area.right() + 1 && lineHeight > 0) {
            placeLine();
            x = area.x();
            y += lineHeight + _vSpacing;
            nextX = x + hint.width() + _hSpacing;
            lineHeight = 0;
        }
        line.emplace_back(item, QPoint(x, y));
        x = nextX;
        lineHeight = std::max(lineHeight, hint.height());
    }
    placeLine();
    // y started at area.y(), so the top margin is counted; the bottom margin is added here.
    return y + lineHeight - rect.y() + m.bottom();
}

// ----------------------------------------------------------- QvReorderableWrap

namespace {
// Seen from the pointer: the item under it, or else the nearest one.
constexpr int kMarkerWidth = 4;
// In pixels: a pointer within 48 pixels of the viewport's top or bottom scrolls 18 pixels per
// timer tick.
constexpr int kAutoScrollZone = 48;
constexpr int kAutoScrollStep = 18;
} // namespace

QvReorderableWrap::QvReorderableWrap(QWidget* parent) : QWidget(parent)
{
    _layout = new QvWrapLayout(this);
    _autoScrollTimer = new QTimer(this);
    _autoScrollTimer->setInterval(kAutoScrollMs);
    // The timer runs only between startDrag and finishDrag.
    connect(_autoScrollTimer, &QTimer::timeout, this, [this] { autoScroll(); });
}

// Applied to the existing boxes and kept for the boxes setKeys makes later.
void QvReorderableWrap::setItemMargins(int left, int top)
{
    _marginLeft = left;
    _marginTop = top;
    for (auto& e : _entries)
        if (e.box && e.box->layout())
            e.box->layout()->setContentsMargins(left, top, 0, 0);
}

QStringList QvReorderableWrap::keys() const
{
    QStringList out;
    for (const auto& e : _entries)
        out << e.key;
    return out;
}

QWidget* QvReorderableWrap::itemForKey(const QString& key) const
{
    for (const auto& e : _entries)
        if (e.key == key)
            return e.item;
    return nullptr;
}

int QvReorderableWrap::indexOfKey(const QString& key) const
{
    for (size_t i = 0; i < _entries.size(); ++i)
        if (_entries[i].key == key)
            return static_cast<int>(i);
    return -1;
}

int QvReorderableWrap::indexOfBox(const QWidget* box) const
{
    for (size_t i = 0; i < _entries.size(); ++i)
        if (_entries[i].box == box)
            return static_cast<int>(i);
    return -1;
}

void QvReorderableWrap::setKeys(const QStringList& keys)
{
    // A running drag is cancelled first, because its stored indexes would point at other entries
    // after the reorder.
    if (_dragIndex >= 0)
        finishDrag(false);

    std::vector<Entry> next;
    next.reserve(keys.size());
    for (const QString& key : keys) {
        // The first entry with this key and a live box is reused; erasing it keeps a repeated key
        // from taking the same box twice.
        auto it = std::find_if(_entries.begin(), _entries.end(),
                               [&](const Entry& e) { return e.key == key && e.box; });
        if (it != _entries.end()) {
            next.push_back(std::move(*it));
            _entries.erase(it);
            continue;
        }
        // A duplicate key (not expected) gets an item of its own as well.
        auto* box = new QWidget(this);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(_marginLeft, _marginTop, 0, 0);
        boxLayout->setSpacing(0);
        boxLayout->setSizeConstraint(QLayout::SetFixedSize);
        // Without a factory the box holds an empty widget.
        QWidget* item = _factory ? _factory(key) : new QWidget;
        boxLayout->addWidget(item);
        box->installEventFilter(this);
        next.push_back(Entry{key, box, item});
    }
    // Boxes whose keys are no longer listed are deleted together with the items inside them.
    for (auto& gone : _entries)
        delete gone.box.data();
    _entries = std::move(next);

    // Put the layout in the new order without touching the kept widgets.
    while (QLayoutItem* item = _layout->takeAt(0))
        delete item;
    for (auto& e : _entries) {
        _layout->addWidget(e.box);
        e.box->show();
    }
    _layout->invalidate();
    // Place the items now, so that their positions are right before the next drag.
    _layout->activate();
    updateGeometry();
}

bool QvReorderableWrap::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            break;
        const int index = indexOfBox(box);
        if (index < 0)
            break;
        _dragIndex = index;
        _dragActive = false;
        _pressPos = mapFromGlobal(me->globalPosition().toPoint());
        _grabOffset = _pressPos - box->pos();
        // The press is consumed; nothing moves until the pointer passes the start-drag distance.
        return true;
    }
    case QEvent::MouseMove: {
        if (_dragIndex < 0)
            break;
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = mapFromGlobal(me->globalPosition().toPoint());
        // The button is no longer held, so the drag is cancelled without a drop.
        if (!(me->buttons() & Qt::LeftButton)) {
            finishDrag(false);
            break;
        }
        if (!_dragActive) {
            // Below the threshold a press and release stays a click and starts no drag.
            if ((pos - _pressPos).manhattanLength() < QApplication::startDragDistance())
                return true;
            startDrag();
        }
        updateDrag(pos);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (_dragIndex < 0)
            break;
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            break;
        if (_dragActive)
            updateDrag(mapFromGlobal(me->globalPosition().toPoint()));
        // Passing _dragActive means a click that never started a drag reports no move.
        finishDrag(_dragActive);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void QvReorderableWrap::startDrag()
{
    if (_dragIndex < 0 || _dragIndex >= static_cast<int>(_entries.size()))
        return;
    QWidget* box = _entries[_dragIndex].box;
    if (!box)
        return;
    _dragActive = true;

    // A translucent picture of the item follows the pointer; the item itself
    // stays dimmed in its place until the drop.
    const QPixmap shot = box->grab();
    // The ghost keeps the grab's device pixel ratio so it matches the item on high-DPI screens.
    QPixmap ghost(shot.size());
    ghost.setDevicePixelRatio(shot.devicePixelRatio());
    ghost.fill(Qt::transparent);
    {
        QPainter p(&ghost);
        p.setOpacity(0.75);
        p.drawPixmap(0, 0, shot);
    }
    _ghost = new QLabel(this);
    // The ghost and the marker ignore the mouse, so they never catch pointer events themselves.
    _ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    _ghost->setPixmap(ghost);
    _ghost->resize(box->size());
    _ghost->move(box->pos());
    _ghost->show();
    _ghost->raise();

    _dropMarker = new QWidget(this);
    _dropMarker->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dropMarker->setAutoFillBackground(true);
    QPalette pal = _dropMarker->palette();
    pal.setColor(QPalette::Window, VorelColors::kPrimary);
    _dropMarker->setPalette(pal);
    _dropMarker->hide();

    // The dimming effect belongs to the box; finishDrag removes it by setting a null effect.
    auto* dim = new QGraphicsOpacityEffect(box);
    dim->setOpacity(0.35);
    box->setGraphicsEffect(dim);
    setCursor(Qt::ClosedHandCursor);
    _autoScrollTimer->start();
}

// Falls back to the box whose centre is nearest by squared distance, computed in qint64 to avoid
// overflow. Example: from (0,0), centres (30,40) give 2500 and (10,60) give 3700, so the first box
// wins. The result is -1 only when no entry has a live box.
int QvReorderableWrap::targetIndexAt(const QPoint& pos) const
{
    int best = -1;
    qint64 bestDist = std::numeric_limits<qint64>::max();
    for (size_t i = 0; i < _entries.size(); ++i) {
        const QWidget* box = _entries[i].box;
        if (!box)
            continue;
        const QRect r = box->geometry();
        if (r.contains(pos))
            return static_cast<int>(i);
        const QPoint d = r.center() - pos;
        const qint64 dist = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (dist < bestDist) {
            bestDist = dist;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void QvReorderableWrap::updateDrag(const QPoint& pos)
{
    _lastPos = pos;
    if (_ghost)
        _ghost->move(pos - _grabOffset);
    _dragTarget = targetIndexAt(pos);
    if (!_dropMarker)
        return;
    if (_dragTarget < 0 || _dragTarget == _dragIndex) {
        _dropMarker->hide();
        return;
    }
    // The dragged item takes the target's place: before it when moving
    // backwards, after it when moving forwards.
    const QRect r = _entries[_dragTarget].box->geometry();
    // Example: with _marginLeft 8, a target whose left is 100 gets the marker at x 100 when moving
    // backwards, and a target whose right is 180 gets it at x 184 when moving forwards.
    const int x = _dragTarget < _dragIndex ? r.left() + _marginLeft / 2 - kMarkerWidth
                                           : r.right() + _marginLeft / 2;
    // The marker starts below the box's top margin, beside the item itself.
    _dropMarker->setGeometry(x, r.top() + _marginTop, kMarkerWidth, r.height() - _marginTop);
    _dropMarker->show();
    _dropMarker->raise();
    if (_ghost)
        _ghost->raise();
}

QScrollArea* QvReorderableWrap::enclosingScrollArea() const
{
    // The wrap is the area's content: a child of its viewport, never an ancestor.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->viewport()->isAncestorOf(this))
            return area;
    return nullptr;
}

void QvReorderableWrap::autoScroll()
{
    QScrollArea* area = enclosingScrollArea();
    if (!area || !_dragActive)
        return;
    // _lastPos is in the wrap's coordinates and is mapped into the viewport to test the zones.
    const QPoint inViewport = mapTo(area->viewport(), _lastPos);
    const int h = area->viewport()->height();
    QScrollBar* bar = area->verticalScrollBar();
    int step = 0;
    if (inViewport.y() < kAutoScrollZone)
        step = -kAutoScrollStep;
    else if (inViewport.y() > h - kAutoScrollZone)
        step = kAutoScrollStep;
    if (step == 0)
        return;
    const int before = bar->value();
    // setValue clamps to the bar's range, so at either end the real move is smaller than the step
    // or zero.
    bar->setValue(before + step);
    const int moved = bar->value() - before;
    // The pointer has not moved on screen, but the content shifted by moved, so its point in the
    // wrap shifts by the same amount.
    if (moved != 0)
        updateDrag(_lastPos + QPoint(0, moved));
}

void QvReorderableWrap::finishDrag(bool drop)
{
    // The indexes are saved before the state is cleared below.
    const int from = _dragIndex;
    const int to = _dragTarget;
    _autoScrollTimer->stop();
    if (from >= 0 && from < static_cast<int>(_entries.size()) && _entries[from].box)
        _entries[from].box->setGraphicsEffect(nullptr);
    // Both may be null when the press never became a drag; deleting null is harmless.
    delete _ghost;
    _ghost = nullptr;
    delete _dropMarker;
    _dropMarker = nullptr;
    unsetCursor();
    _dragIndex = -1;
    _dragTarget = -1;
    const bool wasActive = std::exchange(_dragActive, false);
    // A move is reported only for a real drop onto another entry.
    if (drop && wasActive && from >= 0 && to >= 0 && from != to && onReorder)
        onReorder(from, to);
}

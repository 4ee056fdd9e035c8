#pragma once

// A left-button drag as the window delivers it: the press goes to the widget
// under the pointer, and that widget keeps every move and the release (the
// implicit mouse grab), wherever the pointer goes. Between moves the caller
// lets the event loop run, so timers started by the drag fire as they do for
// an operator.

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace orvane::test {

class PointerDrag {
public:
    // Presses at `pos`, in the coordinates of `area`.
    PointerDrag(QWidget* area, QPoint pos) : _area(area)
    {
        QWidget* target = area->childAt(pos);
        _grabber = target ? target : area;
        send(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    }
    ~PointerDrag()
    {
        if (!_released)
            release(_last);
    }
    PointerDrag(const PointerDrag&) = delete;
    PointerDrag& operator=(const PointerDrag&) = delete;

    void moveTo(QPoint pos) { send(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint pos)
    {
        _released = true;
        send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
    }
    QPoint lastPos() const { return _last; }

private:
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        _last = pos;
        if (!_area || !_grabber)
            return;
        const QPoint global = _area->mapToGlobal(pos);
        QMouseEvent e(type, _grabber->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(_grabber, &e);
    }

    QPointer<QWidget> _area;
    QPointer<QWidget> _grabber;
    QPoint _last;
    bool _released = false;
};

} // namespace orvane::test

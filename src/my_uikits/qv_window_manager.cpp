/*
 * Mediates the window's close. handleCloseEvent accepts or refuses each close event according to
 * the flags set by setPreventClose and destroy. windowDestroyed is emitted at most once, either
 * from the accepted close event during destroy or from destroy itself.
 */
#include "my_uikits/qv_window_manager.h"

#include <QCloseEvent>
#include <QMetaMethod>

QvWindowManager::QvWindowManager(QWidget* window) : QObject(window), _window(window) {}

void QvWindowManager::handleCloseEvent(QCloseEvent* event)
{
    if (_destroying || !_preventClose) {
        event->accept();
        if (_destroying && !_destroyed) {
            _destroyed = true;
            emit windowDestroyed();
        }
        return;
    }
    event->ignore();
    emit closeRequested();
}

void QvWindowManager::close()
{
    if (_window)
        _window->close();
}

void QvWindowManager::destroy()
{
    if (_destroyed)
        return;
    // Setting _destroying first makes the close event triggered here be accepted even while close
    // is prevented.
    _destroying = true;
    if (_window)
        _window->close();
    if (!_destroyed) {
        // A window that was never shown gets no close event.
        _destroyed = true;
        emit windowDestroyed();
    }
}

void QvWindowManager::requestTermination(bool bySystem)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&QvWindowManager::terminationRequested)))
        emit terminationRequested(bySystem);
    else
        close();
}

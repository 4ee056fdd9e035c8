#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QCloseEvent;

// The main window's close requests. While close is prevented, a request (the
// close button, the system's close command, close()) leaves the window open and
// is announced instead, so that a listener can ask, save and shut down first and
// then destroy() the window for real. A termination request (an operating-system
// signal) is announced separately, so that a listener can cut a question short.
class QvWindowManager : public QObject {
    Q_OBJECT
public:
    explicit QvWindowManager(QWidget* window);

    QWidget* window() const { return _window; }

    void setPreventClose(bool prevent) { _preventClose = prevent; }
    bool isPreventClose() const { return _preventClose; }

    // What the window's closeEvent hands over: ignores the event while close is
    // prevented (and announces the request), accepts it otherwise.
    void handleCloseEvent(QCloseEvent* event);

    // A close request, as the window's close button makes it.
    void close();
    // Closes the window for real, whatever is prevented.
    void destroy();
    bool isDestroyed() const { return _destroyed; }

    // An operating-system request to end the program: `bySystem` for one that
    // no operator sent (SIGTERM, a log-out), else an operator's (SIGINT,
    // Ctrl+C). Without a listener the window is closed like any request.
    void requestTermination(bool bySystem = false);

signals:
    void closeRequested();
    void terminationRequested(bool bySystem);
    void windowDestroyed();

private:
    QPointer<QWidget> _window;
    bool _preventClose = false;
    bool _destroying = false;
    bool _destroyed = false;
};

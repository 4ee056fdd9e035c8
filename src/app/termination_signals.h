#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the operating system's requests to end the program into a Qt signal on
// the UI thread: SIGINT and SIGTERM on Linux (through a self-pipe, as the only
// safe thing a handler can do is write a byte), the console's Ctrl+C, close,
// log-off and shut-down events on Windows. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return _installed; }

    // Windows waits for the console handler before it ends the process; the
    // handler holds on until this is called (or its time is up).
    static void shutdownFinished();

signals:
    // Once per signal received.
    void requested();

private:
    void onReadable();

    bool _installed = false;
    QSocketNotifier* _notifier = nullptr;
};

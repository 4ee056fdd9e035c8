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
    // Where the request came from: an operator at the terminal (SIGINT,
    // Ctrl+C) or the system (SIGTERM from a service manager or a log-out, the
    // console's close, log-off and shut-down events).
    enum class Kind { interrupt, terminate };

    // The exit status of a program ended by the request: 130 or 143.
    static int exitStatus(Kind kind) { return kind == Kind::interrupt ? 130 : 143; }

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return _installed; }

    // Windows waits for the console handler before it ends the process; the
    // handler holds on until this is called (or its time is up).
    static void shutdownFinished();

signals:
    // Once per signal received.
    void requested(TerminationSignals::Kind kind);

private:
    void onReadable();

    bool _installed = false;
    QSocketNotifier* _notifier = nullptr;
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#ifndef Q_MOC_RUN // moc cannot read the coroutine header
#include <coroutine>
#endif
#include <memory>

// Outcome of one exchange.
enum class VorelCmdStatus {
    unknown, // not sent (link closed), or not decided yet
    success,
    timeout,
};

// Start and end characters of a reply on the wire.
inline constexpr char kStarting = '$';
inline constexpr char kEnding = '\r';
inline constexpr char kASCII_0x0D = '\r';

// One-shot completion signal of an awaited reply. The exchange engine waits on
// it (and ends the wait itself when its time-out fires); the reply path completes
// it. Exists only between the write and the end of the wait.
class VorelCompleter
{
public:
    VorelCompleter() = default;
    VorelCompleter(const VorelCompleter&) = delete;
    VorelCompleter& operator=(const VorelCompleter&) = delete;

    // Completes once and resumes the waiter (if any) right away. Later calls do nothing.
    void complete();
    bool isCompleted() const { return _completed; }
    // Ends a running wait without completing (the time-out); the wait yields false.
    void abandonWait();

    // co_await completer.wait() -> true when completed, false when abandoned. One waiter at a time.
    class WaitAwaiter
    {
    public:
        explicit WaitAwaiter(VorelCompleter* c) : _c(c) {}
        bool await_ready() const noexcept { return _c->_completed; }
        void await_suspend(std::coroutine_handle<> h) noexcept { _c->_waiter = h; }
        bool await_resume() const noexcept { return _c->_completed; }

    private:
        VorelCompleter* _c;
    };
    [[nodiscard]] WaitAwaiter wait() { return WaitAwaiter(this); }

private:
    bool _completed = false;
    std::coroutine_handle<> _waiter;
};

// One request and the reply collected for it.
//
// A value record: `VorelConnect::send` returns a copy after the exchange ended;
// callers read `status` and `received`.
class VorelCommand
{
public:
    VorelCommand() = default;
    // `command` is the full request text including the final CR; `timeout` in ms,
    // below 1 means that no reply is awaited. The address digits and the broadcast
    // flag are taken from characters 1..2 of the text.
    VorelCommand(const QString& command, int timeout);

    VorelCmdStatus status = VorelCmdStatus::unknown;
    // Reply text collected so far, one character per received byte (Latin-1).
    // After a match: from the "$" up to, not including, the CR.
    QString received;
    qint64 sequence = 0;
    bool isBroadcast = false;
    QString command;
    int timeout = -1;
    QString _address;
    // Present only while a reply is awaited (between the write and the end of the wait).
    std::shared_ptr<VorelCompleter> completer;

    // Appends received bytes; returns true when the reply is complete and is ours.
    // A broadcast takes any bytes. Otherwise a reply runs from the first "$" to the
    // last CR; of several, the last "$" counts; it must carry our address digits.
    // A non-matching reply stays in `received` (later bytes are appended), and so
    // do the bytes after its CR, which may already be the start of ours.
    bool handleRecvData(const QByteArray& bytes);

    // The request as bytes for the wire: one byte per character (beyond Latin-1: '?').
    QByteArray commandBytes() const;

    // "25 30 0d": every byte as two lower-case hex digits, blank-separated (diagnostics).
    static QString toHexString(const QByteArray& bytes);
};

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

// The lengths a reply's payload (the characters after "$" and the address) can
// have for this request, one bit per length (bit 31: 31 characters or more),
// from the command table: a read of the frequency answers 4 hex digits, a level
// read or a tune 8 (6 before the model is known), a write without a value
// nothing. Every bit for a request whose reply is not known.
//
// Replies carry no request id, only the address: after a time-out, these
// lengths tell the late reply of that request from the answer of a later one
// whose lengths differ.
quint32 vorelReplyLengths(const QString& request);
// The bit of `vorelReplyLengths` for a payload of `length` characters.
constexpr quint32 vorelReplyLengthBit(qsizetype length) { return 1u << (length < 0 ? 0 : length > 31 ? 31 : length); }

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
    // When not 0: only a reply whose payload length is one of these bits is ours;
    // a reply of our address with another length is an earlier request's, dropped.
    quint32 acceptedLengths = 0;

    // Appends received bytes; returns true when the reply is complete and is ours.
    // A broadcast takes any bytes. Otherwise a reply runs from the first "$" to the
    // last CR; of several, the last "$" counts; it must carry our address digits.
    // A non-matching reply stays in `received` (later bytes are appended), and so
    // do the bytes after its CR, which may already be the start of ours. A reply
    // of our address whose length `acceptedLengths` rules out is dropped.
    bool handleRecvData(const QByteArray& bytes);

    // The request as bytes for the wire: one byte per character (beyond Latin-1: '?').
    QByteArray commandBytes() const;

    // "25 30 0d": every byte as two lower-case hex digits, blank-separated (diagnostics).
    static QString toHexString(const QByteArray& bytes);
};

#pragma once

#include "vorel_connect/vorel_command.h"
#include "vorel_connect/vorel_sweep.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QString>
#include <QStringList>
// moc's preprocessor cannot read the coroutine and concepts headers.
#ifndef Q_MOC_RUN
#include "utils/async_lock.h"
#include <qcoro/qcorotask.h>
#endif

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// An error reported by a transport while its link is open. Delivered at most
// once per open link, on the UI thread, to the callback given to `open`.
struct VorelLinkError
{
    enum class Kind {
        serialPort,    // the serial port / USB adapter failed (libserialport error)
        networkSocket, // a TCP link failed (refused, reset, closed by the peer)
    };
    Kind kind = Kind::serialPort;
    QString message; // the library's / socket's own error text
    int code = 0;    // sp_last_error_code, or QAbstractSocket::SocketError

    bool isNetworkSocketError() const { return kind == Kind::networkSocket; }
};

using VorelErrorCallback = std::function<void(const VorelLinkError&)>;

// The exchange engine: one request at a time on the link, replies matched to it.
//
// Subclasses are transports. They implement `open`, `close`, `isOpen`, `getName`
// and `innerSend` (write the request bytes), and feed every received chunk to
// `onReceivedData` on the UI thread, in arrival order; a link failure goes to
// `reportError` (passed on to the open's callback once).
//
// Keep the link in a std::shared_ptr (the bus scan owns it, channels hold weak
// pointers); a running `send` keeps the link alive until its exchange has ended.
class VorelConnect : public QObject, public std::enable_shared_from_this<VorelConnect>
{
    Q_OBJECT
public:
    explicit VorelConnect(QObject* parent = nullptr);
    ~VorelConnect() override;

    // Sends `command` (full request text including CR) and ends when the exchange
    // is over: the reply matched (`success`), `timeout` ms passed (`timeout`), or at
    // once when the link is closed (`unknown`), also when it closes while the
    // exchange waits for its turn, its reply or its delay. A `timeout` below 1
    // awaits no reply (`success` right after the write). `delay` ms are waited
    // afterwards while still holding the link. Exchanges run one at a time in call order.
    // A link whose engine runs on its own thread (VorelConnectThreaded) resumes the
    // caller on the caller's thread all the same.
    virtual QCoro::Task<VorelCommand> send(QString command, int timeout = -1, int delay = 0);

    // Runs a spectrum sweep on this link, exchange by exchange through `send`, in
    // the sweep's order: the first point (its own time-out), every step from there
    // up to the top, the top itself when the steps miss it; a continuous sweep
    // wraps to the bottom (a pass that got no answer first pauses). Other
    // exchanges queue between two points, never inside one. `onPoints` gets the
    // answered points in order on the calling thread: one at a time here; a link
    // with its engine on its own thread runs the loop there and hands them over in
    // batches, at most one a frame. Ends when the sweep is done, `control->stop` is
    // set (the point on the wire completes and is handed over), or the link closes
    // or its owners let it go.
    virtual QCoro::Task<> runSweep(VorelSweepJob job, std::shared_ptr<VorelSweepControl> control,
                                   VorelSweepSink onPoints);

    // Received bytes from the transport, in arrival order (UI thread).
    void onReceivedData(const QByteArray& bytes);

    // Opens the named port; true when open. `onError` receives the one failure the
    // link may report while open. Opening while open closes the old port first.
    virtual QCoro::Task<bool> open(QString portName, VorelErrorCallback onError = {}) = 0;
    // Stops reading and closes; safe when nothing is open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Name of the open port; a null QString when nothing is open.
    virtual QString getName() const = 0;
    // Why the last `open` failed, in words the operator can act on; empty when it
    // succeeded or the transport has nothing useful to say.
    QString openError() const { return _openError; }

    // The sequence number the next `send` call gets (test hook for the wrap-around).
    qint64 nextSequence() const { return _nextSequence.load(std::memory_order_relaxed); }
    // Gives out the next sequence number (call order), wrapping before the largest value.
    qint64 takeSequence();
    void setNextSequenceForTesting(qint64 value) { _nextSequence.store(value, std::memory_order_relaxed); }
    // True while a command's reply is awaited.
    bool hasPendingCommand() const { return _pendingCommand != nullptr; }

    // Makes the transport for a port name:
    //   a name registered with VorelConnectInProcess::registerPort -> VorelConnectInProcess,
    //   "tcp://HOST:PORT"                                          -> VorelConnectSocket,
    //   anything else                                              -> VorelConnectSerial.
    // Serial and TCP links run their exchange engine on a thread of their own
    // (VorelConnectThreaded); in-process links run it beside their peer, on the
    // calling thread, unless VorelConnectInProcess::setEngineOnOwnThread(true).
    // The result is closed; call `open(portName, ...)` on it.
    static std::shared_ptr<VorelConnect> createForPort(const QString& portName);

    // The port names a bus scan tries, in order: the serial ports
    // (VorelConnectSerial::getConnectableAddress()), unless a fixed list was set
    // (tests with simulated ports, or a device server named at start-up).
    static QStringList getConnectableAddress();
    static void setConnectableAddressOverride(std::optional<QStringList> ports);

protected:
    // Keeps a shared-owned link alive across a coroutine's waits. Its reference is
    // let go from the event loop, never on the spot: the coroutine may be running
    // inside one of the link's own handlers (a socket's readyRead, the reply timer's
    // timeout, a delivered chunk), and a caller up the chain (a channel) may hold the
    // other reference and drop it in the same breath.
    class KeepAlive
    {
    public:
        explicit KeepAlive(VorelConnect* link);
        ~KeepAlive();
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        std::shared_ptr<VorelConnect> _self;
    };

    // Writes the request bytes. Returns false without writing when the link is not
    // open; true once the bytes were handed over (also after a write error, which
    // the transport only logs: the exchange then runs into its time-out).
    virtual QCoro::Task<bool> innerSend(VorelCommand& command) = 0;

    // Passes everything the transport has already received, and not yet handed on,
    // to `onReceivedData` now, in order. Called before a reply's time-out is
    // declared: on a loaded machine the reply and its time-out can both be due when
    // the UI thread runs again, and a reply that is here must win.
    virtual void takeInReceived() {}

    // Transports call this from `close` once the link no longer writes: every
    // exchange that waits (for the link, its reply or its delay) ends at once, so no
    // caller stays suspended on a link that will never answer.
    void endWaitingExchanges();

    // Transports call this with a link failure; the callback gets the first one
    // after each `open` (later ones are dropped).
    void reportError(const VorelLinkError& error);
    // Transports call this from `open` to arm a new error callback.
    void setErrorCallback(VorelErrorCallback onError);
    void setOpenError(QString text) { _openError = std::move(text); }

private:
    void onReplyTimer();
    // Writes the command and waits for its reply or its time-out (no pause
    // afterwards). False when nothing could be written (the link is closed).
    QCoro::Task<bool> exchange(std::shared_ptr<VorelCommand> cmd, quint64 closings);
    // Before a command to an address whose exchange timed out: the reply lengths
    // the command may take, or a probe first (see the .cpp). False: the command
    // must not be written (its probe went unanswered, or the link closed).
    QCoro::Task<bool> prepareStaleAddress(VorelCommand& command, quint64 closings);
    // Waits until the line has been quiet long enough for late replies of the stale
    // addresses the command could take (all of them for a broadcast) to have come.
    QCoro::Task<> letLateRepliesPass(const VorelCommand& command, quint64 closings);
    // Waits `ms` on the reply timer (a close ends the wait too).
    QCoro::Task<> pause(int ms);

    // An address whose command timed out: its reply may still be on its way.
    struct StaleAddress
    {
        qint64 sinceMs = 0; // when the last command timed out (on _clock)
        int quietMs = 0;    // that command's time-out
        // vorelReplyLengths of each unanswered request since the last answer, in the order sent.
        QList<quint32> owed;
        quint32 owedLengths() const;
    };
    // Every complete reply line received, in order: a late reply of a stale
    // address that nobody takes settles what it answers, and all owed before it.
    void noticeReplies(const QByteArray& bytes);

    orvane::AsyncLock _lock;
    // Written by the link's own thread only; atomic so that another thread may
    // read how many exchanges it has numbered (diagnostics, benchmarks).
    std::atomic<qint64> _nextSequence{0};
    std::shared_ptr<VorelCommand> _pendingCommand;
    std::shared_ptr<VorelCompleter> _waitingCompleter; // the one wait the reply timer may end
    quint64 _closings = 0; // counts endWaitingExchanges calls
    QTimer _replyTimer;
    bool _awaitingReply = false; // the reply timer runs for a reply, not for a pause
    QElapsedTimer _clock;
    qint64 _lastByteMs = -1;  // last received chunk
    qint64 _lastStrayMs = -1; // last chunk that was no command's matching reply
    QHash<QString, StaleAddress> _staleAddresses;
    QByteArray _replyLine; // received bytes after the last CR (noticeReplies)
    VorelErrorCallback _onError;
    bool _errorReported = false;
    QString _openError;
};

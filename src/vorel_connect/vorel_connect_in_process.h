#pragma once

#include "vorel_connect/vorel_connect.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A transport whose far end lives in the same process: the receiver simulator
// in tests and demos. The bytes the console writes go to a peer function; the
// peer answers through `deliver`, which hands the bytes to the exchange engine
// as a queued event on this object's (UI) thread, exactly as the serial reader does.
//
// Two ways to attach a peer:
//  1. directly:  auto link = std::make_shared<VorelConnectInProcess>(writeFn);
//                co_await link->open("any name");
//  2. by name, so that the bus scan finds it through VorelConnect::createForPort:
//     VorelConnectInProcess::registerPort("sim://bus1", [bus](VorelConnectInProcess* link) {
//         return VorelConnectInProcess::Peer{
//             [bus, p = QPointer(link)](const QByteArray& b) { ... p->deliver(reply) ... }, {} };
//     });
//     VorelConnect::setConnectableAddressOverride(QStringList{"sim://bus1"});
//
// `deliver` and `deliverError` may be called from any thread and at any time,
// also from inside the peer's write function; bytes delivered while closed are dropped.
//
// Peers live on the UI thread. When the link itself runs on a worker thread (inside
// a VorelConnectThreaded), the factory, the peer's write and its `closed` are called
// on the UI thread all the same, and a write counts as done once the peer has had
// it: the reply time-out runs from there, as it runs from the wire on a real port.
class VorelConnectInProcess : public VorelConnect
{
    Q_OBJECT
public:
    using PeerWriter = std::function<void(const QByteArray&)>;

    struct Peer
    {
        PeerWriter write;              // receives the console's bytes; empty = port refused
        std::function<void()> closed;  // optional: told when the console closes the port
    };
    // Called at each open of a registered name, on the UI thread, with the link
    // the peer shall answer through (hold it as QPointer: it may go away).
    using PeerFactory = std::function<Peer(VorelConnectInProcess* link)>;

    explicit VorelConnectInProcess(QObject* parent = nullptr);
    explicit VorelConnectInProcess(PeerWriter write, QObject* parent = nullptr);
    ~VorelConnectInProcess() override;

    // Whether VorelConnect::createForPort gives registered ports an engine on a
    // thread of their own (VorelConnectThreaded), as serial and TCP ports have.
    // Off by default: the simulator's timers and the engine then share one thread.
    static void setEngineOnOwnThread(bool on);
    static bool engineOnOwnThread();

    // The process-wide table of simulated ports.
    static void registerPort(const QString& name, PeerFactory factory);
    static void unregisterPort(const QString& name);
    static void clearRegisteredPorts();
    static bool isRegisteredPort(const QString& name);
    static QStringList registeredPorts();

    // The object whose thread the peer lives on (default: the application, i.e.
    // the UI thread). It must outlive the link. A context on the link's own thread
    // (the link itself) has the peer called directly there.
    void setPeerContext(QObject* context) { _peerContext = context; }

    // Replaces the directly attached peer (used by opens of unregistered names).
    void setPeer(PeerWriter write);

    // Opens: a registered name asks its factory for a peer; any other name uses the
    // directly attached peer; false when there is none (or the factory refused).
    QCoro::Task<bool> open(QString portName, VorelErrorCallback onError = {}) override;
    void close() override;
    bool isOpen() const override { return _isOpen; }
    QString getName() const override { return _name; }

    // Received bytes from the peer; reach onReceivedData in a later event-loop turn, in order.
    void deliver(const QByteArray& bytes);
    // A link failure from the peer (e.g. a simulated unplug); reaches the error callback once.
    void deliverError(const VorelLinkError& error);

    // Bytes written since the last open (diagnostics for tests).
    qint64 bytesWritten() const { return _bytesWritten; }

protected:
    QCoro::Task<bool> innerSend(VorelCommand& command) override;
    void takeInReceived() override;

private:
    QObject* peerContext() const;
    // True when this link runs on another thread than its peer.
    bool peerElsewhere() const;
    // Runs `fn` on the peer's thread and resumes here once it ran (a close ends the
    // wait). With `whileOpen`, `fn` is skipped when this link has closed or reopened
    // since the call: nothing reaches the peer after a close.
    QCoro::Task<> onPeerThread(std::function<void()> fn, bool whileOpen = false);
    // Hands on at most `limit` delivered chunks, oldest first.
    void handOn(qsizetype limit);

    struct Delivery
    {
        quint64 generation = 0;
        QByteArray bytes;
    };
    // Delivered bytes wait here (any thread may deliver) until the UI thread takes them.
    std::mutex _inboxMutex;
    std::deque<Delivery> _inbox;
    bool _handOnQueued = false;

    PeerWriter _directWriter;
    Peer _peer;
    QString _name;
    bool _isOpen = false;
    std::atomic<quint64> _generation{0}; // bumped at open and close: stale deliveries are dropped
    qint64 _bytesWritten = 0;
    // Lets the peer's thread post back to this link only while it exists.
    struct Mailbox
    {
        std::mutex mutex;
        VorelConnectInProcess* link = nullptr;
        std::atomic<quint64> generation{0}; // the link's open, for what runs on the peer's thread
    };
    std::shared_ptr<Mailbox> _mailbox = std::make_shared<Mailbox>();
    std::shared_ptr<VorelCompleter> _peerWait; // a wait for the peer's thread, ended by close
    QObject* _peerContext = nullptr;           // null: the application
};

#include "vorel_connect/vorel_connect_in_process.h"

#include <QCoreApplication>
#include <QMap>
#include "utils/thread_hand_off.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <limits>

namespace {
QMap<QString, VorelConnectInProcess::PeerFactory>& registry()
{
    static QMap<QString, VorelConnectInProcess::PeerFactory> ports;
    return ports;
}

std::atomic<bool> g_engineOnOwnThread{false};

// The peer an open of `portName` talks to: the registered factory's, or the
// directly attached writer for a name nobody registered. Runs on the peer's thread.
VorelConnectInProcess::Peer makePeer(const QString& portName, const VorelConnectInProcess::PeerWriter& direct,
                                     VorelConnectInProcess* link)
{
    VorelConnectInProcess::Peer peer;
    if (auto it = registry().constFind(portName); it != registry().constEnd()) {
        if (*it)
            peer = (*it)(link);
    } else {
        peer.write = direct;
    }
    return peer;
}
} // namespace

void VorelConnectInProcess::setEngineOnOwnThread(bool on)
{
    g_engineOnOwnThread = on;
}

bool VorelConnectInProcess::engineOnOwnThread()
{
    return g_engineOnOwnThread;
}

VorelConnectInProcess::VorelConnectInProcess(QObject* parent)
    : VorelConnect(parent)
{
    _mailbox->link = this;
}

VorelConnectInProcess::VorelConnectInProcess(PeerWriter write, QObject* parent)
    : VorelConnect(parent)
    , _directWriter(std::move(write))
{
    _mailbox->link = this;
}

VorelConnectInProcess::~VorelConnectInProcess()
{
    close();
    std::lock_guard l(_mailbox->mutex);
    _mailbox->link = nullptr;
}

QObject* VorelConnectInProcess::peerContext() const
{
    return _peerContext ? _peerContext : QCoreApplication::instance();
}

bool VorelConnectInProcess::peerElsewhere() const
{
    const QObject* context = peerContext();
    return context && QThread::currentThread() != context->thread();
}

QCoro::Task<> VorelConnectInProcess::onPeerThread(std::function<void()> fn, bool whileOpen)
{
    auto done = std::make_shared<VorelCompleter>();
    _peerWait = done;
    const quint64 generation = _generation.load();
    orvane::postTo(
        peerContext(),
        [fn = std::move(fn), mailbox = _mailbox, done, whileOpen, generation] {
            if (!whileOpen || mailbox->generation.load() == generation)
                fn();
            std::lock_guard l(mailbox->mutex);
            if (mailbox->link)
                orvane::postTo(mailbox->link, [done] { done->complete(); });
        });
    co_await done->wait();
    if (_peerWait == done)
        _peerWait.reset();
}

void VorelConnectInProcess::registerPort(const QString& name, PeerFactory factory)
{
    registry().insert(name, std::move(factory));
}

void VorelConnectInProcess::unregisterPort(const QString& name)
{
    registry().remove(name);
}

void VorelConnectInProcess::clearRegisteredPorts()
{
    registry().clear();
}

bool VorelConnectInProcess::isRegisteredPort(const QString& name)
{
    return registry().contains(name);
}

QStringList VorelConnectInProcess::registeredPorts()
{
    return registry().keys();
}

void VorelConnectInProcess::setPeer(PeerWriter write)
{
    _directWriter = std::move(write);
}

QCoro::Task<bool> VorelConnectInProcess::open(QString portName, VorelErrorCallback onError)
{
    if (_isOpen)
        close();

    Peer peer;
    if (peerElsewhere()) {
        // The table of ports and the peer belong to the peer's thread: looked up
        // and made there; this link waits for it here.
        QPointer<VorelConnectInProcess> alive(this);
        auto made = std::make_shared<Peer>();
        auto call = onPeerThread(
            [made, self = this, portName, direct = _directWriter] { *made = makePeer(portName, direct, self); });
        co_await std::move(call);
        if (!alive || !made->write) {
            // Refused, or this link went meanwhile: a peer that was made is told it is closed.
            if (alive && made->closed)
                orvane::postTo(peerContext(), made->closed);
            co_return false;
        }
        peer = std::move(*made);
    } else {
        peer = makePeer(portName, _directWriter, this);
    }
    if (!peer.write)
        co_return false;

    _peer = std::move(peer);
    _name = portName;
    _bytesWritten = 0;
    setErrorCallback(std::move(onError));
    ++_generation;
    _mailbox->generation = _generation.load();
    _isOpen = true;
    co_return true;
}

void VorelConnectInProcess::close()
{
    if (!_isOpen)
        return;
    _isOpen = false;
    ++_generation;
    _mailbox->generation = _generation.load();
    {
        std::lock_guard l(_inboxMutex);
        _inbox.clear();
    }
    _name.clear();
    auto closed = std::move(_peer.closed);
    _peer = Peer{};
    if (closed) {
        if (peerElsewhere())
            orvane::postTo(peerContext(), std::move(closed));
        else
            closed();
    }
    endWaitingExchanges();
    // A write the peer has not had yet: nothing waits for it any more.
    if (auto wait = std::exchange(_peerWait, nullptr))
        wait->abandonWait();
}

void VorelConnectInProcess::deliver(const QByteArray& bytes)
{
    bool queueHandOn = false;
    {
        std::lock_guard l(_inboxMutex);
        _inbox.push_back(Delivery{_generation.load(), bytes});
        queueHandOn = !std::exchange(_handOnQueued, true);
    }
    // Queued even on the UI thread: replies must never overtake the exchange
    // that is still between its write and its wait.
    if (queueHandOn) {
        orvane::postTo(
            this,
            [this] {
                qsizetype waiting = 0;
                {
                    std::lock_guard l(_inboxMutex);
                    _handOnQueued = false;
                    waiting = qsizetype(_inbox.size());
                }
                // What arrives while these are handed on comes in a later turn.
                handOn(waiting);
            });
    }
}

void VorelConnectInProcess::takeInReceived()
{
    handOn(std::numeric_limits<qsizetype>::max());
}

void VorelConnectInProcess::handOn(qsizetype limit)
{
    QPointer<VorelConnectInProcess> alive(this);
    for (qsizetype i = 0; i < limit && alive; ++i) {
        Delivery d;
        {
            // One at a time: handing on may resume an exchange that takes in the rest itself.
            std::lock_guard l(_inboxMutex);
            if (_inbox.empty())
                return;
            d = std::move(_inbox.front());
            _inbox.pop_front();
        }
        if (_isOpen && d.generation == _generation.load())
            onReceivedData(d.bytes);
    }
}

void VorelConnectInProcess::deliverError(const VorelLinkError& error)
{
    const quint64 gen = _generation.load();
    orvane::postTo(
        this,
        [this, error, gen] {
            if (_isOpen && gen == _generation.load())
                reportError(error);
        });
}

QCoro::Task<bool> VorelConnectInProcess::innerSend(VorelCommand& command)
{
    if (!_isOpen || !_peer.write)
        co_return false;
    const QByteArray bytes = command.commandBytes();
    _bytesWritten += bytes.size();
    // A copy: the peer may close this link from inside its write.
    auto write = _peer.write;
    if (peerElsewhere()) {
        // Done once the peer had it: its replies are queued here before this resumes.
        auto call = onPeerThread([write, bytes] { write(bytes); }, true);
        co_await std::move(call);
        co_return true;
    }
    write(bytes);
    co_return true;
}

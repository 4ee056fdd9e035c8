#include "vorel_connect/vorel_connect_in_process.h"

#include <QMap>
#include <QMetaObject>
#include <QPointer>

namespace {
QMap<QString, VorelConnectInProcess::PeerFactory>& registry()
{
    static QMap<QString, VorelConnectInProcess::PeerFactory> ports;
    return ports;
}
} // namespace

VorelConnectInProcess::VorelConnectInProcess(QObject* parent)
    : VorelConnect(parent)
{
}

VorelConnectInProcess::VorelConnectInProcess(PeerWriter write, QObject* parent)
    : VorelConnect(parent)
    , _directWriter(std::move(write))
{
}

VorelConnectInProcess::~VorelConnectInProcess()
{
    close();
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
    if (auto it = registry().constFind(portName); it != registry().constEnd()) {
        if (*it)
            peer = (*it)(this);
    } else {
        peer.write = _directWriter;
    }
    if (!peer.write)
        co_return false;

    _peer = std::move(peer);
    _name = portName;
    _bytesWritten = 0;
    setErrorCallback(std::move(onError));
    ++_generation;
    _isOpen = true;
    co_return true;
}

void VorelConnectInProcess::close()
{
    if (!_isOpen)
        return;
    _isOpen = false;
    ++_generation;
    _name.clear();
    auto closed = std::move(_peer.closed);
    _peer = Peer{};
    if (closed)
        closed();
    endWaitingExchanges();
}

void VorelConnectInProcess::deliver(const QByteArray& bytes)
{
    const quint64 gen = _generation.load();
    // Queued even on the UI thread: replies must never overtake the exchange
    // that is still between its write and its wait.
    QMetaObject::invokeMethod(
        this,
        [this, bytes, gen] {
            if (_isOpen && gen == _generation.load())
                onReceivedData(bytes);
        },
        Qt::QueuedConnection);
}

void VorelConnectInProcess::deliverError(const VorelLinkError& error)
{
    const quint64 gen = _generation.load();
    QMetaObject::invokeMethod(
        this,
        [this, error, gen] {
            if (_isOpen && gen == _generation.load())
                reportError(error);
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> VorelConnectInProcess::innerSend(VorelCommand& command)
{
    if (!_isOpen || !_peer.write)
        co_return false;
    const QByteArray bytes = command.commandBytes();
    _bytesWritten += bytes.size();
    // A copy: the peer may close this link from inside its write.
    auto write = _peer.write;
    write(bytes);
    co_return true;
}

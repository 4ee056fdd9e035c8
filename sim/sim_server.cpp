/*
 * Bridges one TCP client to the simulated bus: bytes read from the current client go to the bus's
 * receive, and each transmit from the bus is written back to that client. Only one client owns the
 * bus at a time, and every change of owner resets the bus link before new bytes flow. While the
 * bus reports itself unplugged, new connections are closed at once, and its unplugged signal drops
 * the current client.
 */
#include "sim/sim_server.h"

namespace orvane::sim {

SimServer::SimServer(const SimScenario& scenario, QObject* parent) : QObject(parent), _bus(scenario)
{
    connect(&_server, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
    // _client is a QPointer, so a socket deleted elsewhere reads as null here and the bus's bytes
    // are then discarded.
    connect(&_bus, &SimBus::transmit, this, [this](const QByteArray& bytes) {
        if (_client)
            _client->write(bytes);
    });
    // A pulled adapter: the console sees its connection close.
    connect(&_bus, &SimBus::unplugged, this, &SimServer::dropClient);
}

SimServer::~SimServer()
{
    blockSignals(true); // listeners must not hear from a half-destroyed server
    // dropClient still resets the bus link here, but its clientDisconnected emission is muted by
    // the line above.
    dropClient();
    _server.close();
}

bool SimServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (!address.isLoopback() && !_allowNonLoopback) {
        if (error)
            *error = QStringLiteral("%1 is not a loopback address; the simulated bus listens on loopback only unless "
                                    "--allow-remote is given")
                         .arg(address.toString());
        return false;
    }
    if (!_server.listen(address, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(_server.errorString());
        return false;
    }
    return true;
}

void SimServer::close()
{
    dropClient();
    _server.close();
}

QString SimServer::hostAndPort() const
{
    const QHostAddress a = _server.serverAddress();
    // For example ::1 on port 5000 gives "[::1]:5000", so the port's colon cannot be mistaken for
    // part of the address.
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? '[' + a.toString() + ']' : a.toString();
    return host + ':' + QString::number(_server.serverPort());
}

void SimServer::onNewConnection()
{
    // One newConnection signal can stand for several queued sockets, so the loop drains them all.
    while (QTcpSocket* s = _server.nextPendingConnection()) {
        if (_bus.isUnplugged()) {
            s->close();
            s->deleteLater();
            continue;
        }
        // The newest connection takes the bus, as when a program reopens the adapter;
        // the old connection may not have been noticed as closed yet.
        dropClient();
        _client = s;
        _bus.resetLink();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            // A displaced socket's bytes are read and thrown away so they never reach the bus.
            if (s == _client)
                _bus.receive(s->readAll());
            else
                s->readAll();
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // Only the current client's disconnect clears the link; an older socket is just
            // deleted.
            if (s == _client) {
                _client = nullptr;
                _bus.resetLink();
                emit clientDisconnected();
            }
            s->deleteLater();
        });
        emit clientConnected();
    }
}

void SimServer::dropClient()
{
    QTcpSocket* s = _client;
    if (!s)
        return;
    _client = nullptr;
    _bus.resetLink();
    // Cutting this socket's connections to us before close keeps its disconnected handler from
    // running, which would otherwise emit clientDisconnected a second time.
    s->disconnect(this);
    s->close();
    // Deferred deletion keeps the socket valid until control returns to the event loop.
    s->deleteLater();
    emit clientDisconnected();
}

} // namespace orvane::sim

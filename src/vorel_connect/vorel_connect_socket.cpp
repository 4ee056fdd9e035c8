#include "vorel_connect/vorel_connect_socket.h"

#include "utils/qv_log.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace {
const QLatin1String kScheme("tcp://");

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("VorelConnectSocket"));
    return l;
}
} // namespace

VorelConnectSocket::VorelConnectSocket(QObject* parent)
    : VorelConnect(parent)
{
}

VorelConnectSocket::~VorelConnectSocket()
{
    close();
}

bool VorelConnectSocket::isSocketPortName(const QString& portName)
{
    return portName.startsWith(kScheme, Qt::CaseInsensitive);
}

bool VorelConnectSocket::parsePortName(const QString& portName, QString* host, quint16* port)
{
    if (!isSocketPortName(portName))
        return false;
    // QUrl copes with bracketed IPv6 literals ("tcp://[::1]:4001").
    const QUrl url(portName, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || url.port() > 65535)
        return false;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    if (host)
        *host = url.host();
    if (port)
        *port = static_cast<quint16>(url.port());
    return true;
}

QCoro::Task<bool> VorelConnectSocket::open(QString portName, VorelErrorCallback onError)
{
    const KeepAlive keepAlive(this);
    if (_isOpen || _socket)
        close();

    QString host;
    quint16 port = 0;
    if (!parsePortName(portName, &host, &port))
        co_return false;

    const quint64 generation = ++_openGeneration;
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    _socket = socket;
    socket->connectToHost(host, port);

    QPointer<VorelConnectSocket> alive(this);
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    while (socket && socket->state() != QAbstractSocket::ConnectedState
           && socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        co_await qCoro(socket.get(), &QAbstractSocket::stateChanged,
                       std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
    // Closed or reopened by someone else while connecting: this attempt is void.
    if (!alive || generation != _openGeneration || !socket || socket != _socket) {
        if (socket)
            socket->deleteLater();
        co_return false;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        log().warning(QStringLiteral("connecting %1 failed: %2")
                          .arg(portName, socket->error() == QAbstractSocket::UnknownSocketError
                                             ? QStringLiteral("no answer within %1 ms").arg(kConnectTimeoutMs)
                                             : socket->errorString()));
        socket->abort();
        socket->deleteLater();
        _socket.clear();
        co_return false;
    }

    // Requests are a few bytes each; do not let Nagle hold them back.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setErrorCallback(std::move(onError));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket && socket == _socket)
            onReceivedData(socket->readAll());
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        // The look into the socket before a reply's time-out found nothing: no failure.
        if (e == QAbstractSocket::SocketTimeoutError)
            return;
        if (socket && socket == _socket)
            log().warning(QStringLiteral("%1: %2").arg(_name, socket->errorString()));
        if (socket && socket == _socket)
            reportError({VorelLinkError::Kind::networkSocket, socket->errorString(), int(e)});
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        // Normally preceded by errorOccurred; reportError keeps it to one report.
        if (socket && socket == _socket)
            reportError({VorelLinkError::Kind::networkSocket,
                         tr("The remote host closed the connection"),
                         int(QAbstractSocket::RemoteHostClosedError)});
    });
    _name = portName;
    _isOpen = true;
    co_return true;
}

void VorelConnectSocket::close()
{
    ++_openGeneration;
    _isOpen = false;
    _name.clear();
    if (QTcpSocket* s = _socket.get()) {
        _socket.clear();
        // Our own close is not a link failure.
        s->disconnect(this);
        s->abort();
        // Not a child any more: this close may run inside the socket's own signal,
        // and our destructor must not delete it there.
        s->setParent(nullptr);
        s->deleteLater();
    }
    endWaitingExchanges();
}

void VorelConnectSocket::takeInReceived()
{
    QPointer<QTcpSocket> socket = _socket;
    if (!_isOpen || !socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Reads what the system holds for the socket now, without waiting; readyRead
    // hands it on (a socket that has no data reports a time-out error, ignored above).
    socket->waitForReadyRead(0);
    // Inside a readyRead that is still being handled the socket does not emit it again.
    if (socket && socket == _socket && socket->bytesAvailable() > 0)
        onReceivedData(socket->readAll());
}

QCoro::Task<bool> VorelConnectSocket::innerSend(VorelCommand& command)
{
    if (!_isOpen || !_socket)
        co_return false;
    const QByteArray bytes = command.commandBytes();
    if (_socket->write(bytes) != bytes.size())
        log().warning(QStringLiteral("write of command %1 failed: %2").arg(command.sequence).arg(_socket->errorString()));
    // Out now rather than at the next turn of the event loop: the reply time-out
    // is already running. flush() never blocks.
    _socket->flush();
    co_return true;
}

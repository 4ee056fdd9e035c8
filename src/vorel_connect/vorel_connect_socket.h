#pragma once

#include "vorel_connect/vorel_connect.h"

#include <QPointer>
#include <QString>

class QTcpSocket;

// A transport to receivers behind a serial device server: port names
// "tcp://HOST:PORT". Bytes pass unchanged both ways. A socket failure (refused,
// reset, closed by the peer) reaches the error callback once, as a
// VorelLinkError of kind networkSocket with the socket's message.
class VorelConnectSocket : public VorelConnect
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 2000;

    explicit VorelConnectSocket(QObject* parent = nullptr);
    ~VorelConnectSocket() override;

    static bool isSocketPortName(const QString& portName);
    // Splits "tcp://HOST:PORT"; false for anything else (or a port outside 1..65535).
    static bool parsePortName(const QString& portName, QString* host, quint16* port);

    // Connects within kConnectTimeoutMs without blocking the UI thread; false on
    // failure (bad name, refused, unreachable, time-out).
    QCoro::Task<bool> open(QString portName, VorelErrorCallback onError = {}) override;
    void close() override;
    bool isOpen() const override { return _isOpen; }
    QString getName() const override { return _name; }

protected:
    QCoro::Task<bool> innerSend(VorelCommand& command) override;
    void takeInReceived() override;

private:
    QPointer<QTcpSocket> _socket;
    QString _name;
    bool _isOpen = false;
    quint64 _openGeneration = 0;
};

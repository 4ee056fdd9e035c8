#pragma once

// The simulated bus behind a raw TCP port, as a serial device server would
// offer it: the console connects with --port tcp://127.0.0.1:PORT.

#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace orvane::sim {

class SimServer : public QObject {
    Q_OBJECT
public:
    explicit SimServer(const SimScenario& scenario, QObject* parent = nullptr);
    ~SimServer() override;

    // Listens on the address; port 0 picks a free port. Only loopback
    // addresses are accepted unless non-loopback listening was allowed,
    // because the bus has no authentication of any kind.
    bool listen(const QHostAddress& address, quint16 port, QString* error = nullptr);
    void setAllowNonLoopback(bool allow) { _allowNonLoopback = allow; }
    void close();

    bool isListening() const { return _server.isListening(); }
    QHostAddress address() const { return _server.serverAddress(); }
    quint16 port() const { return _server.serverPort(); }
    // "127.0.0.1:PORT" (IPv6 in brackets).
    QString hostAndPort() const;
    // "tcp://127.0.0.1:PORT", the console's port name for this server.
    QString url() const { return QStringLiteral("tcp://") + hostAndPort(); }
    bool hasClient() const { return !_client.isNull(); }

    SimBus* bus() { return &_bus; }

signals:
    void clientConnected();
    void clientDisconnected();

private:
    void onNewConnection();
    void dropClient();

    SimBus _bus;
    QTcpServer _server;
    QPointer<QTcpSocket> _client;
    bool _allowNonLoopback = false;
};

} // namespace orvane::sim

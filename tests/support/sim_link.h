#pragma once

// Glue between the receiver simulator and the console's in-process transport:
// a SimBus answers on a link, or on a named port that the bus scan can open.

#include "sim/sim_bus.h"
#include "vorel_connect/vorel_connect_in_process.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace orvane::test {

// Decides, per request written by the console, whether the bus never hears it
// (a reply lost on the wire, seen from the console's side).
using SimRequestFilter = std::function<bool(const QByteArray& request)>;
// Decides, per reply of the bus, whether the console never receives it (the
// receiver heard the request and acted, its answer was lost).
using SimReplyFilter = std::function<bool(const QByteArray& reply)>;

// The console's bytes go to the bus; the bus's replies come back through the
// link as received chunks; pulling the bus's adapter is a serial port error.
inline VorelConnectInProcess::Peer simPeer(orvane::sim::SimBus* bus, VorelConnectInProcess* link,
                                           SimRequestFilter drop = {}, SimReplyFilter dropReply = {})
{
    QPointer<orvane::sim::SimBus> weakBus(bus);
    QPointer<VorelConnectInProcess> weakLink(link);
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    if (bus) {
        connections->append(QObject::connect(bus, &orvane::sim::SimBus::transmit, link,
                                             [weakLink, dropReply](const QByteArray& bytes) {
                                                 if (dropReply && dropReply(bytes))
                                                     return;
                                                 if (weakLink)
                                                     weakLink->deliver(bytes);
                                             }));
        connections->append(QObject::connect(bus, &orvane::sim::SimBus::unplugged, link, [weakLink] {
            if (weakLink)
                weakLink->deliverError(VorelLinkError{VorelLinkError::Kind::serialPort,
                                                      QStringLiteral("Input/output error"), 5});
        }));
    }
    VorelConnectInProcess::Peer peer;
    peer.write = [weakBus, drop](const QByteArray& bytes) {
        if (drop && drop(bytes))
            return;
        if (weakBus)
            weakBus->receive(bytes);
    };
    peer.closed = [connections] {
        for (const auto& c : *connections)
            QObject::disconnect(c);
    };
    return peer;
}

// Attaches a bus directly to a link (opened under any name afterwards).
inline void attachSimBus(VorelConnectInProcess& link, orvane::sim::SimBus& bus)
{
    QPointer<orvane::sim::SimBus> weakBus(&bus);
    QPointer<VorelConnectInProcess> weakLink(&link);
    QObject::connect(&bus, &orvane::sim::SimBus::transmit, &link, [weakLink](const QByteArray& bytes) {
        if (weakLink)
            weakLink->deliver(bytes);
    });
    link.setPeer([weakBus](const QByteArray& bytes) {
        if (weakBus)
            weakBus->receive(bytes);
    });
}

// A named port on which a bus answers, for as long as this object lives. A port
// whose bus is gone (or null) refuses to open, like a port held by another program.
class SimPort {
public:
    SimPort(QString name, orvane::sim::SimBus* bus, SimRequestFilter drop = {}, SimReplyFilter dropReply = {})
        : _name(std::move(name))
    {
        QPointer<orvane::sim::SimBus> weakBus(bus);
        const bool refuse = bus == nullptr;
        auto opens = _opens;
        auto onOpen = _onOpen;
        VorelConnectInProcess::registerPort(_name, [weakBus, refuse, drop, dropReply, opens,
                                                    onOpen](VorelConnectInProcess* link) {
            ++*opens;
            if (*onOpen)
                (*onOpen)();
            if (refuse || !weakBus)
                return VorelConnectInProcess::Peer{};
            return simPeer(weakBus.data(), link, drop, dropReply);
        });
    }
    ~SimPort() { VorelConnectInProcess::unregisterPort(_name); }
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    const QString& name() const { return _name; }
    // How often the console opened this port (refused opens included).
    int opens() const { return *_opens; }
    // Called at each open, before the port answers.
    void setOnOpen(std::function<void()> f) { *_onOpen = std::move(f); }

private:
    QString _name;
    std::shared_ptr<int> _opens = std::make_shared<int>(0);
    std::shared_ptr<std::function<void()>> _onOpen = std::make_shared<std::function<void()>>();
};

} // namespace orvane::test

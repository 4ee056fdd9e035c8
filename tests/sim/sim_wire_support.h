#pragma once

// Test-side view of the wire: sends raw request bytes into a SimBus and
// collects the raw reply bytes. Decoding is written here from the wire
// formats, on purpose without any code of the simulator or the console.

#include "sim/sim_bus.h"
#include "support/test_support.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace orvane::sim::test {

inline int hexField(const QByteArray& reply, int from, int len)
{
    bool ok = false;
    const int v = reply.mid(from, len).toInt(&ok, 16);
    return ok && reply.size() >= from + len ? v : -1;
}

// dBuV from a detector value through one calibration pair (6 and 40 dBuV points).
inline double dbuvFrom(int adc, int low, int high) { return double(adc - low) / double(high - low) * 34.0 + 6.0; }

class WireProbe {
public:
    explicit WireProbe(const SimScenario& scenario, double latencyMs = 0.0)
        : bus(std::make_unique<SimBus>(scenario))
    {
        SimTiming t = bus->timing();
        t.latencyMs = latencyMs;
        bus->setTiming(t);
        bus->world().setJitterDb(0.0);
        QObject::connect(bus.get(), &SimBus::transmit, bus.get(), [this](const QByteArray& b) {
            received += b;
            ++chunks;
        });
    }

    // A reply is waited for up to this long (a loaded machine may be slow to
    // run the bus's timer); silence is proven over the short window.
    static constexpr int kReplyLimitMs = 5000;
    static constexpr int kSilenceMs = 30;

    // Sends one request (CR appended) and returns the first reply line without
    // its CR, or nothing when no complete line arrives within `waitMs`.
    std::optional<QByteArray> ask(const QByteArray& request, int waitMs = kReplyLimitMs)
    {
        received.clear();
        bus->receive(request + '\r');
        return awaitLine(waitMs);
    }

    std::optional<QByteArray> awaitLine(int waitMs = kReplyLimitMs)
    {
        orvane::test::spinUntil([this] { return received.contains('\r'); }, std::chrono::milliseconds(waitMs));
        const int cr = int(received.indexOf('\r'));
        if (cr < 0)
            return std::nullopt;
        return received.left(cr);
    }

    std::unique_ptr<SimBus> bus;
    QByteArray received;
    int chunks = 0;
};

} // namespace orvane::sim::test

#pragma once

// A simulated VOREL bus: every channel of every simulated receiver behind one
// byte interface, as a USB-to-serial adapter would present it.
//
// Bytes from the console go into receive() in any chunking; reply bytes come
// out of transmit() later, always from a timer, never inside receive().

#include "sim/sim_channel.h"
#include "sim/sim_rf_world.h"
#include "sim/sim_scenario.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <map>
#include <optional>
#include <memory>
#include <random>
#include <vector>

namespace orvane::sim {

// One request as the bus saw it (without the CR), with the time it arrived.
struct SimTrafficEntry {
    qint64 atMs = 0; // since the bus was created
    QByteArray request;
    int address = -1; // -1 when the request had no readable address
    char letter = 0;
};

class SimBus : public QObject {
    Q_OBJECT
public:
    explicit SimBus(QObject* parent = nullptr); // the built-in default scenario
    explicit SimBus(const SimScenario& scenario, QObject* parent = nullptr);
    ~SimBus() override;

    // Bytes written by the console, in any chunking.
    void receive(const QByteArray& bytesFromConsole);

    // --- programmatic control, for tests and the demo ---
    // Takes a channel off the bus (it stops answering) or puts it back.
    bool setChannelOnline(int address, bool online);
    bool isChannelOnline(int address) const;
    // Changes the level of a foreign carrier, TV station or (by "tx<address>") a transmitter.
    bool setCarrierLevel(const QString& name, double dbuv);
    // Switches a channel's own transmitter on or off.
    bool setTransmitterOn(int address, bool on);
    // Replaces the timed changes still to come (times on the bus clock, as in a scenario).
    void scheduleChanges(QList<SimTimedChange> changes);
    // The adapter is pulled: pending replies are lost, nothing is answered, unplugged() is emitted.
    void unplug();
    void replug();
    bool isUnplugged() const { return _unplugged; }
    // Power cycle of the unit that holds this channel.
    bool powerCycle(int address);
    // A new connection to the bus: half-received requests and undelivered replies of the old one are gone.
    void resetLink();

    // One-shot faults, each for the next request that matches: `address`, the start
    // character ('%' or '#') and the letter; a start or letter of 0 matches any.
    // Refused: the receiver neither takes the request nor answers it.
    void refuseNext(int address, char start, char letter);
    // Dropped: the receiver takes the request, its reply is lost on the wire.
    void dropNextReply(int address, char start, char letter);
    // Delayed: the reply leaves `ms` late (a stalled adapter); the receiver's later
    // replies queue behind it.
    void delayNextReply(int address, char start, char letter, int ms);

    // The scenario the bus was built from (the state since then is in the channels and the world).
    const SimScenario& scenario() const { return _scenario; }
    const SimFaults& faults() const { return _faults; }
    void setFaults(const SimFaults& faults);
    const SimTiming& timing() const { return _timing; }
    void setTiming(const SimTiming& timing) { _timing = timing; }
    void setSeed(quint32 seed) { _rng.seed(seed); }
    // Replies due within a few milliseconds are waited for by sleeping on this
    // thread rather than on the event loop's millisecond timer, so that a paced
    // reply leaves at its byte time. Only for a bus that has its thread to itself
    // (the vorel-sim process): the thread does nothing else meanwhile.
    void setPreciseWaits(bool on) { _preciseWaits = on; }

    // The most recent requests (at most kTrafficLogLimit, so a long demo run does not grow without end).
    const QList<SimTrafficEntry>& trafficLog() const { return _log; }
    static constexpr int kTrafficLogLimit = 100000;
    void clearTrafficLog() { _log.clear(); }
    // Addresses that received at least one read or write, in the order first seen.
    QList<int> polledAddresses() const;
    int requestCount(int address, char letter) const;

    QList<int> addresses() const;
    SimChannel* channel(int address);
    const SimChannel* channel(int address) const;
    SimRfWorld& world() { return _world; }
    bool isRemoteControl() const { return _remote; }
    qint64 elapsedMs() const { return _clock.elapsed(); }

signals:
    void transmit(const QByteArray& replyBytes);
    // Every request line as it arrives (for a traffic printout).
    void requestReceived(const orvane::sim::SimTrafficEntry& entry);
    void unplugged();
    void replugged();

private:
    struct OneShotFault {
        enum class Kind { refuse, drop, delay };
        Kind kind = Kind::refuse;
        int address = 0;
        char start = 0;
        char letter = 0;
        int delayMs = 0;
    };
    // The first pending one-shot fault for this request, taken off the list.
    std::optional<OneShotFault> takeOneShot(int address, char start, char letter);

    struct ChannelSlot {
        std::unique_ptr<SimChannel> channel;
        int unitIndex = 0;
        bool online = true;
        qint64 silentUntilMs = -1;
    };

    void handleLine(QByteArray line);
    void reply(int address, const QByteArray& payload, qint64 extraDelayNs = 0);
    void enqueue(qint64 dueNs, const QByteArray& bytes);
    void armTimer();
    void flushDue();
    bool offlineBySchedule(int address, qint64 atMs) const;
    // The scenario's timed changes that are due by `atMs`, each once.
    void applyDueChanges(qint64 atMs);
    bool chance(double p);
    qint64 nowNs() const { return _clock.nsecsElapsed(); }

    SimScenario _scenario;
    SimTiming _timing;
    bool _preciseWaits = false;
    SimFaults _faults;
    SimRfWorld _world;
    std::map<int, ChannelSlot> _slots;
    std::mt19937 _rng;
    QElapsedTimer _clock;
    int _nextChange = 0; // the first timed change not yet applied
    QByteArray _inBuffer;
    std::multimap<qint64, QByteArray> _outQueue; // due time in ns since start -> bytes
    qint64 _lineFreeNs = 0;
    // A receiver answers its own requests in order: its next reply leaves after this.
    std::map<int, qint64> _addressFreeNs;
    QList<OneShotFault> _oneShots;
    QTimer _outTimer;
    QTimer _unplugTimer;
    QTimer _replugTimer;
    QList<SimTrafficEntry> _log;
    bool _unplugged = false;
    bool _remote = false;
};

} // namespace orvane::sim

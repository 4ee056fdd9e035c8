/*
 * Simulates a bus of receiver channels behind a serial line. receive() splits incoming bytes at
 * CR, handleLine() checks each request and hands it to the SimChannel of its address, and reply()
 * frames the answer and queues it under a due time in nanoseconds. flushDue() emits transmit() for
 * every queued reply whose time has come and rearms the one output timer. With pacing on,
 * _lineFreeNs and _addressFreeNs keep the shared line and each address busy for the bytes they
 * carry. Scenario faults and queued one-shot faults can refuse, drop, delay, split or pad replies,
 * and the unplug and replug timers cut the link on a schedule.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvane::sim {

namespace {

constexpr char kCr = '\r';
// A request longer than this without CR is line noise; a receiver's input buffer would overflow.
constexpr int kMaxRequestBytes = 256;
// One byte on a 115200-baud 8N1 line: 10 bits.
constexpr qint64 kByteTimeNs = 86806;
// The longest wait slept through instead of left to the event loop (precise waits).
constexpr qint64 kPreciseWaitNs = 3'000'000;
// Gap between the pieces of a split reply.
constexpr qint64 kChunkGapNs = 1'000'000;

// Two ASCII digits for addresses 0 to 99, so 7 gives "07"; replies carry these right after '$'.
QByteArray addressDigits(int address)
{
    return QByteArray::number(address / 10) + QByteArray::number(address % 10);
}

} // namespace

SimBus::SimBus(QObject* parent) : SimBus(defaultScenario(), parent) {}

SimBus::SimBus(const SimScenario& scenario, QObject* parent)
    : QObject(parent), _scenario(scenario), _timing(scenario.timing), _world(scenario), _rng(scenario.seed)
{
    // Request times, change times, offline windows and silence deadlines all count milliseconds
    // from here.
    _clock.start();
    for (int u = 0; u < scenario.units.size(); ++u) {
        const SimUnitConfig& unit = scenario.units[u];
        for (const SimChannelConfig& c : unit.channels) {
            ChannelSlot slot;
            slot.channel = std::make_unique<SimChannel>(unit, c);
            slot.unitIndex = u;
            SimTransmitterState t;
            t.ownerAddress = c.address;
            t.on = c.transmitter.on;
            // A transmitter with no frequency of its own (zero or less) starts on its channel's
            // frequency.
            t.frequencyKhz = c.transmitter.frequencyKhz > 0 ? c.transmitter.frequencyKhz : slot.channel->frequencyKhz();
            t.levelDbuv = c.transmitter.levelDbuv;
            t.audio = c.transmitter.audio;
            t.battery = c.transmitter.battery;
            t.mute = c.transmitter.mute;
            _world.addTransmitter(t);
            _slots.emplace(c.address, std::move(slot));
        }
    }
    _outTimer.setSingleShot(true);
    _outTimer.setTimerType(Qt::PreciseTimer);
    connect(&_outTimer, &QTimer::timeout, this, &SimBus::flushDue);
    _unplugTimer.setSingleShot(true);
    connect(&_unplugTimer, &QTimer::timeout, this, &SimBus::unplug);
    _replugTimer.setSingleShot(true);
    connect(&_replugTimer, &QTimer::timeout, this, &SimBus::replug);
    // Applied last, after the timers are connected, so an unplug fault can start its timer.
    setFaults(scenario.faults);
}

SimBus::~SimBus() = default;

void SimBus::setFaults(const SimFaults& faults)
{
    _faults = faults;
    _unplugTimer.stop();
    // Counted from construction: a fault at 500 ms set after 200 ms fires in 300 ms, and one
    // already past fires at once.
    if (_faults.unplugAtMs >= 0)
        _unplugTimer.start(int(std::max<qint64>(0, _faults.unplugAtMs - _clock.elapsed())));
}

void SimBus::receive(const QByteArray& bytes)
{
    if (_unplugged)
        return;
    // Bytes may arrive in any pieces; a request is handled only once its CR is in.
    _inBuffer.append(bytes);
    for (;;) {
        const int cr = _inBuffer.indexOf(kCr);
        if (cr < 0)
            break;
        QByteArray line = _inBuffer.left(cr);
        _inBuffer.remove(0, cr + 1);
        handleLine(std::move(line));
        // Handling a line can lead to unplug(), which has already cleared the buffer, so the loop
        // stops there.
        if (_unplugged)
            return;
    }
    // Only an unterminated remainder is left here; past 256 bytes it is discarded whole.
    if (_inBuffer.size() > kMaxRequestBytes)
        _inBuffer.clear();
}

void SimBus::handleLine(QByteArray line)
{
    SimTrafficEntry entry;
    entry.atMs = _clock.elapsed();
    // Paced: the request crosses the line first (its bytes and the CR), after
    // whatever is still on it; a reply can start only then.
    if (_timing.pacing)
        _lineFreeNs = std::max(nowNs(), _lineFreeNs) + kByteTimeNs * (line.size() + 1);
    // Receivers resynchronise on the start character: noise before it is ignored.
    qsizetype start = -1;
    // Example: "xx%01A" keeps "%01A"; a line with neither start character leaves start at -1 and
    // is logged but never answered.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '%' || line[i] == '#') {
            start = i;
            break;
        }
    }
    if (start > 0)
        line.remove(0, start);
    entry.request = line;
    // A start character, two decimal digits and an upper-case letter: "%01A" gives address 1,
    // letter 'A' and an empty payload.
    const bool wellFormed = start >= 0 && line.size() >= 4 && line[1] >= '0' && line[1] <= '9' && line[2] >= '0'
                            && line[2] <= '9' && line[3] >= 'A' && line[3] <= 'Z';
    if (wellFormed) {
        entry.address = (line[1] - '0') * 10 + (line[2] - '0');
        entry.letter = line[3];
    }
    // When the log is full, its oldest tenth is removed in one step rather than one entry per
    // request.
    if (_log.size() >= kTrafficLogLimit)
        _log.remove(0, kTrafficLogLimit / 10);
    _log.append(entry);
    // Every line is logged and signalled, malformed ones too, before any fault or address check.
    emit requestReceived(entry);
    if (!wellFormed)
        return;

    const char startChar = line[0];
    const int address = entry.address;
    const char letter = entry.letter;
    const QByteArray payload = line.mid(4);

    // Scheduled transmitter changes due by this request's time take effect before it is answered.
    applyDueChanges(entry.atMs);
    const std::optional<OneShotFault> oneShot = takeOneShot(address, startChar, letter);
    // A refused request has no effect at all, unlike a dropped one.
    if (oneShot && oneShot->kind == OneShotFault::Kind::refuse)
        return;
    // Dropped: taken (its effect happens), but the reply never reaches the console.
    const bool dropReply = oneShot && oneShot->kind == OneShotFault::Kind::drop;
    const qint64 extraDelayNs =
        oneShot && oneShot->kind == OneShotFault::Kind::delay ? qint64(oneShot->delayMs) * 1'000'000 : 0;
    if (address == 0) {
        // Remote control is the one broadcast the bus answers, and only once.
        if (startChar == '#' && letter == 'A' && (payload == "1" || payload == "0")) {
            _remote = payload == "1";
            if (!dropReply)
                reply(0, QByteArray(), extraDelayNs);
        }
        return;
    }
    auto it = _slots.find(address);
    // An address with no channel stays silent.
    if (it == _slots.end())
        return;
    ChannelSlot& slot = it->second;
    const qint64 now = _clock.elapsed();
    // Switched offline, inside a scheduled offline window, or still silent after targeting: the
    // request is ignored along with its effect.
    if (!slot.online || offlineBySchedule(address, now) || now < slot.silentUntilMs)
        return;
    if (startChar == '%' && letter == 'O') {
        // Only the bare "%nnO" targets; with a payload it is ignored.
        if (!payload.isEmpty())
            return;
        // DUV targeting: the receiver sends its frequency to the transmitter and is
        // busy with that for a while; it answers nothing meanwhile.
        slot.channel->targetTransmitter(_world);
        slot.silentUntilMs = now + _timing.duvSilenceMs;
        return;
    }
    if (auto r = slot.channel->handle(startChar, letter, payload, _world, _rng); r && !dropReply)
        reply(address, *r, extraDelayNs);
}

// At 0 or below and at 1 or above no number is drawn, so faults switched fully off or on leave the
// random sequence untouched.
bool SimBus::chance(double p)
{
    if (p <= 0.0)
        return false;
    if (p >= 1.0)
        return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(_rng) < p;
}

void SimBus::refuseNext(int address, char start, char letter)
{
    _oneShots.append({OneShotFault::Kind::refuse, address, start, letter, 0});
}

void SimBus::dropNextReply(int address, char start, char letter)
{
    _oneShots.append({OneShotFault::Kind::drop, address, start, letter, 0});
}

void SimBus::delayNextReply(int address, char start, char letter, int ms)
{
    _oneShots.append({OneShotFault::Kind::delay, address, start, letter, std::max(0, ms)});
}

// The first queued fault for the address wins, with 0 matching any start or letter; each one is
// used up by a single request.
std::optional<SimBus::OneShotFault> SimBus::takeOneShot(int address, char start, char letter)
{
    for (qsizetype i = 0; i < _oneShots.size(); ++i) {
        const OneShotFault& f = _oneShots[i];
        if (f.address == address && (f.start == 0 || f.start == start) && (f.letter == 0 || f.letter == letter))
            return _oneShots.takeAt(i);
    }
    return std::nullopt;
}

void SimBus::reply(int address, const QByteArray& payload, qint64 extraDelayNs)
{
    // Random drops hit every address while dropRepliesOf is empty, otherwise only the listed ones.
    if ((_faults.dropRepliesOf.isEmpty() || _faults.dropRepliesOf.contains(address)) && chance(_faults.dropReplies))
        return;
    QByteArray bytes = '$' + addressDigits(address) + payload + kCr;
    if (chance(_faults.foreignReplies)) {
        // Another receiver's reply on the line just before ours.
        int other = std::uniform_int_distribution<int>(1, 63)(_rng);
        if (other >= address)
            ++other;
        bytes.prepend('$' + addressDigits(other) + "0000" + kCr);
    }
    if (chance(_faults.strayBytes)) {
        const int n = std::uniform_int_distribution<int>(1, 4)(_rng);
        QByteArray noise;
        for (int i = 0; i < n; ++i) {
            char c = char(std::uniform_int_distribution<int>(0x01, 0xFF)(_rng));
            // Noise never holds a framing or start character, so it cannot fake a reply or a
            // request boundary.
            if (c == '$' || c == kCr || c == '%' || c == '#')
                c = '~';
            noise.append(c);
        }
        bytes.prepend(noise);
    }

    const qint64 latencyNs = qint64(std::max(0.0, _timing.latencyMs) * 1e6);
    const qint64 lineNs = _timing.pacing ? kByteTimeNs * bytes.size() : 0;
    // Due after now, after the line is free and after this address's previous reply, plus latency
    // and the reply's own bytes; paced, an 8-byte reply adds 8 × 86,806 ns, about 0.69 ms.
    qint64 due = std::max({nowNs(), _lineFreeNs, _addressFreeNs[address]}) + latencyNs + lineNs;
    if (chance(_faults.slowReplies) || extraDelayNs > 0) {
        // A slow receiver does not hold the line for the others, only its own next replies.
        due += extraDelayNs > 0 ? extraDelayNs : qint64(_faults.slowReplyMs) * 1'000'000;
    } else {
        // Only a reply on time moves the line's free time, so a slow reply leaves the line to the
        // others.
        _lineFreeNs = due;
    }
    // An address answers in order: its next reply cannot be due before this one.
    _addressFreeNs[address] = due;

    if (bytes.size() >= 2 && chance(_faults.splitReplies)) {
        // Capped at the byte count so the loop below can always find enough distinct cuts among 1
        // to size-1; 8 bytes cut at 3 and 5 go as 3, 2 and 3 bytes at due, due + 1 ms and due + 2
        // ms.
        const int pieces = std::min<int>(int(bytes.size()), std::uniform_int_distribution<int>(2, 4)(_rng));
        QList<int> cuts;
        while (cuts.size() < pieces - 1) {
            const int c = std::uniform_int_distribution<int>(1, int(bytes.size()) - 1)(_rng);
            if (!cuts.contains(c))
                cuts.append(c);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.append(int(bytes.size()));
        int from = 0;
        for (int i = 0; i < cuts.size(); ++i) {
            enqueue(due + i * kChunkGapNs, bytes.mid(from, cuts[i] - from));
            from = cuts[i];
        }
        // The address stays busy until its last piece has left.
        _addressFreeNs[address] = due + (cuts.size() - 1) * kChunkGapNs;
        return;
    }
    enqueue(due, bytes);
}

void SimBus::enqueue(qint64 dueNs, const QByteArray& bytes)
{
    _outQueue.emplace(dueNs, bytes);
    armTimer();
}

void SimBus::armTimer()
{
    if (_outQueue.empty()) {
        _outTimer.stop();
        return;
    }
    const qint64 waitNs = _outQueue.begin()->first - nowNs();
    if (_preciseWaits && waitNs > 0 && waitNs <= kPreciseWaitNs) {
        // The event loop's timers count whole milliseconds: a paced reply of
        // 1.04 ms would leave after 2. Slept here instead, to the microsecond.
        std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs));
        // A zero timeout runs flushDue from the event loop after the sleep rather than inside the
        // caller.
        _outTimer.start(0);
        return;
    }
    // Rounded up so the timer never fires before the head is due: 1,200,000 ns gives 2 ms.
    const int ms = waitNs <= 0 ? 0 : int((waitNs + 999'999) / 1'000'000);
    _outTimer.start(ms);
}

void SimBus::flushDue()
{
    // The slot connected to transmit() may write the next request at once, or unplug.
    while (!_outQueue.empty() && !_unplugged && _outQueue.begin()->first <= nowNs()) {
        // Copied and erased before the emit, since the connected slot may queue or clear entries
        // during it.
        const QByteArray bytes = _outQueue.begin()->second;
        _outQueue.erase(_outQueue.begin());
        emit transmit(bytes);
    }
    // Not rearmed once unplugged, as unplug() has emptied the queue.
    if (!_unplugged)
        armTimer();
}

void SimBus::scheduleChanges(QList<SimTimedChange> changes)
{
    // Stable, so changes with equal times keep their given order and the later one wins on a
    // shared field; the cursor then restarts at the first change.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const SimTimedChange& a, const SimTimedChange& b) { return a.atMs < b.atMs; });
    _scenario.changes = std::move(changes);
    _nextChange = 0;
}

void SimBus::applyDueChanges(qint64 atMs)
{
    const auto& changes = _scenario.changes;
    // The cursor only moves forward, so each change applies once; a change for an unknown address
    // is skipped but still used up.
    for (; _nextChange < changes.size() && changes[_nextChange].atMs <= atMs; ++_nextChange) {
        const SimTimedChange& c = changes[_nextChange];
        SimTransmitterState* t = _world.transmitter(c.address);
        if (!t)
            continue;
        if (c.battery)
            t->battery = *c.battery;
        if (c.levelDbuv)
            t->levelDbuv = *c.levelDbuv;
        if (c.on)
            t->on = *c.on;
        if (c.mute)
            t->mute = *c.mute;
        if (c.audio)
            t->audio = *c.audio;
    }
}

bool SimBus::offlineBySchedule(int address, qint64 atMs) const
{
    for (const SimOfflineWindow& w : _faults.offline) {
        // Half-open and summed in qint64: a window at 1000 for 500 ms covers 1000 up to 1499.
        if (w.address == address && atMs >= w.atMs && atMs < qint64(w.atMs) + w.forMs)
            return true;
    }
    return false;
}

bool SimBus::setChannelOnline(int address, bool online)
{
    auto it = _slots.find(address);
    if (it == _slots.end())
        return false;
    it->second.online = online;
    return true;
}

bool SimBus::isChannelOnline(int address) const
{
    auto it = _slots.find(address);
    return it != _slots.end() && it->second.online && !offlineBySchedule(address, _clock.elapsed());
}

bool SimBus::setCarrierLevel(const QString& name, double dbuv)
{
    // Searched in order: carriers, then TV stations, then "tx" followed by an address, such as
    // "tx12"; the first match wins.
    for (SimCarrier& c : _world.carriers()) {
        if (c.name == name) {
            c.levelDbuv = dbuv;
            return true;
        }
    }
    for (SimTvStation& t : _world.tvStations()) {
        if (t.name == name) {
            t.levelDbuv = dbuv;
            return true;
        }
    }
    if (name.startsWith(QLatin1String("tx"))) {
        bool ok = false;
        const int address = name.mid(2).toInt(&ok);
        if (SimTransmitterState* t = ok ? _world.transmitter(address) : nullptr) {
            t->levelDbuv = dbuv;
            return true;
        }
    }
    return false;
}

bool SimBus::setTransmitterOn(int address, bool on)
{
    SimTransmitterState* t = _world.transmitter(address);
    if (!t)
        return false;
    t->on = on;
    return true;
}

void SimBus::unplug()
{
    if (_unplugged)
        return;
    _unplugged = true;
    // Everything queued or half-received is lost and line timing restarts; a replug is scheduled
    // only when replugAfterMs is 0 or more.
    _outQueue.clear();
    _outTimer.stop();
    _inBuffer.clear();
    _lineFreeNs = 0;
    _addressFreeNs.clear();
    if (_faults.replugAfterMs >= 0)
        _replugTimer.start(_faults.replugAfterMs);
    emit unplugged();
}

void SimBus::resetLink()
{
    // Clears what unplug() clears, but leaves the plugged state alone and emits nothing.
    _inBuffer.clear();
    _outQueue.clear();
    _outTimer.stop();
    _lineFreeNs = 0;
    _addressFreeNs.clear();
}

void SimBus::replug()
{
    if (!_unplugged)
        return;
    _unplugged = false;
    emit replugged();
}

bool SimBus::powerCycle(int address)
{
    auto it = _slots.find(address);
    if (it == _slots.end())
        return false;
    const int unit = it->second.unitIndex;
    // Every channel of the address's unit is power-cycled, and any silence left from targeting
    // ends, since no elapsed time is below -1.
    for (auto& [a, slot] : _slots) {
        if (slot.unitIndex == unit) {
            slot.channel->powerCycle();
            slot.silentUntilMs = -1;
        }
    }
    return true;
}

QList<int> SimBus::polledAddresses() const
{
    QList<int> out;
    // Positive addresses only, in order of first appearance in the capped log.
    for (const SimTrafficEntry& e : _log) {
        if (e.address > 0 && !out.contains(e.address))
            out.append(e.address);
    }
    return out;
}

int SimBus::requestCount(int address, char letter) const
{
    // Counts only the capped log, so requests already trimmed from it are missed.
    return int(std::count_if(_log.begin(), _log.end(),
                             [&](const SimTrafficEntry& e) { return e.address == address && e.letter == letter; }));
}

QList<int> SimBus::addresses() const
{
    QList<int> out;
    for (const auto& [a, slot] : _slots)
        out.append(a);
    return out;
}

SimChannel* SimBus::channel(int address)
{
    auto it = _slots.find(address);
    return it == _slots.end() ? nullptr : it->second.channel.get();
}

const SimChannel* SimBus::channel(int address) const
{
    auto it = _slots.find(address);
    return it == _slots.end() ? nullptr : it->second.channel.get();
}

} // namespace orvane::sim

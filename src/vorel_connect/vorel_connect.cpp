#include "vorel_connect/vorel_connect.h"

#include "utils/precise_pause.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_connect_serial.h"
#include "vorel_connect/vorel_connect_socket.h"
#include "vorel_connect/vorel_connect_threaded.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {
std::optional<QStringList>& connectableOverride()
{
    static std::optional<QStringList> ports;
    return ports;
}

// Link references that exchanges let go of, released by the event loop. Kept
// here rather than inside the posted call: a call still queued when the
// application ends is deleted under Qt's event-queue lock, where destroying a
// link (which posts its own clean-up) would deadlock. What is left then goes at
// the application's destruction, before that lock is taken.
std::vector<std::shared_ptr<VorelConnect>>& pendingReleases()
{
    static std::vector<std::shared_ptr<VorelConnect>> links;
    return links;
}

void releasePending()
{
    // Moved out first: a link destroyed here may queue further releases.
    const auto links = std::exchange(pendingReleases(), {});
}

// The order of a sweep's tunes, one step at a time (see VorelConnect::runSweep).
class SweepPlan
{
public:
    struct Step
    {
        bool end = false;
        int pauseMs = 0;
        qint64 khz = 0;
        int timeoutMs = 0;
    };

    explicit SweepPlan(const VorelSweepJob& job)
        : _job(job)
        , _cur(job.startKhz)
    {
    }

    // The next thing to do; `running` is false once stopped or the link is gone.
    Step next(bool running)
    {
        for (;;) {
            switch (_state) {
            case State::first:
                _state = State::passStart;
                return tune(_cur, _job.firstPointTimeoutMs);
            case State::passStart:
                _answeredBefore = _answered;
                _state = State::pass;
                continue;
            case State::pass:
                if (_cur <= _job.highKhz && running) {
                    const qint64 khz = _cur;
                    _last = _cur;
                    _cur += std::max<qint64>(1, _job.stepKhz);
                    return tune(khz, _job.pointTimeoutMs);
                }
                if (_job.continuous && running) {
                    _state = State::wrap;
                    // A pass in which the receiver answered nothing gives the line a breath.
                    if (_answered == _answeredBefore)
                        return Step{false, std::max(1, _job.emptyPassPauseMs), 0, 0};
                    continue;
                }
                _state = State::top;
                continue;
            case State::wrap:
                // Stopped during the pause after an empty pass: no further tune.
                if (!running) {
                    _state = State::end;
                    continue;
                }
                _cur = _job.lowKhz;
                _state = State::afterWrap;
                return tune(_job.lowKhz, _job.firstPointTimeoutMs);
            case State::afterWrap:
                _state = _job.continuous && running ? State::passStart : State::top;
                continue;
            case State::top:
                _state = State::end;
                if (_last != _job.highKhz && running)
                    return tune(_job.highKhz, _job.pointTimeoutMs);
                continue;
            case State::end:
                return Step{true, 0, 0, 0};
            }
        }
    }
    void answered() { ++_answered; }

private:
    enum class State { first, passStart, pass, wrap, afterWrap, top, end };
    static Step tune(qint64 khz, int timeoutMs) { return Step{false, 0, khz, timeoutMs}; }

    const VorelSweepJob& _job;
    State _state = State::first;
    qint64 _cur = 0;
    qint64 _last = 0;
    int _answered = 0;
    int _answeredBefore = 0;
};

QCoro::Task<> sweepLoop(QPointer<VorelConnect> link, std::weak_ptr<VorelConnect> owner, VorelSweepJob job,
                        std::shared_ptr<VorelSweepControl> control, VorelSweepSink onPoints)
{
    SweepPlan plan(job);
    VorelLevels levels = job.levels;
    // A shared-owned link whose owners let go (a new bus scan) ends the sweep too.
    const bool shared = !owner.expired();
    const auto running = [&] {
        return link && link->isOpen() && !control->stop.load() && !(shared && owner.expired());
    };
    for (;;) {
        const SweepPlan::Step step = plan.next(running());
        if (step.end || !link)
            break;
        if (step.pauseMs > 0) {
            co_await orvane::pauseAtLeast(std::chrono::milliseconds(step.pauseMs));
            continue;
        }
        // Outside what a receiver can tune to: nothing is sent (as the channel's own write).
        if (step.khz < kVorelLowestTuneKhz || step.khz > kVorelHighestTuneKhz)
            continue;
        control->tunesSent.fetch_add(1);
        auto exchange = link->send(vorelTuneRequest(job.address, step.khz), step.timeoutMs, 0);
        const VorelCommand cmd = co_await std::move(exchange);
        if (cmd.status != VorelCmdStatus::success)
            continue;
        // Without a readable level the point is not counted: no old level is filed here.
        const auto parsed = parseVorelLevels(cmd.received, job.model, job.calibration, levels);
        if (!parsed)
            continue;
        levels = *parsed;
        plan.answered();
        onPoints(VorelSweepPoints{VorelSweepPoint{step.khz, cmd.received, levels}});
    }
}

// A line that never goes quiet (a babbling receiver) holds a command back at most
// this many time-outs; then it goes out anyway.
constexpr int kMaxQuietWaits = 4;
// The shortest wait for a probe's reply: a read's own time-out.
constexpr int kProbeTimeoutMs = 80;
// Longer than any reply line.
constexpr qsizetype kMaxReplyLine = 64;
} // namespace

VorelConnect::VorelConnect(QObject* parent)
    : QObject(parent)
    , _replyTimer(this) // a child, so that it moves along when the link moves to its own thread
{
    _replyTimer.setSingleShot(true);
    // Precise: an 80 ms reply window must not stretch by the coarse timer's 5 %.
    _replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&_replyTimer, &QTimer::timeout, this, &VorelConnect::onReplyTimer);
    _clock.start();
}

void VorelConnect::onReplyTimer()
{
    auto waiting = _waitingCompleter;
    if (!waiting)
        return;
    if (_awaitingReply) {
        // When the UI thread was held up, the reply may be here already, queued
        // behind this time-out: it is taken in and matched first.
        QPointer<VorelConnect> alive(this);
        takeInReceived();
        // Matched: the exchange went on from inside takeInReceived.
        if (!alive || waiting->isCompleted() || _waitingCompleter != waiting)
            return;
    }
    _waitingCompleter.reset();
    waiting->abandonWait();
}

QCoro::Task<> VorelConnect::pause(int ms)
{
    auto completer = std::make_shared<VorelCompleter>();
    _waitingCompleter = completer;
    _replyTimer.start(ms);
    co_await completer->wait();
    if (_waitingCompleter == completer) {
        _replyTimer.stop();
        _waitingCompleter.reset();
    }
}

// Replies carry only the address, no request id: the late reply of a command
// that timed out would be taken as the answer of the next command to that
// address. No time window can rule that out (a stalled adapter or machine
// delays a reply by any amount), but the lengths of the replies can: the
// address keeps, in order, the reply lengths still owed to it, and its next
// command takes only a reply of a length nobody owes.
// - A command with such lengths of its own goes out at once and takes only
//   those; the others are dropped as late.
// - Otherwise (a tune after a tune) a probe goes first: a read whose reply
//   length is owed by none (the frequency read, else the squelch read, else the
//   model read). A receiver answers in order, so once the probe or such a
//   command is answered nothing owed can follow: the address is clean. An
//   unanswered probe leaves the command unsent (it ends as a time-out) and owes
//   its own reply as well.
// - A late reply that arrives meanwhile settles what it answers and all owed
//   before it (noticeReplies).
// Only when the command's and every probe's lengths are owed, and still are
// after the line has been quiet for a time-out, does the command go out as it is.
QCoro::Task<bool> VorelConnect::prepareStaleAddress(VorelCommand& command, quint64 closings)
{
    QPointer<VorelConnect> alive(this);
    const quint32 own = vorelReplyLengths(command.command);
    for (bool waited = false;; waited = true) {
        const auto it = _staleAddresses.constFind(command._address);
        if (it == _staleAddresses.cend())
            co_return true;
        const quint32 owed = it->owedLengths();
        if (own & ~owed) {
            command.acceptedLengths = own & ~owed;
            co_return true;
        }
        QString probeRequest;
        for (const char letter : {'E', 'F', 'A'}) {
            QString request = QStringLiteral("%") + command._address;
            request += QLatin1Char(letter);
            request += QLatin1Char(kASCII_0x0D);
            if (!(vorelReplyLengths(request) & owed)) {
                probeRequest = request;
                break;
            }
        }
        if (!probeRequest.isEmpty()) {
            auto probe = std::make_shared<VorelCommand>(probeRequest, std::max(kProbeTimeoutMs, command.timeout));
            probe->acceptedLengths = vorelReplyLengths(probeRequest);
            const bool written = co_await exchange(probe, closings);
            if (!alive || !written || _closings != closings)
                co_return false;
            // Unanswered: its reply is owed now as well, and the command stays unsent.
            co_return probe->status == VorelCmdStatus::success;
        }
        if (waited) {
            _staleAddresses.remove(command._address);
            co_return true;
        }
        // Late replies that come while the line is given time settle what they answer.
        co_await letLateRepliesPass(command, closings);
        if (!alive || _closings != closings)
            co_return false;
    }
}

// The last resort for a unicast command (above) and the rule for a broadcast,
// which takes any bytes as its answer: it goes out once the line has been quiet,
// since the time-out, for as long as the failed command's time-out; whatever
// arrives meanwhile is dropped.
QCoro::Task<> VorelConnect::letLateRepliesPass(const VorelCommand& command, quint64 closings)
{
    QPointer<VorelConnect> alive(this);
    const qint64 startMs = _clock.elapsed();
    int longestQuietMs = 0;
    for (;;) {
        // Bytes that are here already count as heard, not as quiet.
        takeInReceived();
        if (!alive || _closings != closings)
            co_return;
        const qint64 now = _clock.elapsed();
        qint64 remaining = 0;
        for (auto it = _staleAddresses.cbegin(); it != _staleAddresses.cend(); ++it) {
            if (!command.isBroadcast && it.key() != command._address)
                continue;
            const qint64 left = it->quietMs - (now - std::max(it->sinceMs, _lastStrayMs));
            if (left > 0) {
                remaining = std::max(remaining, left);
                longestQuietMs = std::max(longestQuietMs, it->quietMs);
            }
        }
        if (remaining <= 0)
            co_return;
        if (now - startMs >= qint64(kMaxQuietWaits) * longestQuietMs)
            co_return;
        co_await pause(int(remaining));
        if (!alive || _closings != closings)
            co_return;
    }
}

VorelConnect::~VorelConnect() = default;

VorelConnect::KeepAlive::KeepAlive(VorelConnect* link)
    : _self(link->weak_from_this().lock())
{
}

VorelConnect::KeepAlive::~KeepAlive()
{
    // Always deferred, not only when this is the last reference: whoever holds the
    // other one may let go before control is back in the event loop.
    auto* app = QCoreApplication::instance();
    if (!_self || !app)
        return;
    static const bool routineAdded = [] {
        qAddPostRoutine(releasePending);
        return true;
    }();
    Q_UNUSED(routineAdded);
    auto& pending = pendingReleases();
    pending.push_back(std::move(_self));
    if (pending.size() == 1)
        QMetaObject::invokeMethod(app, &releasePending, Qt::QueuedConnection);
}

QCoro::Task<VorelCommand> VorelConnect::send(QString command, int timeout, int delay)
{
    // Keeps the link alive for the whole exchange when it is shared-owned.
    const KeepAlive keepAlive(this);

    auto cmd = std::make_shared<VorelCommand>(command, timeout);
    // Numbered in call order, before queueing for the link.
    cmd->sequence = takeSequence();

    auto guard = co_await _lock.lock();
    const quint64 closings = _closings;

    bool mayWrite = true;
    if (cmd->timeout >= 1 && !_staleAddresses.isEmpty() && isOpen()) {
        if (cmd->isBroadcast)
            co_await letLateRepliesPass(*cmd, closings);
        else if (_staleAddresses.contains(cmd->_address))
            mayWrite = co_await prepareStaleAddress(*cmd, closings);
    }

    bool written = false;
    if (mayWrite) {
        written = co_await exchange(cmd, closings);
    } else if (_closings == closings && isOpen()) {
        // The probe went unanswered: the command is not sent, and ends as its own
        // time-out would (the pause below still follows).
        written = true;
        cmd->status = VorelCmdStatus::timeout;
    }
    // On the precise reply timer, so that closing the link ends the pause too.
    if (written && delay > 0 && _closings == closings)
        co_await pause(delay);

    if (_pendingCommand == cmd)
        _pendingCommand.reset();
    // Hand the link to the next waiter before our caller resumes.
    guard.unlock();
    co_return std::move(*cmd);
}

QCoro::Task<bool> VorelConnect::exchange(std::shared_ptr<VorelCommand> cmd, quint64 closings)
{
    _pendingCommand = cmd;
    // Created before the write: a transport that delivers replies from inside its
    // write must still find something to complete.
    if (cmd->timeout >= 1)
        cmd->completer = std::make_shared<VorelCompleter>();

    const bool written = co_await innerSend(*cmd);
    if (written) {
        if (cmd->timeout < 1) {
            cmd->status = VorelCmdStatus::success;
        } else {
            auto completer = cmd->completer;
            bool done = completer->isCompleted();
            // (A peer may close the link from inside the write: nothing to wait for then.)
            if (!done && _closings == closings) {
                // Started right after the write: the time-out runs from when the
                // request is on the line, not from when it was queued.
                _waitingCompleter = completer;
                _awaitingReply = true;
                _replyTimer.start(cmd->timeout);
                done = co_await completer->wait();
                _awaitingReply = false;
                if (_waitingCompleter == completer) {
                    _replyTimer.stop();
                    _waitingCompleter.reset();
                }
            }
            if (done) {
                cmd->status = VorelCmdStatus::success;
                // Answered with a length nobody owed: whatever was owed before
                // will not come any more (a receiver answers in order).
                if (cmd->acceptedLengths != 0)
                    _staleAddresses.remove(cmd->_address);
            } else if (_closings == closings) {
                cmd->status = VorelCmdStatus::timeout;
                // Its reply may still come; it must not answer a later command.
                if (!cmd->isBroadcast && !cmd->_address.isEmpty()) {
                    StaleAddress& stale = _staleAddresses[cmd->_address];
                    stale.sinceMs = _clock.elapsed();
                    stale.quietMs = cmd->timeout;
                    stale.owed.append(vorelReplyLengths(cmd->command));
                }
                if (!cmd->received.isEmpty())
                    _lastStrayMs = std::max(_lastStrayMs, _lastByteMs);
            }
            // else: the link closed under the wait; the status stays unknown
        }
    }
    cmd->completer.reset();
    if (_pendingCommand == cmd)
        _pendingCommand.reset();
    co_return written;
}

QCoro::Task<> VorelConnect::runSweep(VorelSweepJob job, std::shared_ptr<VorelSweepControl> control,
                                     VorelSweepSink onPoints)
{
    // Not a coroutine of the link's own: the loop holds the link only weakly and
    // ends when it goes.
    return sweepLoop(QPointer<VorelConnect>(this), weak_from_this(), std::move(job), std::move(control),
                     std::move(onPoints));
}

qint64 VorelConnect::takeSequence()
{
    const qint64 sequence = _nextSequence.load(std::memory_order_relaxed);
    const qint64 next = sequence + 1 == std::numeric_limits<qint64>::max() ? 0 : sequence + 1;
    _nextSequence.store(next, std::memory_order_relaxed);
    return sequence;
}

quint32 VorelConnect::StaleAddress::owedLengths() const
{
    quint32 lengths = 0;
    for (quint32 l : owed)
        lengths |= l;
    return lengths;
}

void VorelConnect::noticeReplies(const QByteArray& bytes)
{
    _replyLine.append(bytes);
    for (;;) {
        const qsizetype cr = _replyLine.indexOf(kEnding);
        if (cr < 0)
            break;
        const QByteArray line = _replyLine.left(cr);
        _replyLine.remove(0, cr + 1);
        const qsizetype start = line.lastIndexOf(kStarting);
        if (start < 0 || line.size() - start < 3 || _staleAddresses.isEmpty())
            continue;
        const QString address = QString::fromLatin1(line.mid(start + 1, 2));
        auto it = _staleAddresses.find(address);
        if (it == _staleAddresses.end())
            continue;
        const quint32 length = vorelReplyLengthBit(line.size() - start - 3);
        // The reply the pending probe waits for is its own, not a late one.
        if (_pendingCommand && _pendingCommand->_address == address
            && (_pendingCommand->acceptedLengths == 0 || (_pendingCommand->acceptedLengths & length)))
            continue;
        // A receiver answers in order: this answers the first owed request that
        // can have such a reply; the ones before it will not answer any more.
        for (qsizetype i = 0; i < it->owed.size(); ++i) {
            if (it->owed[i] & length) {
                it->owed.remove(0, i + 1);
                break;
            }
        }
        if (it->owed.isEmpty())
            _staleAddresses.erase(it);
    }
    // A line without its CR yet; noise without end is not kept for ever.
    if (_replyLine.size() > kMaxReplyLine)
        _replyLine = _replyLine.mid(qMax<qsizetype>(0, _replyLine.lastIndexOf(kStarting)));
    if (_replyLine.size() > kMaxReplyLine)
        _replyLine.clear();
}

void VorelConnect::onReceivedData(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    noticeReplies(bytes);
    _lastByteMs = _clock.elapsed();
    // Heard while nobody waits for a reply: perhaps a late one.
    if (!_pendingCommand || _pendingCommand->status != VorelCmdStatus::unknown)
        _lastStrayMs = _lastByteMs;
    if (!_pendingCommand)
        return;
    if (!_pendingCommand->handleRecvData(bytes))
        return;
    // Cleared before completing: completion resumes the exchange right here, and
    // the next exchange may already set its own pending command.
    auto cmd = std::exchange(_pendingCommand, nullptr);
    if (cmd->completer)
        cmd->completer->complete();
}

void VorelConnect::endWaitingExchanges()
{
    ++_closings;
    _replyTimer.stop();
    _awaitingReply = false;
    // Nothing of this open can arrive on the next one.
    _staleAddresses.clear();
    _replyLine.clear();
    // Resumes the exchange that holds the lock; it hands the lock on, and each
    // queued exchange then finds the link closed and ends without writing.
    if (auto c = std::exchange(_waitingCompleter, nullptr))
        c->abandonWait();
}

void VorelConnect::setErrorCallback(VorelErrorCallback onError)
{
    _onError = std::move(onError);
    _errorReported = false;
}

void VorelConnect::reportError(const VorelLinkError& error)
{
    if (_errorReported)
        return;
    _errorReported = true;
    if (_onError) {
        // A copy: the callback may close or reopen this link.
        auto cb = _onError;
        cb(error);
    }
}

std::shared_ptr<VorelConnect> VorelConnect::createForPort(const QString& portName)
{
    if (VorelConnectInProcess::isRegisteredPort(portName))
        return VorelConnectInProcess::engineOnOwnThread()
                   ? std::make_shared<VorelConnectThreaded>(std::make_unique<VorelConnectInProcess>())
                   : std::shared_ptr<VorelConnect>(std::make_shared<VorelConnectInProcess>());
    if (VorelConnectSocket::isSocketPortName(portName))
        return std::make_shared<VorelConnectThreaded>(std::make_unique<VorelConnectSocket>());
    return std::make_shared<VorelConnectThreaded>(std::make_unique<VorelConnectSerial>());
}

QStringList VorelConnect::getConnectableAddress()
{
    if (connectableOverride())
        return *connectableOverride();
    return VorelConnectSerial::getConnectableAddress();
}

void VorelConnect::setConnectableAddressOverride(std::optional<QStringList> ports)
{
    connectableOverride() = std::move(ports);
}

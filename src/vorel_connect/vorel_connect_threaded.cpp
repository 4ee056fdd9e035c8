#include "vorel_connect/vorel_connect_threaded.h"

#include "utils/thread_hand_off.h"

#include <QMetaObject>
#include <QPointer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

struct VorelConnectThreaded::Waiter
{
    VorelCompleter done;
    VorelCommand result;
    bool opened = false;
};

VorelConnectThreaded::VorelConnectThreaded(std::unique_ptr<VorelConnect> transport, QObject* parent)
    : VorelConnect(parent)
    , _thread(new QThread)
    , _transport(transport.release())
{
    _thread->setObjectName(QStringLiteral("vorel link"));
    // The transport has no parent: it moves to the worker with its children (its
    // reply timer; a socket it makes there is made on the worker already).
    _transport->setParent(nullptr);
    _transport->moveToThread(_thread);
    _thread->start();
}

VorelConnectThreaded::~VorelConnectThreaded()
{
    _isOpen = false;
    nextGeneration();
    // Closed, deleted and the loop ended on the worker, in this order: whatever the
    // close ends (a sweep hands over its last points) is posted here first.
    VorelConnect* transport = std::exchange(_transport, nullptr);
    QThread* thread = _thread;
    orvane::postTo(
        transport,
        [transport, thread] {
            transport->close();
            delete transport;
            thread->quit();
        });
    thread->wait();
    // What the worker did (its last call, which ended the thread) is done.
    orvane::handOffSeen();
    delete thread;
    // A sweep's last points (measured before the close) and its end are filed
    // before the link goes; then nobody is left waiting.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    endWaiters(true);
}

QCoro::Task<VorelCommand> VorelConnectThreaded::send(QString command, int timeout, int delay)
{
    const KeepAlive keepAlive(this);
    VorelCommand cmd(command, timeout);
    cmd.sequence = takeSequence();
    // Closed: at once, without a hop (the same eager answer as every link).
    if (!_isOpen)
        co_return cmd;

    auto waiter = std::make_shared<Waiter>();
    waiter->result = cmd;
    _waiting.insert(cmd.sequence, waiter);
    orvane::postTo(
        _transport,
        [transport = _transport, home = this, shared = _shared, generation = generation(), sequence = cmd.sequence,
         command = std::move(command), timeout, delay] {
            QCoro::connect(exchangeOnWorker(transport, home, shared, generation, sequence, command, timeout, delay),
                           transport, [] {});
        });
    co_await waiter->done.wait();
    co_return std::move(waiter->result);
}

QCoro::Task<> VorelConnectThreaded::exchangeOnWorker(VorelConnect* transport, VorelConnectThreaded* home,
                                                     std::shared_ptr<Shared> shared, quint64 generation,
                                                     qint64 sequence, QString command, int timeout, int delay)
{
    VorelCommand result(command, timeout);
    // Handed over before a close or a reopen: never written.
    if (shared->generation.load() == generation) {
        auto exchange = transport->send(std::move(command), timeout, delay);
        result = co_await std::move(exchange);
    }
    result.sequence = sequence;
    result.completer.reset();
    // Sweep points measured before this exchange reach the other side before its
    // result: there they are filed in the order they were on the wire.
    shared->flushSweeps();
    // `home` outlives the worker thread (its destructor ends the thread first), so
    // posting to it from here is safe; a result for an ended open is dropped there.
    orvane::postTo(
        home, [home, generation, result = std::move(result)]() mutable { home->finishExchange(generation, std::move(result)); });
}

void VorelConnectThreaded::finishExchange(quint64 generation, VorelCommand result)
{
    if (generation != this->generation())
        return;
    const auto waiter = _waiting.take(result.sequence);
    if (!waiter)
        return;
    waiter->result = std::move(result);
    waiter->done.complete();
}

void VorelConnectThreaded::endWaiters(bool endSweeps)
{
    const auto waiting = std::exchange(_waiting, {});
    for (const auto& w : waiting)
        w->done.complete(); // the result stays the request with status unknown
    // A sweep stops between points; what it measured before still comes over,
    // then its end (at once: the worker's close ends the exchange on the wire).
    for (const auto& s : std::as_const(_sweeps))
        s.control->stop = true;
    if (endSweeps) {
        const auto sweeps = std::exchange(_sweeps, {});
        for (const auto& s : sweeps)
            s.waiter->done.complete();
    }
    if (auto opening = std::exchange(_opening, nullptr))
        opening->done.complete();
}

namespace {
// Worker thread: collects a sweep's points and hands them over at most once every
// `intervalMs` (the first at once), in order; `post` sends one batch.
class SweepBatcher : public std::enable_shared_from_this<SweepBatcher>
{
public:
    SweepBatcher(QObject* context, int intervalMs, std::function<void(VorelSweepPoints)> post)
        : _context(context)
        , _intervalMs(intervalMs)
        , _post(std::move(post))
    {
    }

    void add(VorelSweepPoints points)
    {
        for (auto& p : points)
            _pending.push_back(std::move(p));
        if (_pending.empty() || _flushQueued)
            return;
        const qint64 since = _sincePost.isValid() ? _sincePost.elapsed() : _intervalMs;
        if (since >= _intervalMs) {
            flush();
            return;
        }
        _flushQueued = true;
        QTimer::singleShot(int(_intervalMs - since), _context, [self = shared_from_this()] {
            self->_flushQueued = false;
            self->flush();
        });
    }

    void flush()
    {
        if (_pending.empty())
            return;
        _sincePost.start();
        _post(std::exchange(_pending, {}));
    }

private:
    QObject* _context;
    int _intervalMs;
    std::function<void(VorelSweepPoints)> _post;
    VorelSweepPoints _pending;
    QElapsedTimer _sincePost;
    bool _flushQueued = false;
};
} // namespace

QCoro::Task<> VorelConnectThreaded::runSweep(VorelSweepJob job, std::shared_ptr<VorelSweepControl> control,
                                             VorelSweepSink onPoints)
{
    if (!_isOpen)
        co_return;
    const qint64 id = _nextSweepId++;
    auto waiter = std::make_shared<Waiter>();
    _sweeps.insert(id, Sweep{waiter, control, std::move(onPoints)});
    orvane::postTo(
        _transport,
        [transport = _transport, home = this, shared = _shared, generation = generation(), id, job = std::move(job),
         control] {
            QCoro::connect(sweepOnWorker(transport, home, shared, generation, id, job, control), transport, [] {});
        });
    // Ended by the worker's last batch, or at once by a close.
    co_await waiter->done.wait();
}

QCoro::Task<> VorelConnectThreaded::sweepOnWorker(VorelConnect* transport, VorelConnectThreaded* home,
                                                  std::shared_ptr<Shared> shared, quint64 generation, qint64 id,
                                                  VorelSweepJob job, std::shared_ptr<VorelSweepControl> control)
{
    auto batcher = std::make_shared<SweepBatcher>(transport, kSweepBatchMs, [home, id](VorelSweepPoints points) {
        orvane::postTo(
            home,
            [home, id, points = std::move(points)]() mutable {
                home->deliverSweepPoints(id, std::move(points));
            });
    });
    if (shared->generation.load() == generation && !control->stop.load()) {
        QPointer<VorelConnect> alive(transport);
        shared->sweepFlushes[id] = [batcher] { batcher->flush(); };
        auto sweep = transport->runSweep(std::move(job), control,
                                         [batcher](VorelSweepPoints points) { batcher->add(std::move(points)); });
        co_await std::move(sweep);
        shared->sweepFlushes.erase(id);
        if (!alive)
            co_return;
    }
    // The rest at once, then the end: both arrive in this order.
    batcher->flush();
    orvane::postTo(
        home, [home, id] { home->finishSweep(id); });
}

void VorelConnectThreaded::deliverSweepPoints(qint64 id, VorelSweepPoints points)
{
    const auto it = _sweeps.constFind(id);
    if (it == _sweeps.constEnd())
        return;
    // A copy: the sink may end this sweep (a close) while it runs.
    const VorelSweepSink sink = it->onPoints;
    sink(std::move(points));
}

void VorelConnectThreaded::finishSweep(qint64 id)
{
    const auto sweep = _sweeps.take(id);
    if (sweep.waiter)
        sweep.waiter->done.complete();
}

QCoro::Task<bool> VorelConnectThreaded::open(QString portName, VorelErrorCallback onError)
{
    const KeepAlive keepAlive(this);
    if (_isOpen || _opening)
        close();
    setOpenError({});
    setErrorCallback(std::move(onError));
    const quint64 generation = nextGeneration();
    auto waiter = std::make_shared<Waiter>();
    _opening = waiter;
    orvane::postTo(
        _transport,
        [transport = _transport, home = this, shared = _shared, generation, portName] {
            QCoro::connect(openOnWorker(transport, home, shared, generation, portName), transport, [] {});
        });
    co_await waiter->done.wait();
    co_return waiter->opened;
}

QCoro::Task<> VorelConnectThreaded::openOnWorker(VorelConnect* transport, VorelConnectThreaded* home,
                                                 std::shared_ptr<Shared> shared, quint64 generation, QString portName)
{
    if (shared->generation.load() != generation)
        co_return;
    // The transport's failure goes to this side, once per open (the transport's own
    // rule), and only while this open is the current one.
    auto onError = [home, generation, shared](const VorelLinkError& error) {
        // What the sweeps measured before the failure arrives before it: whoever
        // hears of the failure (and closes) has every point that was made.
        shared->flushSweeps();
        orvane::postTo(
            home,
            [home, generation, error] {
                if (generation == home->generation() && home->_isOpen)
                    home->reportError(error);
            });
    };
    QPointer<VorelConnect> alive(transport);
    auto opening = transport->open(portName, std::move(onError));
    const bool opened = co_await std::move(opening);
    if (!alive)
        co_return;
    // Closed or reopened from the other side meanwhile: this open is void.
    if (opened && shared->generation.load() != generation) {
        transport->close();
        co_return;
    }
    orvane::postTo(
        home,
        [home, generation, opened, name = transport->getName(), error = transport->openError()] {
            home->finishOpen(generation, opened, name, error);
        });
}

void VorelConnectThreaded::finishOpen(quint64 generation, bool opened, QString name, QString openError)
{
    if (generation != this->generation() || !_opening)
        return;
    auto waiter = std::exchange(_opening, nullptr);
    setOpenError(std::move(openError));
    _isOpen = opened;
    _name = opened ? std::move(name) : QString();
    waiter->opened = opened;
    waiter->done.complete();
}

void VorelConnectThreaded::close()
{
    const bool wasOpen = _isOpen;
    const bool wasOpening = static_cast<bool>(_opening);
    _isOpen = false;
    _name.clear();
    nextGeneration();
    for (const auto& sweep : std::as_const(_sweeps))
        sweep.control->stop = true;
    if (wasOpen) {
        // Waited for: once this returns, nothing more is written and the port is
        // being let go, so that a new link may open it at once. The worker of an
        // open port does not block and never waits for this thread.
        orvane::callAndWait(_transport, [transport = _transport] { transport->close(); });
    } else if (wasOpening) {
        // Still opening (a serial open may hang on a sick adapter): not waited for;
        // the open, void now, closes the port behind it.
        orvane::postTo(
            _transport, [transport = _transport] { transport->close(); });
    }
    // Only now are the waiting callers resumed: one that opens or sends again finds
    // the port closed and let go.
    endWaiters(false);
}

QCoro::Task<bool> VorelConnectThreaded::innerSend(VorelCommand&)
{
    // Never used: `send` hands every exchange to the transport on the worker.
    co_return false;
}

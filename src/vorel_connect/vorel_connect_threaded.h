#pragma once

#include "vorel_connect/vorel_connect.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QThread;

// A link whose exchange engine runs on a thread of its own.
//
// The wrapped transport (serial, TCP, or an in-process peer) moves to the worker
// thread with everything that touches the wire: the writes, reply matching, the
// reply time-outs and the pause after each command, the lock that serialises the
// exchanges and the late-reply rule. Whatever the calling (UI) thread does, a
// paint or a stall, the bus keeps its pace and no time-out stretches.
//
// `send` keeps its meaning: numbered in call order on the calling thread, handed
// to the worker as plain values (request text, time-out, pause), and resumed on
// the calling thread with the result (status and reply text). `close` ends every
// exchange the caller still waits for at once, with `unknown`, on the calling
// thread, and returns once the worker has closed the port: nothing more is
// written, and a new link may open the same port at once.
//
// Create, use and destroy it on one thread (the UI thread); destroying it stops
// the worker (a short wait: the worker never blocks).
class VorelConnectThreaded : public VorelConnect
{
    Q_OBJECT
public:
    explicit VorelConnectThreaded(std::unique_ptr<VorelConnect> transport, QObject* parent = nullptr);
    ~VorelConnectThreaded() override;

    QCoro::Task<VorelCommand> send(QString command, int timeout = -1, int delay = 0) override;
    // The loop runs on the worker: the next tune goes out as soon as a reply is
    // parsed, whatever this thread does; points come back in batches, at most one
    // every kSweepBatchMs.
    QCoro::Task<> runSweep(VorelSweepJob job, std::shared_ptr<VorelSweepControl> control,
                           VorelSweepSink onPoints) override;
    static constexpr int kSweepBatchMs = 16;

    QCoro::Task<bool> open(QString portName, VorelErrorCallback onError = {}) override;
    void close() override;
    bool isOpen() const override { return _isOpen; }
    QString getName() const override { return _name; }

    // The transport inside (for diagnostics and tests; it lives on the worker thread,
    // so only its type and its thread may be looked at from here).
    const VorelConnect* transport() const { return _transport; }
    QThread* workerThread() const { return _thread; }
    // Every exchange the worker has started on the wire since the link was made:
    // those of `send` and each tune of a sweep (diagnostics, benchmarks).
    qint64 exchangesOnTheWire() const { return _transport->nextSequence(); }
    // Exchanges handed to the worker whose result has not come back yet.
    int waitingExchanges() const { return int(_waiting.size()); }

protected:
    QCoro::Task<bool> innerSend(VorelCommand& command) override;

private:
    struct Waiter;
    // What the worker and this side both read: which open the link is on. Bumped
    // by every open and close, so the worker drops work handed over before.
    struct Shared
    {
        std::atomic<quint64> generation{0};
        // Worker thread only: hands each running sweep's collected points over now.
        std::map<qint64, std::function<void()>> sweepFlushes;
        // Worker thread: every running sweep hands over what it has, so that what
        // is posted next (a result, the link's failure) arrives after those points.
        void flushSweeps() const
        {
            const auto flushes = sweepFlushes; // a flush may end a sweep
            for (const auto& [id, flush] : flushes)
                flush();
        }
    };

    // Worker thread: runs one exchange and hands the result back.
    static QCoro::Task<> exchangeOnWorker(VorelConnect* transport, VorelConnectThreaded* home,
                                          std::shared_ptr<Shared> shared, quint64 generation, qint64 sequence,
                                          QString command, int timeout, int delay);
    // Worker thread: runs a sweep on the transport, hands its points back in batches.
    static QCoro::Task<> sweepOnWorker(VorelConnect* transport, VorelConnectThreaded* home,
                                       std::shared_ptr<Shared> shared, quint64 generation, qint64 id, VorelSweepJob job,
                                       std::shared_ptr<VorelSweepControl> control);
    // This side: a batch of a sweep's points, and its end (ids are never reused).
    void deliverSweepPoints(qint64 id, VorelSweepPoints points);
    void finishSweep(qint64 id);
    // Worker thread: opens the transport and hands the outcome back.
    static QCoro::Task<> openOnWorker(VorelConnect* transport, VorelConnectThreaded* home,
                                      std::shared_ptr<Shared> shared, quint64 generation, QString portName);
    // This side: a result from the worker.
    void finishExchange(quint64 generation, VorelCommand result);
    void finishOpen(quint64 generation, bool opened, QString name, QString openError);
    // Ends every exchange still waited for with `unknown` and stops every sweep
    // (close, reopen); `endSweeps` ends the sweeps' waits too (the link goes).
    void endWaiters(bool endSweeps);
    // The current open (this side's view of Shared::generation) and the start of a new one.
    quint64 generation() const { return _shared->generation.load(); }
    quint64 nextGeneration() { return _shared->generation.fetch_add(1) + 1; }

    QThread* _thread = nullptr;
    VorelConnect* _transport = nullptr; // owned; lives on _thread, deleted there
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
    bool _isOpen = false;
    QString _name;
    QHash<qint64, std::shared_ptr<Waiter>> _waiting;
    std::shared_ptr<Waiter> _opening;
    struct Sweep
    {
        std::shared_ptr<Waiter> waiter;
        std::shared_ptr<VorelSweepControl> control;
        VorelSweepSink onPoints;
    };
    QHash<qint64, Sweep> _sweeps;
    qint64 _nextSweepId = 0;
};

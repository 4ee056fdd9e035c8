// Link figures: the exchange engine's own cost per exchange, and how close the
// engine gets to the wire limit of a 115200-baud line behind a TCP device server.

#include "bench_support.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_connect_socket.h"
#include "vorel_connect/vorel_connect_threaded.h"

#include <QCoreApplication>
#include <QPointer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

constexpr int kBatch = 1000;
const QString kLevelRead = QStringLiteral("%01N\r");
const QByteArray kLevelReply = "$0112345678\r"; // 12 bytes, like a level reply
constexpr double kByteTimeUs = 86.8;             // 10 bits at 115200 baud

QCoro::Task<> exchanges(std::shared_ptr<VorelConnect> link, int n, int timeout, int* ok)
{
    for (int i = 0; i < n; ++i) {
        const VorelCommand c = co_await link->send(kLevelRead, timeout);
        if (c.status == VorelCmdStatus::success)
            ++*ok;
    }
}

// Runs batches of exchanges on an open link and reports the time per exchange.
void measureExchanges(benchmark::State& state, const std::shared_ptr<VorelConnect>& link)
{
    QCoro::waitFor(link->open(QStringLiteral("bench")));
    int ok = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        QCoro::waitFor(exchanges(link, kBatch, 80, &ok));
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (ok != state.iterations() * kBatch)
        state.SkipWithError("an exchange failed");
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["us_per_exchange"] = us / double(state.iterations() * kBatch);
}

// The engine alone: a peer in the same process that answers every request at once
// (through the queued delivery, as the serial reader does).
void BM_EngineExchange(benchmark::State& state)
{
    auto link = std::make_shared<VorelConnectInProcess>();
    QPointer<VorelConnectInProcess> weak = link.get();
    link->setPeer([weak](const QByteArray&) {
        if (weak)
            weak->deliver(kLevelReply);
    });
    measureExchanges(state, link);
}
BENCHMARK(BM_EngineExchange)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// The same peer with the engine on a thread of its own, as serial and TCP links
// run it: every exchange is handed to the worker and its result back to this
// thread. The peer answers on the worker, beside the engine, so that only the
// engine and its two hops are measured.
void BM_EngineExchangeOnItsOwnThread(benchmark::State& state)
{
    auto peer = std::make_unique<VorelConnectInProcess>();
    VorelConnectInProcess* raw = peer.get();
    raw->setPeerContext(raw);
    raw->setPeer([raw](const QByteArray&) { raw->deliver(kLevelReply); });
    measureExchanges(state, std::make_shared<VorelConnectThreaded>(std::move(peer)));
}
BENCHMARK(BM_EngineExchangeOnItsOwnThread)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A serial device server on loopback TCP whose line runs at 115200 baud: every
// byte of the request and of the reply takes 86.8 us on the wire.
class PacedDeviceServer
{
public:
    PacedDeviceServer()
    {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~PacedDeviceServer()
    {
        _stop = true;
        ::shutdown(_listen, SHUT_RDWR);
        ::close(_listen);
        if (_conn >= 0)
            ::shutdown(_conn, SHUT_RDWR);
        _thread.join();
        if (_conn >= 0)
            ::close(_conn);
    }
    QString portName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(_port); }
    bool realTime() const { return _realTime; }

private:
    static qint64 nowNs()
    {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    // Sleeps to just before the deadline, then spins the last stretch (sleep overshoots).
    static void waitUntil(qint64 deadlineNs, bool precise)
    {
        const qint64 sleepTo = precise ? deadlineNs - 80'000 : deadlineNs;
        if (sleepTo > nowNs()) {
            timespec t{time_t(sleepTo / 1'000'000'000), long(sleepTo % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
        }
        while (precise && nowNs() < deadlineNs) {
        }
    }

    void serve()
    {
        // The line is hardware: its timing must not depend on how busy this machine
        // is. Real-time scheduling where allowed; otherwise best effort.
        sched_param prio{};
        prio.sched_priority = 10;
        _realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &prio) == 0;
        _conn = ::accept(_listen, nullptr, nullptr);
        if (_conn < 0)
            return;
        int one = 1;
        ::setsockopt(_conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const qint64 byteNs = qint64(kByteTimeUs * 1000);
        QByteArray line;
        qint64 firstByteAt = -1;
        char buf[256];
        while (!_stop) {
            const ssize_t n = ::read(_conn, buf, sizeof buf);
            if (n <= 0)
                return;
            if (firstByteAt < 0)
                firstByteAt = nowNs();
            line.append(buf, int(n));
            const int cr = line.indexOf('\r');
            if (cr < 0)
                continue;
            // The request is on the line until its last byte has gone through.
            const qint64 requestEnd = firstByteAt + byteNs * (cr + 1);
            line.remove(0, cr + 1);
            firstByteAt = line.isEmpty() ? -1 : nowNs();
            for (int i = 0; i < kLevelReply.size(); ++i) {
                const bool last = i == kLevelReply.size() - 1;
                waitUntil(requestEnd + byteNs * (i + 1), last);
                if (::write(_conn, kLevelReply.constData() + i, 1) != 1)
                    return;
            }
        }
    }

    int _listen = -1;
    int _conn = -1;
    quint16 _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _realTime{false};
    std::thread _thread;
};

// How much of a 115200-baud line the console uses, its link's engine on its own
// thread as the console opens ports. Arg 0: exchanges asked for one after the
// other from this (the UI) thread, as polls and writes are; each crosses to the
// worker and back. Arg 1: a sweep run as a job on the worker, the next tune sent
// as soon as a reply is parsed.
void BM_WireEfficiencyTcp115200(benchmark::State& state)
{
    const bool sweepJob = state.range(0) == 1;
    PacedDeviceServer server;
    auto link = std::make_shared<VorelConnectThreaded>(std::make_unique<VorelConnectSocket>());
    if (!QCoro::waitFor(link->open(server.portName()))) {
        state.SkipWithError("cannot connect");
        return;
    }
    constexpr int kPerIteration = 200;
    int ok = 0;
    qint64 requestBytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!sweepJob) {
            QCoro::waitFor(exchanges(link, kPerIteration, 80, &ok));
            requestBytes += qint64(kPerIteration) * kLevelRead.size();
            continue;
        }
        // 199 steps of 25 kHz from 500 MHz: the first point twice, then every step.
        VorelSweepJob job;
        job.address = QStringLiteral("01");
        job.model = VorelModel::duv8;
        job.calibration = {0x10, 0x80, 0x10, 0x80};
        job.lowKhz = job.startKhz = 500000;
        job.highKhz = 500000 + 25 * (kPerIteration - 2);
        auto control = std::make_shared<VorelSweepControl>();
        QCoro::waitFor(link->runSweep(job, control, [&](VorelSweepPoints points) { ok += int(points.size()); }));
        // "#01E" + five hex digits + CR for every tune of this range.
        requestBytes += qint64(control->tunesSent.load()) * vorelTuneRequest(job.address, job.lowKhz).size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double total = double(state.iterations() * kPerIteration);
    if (ok != int(total))
        state.SkipWithError("an exchange failed");
    const double wireSeconds = (double(requestBytes) + total * double(kLevelReply.size())) * kByteTimeUs / 1e6;
    state.SetItemsProcessed(int64_t(total));
    state.counters["exchanges_per_s"] = total / seconds;
    state.counters["wire_limit_per_s"] = total / wireSeconds;
    state.counters["pct_of_wire_limit"] = 100.0 * wireSeconds / seconds;
    state.counters["line_realtime"] = server.realTime() ? 1 : 0;
    link->close();
}
BENCHMARK(BM_WireEfficiencyTcp115200)
    ->ArgName("sweep_job")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return orvane::bench::runBenchmarks<QCoreApplication>(argc, argv);
}

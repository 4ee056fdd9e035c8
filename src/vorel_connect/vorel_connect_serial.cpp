#include "vorel_connect/vorel_connect_serial.h"

#include "utils/qv_log.h"
#include "vorel_connect/serial_port_library.h"

#include "utils/thread_hand_off.h"

#include <QMetaObject>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>


namespace {

using Lib = SerialPortLibrary;

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("VorelConnectSerial"));
    return l;
}

constexpr int kBaudRate = 115200;
constexpr int kDataBits = 8;
constexpr int kStopBits = 1;
constexpr unsigned kWaitMs = 500;

SerialPortError lastError(const Lib& lib, int result)
{
    return SerialPortError{lib.lastErrorMessage(result), lib.lastErrorCode(result)};
}

bool isPermissionDenied(int osErrorCode)
{
#ifdef Q_OS_WIN
    return osErrorCode == 5; // ERROR_ACCESS_DENIED: the port is open in another program
#else
    return osErrorCode == EACCES || osErrorCode == EPERM;
#endif
}

// Ports whose reader is still winding down (it leaves sp_wait within 500 ms and
// then releases the handle). Opening such a port again waits for that, so that a
// new scan right after a close does not find its own old handle in the way.
// The threads are joined here too, at the latest when the program ends.
class ReleaseTracker
{
public:
    static ReleaseTracker& get()
    {
        static ReleaseTracker tracker;
        return tracker;
    }
    ~ReleaseTracker()
    {
        std::list<Worker> threads;
        {
            std::lock_guard l(_m);
            threads.swap(_threads);
        }
        for (auto& w : threads)
            if (w.thread.joinable())
                w.thread.join();
    }
    void releasing(const QString& name)
    {
        std::lock_guard l(_m);
        _names.insert(name);
    }
    void released(const QString& name)
    {
        std::lock_guard l(_m);
        if (auto it = _names.find(name); it != _names.end())
            _names.erase(it);
    }
    bool isReleasing(const QString& name)
    {
        std::lock_guard l(_m);
        return _names.count(name) > 0;
    }
    // Keeps a stopping worker until it has ended; ended ones are joined on the way.
    void adopt(std::thread t, std::shared_ptr<std::atomic<bool>> finished)
    {
        std::list<Worker> ended;
        {
            std::lock_guard l(_m);
            for (auto it = _threads.begin(); it != _threads.end();) {
                auto next = std::next(it);
                if (it->finished->load())
                    ended.splice(ended.end(), _threads, it);
                it = next;
            }
            _threads.push_back(Worker{std::move(t), std::move(finished)});
        }
        for (auto& w : ended)
            w.thread.join(); // already past its last statement
    }

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex _m;
    std::multiset<QString> _names;
    std::list<Worker> _threads;
};

} // namespace

// Owns the open port handle and the worker thread that reads it. The worker also
// releases the handle, after it has left every libserialport call on it.
class VorelSerialReader
{
public:
    VorelSerialReader(std::shared_ptr<const Lib> lib, Lib::Port* port, QString name)
        : _lib(std::move(lib))
        , _port(port)
        , _name(std::move(name))
    {
    }

    ~VorelSerialReader()
    {
        if (_thread.joinable())
            stop();
    }
    VorelSerialReader(const VorelSerialReader&) = delete;
    VorelSerialReader& operator=(const VorelSerialReader&) = delete;

    const QString& name() const { return _name; }
    Lib::Port* port() const { return _port; }
    const Lib& lib() const { return *_lib; }

    // Read chunks wait in the reader's inbox; `onChunks` is queued to `target`
    // when the inbox gets its first one, and `onError` after the last one.
    void start(VorelConnectSerial* target, std::function<void()> onChunks,
               std::function<void(const SerialPortError&)> onError)
    {
        _shared = std::make_shared<Shared>();
        _shared->target = target;
        _thread = std::thread(&VorelSerialReader::run, _lib, _port, _name, _shared, std::move(onChunks),
                              std::move(onError));
    }

    // UI thread. Called when a queued `onChunks` runs: how many chunks wait now.
    qsizetype beginHandOn()
    {
        std::lock_guard l(_shared->readMutex);
        _shared->handOnQueued = false;
        return qsizetype(_shared->inbox.size());
    }

    // UI thread. The oldest chunk not yet handed on.
    std::optional<QByteArray> takeChunk()
    {
        std::lock_guard l(_shared->readMutex);
        if (_shared->inbox.empty())
            return std::nullopt;
        QByteArray chunk = std::move(_shared->inbox.front());
        _shared->inbox.pop_front();
        return chunk;
    }

    // UI thread. Reads what the port holds now into the inbox, behind what the
    // worker read before: the worker may be held up on a loaded machine. A failure
    // is left for the worker to find and report.
    void readPortNow()
    {
        std::lock_guard l(_shared->readMutex);
        if (_shared->readerDone)
            return;
        const int waiting = _lib->sp_input_waiting(_port);
        if (waiting <= 0)
            return;
        QByteArray chunk(waiting, Qt::Uninitialized);
        const int got = _lib->sp_nonblocking_read(_port, chunk.data(), size_t(waiting));
        if (got <= 0)
            return;
        chunk.truncate(got);
        _shared->inbox.push_back(std::move(chunk));
    }

    // Stops delivering at once and lets the worker finish and release the port
    // on its own (within one wait period), without blocking the caller.
    void stop()
    {
        // Marked before the worker may see the stop, so that its "released" always comes after.
        ReleaseTracker::get().releasing(_name);
        {
            std::lock_guard l(_shared->m);
            _shared->stop = true;
            _shared->target = nullptr;
        }
        _shared->cv.notify_all();
        ReleaseTracker::get().adopt(std::move(_thread), _shared->finished);
    }

private:
    struct Shared
    {
        std::mutex m;
        std::condition_variable cv;
        bool stop = false;
        VorelConnectSerial* target = nullptr; // cleared by stop(); posts only while set
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);

        // Held for every read of the port and every use of the inbox, so that the
        // worker's and the UI thread's reads enter the inbox in the order they were read.
        std::mutex readMutex;
        std::deque<QByteArray> inbox;
        bool handOnQueued = false;
        bool readerDone = false; // the worker stopped reading (failure or stop)
    };

    static void post(const std::shared_ptr<Shared>& shared, std::function<void()> fn)
    {
        std::lock_guard l(shared->m);
        // The target lives on the UI thread and is not destroyed before stop()
        // cleared it (stop runs on that thread), so posting under the lock is safe.
        if (shared->target)
            orvane::postTo(shared->target, std::move(fn));
    }

    static bool stopRequested(const std::shared_ptr<Shared>& shared)
    {
        std::lock_guard l(shared->m);
        return shared->stop;
    }

    static void run(std::shared_ptr<const Lib> lib, Lib::Port* port, QString name, std::shared_ptr<Shared> shared,
                    std::function<void()> onChunks, std::function<void(const SerialPortError&)> onError)
    {
        Lib::EventSet* events = nullptr;
        std::optional<SerialPortError> failure;
        int r = lib->sp_new_event_set(&events);
        if (r < 0)
            failure = lastError(*lib, r);
        if (!failure) {
            // RX_READY alone: the library allows only that wait beside a write from
            // the UI thread. A failing port shows in the results of the reads below.
            r = lib->sp_add_port_events(events, port, Lib::kEventRxReady);
            if (r < 0)
                failure = lastError(*lib, r);
        }
        while (!failure && !stopRequested(shared)) {
            r = lib->sp_wait(events, kWaitMs);
            // A failing wait would otherwise spin; it is the port's failure as well.
            if (r < 0) {
                failure = lastError(*lib, r);
                break;
            }
            if (stopRequested(shared))
                break;
            bool queueHandOn = false;
            {
                std::lock_guard rl(shared->readMutex);
                const int waiting = lib->sp_input_waiting(port);
                if (waiting > 0) {
                    QByteArray chunk(waiting, Qt::Uninitialized);
                    const int got = lib->sp_nonblocking_read(port, chunk.data(), size_t(waiting));
                    if (got < 0) {
                        failure = lastError(*lib, got);
                    } else if (got > 0) {
                        chunk.truncate(got);
                        shared->inbox.push_back(std::move(chunk));
                        queueHandOn = !std::exchange(shared->handOnQueued, true);
                    }
                } else if (waiting < 0) {
                    failure = lastError(*lib, waiting);
                }
            }
            if (queueHandOn)
                post(shared, onChunks);
        }
        {
            std::lock_guard rl(shared->readMutex);
            shared->readerDone = true;
        }
        if (events)
            lib->sp_free_event_set(events);
        if (failure)
            post(shared, [onError, e = *failure] { onError(e); });

        // After a failure the port stays formally open until the owner closes it.
        {
            std::unique_lock l(shared->m);
            shared->cv.wait(l, [&] { return shared->stop; });
        }
        lib->sp_close(port);
        lib->sp_free_port(port);
        ReleaseTracker::get().released(name);
        shared->finished->store(true);
    }

    std::shared_ptr<const Lib> _lib;
    Lib::Port* _port;
    QString _name;
    std::shared_ptr<Shared> _shared;
    std::thread _thread;
};

VorelConnectSerial::VorelConnectSerial(QObject* parent)
    : VorelConnect(parent)
{
}

VorelConnectSerial::~VorelConnectSerial()
{
    close();
}

QStringList VorelConnectSerial::getAvailableSerialPorts()
{
    const auto lib = SerialPortLibrary::instance();
    QStringList names;
    if (!lib->isLoaded())
        return names;
    Lib::Port** list = nullptr;
    if (lib->sp_list_ports(&list) < 0 || !list)
        return names;
    for (Lib::Port** p = list; *p; ++p) {
        const char* name = lib->sp_get_port_name(*p);
        if (!name)
            continue;
        const QString text = QString::fromUtf8(name);
        // Platform Bluetooth serial devices ("/dev/tty.Bluetooth-...") never host receivers.
        if (text.indexOf(QLatin1String("Bluetooth")) > 0)
            continue;
        names << text;
    }
    lib->sp_free_port_list(list);
    return names;
}

QStringList VorelConnectSerial::getConnectableAddress()
{
    QStringList ports = getAvailableSerialPorts();
    if (ports.size() >= 2)
        std::reverse(ports.begin(), ports.end());
    return ports;
}

QString VorelConnectSerial::libraryError()
{
    return SerialPortLibrary::instance()->error();
}

QCoro::Task<bool> VorelConnectSerial::open(QString portName, VorelErrorCallback onError)
{
    const KeepAlive keepAlive(this);
    if (_isOpen || _reader)
        close();

    // An earlier handle on this port may still be winding down (at most one wait period).
    QPointer<VorelConnectSerial> alive(this);
    for (int i = 0; i < 150 && ReleaseTracker::get().isReleasing(portName); ++i) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!alive)
            co_return false;
    }
    if (_isOpen || _reader)
        close(); // opened by someone else meanwhile

    setErrorCallback(std::move(onError));
    co_return openNow(portName);
}

QString VorelConnectSerial::permissionDeniedText(const QString& portName)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Cannot open %1: it is in use by another program. Close that program "
                          "and scan again.").arg(portName);
#else
    return QStringLiteral("No permission to open %1: add your user to the dialout group and log in "
                          "again (sudo usermod -aG dialout $USER).").arg(portName);
#endif
}

bool VorelConnectSerial::openNow(const QString& portName)
{
    setOpenError({});
    const auto lib = SerialPortLibrary::instance();
    if (!lib->isLoaded()) {
        log().warning(QStringLiteral("cannot open %1: %2").arg(portName, lib->error()));
        return false;
    }

    Lib::Port* port = nullptr;
    const QByteArray nameBytes = portName.toUtf8();
    int r = lib->sp_get_port_by_name(nameBytes.constData(), &port);
    if (r < 0 || !port) {
        log().warning(QStringLiteral("no port %1: %2").arg(portName, lastError(*lib, r).message));
        return false;
    }
    if (const char* d = lib->sp_get_port_description(port))
        log().info(QStringLiteral("opening %1 (%2)").arg(portName, QString::fromUtf8(d)));

    r = lib->sp_open(port, Lib::kModeReadWrite);
    if (r < 0) {
        const SerialPortError failure = lastError(*lib, r);
        log().warning(QStringLiteral("opening %1 failed: %2").arg(portName, failure.message));
        if (isPermissionDenied(failure.code))
            setOpenError(permissionDeniedText(portName));
        lib->sp_free_port(port);
        return false;
    }

    // _getConfig: the receivers' fixed line settings.
    Lib::Config* config = nullptr;
    r = lib->sp_new_config(&config);
    if (r >= 0)
        r = lib->sp_set_config_baudrate(config, kBaudRate);
    if (r >= 0)
        r = lib->sp_set_config_bits(config, kDataBits);
    if (r >= 0)
        r = lib->sp_set_config_parity(config, Lib::kParityNone);
    if (r >= 0)
        r = lib->sp_set_config_stopbits(config, kStopBits);
    if (r >= 0)
        r = lib->sp_set_config_flowcontrol(config, Lib::kFlowControlNone);
    if (r >= 0)
        r = lib->sp_set_config(port, config);
    if (r < 0)
        log().warning(QStringLiteral("configuring %1 failed: %2").arg(portName, lastError(*lib, r).message));
    if (config)
        lib->sp_free_config(config);
    if (r < 0) {
        lib->sp_close(port);
        lib->sp_free_port(port);
        return false;
    }

    const char* realName = lib->sp_get_port_name(port);
    _reader = std::make_unique<VorelSerialReader>(lib, port, realName ? QString::fromUtf8(realName) : portName);
    // Identifies this open: chunks still queued from an earlier open are dropped.
    // A counter, not the reader's address, which a new reader may reuse.
    const quint64 generation = ++_generation;
    _reader->start(
        this,
        [this, generation] {
            if (_reader && _generation == generation)
                handOn(_reader->beginHandOn());
        },
        [this, generation](const SerialPortError& e) {
            if (!_reader || _generation != generation)
                return;
            // Whatever was read before the failure comes first.
            handOn(std::numeric_limits<qsizetype>::max());
            if (_reader && _generation == generation) {
                log().warning(QStringLiteral("port error: %1 (%2)").arg(e.message).arg(e.code));
                reportError(e.toLinkError());
            }
        });
    _isOpen = true;
    return true;
}

void VorelConnectSerial::close()
{
    _isOpen = false;
    if (_reader) {
        _reader->stop();
        _reader.reset();
    }
    endWaitingExchanges();
}

void VorelConnectSerial::takeInReceived()
{
    if (!_reader)
        return;
    _reader->readPortNow();
    handOn(std::numeric_limits<qsizetype>::max());
}

void VorelConnectSerial::handOn(qsizetype limit)
{
    QPointer<VorelConnectSerial> alive(this);
    const quint64 generation = _generation;
    // One chunk at a time: handing one on may resume an exchange that closes or
    // reopens the port, or takes in the rest itself.
    for (qsizetype i = 0; i < limit; ++i) {
        if (!alive || !_reader || _generation != generation)
            return;
        auto chunk = _reader->takeChunk();
        if (!chunk)
            return;
        onReceivedData(*chunk);
    }
}

QString VorelConnectSerial::getName() const
{
    if (!_reader)
        return QString();
    return _reader->name();
}

QCoro::Task<bool> VorelConnectSerial::innerSend(VorelCommand& command)
{
    if (!_reader || !_isOpen) {
        log().warning(QStringLiteral("send while closed, command %1").arg(command.sequence));
        co_return false;
    }
    const Lib& lib = _reader->lib();
    const QByteArray bytes = command.commandBytes();
    const int r = lib.sp_nonblocking_write(_reader->port(), bytes.constData(), size_t(bytes.size()));
    if (r < 0) {
        const SerialPortError e = lastError(lib, r);
        log().warning(QStringLiteral("write of command %1 failed: %2 (%3)").arg(command.sequence).arg(e.message).arg(e.code));
    }
    co_return true;
}

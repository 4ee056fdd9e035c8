#include "watch/show_recorder.h"

#include "utils/filepath_helper.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"
#include "watch/show_database.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("ShowRecorder"));
    return l;
}

} // namespace

// Lives on the recorder's thread; owns the database connection there.
class ShowRecorder::Writer : public QObject {
public:
    // The timer is a child, so that it moves to the writer's thread with its owner.
    explicit Writer(ShowRecorder& r) : _r(r), _timer(this) {}

    void start()
    {
        _db = std::make_unique<ShowDatabase>(_r._path);
        FilePathHelper::createPathIfNotExistsNow(QFileInfo(_r._path).absolutePath());
        const bool opened = _db->open(ShowDatabase::Role::writer);
        if (!_db->setAside().isEmpty()) {
            log().warning(QStringLiteral("the show recording ") + _r._path
                          + QStringLiteral(" was no database; kept as ") + _db->setAside());
            const QString aside = _db->setAside();
            _r.setStatus({}, &aside);
        }
        if (!_db->pendingSetAside().isEmpty()) {
            log().warning(QStringLiteral("the pending samples of the show recording were damaged; kept as ")
                          + _db->pendingSetAside());
            const QString aside = _db->pendingSetAside();
            _r.setStatus({}, nullptr, &aside);
        }
        if (_db->replayedSamples() > 0)
            log().info(QStringLiteral("%1 samples of a stopped run went into the show recording")
                           .arg(_db->replayedSamples()));
        if (!opened) {
            log().error(QStringLiteral("cannot open the show recording ") + _r._path + QStringLiteral(": ")
                        + _db->lastError());
            _r._opened = -1;
            _r.setStatus(QStringLiteral("cannot open: %1 (%2)").arg(_db->lastError(), QDir::toNativeSeparators(_r._path)));
            return;
        }
        const qint64 now = _r._clock();
        cleanUp(now);
        _lastClockMs = now;
        if (_db->shows().empty())
            _db->startShow(now, QStringLiteral("Show"));
        _r._opened = 1;
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
        _timer.start(orvane::scaledMs(kBatchMs));
    }

    void tick()
    {
        std::vector<LevelSample> batch;
        std::vector<QString> shows;
        {
            std::lock_guard lock(_r._mutex);
            batch.swap(_r._pending);
            shows.swap(_r._pendingShows);
        }
        const qint64 now = _r._clock();
        // A clock that moved by more than a day between two turns (a second
        // apart) was set or corrected: from here on its dates say nothing
        // about the age of what was recorded before, so nothing is deleted by
        // it until the next start.
        if (!_clockJumped && std::abs(now - _lastClockMs) > kClockJumpMs) {
            _clockJumped = true;
            log().warning(QStringLiteral("the clock jumped by %1 hours: the recording is not cleaned up until the next start")
                              .arg(double(now - _lastClockMs) / 3600000.0, 0, 'f', 1));
        }
        _lastClockMs = now;
        // Into the pending file at once, into the database once a minute; a failed commit keeps
        // the samples for the next turn (up to a bound).
        if (_db->addBatch(batch, now)) {
            if (!batch.empty()) {
                ++_r._batches;
                _r._samples += qint64(batch.size());
            }
            if (std::exchange(_failing, false))
                _r.setStatus({});
        } else {
            if (!_r._failures++)
                log().error(QStringLiteral("cannot write the show recording: ") + _db->lastError());
            if (!std::exchange(_failing, true))
                _r.setStatus(QStringLiteral("cannot write: %1 (%2)")
                                 .arg(_db->lastError(), QDir::toNativeSeparators(_r._path)));
        }
        for (const QString& name : shows) {
            _db->closeMinutes();
            _db->startShow(now, name);
        }
        if (!_clockJumped && now - _lastRetentionMs >= kRetentionCheckMs)
            cleanUp(now);
    }

    // The retention counts from the newest recorded time, never from a clock
    // ahead of it: a start with a clock set weeks ahead deletes nothing recent.
    void cleanUp(qint64 now)
    {
        _lastRetentionMs = now;
        const qint64 newest = _db->lastRowStart(std::numeric_limits<qint64>::min());
        const qint64 from = newest < 0 ? now : std::min(now, newest + ShowDatabase::kRowSpanMs);
        _db->deleteBefore(from - qint64(ShowDatabase::kRetentionDays) * 24 * 3600 * 1000);
    }

    void finish()
    {
        _timer.stop();
        if (_db && _db->isOpen()) {
            tick();
            _db->closeMinutes();
        }
        _db.reset();
    }

private:
    ShowRecorder& _r;
    std::unique_ptr<ShowDatabase> _db;
    QTimer _timer;
    qint64 _lastRetentionMs = 0;
    qint64 _lastClockMs = 0;
    bool _clockJumped = false;
    bool _failing = false;
};

ShowRecorder::ShowRecorder(QString databasePath, Clock clock)
    : _path(std::move(databasePath)),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    _thread = new QThread;
    _thread->setObjectName(QStringLiteral("ShowRecorder"));
    _writer = new Writer(*this);
    _writer->moveToThread(_thread);
    QObject::connect(_thread, &QThread::started, _writer, [w = _writer] { w->start(); });
    _thread->start(QThread::LowPriority);
}

ShowRecorder::~ShowRecorder()
{
    QMetaObject::invokeMethod(_writer, [w = _writer] { w->finish(); }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
    delete _writer;
    delete _thread;
}

QString ShowRecorder::defaultPath()
{
    const QString folder = FilePathHelper::appDataFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("show-recording.sqlite"));
}

QString ShowRecorder::problem() const
{
    std::lock_guard lock(_mutex);
    return _problem;
}

QString ShowRecorder::setAside() const
{
    std::lock_guard lock(_mutex);
    return _setAside;
}

QString ShowRecorder::pendingSetAside() const
{
    std::lock_guard lock(_mutex);
    return _pendingSetAside;
}

void ShowRecorder::setStatus(const QString& problem, const QString* setAside, const QString* pendingSetAside)
{
    {
        std::lock_guard lock(_mutex);
        _problem = problem;
        if (setAside)
            _setAside = *setAside;
        if (pendingSetAside)
            _pendingSetAside = *pendingSetAside;
    }
    QMetaObject::invokeMethod(&_context, [this] {
        if (_statusChanged)
            _statusChanged();
    }, Qt::QueuedConnection);
}

void ShowRecorder::record(const LevelSample& s)
{
    if (_opened.load() < 0)
        return; // nowhere to write: keep no list growing
    std::lock_guard lock(_mutex);
    _pending.push_back(s);
}

void ShowRecorder::newShow(const QString& name)
{
    std::lock_guard lock(_mutex);
    _pendingShows.push_back(name);
}

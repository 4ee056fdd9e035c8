#pragma once

#include "providers/level_sample_feed.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

// Records every level sample into the show database from a thread of its own:
// record() only appends to a list under a lock, so the UI thread never waits
// on the disk. The writer takes the list at most once a second (scaled by the
// time scale) and hands it to the database, which writes it into its pending
// file at once and commits once a minute (see ShowDatabase); the retention runs at start
// and every hour of the recorder's clock, counted from the newest recorded
// time, and not at all after the clock jumped by more than a day.
class ShowRecorder {
public:
    using Clock = std::function<qint64()>;
    static constexpr int kBatchMs = 1000;
    static constexpr qint64 kRetentionCheckMs = 3600 * 1000;
    // More than this between two turns of the writer is a clock that was set.
    static constexpr qint64 kClockJumpMs = 24 * 3600 * 1000;

    // `clock` gives ms since the epoch (the wall clock when empty); it runs on the writer's thread.
    explicit ShowRecorder(QString databasePath, Clock clock = {});
    ~ShowRecorder(); // writes what is waiting and closes the minutes

    static QString defaultPath(); // "<data folder>/show-recording.sqlite"

    void record(const LevelSample& s);
    // Starts a new show (a new recording) at the clock's present time.
    void newShow(const QString& name);

    const QString& path() const { return _path; }
    // After the writer's first turn: whether the database opened.
    bool isOpen() const { return _opened.load() > 0; }
    bool openFailed() const { return _opened.load() < 0; }
    // Why nothing is being recorded (the database does not open, writes fail), empty while all is well.
    QString problem() const;
    // Where a file that was no database was put aside (empty when none was found).
    QString setAside() const;
    // Where a damaged file of pending samples was put aside (empty when none was found).
    QString pendingSetAside() const;
    // Called on the thread that made the recorder when problem() or a file put aside changed.
    void onStatusChanged(std::function<void()> cb) { _statusChanged = std::move(cb); }
    int batchesWritten() const { return _batches.load(); }
    long long samplesWritten() const { return _samples.load(); }
    int failedBatches() const { return _failures.load(); }

private:
    class Writer;
    friend class Writer;

    // On the writer's thread.
    void setStatus(const QString& problem, const QString* setAside = nullptr, const QString* pendingSetAside = nullptr);

    QString _path;
    Clock _clock;
    QObject _context; // on the owner's thread: status changes are delivered there
    std::function<void()> _statusChanged;
    mutable std::mutex _mutex;
    QString _problem;
    QString _setAside;
    QString _pendingSetAside;
    std::vector<LevelSample> _pending;
    std::vector<QString> _pendingShows;
    QThread* _thread = nullptr;
    Writer* _writer = nullptr;
    std::atomic<int> _opened{0};
    std::atomic<int> _batches{0};
    std::atomic<long long> _samples{0};
    std::atomic<int> _failures{0};
};

#pragma once

#include "providers/level_sample_feed.h"
#include "watch/show_record_format.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <limits>

#include <map>
#include <memory>
#include <vector>

class QSqlDatabase;
class ShowPendingFile;

// The show recording in SQLite (WAL). The writer hands it a batch a second
// (addBatch): the batch goes at once into the pending file beside the
// database (see ShowPendingFile), which a killed process leaves with all it
// was given, and into the database once a minute, when a channel's minute is
// over, in one transaction: the samples of a channel's finished minute go into
// `samples` as one row, those of the minute still open into `recent` as one
// row per channel and commit (they leave `recent` in the transaction that
// writes their minute's row). The few commits keep the bytes written to disk
// near the bytes kept. The writer, and only the writer, moves what a stopped
// run left in `recent` into `samples` and replays its pending file when it
// opens: the minute a running writer still holds must stay where it is, or
// its flush would store those samples twice. Readers read `samples`, `recent`
// and the samples of the pending file that the database does not hold yet.
// Used from one thread at a time; every instance has its own connection, so
// the writer's thread and a reader each open their own.
class ShowDatabase {
public:
    static constexpr qint64 kRowSpanMs = 60000;
    static constexpr int kRetentionDays = 30;

    struct Show {
        qint64 id = 0;
        qint64 startedMs = 0;
        QString name;
    };

    explicit ShowDatabase(QString path);
    ~ShowDatabase();
    ShowDatabase(const ShowDatabase&) = delete;
    ShowDatabase& operator=(const ShowDatabase&) = delete;

    enum class Role { reader, writer };

    // Opens (creating the file and tables); false with lastError() when it cannot.
    // A reader's connection refuses every write.
    bool open(Role role = Role::reader);
    bool isOpen() const;
    const QString& path() const { return _path; }
    const QString& lastError() const { return _lastError; }
    // Where the writer put a file it found that was no database (empty when it found none).
    const QString& setAside() const { return _setAside; }
    // Where the writer put a damaged pending file (empty when it found none).
    const QString& pendingSetAside() const { return _pendingSetAside; }
    // The samples of a stopped run's pending file that the writer put into the database when it opened.
    qint64 replayedSamples() const { return _replayed; }

    // The writer's batch of a second (in time order per channel): into the pending file at
    // once, into the database when a minute held is over by `nowMs` (or after kMaxHeldTurns
    // batches held, whatever the clock says: samples stamped ahead of it). False when the
    // database refused a write; the samples stay held (and in the pending file) and the next
    // call tries again, up to kMaxHeldSamples.
    bool addBatch(const std::vector<LevelSample>& samples, qint64 nowMs);
    // Samples given to addBatch and not yet in the database.
    size_t heldSamples() const { return _held.size(); }
    // One transaction at once, without the pending file: the samples (in time order per
    // channel), then every channel's minute that ended by `nowMs` moves into `samples`.
    bool writeBatch(const std::vector<LevelSample>& samples, qint64 nowMs);
    // Writes what is held and every open minute (a clean stop, a new show).
    bool closeMinutes();
    // The generation of the last pending file whose samples the database holds (0: none).
    qint64 committedGeneration();

    static constexpr int kMaxHeldTurns = 90;
    static constexpr size_t kMaxHeldSamples = 200000;

    // Deletes the samples before `cutoffMs` and the shows that ended before it. Returns the rows deleted.
    int deleteBefore(qint64 cutoffMs);

    qint64 startShow(qint64 atMs, const QString& name);
    std::vector<Show> shows();
    // The span of a show: from its start to the next show's start (or `nowMs`).
    std::pair<qint64, qint64> showSpan(qint64 showId, qint64 nowMs);

    // The recorded samples of a channel from `fromMs` to `toMs` inclusive, in time order.
    std::vector<show_record::Sample> read(int address, qint64 fromMs, qint64 toMs);
    // The channels with samples in the span.
    std::vector<int> addresses(qint64 fromMs, qint64 toMs);
    // The start of the latest row from `fromMs` on (its samples reach up to a minute further), or -1.
    qint64 lastRowStart(qint64 fromMs);
    // The time of the latest sample in the rows from `fromMs` on, or -1.
    qint64 lastSampleTime(qint64 fromMs);
    // The file's page size in bytes (tests).
    int pageSize();
    // Rows in `samples` and in `recent` (tests, benchmarks).
    std::pair<qint64, qint64> rowCounts();

private:
    struct Minute {
        qint64 start = 0; // minute start (ms)
        qint64 firstMs = 0;
        qint64 lastMs = 0;
        QByteArray blob;
        quint64 serial = 0; // tells a minute from a later one of the same start (a clock step)
    };
    bool openConnection();
    void usePageSize();
    void closeConnection();
    bool exec(const QString& sql);
    bool insertRow(const char* table, int address, qint64 t0, const QByteArray& blob);
    bool flushMinute(int address, const Minute& m);
    bool writePacked(const std::vector<show_record::Packed>& samples, qint64 nowMs, qint64 generation);
    bool commitHeld(qint64 nowMs);
    void recoverPending();
    // Runs `query` on one snapshot of the database and gives the samples it does not hold
    // yet: the writer's held ones, or for a reader those of the pending file.
    std::vector<show_record::Packed> withUncommitted(const std::function<void()>& query);
    QSqlDatabase db() const;

    QString _path;
    QString _connection;
    QString _lastError;
    Role _role = Role::reader;
    bool _notADatabase = false;
    QString _setAside;
    std::map<int, Minute> _minutes; // the open minute of each channel
    quint64 _minuteSerial = 0;
    // The writer's samples in the pending file and not yet in the database.
    std::unique_ptr<ShowPendingFile> _pending; // made with the first batch
    bool _pendingFailed = false;                // it cannot be written: every batch commits
    qint64 _generation = 1;                     // of the pending file (the next one to make)
    std::vector<show_record::Packed> _held;
    qint64 _heldUntil = std::numeric_limits<qint64>::max(); // the end of the earliest minute held
    int _heldTurns = 0;
    QString _pendingSetAside;
    qint64 _replayed = 0;
};

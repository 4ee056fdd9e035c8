#pragma once

#include "providers/level_sample_feed.h"
#include "watch/show_record_format.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

class QSqlDatabase;

// The show recording in SQLite (WAL). Samples arrive in batches, one
// transaction each: a batch goes into `recent` as one row per channel, and the
// samples of a channel's minute go into `samples` as one row once the minute
// is over (their `recent` rows leave in the same transaction). A crash thus
// loses nothing committed. The writer, and only the writer, moves what a
// stopped run left in `recent` into `samples` when it opens: the minute a
// running writer still holds must stay where it is, or its flush would store
// those samples twice. Readers read `samples` and `recent` together. Used from
// one thread at a time; every instance has its own connection, so the
// writer's thread and a reader each open their own.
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

    // One transaction: the samples (in time order per channel), then every
    // channel's minute that ended by `nowMs` moves into `samples`.
    bool writeBatch(const std::vector<LevelSample>& samples, qint64 nowMs);
    // Writes every open minute (a clean stop).
    bool closeMinutes();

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
    };
    bool openConnection();
    void usePageSize();
    void closeConnection();
    bool exec(const QString& sql);
    bool insertRow(const char* table, int address, qint64 t0, const QByteArray& blob);
    bool flushMinute(int address, const Minute& m);
    QSqlDatabase db() const;

    QString _path;
    QString _connection;
    QString _lastError;
    Role _role = Role::reader;
    bool _notADatabase = false;
    QString _setAside;
    std::map<int, Minute> _minutes; // the open minute of each channel
};

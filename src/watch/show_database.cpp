#include "watch/show_database.h"

#include "watch/show_pending_file.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("show-db-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The bytes written to disk follow the page: every commit (one a minute) writes at least the
// pages its rows went to, and a new page costs its parent and the file's header page as well.
// Small pages keep that near the bytes of the rows; a minute's row of a channel (about 2.5 kB)
// then spans a few pages, which costs nothing worth counting when it is read.
constexpr int kPageSize = 1024;
// The WAL is checkpointed once it holds this many pages (2 MiB), and cut back to this size after.
constexpr int kCheckpointPages = 2048;
constexpr int kWalLimitBytes = 4 * 1024 * 1024;

qint64 minuteStart(qint64 ms) { return ms - (((ms % ShowDatabase::kRowSpanMs) + ShowDatabase::kRowSpanMs) % ShowDatabase::kRowSpanMs); }

constexpr qint64 kNever = std::numeric_limits<qint64>::max();

} // namespace

ShowDatabase::ShowDatabase(QString path) : _path(std::move(path)), _connection(nextConnectionName()) {}

ShowDatabase::~ShowDatabase()
{
    // Everything the pending file held is in the database: a clean stop leaves no file.
    if (_pending && _held.empty())
        _pending->remove();
    closeConnection();
}

QSqlDatabase ShowDatabase::db() const { return QSqlDatabase::database(_connection, false); }

bool ShowDatabase::isOpen() const { return QSqlDatabase::contains(_connection) && db().isOpen(); }

bool ShowDatabase::exec(const QString& sql)
{
    QSqlQuery q(db());
    if (q.exec(sql))
        return true;
    _lastError = q.lastError().text();
    // SQLITE_NOTADB, SQLITE_CORRUPT: the file is garbage, not merely out of reach.
    const QString code = q.lastError().nativeErrorCode();
    _notADatabase = _notADatabase || code == QLatin1String("26") || code == QLatin1String("11");
    return false;
}

bool ShowDatabase::open(Role role)
{
    if (isOpen())
        return true;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        _lastError = QStringLiteral("the SQLite driver of Qt SQL is not installed");
        return false;
    }
    // The recording is the console's own file in its data folder: a link
    // would take it (and SQLite's journal beside it) out of that folder, and
    // a device or a folder is no file to record into.
    const QFileInfo info(_path);
    if (info.isSymLink() || info.isJunction()) {
        _lastError = QStringLiteral("%1 is a link, not the console's own file").arg(_path);
        return false;
    }
    if (info.exists() && !info.isFile()) {
        _lastError = QStringLiteral("%1 is not a regular file").arg(_path);
        return false;
    }
    _role = role;
    if (openConnection())
        return true;
    // The writer keeps a file that is no database (or a damaged one) beside a new one.
    if (role != Role::writer || !_notADatabase || !QFileInfo::exists(_path))
        return false;
    closeConnection();
    const QString aside = _path + QStringLiteral(".bad");
    QFile::remove(aside);
    if (!QFile::rename(_path, aside)) {
        _lastError = QStringLiteral("%1 is not a database and cannot be renamed to %2").arg(_path, aside);
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(_path + QLatin1String(suffix));
    _setAside = aside;
    return openConnection();
}

void ShowDatabase::closeConnection()
{
    {
        QSqlDatabase d = QSqlDatabase::database(_connection, false);
        if (d.isOpen())
            d.close();
    }
    if (QSqlDatabase::contains(_connection))
        QSqlDatabase::removeDatabase(_connection);
}

bool ShowDatabase::openConnection()
{
    _notADatabase = false;
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    d.setDatabaseName(_path);
    // A reader must not fail while the writer commits.
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!d.open()) {
        _lastError = d.lastError().text();
        return false;
    }
    const bool ok = exec(QStringLiteral("PRAGMA page_size=%1").arg(kPageSize)) && exec(QStringLiteral("PRAGMA journal_mode=WAL"))
                    // A killed process loses nothing committed in WAL mode with NORMAL; only a power cut may.
                    && exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
                    && exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kCheckpointPages))
                    && exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kWalLimitBytes))
                    && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS shows(id INTEGER PRIMARY KEY, "
                                           "started INTEGER NOT NULL, name TEXT NOT NULL)"))
                    && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS samples(address INTEGER NOT NULL, "
                                           "t0 INTEGER NOT NULL, data BLOB NOT NULL)"))
                    && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS samples_by_channel ON samples(address, t0)"))
                    && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS samples_by_time ON samples(t0)"))
                    && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS recent(address INTEGER NOT NULL, "
                                           "t0 INTEGER NOT NULL, data BLOB NOT NULL)"))
                    // The generation of the last pending file whose samples are in the database.
                    && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pending_file(id INTEGER PRIMARY KEY CHECK(id = 1), "
                                           "generation INTEGER NOT NULL)"));
    if (!ok) {
        d.close();
        return false;
    }
    if (_role == Role::reader)
        return true;
    usePageSize();
    // What a stopped run left in `recent` becomes ordinary rows.
    QSqlQuery count(d);
    if (count.exec(QStringLiteral("SELECT count(*) FROM recent")) && count.next() && count.value(0).toLongLong() > 0) {
        d.transaction();
        if (exec(QStringLiteral("INSERT INTO samples(address, t0, data) SELECT address, t0, data FROM recent ORDER BY rowid"))
            && exec(QStringLiteral("DELETE FROM recent")))
            d.commit();
        else
            d.rollback();
    }
    recoverPending();
    return true;
}

// A pending file of a generation the database does not hold yet is what a stopped run had
// not committed: its samples go in now, with its generation, so that they go in once. One
// the database holds (killed between the commit and the file's new start) only leaves; a
// damaged one is kept aside, and its whole records before the damage still go in.
void ShowDatabase::recoverPending()
{
    const QString path = ShowPendingFile::pathFor(_path);
    const qint64 committed = committedGeneration();
    ShowPendingFile::Contents file = ShowPendingFile::read(path);
    _generation = std::max(committed, file.generation) + 1;
    if (!file.exists)
        return;
    if (file.damaged) {
        const QString aside = path + QStringLiteral(".bad");
        QFile::remove(aside);
        if (QFile::rename(path, aside))
            _pendingSetAside = aside;
        else
            QFile::remove(path);
    }
    if (file.generation <= committed || file.samples.empty()) {
        QFile::remove(path);
        return;
    }
    _held = std::move(file.samples);
    _replayed = qint64(_held.size());
    if (!file.damaged) {
        // Appended to as it is until its samples are in: a failed commit loses nothing.
        _pending = std::make_unique<ShowPendingFile>(path);
        if (_pending->adopt(file.generation, file.validBytes))
            _generation = file.generation;
        else
            _pending.reset();
    }
    // The stopped run's minutes are over; should the database refuse now, the next batch tries again.
    if (!commitHeld(kNever))
        _heldUntil = std::numeric_limits<qint64>::min();
}

// A file made with other pages (64 KiB ones wrote a page a second for a few hundred
// bytes) is rebuilt once with the small ones; it stays as it is while a reader holds it.
void ShowDatabase::usePageSize()
{
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA page_size")) || !q.next() || q.value(0).toInt() == kPageSize)
        return;
    q.finish();
    const bool rebuilt = exec(QStringLiteral("PRAGMA journal_mode=DELETE"))
                         && exec(QStringLiteral("PRAGMA page_size=%1").arg(kPageSize)) && exec(QStringLiteral("VACUUM"));
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!rebuilt)
        _lastError.clear(); // the old pages keep working
}

bool ShowDatabase::insertRow(const char* table, int address, qint64 t0, const QByteArray& blob)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO %1(address, t0, data) VALUES(?, ?, ?)").arg(QLatin1String(table)));
    q.addBindValue(address);
    q.addBindValue(t0);
    q.addBindValue(blob);
    if (q.exec())
        return true;
    _lastError = q.lastError().text();
    return false;
}

bool ShowDatabase::flushMinute(int address, const Minute& m)
{
    if (!insertRow("samples", address, m.firstMs, m.blob))
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM recent WHERE address = ? AND t0 >= ? AND t0 < ?"));
    q.addBindValue(address);
    q.addBindValue(m.start);
    q.addBindValue(m.start + kRowSpanMs);
    if (q.exec())
        return true;
    _lastError = q.lastError().text();
    return false;
}

bool ShowDatabase::writeBatch(const std::vector<LevelSample>& samples, qint64 nowMs)
{
    std::vector<show_record::Packed> packed;
    packed.reserve(samples.size());
    for (const LevelSample& s : samples)
        packed.push_back(show_record::pack(s));
    return writePacked(packed, nowMs, 0);
}

bool ShowDatabase::writePacked(const std::vector<show_record::Packed>& samples, qint64 nowMs, qint64 generation)
{
    if (!isOpen() || _role != Role::writer) {
        _lastError = QStringLiteral("not open for writing");
        return false;
    }
    QSqlDatabase d = db();
    if (!d.transaction()) {
        _lastError = d.lastError().text();
        return false;
    }
    // Rows of this batch, one per channel and minute; only those of a minute still open at
    // the end go into `recent` (a finished minute is written whole into `samples`).
    struct Row {
        int address = 0;
        quint64 minute = 0; // the serial of its minute
        qint64 firstMs = 0;
        qint64 lastMs = 0;
        QByteArray blob;
    };
    std::vector<Row> rows;
    std::map<int, size_t> rowOf; // the latest row of each channel
    // Work on copies: a failed transaction leaves the open minutes as they were.
    std::map<int, Minute> minutes = _minutes;
    bool ok = true;
    for (const show_record::Packed& s : samples) {
        const qint64 start = minuteStart(s.timeMs);
        auto m = minutes.find(s.address);
        if (m != minutes.end() && m->second.start != start) {
            ok = ok && flushMinute(s.address, m->second);
            minutes.erase(m);
            m = minutes.end();
        }
        if (m == minutes.end())
            m = minutes.emplace(s.address, Minute{start, s.timeMs, s.timeMs, {}, ++_minuteSerial}).first;
        show_record::append(m->second.blob, m->second.lastMs, s);

        auto r = rowOf.find(s.address);
        if (r == rowOf.end() || rows[r->second].minute != m->second.serial) {
            rows.push_back({s.address, m->second.serial, s.timeMs, s.timeMs, {}});
            r = rowOf.insert_or_assign(s.address, rows.size() - 1).first;
        }
        Row& row = rows[r->second];
        show_record::append(row.blob, row.lastMs, s);
    }
    for (auto m = minutes.begin(); m != minutes.end();) {
        if (m->second.start + kRowSpanMs <= nowMs) {
            ok = ok && flushMinute(m->first, m->second);
            m = minutes.erase(m);
        } else {
            ++m;
        }
    }
    for (const Row& r : rows) {
        const auto m = minutes.find(r.address);
        if (m != minutes.end() && m->second.serial == r.minute)
            ok = ok && insertRow("recent", r.address, r.firstMs, r.blob);
    }
    if (ok && generation > 0) {
        QSqlQuery q(d);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO pending_file(id, generation) VALUES(1, ?)"));
        q.addBindValue(generation);
        ok = q.exec();
        if (!ok)
            _lastError = q.lastError().text();
    }
    if (ok && d.commit()) {
        _minutes = std::move(minutes);
        return true;
    }
    if (ok)
        _lastError = d.lastError().text();
    d.rollback();
    return false;
}

bool ShowDatabase::addBatch(const std::vector<LevelSample>& samples, qint64 nowMs)
{
    if (!isOpen() || _role != Role::writer) {
        _lastError = QStringLiteral("not open for writing");
        return false;
    }
    if (!samples.empty()) {
        std::vector<show_record::Packed> packed;
        packed.reserve(samples.size());
        for (const LevelSample& s : samples) {
            packed.push_back(show_record::pack(s));
            _heldUntil = std::min(_heldUntil, minuteStart(s.timeMs) + kRowSpanMs);
        }
        if (!_pending && !_pendingFailed) {
            _pending = std::make_unique<ShowPendingFile>(ShowPendingFile::pathFor(_path));
            if (!_pending->restart(_generation)) {
                _pending.reset();
                _pendingFailed = true;
            }
        }
        // A pending file that cannot be written: from here on every batch commits at once
        // (what it held commits now, with its generation, so it is never replayed).
        if (_pending && !_pending->append(packed)) {
            _pending.reset();
            _pendingFailed = true;
        }
        _held.insert(_held.end(), packed.begin(), packed.end());
        ++_heldTurns;
    }
    if (_held.empty())
        return true;
    if (_pending && nowMs < _heldUntil && _heldTurns < kMaxHeldTurns)
        return true;
    return commitHeld(nowMs);
}

bool ShowDatabase::commitHeld(qint64 nowMs)
{
    if (!writePacked(_held, nowMs, _generation)) {
        if (_held.size() > kMaxHeldSamples) {
            // The database refuses for long: what cannot be kept leaves, the file with it.
            _held.clear();
            _heldUntil = kNever;
            _heldTurns = 0;
            if (_pending && !_pending->restart(_generation)) {
                _pending.reset();
                _pendingFailed = true;
            }
        }
        return false;
    }
    _held.clear();
    _heldUntil = kNever;
    _heldTurns = 0;
    ++_generation;
    if (_pending && !_pending->restart(_generation)) {
        _pending.reset();
        _pendingFailed = true;
    }
    return true;
}

qint64 ShowDatabase::committedGeneration()
{
    QSqlQuery q(db());
    if (q.exec(QStringLiteral("SELECT generation FROM pending_file WHERE id = 1")) && q.next())
        return q.value(0).toLongLong();
    return 0;
}

std::vector<show_record::Packed> ShowDatabase::withUncommitted(const std::function<void()>& query)
{
    if (_role == Role::writer) {
        query();
        return _held;
    }
    const QString path = ShowPendingFile::pathFor(_path);
    for (int attempt = 0;; ++attempt) {
        // The file before the snapshot: whatever the writer commits in between, the snapshot
        // then holds it, and the generations tell.
        ShowPendingFile::Contents file = ShowPendingFile::read(path);
        QSqlDatabase d = db();
        const bool snapshot = d.transaction();
        const qint64 committed = committedGeneration();
        query();
        if (snapshot)
            d.commit();
        if (file.generation > committed)
            return std::move(file.samples);
        // Older than the snapshot: the writer has started a newer file since.
        if (file.generation == committed || !file.exists || attempt == 2)
            return {};
    }
}

bool ShowDatabase::closeMinutes()
{
    if (!isOpen() || _role != Role::writer)
        return true;
    if (!_held.empty())
        return commitHeld(kNever);
    if (_minutes.empty())
        return true;
    QSqlDatabase d = db();
    d.transaction();
    bool ok = true;
    for (const auto& [address, m] : _minutes)
        ok = ok && flushMinute(address, m);
    if (ok && d.commit()) {
        _minutes.clear();
        return true;
    }
    d.rollback();
    return false;
}

int ShowDatabase::deleteBefore(qint64 cutoffMs)
{
    if (!isOpen() || _role != Role::writer)
        return 0;
    int deleted = 0;
    QSqlDatabase d = db();
    d.transaction();
    for (const char* table : {"samples", "recent"}) {
        QSqlQuery q(d);
        // A row starts at most a minute before its last sample: keep rows that reach past the cutoff.
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE t0 < ?").arg(QLatin1String(table)));
        q.addBindValue(cutoffMs - kRowSpanMs);
        if (q.exec())
            deleted += q.numRowsAffected();
    }
    // A show goes once the next one started before the cutoff: the last one before it reaches into the kept span.
    QSqlQuery q(d);
    q.prepare(QStringLiteral("DELETE FROM shows WHERE started < ? AND EXISTS "
                             "(SELECT 1 FROM shows AS later WHERE later.started > shows.started AND later.started <= ?)"));
    q.addBindValue(cutoffMs);
    q.addBindValue(cutoffMs);
    q.exec();
    d.commit();
    for (auto m = _minutes.begin(); m != _minutes.end();)
        m = m->second.lastMs < cutoffMs ? _minutes.erase(m) : std::next(m);
    return deleted;
}

qint64 ShowDatabase::startShow(qint64 atMs, const QString& name)
{
    if (_role != Role::writer)
        return 0;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO shows(started, name) VALUES(?, ?)"));
    q.addBindValue(atMs);
    q.addBindValue(name);
    if (!q.exec()) {
        _lastError = q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toLongLong();
}

std::vector<ShowDatabase::Show> ShowDatabase::shows()
{
    std::vector<Show> out;
    QSqlQuery q(db());
    if (q.exec(QStringLiteral("SELECT id, started, name FROM shows ORDER BY started, id")))
        while (q.next())
            out.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString()});
    return out;
}

std::pair<qint64, qint64> ShowDatabase::showSpan(qint64 showId, qint64 nowMs)
{
    const auto all = shows();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].id == showId)
            return {all[i].startedMs, i + 1 < all.size() ? all[i + 1].startedMs : nowMs};
    return {0, 0};
}

std::vector<show_record::Sample> ShowDatabase::read(int address, qint64 fromMs, qint64 toMs)
{
    std::vector<show_record::Sample> out;
    const auto uncommitted = withUncommitted([&] {
        out.clear();
        QSqlQuery q(db());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT t0, data FROM samples WHERE address = ? AND t0 >= ? AND t0 <= ? "
                                 "UNION ALL SELECT t0, data FROM recent WHERE address = ? AND t0 >= ? AND t0 <= ? "
                                 "ORDER BY 1"));
        for (int i = 0; i < 2; ++i) {
            q.addBindValue(address);
            q.addBindValue(fromMs - kRowSpanMs);
            q.addBindValue(toMs);
        }
        if (!q.exec()) {
            _lastError = q.lastError().text();
            return;
        }
        while (q.next()) {
            const auto part = show_record::decode(q.value(0).toLongLong(), q.value(1).toByteArray());
            for (const auto& s : part)
                if (s.timeMs >= fromMs && s.timeMs <= toMs)
                    out.push_back(s);
        }
    });
    for (const auto& p : uncommitted)
        if (p.address == address && p.timeMs >= fromMs && p.timeMs <= toMs)
            out.push_back(show_record::unpack(p));
    // Rows of one minute never overlap, but a clock step may have left them out of order.
    if (!std::is_sorted(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; }))
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; });
    return out;
}

std::vector<int> ShowDatabase::addresses(qint64 fromMs, qint64 toMs)
{
    std::vector<int> out;
    const auto uncommitted = withUncommitted([&] {
        out.clear();
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT address FROM samples WHERE t0 >= ? AND t0 <= ? UNION "
                                 "SELECT address FROM recent WHERE t0 >= ? AND t0 <= ? ORDER BY 1"));
        for (int i = 0; i < 2; ++i) {
            q.addBindValue(fromMs - kRowSpanMs);
            q.addBindValue(toMs);
        }
        if (q.exec())
            while (q.next())
                out.push_back(q.value(0).toInt());
    });
    for (const auto& p : uncommitted)
        if (p.timeMs >= fromMs && p.timeMs <= toMs && !std::binary_search(out.begin(), out.end(), p.address))
            out.insert(std::lower_bound(out.begin(), out.end(), p.address), p.address);
    return out;
}

std::pair<qint64, qint64> ShowDatabase::rowCounts()
{
    std::pair<qint64, qint64> out{0, 0};
    QSqlQuery q(db());
    if (q.exec(QStringLiteral("SELECT (SELECT count(*) FROM samples), (SELECT count(*) FROM recent)")) && q.next())
        out = {q.value(0).toLongLong(), q.value(1).toLongLong()};
    return out;
}

qint64 ShowDatabase::lastRowStart(qint64 fromMs)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT max(t) FROM (SELECT max(t0) AS t FROM samples WHERE t0 >= ? "
                             "UNION ALL SELECT max(t0) FROM recent WHERE t0 >= ?)"));
    q.addBindValue(fromMs);
    q.addBindValue(fromMs);
    if (q.exec() && q.next() && !q.value(0).isNull())
        return q.value(0).toLongLong();
    return -1;
}

qint64 ShowDatabase::lastSampleTime(qint64 fromMs)
{
    qint64 last = -1;
    const auto uncommitted = withUncommitted([&] {
        last = -1;
        for (const char* table : {"samples", "recent"}) {
            QSqlQuery q(db());
            q.prepare(QStringLiteral("SELECT t0, data FROM %1 WHERE t0 >= ? ORDER BY t0 DESC LIMIT 4").arg(QLatin1String(table)));
            q.addBindValue(fromMs);
            if (!q.exec())
                continue;
            // A clock step may have left a later row with earlier samples: a few of the latest rows decide.
            while (q.next())
                for (const auto& s : show_record::decode(q.value(0).toLongLong(), q.value(1).toByteArray()))
                    last = std::max(last, s.timeMs);
        }
    });
    for (const auto& p : uncommitted)
        if (p.timeMs >= fromMs)
            last = std::max(last, p.timeMs);
    return last;
}

int ShowDatabase::pageSize()
{
    QSqlQuery q(db());
    return q.exec(QStringLiteral("PRAGMA page_size")) && q.next() ? q.value(0).toInt() : 0;
}

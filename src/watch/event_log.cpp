/*
 * Keeps the watch's event history in three forms: CSV lines in one file per local day, a read
 * cache over those files, and a newest-first list in memory. event_csv turns an event into a line
 * with local ISO time and UTC offset, a two-digit address and three text fields, and parses such
 * lines back. EventCsvWriter gathers lines per day file and writes them when its one-second timer
 * fires, retrying what failed. On the first event after midnight it prunes day files older than 30
 * days. EventDayFiles rereads a day file only when its size or modification time changed, and only
 * the new part when it merely grew.
 */
#include "watch/event_log.h"

#include "utils/csv_field.h"
#include "utils/filepath_helper.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"
#include "watch/alert_rules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <iterator>
#include <utility>

namespace {

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("EventLog"));
    return l;
}

// Appended lines wait up to this long (scaled) so that a burst of events becomes one write per
// file.
constexpr int kFlushMs = 1000;
const QString kPrefix = QStringLiteral("events-");
const QString kSuffix = QStringLiteral(".csv");

} // namespace

// The file is named by the local date of the event; fixed-width ISO dates make name order match
// day order, which append() relies on when comparing names.
QString event_csv::fileName(qint64 timeMs)
{
    return kPrefix + QDateTime::fromMSecsSinceEpoch(timeMs).date().toString(Qt::ISODate) + kSuffix;
}

// The offset is added by hand from offsetFromUtc(): an offset of -19800 s gives 330 minutes,
// written as "-05:30".
QString event_csv::isoLocalTime(qint64 timeMs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(timeMs);
    const int offset = local.offsetFromUtc();
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int minutes = std::abs(offset) / 60;
    text += (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
            + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

// The address is padded to two digits (7 becomes "07", 123 stays "123"), so the line order is
// time, address, name, event, value.
QByteArray event_csv::line(const WatchEvent& e)
{
    QByteArray out = isoLocalTime(e.timeMs).toLatin1();
    out += ',';
    out += QByteArray::number(e.address).rightJustified(2, '0');
    out += ',';
    out += csvField(e.name);
    out += ',';
    out += csvField(e.event);
    out += ',';
    out += csvField(e.value);
    out += '\n';
    return out;
}

// A quote opens a quoted field only as its first character, a doubled quote inside it yields one
// quote, and a newline inside quotes stays in the field. A line without exactly five fields, or
// with a bad time or address, is dropped but still counts towards `used`.
std::vector<WatchEvent> event_csv::parse(const QByteArray& text, qsizetype* used)
{
    std::vector<WatchEvent> out;
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    auto endLine = [&] {
        fields << field;
        field.clear();
        if (fields.size() == 5) {
            const QDateTime t = QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODateWithMs);
            bool ok = false;
            const int address = fields[1].toInt(&ok);
            if (t.isValid() && ok) {
                WatchEvent e;
                e.timeMs = t.toMSecsSinceEpoch();
                e.address = address;
                e.name = csvFieldText(fields[2]);
                e.event = csvFieldText(fields[3]);
                e.value = csvFieldText(fields[4]);
                e.kind = kindOf(e.event);
                out.push_back(std::move(e));
            }
        }
        fields.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                quoted = false;
        } else if (c == '"' && field.isEmpty()) {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else if (c == '\n') {
            // `used` points just past the last whole line, so a caller can resume there; without
            // any newline it is left unchanged.
            endLine();
            if (used)
                *used = i + 1;
        } else if (c != '\r') {
            field += c;
        }
    }
    // A last line without its newline was cut off mid-write: it is not trusted.
    return out;
}

// Both texts of the offline alert ("offline" and "online") and watching stopped or resumed count
// as online; the other alert texts count as alert; any unknown text is treated as a write.
WatchEventKind event_csv::kindOf(const QString& event)
{
    for (int k = 0; k < kAlertKindCount; ++k)
        for (bool started : {true, false})
            if (event == alertEventText(static_cast<AlertKind>(k), started))
                return static_cast<AlertKind>(k) == AlertKind::offline ? WatchEventKind::online : WatchEventKind::alert;
    if (event == QLatin1String("muted") || event == QLatin1String("unmuted"))
        return WatchEventKind::mute;
    if (event == kWatchingStopped || event == kWatchingResumed)
        return WatchEventKind::online;
    return WatchEventKind::write;
}

// ---------------------------------------------------------------- day files

std::vector<WatchEvent> EventDayFiles::between(int address, qint64 fromMs, qint64 toMs)
{
    std::vector<WatchEvent> out;
    if (_folder.isEmpty() || toMs < fromMs)
        return out;
    const QDate last = QDateTime::fromMSecsSinceEpoch(toMs).date();
    const QDir dir(_folder);
    // Every local day from the day of fromMs to the day of toMs is visited, both ends included.
    for (QDate day = QDateTime::fromMSecsSinceEpoch(fromMs).date(); day <= last; day = day.addDays(1)) {
        const QString name = QStringLiteral("events-") + day.toString(Qt::ISODate) + QStringLiteral(".csv");
        const QFileInfo info(dir.filePath(name));
        if (!info.exists()) {
            _days.erase(name);
            continue;
        }
        Day& d = _days[name];
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        // An unchanged size and modification time reuse the cached events without opening the
        // file.
        if (d.size != info.size() || d.modifiedMs != modified) {
            QFile f(info.filePath());
            // A file that grew is read on from its last whole line; anything else afresh.
            const bool grew = d.size >= 0 && info.size() > d.size;
            if (!grew) {
                d.events.clear();
                d.used = 0;
            }
            if (f.open(QIODevice::ReadOnly) && f.seek(d.used)) {
                const QByteArray text = f.readAll();
                _bytesRead += text.size();
                qsizetype used = 0;
                auto more = event_csv::parse(text, &used);
                d.events.insert(d.events.end(), std::make_move_iterator(more.begin()),
                                std::make_move_iterator(more.end()));
                d.used += used;
            } else {
                d.events.clear();
                d.used = 0;
            }
            d.size = info.size();
            d.modifiedMs = modified;
            ++_filesRead;
        }
        for (const WatchEvent& e : d.events)
            if (e.address == address && e.timeMs >= fromMs && e.timeMs <= toMs)
                out.push_back(e);
    }
    return out;
}

// ---------------------------------------------------------------- writer

EventCsvWriter::EventCsvWriter(QString folder) : _folder(std::move(folder))
{
    // Single-shot: append() restarts the timer only when it is idle, so the first pending line
    // sets the flush time.
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [this] { flush(); });
}

// Pending lines are written at destruction; a failure then is only logged.
EventCsvWriter::~EventCsvWriter() { flush(); }

void EventCsvWriter::append(const WatchEvent& e)
{
    const QString file = event_csv::fileName(e.timeMs);
    // A console that runs past midnight keeps the folder's 30 days as one started that day would;
    // a clock that leaps days ahead is no midnight and deletes nothing.
    if (!_day.isEmpty() && file > _day) {
        const QDate before = QDate::fromString(_day.mid(kPrefix.size(), 10), Qt::ISODate);
        const QDate now = QDateTime::fromMSecsSinceEpoch(e.timeMs).date();
        if (before.isValid() && before.daysTo(now) == 1)
            deleteOlderThan(_folder, e.timeMs, 30, true);
    }
    // `_day` only moves forward: an event from a clock set back goes to its own older file without
    // changing `_day`.
    if (file > _day)
        _day = file;
    _pending[file] += event_csv::line(e);
    if (!_timer.isActive())
        _timer.start(orvane::scaledMs(kFlushMs));
}

bool EventCsvWriter::flush()
{
    _timer.stop();
    if (_pending.empty())
        return true;
    // Once `_reportedFailure` is set, a failure is not logged again; the timer retries after
    // kFlushMs.
    if (!FilePathHelper::createPathIfNotExistsNow(_folder)) {
        if (!std::exchange(_reportedFailure, true))
            log().error(QStringLiteral("cannot create ") + _folder);
        _timer.start(orvane::scaledMs(kFlushMs));
        return false;
    }
    bool ok = true;
    for (auto it = _pending.begin(); it != _pending.end();) {
        QFile f(QDir(_folder).filePath(it->first));
        // The header goes only into a file that is new or empty, before its first lines.
        const bool fresh = !f.exists() || f.size() == 0;
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)
            && (!fresh || f.write(event_csv::kHeader) == event_csv::kHeader.size())
            && f.write(it->second) == it->second.size() && f.flush()) {
            // Only written files leave `_pending`; a failed file keeps its lines for the next
            // retry.
            it = _pending.erase(it);
            continue;
        }
        ok = false;
        if (!std::exchange(_reportedFailure, true))
            log().error(QStringLiteral("cannot write ") + f.fileName() + QStringLiteral(": ") + f.errorString());
        ++it;
    }
    if (!ok)
        _timer.start(orvane::scaledMs(kFlushMs));
    return ok;
}

// Returns how many files were removed; a folder that is empty, missing, not a directory or a link
// removes nothing.
int EventCsvWriter::deleteOlderThan(const QString& folder, qint64 nowMs, int days, bool nowIsWritten)
{
    const QFileInfo info(folder);
    // A linked folder leads elsewhere, among files that are not the console's.
    if (folder.isEmpty() || !info.isDir() || info.isSymLink() || info.isJunction())
        return 0;
    const QDir dir(folder);
    std::vector<std::pair<QDate, QString>> dayFiles;
    QDate newest;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        // Only the names the console writes, exactly (case and all), and never a link.
        const QString name = entry.fileName();
        const QDate day = QDate::fromString(name.mid(kPrefix.size(), 10), Qt::ISODate);
        // Rebuilding the name from the parsed date rejects any other spelling, such as a different
        // case or extra characters.
        if (entry.isSymLink() || !day.isValid() || name != kPrefix + day.toString(Qt::ISODate) + kSuffix)
            continue;
        dayFiles.emplace_back(day, name);
        if (!newest.isValid() || day > newest)
            newest = day;
    }
    // Counted from the newest day written, never from a clock set ahead of it.
    QDate from = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    // With days = 30 and the newest file dated three days before now, the cutoff is 33 days back;
    // a file exactly 30 days before `from` is kept, since only earlier days are removed.
    if (!nowIsWritten && newest.isValid() && newest < from)
        from = newest;
    const QDate cutoff = from.addDays(-days);
    int deleted = 0;
    for (const auto& [day, name] : dayFiles)
        if (day < cutoff && QFile::remove(dir.filePath(name)))
            ++deleted;
    return deleted;
}

// ---------------------------------------------------------------- memory

void EventLog::append(WatchEvent e)
{
    if (_writer)
        _writer->append(e);
    // The newest event goes to the front; beyond kMaxEvents the oldest is dropped from memory
    // only.
    _events.push_front(std::move(e));
    if (_events.size() > kMaxEvents)
        _events.pop_back();
    _changed.notify();
}

// `events` must be ordered oldest first: walking it backwards appends newer-to-older behind the
// existing list. Adding stops once kMaxEvents is reached, yet listeners are still notified.
void EventLog::addEarlier(const std::vector<WatchEvent>& events)
{
    if (events.empty())
        return;
    for (auto it = events.rbegin(); it != events.rend() && _events.size() < kMaxEvents; ++it)
        _events.push_back(*it);
    _changed.notify();
}

// An empty optional matches everything; the result keeps the newest-first order.
std::vector<WatchEvent> EventLog::filtered(std::optional<int> address, std::optional<WatchEventKind> kind) const
{
    std::vector<WatchEvent> out;
    for (const WatchEvent& e : _events)
        if ((!address || e.address == *address) && (!kind || e.kind == *kind))
            out.push_back(e);
    return out;
}

// Only the list in memory is emptied; written files and pending lines stay.
void EventLog::clear()
{
    _events.clear();
    _changed.notify();
}

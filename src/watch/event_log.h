#pragma once

#include "utils/listeners.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// What happened on a channel during the show, as the operator reads it.
enum class WatchEventKind { alert, online, mute, write };

struct WatchEvent {
    qint64 timeMs = 0; // ms since the epoch
    int address = 0;
    QString name;
    QString event; // "battery low", "RF back", "offline", "muted", "frequency", ...
    QString value;
    WatchEventKind kind = WatchEventKind::alert;
    bool operator==(const WatchEvent&) const = default;
};

// A channel the console had been reading is no longer read (polling paused or stopped), and read again.
inline const QString kWatchingStopped = QStringLiteral("watching stopped");
inline const QString kWatchingResumed = QStringLiteral("watching resumed");

// The CSV file of the events of one day: "Logs/events-YYYY-MM-DD.csv".
namespace event_csv {
inline const QByteArray kHeader = QByteArrayLiteral("time,address,name,event,value\n");
// The file name for the local date of `timeMs`.
QString fileName(qint64 timeMs);
// ISO 8601 local time with milliseconds and the offset from UTC.
QString isoLocalTime(qint64 timeMs);
// One line with its newline; fields with a comma, quote or line break are quoted.
QByteArray line(const WatchEvent& e);
// The events of a day file read back with the same quoting, in file order. The
// header, lines cut off mid-write and lines that are not events are skipped.
// `used`, when given, gets the length of the text up to its last whole line.
std::vector<WatchEvent> parse(const QByteArray& text, qsizetype* used = nullptr);
// The kind of an event from its words (the file does not store it).
WatchEventKind kindOf(const QString& event);
} // namespace event_csv

// The events of earlier days (and of earlier runs) as their day files in the
// log folder hold them; a file is read again only when it changed, and a file
// that only grew (today's, while the console appends to it) only from where
// its last whole line ended.
class EventDayFiles {
public:
    explicit EventDayFiles(QString folder) : _folder(std::move(folder)) {}
    const QString& folder() const { return _folder; }
    // The events of `address` from `fromMs` to `toMs`, from the files of every local day the span touches.
    std::vector<WatchEvent> between(int address, qint64 fromMs, qint64 toMs);
    int filesRead() const { return _filesRead; }
    qint64 bytesRead() const { return _bytesRead; }

private:
    struct Day {
        qint64 size = -1;
        qint64 modifiedMs = -1;
        qint64 used = 0; // bytes up to the end of the last whole line read
        std::vector<WatchEvent> events;
    };
    QString _folder;
    std::map<QString, Day> _days; // file name -> its events
    int _filesRead = 0;
    qint64 _bytesRead = 0;
};

// Appends events to the day's CSV file in the log folder. Lines wait at most a
// second (scaled by the time scale) before they are written and flushed; the
// file is opened for each write, so another program may read it meanwhile.
class EventCsvWriter {
public:
    explicit EventCsvWriter(QString folder);
    ~EventCsvWriter(); // writes what is still waiting

    void append(const WatchEvent& e);
    // Writes at once. False when a file could not be written (the lines stay for the next try).
    bool flush();
    bool hasPending() const { return !_pending.empty(); }
    const QString& folder() const { return _folder; }

    // Deletes event files of days more than `days` before `nowMs` or before the
    // newest day file, whichever is earlier (the log folder's retention). Only
    // the console's own day files go, never a link or through a linked folder.
    // `nowIsWritten`: `nowMs` is the time of an event being written (a day that
    // just began), so the days count from it even before its file exists.
    static int deleteOlderThan(const QString& folder, qint64 nowMs, int days = 30, bool nowIsWritten = false);

private:
    QString _folder;
    std::map<QString, QByteArray> _pending; // file name -> lines
    QString _day;                            // the file of the latest day written to
    QTimer _timer;
    bool _reportedFailure = false;
};

// The events of the run in memory, newest first, and (when given a writer) in the day's file.
class EventLog {
public:
    static constexpr size_t kMaxEvents = 50000;

    void setWriter(std::unique_ptr<EventCsvWriter> writer) { _writer = std::move(writer); }
    EventCsvWriter* writer() const { return _writer.get(); }

    void append(WatchEvent e);
    // Events of earlier runs (in file order, oldest first): behind this run's, and not written again.
    void addEarlier(const std::vector<WatchEvent>& events);
    const std::deque<WatchEvent>& all() const { return _events; }
    // Newest first; an unset filter lets everything through.
    std::vector<WatchEvent> filtered(std::optional<int> address, std::optional<WatchEventKind> kind) const;
    void clear();

    [[nodiscard]] Subscription listen(std::function<void()> cb) { return _changed.add(std::move(cb)); }

private:
    std::deque<WatchEvent> _events;
    std::unique_ptr<EventCsvWriter> _writer;
    Listeners<> _changed;
};

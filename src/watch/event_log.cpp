#include "watch/event_log.h"

#include "utils/filepath_helper.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <utility>

namespace {

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("EventLog"));
    return l;
}

constexpr int kFlushMs = 1000;
const QString kPrefix = QStringLiteral("events-");
const QString kSuffix = QStringLiteral(".csv");

QByteArray csvField(const QString& text)
{
    QByteArray b = text.toUtf8();
    if (b.contains(',') || b.contains('"') || b.contains('\n') || b.contains('\r')) {
        b.replace("\"", "\"\"");
        b = '"' + b + '"';
    }
    return b;
}

} // namespace

QString event_csv::fileName(qint64 timeMs)
{
    return kPrefix + QDateTime::fromMSecsSinceEpoch(timeMs).date().toString(Qt::ISODate) + kSuffix;
}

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

// ---------------------------------------------------------------- writer

EventCsvWriter::EventCsvWriter(QString folder) : _folder(std::move(folder))
{
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [this] { flush(); });
}

EventCsvWriter::~EventCsvWriter() { flush(); }

void EventCsvWriter::append(const WatchEvent& e)
{
    _pending[event_csv::fileName(e.timeMs)] += event_csv::line(e);
    if (!_timer.isActive())
        _timer.start(orvane::scaledMs(kFlushMs));
}

bool EventCsvWriter::flush()
{
    _timer.stop();
    if (_pending.empty())
        return true;
    if (!FilePathHelper::createPathIfNotExistsNow(_folder)) {
        if (!std::exchange(_reportedFailure, true))
            log().error(QStringLiteral("cannot create ") + _folder);
        _timer.start(orvane::scaledMs(kFlushMs));
        return false;
    }
    bool ok = true;
    for (auto it = _pending.begin(); it != _pending.end();) {
        QFile f(QDir(_folder).filePath(it->first));
        const bool fresh = !f.exists() || f.size() == 0;
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)
            && (!fresh || f.write(event_csv::kHeader) == event_csv::kHeader.size())
            && f.write(it->second) == it->second.size() && f.flush()) {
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

int EventCsvWriter::deleteOlderThan(const QString& folder, qint64 nowMs, int days)
{
    const QDate cutoff = QDateTime::fromMSecsSinceEpoch(nowMs).date().addDays(-days);
    int deleted = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({kPrefix + QStringLiteral("*") + kSuffix}, QDir::Files)) {
        const QDate day = QDate::fromString(name.mid(kPrefix.size(), 10), Qt::ISODate);
        if (name.size() == kPrefix.size() + 10 + kSuffix.size() && day.isValid() && day < cutoff
            && QFile::remove(dir.filePath(name)))
            ++deleted;
    }
    return deleted;
}

// ---------------------------------------------------------------- memory

void EventLog::append(WatchEvent e)
{
    if (_writer)
        _writer->append(e);
    _events.push_front(std::move(e));
    if (_events.size() > kMaxEvents)
        _events.pop_back();
    _changed.notify();
}

std::vector<WatchEvent> EventLog::filtered(std::optional<int> address, std::optional<WatchEventKind> kind) const
{
    std::vector<WatchEvent> out;
    for (const WatchEvent& e : _events)
        if ((!address || e.address == *address) && (!kind || e.kind == *kind))
            out.push_back(e);
    return out;
}

void EventLog::clear()
{
    _events.clear();
    _changed.notify();
}

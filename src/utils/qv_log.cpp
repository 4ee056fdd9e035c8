/*
 * Decides whether log entries are printed, formats them, and sends each line to a test sink or to
 * standard error; it also clears old dated log files from the log folder. The on/off choice checks
 * a test override first, then a value that is read once from ORVANE_LOG or, failing that, taken
 * from the build type. The printer and the clean-up's own reports share the same sink, so tests
 * catch both. The clean-up deletes a file only when its name parses as an ISO 8601 date that is
 * older than the cut-off.
 */
#include "utils/qv_log.h"

#include "utils/filepath_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cstdio>

namespace {

// Shared by isEnabled and setEnabledOverride; nullopt means no override, so the cached default
// applies.
std::optional<bool>& enabledOverride()
{
    static std::optional<bool> value;
    return value;
}

// When empty, lines go to standard error.
std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> value;
    return value;
}

bool defaultEnabled()
{
    // Computed on the first call only; a later change to ORVANE_LOG has no effect.
    static const bool enabled = [] {
        const QByteArray env = qgetenv("ORVANE_LOG").trimmed().toLower();
        // " TRUE " counts as on after trimming and lowering; any other text, such as "yes", falls
        // through to the build's default.
        if (env == "1" || env == "true" || env == "on")
            return true;
        if (env == "0" || env == "false" || env == "off")
            return false;
#ifdef NDEBUG
        return false;
#else
        return true;
#endif
    }();
    return enabled;
}

const char* levelText(QvLogLevel level)
{
    switch (level) {
    case QvLogLevel::debug: return "DEBUG";
    case QvLogLevel::info: return "INFO";
    case QvLogLevel::warning: return "WARN";
    case QvLogLevel::error: return "ERROR";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// Console messages of the clean-up itself: they are reports for the operator,
// not log entries, so they are printed in every build.
void report(const QString& text)
{
    if (sink())
        sink()(text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

QString QvLogPrinter::format(QvLogLevel level, const QString& name, const QString& message,
                             const QDateTime& at)
{
    // Example: "10:15:03.042 [WARN] VorelChannel: link lost".
    return QStringLiteral("%1 [%2] %3: %4")
        .arg(at.toString(QStringLiteral("HH:mm:ss.zzz")), QString::fromLatin1(levelText(level)),
             name, message);
}

void QvLogPrinter::print(QvLogLevel level, const QString& name, const QString& message)
{
    const QString line = format(level, name, message, QDateTime::currentDateTime());
    if (sink())
        sink()(line);
    else
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

bool QvLogger::isEnabled() const
{
    return QvLog::isEnabled();
}

void QvLogger::write(QvLogLevel level, const QString& message) const
{
    // Checked before formatting, so a disabled logger never reads the clock.
    if (!QvLog::isEnabled())
        return;
    QvLogPrinter::print(level, _name, message);
}

bool QvLog::isEnabled()
{
    // An override set by a test wins over the environment and the build.
    if (enabledOverride())
        return *enabledOverride();
    return defaultEnabled();
}

void QvLog::setEnabledOverride(std::optional<bool> enabled)
{
    enabledOverride() = enabled;
}

void QvLog::setSinkForTesting(std::function<void(const QString&)> s)
{
    sink() = std::move(s);
}

QString QvLog::logFolder()
{
    const QString base = FilePathHelper::appDataFolder();
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/Logs");
}

QCoro::Task<int> QvLog::deleteFilesOlderThan()
{
    // Callers start it from the event loop (the Home window's first turn);
    // it waits on nothing, so no frame is ever left suspended at exit.
    const QString folder = logFolder();
    // Uses the default of 30 days and the current local time.
    co_return deleteFilesOlderThan(folder, QDateTime::currentDateTime()).deleted;
}

QvLog::CleanupResult QvLog::deleteFilesOlderThan(const QString& folder, const QDateTime& now,
                                                 int days)
{
    CleanupResult result;
    const QFileInfo info(folder);
    // A linked folder leads elsewhere, among files that are not the console's.
    if (folder.isEmpty() || !info.isDir() || info.isSymLink() || info.isJunction())
        return result;
    // Example: if now is 2020-03-01 10:00 and days is 30, the cut-off is 2020-01-31 10:00. A file
    // named "2020-01-31" parses as midnight, which is earlier, so it is deleted.
    const QDateTime cutOff = now.addDays(-days);
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        // Only the console's own log names: a date and the log extension.
        if (entry.suffix().compare(kLogSuffix, Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<QDateTime> date = parseDateName(entry.completeBaseName());
        // The test is strict: a date equal to the cut-off stays.
        if (!date || !(*date < cutOff))
            continue;
        QFile file(entry.absoluteFilePath());
        if (file.remove()) {
            ++result.deleted;
        } else {
            ++result.failed;
            report(QStringLiteral("Log clean-up: cannot delete %1: %2")
                       .arg(QDir::toNativeSeparators(entry.absoluteFilePath()), file.errorString()));
        }
    }
    return result;
}

std::optional<QDateTime> QvLog::parseDateName(const QString& text)
{
    // Calendar date (hyphens optional), then optionally " " or "T", a time
    // with optional colons, seconds, fraction, and a zone (Z or +hh[:mm]).
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    // QDate rejects dates that do not exist, such as 2020-02-30.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;

    int hour = 0, minute = 0, second = 0, msec = 0;
    if (m.hasCaptured(4)) {
        hour = m.captured(4).toInt();
        if (m.hasCaptured(5))
            minute = m.captured(5).toInt();
        if (m.hasCaptured(6))
            second = m.captured(6).toInt();
        if (m.hasCaptured(7))
            msec = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    }
    const QTime time(hour, minute, second, msec);
    // An out-of-range time, such as hour 24 or minute 60, makes the whole name no date.
    if (!time.isValid())
        return std::nullopt;

    // No zone group means local time.
    if (!m.hasCaptured(8))
        return QDateTime(date, time);
    // A zone without a sign can only be "Z" or "z", which is UTC.
    if (!m.hasCaptured(9))
        return QDateTime(date, time, QTimeZone::utc());
    const int offHours = m.captured(10).toInt();
    const int offMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
    // An offset beyond 23:59 is refused.
    if (offHours > 23 || offMinutes > 59)
        return std::nullopt;
    const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
    // Example: "+01:30" gives an offset of 5400 seconds, and "-01:30" gives -5400.
    return QDateTime(date, time, QTimeZone(sign * (offHours * 3600 + offMinutes * 60)));
}

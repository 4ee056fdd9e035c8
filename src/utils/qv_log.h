#pragma once

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

enum class QvLogLevel { debug, info, warning, error };

// Formats one entry and hands it to the console (or to a test sink).
class QvLogPrinter {
public:
    static QString format(QvLogLevel level, const QString& name, const QString& message,
                          const QDateTime& at);
    static void print(QvLogLevel level, const QString& name, const QString& message);
};

// A named logger; every class that logs keeps one:
//     static const QvLogger& log() { static const QvLogger l = QvLog::getLogger("VorelChannel"); return l; }
// Entries are dropped unless logging is on (see QvLog::isEnabled), so a
// release build writes nothing. Build costly messages only under isEnabled().
class QvLogger {
public:
    explicit QvLogger(QString name) : _name(std::move(name)) {}
    const QString& name() const { return _name; }
    bool isEnabled() const;

    void debug(const QString& message) const { write(QvLogLevel::debug, message); }
    void info(const QString& message) const { write(QvLogLevel::info, message); }
    void warning(const QString& message) const { write(QvLogLevel::warning, message); }
    void error(const QString& message) const { write(QvLogLevel::error, message); }

private:
    void write(QvLogLevel level, const QString& message) const;
    QString _name;
};

class QvLog {
public:
    static QvLogger getLogger(const QString& className) { return QvLogger(className); }

    // Logging is on in a developer build (no NDEBUG) and off in a release
    // build; ORVANE_LOG=1 turns it on, ORVANE_LOG=0 off, in either.
    static bool isEnabled();
    // Tests: force logging on/off (nullopt restores the default) and catch
    // the printed lines (an empty function restores the console).
    static void setEnabledOverride(std::optional<bool> enabled);
    static void setSinkForTesting(std::function<void(const QString& line)> sink);

    // <app data folder>/Logs. The folder is not created here.
    static QString logFolder();

    // The start-up clean-up of the log folder, started without waiting: gives
    // the event loop a turn first so that the window shows before any file work.
    static QCoro::Task<int> deleteFilesOlderThan();

    struct CleanupResult {
        int deleted = 0;
        int failed = 0;
    };
    // The extension of the console's log files.
    static inline const QString kLogSuffix = QStringLiteral("log");

    // Deletes every log file directly in `folder` whose name (without the
    // ".log" extension) is a date or date-time more than `days` days before
    // `now`. Other files, folders, links and names that are no date stay; a
    // folder that is itself a link is left alone. A failed deletion is
    // reported on the console and the loop goes on.
    static CleanupResult deleteFilesOlderThan(const QString& folder, const QDateTime& now,
                                              int days = 30);

    // ISO 8601 calendar date, with or without hyphens, optionally followed by
    // a time ("2020-01-31", "20200131", "2020-01-31 10:15", "20200131T101500Z",
    // "2020-01-31T10:15:00.123+01:00"). A date that does not exist
    // ("2020-02-30") is no date. Without a zone the time is local.
    static std::optional<QDateTime> parseDateName(const QString& text);
};

#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

// The program's small key/value settings file, qv_shared_pref.json in the
// app data folder (see FilePathHelper::appDataFolder). One instance serves
// the whole run (`shared()`); tests make their own on a folder of their own.
//
// The file is read lazily on first use and read again after a failed read.
// Keys this program does not know are kept and written back unchanged.
// `flush` replaces the file atomically: a failed write leaves the old file.
// A file that is too big, too deeply nested or no JSON object is renamed to
// "<name>.bad" (one message) before a new one is written; a file that cannot
// be opened is never overwritten.
class QvSharedPreferences {
public:
    static inline const QString kFileName = QStringLiteral("qv_shared_pref.json");
    static inline const QString kTvChCountry = QStringLiteral("TvChCountry");
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    static QvSharedPreferences& shared();
    // Tests: drop the shared instance; the next shared() starts afresh from
    // the current app data folder.
    static void resetShared();

    // `folder` empty: no file; nothing is read or written.
    explicit QvSharedPreferences(const QString& folder);

    const QString& filePath() const { return _filePath; }
    bool isLoaded() const { return _isLoaded; }
    const nlohmann::ordered_json& values() const { return _values; }

    // The text under `key`, or empty text when there is none (or the value is
    // not a text).
    QCoro::Task<QString> getString(QString key);
    QString getStringNow(const QString& key);

    // Stores in memory; `flush` writes. The file is read first if it was not
    // yet, so that a later read cannot overwrite the new value.
    void setString(const QString& key, const QString& value);

    // Any JSON value under `key` (null when there is none), and its setter
    // (in memory, like setString).
    nlohmann::ordered_json getJsonNow(const QString& key);
    void setJson(const QString& key, const nlohmann::ordered_json& value);

    // Writes all values as compact JSON. True when the file now holds them.
    bool flush();

private:
    void ensureLoaded();
    bool loadFromFile();
    void setAside(const QString& problem);
    struct TooDeep {};
    static nlohmann::ordered_json::parser_callback_t depthLimit();

    QString _filePath;
    bool _isLoaded = false;
    bool _reportedMissing = false;
    bool _reportedUnreadable = false;
    nlohmann::ordered_json _values = nlohmann::ordered_json::object();
};

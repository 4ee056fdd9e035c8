#include "utils/qv_shared_preferences.h"

#include "utils/filepath_helper.h"
#include "utils/qv_file_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

std::unique_ptr<QvSharedPreferences>& sharedInstance()
{
    static std::unique_ptr<QvSharedPreferences> instance;
    return instance;
}

void report(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

QvSharedPreferences& QvSharedPreferences::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<QvSharedPreferences>(FilePathHelper::appDataFolder());
    return *instance;
}

void QvSharedPreferences::resetShared()
{
    sharedInstance().reset();
}

QvSharedPreferences::QvSharedPreferences(const QString& folder)
{
    if (folder.isEmpty())
        return;
    _filePath = QDir(folder).filePath(kFileName);
    // Started without waiting; flush makes sure of the folder again.
    FilePathHelper::createPathIfNotExists(folder);
}

QCoro::Task<QString> QvSharedPreferences::getString(QString key)
{
    co_return getStringNow(key);
}

QString QvSharedPreferences::getStringNow(const QString& key)
{
    ensureLoaded();
    const auto it = _values.find(key.toStdString());
    if (it == _values.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

void QvSharedPreferences::setString(const QString& key, const QString& value)
{
    ensureLoaded();
    _values[key.toStdString()] = value.toStdString();
}

nlohmann::ordered_json QvSharedPreferences::getJsonNow(const QString& key)
{
    ensureLoaded();
    const auto it = _values.find(key.toStdString());
    return it == _values.end() ? nlohmann::ordered_json() : *it;
}

void QvSharedPreferences::setJson(const QString& key, const nlohmann::ordered_json& value)
{
    ensureLoaded();
    _values[key.toStdString()] = value;
}

void QvSharedPreferences::ensureLoaded()
{
    if (!_isLoaded)
        _isLoaded = loadFromFile();
}

bool QvSharedPreferences::loadFromFile()
{
    if (_filePath.isEmpty())
        return false;
    QFile file(_filePath);
    if (!file.exists()) {
        // The first run has no file yet: say so once, not at every read.
        if (!_reportedMissing)
            report(QStringLiteral("Settings: no file yet at %1; using defaults")
                       .arg(QDir::toNativeSeparators(_filePath)));
        _reportedMissing = true;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(_filePath).isDir()) {
        // Perhaps passing (a lock, a permission): tried again at the next read, reported once.
        if (!_reportedUnreadable)
            report(QStringLiteral("Settings: cannot read %1: %2")
                       .arg(QDir::toNativeSeparators(_filePath), file.errorString()));
        _reportedUnreadable = true;
        return false;
    }
    _reportedUnreadable = false;
    if (file.size() > kMaxFileBytes) {
        file.close();
        setAside(QStringLiteral("is %1 bytes, more than settings ever need").arg(QFileInfo(_filePath).size()));
        return false;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    file.close();
    nlohmann::ordered_json decoded;
    QString problem;
    try {
        decoded = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), depthLimit());
        if (!decoded.is_object())
            problem = QStringLiteral("holds no JSON object");
    } catch (const TooDeep&) {
        problem = QStringLiteral("is nested more than %1 levels deep").arg(kMaxDepth);
    } catch (const nlohmann::json::exception& e) {
        problem = QStringLiteral("is no valid JSON (%1)").arg(QString::fromUtf8(e.what()).left(200));
    }
    if (!problem.isEmpty()) {
        setAside(problem);
        return false;
    }
    _values = std::move(decoded);
    return true;
}

nlohmann::ordered_json::parser_callback_t QvSharedPreferences::depthLimit()
{
    // Refused while parsing: a deep nesting would overflow the stack later,
    // when the value is copied or destroyed.
    return [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
        if (depth > kMaxDepth)
            throw TooDeep{};
        return true;
    };
}

void QvSharedPreferences::setAside(const QString& problem)
{
    // What the operator had is kept beside the new file, never overwritten.
    const QString aside = _filePath + QStringLiteral(".bad");
    QFile::remove(aside);
    if (QFile::rename(_filePath, aside)) {
        report(QStringLiteral("Settings: %1 %2; kept as %3, using defaults")
                   .arg(QDir::toNativeSeparators(_filePath), problem, QDir::toNativeSeparators(aside)));
        // The file is gone now; its absence needs no second message.
        _reportedMissing = true;
        return;
    }
    if (!_reportedUnreadable)
        report(QStringLiteral("Settings: %1 %2 and cannot be kept as %3; using defaults and leaving it alone")
                   .arg(QDir::toNativeSeparators(_filePath), problem, QDir::toNativeSeparators(aside)));
    _reportedUnreadable = true;
}

bool QvSharedPreferences::flush()
{
    if (_filePath.isEmpty())
        return false;
    ensureLoaded();
    // A file that is there but could not be read (nor kept aside) is not replaced.
    if (!_isLoaded && QFileInfo::exists(_filePath)) {
        report(QStringLiteral("Settings: not written, %1 could not be read and is left as it is")
                   .arg(QDir::toNativeSeparators(_filePath)));
        return false;
    }
    const std::string text = _values.dump();
    if (text.empty())
        return false;
    FilePathHelper::createPathIfNotExistsNow(QFileInfo(_filePath).absolutePath());

    // Written to a temporary file beside the old one and renamed over it, so
    // that a crash or a full disk never leaves half a settings file.
    const QString why = qvSaveFileWhole(_filePath, QByteArray::fromStdString(text));
    if (!why.isEmpty()) {
        report(QStringLiteral("Settings: cannot write %1: %2").arg(QDir::toNativeSeparators(_filePath), why));
        return false;
    }
    return true;
}

#include "utils/qv_shared_preferences.h"

#include "utils/filepath_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Settings: cannot read %1: %2")
                   .arg(QDir::toNativeSeparators(_filePath), file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    nlohmann::ordered_json decoded;
    try {
        decoded = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception& e) {
        report(QStringLiteral("Settings: %1 is no valid JSON (%2); using defaults")
                   .arg(QDir::toNativeSeparators(_filePath), QString::fromUtf8(e.what())));
        return false;
    }
    if (!decoded.is_object()) {
        report(QStringLiteral("Settings: %1 holds no JSON object; using defaults")
                   .arg(QDir::toNativeSeparators(_filePath)));
        return false;
    }
    _values = std::move(decoded);
    return true;
}

bool QvSharedPreferences::flush()
{
    if (_filePath.isEmpty())
        return false;
    const std::string text = _values.dump();
    if (text.empty())
        return false;
    FilePathHelper::createPathIfNotExistsNow(QFileInfo(_filePath).absolutePath());

    // Written to a temporary file beside the old one and renamed over it, so
    // that a crash or a full disk never leaves half a settings file.
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        report(QStringLiteral("Settings: cannot write %1: %2")
                   .arg(QDir::toNativeSeparators(_filePath), file.errorString()));
        return false;
    }
    const qint64 size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.commit()) {
        report(QStringLiteral("Settings: cannot write %1: %2")
                   .arg(QDir::toNativeSeparators(_filePath), file.errorString()));
        file.cancelWriting();
        return false;
    }
    return true;
}

#include "utils/filepath_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {
std::optional<QString>& overrideFolder()
{
    static std::optional<QString> folder;
    return folder;
}
} // namespace

QString FilePathHelper::addExtensionIfNeeded(const QString& path)
{
    static const QString kExtension = QStringLiteral(".json");
    if (path.endsWith(kExtension, Qt::CaseSensitive))
        return path;
    return path + kExtension;
}

bool FilePathHelper::createPathIfNotExistsNow(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QFileInfo info(folder);
    if (info.isDir())
        return true;
    return QDir().mkpath(folder);
}

QCoro::Task<bool> FilePathHelper::createPathIfNotExists(QString folder)
{
    // Creating a few folders is quick; the task form lets callers start it
    // without waiting, as they do for every other file step.
    co_return createPathIfNotExistsNow(folder);
}

QString FilePathHelper::appDataFolder()
{
    if (overrideFolder())
        return *overrideFolder();
    const QString fromEnv = qEnvironmentVariable("ORVANE_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);

    QString base;
#ifdef Q_OS_WIN
    base = qEnvironmentVariable("LOCALAPPDATA");
#endif
    if (base.isEmpty()) {
        // Linux: $XDG_DATA_HOME, else ~/.local/share. Windows without
        // LOCALAPPDATA: the same per-user local application data folder.
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    if (base.isEmpty())
        return {};
    return QDir::cleanPath(base + QStringLiteral("/VOREL/Orvane"));
}

void FilePathHelper::setAppDataFolderOverride(const QString& folder)
{
    overrideFolder() = folder;
}

void FilePathHelper::clearAppDataFolderOverride()
{
    overrideFolder().reset();
}

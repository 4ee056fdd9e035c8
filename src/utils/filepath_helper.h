#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Small file-path utilities shared by the settings store, the log clean-up
// and the rack file dialogs.
class FilePathHelper {
public:
    // `path` unchanged when it already ends in ".json", else `path` + ".json".
    // The test is case-sensitive: "rack.JSON" becomes "rack.JSON.json".
    static QString addExtensionIfNeeded(const QString& path);

    // Creates `folder` and every missing parent. True when the folder exists
    // afterwards.
    static QCoro::Task<bool> createPathIfNotExists(QString folder);
    static bool createPathIfNotExistsNow(const QString& folder);

    // The program's own data folder: %LOCALAPPDATA%\VOREL\Orvane on Windows,
    // <XDG data home>/VOREL/Orvane elsewhere. ORVANE_DATA_DIR replaces the
    // whole folder (benchmarks, CI), and so does setAppDataFolderOverride
    // (tests). Empty when no base folder can be found.
    static QString appDataFolder();
    static void setAppDataFolderOverride(const QString& folder);
    static void clearAppDataFolderOverride();
};

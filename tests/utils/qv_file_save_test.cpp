// Every writer saves through one helper: a full disk leaves the old file whole
// and says why, instead of emptying the file and reporting success.

#include "utils/qv_file_save.h"
#include "utils/qv_shared_preferences.h"

#include "support/full_disk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using orvane::test::FullDisk;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(QvFileSave, ReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.csv"));
    EXPECT_EQ(qvSaveFileWhole(path, "a long first version\n"), QString());
    EXPECT_EQ(qvSaveFileWhole(path, "short\n"), QString());
    EXPECT_EQ(readAll(path), "short\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("scan.csv")});

    const QString noFolder = dir.filePath(QStringLiteral("missing/scan.csv"));
    EXPECT_FALSE(qvSaveFileWhole(noFolder, "x").isEmpty());
}

// The writers of this layer on a full disk: each says so and keeps what was there.
TEST(QvFileSave, AFullDiskKeepsTheOldFileAndSaysNoSpaceIsLeft)
{
    struct Writer {
        const char* name;
        QString fileName;
        // Saves into `folder`; the reason on failure ("" for a writer that only says false).
        std::function<QString(const QString& folder)> save;
    };
    const std::vector<Writer> writers{
        {"the shared helper", QStringLiteral("scan.csv"),
         [](const QString& folder) { return qvSaveFileWhole(folder + QStringLiteral("/scan.csv"), "new content\n"); }},
        {"the settings file", QvSharedPreferences::kFileName,
         [](const QString& folder) {
             QvSharedPreferences prefs(folder);
             prefs.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("usa"));
             return prefs.flush() ? QString() : QStringLiteral("failed");
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        FullDisk disk;
        if (!disk.isMounted())
            GTEST_SKIP() << "no small file system can be mounted here";
        const QString path = disk.filePath(w.fileName);
        const QByteArray old = w.fileName.endsWith(QLatin1String(".json")) ? QByteArray(R"({"TvChCountry":"uk"})")
                                                                           : QByteArray("old content\n");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        disk.fill();
        const QString why = w.save(disk.path());
        EXPECT_FALSE(why.isEmpty()) << "a full disk is no success";
        if (why != QLatin1String("failed")) {
            EXPECT_EQ(why, QStringLiteral("No space left on device"));
        }
        EXPECT_EQ(readAll(path), old) << "the old file stays whole";
        EXPECT_EQ(disk.entries(), QStringList{w.fileName}) << "no temporary file is left behind";
    }
}

// A kill during a save leaves "<name>.json.XXXXXX"; the next start removes
// those, and nothing else.
TEST(QvFileSave, LeftoversOfCutShortSavesGoAtTheNextStart)
{
    QTemporaryDir dir;
    auto touch = [&dir](const QString& name, int ageSeconds) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[]");
        f.flush(); // a later flush would make the file new again
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    };
    touch(QStringLiteral("qv_shared_pref.json.aB3dE9"), 3600);
    touch(QStringLiteral("rackConf.json.Zz0012"), 3600);
    touch(QStringLiteral("qv_shared_pref.json"), 3600);
    touch(QStringLiteral("show.csv.aB3dE9"), 3600);         // not a JSON save
    touch(QStringLiteral("notes.json.backup1"), 3600);      // not six characters
    touch(QStringLiteral("rackConf.json.Qq7788"), 0);       // perhaps a save that runs now
    EXPECT_EQ(qvRemoveLeftoverSaveFiles(dir.path()), 2);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("notes.json.backup1"), QStringLiteral("qv_shared_pref.json"),
                                 QStringLiteral("rackConf.json.Qq7788"), QStringLiteral("show.csv.aB3dE9")}));
    EXPECT_EQ(qvRemoveLeftoverSaveFiles(QString()), 0);
}

} // namespace

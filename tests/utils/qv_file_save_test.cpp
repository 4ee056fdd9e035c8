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

#include <cstring>
#include <functional>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_UNIX
mode_t kindAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A path that names a FIFO or a device is written to, never replaced by a
// regular file (a copy of /dev/null became a file); a folder or a socket is
// refused with the reason and stays as it was.
TEST(QvFileSave, AFifoOrADeviceIsWrittenToAndNeverReplaced)
{
    QTemporaryDir dir;
    {
        SCOPED_TRACE("FIFO");
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        EXPECT_EQ(qvOutputProblem(fifo), QString()) << "looked at without opening it";
        QByteArray received;
        std::thread reader([&] {
            QFile r(fifo);
            if (r.open(QIODevice::ReadOnly))
                received = r.readAll();
        });
        EXPECT_EQ(qvSaveFileWhole(fifo, "470.000,-80\r\n"), QString());
        reader.join();
        EXPECT_EQ(received, "470.000,-80\r\n");
        EXPECT_EQ(kindAt(fifo), static_cast<mode_t>(S_IFIFO));
    }
    {
        SCOPED_TRACE("a socket and a folder");
        const QString socketPath = dir.filePath(QStringLiteral("sock"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, QFile::encodeName(socketPath).constData(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(qvSaveFileWhole(socketPath, "x"), QStringLiteral("it is a socket, not a file"));
        EXPECT_EQ(qvOutputProblem(socketPath), QStringLiteral("it is a socket, not a file"));
        EXPECT_EQ(kindAt(socketPath), static_cast<mode_t>(S_IFSOCK));
        ::close(fd);
        EXPECT_EQ(qvSaveFileWhole(dir.path(), "x"), QStringLiteral("it is a folder"));
        EXPECT_EQ(qvOutputProblem(dir.path()), QStringLiteral("it is a folder"));
    }
    {
        SCOPED_TRACE("a copy of /dev/null");
        const QString null = dir.filePath(QStringLiteral("null"));
        if (::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            GTEST_SKIP() << "no device node can be made here (not root)";
        }
        EXPECT_EQ(qvSaveFileWhole(null, QByteArray(72, 'x')), QString());
        EXPECT_EQ(kindAt(null), static_cast<mode_t>(S_IFCHR));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
                  (QStringList{QStringLiteral("null"), QStringLiteral("pipe"), QStringLiteral("sock")}))
            << "no temporary file left beside it";
    }
}
#endif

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

/*
 * Tests the JSON settings store against a temporary folder. Each test writes or inspects the file
 * directly through the fixture helpers, builds a QvSharedPreferences on that folder, and checks
 * what it reads, what flush leaves on disk and which files remain beside it. A file that cannot be
 * parsed gives empty text and leaves isLoaded false, and a later read on the same instance tries
 * the file again. On Linux, standard error is redirected into a temporary file so the store's
 * reports can be counted, and a file-size limit makes a write fail part way. The last two tests
 * cover FilePathHelper's extension and folder-creation helpers.
 */
#include "utils/filepath_helper.h"
#include "utils/qv_shared_preferences.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

class SettingsStore : public ::testing::Test {
protected:
    // Each helper works on the one file the store uses inside this test's temporary folder, so a
    // test can set up and inspect that file without going through the store.
    QString path() const { return dir.filePath(QvSharedPreferences::kFileName); }
    void write(const QByteArray& bytes)
    {
        QFile f(path());
        // ASSERT inside a void helper only returns from the helper; the calling test goes on
        // running but is already marked failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read() const
    {
        QFile f(path());
        // An absent or unopenable file reads as an empty byte array, so a comparison against
        // expected JSON fails instead of stopping the test.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList folderEntries() const
    {
        // Hidden entries are listed too, so a leftover file whose name starts with a dot would
        // still break the single-entry checks.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Created fresh for each test and removed with everything in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(SettingsStore, CountrySurvivesARestart)
{
    {
        // The inner scope ends this instance before the file is read back and a second instance is
        // built from it, as a restart would.
        QvSharedPreferences prefs(dir.path());
        // With no file in the folder yet, the key reads as empty text.
        EXPECT_EQ(orvane::test::run(prefs.getString(QvSharedPreferences::kTvChCountry)), QString());
        prefs.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("usa"));
        ASSERT_TRUE(prefs.flush());
    }
    // The exact bytes fix the compact form, with no spaces and no trailing newline.
    EXPECT_EQ(read(), QByteArray(R"({"TvChCountry":"usa"})"));
    EXPECT_EQ(folderEntries(), QStringList{QvSharedPreferences::kFileName}) << "no temporary file left";

    QvSharedPreferences restarted(dir.path());
    EXPECT_EQ(orvane::test::run(restarted.getString(QvSharedPreferences::kTvChCountry)),
              QStringLiteral("usa"));
    EXPECT_TRUE(restarted.isLoaded());
}

TEST_F(SettingsStore, UnreadableFilesGiveEmptyTextAndAreReadAgainLater)
{
    // None of these is a JSON object: an array, a truncated object, an empty file, stray leading
    // bytes, and a bare string.
    const QByteArray bad[] = {"[\"TvChCountry\", \"usa\"]", "{\"TvChCountry\": ", "", "\xff\xfe{}",
                              "\"usa\""};
    for (const QByteArray& bytes : bad) {
        SCOPED_TRACE(bytes.toStdString());
        write(bytes);
        QvSharedPreferences prefs(dir.path());
        EXPECT_EQ(prefs.getStringNow(QvSharedPreferences::kTvChCountry), QString());
        // isLoaded stays false after a failed read, which is what lets the next getStringNow on
        // this same instance read the file again.
        EXPECT_FALSE(prefs.isLoaded());

        // Mended on disk: the next read tries again and succeeds.
        write(R"({"TvChCountry":"japan"})");
        EXPECT_EQ(prefs.getStringNow(QvSharedPreferences::kTvChCountry), QStringLiteral("japan"));
        EXPECT_TRUE(prefs.isLoaded());
    }
}

#ifdef Q_OS_LINUX
// Captures what the settings store reports on standard error while alive.
class StderrCapture {
public:
    StderrCapture()
    {
        // Output buffered before the capture is flushed to the real standard error first, so it
        // does not land in the captured text.
        std::fflush(stderr);
        // The original descriptor is kept for restore; dup2 then points the standard error
        // descriptor at the temporary file, so both stdio and direct writes are caught.
        _saved = dup(fileno(stderr));
        _file = std::tmpfile();
        dup2(fileno(_file), fileno(stderr));
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        // Restoring first flushes what the store wrote and ends the capture, so the read below
        // sees all of it and the destructor's later restore does nothing.
        restore();
        std::rewind(_file);
        QByteArray all;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, _file)) > 0)
            all.append(buf, qsizetype(n));
        return QString::fromUtf8(all);
    }

private:
    void restore()
    {
        // _saved is -1 once restored, so restore may run from both text() and the destructor.
        if (_saved < 0)
            return;
        std::fflush(stderr);
        dup2(_saved, fileno(stderr));
        close(_saved);
        _saved = -1;
    }
    int _saved = -1;
    std::FILE* _file = nullptr;
};

// A file the store cannot use is kept aside as ".bad" before anything new is
// written, is reported once however often the settings are read, and never
// takes the program down (a deep nesting used to overflow the stack).
TEST_F(SettingsStore, UnusableFilesAreKeptAsideAndReportedOnce)
{
    // Arrays nested 100000 deep, objects nested 50000 deep, a file of more than 2 MiB, valid JSON
    // that is not an object, truncated JSON, and a number outside the double range.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"nested 100000 levels", QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"nested objects", [] {
             QByteArray b;
             for (int i = 0; i < 50000; ++i)
                 b += "{\"a\":";
             b += "1";
             b += QByteArray(50000, '}');
             return b;
         }()},
        {"over the size limit", "{\"TvChCountry\":\"usa\",\"Big\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}"},
        {"no object", "[1,2,3]"},
        {"broken", "{\"TvChCountry\": "},
        {"number too large", "{\"TvChCountry\":1e400}"},
    };
    const QString aside = path() + QStringLiteral(".bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed each round, so the checks below see the copy made for this case and not one left
        // by the previous case.
        QFile::remove(aside);
        write(c.bytes);
        QString log;
        {
            StderrCapture capture;
            QvSharedPreferences prefs(dir.path());
            // Three reads must still yield only one report, which the count of "Settings:" below
            // checks.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(prefs.getStringNow(QvSharedPreferences::kTvChCountry), QString());
            prefs.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("japan"));
            // The write succeeds because the unusable bytes are already kept in the .bad file.
            EXPECT_TRUE(prefs.flush());
            EXPECT_EQ(prefs.getStringNow(QvSharedPreferences::kTvChCountry), QStringLiteral("japan"));
            log = capture.text();
        }
        EXPECT_EQ(log.count(QStringLiteral("Settings:")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(".bad"))) << log.toStdString();
        // The 2 MiB and deeply nested inputs would make any message that quoted the file far
        // longer than 600 characters.
        EXPECT_LT(log.size(), 600) << "the message quotes no file content";
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll() == c.bytes) << "what the operator had is kept whole";
        EXPECT_EQ(read(), QByteArray(R"({"TvChCountry":"japan"})"));
    }
}

// A file that exists but cannot be opened is never replaced by a write that
// would lose it.
TEST_F(SettingsStore, AFileThatCannotBeReadIsNotOverwritten)
{
    // A folder in the file's place: it exists and cannot be read as a file, even by root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QvSharedPreferences::kFileName));
    // The capture starts before the store exists, so a report made while constructing it is
    // counted as well.
    StderrCapture capture;
    QvSharedPreferences prefs(dir.path());
    EXPECT_EQ(prefs.getStringNow(QvSharedPreferences::kTvChCountry), QString());
    EXPECT_EQ(prefs.getStringNow(QvSharedPreferences::kTvChCountry), QString());
    prefs.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("usa"));
    // flush fails instead of replacing the folder, which the isDir check confirms is still there.
    EXPECT_FALSE(prefs.flush());
    EXPECT_TRUE(QFileInfo(path()).isDir());
    const QString log = capture.text();
    // Two reads and a flush must give exactly one "cannot read" report.
    EXPECT_EQ(log.count(QStringLiteral("cannot read")), 1) << log.toStdString();
}
#endif

TEST_F(SettingsStore, KeepsUnknownKeysInTheirOrder)
{
    // Keys the store does not know, including a nested object, an array and null, must come back
    // after a write in their original order.
    write(R"({"Zeta":3,"TvChCountry":"japan","Window":{"w":1400,"tags":["a",null]}})");
    QvSharedPreferences prefs(dir.path());
    prefs.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("europe"));
    ASSERT_TRUE(prefs.flush());
    EXPECT_EQ(read(),
              QByteArray(R"({"Zeta":3,"TvChCountry":"europe","Window":{"w":1400,"tags":["a",null]}})"));
    // A value that is not a text reads as empty text instead of failing.
    EXPECT_EQ(prefs.getStringNow(QStringLiteral("Zeta")), QString());
}

TEST_F(SettingsStore, SetBeforeTheFirstReadIsNotOverwrittenByTheFile)
{
    write(R"({"TvChCountry":"japan","Other":1})");
    QvSharedPreferences prefs(dir.path());
    // Set before any read: loading the file later must not replace this value, yet the key found
    // only in the file must still be written back.
    prefs.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("china"));
    EXPECT_EQ(prefs.getStringNow(QvSharedPreferences::kTvChCountry), QStringLiteral("china"));
    ASSERT_TRUE(prefs.flush());
    EXPECT_EQ(read(), QByteArray(R"({"TvChCountry":"china","Other":1})"));
}

TEST_F(SettingsStore, CreatesItsFolderAndDoesNothingWithoutOne)
{
    const QString nested = dir.filePath(QStringLiteral("VOREL/Orvane"));
    // Neither of the two nested folders exists yet; flush has to create them.
    QvSharedPreferences prefs(nested);
    EXPECT_EQ(prefs.filePath(), nested + QStringLiteral("/qv_shared_pref.json"));
    prefs.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("taiwan"));
    ASSERT_TRUE(prefs.flush());
    EXPECT_TRUE(QFileInfo::exists(prefs.filePath()));

    // An empty folder gives no file path, so flush returns false, while the value set below is
    // still kept in memory.
    QvSharedPreferences nowhere{QString()};
    EXPECT_TRUE(nowhere.filePath().isEmpty());
    nowhere.setString(QvSharedPreferences::kTvChCountry, QStringLiteral("usa"));
    EXPECT_FALSE(nowhere.flush());
    EXPECT_EQ(nowhere.getStringNow(QvSharedPreferences::kTvChCountry), QStringLiteral("usa"));
}

TEST_F(SettingsStore, SharedInstanceLivesInTheAppDataFolder)
{
    FilePathHelper::setAppDataFolderOverride(dir.path());
    // Reset before and after the check, so the shared instance is rebuilt from the override here
    // and later tests do not get one that points into this test's removed folder.
    QvSharedPreferences::resetShared();
    QvSharedPreferences& shared = QvSharedPreferences::shared();
    EXPECT_EQ(&shared, &QvSharedPreferences::shared());
    EXPECT_EQ(shared.filePath(), path());
    QvSharedPreferences::resetShared();
    FilePathHelper::clearAppDataFolderOverride();
}

#ifdef Q_OS_LINUX
// A write that fails half-way (here: the file-size limit, which holds even for
// root) must leave the old file whole and no temporary file behind.
TEST_F(SettingsStore, FailedWriteLeavesTheOldFileIntact)
{
    const QByteArray original = R"({"TvChCountry":"usa","Other":"kept"})";
    write(original);
    QvSharedPreferences prefs(dir.path());
    prefs.setString(QStringLiteral("Big"), QString(64 * 1024, QLatin1Char('x')));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // A 4096-byte limit is far below the 64K-character value, so the write stops part way through.
    small.rlim_cur = 4096;
    // Without ignoring SIGXFSZ, going past the limit would end the test process instead of making
    // the write call fail.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool flushed = prefs.flush();
    // The limit and the handler are restored right after flush, so test output and later tests are
    // not limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(flushed);
    EXPECT_EQ(read(), original);
    EXPECT_EQ(folderEntries(), QStringList{QvSharedPreferences::kFileName});
}
#endif

// Only a lowercase ".json" at the very end counts as present; anything else, even an empty name,
// gets ".json" appended.
TEST(FilePathHelper, AddsTheJsonExtensionCaseSensitively)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"rackConf", "rackConf.json"},
        {"rackConf.json", "rackConf.json"},
        {"rackConf.JSON", "rackConf.JSON.json"},
        {"C:\\Racks\\stage left", "C:\\Racks\\stage left.json"},
        {"/home/op/racks.json.bak", "/home/op/racks.json.bak.json"},
        {"", ".json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FilePathHelper::addExtensionIfNeeded(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
    }
}

TEST(FilePathHelper, CreatesMissingFoldersWithTheirParents)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("a/b/c"));
    EXPECT_TRUE(orvane::test::run(FilePathHelper::createPathIfNotExists(folder)));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A second call on a folder that already exists must also report success.
    EXPECT_TRUE(orvane::test::run(FilePathHelper::createPathIfNotExists(folder))) << "already there";
}

} // namespace

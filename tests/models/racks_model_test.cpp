// The rack model: default names, the modified test, atomic saves, loads and
// the notification detour after a load.

#include "models/racks_model.h"
#include "models/rf_recording_csv.h"
#include "models/rack_file.h"

#include "support/full_disk.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// A fresh temporary folder and RackManager for each test; the manager's callback records every int
// it is handed, which the deletion test checks as the disposed channel addresses.
class RackModel : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Whole file contents, or the text <missing> when the file cannot be opened, so that comparing
    // a missing file with expected bytes fails instead of matching empty content.
    static QByteArray read(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // ASSERT_TRUE in a void helper returns only from this helper, so a failed open adds a failure
    // but does not stop the calling test.
    static void write(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    std::vector<int> disposed;
    // Declared after disposed, so it is destroyed first and the vector is still alive whenever the
    // callback runs during the manager's lifetime.
    RackManager model{[this](int a) { disposed.push_back(a); }};
};

// Default names follow the rack count plus one: after RACK1 is deleted from three racks, two
// remain and the next new rack is named RACK3 again, the same as an existing one.
TEST_F(RackModel, NamesRacksByTheirCountAndRepeatsNamesAfterADeletion)
{
    EXPECT_TRUE(model.isEmpty());
    EXPECT_FALSE(model.isJsonModified());
    auto r1 = model.addNewRack();
    model.addNewRack();
    model.addNewRack();
    EXPECT_EQ(model.racks()[0]->name, "RACK1");
    EXPECT_EQ(model.racks()[2]->name, "RACK3");
    EXPECT_EQ(model.rackCount(), 3);
    model.deleteRack(r1);
    EXPECT_EQ(model.rackCount(), 2);
    EXPECT_EQ(model.addNewRack()->name, "RACK3");
}

// isJsonModified compares what save would write now with the text last saved, so renaming to Stage
// and back to RACK1 counts as unmodified again.
TEST_F(RackModel, ModifiedFollowsTheTextNotTheHistory)
{
    auto rack = model.addNewRack();
    EXPECT_TRUE(model.isJsonModified());
    ASSERT_TRUE(model.save(path("a.json")).ok);
    EXPECT_FALSE(model.isJsonModified());
    EXPECT_EQ(model.filePath(), path("a.json"));
    EXPECT_EQ(read(path("a.json")), R"([{"name":"RACK1","receivers":[]}])");
    rack->name = "Stage";
    EXPECT_TRUE(model.isJsonModified());
    rack->name = "RACK1";
    EXPECT_FALSE(model.isJsonModified()) << "renamed back";
    auto rx = rack->addReceiver("RX1", 2);
    rx->setChannel(0, 5);
    EXPECT_TRUE(model.isJsonModified());
    // A type-2 receiver has only slots 0 and 1; setChannel on slot 2 returns false and leaves the
    // list at {5, 0}.
    EXPECT_FALSE(rx->setChannel(2, 7)) << "no third slot";
    EXPECT_EQ(rx->addressOfChannels, (std::vector<std::int64_t>{5, 0}));
}

// The list runs rack by rack and receiver by receiver, with empty slots included as 0: A's four
// slots {0, 3, 0, 9}, then B's {12}.
TEST_F(RackModel, SelectedChannelListHoldsEverySlotInOrder)
{
    auto a = model.addNewRack();
    auto b = model.addNewRack();
    auto four = a->addReceiver("RX1", 4);
    four->setChannel(1, 3);
    four->setChannel(3, 9);
    b->addReceiver("RX1", 1)->setChannel(0, 12);
    EXPECT_EQ(model.getSelectedChannelList(), (std::vector<std::int64_t>{0, 3, 0, 9, 12}));
}

TEST_F(RackModel, DeletingDisposesTheBoundChannelsOnly)
{
    auto rack = model.addNewRack();
    auto rx = rack->addReceiver("RX1", 4);
    rx->setChannel(0, 1);
    rx->setChannel(1, 2);
    rx->setChannel(2, 900); // from a file: no bus address, no holder
    model.deleteRack(rack);
    // Only addresses 1 and 2 reach the dispose callback, not 900, yet all four slots are reset to
    // 0 and the rack is removed.
    EXPECT_EQ(disposed, (std::vector<int>{1, 2}));
    EXPECT_EQ(rx->addressOfChannels, (std::vector<std::int64_t>{0, 0, 0, 0}));
    EXPECT_TRUE(model.isEmpty());
}

#ifdef Q_OS_UNIX
// A save that cannot finish (here: the file-size limit) leaves the old file
// whole, the model modified and the file path unchanged, and says why.
TEST_F(RackModel, AFailedSaveKeepsTheOldFileAndTheModelModified)
{
    model.addNewRack();
    ASSERT_TRUE(model.save(path("rack.json")).ok);
    const QByteArray before = read(path("rack.json"));
    auto rack = model.racks()[0];
    rack->name = QString(8000, QLatin1Char('x'));

    // The soft file-size limit drops to 4096 bytes, below the 8000-character name, so the write
    // cannot finish. SIGXFSZ is ignored first because its default action would end the test
    // process; while it is ignored, the oversized write fails with an error instead.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RackSaveResult result = model.save(path("other.json"));
    // The limit and the handler are restored before any assertion runs, so gtest's own output is
    // not held to the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(model.isJsonModified());
    EXPECT_EQ(model.filePath(), path("rack.json"));
    EXPECT_FALSE(QFile::exists(path("other.json")));
    // Only rack.json is in the folder, so whatever the failed save wrote on the way has been
    // removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"rack.json"}) << "no half-written file left";

    // Over an existing file: the old content stays whole.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // A failed save over the existing rack.json must leave the bytes that were read before the
    // first failed save.
    EXPECT_FALSE(model.save(path("rack.json")).ok);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(read(path("rack.json")), before);
}
#endif

// The files of this layer on a full disk (a small file never leaves the write
// buffer before the save's end): each save says why and keeps the old file.
TEST_F(RackModel, SavesOnAFullDiskSayNoSpaceIsLeftAndKeepTheOldFile)
{
    model.addNewRack();
    // Each writer takes a path and returns an error text, empty on success, so the model's save
    // and the RF CSV save go through the same full-disk check.
    const std::vector<std::pair<QString, std::function<QString(const QString&)>>> writers{
        {QStringLiteral("rack.json"), [this](const QString& p) { return model.save(p).error; }},
        {QStringLiteral("rec.csv"), [](const QString& p) { return saveRfRecordingCsv(p, "time_s,a_dbuv,b_dbuv\r\n"); }},
    };
    for (const auto& [name, save] : writers) {
        SCOPED_TRACE(name.toStdString());
        // A fresh small file system for each writer; when none can be mounted, GTEST_SKIP returns
        // from the test body and skips the whole test.
        FullDisk disk;
        if (!disk.isMounted())
            GTEST_SKIP() << "no small file system can be mounted here";
        const QString target = disk.filePath(name);
        write(target, "old");
        disk.fill();
        // The reason must be the system's own text for a full disk, not a general failure message.
        EXPECT_EQ(save(target), QStringLiteral("No space left on device"));
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(disk.entries(), QStringList{name}) << "no temporary file is left behind";
    }
    EXPECT_TRUE(model.isJsonModified()) << "the arrangement was not saved";
}

TEST_F(RackModel, ASaveIntoAMissingFolderFailsWithAReason)
{
    model.addNewRack();
    // The folder does not exist, so the save fails; filePath stays unset because no save has ever
    // succeeded.
    const RackSaveResult result = model.save(path("no/such/folder/rack.json"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(model.filePath());
    EXPECT_TRUE(model.isJsonModified());
}

TEST_F(RackModel, LoadKeepsTheTextAsReadAndNotifiesThroughZeroLater)
{
    // The spacing differs from encode's, and the type-1 receiver lists two addresses, so the model
    // keeps one address and the text it holds differs from what save would write.
    const QByteArray file =
        R"([ {"name":"A","receivers":[{"name":"RX1","channelType":1,"address_list":[3,4]}]},)"
        R"({"name":"B","receivers":[]} ])";
    write(path("studio.json"), file);
    model.addNewRack();
    model.addNewRack(); // the same count as the file: the detour through 0 still notifies

    std::vector<int> rackCounts;
    // The listener gets the old and the new value; only the new count is recorded.
    auto sub = model.rackCount.listen([&](const int&, const int& n) { rackCounts.push_back(n); });
    // run drives the load to its result. The racks, savedText and filePath are in place when it
    // returns, but the count notifications come later.
    ASSERT_TRUE(run(model.load(path("studio.json"))));
    EXPECT_EQ(model.racks().size(), 2u);
    EXPECT_EQ(model.racks()[0]->receivers[0]->addressOfChannels, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(model.savedText(), file);
    EXPECT_EQ(model.filePath(), path("studio.json"));
    EXPECT_TRUE(model.isJsonModified()) << "other spacing and an extra address: not what save writes";
    EXPECT_TRUE(rackCounts.empty()) << "the counts change only later";

    std::vector<int> receiverCounts;
    // Subscribed after the load but before the wait, so it still sees the receiver count change
    // that comes later.
    auto rxSub = model.racks()[0]->receiverCount.listen([&](const int&, const int& n) { receiverCounts.push_back(n); });
    // Waits up to two seconds: rackCount goes to 0 and then to 2, so listeners see a change even
    // though the count before the load was already 2.
    ASSERT_TRUE(spinUntil([&] { return rackCounts.size() == 2; }, 2000ms));
    EXPECT_EQ(rackCounts, (std::vector<int>{0, 2}));
    EXPECT_EQ(receiverCounts, (std::vector<int>{1})) << "from 0 at creation to 1";

    // Saving back to the same path writes the file in save's own form, which makes the model
    // unmodified.
    ASSERT_TRUE(model.save(path("studio.json")).ok);
    EXPECT_FALSE(model.isJsonModified());
}

// Both a JSON object that is not an arrangement and a missing file fail, and the one rack, the
// path and the unmodified state from kept.json remain.
TEST_F(RackModel, AFailedLoadChangesNothing)
{
    model.addNewRack();
    ASSERT_TRUE(model.save(path("kept.json")).ok);
    write(path("bad.json"), R"({"name":"R"})");
    EXPECT_FALSE(run(model.load(path("bad.json"))));
    EXPECT_FALSE(model.lastLoadError().isEmpty());
    EXPECT_FALSE(run(model.load(path("missing.json"))));
    EXPECT_EQ(model.racks().size(), 1u);
    EXPECT_EQ(model.filePath(), path("kept.json"));
    EXPECT_FALSE(model.isJsonModified());
}

// A file: `racks` racks of `receivers` four-slot receivers.
QByteArray arrangement(int racks, int receivers)
{
    // Every rack is named R and every receiver RX with four addresses, so only the counts vary; a
    // comma goes before each element except the first.
    QByteArray out = "[";
    for (int r = 0; r < racks; ++r) {
        out += QByteArray(r ? "," : "") + R"({"name":"R","receivers":[)";
        for (int k = 0; k < receivers; ++k)
            out += QByteArray(k ? "," : "") + R"({"name":"RX","channelType":4,"address_list":[1,2,3,4]})";
        out += "]}";
    }
    return out + "]";
}

// Each refusal says why in the operator's terms; the largest arrangement the
// console takes (64 racks of 64 four-slot receivers) loads.
TEST_F(RackModel, ALoadThatFailsSaysWhyAndTheLimitsHold)
{
    // Each refused file has a problem kind and the line reported, which is 0 where the problem has
    // no line. 65 racks, or 65 receivers in one rack, are tooLarge, one past the 64 that the
    // largest case loads.
    const struct {
        const char* what;
        QByteArray bytes; // empty: no file at all
        RackFileProblem problem;
        int line;
    } cases[] = {
        {"missing file", {}, RackFileProblem::unreadable, 0},
        {"over 1 MiB", QByteArray(RackFile::kMaxFileBytes + 1, ' '), RackFileProblem::tooLarge, 0},
        {"65 racks", arrangement(65, 0), RackFileProblem::tooLarge, 0},
        {"65 receivers in a rack", arrangement(1, 65), RackFileProblem::tooLarge, 0},
        {"channelType 8", R"([{"name":"R","receivers":[{"name":"X","channelType":8,"address_list":[]}]}])",
         RackFileProblem::tooManySlots, 0},
        {"top level object", R"({"name":"R","receivers":[]})", RackFileProblem::notAnArrangement, 0},
        {"invalid JSON on line 3", "[\n {\"name\":\"R\",\n  \"receivers\":[} ]\n", RackFileProblem::invalidJson, 3},
        {"not JSON on line 1", "shopping list", RackFileProblem::invalidJson, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's file is removed first, so the case with empty bytes really has no
        // file and the load reports unreadable.
        QFile::remove(path("case.json"));
        if (!c.bytes.isEmpty())
            write(path("case.json"), c.bytes);
        EXPECT_FALSE(run(model.load(path("case.json"))));
        EXPECT_EQ(model.lastLoadProblem(), c.problem);
        EXPECT_EQ(model.lastLoadLine(), c.line);
        // The model starts empty and no refused load may add racks to it.
        EXPECT_TRUE(model.isEmpty());
    }

    write(path("largest.json"), arrangement(64, 64));
    // The largest arrangement must fit under kMaxFileBytes; otherwise the load would fail on size
    // and would not show that the count limits hold.
    ASSERT_LE(QFileInfo(path("largest.json")).size(), RackFile::kMaxFileBytes);
    ASSERT_TRUE(run(model.load(path("largest.json"))));
    EXPECT_EQ(model.racks().size(), 64u);
    EXPECT_EQ(model.racks()[63]->receivers.size(), 64u);
    EXPECT_EQ(model.lastLoadProblem(), RackFileProblem::none);
}

// The parser quotes the text it last read, which a hostile file makes as long
// as itself: the log gets 80 characters of it.
TEST(RackFileMessages, TheParsersLastReadTextIsCut)
{
    // An unterminated string of 100000 characters; the parser's message quotes this text, and
    // decode must clip that quote.
    const QByteArray longToken = "[\"" + QByteArray(100000, 'a');
    const auto decoded = RackFile::decode(longToken);
    ASSERT_FALSE(decoded.racks);
    EXPECT_LT(decoded.error.size(), 300) << decoded.error.toStdString();
    // The quoted text starts with the string's opening quote.
    EXPECT_TRUE(decoded.error.contains(QStringLiteral("'\"") + QString(79, QLatin1Char('a')) + QStringLiteral("...")));
    // The quote keeps 80 characters in all, the opening quote and 79 a's, then "...", so no run of
    // 80 a's may appear.
    EXPECT_FALSE(decoded.error.contains(QString(80, QLatin1Char('a'))));
    // A message already short enough comes back unchanged.
    const QString shortMessage = QStringLiteral("syntax error; last read: 'x'; expected value");
    EXPECT_EQ(RackFile::clipParserMessage(shortMessage), shortMessage);
}

} // namespace

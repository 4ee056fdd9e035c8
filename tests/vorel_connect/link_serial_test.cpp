// The serial transport: library lookup, port listing, the open/close state
// machine, the reader thread and its one error. The port tests run against a
// stand-in libserialport whose ports are socket pairs held by the test.

#include "vorel_connect/serial_port_library.h"
#include "vorel_connect/vorel_connect_serial.h"
#include "vorel_connect/vorel_connect_threaded.h"

#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <unistd.h>

using orvane::test::run;
using orvane::test::spin;
using orvane::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// Sets LIBSERIALPORT_PATH for one test and makes the console load it afresh.
class LibraryPathScope
{
public:
    // Saves whether the variable was set and its old value before overwriting it, because an unset
    // variable and one set to an empty value differ: an empty setting loads the platform default,
    // so the destructor must unset rather than write back an empty string.
    explicit LibraryPathScope(const QString& value)
        : _had(qEnvironmentVariableIsSet("LIBSERIALPORT_PATH"))
        , _old(qgetenv("LIBSERIALPORT_PATH"))
    {
        qputenv("LIBSERIALPORT_PATH", value.toLocal8Bit());
        // Drops the console's loaded library so the next lookup uses the new path; without this a
        // library loaded under an earlier path would stay in use.
        SerialPortLibrary::resetInstanceForTesting();
    }
    ~LibraryPathScope()
    {
        // qgetenv gives an empty array for an unset variable, so `_had` alone decides between
        // restoring and unsetting.
        if (_had)
            qputenv("LIBSERIALPORT_PATH", _old);
        else
            qunsetenv("LIBSERIALPORT_PATH");
        // Resets again so the next test does not keep the library this scope chose.
        SerialPortLibrary::resetInstanceForTesting();
    }

private:
    bool _had;
    QByteArray _old;
};

// ---------------------------------------------------------------- lookup rules

const QString kSystemLibrary = QStringLiteral(SYSTEM_SERIALPORT_FILE);

// The copy is named libserialport.so.0 because a folder setting is resolved to that file name
// inside it, as the failure cases below show for an empty folder.
TEST(SerialLibrary, LoadsFromAFolderHoldingACopy)
{
    if (!QFile::exists(kSystemLibrary))
        GTEST_SKIP() << "no system libserialport";
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(kSystemLibrary, dir.filePath("libserialport.so.0")));
    const auto lib = SerialPortLibrary::load(dir.path());
    ASSERT_TRUE(lib->isLoaded()) << lib->error().toStdString();
    EXPECT_TRUE(lib->fileName().startsWith(dir.path())) << lib->fileName().toStdString();
    EXPECT_TRUE(lib->error().isEmpty());
}

TEST(SerialLibrary, LoadsANamedFile)
{
    if (!QFile::exists(kSystemLibrary))
        GTEST_SKIP() << "no system libserialport";
    const auto lib = SerialPortLibrary::load(kSystemLibrary);
    EXPECT_TRUE(lib->isLoaded()) << lib->error().toStdString();
    // A named file is tried alone, with no fallback to other names.
    EXPECT_EQ(lib->tried(), QStringList{kSystemLibrary});
}

TEST(SerialLibrary, EmptySettingLoadsThePlatformDefault)
{
    if (!QFile::exists(kSystemLibrary))
        GTEST_SKIP() << "no system libserialport";
    const auto lib = SerialPortLibrary::load(QString());
    EXPECT_TRUE(lib->isLoaded()) << lib->error().toStdString();
    // With no setting only the platform default name is tried.
    EXPECT_EQ(lib->tried(), QStringList{"libserialport.so.0"});
}

// Each setting that cannot load must yield an error naming the path that was tried and the
// LIBSERIALPORT_PATH variable that controls it.
TEST(SerialLibrary, FailuresNameWhatWasTried)
{
    struct Case
    {
        QString setting;
        QString mentioned;
    };
    QTemporaryDir emptyDir;
    // A file with text in it exists but is not a shared library, so the file lookup succeeds and
    // the load itself fails.
    QFile notALibrary(emptyDir.filePath("notes.txt"));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("hello");
    notALibrary.close();
    // A bare name that is not found, a folder without the library file (reported as
    // folder/libserialport.so.0), and a plain text file.
    const Case cases[] = {
        {"no-such-serial-library-xyz", "no-such-serial-library-xyz"},
        {emptyDir.path(), QDir(emptyDir.path()).filePath("libserialport.so.0")},
        {notALibrary.fileName(), notALibrary.fileName()},
    };
    for (const Case& c : cases) {
        const auto lib = SerialPortLibrary::load(c.setting);
        EXPECT_FALSE(lib->isLoaded()) << c.setting.toStdString();
        EXPECT_TRUE(lib->error().contains(c.mentioned)) << lib->error().toStdString();
        EXPECT_TRUE(lib->error().contains("LIBSERIALPORT_PATH")) << lib->error().toStdString();
    }
}

// Loading succeeds at the system level here, so refusal must come from the required symbols being
// absent; the error names the first one expected.
TEST(SerialLibrary, LibraryWithoutTheCallsIsRefused)
{
    // A real shared library, but not libserialport.
    const auto lib = SerialPortLibrary::load(QStringLiteral("libz.so.1"));
    EXPECT_FALSE(lib->isLoaded());
    EXPECT_TRUE(lib->error().contains("sp_list_ports")) << lib->error().toStdString();
}

TEST(SerialLibrary, MissingLibraryMeansNoPortsAndNoCrash)
{
    // A path that cannot exist, so every static query and every link sees a library that failed to
    // load.
    LibraryPathScope scope(QStringLiteral("/nonexistent/libserialport-nothere.so"));
    EXPECT_TRUE(VorelConnectSerial::getAvailableSerialPorts().isEmpty());
    EXPECT_TRUE(VorelConnectSerial::getConnectableAddress().isEmpty());
    EXPECT_TRUE(VorelConnectSerial::libraryError().contains("libserialport-nothere.so"));
    auto link = std::make_shared<VorelConnectSerial>();
    EXPECT_FALSE(run(link->open(QStringLiteral("/dev/ttyUSB0"))));
    EXPECT_FALSE(link->isOpen());
    // With no open port the exchange ends as unknown at once rather than running into its 80 ms
    // time-out.
    EXPECT_EQ(run(link->send(QStringLiteral("%01A\r"), 80)).status, VorelCmdStatus::unknown);
}

TEST(SerialLibrary, RealLibraryRefusesAPortThatDoesNotExist)
{
    if (!QFile::exists(kSystemLibrary))
        GTEST_SKIP() << "no system libserialport";
    LibraryPathScope scope(kSystemLibrary);
    EXPECT_TRUE(VorelConnectSerial::libraryError().isEmpty());
    auto link = std::make_shared<VorelConnectSerial>();
    // The library loads, but the port name is not a device, so the open fails and leaves no name
    // behind.
    EXPECT_FALSE(run(link->open(QStringLiteral("/dev/ttyORVANE_NOPE"))));
    EXPECT_FALSE(link->isOpen());
    EXPECT_TRUE(link->getName().isNull());
    link->close(); // closing a closed link is harmless
    EXPECT_TRUE(link->getName().isNull());
}

// ---------------------------------------------------------------- against the stand-in library

class FakeSerial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _lib.setFileName(QStringLiteral(FAKE_SERIALPORT_PATH));
        ASSERT_TRUE(_lib.load()) << _lib.errorString().toStdString();
        reset = reinterpret_cast<void (*)()>(_lib.resolve("fake_sp_reset"));
        addPort = reinterpret_cast<void (*)(const char*)>(_lib.resolve("fake_sp_add_port"));
        setListFails = reinterpret_cast<void (*)(int)>(_lib.resolve("fake_sp_set_list_fails"));
        setBusy = reinterpret_cast<void (*)(const char*, int)>(_lib.resolve("fake_sp_set_busy"));
        peerFd = reinterpret_cast<int (*)(const char*)>(_lib.resolve("fake_sp_peer_fd"));
        isPortOpen = reinterpret_cast<int (*)(const char*)>(_lib.resolve("fake_sp_is_open"));
        openCount = reinterpret_cast<int (*)(const char*)>(_lib.resolve("fake_sp_open_count"));
        config = reinterpret_cast<void (*)(const char*, int*)>(_lib.resolve("fake_sp_config"));
        unplug = reinterpret_cast<void (*)(const char*)>(_lib.resolve("fake_sp_unplug"));
        setOpenError = reinterpret_cast<void (*)(const char*, int)>(_lib.resolve("fake_sp_set_open_error"));
        waitingAfterRead = reinterpret_cast<int (*)()>(_lib.resolve("fake_sp_waiting_after_read"));
        holdReader = reinterpret_cast<void (*)(int)>(_lib.resolve("fake_sp_hold_reader"));
        // A failed ASSERT here ends SetUp, and gtest then skips the test body; TearDown still
        // runs.
        ASSERT_TRUE(reset && addPort && setListFails && setBusy && peerFd && isPortOpen && openCount && config
                    && unplug && setOpenError && waitingAfterRead && holdReader);
        reset();
        _scope = std::make_unique<LibraryPathScope>(QStringLiteral(FAKE_SERIALPORT_PATH));
        ASSERT_TRUE(VorelConnectSerial::libraryError().isEmpty()) << VorelConnectSerial::libraryError().toStdString();
    }
    void TearDown() override
    {
        _scope.reset();
        if (reset)
            reset();
    }

    // What the console wrote, waiting up to `ms` for the first byte.
    static QByteArray readPeer(int fd, int ms = 1000)
    {
        // Waits for the first byte only and then reads once, so a reply that arrives in pieces may
        // come back partly; a time-out or an error gives an empty array.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
    static void writePeer(int fd, const QByteArray& bytes)
    {
        // The ASSERT in a void helper returns from the helper only; the calling test carries on
        // after the failure is recorded.
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    }

    void (*reset)() = nullptr;
    void (*addPort)(const char*) = nullptr;
    void (*setListFails)(int) = nullptr;
    void (*setBusy)(const char*, int) = nullptr;
    int (*peerFd)(const char*) = nullptr;
    int (*isPortOpen)(const char*) = nullptr;
    int (*openCount)(const char*) = nullptr;
    void (*config)(const char*, int*) = nullptr;
    void (*unplug)(const char*) = nullptr;
    void (*setOpenError)(const char*, int) = nullptr;
    int (*waitingAfterRead)() = nullptr;
    void (*holdReader)(int) = nullptr;

private:
    QLibrary _lib;
    std::unique_ptr<LibraryPathScope> _scope;
};

// The cases below run twice: the transport with its engine beside the test, and
// inside a link that runs it on a thread of its own (as the console opens ports).
class FakeSerialLink : public FakeSerial, public ::testing::WithParamInterface<bool>
{
protected:
    // The parameter picks the wrapping: true runs the serial link inside VorelConnectThreaded,
    // false hands it out directly.
    std::shared_ptr<VorelConnect> makeLink() const
    {
        if (GetParam())
            return std::make_shared<VorelConnectThreaded>(std::make_unique<VorelConnectSerial>());
        return std::make_shared<VorelConnectSerial>();
    }
};

// The Bluetooth filter is narrower than a substring match: "/dev/tty.Bluetooth-Incoming-Port" is
// dropped but "Bluetooth-Serial" is kept. The listing keeps the library's order (ttyS0,
// Bluetooth-Serial, ttyUSB0) while the scan list is that order reversed.
TEST_F(FakeSerial, ListingKeepsOrderLeavesOutBluetoothAndScanTriesReversed)
{
    EXPECT_TRUE(VorelConnectSerial::getAvailableSerialPorts().isEmpty());

    addPort("/dev/ttyS0");
    EXPECT_EQ(VorelConnectSerial::getConnectableAddress(), QStringList{"/dev/ttyS0"});

    addPort("/dev/tty.Bluetooth-Incoming-Port");
    addPort("Bluetooth-Serial");
    addPort("/dev/ttyUSB0");
    EXPECT_EQ(VorelConnectSerial::getAvailableSerialPorts(),
              (QStringList{"/dev/ttyS0", "Bluetooth-Serial", "/dev/ttyUSB0"}));
    EXPECT_EQ(VorelConnectSerial::getConnectableAddress(),
              (QStringList{"/dev/ttyUSB0", "Bluetooth-Serial", "/dev/ttyS0"}));
    // The base class's static scan list must match the serial one.
    EXPECT_EQ(VorelConnect::getConnectableAddress(), VorelConnectSerial::getConnectableAddress());

    // A listing call that fails gives an empty list, not the ports added earlier.
    setListFails(1);
    EXPECT_TRUE(VorelConnectSerial::getAvailableSerialPorts().isEmpty());
}

TEST_P(FakeSerialLink, OpenConfiguresTheLineAndBytesPassBothWays)
{
    addPort("/dev/ttyUSB0");
    auto link = makeLink();
    int errors = 0;
    ASSERT_TRUE(run(link->open(QStringLiteral("/dev/ttyUSB0"), [&](const VorelLinkError&) { ++errors; })));
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(link->getName(), QStringLiteral("/dev/ttyUSB0"));
    int cfg[5];
    config("/dev/ttyUSB0", cfg);
    EXPECT_EQ(cfg[0], 115200);
    EXPECT_EQ(cfg[1], 8);
    EXPECT_EQ(cfg[2], 0); // no parity
    EXPECT_EQ(cfg[3], 1);
    EXPECT_EQ(cfg[4], 0); // no flow control

    const int fd = peerFd("/dev/ttyUSB0");
    ASSERT_GE(fd, 0);
    auto task = link->send(QStringLiteral("%01A\r"), 1000);
    EXPECT_EQ(readPeer(fd), QByteArray("%01A\r"));
    // Text before the "$" is dropped and the reply is cut at "\r". The two writes are spaced so
    // the reader sees separate chunks.
    writePeer(fd, "noise$01");
    spin(30ms); // a separate chunk
    writePeer(fd, QByteArray("D\xff\r", 3));
    const VorelCommand cmd = run(std::move(task));
    EXPECT_EQ(cmd.status, VorelCmdStatus::success);
    // The 0xff byte comes back as U+00FF, so received bytes map one to one to Latin-1 characters.
    EXPECT_EQ(cmd.received, QString::fromLatin1("$01D\xff"));

    link->close();
    EXPECT_FALSE(link->isOpen());
    EXPECT_TRUE(link->getName().isNull());
    // After close, a send ends as unknown, as it does with no library at all.
    EXPECT_EQ(run(link->send(QStringLiteral("%01A\r"), 80)).status, VorelCmdStatus::unknown);
    // The reader lets go of the handle within its wait period.
    EXPECT_TRUE(spinUntil([&] { return !isPortOpen("/dev/ttyUSB0"); }, 2000ms));
    // A deliberate close raises no link error.
    EXPECT_EQ(errors, 0);
}

TEST_P(FakeSerialLink, BusyOrUnknownPortLeavesTheLinkClosed)
{
    addPort("/dev/ttyUSB0");
    // A busy port and a name the library does not know both fail the open without leaving a name
    // set.
    setBusy("/dev/ttyUSB0", 1);
    auto link = makeLink();
    EXPECT_FALSE(run(link->open(QStringLiteral("/dev/ttyUSB0"))));
    EXPECT_FALSE(link->isOpen());
    EXPECT_TRUE(link->getName().isNull());
    EXPECT_FALSE(run(link->open(QStringLiteral("/dev/ttyNOPE"))));
    EXPECT_FALSE(link->isOpen());
}

// Only a refusal for lack of permission tells the operator what to do; other
// failures keep to the log, as before.
TEST_P(FakeSerialLink, PermissionDeniedSaysHowToFixIt)
{
    struct Case {
        int osError;
        bool advice;
    };
    for (const Case c : {Case{EACCES, true}, Case{EPERM, true}, Case{EBUSY, false}, Case{ENOENT, false}}) {
        SCOPED_TRACE(strerror(c.osError));
        reset();
        addPort("/dev/ttyUSB0");
        setOpenError("/dev/ttyUSB0", c.osError);
        auto link = makeLink();
        EXPECT_FALSE(run(link->open(QStringLiteral("/dev/ttyUSB0"))));
        EXPECT_FALSE(link->isOpen());
        if (c.advice) {
            EXPECT_TRUE(link->openError().contains(QStringLiteral("/dev/ttyUSB0")));
            EXPECT_TRUE(link->openError().contains(
                QStringLiteral("add your user to the dialout group and log in again")))
                << link->openError().toStdString();
        } else {
            EXPECT_TRUE(link->openError().isEmpty()) << link->openError().toStdString();
        }
        // A later open that works clears the advice.
        setOpenError("/dev/ttyUSB0", 0);
        // The same link opened again without error must clear the message set by the refused open.
        EXPECT_TRUE(run(link->open(QStringLiteral("/dev/ttyUSB0"))));
        EXPECT_TRUE(link->openError().isEmpty());
        link->close();
    }
}

TEST_P(FakeSerialLink, UnplugGivesExactlyOneErrorAndTheLinkStaysFormallyOpen)
{
    addPort("/dev/ttyUSB0");
    auto link = makeLink();
    std::vector<VorelLinkError> errors;
    ASSERT_TRUE(run(link->open(QStringLiteral("/dev/ttyUSB0"), [&](const VorelLinkError& e) { errors.push_back(e); })));
    // The unplugged port fails reads with EIO, which arrives as one error whose message is the
    // system text for that code.
    unplug("/dev/ttyUSB0");
    ASSERT_TRUE(spinUntil([&] { return !errors.empty(); }, 2000ms));
    spin(600ms); // longer than one wait period: nothing more comes
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, VorelLinkError::Kind::serialPort);
    EXPECT_EQ(errors[0].message, QString::fromLocal8Bit(strerror(EIO)));
    EXPECT_EQ(errors[0].code, EIO);
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(link->getName(), QStringLiteral("/dev/ttyUSB0"));
    // A write error is only logged: the exchange runs into its time-out.
    EXPECT_EQ(run(link->send(QStringLiteral("%01A\r"), 30)).status, VorelCmdStatus::timeout);
    link->close();
    EXPECT_TRUE(link->getName().isNull());
}

// Runs only on the link without its own thread, since it needs the reader's queued chunk to sit
// undelivered on this thread's event loop.
TEST_F(FakeSerial, ChunkReadBeforeAReopenNeverReachesTheNewOpen)
{
    addPort("/dev/ttyUSB0");
    addPort("/dev/ttyUSB1");
    auto link = std::make_shared<VorelConnectSerial>();
    ASSERT_TRUE(run(link->open(QStringLiteral("/dev/ttyUSB0"))));
    writePeer(peerFd("/dev/ttyUSB0"), "$01OLD\r");
    // The reader has read the reply and queued it for the UI thread, which has not run yet.
    QElapsedTimer limit;
    limit.start();
    // Busy-waits with yield instead of spin so the event loop never runs and the chunk stays
    // queued.
    while (!waitingAfterRead() && limit.elapsed() < 2000)
        std::this_thread::yield();
    ASSERT_TRUE(waitingAfterRead());

    // Reopened in the same turn; the new reader may well get the old one's memory.
    auto reopening = link->open(QStringLiteral("/dev/ttyUSB1"));
    // The reopen completes within the same turn, before the queued "$01OLD" chunk can be
    // delivered.
    ASSERT_TRUE(reopening.isReady());
    ASSERT_TRUE(run(std::move(reopening)));
    const VorelCommand cmd = run(link->send(QStringLiteral("%01A\r"), 150));
    // Only a time-out proves the old port's chunk was discarded rather than taken as this reply.
    EXPECT_EQ(cmd.status, VorelCmdStatus::timeout) << "took the old port's reply: " << cmd.received.toStdString();
}

TEST_P(FakeSerialLink, ReopeningRightAfterCloseWaitsForTheOldHandle)
{
    addPort("/dev/ttyUSB0");
    auto first = makeLink();
    ASSERT_TRUE(run(first->open(QStringLiteral("/dev/ttyUSB0"))));
    first->close();
    // A new scan's link opens the same port at once.
    auto second = makeLink();
    ASSERT_TRUE(run(second->open(QStringLiteral("/dev/ttyUSB0"))));
    // Two opens of one port show the first link's handle was given back before the second took it.
    EXPECT_EQ(openCount("/dev/ttyUSB0"), 2);
    const int fd = peerFd("/dev/ttyUSB0");
    auto task = second->send(QStringLiteral("%02B\r"), 1000);
    EXPECT_EQ(readPeer(fd), QByteArray("%02B\r"));
    writePeer(fd, "$02100\r");
    EXPECT_EQ(run(std::move(task)).received, QStringLiteral("$02100"));

    // Opening while open closes the old port first.
    addPort("/dev/ttyUSB1");
    // Opening another port on an open link closes the first; its handle is released by the reader
    // within a wait period.
    ASSERT_TRUE(run(second->open(QStringLiteral("/dev/ttyUSB1"))));
    EXPECT_EQ(second->getName(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_TRUE(spinUntil([&] { return !isPortOpen("/dev/ttyUSB0"); }, 2000ms));
    // Dropping the last reference closes the port just as close() does.
    second.reset(); // destruction closes too
    EXPECT_TRUE(spinUntil([&] { return !isPortOpen("/dev/ttyUSB1"); }, 2000ms));
}

// On a loaded machine both the UI thread and the reader thread may be held up
// past a reply's time-out while the receiver answered at once: the reply that
// waits at the port is taken, not the time-out.
TEST_P(FakeSerialLink, AReplyWaitingAtThePortWinsOverItsTimeOut)
{
    addPort("/dev/ttyUSB0");
    auto link = makeLink();
    int errors = 0;
    ASSERT_TRUE(run(link->open(QStringLiteral("/dev/ttyUSB0"), [&](const VorelLinkError&) { ++errors; })));
    const int fd = peerFd("/dev/ttyUSB0");
    // Holds the reader for 400 ms, well past the 80 ms time-out.
    holdReader(400);
    auto task = link->send(QStringLiteral("%01A\r"), 80);
    // From the write on the event loop does not run: the receiver answers at once.
    EXPECT_EQ(readPeer(fd), QByteArray("%01A\r"));
    writePeer(fd, "$01D07\r");
    // Sleeps instead of spinning so neither time-out nor reply is handled before run(); the reply
    // waiting at the port must still win.
    std::this_thread::sleep_for(150ms);
    const VorelCommand cmd = run(std::move(task));
    EXPECT_EQ(cmd.status, VorelCmdStatus::success);
    EXPECT_EQ(cmd.received, QStringLiteral("$01D07"));

    // The reader goes on after its hold; the next replies come in order, nothing twice.
    auto next = link->send(QStringLiteral("%02B\r"), 1000);
    EXPECT_EQ(readPeer(fd), QByteArray("%02B\r"));
    writePeer(fd, "$02");
    spin(20ms);
    writePeer(fd, "100\r");
    EXPECT_EQ(run(std::move(next)).received, QStringLiteral("$02100"));
    EXPECT_EQ(errors, 0);
    link->close();
}

// Names the two instantiations after where the engine runs.
INSTANTIATE_TEST_SUITE_P(Link, FakeSerialLink, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "EngineOnItsOwnThread" : "EngineBeside"; });

} // namespace

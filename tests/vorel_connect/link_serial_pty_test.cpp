// The serial transport end to end on the real libserialport, over a
// pseudo-terminal. libserialport refuses a pty on Linux for two reasons: it
// looks the port up in /sys/class/tty, and it needs the modem-control ioctls.
// The outer test therefore re-runs this executable in a private mount namespace
// with a scratch /sys/class/tty (where the inner test adds the pty's entry) and
// a preloaded shim that answers the modem-control ioctls. Skipped where the
// namespace cannot be made (no privileges) or the library is missing.

#include "vorel_connect/serial_port_library.h"
#include "vorel_connect/vorel_connect_serial.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using orvane::test::run;
using orvane::test::spin;
using orvane::test::spinUntil;
using namespace std::chrono_literals;

namespace {

constexpr int kNoNamespace = 77;

TEST(PtySerial, RealLibraryEndToEnd)
{
    if (!QFile::exists(QStringLiteral(SYSTEM_SERIALPORT_FILE)))
        GTEST_SKIP() << "no system libserialport";
#if defined(__SANITIZE_ADDRESS__)
    // The inner run preloads the ioctl shim, which would then come before the
    // sanitizer's runtime: AddressSanitizer refuses to start that way.
    GTEST_SKIP() << "the preloaded shim cannot run under AddressSanitizer";
#endif
    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANE_PTY_INNER", "1");
    env.insert("LIBSERIALPORT_PATH", QStringLiteral(SYSTEM_SERIALPORT_FILE));
    inner.setProcessEnvironment(env);
    const QString script = QStringLiteral(
                               "mount -t tmpfs orvane-tty /sys/class/tty 2>/dev/null || exit %1; "
                               "LD_PRELOAD='%2' exec '%3' --gtest_filter=PtySerialInner.*")
                               .arg(kNoNamespace)
                               .arg(QStringLiteral(MODEM_IOCTL_SHIM_PATH), QCoreApplication::applicationFilePath());
    inner.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "sh", "-c", script});
    if (!inner.waitForStarted(5000))
        GTEST_SKIP() << "unshare not available";
    ASSERT_TRUE(inner.waitForFinished(60000));
    const QByteArray out = inner.readAll();
    if (inner.exitCode() == kNoNamespace || (inner.exitCode() != 0 && out.contains("unshare failed")))
        GTEST_SKIP() << "no private mount namespace here: " << out.toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// A pseudo-terminal dressed up as a serial port for libserialport.
struct Pty
{
    int master = -1;
    QString name;

    bool create()
    {
        int slave = -1;
        char buf[128];
        if (openpty(&master, &slave, buf, nullptr, nullptr) != 0)
            return false;
        ::close(slave); // the console opens its own
        name = QString::fromLocal8Bit(buf);
        const QString dev = name.mid(5); // "pts/N"
        QDir().mkpath(QStringLiteral("/sys/class/tty/") + QFileInfo(dev).path());
        return ::symlink("../../devices/virtual/tty/orvane", qPrintable("/sys/class/tty/" + dev)) == 0;
    }
    QByteArray read(int ms = 2000) const
    {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
    void write(const QByteArray& b) const { ASSERT_EQ(::write(master, b.constData(), size_t(b.size())), b.size()); }
};

TEST(PtySerialInner, RealLibraryOverPty)
{
    if (qEnvironmentVariableIsEmpty("ORVANE_PTY_INNER"))
        GTEST_SKIP() << "runs inside PtySerial.RealLibraryEndToEnd only";
    SerialPortLibrary::resetInstanceForTesting();
    ASSERT_TRUE(VorelConnectSerial::libraryError().isEmpty()) << VorelConnectSerial::libraryError().toStdString();

    Pty pty;
    ASSERT_TRUE(pty.create());
    auto link = std::make_shared<VorelConnectSerial>();
    std::vector<VorelLinkError> errors;
    ASSERT_TRUE(run(link->open(pty.name, [&](const VorelLinkError& e) { errors.push_back(e); })));
    EXPECT_EQ(link->getName(), pty.name);

    // The line settings as the terminal driver holds them.
    {
        const int fd = ::open(qPrintable(pty.name), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        ::close(fd);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
    }

    // An exchange whose reply comes in two bursts.
    auto task = link->send(QStringLiteral("%01A\r"), 1000);
    EXPECT_EQ(pty.read(), QByteArray("%01A\r"));
    pty.write("xx$01D");
    spin(20ms);
    pty.write("07\r");
    const VorelCommand cmd = run(std::move(task));
    EXPECT_EQ(cmd.status, VorelCmdStatus::success);
    EXPECT_EQ(cmd.received, QStringLiteral("$01D07"));

    // Pulling the far end: one error, the link formally open until closed.
    ::close(pty.master);
    ASSERT_TRUE(spinUntil([&] { return !errors.empty(); }, 3000ms));
    spin(700ms);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, VorelLinkError::Kind::serialPort);
    EXPECT_TRUE(link->isOpen());
    link->close();
    EXPECT_TRUE(link->getName().isNull());
    EXPECT_FALSE(link->isOpen());
}

} // namespace

/*
 * Tests setupConsoleLink in demo and plain modes against VorelWirelessSystem. The demo puts a
 * simulated bus on a local TCP port ahead of the operator's ports, and a scan of it finds the
 * default scenario's channels. Quitting the application closes the link and clears found channels,
 * and a bad scenario file fails with a reason and names no ports. Each test starts and ends with
 * the system reset, with an empty address override keeping real serial ports out.
 */
#include "app/console_link.h"
#include "support/test_support.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

class DemoLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VorelWirelessSystem::resetForTests();
        // Never touch the machine's real serial ports from a test.
        VorelConnect::setConnectableAddressOverride(QStringList{});
    }
    void TearDown() override
    {
        VorelWirelessSystem::resetForTests();
        // Lifts the override from SetUp so later tests start without it.
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        // Gives the event loop 20 ms before the next test.
        spin(20ms);
    }
    // Parent object passed to setupConsoleLink by every test.
    QObject owner;
};

TEST_F(DemoLinkTest, DemoScanFindsTheDefaultScenarioChannels)
{
    AppOptions options;
    options.demo = true;
    options.ports = {QStringLiteral("tcp://127.0.0.1:9")};
    QString error;
    ASSERT_TRUE(setupConsoleLink(options, &owner, &error)) << error.toStdString();

    // The simulated bus comes first, the operator's ports after it.
    const QStringList preferred = VorelWirelessSystem::preferredPorts();
    ASSERT_EQ(preferred.size(), 2);
    // The simulated port number is chosen at run time, so only its prefix is checked.
    EXPECT_TRUE(preferred[0].startsWith(QStringLiteral("tcp://127.0.0.1:")));
    EXPECT_EQ(preferred[1], QStringLiteral("tcp://127.0.0.1:9"));

    std::vector<int> found;
    run(VorelWirelessSystem::startScanChannel(
        [&](const std::shared_ptr<VorelChannel>& c) { found.push_back(c->intAddress()); },
        [](const VorelScanStatus&) {}));
    spin(20ms);
    // The demo's default scenario yields these addresses, in this order.
    EXPECT_EQ(found, (std::vector<int>{1, 2, 3, 4, 9, 10, 17}));
    const QList<int> addresses = VorelWirelessSystem::getFoundAddressList();
    // The system's found list matches what the callback reported, in the same order.
    EXPECT_EQ(std::vector<int>(addresses.begin(), addresses.end()), found);
}

TEST_F(DemoLinkTest, QuitDisposesTheLinkBeforeStaticDestruction)
{
    AppOptions options;
    options.demo = true;
    QString error;
    ASSERT_TRUE(setupConsoleLink(options, &owner, &error)) << error.toStdString();
    run(VorelWirelessSystem::startScanChannel({}, {}));
    auto link = VorelWirelessSystem::connection();
    ASSERT_TRUE(link && link->isOpen());

    // The application quits: its event loop returns and says so (aboutToQuit).
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_FALSE(link->isOpen());
    EXPECT_EQ(VorelWirelessSystem::connection(), nullptr);
    EXPECT_EQ(VorelWirelessSystem::getFoundChannelCount(), 0);
}

TEST_F(DemoLinkTest, BadScenarioFileIsRefusedWithItsReason)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"units": "four"})", "units"},
        {R"({"noiseFloorDbuv": 1e400})", "not valid JSON"}, // beyond a double: used to abort the console
    };
    // Each case writes its own temporary file and must fail with its reason named in the error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();

        AppOptions options;
        options.scenarioFile = path;
        QString error;
        EXPECT_FALSE(setupConsoleLink(options, &owner, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        // A refused scenario leaves no preferred ports behind.
        EXPECT_TRUE(VorelWirelessSystem::preferredPorts().isEmpty());
    }
}

TEST_F(DemoLinkTest, WithoutDemoOnlyTheOperatorsPortsAreNamed)
{
    AppOptions options;
    options.ports = {QStringLiteral("COM4"), QStringLiteral("tcp://10.0.0.5:4001")};
    QString error;
    ASSERT_TRUE(setupConsoleLink(options, &owner, &error));
    // Without the demo the preferred ports are exactly the operator's, in their order.
    EXPECT_EQ(VorelWirelessSystem::preferredPorts(), options.ports);
}

} // namespace
} // namespace orvane::test

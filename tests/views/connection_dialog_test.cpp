// Connecting from the window, against the simulator over loopback: the
// connection dialog, the scanner panel's "Device not found." help, the top
// bar's link name and "DEMO" badge, and the remembered choice.

#include "views/view_rig.h"

#include "providers/console_session.h"
#include "sim/sim_demo.h"
#include "utils/filepath_helper.h"
#include "utils/qv_shared_preferences.h"
#include "views/connection_dialog.h"
#include "views/home.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class ConnectionTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        theme.emplace(); // the pictures show the dialog as the program does
        FilePathHelper::setAppDataFolderOverride(scratch.path());
        QvSharedPreferences::resetShared();
        // The machine's own serial ports are never opened by a test.
        VorelConnect::setConnectableAddressOverride(QStringList{});
        // What the program does with a demo choice: the simulated receivers on loopback.
        ConsoleSession::of(*ref).setLinkStarter([this](const ConsoleLinkChoice& choice, QString* error)
                                                    -> std::optional<ConsoleLinkChoice> {
            ConsoleLinkChoice inUse = choice;
            if (choice.demo) {
                const auto port = orvane::sim::startDemoSimulator(QString(), &owner, error);
                if (!port)
                    return std::nullopt;
                inUse.ports.prepend(*port);
            }
            ConsoleSession::startLink(inUse.ports, &owner);
            return inUse;
        });
    }
    void destroyWidgets() override
    {
        dialog.reset();
        scanner.reset();
        home.reset();
    }
    void TearDown() override
    {
        ViewTest::TearDown();
        // The threaded link chosen here closes now, while the application that
        // runs it exists: not at the process's end.
        VorelWirelessSystem::resetForTests();
        spin(std::chrono::milliseconds(20));
        theme.reset();
        VorelConnect::setConnectableAddressOverride(std::nullopt);
        QvSharedPreferences::resetShared();
        FilePathHelper::setAppDataFolderOverride(QString());
    }

    ReceiverScannerView* mainPanel()
    {
        scanner = std::make_unique<ReceiverScannerView>(*ref, ReceiverScannerMode::main);
        scanner->resize(ReceiverScannerView::kWidth, 700);
        scanner->show();
        panel = scanner.get();
        return panel;
    }
    bool scanEndedWith(const QString& text)
    {
        return spinUntil([&] { return panel->scanFinished() && !panel->bottomBarScanning()
                                      && panel->bottomBarText() == text; },
                         20s);
    }
    void save(QWidget* w, const QString& name) { w->grab().save(QStringLiteral("/tmp/") + name); }

    std::optional<ThemeScope> theme;
    QTemporaryDir scratch;
    QObject owner;
    std::unique_ptr<ReceiverScannerView> scanner;
    ReceiverScannerView* panel = nullptr;
    std::unique_ptr<ConnectionDialog> dialog;
    std::unique_ptr<Home> home;
};

TEST_F(ConnectionTest, NotFoundNamesTheTriedPortsAndTheDialogConnectsToANetworkSimulator)
{
    // The remembered link points at a port where nothing listens.
    ConsoleSession::startLink({QStringLiteral("tcp://127.0.0.1:1")}, &owner);
    ref->set(ConsoleSession::linkInUseProvider, ConsoleLinkChoice{{QStringLiteral("tcp://127.0.0.1:1")}, false, {}});
    mainPanel();
    ASSERT_TRUE(scanEndedWith(QStringLiteral("Device not found.")));
    ASSERT_TRUE(panel->notFoundBox()->isVisible());
    EXPECT_EQ(panel->triedPortsLabel()->text(), QStringLiteral("Tried: tcp://127.0.0.1:1"));
    EXPECT_TRUE(panel->connectButton()->isVisible());
    EXPECT_TRUE(panel->demoButton()->isVisible());
    save(panel, QStringLiteral("wt43b_not_found.png"));

    // A serial device server: the simulator on another loopback port.
    QObject server;
    QString error;
    const auto url = orvane::sim::startDemoSimulator(QString(), &server, &error);
    ASSERT_TRUE(url) << error.toStdString();
    dialog = std::make_unique<ConnectionDialog>(*ref, QStringList{QStringLiteral("/dev/ttyUSB0")});
    dialog->show();
    EXPECT_TRUE(dialog->networkOption()->isChecked()) << "the link in use is preselected";
    // A half-typed address cannot be connected to.
    dialog->networkField()->setText(QStringLiteral("tcp://127.0.0.1"));
    EXPECT_FALSE(dialog->connectButton()->isEnabled());
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    dialog->networkField()->setText(*url);
    ASSERT_TRUE(dialog->connectButton()->isEnabled());
    save(dialog.get(), QStringLiteral("wt43b_dialog.png"));
    dialog->connectButton()->click();
    EXPECT_FALSE(dialog->isVisible());

    ASSERT_TRUE(scanEndedWith(QStringLiteral("7 channels found.")));
    EXPECT_FALSE(panel->notFoundBox()->isVisible());
    EXPECT_EQ(VorelProviders::triedPorts(), QStringList{*url});
    const auto remembered = ConsoleSession::rememberedLink();
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->ports, QStringList{*url});
    EXPECT_FALSE(remembered->demo);
}

TEST_F(ConnectionTest, DemoFromNotFoundShowsTheBadgeAndTheDemoLinkInTheTopBar)
{
    home = std::make_unique<Home>(*ref);
    home->resize(1400, 830);
    home->show();
    // The window's own scanner panel (Device Arrangement).
    for (auto* view : home->findChildren<ReceiverScannerView*>())
        if (view->mode() == ReceiverScannerMode::main)
            panel = view;
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(scanEndedWith(QStringLiteral("Device not found.")));
    EXPECT_EQ(panel->triedPortsLabel()->text(), QStringLiteral("No serial port was found on this computer."));
    EXPECT_FALSE(home->demoBadge()->isVisible());
    EXPECT_EQ(home->linkButton()->text(), QStringLiteral("All serial ports"));

    panel->demoButton()->click();
    ASSERT_TRUE(scanEndedWith(QStringLiteral("7 channels found.")));
    EXPECT_TRUE(home->demoBadge()->isVisible());
    EXPECT_EQ(home->demoBadge()->text(), QStringLiteral("DEMO"));
    const QString demoPort = ref->read(ConsoleSession::linkInUseProvider).ports.value(0);
    EXPECT_TRUE(demoPort.startsWith(QStringLiteral("tcp://127.0.0.1:")));
    EXPECT_EQ(home->linkButton()->text(), demoPort);
    save(home.get(), QStringLiteral("wt43b_home_demo.png"));
    const auto remembered = ConsoleSession::rememberedLink();
    ASSERT_TRUE(remembered);
    EXPECT_TRUE(remembered->demo);
    EXPECT_TRUE(remembered->ports.isEmpty()) << "the demo's port changes from run to run";

    // Another link chosen in the dialog: the badge goes.
    dialog = std::make_unique<ConnectionDialog>(*ref, QStringList{});
    EXPECT_TRUE(dialog->demoOption()->isChecked());
    dialog->allPortsOption()->setChecked(true);
    dialog->connectButton()->click();
    ASSERT_TRUE(scanEndedWith(QStringLiteral("Device not found.")));
    EXPECT_FALSE(home->demoBadge()->isVisible());
}

} // namespace

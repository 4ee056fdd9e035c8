#include "views/home.h"

#include "my_uikits/vorel_fonts.h"
#include "my_uikits/vorel_theme.h"
#include "providers/console_session.h"
#include "providers/global_provider.h"
#include "utils/filepath_helper.h"
#include "views/device_arrangement_page.h"
#include "views/frequency_analysis_page.h"
#include "views/monitor_page.h"

#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QFontInfo>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Applies the console's theme for one test and puts the previous look back,
// so that the other widget tests in this executable see what they expect.
class ThemeScope {
public:
    ThemeScope()
        : _app(*qobject_cast<QApplication*>(QCoreApplication::instance())),
          _sheet(_app.styleSheet()), _palette(QApplication::palette()), _font(QApplication::font())
    {
        applyVorelTheme(_app);
    }
    ~ThemeScope()
    {
        _app.setStyleSheet(_sheet);
        QApplication::setPalette(_palette);
        QApplication::setFont(_font);
    }

private:
    QApplication& _app;
    QString _sheet;
    QPalette _palette;
    QFont _font;
};

class HomeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Home cleans the log folder when it is made: keep that in a scratch folder.
        FilePathHelper::setAppDataFolderOverride(scratch.path());
        home = std::make_unique<Home>(ref);
        tabWrites = ref.cell(gHomeTabProvider).listen([this](const int&, const int& next) { writes.push_back(next); });
    }
    void TearDown() override
    {
        home.reset();
        FilePathHelper::clearAppDataFolderOverride();
    }

    QTemporaryDir scratch;
    ProviderContainer ref;
    std::unique_ptr<Home> home;
    std::vector<int> writes;
    Subscription tabWrites;
};

TEST_F(HomeScreen, ShowsTheThreeTabsAndTheVersion)
{
    QTabBar* tabs = home->tabBar();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Device Arrangement"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Frequency Analysis"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Monitor"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(ref.read(gHomeTabProvider), 0);
    EXPECT_TRUE(home->versionText().startsWith(QStringLiteral("Version ")));
    EXPECT_GT(home->versionText().size(), 8);

    ASSERT_NE(home->logo(), nullptr);
    EXPECT_EQ(home->logo()->size(), QSize(64, 22));
    EXPECT_FALSE(home->logo()->pixmap().isNull()) << "the logo comes from the packaged assets";
    auto* title = home->findChild<QLabel*>(QStringLiteral("HomeTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Orvane"));
}

TEST_F(HomeScreen, TabChangesReachTheGlobalTabIndex)
{
    home->tabBar()->setCurrentIndex(1); // as a click on the tab does
    EXPECT_EQ(ref.read(gHomeTabProvider), 1);

    home->setHomeTabIndex(2);
    EXPECT_EQ(ref.read(gHomeTabProvider), 2);
    EXPECT_EQ(home->currentTabIndex(), 2);

    // Choosing the tab that is already shown writes nothing.
    home->setHomeTabIndex(2);
    home->tabBar()->setCurrentIndex(2);
    EXPECT_EQ(writes, (std::vector<int>{1, 2}));

    // Out of range is ignored.
    home->setHomeTabIndex(3);
    home->setHomeTabIndex(-1);
    EXPECT_EQ(home->currentTabIndex(), 2);
    EXPECT_EQ(writes.size(), 2u);

    // A page's switch callback does the same and is harmless once Home is gone.
    auto switchTab = home->homeTabSetter();
    switchTab(0);
    EXPECT_EQ(ref.read(gHomeTabProvider), 0);
    home.reset();
    switchTab(1);
    EXPECT_EQ(ref.read(gHomeTabProvider), 0);
}

TEST_F(HomeScreen, ATabShowsItsPageAndPagesCanBeReplaced)
{
    auto* monitor = new QLabel(QStringLiteral("monitor page"));
    home->setPage(Home::monitor, monitor);
    EXPECT_EQ(home->page(Home::monitor), monitor);
    EXPECT_FALSE(monitor->isVisibleTo(home.get()));
    home->setHomeTabIndex(Home::monitor);
    EXPECT_TRUE(monitor->isVisibleTo(home.get()));

    // Replacing the page that is shown keeps its tab on screen.
    QPointer<QLabel> old = monitor;
    auto* replacement = new QLabel(QStringLiteral("new monitor page"));
    home->setPage(Home::monitor, replacement);
    EXPECT_TRUE(old.isNull()) << "Home deletes the page it replaces";
    EXPECT_TRUE(replacement->isVisibleTo(home.get()));
    EXPECT_EQ(home->currentTabIndex(), Home::monitor);
}

TEST_F(HomeScreen, PressingTheLogoAsksForTheAboutDialogOnPress)
{
    QStringList pressed;
    QObject::connect(home.get(), &Home::logoPressed, [&](const QString& v) { pressed << v; });
    home->show();
    auto send = [&](QEvent::Type type) {
        const QPointF at(10, 10);
        QMouseEvent event(type, at, home->logo()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(home->logo(), &event);
    };
    send(QEvent::MouseButtonPress);
    ASSERT_EQ(pressed.size(), 1) << "on press, not on release";
    EXPECT_EQ(pressed.first(), home->versionText());
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(pressed.size(), 1);
}

TEST_F(HomeScreen, GrabsInTheDarkTheme)
{
    ThemeScope theme;
    home->setPage(Home::deviceArrangement, new QWidget); // only the frame is looked at here
    home->resize(1400, 830);
    const QImage image = home->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("ORVANE_SAVE_GRABS"))
        image.save(QStringLiteral("/tmp/home_grab.png"));
    // Body background is the scheme's surface; the header is a tinted surface above it.
    EXPECT_EQ(image.pixelColor(700, 600), QColor(0x19, 0x1C, 0x1D));
    EXPECT_NE(image.pixelColor(700, 5), QColor(0x19, 0x1C, 0x1D));
}

// The first frame waits only for the page it shows: the other two are made
// right after it, or at once when something asks for them.
TEST_F(HomeScreen, PagesNotShownAreMadeAfterTheFirstFrame)
{
    EXPECT_TRUE(home->findChild<DeviceArrangementPage*>());
    EXPECT_FALSE(home->findChild<FrequencyAnalysisPage*>());
    EXPECT_FALSE(home->findChild<MonitorPage*>());
    home->show();
    ASSERT_TRUE(orvane::test::spinUntil([&] { return home->findChild<MonitorPage*>() != nullptr; },
                                        std::chrono::milliseconds(5000)));
    EXPECT_TRUE(home->findChild<FrequencyAnalysisPage*>());

    // Asked for before the first frame: made then.
    Home other(ref);
    EXPECT_TRUE(qobject_cast<MonitorPage*>(other.page(Home::monitor)));
    other.setHomeTabIndex(Home::frequencyAnalysis);
    EXPECT_TRUE(qobject_cast<FrequencyAnalysisPage*>(other.page(Home::frequencyAnalysis)));
}

// A lost link is told by a banner over every page for as long as it is tried
// again; it goes when the link is back.
TEST_F(HomeScreen, ALostLinkShowsABannerUntilItIsBack)
{
    ThemeScope theme;
    home->setPage(Home::deviceArrangement, new QWidget);
    home->resize(1400, 830);
    home->show();
    QLabel* banner = home->lostLinkBanner();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    ref.set(ConsoleSession::lostLinkProvider, QStringLiteral("tcp://serial-server:4001"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QStringLiteral("Link to tcp://serial-server:4001 lost, retrying"));
    const QImage image = home->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("ORVANE_SAVE_GRABS"))
        image.save(QStringLiteral("/tmp/home_lost_link.png"));
    const QPoint centre = banner->geometry().center();
    EXPECT_EQ(image.pixelColor(banner->geometry().left() + 4, centre.y()), QColor(0x93, 0x00, 0x0A));
    ref.set(ConsoleSession::lostLinkProvider, QString());
    EXPECT_FALSE(banner->isVisible());
}

TEST(VorelTheme, DarkFusionWithTheSchemeScrollBarsAndMonoFont)
{
    ThemeScope theme;
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x19, 0x1C, 0x1D));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(0x2A, 0x66, 0x70));

    // A scrolled view: 12 thick, thumb FF47B2CD.
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(200, 4000);
    area.setWidget(content);
    area.resize(220, 300);
    area.show();
    QScrollBar* bar = area.verticalScrollBar();
    EXPECT_EQ(bar->sizeHint().width(), 12);
    const QImage image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(6, 20), QColor(0x47, 0xB2, 0xCD));

    const QFont mono = VorelFonts::mono(14);
    EXPECT_EQ(mono.pixelSize(), 14);
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
    if (VorelFonts::hasNotoMono()) {
        EXPECT_EQ(QFontInfo(mono).family(), QStringLiteral("Noto Mono"));
    }
}

} // namespace

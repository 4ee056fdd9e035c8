#pragma once

#include "utils/listeners.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class ProviderContainer;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QvWindowManager;

// The console's one screen: the app bar (logo and "Orvane"), the tab bar
// "Device Arrangement", "Frequency Analysis", "Monitor" and the three pages
// under it. Keeps gHomeTabProvider equal to the tab shown.
class Home : public QWidget {
    Q_OBJECT
public:
    enum Tab { deviceArrangement = 0, frequencyAnalysis = 1, monitor = 2 };
    static constexpr int kTabCount = 3;

    // Sizes of the app bar, as the design gives them.
    static constexpr int kAppBarHeight = 64;
    static constexpr int kTitleSpacing = 16;
    static constexpr QSize kLogoSize{64, 22};
    static constexpr int kLogoGap = 14;
    static constexpr int kTabHeight = 46;
    static constexpr int kBannerHeight = 32;

    explicit Home(ProviderContainer& ref, QWidget* parent = nullptr);
    ~Home() override;

    // Switches the tab bar to `index` (0..2; other values are ignored); the
    // tab change then updates gHomeTabProvider.
    void setHomeTabIndex(int index);
    int currentTabIndex() const;

    // What the Device Arrangement and Frequency Analysis pages are given to
    // switch tabs; safe to call after Home is gone (it then does nothing).
    std::function<void(int)> homeTabSetter();

    // Puts `page` in place of the page at `index` (Home takes ownership and
    // deletes the page it replaces). The page fills the body under the tabs.
    // Pages other than Device Arrangement are made after the first frame, or
    // when page() or the tab bar asks for them first.
    void setPage(int index, QWidget* page);
    QWidget* page(int index) const;

    // "Version " + the application's version ("" until it is known).
    const QString& versionText() const { return _versionText; }

    QTabBar* tabBar() const { return _tabBar; }
    // The window's close guard (the Device Arrangement page holds close requests back).
    QvWindowManager* windowManager() const { return _windowManager; }
    QLabel* logo() const { return _logo; }
    // "Link to tcp://… lost, retrying" while the link is tried again; hidden otherwise.
    QLabel* lostLinkBanner() const { return _lostLinkBanner; }
    // "DEMO" while the console runs against the simulated receivers; hidden otherwise.
    QLabel* demoBadge() const { return _demoBadge; }
    // The link's name (the port the scan found channels on, or the ports it
    // tries); a press opens the connection dialog.
    QToolButton* linkButton() const { return _linkButton; }

signals:
    // A mouse press (not the release) on the logo: opens the About dialog.
    void logoPressed(const QString& versionText);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildAppBar();
    void buildTabBar();
    void _handleTabChange();
    void _initAppInfo();
    void _initTvChannelProvider();
    void _ensurePage(int index);

    ProviderContainer& _ref;
    QString _versionText;
    QLabel* _logo = nullptr;
    QTabBar* _tabBar = nullptr;
    QvWindowManager* _windowManager = nullptr;
    QStackedWidget* _pages = nullptr;
    std::array<QWidget*, kTabCount> _pageWidgets{};
    std::array<bool, kTabCount> _pageMade{};
    bool _restScheduled = false; // the pages after the first frame
    QLabel* _lostLinkBanner = nullptr;
    Subscription _lostLinkSub;
    void _showLink();
    QLabel* _demoBadge = nullptr;
    QToolButton* _linkButton = nullptr;
    Subscription _linkInUseSub;
    Subscription _scanProgressSub;
};

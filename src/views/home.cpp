/*
 * Builds the main window's content: a raised header holding the app bar and the tab bar, a
 * divider, a lost-link banner and a stack of three pages. Each page starts as a placeholder and is
 * made by _ensurePage when its tab is chosen, when page() asks for it, or right after the first
 * paint. The tab bar drives page creation, the stack index and gHomeTabProvider, in that order.
 * The link button and the DEMO badge follow the link in use. A left press on the logo emits the
 * version text, and closing is left to the window manager.
 */
#include "views/home.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_window_manager.h"
#include "my_uikits/vorel_colors.h"
#include "orvane_version.h"
#include "providers/console_session.h"
#include "providers/global_provider.h"
#include "providers/tv_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "utils/filepath_helper.h"
#include "utils/qv_file_save.h"
#include "utils/qv_log.h"
#include "views/frequency_analysis_page.h"
#include "views/connection_dialog.h"
#include "views/device_arrangement_page.h"
#include "views/monitor_page.h"
#include "views/watch_panels.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kLogoResource = QStringLiteral(":/assets/images/appbar_vorel_logo.png");
constexpr int kTitlePixelSize = 22;  // the design's large title
constexpr int kTabLabelPixelSize = 14;
constexpr int kIndicatorWeight = 3;

// A raised surface in the dark scheme is the surface mixed with a little of
// the surface tint (6.5 % at the app bar's elevation of 2).
QColor appBarColor()
{
    // Each channel moves 6.5 % of the way from the surface towards the tint: a = 20, b = 100 gives
    // 20 + 5.2 = 25.2, rounded to 25.
    constexpr qreal kTintAtElevation2 = 0.065;
    const QColor s = VorelColors::kSurface;
    const QColor t = VorelColors::kSurfaceTint;
    auto mix = [](int a, int b) { return qRound(a + (b - a) * kTintAtElevation2); };
    return QColor(mix(s.red(), t.red()), mix(s.green(), t.green()), mix(s.blue(), t.blue()));
}

QString rgba(const QColor& c, qreal alpha)
{
    // The alpha is written as a fraction, so 0.08 appears as "0.08" in the style sheet.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha);
}

} // namespace

Home::Home(ProviderContainer& ref, QWidget* parent) : QWidget(parent), _ref(ref)
{
    setObjectName(QStringLiteral("Home"));
    // Started first, so the channel data begins loading before any page is built.
    _initTvChannelProvider();
    // Made before the pages, because the Device Arrangement page is given it.
    _windowManager = new QvWindowManager(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The app bar and the tab bar share the raised surface.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("HomeHeader"));
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, appBarColor());
    header->setPalette(headerPalette);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(buildAppBar());
    // Sets _tabBar, which the next line and the currentChanged connection below depend on.
    buildTabBar();
    headerLayout->addWidget(_tabBar);
    layout->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, VorelColors::kSurfaceVariant);
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    // While the link is lost and tried again, a banner says so over every page.
    _lostLinkBanner = new QLabel(this);
    _lostLinkBanner->setObjectName(QStringLiteral("HomeLostLinkBanner"));
    _lostLinkBanner->setAlignment(Qt::AlignCenter);
    _lostLinkBanner->setFixedHeight(kBannerHeight);
    _lostLinkBanner->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-weight: bold; }")
                                       .arg(VorelColors::kErrorContainer.name(), VorelColors::kOnErrorContainer.name()));
    layout->addWidget(_lostLinkBanner);
    auto showLostLink = [this](const QString& port) {
        // An empty port both clears and hides the banner; any other port shows the session's
        // lost-link text.
        _lostLinkBanner->setText(port.isEmpty() ? QString() : ConsoleSession::lostLinkText(port));
        _lostLinkBanner->setVisible(!port.isEmpty());
    };
    // The current value is applied once here; the listener only reports changes after
    // construction.
    showLostLink(ref.read(ConsoleSession::lostLinkProvider));
    _lostLinkSub = ref.listen(ConsoleSession::lostLinkProvider,
                              [showLostLink](const QString&, const QString& port) { showLostLink(port); });

    _pages = new QStackedWidget(this);
    // Placeholders make every index valid in the stack from the start; _pageWidgets tracks what
    // sits at each index so setPage can swap it out.
    for (int i = 0; i < kTabCount; ++i) {
        auto* placeholder = new QWidget(_pages);
        placeholder->setObjectName(QStringLiteral("HomePlaceholder%1").arg(i));
        _pageWidgets[static_cast<size_t>(i)] = placeholder;
        _pages->addWidget(placeholder);
    }
    layout->addWidget(_pages, 1);
    // The first frame shows the Device Arrangement page only: the other two
    // are made right after it (or at once when asked for), so the window
    // appears without waiting for pages nobody sees yet.
    _ensurePage(deviceArrangement);

    // The page is made before the stack switches to it, so the stack never shows a placeholder for
    // a chosen tab.
    connect(_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        _ensurePage(index);
        _pages->setCurrentIndex(index);
        _handleTabChange();
    });

    _initAppInfo();
    // The old-log clean-up runs detached, after the window had its first turn:
    // a timer of the window rather than a suspended coroutine, so that a window
    // closed before then leaves nothing waiting. Saves that a kill cut short
    // left their temporary files beside the settings: they go too.
    QTimer::singleShot(0, this, [] {
        QvLog::deleteFilesOlderThan();
        qvRemoveLeftoverSaveFiles(FilePathHelper::appDataFolder());
    });
}

Home::~Home() = default;

QWidget* Home::buildAppBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("HomeAppBar"));
    bar->setFixedHeight(kAppBarHeight);
    auto* row = new QHBoxLayout(bar);
    // The title spacing also serves as the bar's left and right margin.
    row->setContentsMargins(kTitleSpacing, 0, kTitleSpacing, 0);
    row->setSpacing(0);

    // The title row is top-aligned inside itself and centred in the bar.
    auto* title = new QWidget(bar);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);

    _logo = new QLabel(title);
    _logo->setObjectName(QStringLiteral("HomeLogo"));
    _logo->setFixedSize(kLogoSize);
    _logo->setScaledContents(true);
    _logo->setPixmap(QPixmap(kLogoResource));
    _logo->setCursor(Qt::PointingHandCursor);
    // Presses on the logo reach eventFilter, which turns a left press into logoPressed.
    _logo->installEventFilter(this);
    titleRow->addWidget(_logo, 0, Qt::AlignTop);
    titleRow->addSpacing(kLogoGap);

    auto* name = new QLabel(QStringLiteral("Orvane"), title);
    name->setObjectName(QStringLiteral("HomeTitle"));
    QFont font = name->font();
    font.setPixelSize(kTitlePixelSize);
    name->setFont(font);
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, VorelColors::kOnSurface);
    name->setPalette(namePalette);
    // The text's cap line sits level with the logo's top edge.
    name->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(name, 0, Qt::AlignTop);

    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addSpacing(24);

    // Simulated receivers must never pass for a real bus: a badge says so for the whole run.
    _demoBadge = new QLabel(QStringLiteral("DEMO"), bar);
    _demoBadge->setObjectName(QStringLiteral("HomeDemoBadge"));
    _demoBadge->setToolTip(QStringLiteral("Simulated receivers: nothing here is a real bus"));
    _demoBadge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-weight: bold; font-size: 13px;"
                                             " padding: 3px 10px; border-radius: 4px; }")
                                  .arg(VorelColors::kAmber.name(), VorelColors::kBackground.name()));
    row->addWidget(_demoBadge, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    _linkButton = new QToolButton(bar);
    _linkButton->setObjectName(QStringLiteral("HomeLinkButton"));
    _linkButton->setAutoRaise(true);
    _linkButton->setCursor(Qt::PointingHandCursor);
    _linkButton->setToolTip(QStringLiteral("The receiver link. Click to connect to another one."));
    _linkButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 14px; padding: 4px 8px; }")
                                   .arg(VorelColors::kOnSurfaceVariant.name()));
    connect(_linkButton, &QToolButton::clicked, this, [this] { ConnectionDialog::open(_ref, this); });
    row->addWidget(_linkButton, 0, Qt::AlignVCenter);
    // Applied now, then again whenever the link in use changes and on every scan progress update.
    _showLink();
    _linkInUseSub = _ref.listen(ConsoleSession::linkInUseProvider,
                                [this](const ConsoleLinkChoice&, const ConsoleLinkChoice&) { _showLink(); });
    _scanProgressSub = _ref.listen(VorelProviders::scanProgressProvider,
                                   [this](const VorelScanStatus&, const VorelScanStatus&) { _showLink(); });
    row->addStretch(1);
    row->addWidget(new WatchStatusLabel(_ref, bar), 0, Qt::AlignVCenter);
    row->addSpacing(10);
    row->addWidget(new WatchAlertCounter(_ref, bar), 0, Qt::AlignVCenter);
    return bar;
}

void Home::_showLink()
{
    const ConsoleLinkChoice& inUse = _ref.read(ConsoleSession::linkInUseProvider);
    // The badge is shown exactly when the link in use is a demo one.
    _demoBadge->setVisible(inUse.demo);
    const QString name = ConsoleSession::linkName(inUse);
    // An empty link name stands for no single port, shown as "All serial ports".
    _linkButton->setText(name.isEmpty() ? QStringLiteral("All serial ports") : name);
}

void Home::buildTabBar()
{
    const AppLocalizations& l10n = AppLocalizations::of();
    _tabBar = new QTabBar(this);
    _tabBar->setObjectName(QStringLiteral("HomeTabBar"));
    _tabBar->setExpanding(true);
    _tabBar->setDocumentMode(true);
    _tabBar->setDrawBase(false);
    _tabBar->setUsesScrollButtons(false);
    _tabBar->setElideMode(Qt::ElideRight);
    _tabBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Added in the order of the page enum (deviceArrangement, frequencyAnalysis, monitor), because
    // the tab index is used directly as the page index.
    _tabBar->addTab(l10n.tabDeviceArrangement());
    _tabBar->addTab(l10n.tabFrequencyAnalysis());
    _tabBar->addTab(l10n.tabMonitor());
    // The indicator spans the whole tab; the selected label takes the primary colour.
    _tabBar->setStyleSheet(
        QStringLiteral(
            "QTabBar { background: transparent; }"
            "QTabBar::tab { background: transparent; color: %1; height: %2px; padding: 0 16px;"
            " margin: 0; border: none; border-bottom: %3px solid transparent;"
            " font-size: %4px; font-weight: 500; }"
            "QTabBar::tab:hover { background: %5; }"
            "QTabBar::tab:selected { color: %6; border-bottom: %3px solid %6; }")
            .arg(VorelColors::kOnSurfaceVariant.name())
            .arg(kTabHeight - kIndicatorWeight)
            .arg(kIndicatorWeight)
            .arg(kTabLabelPixelSize)
            .arg(rgba(VorelColors::kOnSurface, 0.08))
            .arg(VorelColors::kPrimary.name()));
}

void Home::_handleTabChange()
{
    const int index = _tabBar->currentIndex();
    // -1 means no current tab, and nothing is stored then.
    if (index < 0)
        return;
    // Written only on a change, so listeners such as the Frequency Analysis page are not notified
    // twice.
    if (_ref.read(gHomeTabProvider) != index)
        _ref.set(gHomeTabProvider, index);
}

void Home::_initAppInfo()
{
    QString version = QCoreApplication::applicationVersion();
    // The build's version constant is used when the application sets no version of its own.
    if (version.isEmpty())
        version = QStringLiteral(ORVANE_VERSION);
    _versionText = QStringLiteral("Version ") + version;
}

void Home::_initTvChannelProvider()
{
    // The country list and its display names, in the language of this
    // screen; started without waiting, and only the first call does work.
    _ref.notifier(gTvChannelProvider).init(&AppLocalizations::of());
}

void Home::setHomeTabIndex(int index)
{
    // Out-of-range indices are ignored and leave the current tab as it is.
    if (index < 0 || index >= kTabCount)
        return;
    _tabBar->setCurrentIndex(index);
}

int Home::currentTabIndex() const
{
    return _tabBar->currentIndex();
}

std::function<void(int)> Home::homeTabSetter()
{
    // The pages may keep the setter after Home is gone; the guarded pointer turns such calls into
    // no-ops.
    QPointer<Home> self(this);
    return [self](int index) {
        if (self)
            self->setHomeTabIndex(index);
    };
}

void Home::_ensurePage(int index)
{
    // Each page is made at most once; out-of-range and already-made indices return at once.
    if (index < 0 || index >= kTabCount || _pageMade[static_cast<size_t>(index)])
        return;
    // Marked before construction, so a call made while the page is being built cannot start a
    // second one.
    _pageMade[static_cast<size_t>(index)] = true;
    switch (index) {
    case deviceArrangement:
        setPage(index, new DeviceArrangementPage(_ref, homeTabSetter(), _windowManager));
        break;
    case frequencyAnalysis:
        setPage(index, new FrequencyAnalysisPage(_ref, homeTabSetter()));
        break;
    case monitor:
        setPage(index, new MonitorPage(_ref));
        break;
    default:
        break;
    }
}

bool Home::event(QEvent* event)
{
    // Only the first Paint schedules the work; the zero timer runs after that paint, so the first
    // frame shows before the other pages are built.
    if (event->type() == QEvent::Paint && !_restScheduled) {
        _restScheduled = true;
        QTimer::singleShot(0, this, [this] {
            // Already-made pages are skipped by _ensurePage, so this only fills in the ones still
            // missing.
            for (int i = 0; i < kTabCount; ++i)
                _ensurePage(i);
        });
    }
    return QWidget::event(event);
}

void Home::setPage(int index, QWidget* page)
{
    if (index < 0 || index >= kTabCount || !page)
        return;
    // Marked as made even when the same page is given again, so _ensurePage never replaces a page
    // set from outside.
    _pageMade[static_cast<size_t>(index)] = true;
    QWidget* old = _pageWidgets[static_cast<size_t>(index)];
    if (old == page)
        return;
    const int shown = _pages->currentIndex();
    // Insert, remove and restore keep the shown index unchanged while the widget at that index is
    // replaced.
    _pages->insertWidget(index, page);
    _pages->removeWidget(old);
    _pageWidgets[static_cast<size_t>(index)] = page;
    _pages->setCurrentIndex(shown);
    // Deleted only after leaving the stack; a placeholder is dropped the same way as a real page.
    delete old;
}

QWidget* Home::page(int index) const
{
    // Out-of-range indices give null rather than building anything.
    if (index < 0 || index >= kTabCount)
        return nullptr;
    // A page not made yet is made now: whoever asks for it gets the real one.
    const_cast<Home*>(this)->_ensurePage(index);
    return _pageWidgets[static_cast<size_t>(index)];
}

void Home::closeEvent(QCloseEvent* event)
{
    // Whether the window actually closes is left to the window manager.
    _windowManager->handleCloseEvent(event);
}

bool Home::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _logo && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            // A left press is consumed here; every other event goes on to the default handling.
            emit logoPressed(_versionText);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

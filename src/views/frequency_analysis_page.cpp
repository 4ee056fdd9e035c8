/*
 * Builds the Frequency Analysis page: the scanner fixed at the left, and on the right a tab bar
 * above a vertically scrolling stack that holds the three tab widgets. A tab-bar change switches
 * the stack, refreshes its size hints, then writes the index into gFrAnTabProvider; the stored
 * index picks the first tab on construction. A listener on gHomeTabProvider sends the Home screen
 * back to this page when the console session says the operator must stay. Resizing narrows the
 * scanner to its compact form, and the RF Monitor tab's widget can be swapped out at run time.
 */
#include "views/frequency_analysis_page.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/vorel_colors.h"
#include "providers/console_session.h"
#include "providers/global_provider.h"
#include "providers/vorel_providers.h"
#include "views/coordination_home.h"
#include "views/freq_monitor_home.h"
#include "views/freq_spectrum_home.h"
#include "views/receiver_scanner_view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {
constexpr int kTabRadius = 8;
constexpr int kTabFontSize = 15;

// A stack is as large as its largest page: here the tab shown alone decides
// the size, so that a short tab does not scroll for the sake of a tall one.
class ShownTabStack : public QStackedWidget {
public:
    // Without this the stack's own layout would force the minimum size of its largest page onto
    // the stack, whatever the hints below return.
    ShownTabStack() { layout()->setSizeConstraint(QLayout::SetNoConstraint); }
    // Hints come from the shown page only; an empty stack reports an empty size.
    QSize sizeHint() const override { return currentWidget() ? currentWidget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override
    {
        return currentWidget() ? currentWidget()->minimumSizeHint() : QSize();
    }
    bool hasHeightForWidth() const override { return currentWidget() && currentWidget()->hasHeightForWidth(); }
    // Forwards height-for-width to the shown page, so wrapped controls get their real height; -1
    // means no preference.
    int heightForWidth(int width) const override
    {
        return currentWidget() ? currentWidget()->heightForWidth(width) : -1;
    }
};
} // namespace

// The stack's page order must follow the Tab enum, since tab-bar indices are used as stack indices
// and as the stored provider value.
FrequencyAnalysisPage::FrequencyAnalysisPage(ProviderContainer& ref, std::function<void(int)> setHomeTabIndex,
                                             QWidget* parent)
    : QWidget(parent), _ref(ref), _setHomeTabIndex(std::move(setHomeTabIndex))
{
    setObjectName(QStringLiteral("FrequencyAnalysisPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _scanner = new ReceiverScannerView(ref, ReceiverScannerMode::singleSelect, this);
    // The starting width; _fitScanner may switch it to the compact width on the first resize.
    _scanner->setFixedWidth(kScannerWidth);
    row->addWidget(_scanner);

    auto* right = new QWidget(this);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _tabBar = new QTabBar(right);
    _tabBar->setObjectName(QStringLiteral("FrequencyAnalysisTabBar"));
    _tabBar->setFixedHeight(kTabBarHeight);
    _tabBar->setDrawBase(false);
    // Tabs keep their natural width (at least 140 px from the style sheet) instead of stretching
    // across the bar.
    _tabBar->setExpanding(false);
    // Added in the order spectrum, rfMonitor, coordination, matching the enum values 0, 1 and 2.
    _tabBar->addTab(QStringLiteral("Spectrum"));
    _tabBar->addTab(QStringLiteral("RF Monitor"));
    _tabBar->addTab(QStringLiteral("Coordination"));
    // The selected tab is a grey tab with rounded top corners.
    _tabBar->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; color: %1; height: %2px;"
                                          " min-width: 140px; padding: 0 18px; border: none; font-size: %3px;"
                                          " border-top-left-radius: %4px; border-top-right-radius: %4px; }"
                                          "QTabBar::tab:selected { background: %5; color: black; }"
                                          "QTabBar::tab:hover:!selected { background: rgba(255, 255, 255, 20); }")
                               .arg(VorelColors::kOnSurface.name())
                               .arg(kTabBarHeight)
                               .arg(kTabFontSize)
                               .arg(kTabRadius)
                               .arg(kSelectedTabColor.name()));
    column->addWidget(_tabBar);

    // The tabs' controls wrap to the width beside the scanner; a window lower
    // than a tab's content scrolls it up and down, never sideways.
    auto* scroll = new QScrollArea(right);
    scroll->setObjectName(QStringLiteral("FrequencyAnalysisTabScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the stack always takes the viewport's width, which, together with
    // the horizontal bar switched off, makes the content wrap rather than scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget below reparents it into the scroll area's viewport.
    _tabView = new ShownTabStack();
    _spectrumHome = new FreqSpectrumHome(ref, tabSetter(), _tabView);
    _tabView->addWidget(_spectrumHome);
    // Second widget added, so it sits at index rfMonitor, where setRfMonitorTab and rfMonitorTab
    // look for it.
    _tabView->addWidget(_buildFreqMonitorHome());
    _coordinationHome = new CoordinationHome(ref, _tabView);
    _tabView->addWidget(_coordinationHome);
    scroll->setWidget(_tabView);
    _tabView->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    row->addWidget(right, 1);

    // Tab changes switch at once, without animation.
    connect(_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        _tabView->setCurrentIndex(index);
        _sizeToShownTab();
        _handleTabChange();
    });
    // Only a stored rfMonitor is restored; a stored coordination or any other value opens
    // Spectrum. Spectrum is already current after addTab, so that case emits no currentChanged.
    _tabBar->setCurrentIndex(_ref.read(gFrAnTabProvider) == rfMonitor ? rfMonitor : spectrum);
    // Called directly because the Spectrum case above does not go through the currentChanged
    // handler.
    _sizeToShownTab();
    _setupEventListener();
}

FrequencyAnalysisPage::~FrequencyAnalysisPage() = default;

void FrequencyAnalysisPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _fitScanner();
}

void FrequencyAnalysisPage::_fitScanner()
{
    // Decided on the page's own width: 1299 gives compact, 1300 gives the full width. Nothing is
    // reapplied while the state stays the same.
    const bool compact = width() < kCompactScannerBelow;
    if (compact == _scanner->isCompact())
        return;
    _scanner->setCompact(compact);
    _scanner->setFixedWidth(compact ? ReceiverScannerView::kCompactWidth : kScannerWidth);
}

QWidget* FrequencyAnalysisPage::_buildFreqMonitorHome()
{
    return new FreqMonitorHome(_ref, tabSetter(), _tabView);
}

void FrequencyAnalysisPage::setRfMonitorTab(QWidget* content)
{
    // Returns early on null content or on the widget already in place, so the shown widget is
    // never deleted.
    QWidget* old = _tabView->widget(rfMonitor);
    if (!content || content == old)
        return;
    const int shown = _tabView->currentIndex();
    // Inserting at index 1 pushes the old widget to index 2 until it is removed; the index shown
    // before the swap is put back afterwards.
    _tabView->insertWidget(rfMonitor, content);
    _tabView->removeWidget(old);
    _tabView->setCurrentIndex(shown);
    // Deleted only after it has left the stack, so the stack never holds a dangling pointer.
    delete old;
    _sizeToShownTab();
}

// The stack's hints follow the shown tab, so the scroll area must be told they changed after every
// switch or swap.
void FrequencyAnalysisPage::_sizeToShownTab() { _tabView->updateGeometry(); }

QWidget* FrequencyAnalysisPage::rfMonitorTab() const { return _tabView->widget(rfMonitor); }

void FrequencyAnalysisPage::_handleTabChange()
{
    const int index = _tabBar->currentIndex();
    // -1 means no current tab. Writing only on a real change keeps listeners such as the tab
    // watches from being notified of a value they already hold.
    if (index >= 0 && _ref.read(gFrAnTabProvider) != index)
        _ref.set(gFrAnTabProvider, index);
}

void FrequencyAnalysisPage::setTabIndex(int index)
{
    // Any other index is ignored and the current tab stays.
    if (index == spectrum || index == rfMonitor || index == coordination)
        _tabBar->setCurrentIndex(index);
}

int FrequencyAnalysisPage::tabIndex() const { return _tabBar->currentIndex(); }

std::function<void(int)> FrequencyAnalysisPage::tabSetter()
{
    // The tabs may call the setter after the page is destroyed; the guarded pointer then turns the
    // call into a no-op.
    QPointer<FrequencyAnalysisPage> self(this);
    return [self](int index) {
        if (self)
            self->setTabIndex(index);
    };
}

void FrequencyAnalysisPage::_setupEventListener()
{
    // A previous value of frequencyAnalysis means the operator has just left this page.
    _homeTabSub = _ref.listen(gHomeTabProvider, [this](const int& previous, const int&) {
        if (previous == HomeTab::frequencyAnalysis)
            _goBackTabWhileSpectrumRunning();
    });
}

void FrequencyAnalysisPage::_goBackTabWhileSpectrumRunning()
{
    const int address = _ref.read(gSelectedAddressProvider);
    // Stays quiet unless the session reports that the selected address must keep the operator
    // here.
    if (!ConsoleSession::of(_ref).keepsOperatorOnFrequencyAnalysis(address))
        return;
    QvSnackBar::showWarning(this, AppLocalizations::of().cannotGoToOtherPage(), kWarningMs);
    // The setter is optional; without it only the warning is shown.
    if (_setHomeTabIndex)
        _setHomeTabIndex(HomeTab::frequencyAnalysis);
}

#pragma once

#include "utils/listeners.h"

#include <QWidget>

#include <functional>

class ProviderContainer;
class QStackedWidget;
class QTabBar;
class ReceiverScannerView;
class FreqSpectrumHome;
class CoordinationHome;

// The "Frequency Analysis" page: the single-select receiver scanner on the
// left and, on the right, the tabs "Spectrum", "RF Monitor" and "Coordination". While a sweep
// or an RF recording of the selected address runs, the operator is kept on
// this page and on its tab.
class FrequencyAnalysisPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { spectrum = 0, rfMonitor = 1, coordination = 2 };
    static constexpr int kScannerWidth = 386;
    // Below this width the scanner list narrows to its compact form, so that
    // the tabs keep their controls on screen.
    static constexpr int kCompactScannerBelow = 1300;
    static constexpr int kTabBarHeight = 48;
    static constexpr int kWarningMs = 2000;
    static inline const QColor kSelectedTabColor = QColor::fromRgba(0xFFB7B7B7);

    // `setHomeTabIndex` brings the Home screen back to a tab.
    FrequencyAnalysisPage(ProviderContainer& ref, std::function<void(int)> setHomeTabIndex, QWidget* parent = nullptr);
    ~FrequencyAnalysisPage() override;

    // Switches to tab 0 (Spectrum), 1 (RF Monitor) or 2 (Coordination); gFrAnTabProvider follows.
    void setTabIndex(int index);
    int tabIndex() const;
    // What the tabs are given to switch tabs; safe after the page is gone.
    std::function<void(int)> tabSetter();

    // The RF Monitor tab's content: the widget given here takes the tab's
    // place (the previous one is deleted).
    void setRfMonitorTab(QWidget* content);
    QWidget* rfMonitorTab() const;

    ReceiverScannerView* scanner() const { return _scanner; }
    FreqSpectrumHome* spectrumHome() const { return _spectrumHome; }
    CoordinationHome* coordinationHome() const { return _coordinationHome; }
    QTabBar* tabBar() const { return _tabBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fitScanner();
    void _sizeToShownTab();
    void _handleTabChange();
    void _setupEventListener();
    void _goBackTabWhileSpectrumRunning();
    QWidget* _buildFreqMonitorHome();

    ProviderContainer& _ref;
    std::function<void(int)> _setHomeTabIndex;
    ReceiverScannerView* _scanner = nullptr;
    QTabBar* _tabBar = nullptr;
    QStackedWidget* _tabView = nullptr;
    FreqSpectrumHome* _spectrumHome = nullptr;
    CoordinationHome* _coordinationHome = nullptr;
    Subscription _homeTabSub;
};

#pragma once

#include "models/rx_channel_info.h"
#include "utils/listeners.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class ProviderContainer;
class QAbstractButton;
class QGraphicsOpacityEffect;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class QvReorderableWrap;
class ReceiverScannerView;
class MonitorChannelWidget;

// The end drawer of the Monitor page: a scrim over the page and a 386-wide
// panel sliding in from the right edge. A click on the scrim or Escape closes it.
class MonitorEndDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 386;
    static constexpr int kSlideMs = 250;

    explicit MonitorEndDrawer(QWidget* parent);
    void setPanelContent(QWidget* content);
    QWidget* panel() const { return _panel; }

    void open();
    void close();
    bool isOpen() const { return _open; }

signals:
    void openedChanged(bool open);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place(qreal shown);

    QWidget* _panel;
    QVariantAnimation* _slide;
    qreal _shown = 0; // 0 closed .. 1 open
    bool _open = false;
};

// The "Monitor" tab: one strip per chosen channel, wrapping onto new lines and
// reorderable by dragging; "Sort By Address" and the drawer button float over
// it and fade after 5 s without mouse movement, when the pointer hides too.
class MonitorPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHideButtonsMs = 5000;
    // New strips made in one pass of the event loop (about a millisecond each).
    static constexpr int kStripsPerPass = 8;
    static constexpr int kOpenDrawerDelayMs = 200;
    static constexpr qreal kFadedOpacity = 0.2;
    static constexpr int kFadeMs = 250;
    static constexpr int kSortButtonRight = 90;
    static constexpr int kSortButtonBottom = 28;
    static constexpr int kFabSize = 56;
    static constexpr int kFabMargin = 16;
    static constexpr int kItemMargin = 10;

    explicit MonitorPage(ProviderContainer& ref, QWidget* parent = nullptr);
    ~MonitorPage() override;

    bool isDrawerOpen() const;
    void openEndDrawer();
    void closeEndDrawer();

    bool buttonsShown() const { return _showButtons; }
    QAbstractButton* sortButton() const { return _sortButton; }
    QAbstractButton* drawerButton() const { return _fab; }
    QvReorderableWrap* strips() const { return _wrap; }
    QScrollArea* body() const { return _scroll; }
    MonitorEndDrawer* drawer() const { return _drawer; }
    ReceiverScannerView* drawerScanner() const { return _drawerScanner; }
    MonitorChannelWidget* stripAt(int index) const;
    int stripCount() const;
    bool sortIconChecked() const { return _sortIconChecked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void _setupEventListener();
    void _startHideButtonTimer();
    // Shows the chosen list. A list that brings many new strips (a rescan
    // choosing every channel) is built a few strips per pass of the event loop,
    // so the window keeps answering while 64 strips are made.
    void _buildReorderableChannelWidgets(bool all = false);
    void onMouseMoved();
    void setShowButtons(bool show);
    void maybeOpenDrawer();
    void placeFloatingButtons();
    void updateSortIcon();
    void onReorder(int oldIndex, int newIndex);

    ProviderContainer& _ref;
    bool _openDrawerOnBuild = true;
    bool _listWasEmptied = false;
    QTimer* _hideButtonTimer = nullptr;
    bool _showButtons = true;

    QScrollArea* _scroll = nullptr;
    QvReorderableWrap* _wrap = nullptr;
    QAbstractButton* _sortButton = nullptr;
    QAbstractButton* _fab = nullptr;
    QGraphicsOpacityEffect* _sortOpacity = nullptr;
    QGraphicsOpacityEffect* _fabOpacity = nullptr;
    QVariantAnimation* _fade = nullptr;
    MonitorEndDrawer* _drawer = nullptr;
    ReceiverScannerView* _drawerScanner = nullptr;
    QTimer* _openDrawerTimer = nullptr;
    bool _sortIconChecked = true;
    bool _filterInstalled = false;
    std::vector<int> _shownList;
    std::uint64_t _shownRevision = 0;
    bool _buildPending = false;

    Subscription _rowsSub;
    Subscription _monitorSub;
};

#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"
#include "utils/state_cell.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>

class ProviderContainer;

class QHBoxLayout;
class QTimer;
class QVBoxLayout;
class QvAddressLabel;
class QvBlinkingButton;
class QvKitButton;
class QvVerticalBatteryLevelBar;
class QvVerticalIntervalProgressBar;
class Receiver;

// One channel slot of a receiver in a rack: binds a bus address to the slot
// (a press on the address label offers the free addresses), shows the bound
// channel's RF, AF and battery meters, and offers DUV targeting and the control
// dialog ("..."). It polls its channel only while the Device Arrangement tab is
// shown and no other channel's control dialog is open. A bound address that is
// not on the bus is shown on dark red and looked for every 2 s.
class RxChannelWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeftMargin = 10;
    static constexpr qreal kHeightFactor = 0.65;
    static constexpr qreal kComponentFactor = 0.24;
    static constexpr qreal kPaddingFactor = 0.14; // of componentWidth
    static constexpr qreal kRfBlockFactor = 0.106;
    static constexpr qreal kBatteryBlockFactor = 0.075;
    static constexpr qreal kMicFactor = 0.07;
    static constexpr int kMeterBlocks = 6;
    static constexpr int kDeviceCheckMs = 2000;
    static constexpr int kNoChannelMessageMs = 2000;
    static constexpr qreal kCornerRadius = 4;
    static inline const QColor kBackground = QColor::fromRgba(0xFF41484A);
    static inline const QColor kDividerColor = QColor::fromRgba(0xFF848485);

    // Tile width for a window width: four tiles fill the area beside the scanner.
    static qreal tileWidthFor(int windowWidth);

    RxChannelWidget(ProviderContainer& ref, std::weak_ptr<Receiver> receiver, int slotIndex, qreal tileWidth,
                    QWidget* parent = nullptr);
    ~RxChannelWidget() override;

    // The slot's address in the model, or 0 (receiver gone, empty slot, or a
    // value from a file that is no bus address).
    int getAddress() const;
    // The found addresses not bound in any slot of the arrangement.
    QList<int> getAvailableChannelList() const;
    // Binds `address` (0: empties the slot).
    void doSelectChannel(int address);

    void setTileWidth(qreal tileWidth);
    qreal tileWidth() const { return _w; }
    qreal componentWidth() const { return _w * kComponentFactor; }
    int slotIndex() const { return _slotIndex; }

    // What the tile shows now (for tests and screenshots).
    int shownAddress() const { return rxAddressProvider.value(); }
    QvAddressLabel* addressLabel() const { return _addressLabel; }
    bool isShownOffline() const { return _offline; }
    bool metersShown() const;
    QvBlinkingButton* duvButton() const { return _duvButton; }
    QvKitButton* moreButton() const { return _moreButton; }
    QvVerticalIntervalProgressBar* rfMeter() const { return _rfMeter; }
    QvVerticalIntervalProgressBar* afMeter() const { return _afMeter; }
    QvVerticalBatteryLevelBar* baMeter() const { return _baMeter; }
    QMenu* addressMenu() const { return _menu; }
    bool isDeviceCheckRunning() const { return _checkTimer != nullptr; }
    int deviceCheckTicks() const { return _checkTicks; }

    // `rxAddressProvider`: the slot's address as this tile knows it.
    StateCell<int> rxAddressProvider{0};

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build();
    void _setupEventListener(int address);
    void _bindHolder(const std::shared_ptr<ChannelNotifierHolder>& holder);
    void _createContent();
    void _createBoundParts();
    void _applyState();
    void _showMeters();
    void _showButtons();
    void _onAddressPressed(const QPoint& globalPos);
    // An empty slot with nothing left to offer (every found address bound) is
    // shown disabled instead of opening an empty menu.
    void _updateAddressEnabled();
    void _startCheckDeviceChannel();
    void _stopCheckDeviceChannel();
    void _onDeviceCheckTick();
    VorelChannelNotifier* _notifier() const;
    bool _tabShown() const;
    void _startMonitoring();
    void _stopMonitoring(int address);

    ProviderContainer& _ref;
    std::weak_ptr<Receiver> _receiver;
    const int _slotIndex;
    qreal _w;

    std::shared_ptr<ChannelNotifierHolder> _holder;
    bool _offline = true;
    std::unique_ptr<Selector<bool>> _offlineSel;
    std::unique_ptr<Selector<int>> _rfSel;
    std::unique_ptr<Selector<int>> _afSel;
    std::unique_ptr<Selector<int>> _baSel;
    std::unique_ptr<Selector<bool>> _duvingSel;
    Subscription _addressSub;
    Subscription _tabSub;
    Subscription _dialogSub;
    Subscription _busySub;
    Subscription _rowsSub;
    Subscription _disposedSub;
    Subscription _bindingsSub;

    QTimer* _checkTimer = nullptr;
    int _checkTicks = 0;

    QWidget* _content = nullptr;
    QHBoxLayout* _rowLayout = nullptr;
    QWidget* _left = nullptr;
    QVBoxLayout* _leftLayout = nullptr;
    QvAddressLabel* _addressLabel = nullptr;
    QWidget* _buttonColumn = nullptr;
    QvBlinkingButton* _duvButton = nullptr;
    QvKitButton* _moreButton = nullptr;
    QWidget* _meterPart = nullptr;
    QvVerticalIntervalProgressBar* _rfMeter = nullptr;
    QvVerticalIntervalProgressBar* _afMeter = nullptr;
    QvVerticalBatteryLevelBar* _baMeter = nullptr;
    QPointer<QMenu> _menu;
};

#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"
#include "utils/state_cell.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <tuple>
#include <vector>

class ProviderContainer;
class QLabel;
class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;
class QvVerticalSmoothProgressBar;
class QvVerticalIntervalProgressBar;
class QvVerticalBatteryLevelBar;

// One vertical strip of the Monitor page: address and name, frequency with
// group/channel, the RF, AF and battery meters, mute and "More…". It keeps no
// channel state of its own: it watches the channel's notifier value by value,
// so a new reading repaints only the part that shows it.
class MonitorChannelWidget : public QWidget {
    Q_OBJECT
public:
    // Sizes as the design gives them (logical pixels).
    static constexpr qreal kWidth = 160;
    static constexpr qreal kHeight = 324.8;
    static constexpr qreal kHeaderHeight = 35.2;
    static constexpr qreal kInfoHeight = 57.6;
    static constexpr qreal kMeterSize = 28.8;
    static constexpr qreal kGapSmall = 2.88;
    static constexpr qreal kGap = 5.76;
    static constexpr qreal kMoreHeight = 33;
    static constexpr qreal kCornerRadius = 6;
    static constexpr int kHeaderFontSize = 20;
    // A name never shrinks below a size read at a glance: one that still does
    // not fit (the widest six characters beside a badge) is shortened with
    // "…" and shows whole in its tooltip.
    static constexpr int kMinNameFontSize = 15;
    static constexpr int kHeaderSideMargin = 4;
    static constexpr int kHeaderSpacing = 10;
    static inline const QColor kBackground = QColor::fromRgba(0xFF41484A);
    static inline const QColor kInfoBackground = QColor::fromRgba(0xFF20292C);
    static inline const QColor kDividerColor = QColor::fromRgba(0xFF848485);
    static inline const QColor kOfflineRed = QColor::fromRgba(0xFFF44336);
    static inline const QColor kAntennaOn = QColor::fromRgba(0xFF4CAF50);
    static inline const QColor kAntennaOff = QColor::fromRgba(0xFF9E9E9E);

    MonitorChannelWidget(ProviderContainer& ref, int address, QWidget* parent = nullptr);
    ~MonitorChannelWidget() override;

    int address() const { return _address; }

    // What the strip shows now (for tests and the benchmark).
    QString addressText() const;
    QString nameText() const;
    QLabel* nameLabel() const { return _nameLabel; }
    QString frequencyText() const;
    QString groupChannelText() const;
    bool addressShownOffline() const { return _shownOffline; }
    int rfBarCount() const { return static_cast<int>(_rfBars.size()); }
    QAbstractButton* moreButton() const { return _moreButton; }
    QWidget* muteButton() const { return _muteButton; }
    const std::vector<QvVerticalSmoothProgressBar*>& rfBars() const { return _rfBars; }
    QvVerticalIntervalProgressBar* afBar() const { return _afBar; }
    QvVerticalBatteryLevelBar* baBar() const { return _baBar; }
    QWidget* antennaSquare(int index) const { return _antennaSquares[index]; }
    bool antennaSquareOn(int index) const { return _antennaOn[index]; }

    // The notifier shown, or null when the channel is not present.
    VorelChannelNotifier* notifier() const;

    QSize sizeHint() const override;

    // Formats shared with the tests.
    static QString formatFrequency(double mhz);
    static QString formatGroupChannel(bool userDefined, int group, int channel);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void _setupEventListener(ProviderContainer& ref, int address);
    QWidget* _buildRfBarGroup(qreal size);
    void _buildRfBarDuv8Group(qreal size);
    void _buildRfBarDuv7Group(qreal size);
    void _addRfBar(qreal size);
    QWidget* _buildAfBarGroup(qreal size);
    QWidget* _buildBaBarGroup(qreal size);
    QLabel* _buildBarTitle(const QString& text, qreal width);
    void _endBarColumn(QVBoxLayout* col, QWidget* meter, const QString& title, qreal size);
    QAbstractButton* _buildMoreButton(qreal width, qreal height);

    // (Re)binds to the channel's current holder; returns whether it changed.
    bool bindHolder();
    void applyMonitoringRule();
    void refreshAll();
    void updateAddressColour();
    void updateName();
    void fitName();
    void updateFrequency();
    void updateGroupChannel();
    void updateRf();
    void updateAntenna();
    void updateAf();
    void updateBattery();
    void updateMute();
    void updateMore();
    void rebuildRfBars();
    bool isOffline() const;
    bool isBusy() const;
    VorelModel rfLayoutModel() const;

    ProviderContainer& _ref;
    const int _address;
    std::shared_ptr<ChannelNotifierHolder> _holder;
    std::weak_ptr<VorelChannelNotifier> _notifier;

    // One watcher per shown value.
    std::unique_ptr<Selector<bool>> _offlineSel;
    std::unique_ptr<Selector<QString>> _nameSel;
    std::unique_ptr<Selector<double>> _freqSel;
    std::unique_ptr<Selector<std::tuple<bool, int, int>>> _grChSel;
    std::unique_ptr<Selector<std::tuple<double, double, double, int>>> _rfSel;
    std::unique_ptr<Selector<std::tuple<VorelAntenna, bool>>> _antennaSel;
    std::unique_ptr<Selector<int>> _afSel;
    std::unique_ptr<Selector<int>> _baSel;
    std::unique_ptr<Selector<std::tuple<bool, bool>>> _muteSel;
    std::unique_ptr<Selector<VorelModel>> _modelSel;
    Subscription _tabSub;
    Subscription _dialogSub;
    Subscription _busySub;
    Subscription _rowsSub;
    Subscription _disposedSub;

    QHBoxLayout* _headerRow = nullptr;
    QPointer<QWidget> _badge;
    QLabel* _addressLabel = nullptr;
    QLabel* _nameLabel = nullptr;
    QString _fullName; // the receiver's name; the label may show it shortened
    QLabel* _freqLabel = nullptr;
    QLabel* _grChLabel = nullptr;
    QWidget* _rfBarBox = nullptr;
    QHBoxLayout* _rfBarLayout = nullptr;
    std::vector<QvVerticalSmoothProgressBar*> _rfBars;
    VorelModel _rfLayout = VorelModel::unknown;
    QWidget* _antennaSquares[2] = {nullptr, nullptr};
    bool _antennaOn[2] = {false, false};
    QvVerticalIntervalProgressBar* _afBar = nullptr;
    QvVerticalBatteryLevelBar* _baBar = nullptr;
    QWidget* _muteButton = nullptr;
    QAbstractButton* _moreButton = nullptr;
    bool _shownOffline = false;
    bool _monitoring = false;
};

#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"
#include "vorel_connect/vorel_channel.h"

#include <QDialog>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class FittedValueText;
class FixedFrame;
class FrequencyEditor;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class QvAddressLabel;
class QvMuteButton;
class QvVerticalBatteryLevelBar;
class QvVerticalIntervalProgressBar;

// The modal dialog in which the operator watches and retunes one radio channel,
// the one at a bus address. It keeps no channel state of its own: every value
// comes from the channel's VorelChannelNotifier, every control calls one of its
// operations, and each widget is updated only when the value it shows changes.
//
// The layout is fixed when the dialog opens: DUV-8 receivers get the taller
// frame with the EQ / antenna / encryption row, every other model the short one.
class VorelChannelControlDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr double kDialogWidth = 440;
    static constexpr double kDialogHeight = 620;
    static constexpr double kDialogHeightDuv8 = 750;
    static constexpr double kCornerRadius = 12;
    static constexpr double kInnerMargin = 6;
    static inline const QString kMonitoringTag = QStringLiteral("ControlDialog");

    VorelChannelControlDialog(ProviderContainer& ref, int address, VorelModel model, QWidget* parent = nullptr);
    ~VorelChannelControlDialog() override;

    // Opens the control dialog of the channel at `address` modally over
    // `context` and completes when it has closed. Nothing opens when no channel
    // is registered there. gCtrlDialogAddressProvider holds the address while
    // the dialog is open.
    static QCoro::Task<> show(QWidget* context, ProviderContainer& ref, int address);

    int address() const { return _address; }
    VorelModel model() const { return _model; }
    double dialogWidth() const { return _dialogWidth; }
    double dialogHeight() const { return _dialogHeight; }

    // Retune by preset; each is started without waiting for the receiver.
    void groupUp();
    void groupDown();
    void channelUp();
    void channelDown();

    // True while a long operation runs on any channel.
    bool _isBusy() const;

    // Every way of closing (close button, Escape, window close) stops the
    // dialog's level polling before the dialog goes.
    void done(int result) override;

    // The places kept for the channel settings controls (squelch column, name,
    // TV box, DUV group and, on DUV-8 receivers, the EQ / antenna / encryption
    // row). Each is an empty container of the right size until they are filled.
    QWidget* nameSlot() const { return _nameSlot; }
    QWidget* tvSlot() const { return _tvSlot; }
    QWidget* duvSlot() const { return _duvSlot; }
    QWidget* sqSlot() const { return _sqSlot; }
    QWidget* duv8SettingsSlot() const { return _duv8SettingsSlot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _determineDialogSize();
    void _buildFrame();
    QWidget* _buildUpperBlock();
    QWidget* _buildAdjustGroup(const QString& title, FittedValueText*& valueLabel, QAbstractButton*& upButton,
                               QAbstractButton*& downButton, void (VorelChannelControlDialog::*onUp)(),
                               void (VorelChannelControlDialog::*onDown)());
    QWidget* _buildFrequencyGroup();
    QWidget* _buildFixedFrame(const QString& label, const QString& value);
    QWidget* _buildMeterRow();
    QWidget* _buildRfBarForModel8();
    QWidget* _buildRfBarForAnalogModel();
    QWidget* _buildRfScale();
    QWidget* _buildRfPhase(int indent);
    QWidget* _buildAfBar();
    QWidget* _buildBaBar();
    QWidget* _createBarTitle(const QString& text, int rightMargin = 0);

    // Looks the holder up again (at opening and whenever the found-channel
    // list changes), registers the monitoring tag and watches its values.
    void _bindHolder();
    VorelChannelNotifier* _notifier() const;

    void _showOffline(bool offline);
    void _showGroupAndChannel(int group, int channel, bool userDefined);
    void _showFrequency(double frequency);
    void _showRange(double minimum, double maximum);
    void _showRf(int levelA, int levelB);
    void _showAntennaPhase(VorelAntenna phase);
    void _showAf(int level);
    void _showBattery(int level);
    void _showMute(bool muted);
    void _showFirmware(const QString& firmware);
    void _applyBusy(bool busy);

    void _onFreqEditorFocusChanged(bool hasFocus);
    void _revertEditorFrequency(double frequency);
    void _toggleMute();
    void _frequencyUp();
    void _frequencyDown();

    ProviderContainer& _ref;
    const int _address;
    const VorelModel _model;
    double _dialogWidth = kDialogWidth;
    double _dialogHeight = kDialogHeight;

    std::shared_ptr<ChannelNotifierHolder> _holder;
    std::vector<std::shared_ptr<void>> _watches; // selectors on _holder's notifier; die before it
    Subscription _busySub;
    Subscription _listSub;

    // Widgets that show values.
    QvAddressLabel* _addressLabel = nullptr;
    FittedValueText* _groupValue = nullptr;
    FittedValueText* _channelValue = nullptr;
    QAbstractButton* _groupUp = nullptr;
    QAbstractButton* _groupDown = nullptr;
    QAbstractButton* _channelUp = nullptr;
    QAbstractButton* _channelDown = nullptr;
    FrequencyEditor* _freqEditor = nullptr;
    QLabel* _rangeText = nullptr;
    QAbstractButton* _freqUp = nullptr;
    QAbstractButton* _freqDown = nullptr;
    FixedFrame* _firmwareValue = nullptr;
    QvVerticalIntervalProgressBar* _rfMeterA = nullptr;
    QvVerticalIntervalProgressBar* _rfMeterB = nullptr; // none on DUV-8
    QLabel* _antennaA = nullptr;
    QLabel* _antennaB = nullptr;
    QvVerticalIntervalProgressBar* _afMeter = nullptr;
    QvVerticalBatteryLevelBar* _baMeter = nullptr;
    QvMuteButton* _muteButton = nullptr;

    QWidget* _nameSlot = nullptr;
    QWidget* _tvSlot = nullptr;
    QWidget* _duvSlot = nullptr;
    QWidget* _sqSlot = nullptr;
    QWidget* _duv8SettingsSlot = nullptr;

    bool _monitoring = false; // the dialog's tag is registered with _holder
    bool _offline = true;
    bool _muted = false;
    bool _busy = false;
};

#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"
#include "providers/vorel_channel_notifier.h"

#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class AntennaChoiceButton;
class CommitLineEdit;
class ControlledSwitch;
class DuvProgressLine;
class FittedValueText;
class FixedFrame;
class FrequencyEditor;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class QvAddressLabel;
class QvBlinkingButton;
class TvChannelNotifier;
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
//
// Beside the channel's own settings, the "TV" box shows the TV channel of the
// chosen country's plan that covers the tuned frequency (TvChannelNotifier),
// with that TV channel's edges as its tooltip; a press on it opens the
// country menu.
class VorelChannelControlDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr double kDialogWidth = 440;
    static constexpr double kDialogHeight = 620;
    static constexpr double kDialogHeightDuv8 = 750;
    static constexpr double kCornerRadius = 12;
    static constexpr double kInnerMargin = 6;
    static inline const QString& kMonitoringTag = VorelChannelNotifier::kTagControlDialog;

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

    // The EQ / antenna / encryption row of DUV-8 receivers; null for other models.
    QWidget* duv8SettingsRow() const { return _duv8SettingsRow; }
    // The country menu while it is open, else null.
    QMenu* countryMenu() const { return _countryMenu; }
    // The line under the meters that confirms a name or frequency written from
    // the dialog ("Name written to 05"); empty again after kWriteStatusMs.
    QLabel* writeStatusLabel() const { return _writeStatus; }
    static constexpr int kWriteStatusMs = 4000;

    static constexpr int kTvFeedDelayMs = 50;
    static constexpr qreal kSqButtonSize = 27;
    static constexpr int kNameMaxLength = 6;
    static constexpr qreal kNameFontSize = 42;
    static constexpr QPoint kCountryMenuOffset{-60, 30};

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

    // Channel settings.
    QWidget* _buildSqBar();
    QWidget* _buildNameGroup();
    QWidget* _buildTvChannel();
    QWidget* _buildDuvGroup();
    QWidget* _buildDuv8Row();
    QWidget* _buildEqForModel8();
    QWidget* _buildAntennaForModel8();
    AntennaChoiceButton* _buildAntennaButton(const QString& label, QSizeF size, VorelAntenna antenna);
    QWidget* _buildEncryptionForModel8();
    void _onNameEditorFocusChanged(bool hasFocus);
    QCoro::Task<> _renameAndShow(QString text);
    QCoro::Task<> _setFrequencyAndConfirm(double frequency);
    void _confirmWrite(const QString& text);
    void _onTapDownTvChannel(const QPoint& position);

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
    void _showSq(int level);
    void _showName(const QString& name);
    void _showTvChannel();
    void _showDuving(bool duving);
    void _showEq(int eq);
    void _showAntenna(VorelAntenna antenna);
    void _showEncryption(bool on);
    void _bindTvChannel();

    void _onFreqEditorFocusChanged(bool hasFocus);
    void _revertEditorFrequency(double frequency);
    void _toggleMute();
    void _frequencyUp();
    void _frequencyDown();

    void _stepSq(bool up);
    void _stepEq(bool up);
    void _eqUp() { _stepEq(true); }
    void _eqDown() { _stepEq(false); }
    void _setAntenna(VorelAntenna antenna);
    void _toggleEncryption();
    void _duv();

    ProviderContainer& _ref;
    const int _address;
    const VorelModel _model;
    double _dialogWidth = kDialogWidth;
    double _dialogHeight = kDialogHeight;

    std::shared_ptr<ChannelNotifierHolder> _holder;
    std::vector<std::shared_ptr<void>> _watches; // selectors on _holder's notifier; die before it
    Subscription _busySub;
    Subscription _listSub;
    Subscription _disposedSub;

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
    QLabel* _writeStatus = nullptr;
    QTimer* _writeStatusTimer = nullptr;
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

    QvVerticalIntervalProgressBar* _sqMeter = nullptr;
    QAbstractButton* _sqUp = nullptr;
    QAbstractButton* _sqDown = nullptr;
    CommitLineEdit* _nameEditor = nullptr;
    QString _lastKnownName;
    FixedFrame* _tvBox = nullptr;
    QPointer<QMenu> _countryMenu;
    QvBlinkingButton* _duvButton = nullptr;
    DuvProgressLine* _duvLine = nullptr;
    QWidget* _duv8SettingsRow = nullptr; // DUV-8 only, like the widgets below
    QWidget* _eqBox = nullptr;
    QWidget* _eqPlaceholder = nullptr;
    FittedValueText* _eqValue = nullptr;
    QAbstractButton* _eqUpButton = nullptr;
    QAbstractButton* _eqDownButton = nullptr;
    std::vector<std::pair<VorelAntenna, AntennaChoiceButton*>> _antennaButtons;
    ControlledSwitch* _encryptionSwitch = nullptr;

    TvChannelNotifier* _tv = nullptr;
    std::shared_ptr<void> _tvWatch; // the TV box's watch on _tv

    bool _monitoring = false; // the dialog's tag is registered with _holder
    bool _offline = true;
    bool _muted = false;
    bool _busy = false;
};

#pragma once

#include "providers/long_operations.h"
#include "providers/spectrum_types.h"
#include "utils/state_cell.h"
#include "vorel_connect/vorel_channel.h"
#include "vorel_connect/vorel_sweep.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The observable state of one radio channel at one bus address. Views watch
// its fields (through addListener / a Selector) and call its operations; the
// operations turn into commands on the link. One exists per found address, held
// by VorelProviders (always through a shared_ptr).
//
// Level polling runs while at least one caller holds a monitoring tag. All
// coroutines below end quietly when the notifier is destroyed while they wait.
class VorelChannelNotifier : public ChangeNotifier, public std::enable_shared_from_this<VorelChannelNotifier> {
public:
    // Monitoring tags of the callers that ask for level polling.
    static inline const QString kTagControlDialog = QStringLiteral("ControlDialog");
    static inline const QString kTagMonitorChannelWidget = QStringLiteral("MonitorChannelWidget");
    static inline const QString kTagRxChannelWidget = QStringLiteral("RxChannelWidget");

    // `longOperations` hands out the busy, DUV and location-check addresses
    // (one of each in the whole console); without it no long operation starts.
    explicit VorelChannelNotifier(std::weak_ptr<VorelChannel> weakVorelChannel,
                                  std::weak_ptr<LongOperations> longOperations = {});
    ~VorelChannelNotifier() override;

    // ---- fields (read by the views; written only by the operations) ----
    std::weak_ptr<VorelChannel> weakVorelChannel;
    QString addressText;
    VorelModel model = VorelModel::unknown;
    bool isDisposed = false;
    bool isBusy = false;
    QString name;
    double frequency = 0;
    double minFrequency = 0;
    double maxFrequency = 0;
    bool scanListInitDone = false;
    std::set<QString> monitoringTags;
    int sqLevel = -1;
    double sqThresholdDbuv = 0;
    bool isUserDefinedFrequency = false;
    int group = 0;
    int channel = 0;
    bool isMute = false;
    VorelAntenna antenna = VorelAntenna::phase;
    int afLevel = 0;
    int batteryLevel = 0;
    int rfLevelA = 0;
    int rfLevelB = 0;
    double rfDbuvA = 0;
    double rfDbuvB = 0;
    VorelAntenna antennaPhase = VorelAntenna::phase;
    bool isOffline = false;
    int adcFailCount = 0;
    bool isEncryption = false;
    int eq = 0;
    int maxEq = 0;

    // Whether the level polling loop is active (its timer is armed or a read
    // of the loop is in flight).
    bool isPolling() const { return _adcArmed; }
    // Whether a frequency read-back is pending.
    bool hasPendingCorrection() const { return _correctionTimer != nullptr; }

    // ---- monitoring ----
    QCoro::Task<> startMonitoring(QString tag);
    void stopMonitoring(const QString& tag);
    void forceStopMonitoring();
    QCoro::Task<> initForScanList();
    void toggleMute();
    // True when the level is in place: written and answered, or nothing to write.
    QCoro::Task<bool> setSqLevel(int level, bool writeToDevice);
    void dispose();

    // ---- control operations ----
    // `logged`: the write goes to the event log as "frequency" (a caller
    // that logs the write its own way passes false).
    QCoro::Task<bool> setFrequency(double frequency, bool logged = true);
    void frequencyUp();
    void frequencyDown();
    QCoro::Task<bool> setGroupAndChannel(int group, int channel);
    void groupUp();
    void groupDown();
    void channelUp();
    void channelDown();
    void increaseSQ();
    void reduceSQ();
    void eqUp();
    void eqDown();
    void setAntenna(VorelAntenna antenna);
    void toggleEncryption();
    QCoro::Task<> rename(QString name);
    // Both hold the busy address for their whole run, so that every view
    // locks its long-operation controls.
    QCoro::Task<> duv();
    bool isDUVing() const;
    QCoro::Task<> checkLocation();

    // ---- internal steps (public for the spectrum operations and tests) ----
    void _startUpdateAdc();
    void _stopUpdateAdc();
    void _updateAdcAfter(int ms);
    QCoro::Task<> _updateAdc(std::shared_ptr<VorelChannel> channel);
    void _setOffline(bool offline);
    VorelAntenna _getAntennaPhase() const;
    void _startBusy();
    void _stopBusy();
    QCoro::Task<> _setMute(bool mute);
    QCoro::Task<> _syncMuteStatus(std::shared_ptr<VorelChannel> channel);
    QCoro::Task<> _refreshSQ(std::shared_ptr<VorelChannel> channel);
    QCoro::Task<> _initForMonitor(std::shared_ptr<VorelChannel> channel);
    QCoro::Task<> _initForControlDialog(std::shared_ptr<VorelChannel> channel);
    void _forceStopBeforeDispose();
    // Lets go of the DUV / location-check address of an operation running here.
    void _releaseLongOperation();
    void _notifyListenersIfNotDisposed();
    // Hands the reading just made to the show watch (LevelSampleFeed).
    void _publishLevelSample() const;
    // Tells the show watch's event log of an operator write that changed the channel.
    void _publishWrite(const QString& what, const QString& value) const;

    void _correctFrequencyAfter();
    void _cancelCorrectionTimer();
    QCoro::Task<> _corretFrequency();
    // Around every group or channel step: a refused step puts back what the
    // receiver last confirmed (group, channel, free-frequency flag, frequency).
    bool _beginTuningStep();
    void _endTuningStep(const VorelChannel& ch, bool written);
    QCoro::Task<> _setGroup(int group);
    QCoro::Task<> _setChannel(int channel);
    QCoro::Task<> _setEQ(int eq);
    QCoro::Task<> _refreshEQ();
    QCoro::Task<> _setAntenna(VorelAntenna antenna, VorelAntenna previous);
    QCoro::Task<> _setEncryption(bool on);
    QCoro::Task<> _doDuv();

    // ---- spectrum sweep ----
    using StrengthListener = std::function<void(const FrequencyStrength&)>;
    static constexpr int kFirstPointTimeoutMs = 150;
    static constexpr int kPointTimeoutMs = 80;
    static constexpr int kCancelSubscriptionMs = 50;

    // A sweep loop is running; clearing it stops the loop after the current point.
    bool _isScanningSpectrum = false;

    // Prepares the holder for the Spectrum and RF Monitor tabs: range,
    // frequency and squelch are read from the receiver.
    // A request while one runs waits for that one instead of reading again.
    QCoro::Task<> initForSpectrumHome();
    QCoro::Task<> _initForSpectrumHome();
    // Runs the sweep; false only when the holder has no channel object.
    // `onStrength` is called for every published point while subscribed.
    QCoro::Task<bool> startScanSpectrum(bool continuous, int stepKhz, std::optional<double> startFrequency,
                                        StrengthListener onStrength);
    void stopScanSpectrum();
    // Tunes, measures and publishes one point (nothing when the receiver refuses).
    QCoro::Task<> _scanFreq(std::shared_ptr<VorelChannel> channel, int frequencyKhz, int timeoutMs);
    void _delayCancelSubscription();
    // Files a batch of a sweep's answered points, in order: the channel and this
    // holder stand on the last one; every point is published.
    void _fileSweepPoints(const std::shared_ptr<VorelChannel>& channel, const VorelSweepPoints& points);
    // The running sweep's stop flag (read by the loop between points).
    std::shared_ptr<VorelSweepControl> _sweepControl;
    // Every published measurement, as it is made.
    [[nodiscard]] Subscription listenSpectrum(StrengthListener listener);
    bool hasSpectrumSubscription() const { return _spectrumSubscription.has_value(); }

protected:
    // A token that lives exactly as long as this notifier: a coroutine keeps a
    // weak copy and checks it after every wait before touching a member.
    std::weak_ptr<int> _lifeToken() const { return _life; }

private:
    void _onAdcTimer();
    bool _isPollingSuspended() const;

    std::shared_ptr<int> _life = std::make_shared<int>(0);
    QObject _timerContext; // owner of one-shot callbacks; dies with the notifier
    QTimer _adcTimer;      // `adcTimer`; armed state in _adcArmed
    bool _adcArmed = false;
    bool _adcReading = false;
    std::weak_ptr<LongOperations> _longOperations;
    int _address = 0; // of the channel, kept for the release after it is gone
    std::unique_ptr<QTimer> _correctionTimer; // `correctionTimer`

    struct TuningShown {
        int group = 0;
        int channel = 0;
        bool isUserDefinedFrequency = false;
        double frequency = 0;
    };
    TuningShown _tuningConfirmed; // valid while group/channel steps are in flight
    int _tuningStepsInFlight = 0;

    Listeners<const FrequencyStrength&> _spectrumStreamController;
    std::optional<Subscription> _spectrumSubscription;
    // Callers waiting for the running spectrum init; null while none runs.
    std::shared_ptr<bool> _spectrumInitRunning; // true while an init for the spectrum pages runs
    int _spectrumSubscriptionId = 0; // tells a delayed cancel whether its subscription is still the current one
};

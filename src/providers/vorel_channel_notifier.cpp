#include "providers/vorel_channel_notifier.h"

#include "providers/console_shutdown.h"
#include "providers/level_sample_feed.h"

#include "utils/precise_pause.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("VorelChannelNotifier"));
    return l;
}

// Frequencies are compared and stepped as whole kHz.
long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }
double fromKhz(long long khz) { return static_cast<double>(khz) / 1000.0; }

constexpr int kPollMs = 100;
constexpr int kOfflinePollMs = 3000;
constexpr int kSuspendedPollMs = 1000;
// Writes of the level a location check gives back before leaving it to the next scan.
constexpr int kRestoreAttempts = 3;
constexpr int kOfflineAfterFailures = 2; // offline when the count exceeds this
constexpr int kMuteAttempts = 4;
constexpr int kMuteRetryMs = 100;
constexpr int kScanListNotifyMs = 50;
constexpr int kMaxChannelDelayMs = 100;

constexpr double kFrequencyStepMhz = 0.025;
constexpr int kFrequencyWriteTimeoutMs = 150;
constexpr int kReadBackMs = 1000;
constexpr int kRenameAttempts = 3;
constexpr int kDuvCountdown = 15;
constexpr int kDuvProbeSeconds = 3;
constexpr int kLocationHigh = 5;
constexpr int kLocationLow = 0;
constexpr int kLocationPauseMs = 500;
constexpr int kLocationDurationMs = 5000;

constexpr int kMaxSqLevel = 5;

// The squelch level on the RF scale, in dBuV.
double thresholdOfLevel(int level) { return 6.0 + 6.8 * level; }

// Checked after every wait: true while the notifier still exists.
struct Alive {
    std::weak_ptr<int> token;
    explicit operator bool() const { return !token.expired(); }
};

// The receivers see these pauses: never shorter than asked (a coarse timer may end 5 % early).
QCoro::Task<> pause(int ms) { co_await orvane::pauseAtLeast(std::chrono::milliseconds(orvane::scaledMs(ms))); }

QCoro::Task<> nothing() { co_return; }

// What every write to the receiver needs first: a token of the running loops
// (none once the console shuts down) and the channel (none once it is gone).
// A channel busy with a long operation takes no write of the operator's.
struct WriteStart {
    RunningLoops::Token loop;
    std::shared_ptr<VorelChannel> channel;
};

std::optional<WriteStart> beginWrite(const VorelChannelNotifier& n, bool refuseWhileBusy = true)
{
    auto loop = RunningLoops::enter();
    if (!loop || (refuseWhileBusy && n.isBusy))
        return std::nullopt;
    auto ch = n.weakVorelChannel.lock();
    if (!ch)
        return std::nullopt;
    return WriteStart{std::move(*loop), std::move(ch)};
}

// The optimistic write: the new value is set locally and shown at once, then
// written; a refused write puts the previous value back (`rollBack`), or the
// follow-up (`then`) reads what the receiver holds. Nothing is touched once
// the notifier has gone away.
struct OptimisticWrite {
    // Sets the new value from what the channel knows; false: nothing to write.
    std::function<bool(VorelChannel&)> apply;
    std::function<QCoro::Task<bool>(std::shared_ptr<VorelChannel>)> write;
    std::function<void()> rollBack;
    std::function<QCoro::Task<>(std::shared_ptr<VorelChannel>, bool written)> then;
};

QCoro::Task<bool> writeOptimistically(VorelChannelNotifier& n, std::weak_ptr<int> life, OptimisticWrite w)
{
    Alive alive{std::move(life)};
    auto start = beginWrite(n);
    if (!start || (w.apply && !w.apply(*start->channel)))
        co_return false;
    n._notifyListenersIfNotDisposed();
    auto writing = w.write(start->channel);
    const bool ok = co_await std::move(writing);
    if (!alive)
        co_return false;
    if (!ok && w.rollBack) {
        w.rollBack();
        n._notifyListenersIfNotDisposed();
    }
    if (w.then) {
        auto following = w.then(start->channel, ok);
        co_await std::move(following);
    }
    co_return ok;
}

// A mute write the receiver may drop now and then: tried again after a pause.
QCoro::Task<bool> writeMuteRetrying(std::shared_ptr<VorelChannel> ch, bool mute, std::weak_ptr<int> life)
{
    Alive alive{std::move(life)};
    for (int attempt = 0; attempt < kMuteAttempts; ++attempt) {
        if (co_await ch->writeMute(mute))
            co_return true;
        if (!alive)
            co_return false;
        if (attempt + 1 < kMuteAttempts) {
            co_await pause(kMuteRetryMs);
            if (!alive)
                co_return false;
        }
    }
    co_return false;
}

QCoro::Task<> countChannelsOfGroup(std::shared_ptr<VorelChannel> ch, int group)
{
    co_await ch->getMaxChannel(group, false);
}

} // namespace

VorelChannelNotifier::VorelChannelNotifier(std::weak_ptr<VorelChannel> weakChannel,
                                           std::weak_ptr<LongOperations> longOperations)
    : weakVorelChannel(std::move(weakChannel)), _longOperations(std::move(longOperations))
{
    if (auto ch = weakVorelChannel.lock())
        _address = ch->intAddress();
    _adcTimer.setSingleShot(true);
    _adcTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_adcTimer, &QTimer::timeout, &_timerContext, [this] { _onAdcTimer(); });
}

VorelChannelNotifier::~VorelChannelNotifier()
{
    if (_sweepControl)
        _sweepControl->stop = true;
}

// ---------------------------------------------------------------- monitoring

QCoro::Task<> VorelChannelNotifier::startMonitoring(QString tag)
{
    Alive alive{_lifeToken()};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    // A view that still holds a disposed notifier must not start a loop nobody can stop.
    if (isDisposed)
        co_return;
    auto ch = weakVorelChannel.lock();
    if (!ch) {
        log().warning(addressText + QStringLiteral(" startMonitoring(") + tag + QStringLiteral("): channel is gone"));
        co_return;
    }
    if (!monitoringTags.count(tag)) {
        monitoringTags.insert(tag);
        if (tag == kTagControlDialog)
            co_await _initForControlDialog(ch);
        else if (tag == kTagMonitorChannelWidget)
            co_await _initForMonitor(ch);
        if (!alive)
            co_return;
        // The tag may have been dropped (view closed, dispose) while the init ran.
        if (!monitoringTags.count(tag) || isDisposed)
            co_return;
    }
    if (!_adcArmed)
        _startUpdateAdc();
}

void VorelChannelNotifier::stopMonitoring(const QString& tag)
{
    if (weakVorelChannel.expired()) {
        log().warning(addressText + QStringLiteral(" stopMonitoring(") + tag + QStringLiteral("): channel is gone"));
        return;
    }
    monitoringTags.erase(tag);
    if (monitoringTags.empty())
        _stopUpdateAdc();
}

void VorelChannelNotifier::forceStopMonitoring()
{
    monitoringTags.clear();
    _stopUpdateAdc();
}

void VorelChannelNotifier::_startUpdateAdc()
{
    if (!_adcArmed)
        _updateAdcAfter(kPollMs);
}

void VorelChannelNotifier::_updateAdcAfter(int ms)
{
    _adcArmed = true;
    _adcTimer.start(orvane::scaledMs(ms));
}

void VorelChannelNotifier::_stopUpdateAdc()
{
    if (_adcArmed) {
        _adcTimer.stop();
        _adcArmed = false;
    }
}

bool VorelChannelNotifier::_isPollingSuspended() const
{
    const auto ops = _longOperations.lock();
    return isBusy || (ops && ops->suspendsPolling()) || VorelWirelessSystem::isScanning();
}

void VorelChannelNotifier::_onAdcTimer()
{
    if (!_adcArmed)
        return;
    // A read of this loop is still on its way (polling was stopped and restarted
    // meanwhile): it re-arms the timer when it completes, so one loop remains.
    if (_adcReading)
        return;
    if (RunningLoops::isStopping()) {
        _adcArmed = false; // the console shuts down: the loop ends
        return;
    }
    if (_isPollingSuspended()) {
        _updateAdcAfter(kSuspendedPollMs);
        return;
    }
    auto ch = weakVorelChannel.lock();
    if (!ch) {
        _adcArmed = false; // the channel is gone: the loop ends
        return;
    }
    _updateAdc(std::move(ch));
}

QCoro::Task<> VorelChannelNotifier::_updateAdc(std::shared_ptr<VorelChannel> ch)
{
    Alive alive{_lifeToken()};
    auto loop = RunningLoops::hold();
    _adcReading = true;
    const bool ok = co_await ch->readAdcValue();
    if (!alive)
        co_return;
    _adcReading = false;
    if (isDisposed)
        co_return; // the last word was the offline notification of dispose

    if (ok) {
        _setOffline(false);
        bool changed = false;
        auto copy = [&changed](auto& field, auto value) {
            if (field != value) {
                field = value;
                changed = true;
            }
        };
        copy(afLevel, ch->afLevel);
        copy(rfLevelA, ch->rfLevelA);
        copy(rfLevelB, ch->rfLevelB);
        copy(rfDbuvA, ch->rfDbuvA);
        copy(rfDbuvB, ch->rfDbuvB);
        copy(batteryLevel, ch->batteryLevel);
        const VorelAntenna phase = _getAntennaPhase();
        if (phase != antennaPhase) {
            antennaPhase = phase;
            _notifyListenersIfNotDisposed();
        } else if (changed) {
            _notifyListenersIfNotDisposed();
        }
    } else {
        ++adcFailCount;
        if (adcFailCount > kOfflineAfterFailures)
            _setOffline(true);
    }

    _publishLevelSample();
    if (!monitoringTags.empty() && _adcArmed)
        _updateAdcAfter(isOffline ? kOfflinePollMs : kPollMs);
}

void VorelChannelNotifier::_publishWrite(const QString& what, const QString& value) const
{
    const auto ch = weakVorelChannel.lock();
    ChannelWriteFeed::publish({(ch ? ch->address : addressText).toInt(), name, what, value});
}

void VorelChannelNotifier::_publishLevelSample() const
{
    if (LevelSampleFeed::listeners().empty())
        return;
    const auto ch = weakVorelChannel.lock();
    LevelSampleFeed::publish({LevelSampleFeed::now(), (ch ? ch->address : addressText).toInt(),
                              name, rfDbuvA, rfDbuvB, afLevel, batteryLevel, isMute, isOffline,
                              model == VorelModel::duv7 || model == VorelModel::duv5, sqThresholdDbuv});
}

void VorelChannelNotifier::_setOffline(bool offline)
{
    if (!offline)
        adcFailCount = 0;
    if (offline == isOffline)
        return;
    isOffline = offline;
    rfLevelA = rfLevelB = 0;
    rfDbuvA = rfDbuvB = 0;
    afLevel = 0;
    batteryLevel = 0;
    _notifyListenersIfNotDisposed();
}

VorelAntenna VorelChannelNotifier::_getAntennaPhase() const
{
    switch (model) {
    case VorelModel::duv8: {
        auto ch = weakVorelChannel.lock();
        if (!ch)
            return VorelAntenna::phase;
        if (ch->phaseAdc == 0)
            return VorelAntenna::b;
        if (ch->phaseAdc == 18)
            return VorelAntenna::a;
        return VorelAntenna::phase;
    }
    case VorelModel::duv7:
    case VorelModel::duv5:
        return rfDbuvA > rfDbuvB ? VorelAntenna::a : VorelAntenna::b;
    case VorelModel::unknown:
    default:
        return VorelAntenna::phase;
    }
}

void VorelChannelNotifier::_startBusy()
{
    isBusy = true;
    _notifyListenersIfNotDisposed();
}

void VorelChannelNotifier::_stopBusy()
{
    isBusy = false;
    _notifyListenersIfNotDisposed();
}

// ---------------------------------------------------------------- mute

void VorelChannelNotifier::toggleMute() { _setMute(!isMute); }

QCoro::Task<> VorelChannelNotifier::_setMute(bool mute)
{
    auto writing = writeOptimistically(
        *this, _lifeToken(),
        {[this, mute](VorelChannel&) {
             isMute = mute;
             return true;
         },
         [this, mute](std::shared_ptr<VorelChannel> ch) { return writeMuteRetrying(std::move(ch), mute, _lifeToken()); },
         nullptr,
         // Written or not, the receiver says what it holds.
         [this](std::shared_ptr<VorelChannel> ch, bool) { return _syncMuteStatus(std::move(ch)); }});
    co_await std::move(writing);
}

QCoro::Task<> VorelChannelNotifier::_syncMuteStatus(std::shared_ptr<VorelChannel> ch)
{
    Alive alive{_lifeToken()};
    auto loop = RunningLoops::hold();
    for (int attempt = 0; attempt < kMuteAttempts; ++attempt) {
        if (co_await ch->readFirmwareVersion())
            break;
        if (!alive)
            co_return;
    }
    if (!alive)
        co_return;
    isMute = ch->isMute;
    _notifyListenersIfNotDisposed();
}

// ---------------------------------------------------------------- squelch

QCoro::Task<> VorelChannelNotifier::_refreshSQ(std::shared_ptr<VorelChannel> ch)
{
    Alive alive{_lifeToken()};
    const bool read = co_await ch->readSquelch();
    // Unread, the channel's squelch is only its initial 0: taking it would show a
    // level the receiver does not hold, and a location check would restore it.
    if (!alive || !read)
        co_return;
    const int s = ch->squelch;
    const int max = ch->maxSquelch;
    if (s > max || s < 0)
        co_await setSqLevel(0, true);
    else
        co_await setSqLevel(s, false);
}

QCoro::Task<bool> VorelChannelNotifier::setSqLevel(int level, bool writeToDevice)
{
    Alive alive{_lifeToken()};
    if (isBusy || level < 0 || level > kMaxSqLevel)
        co_return false;
    // Only a write talks to the receiver; none starts once the console shuts down.
    std::optional<RunningLoops::Token> loop;
    if (writeToDevice) {
        loop = RunningLoops::enter();
        if (!loop)
            co_return false;
    }
    const int previousLevel = sqLevel;
    const double previousThreshold = sqThresholdDbuv;
    sqThresholdDbuv = thresholdOfLevel(level);
    if (level == sqLevel || !writeToDevice) {
        sqLevel = level;
        _notifyListenersIfNotDisposed();
        co_return true;
    }
    // Shown at once; the receiver follows.
    sqLevel = level;
    _notifyListenersIfNotDisposed();
    auto ch = weakVorelChannel.lock();
    const bool ok = ch && co_await ch->writeSquelch(level);
    if (!alive)
        co_return false;
    if (ok) {
        _publishWrite(QStringLiteral("squelch"), QString::number(level));
    } else if (sqLevel == level) {
        // Refused: the receiver still holds the level it had, and so does the screen.
        sqLevel = previousLevel;
        sqThresholdDbuv = previousThreshold;
        _notifyListenersIfNotDisposed();
    }
    co_return ok;
}

// ---------------------------------------------------------------- inits

QCoro::Task<> VorelChannelNotifier::_initForMonitor(std::shared_ptr<VorelChannel> ch)
{
    Alive alive{_lifeToken()};
    model = ch->model;
    if (co_await ch->readFirmwareVersion()) {
        if (!alive)
            co_return;
        isUserDefinedFrequency = ch->isUserDefinedFrequency;
        isMute = ch->isMute;
        isEncryption = ch->isEncryption;
    }
    if (!alive)
        co_return;
    co_await ch->readName();
    if (!alive)
        co_return;
    name = ch->name;
    _notifyListenersIfNotDisposed();
    _refreshSQ(ch);
}

QCoro::Task<> VorelChannelNotifier::_initForControlDialog(std::shared_ptr<VorelChannel> ch)
{
    Alive alive{_lifeToken()};
    if (co_await ch->readName()) {
        if (!alive)
            co_return;
        name = ch->name;
    }
    if (!alive)
        co_return;
    if (co_await ch->readFrequency()) {
        if (!alive)
            co_return;
        frequency = ch->frequency;
    }
    if (!alive)
        co_return;
    if (co_await ch->readFirmwareVersion()) {
        if (!alive)
            co_return;
        isUserDefinedFrequency = ch->isUserDefinedFrequency;
        isMute = ch->isMute;
        isEncryption = ch->isEncryption;
    }
    if (!alive)
        co_return;
    model = ch->model;
    if (co_await ch->readGroupAndChannel()) {
        if (!alive)
            co_return;
        group = ch->group;
        channel = ch->channel;
        _notifyListenersIfNotDisposed();
    }
    if (!alive)
        co_return;
    co_await _refreshSQ(ch);
    if (!alive)
        co_return;
    if (co_await ch->readEQ()) {
        if (!alive)
            co_return;
        eq = ch->eq;
        maxEq = ch->maxEq;
    }
    if (!alive)
        co_return;
    co_await ch->guaranteedGetFrequencyRange();
    if (!alive)
        co_return;
    minFrequency = ch->startFrequency;
    maxFrequency = ch->endFrequency;
    _notifyListenersIfNotDisposed();
    if (group > 0) {
        // The channel count of the current group, for stepping the channel.
        std::weak_ptr<VorelChannel> weak = ch;
        const int g = group;
        QTimer::singleShot(orvane::scaledMs(kMaxChannelDelayMs), Qt::PreciseTimer, &_timerContext, [weak, g] {
            if (auto c = weak.lock())
                c->getMaxChannel(g, false);
        });
    }
}

QCoro::Task<> VorelChannelNotifier::initForScanList()
{
    if (scanListInitDone)
        co_return;
    auto ch = weakVorelChannel.lock();
    if (!ch)
        co_return;
    scanListInitDone = true;
    addressText = ch->address;
    isUserDefinedFrequency = ch->isUserDefinedFrequency;
    isMute = ch->isMute;
    isEncryption = ch->isEncryption;
    frequency = ch->frequency;
    group = ch->group;
    channel = ch->channel;
    QTimer::singleShot(orvane::scaledMs(kScanListNotifyMs), Qt::PreciseTimer, &_timerContext,
                       [this] { _notifyListenersIfNotDisposed(); });
}

// ---------------------------------------------------------------- dispose

void VorelChannelNotifier::dispose()
{
    if (isDisposed)
        return;
    _forceStopBeforeDispose();
    isDisposed = true;
    _cancelCorrectionTimer();
    // A targeting or check that runs here ends at its next step; the other
    // channels need not wait for that to poll and to start their own.
    _releaseLongOperation();
    // Listeners stay registered until their subscriptions go, but every
    // notification path checks isDisposed, so nobody is called from here on.
}

void VorelChannelNotifier::_releaseLongOperation()
{
    if (auto ops = _longOperations.lock(); ops && _address > 0) {
        ops->releaseIfHeld(LongOperations::Kind::duv, _address);
        ops->releaseIfHeld(LongOperations::Kind::locationCheck, _address);
    }
    isBusy = false;
}

void VorelChannelNotifier::_forceStopBeforeDispose()
{
    monitoringTags.clear();
    _stopUpdateAdc();
    // A sweep of a receiver taken off the rack ends with its holder: nobody could
    // stop it afterwards, and it would keep tuning the receiver.
    _isScanningSpectrum = false;
    if (auto control = std::exchange(_sweepControl, nullptr))
        control->stop = true;
    _setOffline(true);
}

void VorelChannelNotifier::_notifyListenersIfNotDisposed()
{
    if (!isDisposed)
        notifyListeners();
}

// ---------------------------------------------------------------- frequency

QCoro::Task<bool> VorelChannelNotifier::setFrequency(double f, bool logged)
{
    Alive alive{_lifeToken()};
    const auto start = beginWrite(*this);
    if (!start)
        co_return false;
    const auto& ch = start->channel;
    long long khz = toKhz(f);
    bool changed;
    if (khz > toKhz(maxFrequency)) {
        khz = toKhz(minFrequency);
        changed = true;
    } else if (khz < toKhz(minFrequency)) {
        khz = toKhz(maxFrequency);
        changed = true;
    } else {
        changed = khz != toKhz(frequency);
    }
    if (!changed) {
        frequency = fromKhz(khz);
        _notifyListenersIfNotDisposed();
        co_return true;
    }
    const bool ok = co_await ch->writeFrequencyReturnADC(fromKhz(khz), kFrequencyWriteTimeoutMs);
    if (!alive)
        co_return false;
    // Refused: the receiver stays on its preset or frequency, and so does the screen.
    if (!ok)
        co_return false;
    if (_tuningStepsInFlight > 0) {
        // A group or channel step asked for after this write shows its preset
        // and decides the flag; should it be refused, this frequency is what the
        // receiver holds.
        _tuningConfirmed.isUserDefinedFrequency = true;
        _tuningConfirmed.frequency = fromKhz(khz);
    } else {
        isUserDefinedFrequency = true;
    }
    frequency = fromKhz(khz);
    if (logged)
        _publishWrite(QStringLiteral("frequency"), QString::number(frequency, 'f', 3));
    _correctFrequencyAfter();
    _notifyListenersIfNotDisposed();
    co_return true;
}

void VorelChannelNotifier::frequencyUp() { setFrequency(frequency + kFrequencyStepMhz); }

void VorelChannelNotifier::frequencyDown() { setFrequency(frequency - kFrequencyStepMhz); }

void VorelChannelNotifier::_correctFrequencyAfter()
{
    _cancelCorrectionTimer();
    _correctionTimer = std::make_unique<QTimer>();
    _correctionTimer->setSingleShot(true);
    _correctionTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(_correctionTimer.get(), &QTimer::timeout, &_timerContext, [this] {
        // Deleting the timer from inside its own signal is not safe: let it go later.
        if (_correctionTimer)
            _correctionTimer.release()->deleteLater();
        _corretFrequency();
    });
    _correctionTimer->start(orvane::scaledMs(kReadBackMs));
}

void VorelChannelNotifier::_cancelCorrectionTimer()
{
    if (_correctionTimer) {
        _correctionTimer->stop();
        _correctionTimer.reset();
    }
}

QCoro::Task<> VorelChannelNotifier::_corretFrequency()
{
    Alive alive{_lifeToken()};
    const auto start = beginWrite(*this, false);
    if (!start)
        co_return;
    const auto& ch = start->channel;
    co_await ch->readFirmwareVersion();
    if (!alive)
        co_return;
    co_await ch->readFrequency();
    if (!alive)
        co_return;
    if (toKhz(ch->frequency) != toKhz(frequency)) {
        frequency = ch->frequency;
        _notifyListenersIfNotDisposed();
    }
}

// ---------------------------------------------------------------- group and channel

QCoro::Task<bool> VorelChannelNotifier::setGroupAndChannel(int g, int c)
{
    Alive alive{_lifeToken()};
    const auto start = beginWrite(*this);
    if (!start)
        co_return false;
    const auto& ch = start->channel;
    const bool ok = co_await ch->writeGroupAndChannel(g, c);
    if (!alive)
        co_return false;
    if (ok) {
        isUserDefinedFrequency = false;
        group = g;
        channel = c;
        frequency = ch->frequency;
        _publishWrite(QStringLiteral("group and channel"), QStringLiteral("GR %1 CH %2").arg(g).arg(c));
        _notifyListenersIfNotDisposed();
    }
    co_return ok;
}

void VorelChannelNotifier::groupUp() { _setGroup(group + 1); }
void VorelChannelNotifier::groupDown() { _setGroup(group - 1); }
void VorelChannelNotifier::channelUp() { _setChannel(channel + 1); }
void VorelChannelNotifier::channelDown() { _setChannel(channel - 1); }

// Group and channel steps show the new preset at once. The receiver may refuse
// any of them, also while later steps are still on their way: the screen then
// goes back to what the receiver last confirmed, once the last step has settled.
bool VorelChannelNotifier::_beginTuningStep()
{
    if (_tuningStepsInFlight++ == 0)
        _tuningConfirmed = TuningShown{group, channel, isUserDefinedFrequency, frequency};
    return true;
}

void VorelChannelNotifier::_endTuningStep(const VorelChannel& ch, bool written)
{
    --_tuningStepsInFlight;
    if (written) {
        frequency = ch.frequency;
        _tuningConfirmed = TuningShown{ch.group, ch.channel, false, ch.frequency};
        if (_tuningStepsInFlight == 0) {
            group = ch.group;
            channel = ch.channel;
            isUserDefinedFrequency = false;
        }
    } else if (_tuningStepsInFlight == 0) {
        group = _tuningConfirmed.group;
        channel = _tuningConfirmed.channel;
        isUserDefinedFrequency = _tuningConfirmed.isUserDefinedFrequency;
        frequency = _tuningConfirmed.frequency;
    } else {
        return; // a later step decides what is shown
    }
    _notifyListenersIfNotDisposed();
}

QCoro::Task<> VorelChannelNotifier::_setGroup(int g)
{
    auto writing = writeOptimistically(
        *this, _lifeToken(),
        {[this, g](VorelChannel& ch) {
             const int max = ch.maxGroup;
             if (max < 1)
                 return false; // the group count is unknown: there is nothing to step through
             _beginTuningStep();
             group = g > max ? 1 : g < 1 ? max : g;
             channel = 1;
             isUserDefinedFrequency = false;
             return true;
         },
         [this](std::shared_ptr<VorelChannel> ch) { return ch->writeGroupAndChannel(group, 1); },
         nullptr,
         [this](std::shared_ptr<VorelChannel> ch, bool written) {
             _endTuningStep(*ch, written);
             if (!written)
                 return nothing();
             // The channel count of the new group, for stepping the channel.
             return countChannelsOfGroup(std::move(ch), group);
         }});
    co_await std::move(writing);
}

QCoro::Task<> VorelChannelNotifier::_setChannel(int c)
{
    auto writing = writeOptimistically(
        *this, _lifeToken(),
        {[this, c](VorelChannel& ch) {
             if (group < 1 || group > static_cast<int>(ch.maxChannels.size()))
                 return false;
             const int max = ch.maxChannels[static_cast<size_t>(group - 1)];
             if (max < 1)
                 return false; // the count of this group is not known yet
             _beginTuningStep();
             channel = c > max ? 1 : c < 1 ? max : c;
             isUserDefinedFrequency = false;
             return true;
         },
         [this](std::shared_ptr<VorelChannel> ch) { return ch->writeGroupAndChannel(group, channel); },
         nullptr,
         [this](std::shared_ptr<VorelChannel> ch, bool written) {
             _endTuningStep(*ch, written);
             return nothing();
         }});
    co_await std::move(writing);
}

// ---------------------------------------------------------------- squelch steps, EQ

void VorelChannelNotifier::increaseSQ() { setSqLevel(sqLevel + 1, true); }
void VorelChannelNotifier::reduceSQ() { setSqLevel(sqLevel - 1, true); }

void VorelChannelNotifier::eqUp() { _setEQ(eq + 1); }
void VorelChannelNotifier::eqDown() { _setEQ(eq - 1); }

QCoro::Task<> VorelChannelNotifier::_setEQ(int e)
{
    auto writing = writeOptimistically(
        *this, _lifeToken(),
        {[this, e](VorelChannel&) {
             eq = e > maxEq ? 0 : e < 0 ? maxEq : e;
             return true;
         },
         [this](std::shared_ptr<VorelChannel> ch) { return ch->writeEQ(eq); },
         nullptr,
         // Refused: what the receiver holds is read back.
         [this](std::shared_ptr<VorelChannel>, bool written) { return written ? nothing() : _refreshEQ(); }});
    co_await std::move(writing);
}

QCoro::Task<> VorelChannelNotifier::_refreshEQ()
{
    Alive alive{_lifeToken()};
    const auto start = beginWrite(*this, false);
    if (!start)
        co_return;
    const auto& ch = start->channel;
    const bool ok = co_await ch->readEQ();
    if (!alive || !ok)
        co_return;
    eq = ch->eq;
    _notifyListenersIfNotDisposed();
}

// ---------------------------------------------------------------- antenna, encryption, name

void VorelChannelNotifier::setAntenna(VorelAntenna a)
{
    if (a != antenna)
        _setAntenna(a, antenna);
}

QCoro::Task<> VorelChannelNotifier::_setAntenna(VorelAntenna a, VorelAntenna previous)
{
    auto writing = writeOptimistically(*this, _lifeToken(),
                                       {[this, a](VorelChannel&) {
                                            antenna = a;
                                            return true;
                                        },
                                        [a](std::shared_ptr<VorelChannel> ch) { return ch->writeAntenna(a); },
                                        [this, previous] { antenna = previous; }, nullptr});
    co_await std::move(writing);
}

void VorelChannelNotifier::toggleEncryption() { _setEncryption(!isEncryption); }

QCoro::Task<> VorelChannelNotifier::_setEncryption(bool on)
{
    auto writing = writeOptimistically(*this, _lifeToken(),
                                       {[this, on](VorelChannel&) {
                                            isEncryption = on;
                                            return true;
                                        },
                                        [on](std::shared_ptr<VorelChannel> ch) { return ch->writeEncryption(on); },
                                        [this, on] { isEncryption = !on; }, nullptr});
    co_await std::move(writing);
}

QCoro::Task<> VorelChannelNotifier::rename(QString n)
{
    Alive alive{_lifeToken()};
    const auto start = beginWrite(*this);
    if (!start)
        co_return;
    const auto& ch = start->channel;
    bool ok = false;
    for (int attempt = 0; attempt < kRenameAttempts && !ok; ++attempt) {
        ok = co_await ch->writeName(n);
        if (!alive)
            co_return;
    }
    if (!ok)
        co_return;
    name = n;
    // The strips show the name: a rename must not wait for a level change to appear.
    _notifyListenersIfNotDisposed();
    _publishWrite(QStringLiteral("name"), n);
    co_await ch->writeToEEPROM();
}

// ---------------------------------------------------------------- DUV targeting

QCoro::Task<> VorelChannelNotifier::duv()
{
    Alive alive{_lifeToken()};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    auto ops = _longOperations.lock();
    if (isBusy || !ops || ops->duvAddress() > 0)
        co_return;
    // Once started, the targeting runs to its end even if the registry lets go
    // of this notifier, so that its holds are given back.
    auto keepAlive = weak_from_this().lock();
    auto ch = weakVorelChannel.lock();
    if (!ch)
        co_return;
    const int address = ch->intAddress();
    ch.reset();
    // Given back on every way out; a clear of the channels takes them away first.
    auto duvHold = ops->tryDuv(address);
    auto busyHold = ops->holdBusy(address);
    // The guards keep only a weak hold: the owner must not be kept alive past
    // its container by this frame, or their release would reach a freed one.
    ops.reset();
    _startBusy();
    co_await _doDuv();
    if (alive)
        _publishWrite(QStringLiteral("sync"), QString::number(frequency, 'f', 3));
    duvHold.reset();
    busyHold.release();
    if (!alive)
        co_return;
    _stopBusy();
}

QCoro::Task<> VorelChannelNotifier::_doDuv()
{
    Alive alive{_lifeToken()};
    auto ch = weakVorelChannel.lock();
    if (!ch)
        co_return;
    co_await ch->duv();
    if (!alive || isDisposed)
        co_return;
    int countdown = kDuvCountdown;
    while (true) {
        // Cut short when the console shuts down; the frequency still goes back below.
        co_await RunningLoops::pauseUnlessStopping(std::chrono::milliseconds(orvane::scaledMs(kDuvProbeSeconds * 1000)));
        if (!alive || isDisposed)
            co_return;
        if (RunningLoops::isStopping())
            break;
        countdown -= kDuvProbeSeconds;
        if (co_await ch->readAdcValue())
            countdown = 0;
        if (!alive || isDisposed)
            co_return;
        if (countdown <= 0)
            break;
    }
    // The targeting retunes an encrypted receiver: put the operator's own frequency back.
    if (isEncryption && isUserDefinedFrequency)
        co_await ch->writeFrequencyReturnADC(frequency, kFrequencyWriteTimeoutMs);
}

bool VorelChannelNotifier::isDUVing() const
{
    const auto ops = _longOperations.lock();
    if (!ops || ops->duvAddress() <= 0)
        return false;
    auto ch = weakVorelChannel.lock();
    return ch && ch->intAddress() == ops->duvAddress();
}

// ---------------------------------------------------------------- location check

QCoro::Task<> VorelChannelNotifier::checkLocation()
{
    Alive alive{_lifeToken()};
    const auto start = beginWrite(*this);
    if (!start)
        co_return;
    const auto& ch = start->channel;
    auto ops = _longOperations.lock();
    if (!ops)
        co_return;
    auto checkHold = ops->tryLocationCheck(ch->intAddress());
    if (!checkHold)
        co_return;
    auto busyHold = ops->holdBusy(ch->intAddress());
    ops.reset(); // the guards hold weakly; see duv()
    auto keepAlive = weak_from_this().lock(); // the restore step must run
    _startBusy();

    // Runs the check; returns false when the notifier went away or was disposed
    // meanwhile (the link is gone with the cleared channels: nothing to restore).
    auto run = [](VorelChannelNotifier* self, std::shared_ptr<VorelChannel> ch, Alive alive) -> QCoro::Task<bool> {
        auto ended = [&] { return !alive || self->isDisposed; };
        if (self->sqLevel == -1) {
            const bool read = co_await ch->readSquelch();
            if (ended())
                co_return false;
            // Without the level to restore, the check would leave the receiver at 0.
            if (!read)
                co_return true;
            self->sqLevel = ch->squelch;
        }
        // Until the level is written back, the next scan that finds this
        // receiver restores it: a lost link or a rescan must not leave it
        // at the check's levels.
        const int address = ch->intAddress();
        const int restore = self->sqLevel;
        VorelWirelessSystem::rememberSquelchRestore(address, restore);
        QElapsedTimer started;
        started.start();
        int level = kLocationHigh;
        // A shutdown cuts the check short; the level is still written back.
        do {
            co_await ch->writeSquelch(level);
            if (ended())
                co_return false;
            co_await RunningLoops::pauseUnlessStopping(std::chrono::milliseconds(orvane::scaledMs(kLocationPauseMs)));
            if (ended())
                co_return false;
            level = level == kLocationHigh ? kLocationLow : kLocationHigh;
        } while (started.elapsed() < orvane::scaledMs(kLocationDurationMs) && !RunningLoops::isStopping());
        // A write whose reply was lost may not have been taken: try again.
        for (int attempt = 0; attempt < kRestoreAttempts; ++attempt) {
            const bool restored = co_await ch->writeSquelch(restore);
            if (restored) {
                VorelWirelessSystem::forgetSquelchRestore(address);
                break;
            }
            if (ended())
                co_return false;
        }
        co_return !ended();
    };
    const bool stillHere = co_await run(this, std::move(ch), alive);
    // Given back unless dispose took it away already (another check may hold it by now).
    checkHold.reset();
    busyHold.release();
    if (!stillHere)
        co_return;
    _stopBusy();
    _notifyListenersIfNotDisposed();
}

// ---------------------------------------------------------------- spectrum sweep

QCoro::Task<> VorelChannelNotifier::initForSpectrumHome()
{
    // The Spectrum and RF Monitor tabs both prepare the selected channel when it
    // changes: whoever asks while an init runs waits for that one, and the
    // receiver is asked once. The wait looks at a flag of its own now and then
    // instead of being resumed by the init, so that a caller whose task is
    // dropped, or a holder disposed meanwhile, leaves nothing to resume.
    if (auto running = _spectrumInitRunning; running && *running) {
        while (*running)
            co_await orvane::pauseAtLeast(std::chrono::milliseconds(10));
        co_return;
    }
    // Cleared however this init ends, its frame destroyed included.
    struct ClearOnEnd {
        std::shared_ptr<bool> flag;
        ~ClearOnEnd() { *flag = false; }
    } clear{std::make_shared<bool>(true)};
    _spectrumInitRunning = clear.flag;
    co_await _initForSpectrumHome();
}

QCoro::Task<> VorelChannelNotifier::_initForSpectrumHome()
{
    Alive alive{_lifeToken()};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    auto ch = weakVorelChannel.lock();
    if (!ch) {
        log().warning(addressText + QStringLiteral(" initForSpectrumHome: channel is gone"));
        co_return;
    }
    addressText = ch->address;
    co_await ch->guaranteedGetFrequencyRange();
    if (!alive)
        co_return;
    minFrequency = ch->startFrequency;
    maxFrequency = ch->endFrequency;
    _notifyListenersIfNotDisposed();
    co_await ch->readFrequency();
    if (!alive)
        co_return;
    frequency = ch->frequency;
    co_await _refreshSQ(ch);
}

Subscription VorelChannelNotifier::listenSpectrum(StrengthListener listener)
{
    return _spectrumStreamController.add(std::move(listener));
}

QCoro::Task<bool> VorelChannelNotifier::startScanSpectrum(bool continuous, int stepKhz,
                                                          std::optional<double> startFrequency,
                                                          StrengthListener onStrength)
{
    Alive alive{_lifeToken()};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return false;
    auto ch = weakVorelChannel.lock();
    if (!ch)
        co_return false;
    co_await ch->guaranteedGetFrequencyRange();
    if (!alive)
        co_return false;
    // A holder that was never prepared has no range: take the channel's, or
    // the loop would hammer frequency 0 without ever yielding.
    if (maxFrequency <= 0 || maxFrequency < minFrequency) {
        minFrequency = ch->startFrequency;
        maxFrequency = ch->endFrequency;
    }
    // Still no range: the receiver did not say what it can tune to, so nothing
    // is tuned (a sweep would start at 0 MHz).
    if (minFrequency <= 0 || maxFrequency <= minFrequency)
        co_return false;
    _isScanningSpectrum = true;
    // The new sweep's listener replaces one still waiting for its delayed
    // cancel, which would otherwise cut the new sweep off 50 ms later.
    _spectrumSubscription = _spectrumStreamController.add(std::move(onStrength));
    ++_spectrumSubscriptionId;

    VorelSweepJob job;
    job.address = ch->address;
    job.model = ch->model;
    job.calibration = ch->calibration();
    job.levels = ch->levels();
    job.lowKhz = toKhz(minFrequency);
    job.highKhz = toKhz(maxFrequency);
    job.stepKhz = std::max(1, stepKhz);
    job.startKhz = startFrequency ? toKhz(*startFrequency) : job.lowKhz;
    job.continuous = continuous;
    job.firstPointTimeoutMs = kFirstPointTimeoutMs;
    job.pointTimeoutMs = kPointTimeoutMs;
    job.emptyPassPauseMs = orvane::scaledMs(kCancelSubscriptionMs);
    auto control = std::make_shared<VorelSweepControl>();
    // A sweep started while one runs takes over: the older one stops.
    if (auto older = std::exchange(_sweepControl, control))
        older->stop = true;

    // The loop runs where the link's engine runs; this side files the points.
    std::weak_ptr<int> token = _lifeToken();
    std::weak_ptr<VorelChannel> weakCh = ch;
    auto onPoints = [this, token, weakCh, control](VorelSweepPoints points) {
        if (token.expired() || points.empty()) {
            control->stop = true;
            return;
        }
        _fileSweepPoints(weakCh.lock(), points);
    };
    if (auto link = ch->weakVorelConnect.lock()) {
        // The link is not held across the sweep: when the bus scan lets it go, the sweep ends.
        auto sweep = link->runSweep(std::move(job), control, std::move(onPoints));
        link.reset();
        co_await std::move(sweep);
        if (!alive)
            co_return false;
    }
    // A newer sweep that took over keeps its flag and its listener.
    if (_sweepControl != control)
        co_return true;
    _sweepControl.reset();
    _isScanningSpectrum = false;
    _delayCancelSubscription();
    co_return true;
}

QCoro::Task<> VorelChannelNotifier::_scanFreq(std::shared_ptr<VorelChannel> ch, int frequencyKhz, int timeoutMs)
{
    Alive alive{_lifeToken()};
    const double mhz = fromKhz(frequencyKhz);
    const bool ok = co_await ch->writeFrequencyReturnADC(mhz, timeoutMs);
    if (!alive || !ok)
        co_return;
    frequency = mhz;
    isUserDefinedFrequency = true;
    _notifyListenersIfNotDisposed();
    if (!isDisposed)
        _spectrumStreamController.notify(FrequencyStrength{mhz, std::max(ch->rfDbuvA, ch->rfDbuvB)});
}

void VorelChannelNotifier::_fileSweepPoints(const std::shared_ptr<VorelChannel>& ch, const VorelSweepPoints& points)
{
    // The channel takes the last point's reply as its own tune would have.
    const VorelSweepPoint& last = points.back();
    if (ch)
        ch->takeTuneReply(fromKhz(last.khz), last.reply);
    frequency = fromKhz(last.khz);
    isUserDefinedFrequency = true;
    _notifyListenersIfNotDisposed();
    if (isDisposed)
        return;
    for (const VorelSweepPoint& p : points)
        _spectrumStreamController.notify(FrequencyStrength{fromKhz(p.khz), p.strengthDbuv()});
}

void VorelChannelNotifier::stopScanSpectrum()
{
    _isScanningSpectrum = false;
    if (auto control = std::exchange(_sweepControl, nullptr))
        control->stop = true;
    _delayCancelSubscription();
}

void VorelChannelNotifier::_delayCancelSubscription()
{
    if (!_spectrumSubscription)
        return;
    const int id = _spectrumSubscriptionId;
    QTimer::singleShot(orvane::scaledMs(kCancelSubscriptionMs), &_timerContext, [this, id] {
        if (id == _spectrumSubscriptionId)
            _spectrumSubscription.reset();
    });
}

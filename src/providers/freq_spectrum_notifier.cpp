#include "providers/freq_spectrum_notifier.h"

#include "providers/console_shutdown.h"
#include "providers/level_sample_feed.h"
#include "providers/long_operations.h"
#include "providers/vorel_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("FreqSpectrumNotifier"));
    return l;
}

long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }

struct Alive {
    std::weak_ptr<int> token;
    explicit operator bool() const { return !token.expired(); }
};

// Where a receiver stands, as its channel object last learnt it.
struct ReceiverTuning {
    bool userDefined = false;
    long long khz = 0;
    int group = 0;
    int channel = 0;

    // A receiver on its own frequency is where it was when that frequency is
    // back (its group and channel mean nothing then).
    bool sameAs(const VorelChannel& c) const
    {
        if (toKhz(c.frequency) != khz)
            return false;
        return userDefined || (c.group == group && c.channel == channel);
    }
};

ReceiverTuning tuningOf(const VorelChannel& c)
{
    return {c.isUserDefinedFrequency, toKhz(c.frequency), c.group, c.channel};
}

} // namespace

FreqSpectrumNotifier::FreqSpectrumNotifier(ProviderContainer& ref) : _ref(ref) {}

FreqSpectrumNotifier::~FreqSpectrumNotifier() = default;

// ---------------------------------------------------------------- grid

std::shared_ptr<SpotList> FreqSpectrumNotifier::_createSpotList() const
{
    auto list = std::make_shared<SpotList>();
    const long long lowKhz = toKhz(minFrequency);
    const long long highKhz = toKhz(maxFrequency);
    if (highKhz >= lowKhz)
        list->reserve(static_cast<size_t>((highKhz - lowKhz) / kGridKhz + 1));
    for (long long k = lowKhz; k <= highKhz; k += kGridKhz)
        list->emplace_back(static_cast<double>(k) / 1000.0, kUnmeasured);
    return list;
}

int FreqSpectrumNotifier::_updateFrequencyStrength(double f, double value, int stepKhz)
{
    const long long index = (toKhz(f) - toKhz(minFrequency)) / kGridKhz;
    SpotList& list = *spots;
    if (index < 0 || index >= static_cast<long long>(list.size()))
        return static_cast<int>(index);
    const Spot spot(f, value);
    list[static_cast<size_t>(index)] = spot;
    // A coarse step fills the grid positions up to the next measured one, so
    // the trace shows flat runs instead of gaps.
    if (stepKhz > kGridKhz) {
        const long long fill = stepKhz / kGridKhz - 1;
        for (long long k = 1; k <= fill && index + k < static_cast<long long>(list.size()); ++k)
            list[static_cast<size_t>(index + k)] = spot;
    }
    return static_cast<int>(index);
}

int FreqSpectrumNotifier::_findSpotListIndexWithFrequency(double f) const
{
    const long long khz = toKhz(f);
    const SpotList& list = *spots;
    for (size_t i = 0; i < list.size(); ++i)
        if (toKhz(list[i].x()) == khz)
            return static_cast<int>(i);
    return -1;
}

int FreqSpectrumNotifier::measuredSpotCount() const
{
    return static_cast<int>(
        std::count_if(spots->begin(), spots->end(), [](const Spot& s) { return s.y() > kUnmeasured; }));
}

void FreqSpectrumNotifier::_newGrid()
{
    spots = _createSpotList();
    traces.resize(spots->size());
    _fillHoldLists();
}

void FreqSpectrumNotifier::_fillHoldLists()
{
    // New lists: a chart sharing the old ones lets go of them.
    for (SpectrumTrace t : {SpectrumTrace::maxHold, SpectrumTrace::average, SpectrumTrace::minHold})
        traceSpots[static_cast<size_t>(t)] = _createSpotList();
    traceSpots[static_cast<size_t>(SpectrumTrace::live)].reset();
    _lastPassIndex = -1;
    _passHasPoints = false;
    _holdsStarted.start();
}

void FreqSpectrumNotifier::_endPass()
{
    if (_passHasPoints)
        traces.endPass();
    _passHasPoints = false;
    _lastPassIndex = -1;
}

std::shared_ptr<SpotList> FreqSpectrumNotifier::traceList(SpectrumTrace trace) const
{
    return trace == SpectrumTrace::live ? spots : traceSpots[static_cast<size_t>(trace)];
}

qint64 FreqSpectrumNotifier::holdsSeconds() const
{
    return _holdsStarted.isValid() ? _holdsStarted.elapsed() / 1000 : 0;
}

void FreqSpectrumNotifier::resetHolds()
{
    traces.resetHolds();
    // A pass under way goes on, counted from its next point.
    const int lastIndex = _lastPassIndex;
    _fillHoldLists();
    _lastPassIndex = lastIndex;
    notifyListeners();
}

// ---------------------------------------------------------------- peaks

void FreqSpectrumNotifier::_updatePeakIndexMap(const SpotList& list)
{
    const int n = static_cast<int>(list.size());
    if (n <= 2)
        return;
    auto y = [&list](int i) { return list[static_cast<size_t>(i)].y(); };
    std::vector<std::pair<double, int>> candidates; // (strength, index)
    if (y(0) > y(1) && y(0) >= 0)
        candidates.emplace_back(y(0), 0);
    for (int i = 1; i <= n - 2; ++i)
        if (y(i) > y(i - 1) && y(i) >= y(i + 1) && y(i) >= 0)
            candidates.emplace_back(y(i), i);
    if (y(n - 1) > y(n - 2) && y(n - 1) >= 0)
        candidates.emplace_back(y(n - 1), n - 1);
    // Equal strengths keep their frequency order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    peakIndexes.clear();
    for (const auto& c : candidates)
        peakIndexes.push_back(c.second);
}

// ---------------------------------------------------------------- state

void FreqSpectrumNotifier::_changeChartState(SpectrumChartState state)
{
    chartState = state;
    notifyListeners();
}

QCoro::Task<> FreqSpectrumNotifier::initWithAddress(int a)
{
    Alive alive{_life};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    if (a == address)
        co_return;
    address = a;
    if (auto ch = VorelWirelessSystem::getChannel(a)) {
        co_await ch->guaranteedGetFrequencyRange();
        if (!alive)
            co_return;
        minFrequency = ch->startFrequency;
        maxFrequency = ch->endFrequency;
        maxGroup = ch->maxGroup;
    }
    _newGrid();
    QTimer::singleShot(orvane::scaledMs(kInitNotifyMs), &_timerContext, [this] { notifyListeners(); });
}

QCoro::Task<bool> FreqSpectrumNotifier::runSpectrum(std::shared_ptr<VorelChannelNotifier> channelNotifier,
                                                    bool continuous, int stepKhz)
{
    Alive alive{_life};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return false;
    if (!VorelProviders::getChannelProvider(_ref, address) || !channelNotifier) {
        log().warning(QStringLiteral("runSpectrum: no channel at %1").arg(address));
        co_return false;
    }
    // A grid made while the receiver's range could not be read covers nothing
    // real: read the range again, and tune nothing without it.
    if (!rangeKnown()) {
        if (auto ch = VorelWirelessSystem::getChannel(address)) {
            co_await ch->guaranteedGetFrequencyRange();
            if (!alive)
                co_return false;
            if (ch->startFrequency > 0 && ch->endFrequency > ch->startFrequency) {
                minFrequency = ch->startFrequency;
                maxFrequency = ch->endFrequency;
                maxGroup = ch->maxGroup;
                _newGrid();
                notifyListeners();
            }
        }
        if (!rangeKnown()) {
            log().warning(QStringLiteral("runSpectrum: the frequency range of %1 is unknown").arg(address));
            co_return false;
        }
    }
    // Only a sweep the operator stopped midway goes on from its last point,
    // and only with its own step: after a complete sweep, a cursor moved since
    // or another step, the sweep starts at the bottom (no mixed spectrum).
    std::optional<double> resume;
    if (_resumeFromCursor && stepKhz == lastStepKhz && frequency > 0 && frequency < channelNotifier->maxFrequency
        && (continuous || !spots->empty()))
        resume = frequency;
    _resumeFromCursor = false;
    _stopRequested = false;
    elapsedSeconds = 0;
    lastStepKhz = stepKhz;
    _started.start();
    _changeChartState(SpectrumChartState::running);

    // The answers of a resumed sweep add to those of its first run.
    if (!resume || _answered.size() != spots->size())
        _answered.assign(spots->size(), 0);
    std::weak_ptr<int> token = _life;
    auto onStrength = [this, token, stepKhz](const FrequencyStrength& fs) {
        // The re-measure pass takes its points through its own listener.
        if (token.expired() || _remeasuring)
            return;
        _onStrength(fs, stepKhz);
    };
    // Made outside the co_await: GCC 12 may destroy a temporary of its operand twice.
    auto sweep = channelNotifier->startScanSpectrum(continuous, stepKhz, resume, std::move(onStrength));
    co_await std::move(sweep);
    if (!alive)
        co_return false;
    if (!continuous && !_stopRequested && !RunningLoops::isStopping()) {
        auto remeasure = _remeasureUnanswered(channelNotifier, stepKhz);
        co_await std::move(remeasure);
        if (!alive)
            co_return false;
    }
    _endPass();
    unansweredPoints = _countUnanswered(stepKhz);
    _resumeFromCursor = continuous || _stopRequested;
    _updatePeakIndexMap(*spots);
    _changeChartState(SpectrumChartState::finish);
    co_return true;
}

void FreqSpectrumNotifier::_onStrength(const FrequencyStrength& fs, int stepKhz)
{
    const double s = fs.strength < 0 ? 0 : fs.strength;
    strength = s;
    frequency = fs.frequency;
    cursorIndex = _updateFrequencyStrength(fs.frequency, s, stepKhz);
    if (cursorIndex >= 0 && static_cast<size_t>(cursorIndex) < traces.size()) {
        // A continuous sweep that starts again at the bottom begins a new pass
        // (the re-measure pass fills gaps of the pass it belongs to).
        if (!_remeasuring && cursorIndex <= _lastPassIndex)
            _endPass();
        if (!_remeasuring)
            _lastPassIndex = cursorIndex;
        const size_t last = std::min(traces.size() - 1, static_cast<size_t>(cursorIndex)
                                                             + static_cast<size_t>(std::max(0, stepKhz / kGridKhz - 1)));
        for (size_t i = static_cast<size_t>(cursorIndex); i <= last; ++i) {
            traces.addPoint(i, s);
            const double x = (*spots)[i].x();
            for (SpectrumTrace t : {SpectrumTrace::maxHold, SpectrumTrace::average, SpectrumTrace::minHold})
                (*traceSpots[static_cast<size_t>(t)])[i] = Spot(x, traces.level(t, i));
        }
        _passHasPoints = true;
    }
    const long long offset = toKhz(fs.frequency) - toKhz(minFrequency);
    if (offset >= 0 && offset % kGridKhz == 0 && offset / kGridKhz < static_cast<long long>(_answered.size()))
        _answered[static_cast<size_t>(offset / kGridKhz)] = 1;
    elapsedSeconds = static_cast<int>(_started.elapsed() / 1000);
    notifyListeners();
}

std::vector<long long> FreqSpectrumNotifier::_unansweredKhz(int stepKhz) const
{
    std::vector<long long> out;
    const long long low = toKhz(minFrequency);
    const long long high = toKhz(maxFrequency);
    const long long step = std::max(1, stepKhz);
    for (long long k = low; k <= high; k += step) {
        const long long offset = k - low;
        const long long index = offset / kGridKhz;
        if (offset % kGridKhz != 0 || index >= static_cast<long long>(_answered.size())
            || !_answered[static_cast<size_t>(index)])
            out.push_back(k);
    }
    return out;
}

int FreqSpectrumNotifier::_countUnanswered(int stepKhz) const
{
    return static_cast<int>(_unansweredKhz(stepKhz).size());
}

QCoro::Task<> FreqSpectrumNotifier::_remeasureUnanswered(std::shared_ptr<VorelChannelNotifier> channelNotifier,
                                                         int stepKhz)
{
    Alive alive{_life};
    auto ch = channelNotifier->weakVorelChannel.lock();
    const std::vector<long long> missing = _unansweredKhz(stepKhz);
    if (!ch || missing.empty())
        co_return;
    log().info(QStringLiteral("sweep of %1: %2 points measured once more").arg(address).arg(missing.size()));
    // The sweep's own listener goes 50 ms after its loop: these points come
    // through a listener of their own. Stop ends this pass like the sweep.
    _remeasuring = true;
    std::weak_ptr<int> token = _life;
    int published = 0;
    Subscription sub = channelNotifier->listenSpectrum([this, token, stepKhz, &published](const FrequencyStrength& fs) {
        ++published;
        if (!token.expired())
            _onStrength(fs, stepKhz);
    });
    channelNotifier->_isScanningSpectrum = true;
    int silentInARow = 0;
    for (long long khz : missing) {
        // A receiver that stopped answering altogether is not waited out point by point.
        if (!channelNotifier->_isScanningSpectrum || _stopRequested || RunningLoops::isStopping() || !_linkUsable(*ch)
            || silentInARow >= kRemeasureSilentLimit)
            break;
        const int before = published;
        // Each point is a jump away from the last: the receiver gets the
        // settling time of a sweep's first point.
        co_await channelNotifier->_scanFreq(ch, static_cast<int>(khz), VorelChannelNotifier::kFirstPointTimeoutMs);
        if (!alive) {
            channelNotifier->_isScanningSpectrum = false;
            co_return;
        }
        silentInARow = published > before ? 0 : silentInARow + 1;
    }
    channelNotifier->_isScanningSpectrum = false;
    _remeasuring = false;
}

void FreqSpectrumNotifier::stopSpectrum(VorelChannelNotifier* channelNotifier)
{
    if (!channelNotifier || !VorelProviders::getChannelProvider(_ref, address))
        return;
    if (chartState == SpectrumChartState::running)
        _stopRequested = true;
    if (channelNotifier->_isScanningSpectrum)
        channelNotifier->stopScanSpectrum();
}

void FreqSpectrumNotifier::stopSweep()
{
    // The sweep ends as after Stop: no re-measure pass follows it.
    if (chartState == SpectrumChartState::running)
        _stopRequested = true;
}

void FreqSpectrumNotifier::clearSpectrum()
{
    _newGrid();
    elapsedSeconds = 0;
    frequency = 0;
    strength = kUnmeasured;
    _resumeFromCursor = false;
    _changeChartState(SpectrumChartState::none);
}

// ---------------------------------------------------------------- cursor

QCoro::Task<> FreqSpectrumNotifier::goTopPeak(ProviderContainer& ref)
{
    if (peakIndexes.empty()) {
        log().info(QStringLiteral("goTopPeak: no peaks"));
        co_return;
    }
    peakRank = static_cast<int>(peakIndexes.size()) - 1;
    auto select = selectSpotOnChart(peakIndexes.back(), ref);
    co_await std::move(select);
}

QCoro::Task<> FreqSpectrumNotifier::goNextPeak(ProviderContainer& ref)
{
    if (peakIndexes.empty()) {
        log().info(QStringLiteral("goNextPeak: no peaks"));
        co_return;
    }
    const int n = static_cast<int>(peakIndexes.size());
    int r = peakRank - 1;
    if (r < 0 || r >= n)
        r = n - 1;
    peakRank = r;
    auto select = selectSpotOnChart(peakIndexes[static_cast<size_t>(r)], ref);
    co_await std::move(select);
}

QCoro::Task<> FreqSpectrumNotifier::selectSpotOnChart(int index, ProviderContainer& ref)
{
    Alive alive{_life};
    if (spots->empty())
        co_return;
    index = std::clamp(index, 0, static_cast<int>(spots->size()) - 1);
    if (index == cursorIndex)
        co_return;
    // The list may be replaced (a clear) while the receiver is tuned: keep this one.
    const auto list = spots;
    const Spot spot = (*list)[static_cast<size_t>(index)];
    const bool ok = co_await _setFrequecyToChannel(spot.x(), ref);
    if (!alive || !ok)
        co_return;
    cursorIndex = index;
    frequency = spot.x();
    strength = spot.y();
    _resumeFromCursor = false;
    notifyListeners();
}

QCoro::Task<> FreqSpectrumNotifier::trySelectFrequency(double f, ProviderContainer& ref)
{
    const double clamped = std::clamp(f, minFrequency, std::max(minFrequency, maxFrequency));
    const int index = _findSpotListIndexWithFrequency(clamped);
    if (index >= 0) {
        auto select = selectSpotOnChart(index, ref);
        co_await std::move(select);
    } else if (clamped != frequency) {
        auto select = selectFrequency(clamped, ref);
        co_await std::move(select);
    }
}

QCoro::Task<> FreqSpectrumNotifier::selectFrequency(double f, ProviderContainer& ref)
{
    Alive alive{_life};
    const bool ok = co_await _setFrequecyToChannel(f, ref);
    if (!alive || !ok)
        co_return;
    cursorIndex = -1;
    frequency = f;
    strength = kUnmeasured;
    _resumeFromCursor = false;
    notifyListeners();
}

QCoro::Task<> FreqSpectrumNotifier::goLeftFrequency(ProviderContainer& ref, int stepKhz)
{
    auto select = trySelectFrequency(frequency - stepKhz / 1000.0, ref);
    co_await std::move(select);
}

QCoro::Task<> FreqSpectrumNotifier::goRightFrequency(ProviderContainer& ref, int stepKhz)
{
    auto select = trySelectFrequency(frequency + stepKhz / 1000.0, ref);
    co_await std::move(select);
}

QCoro::Task<bool> FreqSpectrumNotifier::_setFrequecyToChannel(double f, ProviderContainer& ref)
{
    auto holder = VorelProviders::getChannelProvider(ref, address);
    if (!holder) {
        log().warning(QStringLiteral("_setFrequecyToChannel: no channel at %1").arg(address));
        co_return false;
    }
    // The notifier is kept alive for the write even if the registry drops it.
    auto notifier = holder->shared();
    co_return co_await notifier->setFrequency(f);
}

SweepTuning FreqSpectrumNotifier::receiverTuning() const
{
    const auto ch = VorelWirelessSystem::getChannel(address);
    return ch ? SweepTuning::of(*ch) : SweepTuning{};
}

QCoro::Task<bool> FreqSpectrumNotifier::tuneBackAfterSweep(SweepTuning before)
{
    Alive alive{_life};
    const auto loop = RunningLoops::enter();
    auto ch = VorelWirelessSystem::getChannel(address);
    if (!loop || !ch || !before.known())
        co_return false;
    auto writing = tuneBack(ch, before);
    const bool ok = co_await std::move(writing);
    if (!alive)
        co_return false;
    if (ok && before.preset) {
        _followPreset(_ref, *ch);
        co_return true;
    }
    if (!ok) {
        // A lost reply says nothing of where the receiver went: ask it.
        co_await ch->readGroupAndChannel();
        if (!alive)
            co_return false;
        co_await ch->readFrequency();
        if (!alive)
            co_return false;
    }
    if (auto holder = VorelProviders::peekChannelProvider(_ref, address)) {
        if (VorelChannelNotifier* n = holder->peek(); n && !n->isDisposed) {
            if (ok)
                n->isUserDefinedFrequency = true;
            n->group = ch->group;
            n->channel = ch->channel;
            n->frequency = ch->frequency;
            n->_notifyListenersIfNotDisposed();
        }
    }
    _followTunedFrequency(ch->frequency);
    co_return ok;
}

// ---------------------------------------------------------------- free channel analysis and upload

bool FreqSpectrumNotifier::_linkUsable(const VorelChannel& ch)
{
    const auto link = ch.weakVorelConnect.lock();
    return link && link->isOpen() && VorelWirelessSystem::getChannel(ch.intAddress()).get() == &ch;
}

bool FreqSpectrumNotifier::_isFreeStrength(double strengthDbuv, double thresholdDbuv)
{
    // Strength and threshold come from different sums of the same decimal
    // steps; a last-bit difference must not turn "equal" into "below".
    constexpr double kSameDb = 1e-9;
    return strengthDbuv < thresholdDbuv - kSameDb;
}

QCoro::Task<> FreqSpectrumNotifier::setAnalysisGroup(int group)
{
    analysisGroup = group;
    // The old group's count would let an analysis run on the wrong number of channels.
    totalChannels = 0;
    notifyListeners();
    auto update = _updateTotalChannelsWithCurrentAddress();
    co_await std::move(update);
}

QCoro::Task<> FreqSpectrumNotifier::_updateTotalChannelsWithCurrentAddress()
{
    Alive alive{_life};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    auto ch = VorelWirelessSystem::getChannel(address);
    if (!ch)
        co_return;
    // One read at a time: two reads of one receiver interleave their switches
    // and would store one group's count under the other. The running read
    // reads again when another group was chosen meanwhile.
    if (isReadingTotalChannels)
        co_return;
    isReadingTotalChannels = true;
    notifyListeners();
    int group = 0;
    int count = 0;
    do {
        group = analysisGroup;
        count = co_await ch->getMaxChannel(group, true);
        if (!alive)
            co_return;
    } while (group != analysisGroup);
    isReadingTotalChannels = false;
    totalChannels = count;
    foundChannels = 0;
    notifyListeners();
}

QCoro::Task<AnalysisResult> FreqSpectrumNotifier::analyzeFreeChannels(
    std::shared_ptr<VorelChannelNotifier> channelNotifier)
{
    Alive alive{_life};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return AnalysisResult::error;
    auto ch = VorelWirelessSystem::getChannel(address);
    if (!channelNotifier || !ch) {
        log().warning(QStringLiteral("analyzeFreeChannels: no channel at %1").arg(address));
        co_return AnalysisResult::error;
    }
    foundChannels = 0;
    report.reset();
    _resumeFromCursor = false; // the analysis moves the cursor channel by channel
    auto busyHold = LongOperations::of(_ref).holdBusy(address);
    analysisState = FreeChannelAnalysisState::analysing;
    notifyListeners();

    co_await ch->guaranteedGetFrequencyRange();
    // The threshold and the level the upload hands on are the receiver's own
    // squelch: read it now if it is not known, and analyse nothing without it.
    if (alive && channelNotifier->sqLevel < 0)
        co_await channelNotifier->_refreshSQ(ch);
    if (alive && channelNotifier->sqLevel < 0) {
        log().warning(QStringLiteral("analysis of %1 not started: its squelch could not be read").arg(address));
        analysisState = FreeChannelAnalysisState::none;
        busyHold.release();
        notifyListeners();
        co_return AnalysisResult::squelchUnknown;
    }
    bool linkLost = false;
    std::shared_ptr<AnalysisReport> newReport;
    if (alive) {
        const int group = analysisGroup;
        newReport = AnalysisReport::newReport(address, group, totalChannels, *ch);
        newReport->sqLevel = channelNotifier->sqLevel; // confirmed by the receiver
        const double threshold = channelNotifier->sqThresholdDbuv; // taken once for the whole group
        // A shutdown ends the analysis after the channel in hand.
        for (int c = 1; c <= newReport->totalChannels && !RunningLoops::isStopping(); ++c) {
            // A pulled adapter or a cleared bus fails every command: stop
            // instead of stepping on through nothing. (A closing link may
            // resume this loop from inside its close, before it is let go.)
            if (!_linkUsable(*ch)) {
                linkLost = true;
                log().warning(QStringLiteral("analysis of %1 ended: the link is gone").arg(address));
                break;
            }
            const bool switched = co_await channelNotifier->setGroupAndChannel(group, c);
            if (!alive)
                break;
            frequency = ch->frequency;
            if (!switched) {
                // A level read now would measure the previous channel's frequency.
                log().warning(QStringLiteral("%1 group %2 channel %3: not switched, not measured")
                                  .arg(address)
                                  .arg(group)
                                  .arg(c));
                notifyListeners();
                continue;
            }
            const bool read = co_await ch->readAdcValue();
            if (!alive)
                break;
            if (read) {
                const double s = std::max(ch->rfDbuvA, ch->rfDbuvB);
                const bool free = _isFreeStrength(s, threshold);
                log().info(QStringLiteral("%1 group %2 channel %3 (%4 MHz): %5 dBuV, %6")
                               .arg(address)
                               .arg(group)
                               .arg(c)
                               .arg(ch->frequency, 0, 'f', 3)
                               .arg(s, 0, 'f', 1)
                               .arg(free ? QStringLiteral("free") : QStringLiteral("busy")));
                if (free) {
                    newReport->channels.push_back(AnalyzedChannelInfo{c, ch->frequency, 0, false});
                    ++foundChannels;
                }
            } else {
                log().warning(QStringLiteral("%1 group %2 channel %3: level read failed").arg(address).arg(group).arg(c));
            }
            notifyListeners();
        }
    }
    if (!alive)
        co_return AnalysisResult::error; // the holder (and its container) went away
    report = newReport;
    foundChannels = report ? static_cast<int>(report->channels.size()) : 0;
    analysisState = FreeChannelAnalysisState::finish;
    busyHold.release();
    notifyListeners();
    co_return linkLost ? AnalysisResult::error : AnalysisResult::ok;
}

QCoro::Task<> FreqSpectrumNotifier::uploadReport(ProviderContainer& ref)
{
    Alive alive{_life};
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    const std::shared_ptr<AnalysisReport> rep = report;
    if (!rep) {
        log().warning(QStringLiteral("uploadReport: no report at %1").arg(address));
        co_return;
    }
    if (rep->sqLevel < 0) {
        // Never hand on a level nobody read.
        log().warning(QStringLiteral("uploadReport: the squelch of %1 is not known").arg(address));
        co_return;
    }
    // A new upload (a dialog reopened at once) replaces one still winding down.
    const quint64 run = ++_uploadRun;
    auto current = [this, run] { return isUploading && _uploadRun == run; };
    auto uploadHold = LongOperations::of(ref).holdUpload(address);
    isUploading = true;
    uploadProgress = 0;
    uploadLinkLost = false;
    notifyListeners();
    const long long startKhz = toKhz(rep->startFrequency);
    const long long endKhz = toKhz(rep->endFrequency);
    const int g = rep->group;
    const int n = rep->totalChannels;
    const QList<std::shared_ptr<VorelChannel>> receivers = VorelWirelessSystem::getFoundChannelList();
    size_t next = 0;
    for (qsizetype j = 0; j < receivers.size() && alive && current(); ++j) {
        if (j > 0) {
            uploadProgress = static_cast<double>(j) / static_cast<double>(receivers.size());
            notifyListeners();
        }
        const std::shared_ptr<VorelChannel>& rx = receivers[j];
        const QString who = rx->address;
        // A pulled adapter or a cleared bus fails every write: stop and say so
        // instead of reporting the rest as done.
        if (!_linkUsable(*rx)) {
            uploadLinkLost = true;
            log().warning(QStringLiteral("upload ended at %1: the link is gone").arg(who));
            break;
        }
        if (rx->model != rep->model) {
            log().info(QStringLiteral("upload: %1 skipped, another model").arg(who));
            continue;
        }
        co_await rx->guaranteedGetFrequencyRange();
        if (!alive)
            co_return;
        if (toKhz(rx->startFrequency) != startKhz || toKhz(rx->endFrequency) != endKhz) {
            log().info(QStringLiteral("upload: %1 skipped, another tuning range").arg(who));
            continue;
        }
        // Reading the count switches a receiver that stands in another group
        // to channel 1 of g; it goes back where it was, whether it is then
        // skipped or not. Should the way back fail, its holders show where it
        // really is.
        const ReceiverTuning before = tuningOf(*rx);
        co_await rx->readMaxChannelWithGroup(g, true);
        if (!alive)
            co_return;
        if (!before.sameAs(*rx))
            _followPreset(ref, *rx);
        const int count = g >= 1 && g <= rx->maxChannels.size() ? rx->maxChannels[g - 1] : 0;
        if (count != n) {
            log().info(QStringLiteral("upload: %1 skipped, %2 channels in group %3").arg(who).arg(count).arg(g));
            continue;
        }
        if (next >= rep->channels.size())
            break; // every free channel is handed out
        AnalyzedChannelInfo& info = rep->channels[next];
        const int rxAddress = rx->intAddress();
        bool switched = false;
        bool wrote = false;
        if (current()) {
            if (auto holder = VorelProviders::getChannelProvider(ref, rxAddress)) {
                auto notifier = holder->shared(); // kept for the writes even if the registry lets go
                auto squelch = notifier->setSqLevel(rep->sqLevel, true);
                const bool sqOk = co_await std::move(squelch);
                if (!alive)
                    co_return;
                auto tune = notifier->setGroupAndChannel(g, info.channel);
                const bool chOk = co_await std::move(tune);
                if (!alive)
                    co_return;
                if (chOk)
                    _followPreset(ref, *rx);
                switched = sqOk && chOk;
                if (switched)
                    ChannelWriteFeed::publish({rxAddress, notifier->name, QStringLiteral("upload"),
                                               QString::number(info.frequency, 'f', 3)});
            }
            wrote = true;
        }
        // The report may have been cleared for a new upload meanwhile.
        if (_uploadRun != run)
            break;
        info.assignAddress = rxAddress;
        info.switchFailed = wrote && !switched;
        if (info.switchFailed)
            log().warning(QStringLiteral("upload: %1 did not switch to channel %2").arg(who).arg(info.channel));
        ++next;
        if (info.switchFailed && !_linkUsable(*rx)) {
            uploadLinkLost = true;
            log().warning(QStringLiteral("upload ended at %1: the link is gone").arg(who));
            break;
        }
    }
    if (!alive || _uploadRun != run)
        co_return;
    // The link may have gone during the last receiver's reads.
    if (!uploadLinkLost && current() && next < rep->channels.size() && !receivers.isEmpty()
        && !_linkUsable(*receivers.back()))
        uploadLinkLost = true;
    uploadProgress = 1;
    isUploading = false;
    notifyListeners();
}

void FreqSpectrumNotifier::stopUploadReport()
{
    isUploading = false;
}

void FreqSpectrumNotifier::_followPreset(ProviderContainer& ref, VorelChannel& rx)
{
    // The receiver now sits on the preset its channel object names: the next
    // count read must bring it back there, not to a frequency it left.
    rx.isUserDefinedFrequency = false;
    const int a = rx.intAddress();
    if (auto holder = VorelProviders::peekChannelProvider(ref, a)) {
        if (VorelChannelNotifier* n = holder->peek(); n && !n->isDisposed) {
            n->isUserDefinedFrequency = false;
            n->group = rx.group;
            n->channel = rx.channel;
            n->frequency = rx.frequency;
            n->_notifyListenersIfNotDisposed();
        }
    }
    auto spectrumHolder = VorelProviders::getSpectrumProvider(ref, a);
    if (FreqSpectrumNotifier* s = spectrumHolder->peek(); s && s->address == a)
        s->_followTunedFrequency(rx.frequency);
}

void FreqSpectrumNotifier::_followTunedFrequency(double f)
{
    // A running sweep moves the cursor itself, point by point.
    if (chartState == SpectrumChartState::running || toKhz(f) == toKhz(frequency))
        return;
    const int index = _findSpotListIndexWithFrequency(f);
    cursorIndex = index;
    frequency = f;
    strength = index >= 0 ? (*spots)[static_cast<size_t>(index)].y() : kUnmeasured;
    _resumeFromCursor = false;
    notifyListeners();
}

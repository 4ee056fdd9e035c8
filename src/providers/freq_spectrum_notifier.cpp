#include "providers/freq_spectrum_notifier.h"

#include "providers/vorel_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"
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
    spots = _createSpotList();
    QTimer::singleShot(orvane::scaledMs(kInitNotifyMs), &_timerContext, [this] { notifyListeners(); });
}

QCoro::Task<bool> FreqSpectrumNotifier::runSpectrum(std::shared_ptr<VorelChannelNotifier> channelNotifier,
                                                    bool continuous, int stepKhz)
{
    Alive alive{_life};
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
                spots = _createSpotList();
                notifyListeners();
            }
        }
        if (!rangeKnown()) {
            log().warning(QStringLiteral("runSpectrum: the frequency range of %1 is unknown").arg(address));
            co_return false;
        }
    }
    elapsedSeconds = 0;
    lastStepKhz = stepKhz;
    _started.start();
    _changeChartState(SpectrumChartState::running);

    std::optional<double> resume;
    if (frequency > 0 && frequency < channelNotifier->maxFrequency && (continuous || !spots->empty()))
        resume = frequency;

    std::weak_ptr<int> token = _life;
    auto onStrength = [this, token, stepKhz](const FrequencyStrength& fs) {
        if (token.expired())
            return;
        const double s = fs.strength < 0 ? 0 : fs.strength;
        strength = s;
        frequency = fs.frequency;
        cursorIndex = _updateFrequencyStrength(fs.frequency, s, stepKhz);
        elapsedSeconds = static_cast<int>(_started.elapsed() / 1000);
        notifyListeners();
    };
    // Made outside the co_await: GCC 12 may destroy a temporary of its operand twice.
    auto sweep = channelNotifier->startScanSpectrum(continuous, stepKhz, resume, std::move(onStrength));
    co_await std::move(sweep);
    if (!alive)
        co_return false;
    _updatePeakIndexMap(*spots);
    _changeChartState(SpectrumChartState::finish);
    co_return true;
}

void FreqSpectrumNotifier::stopSpectrum(VorelChannelNotifier* channelNotifier)
{
    if (!channelNotifier || !VorelProviders::getChannelProvider(_ref, address))
        return;
    if (channelNotifier->_isScanningSpectrum)
        channelNotifier->stopScanSpectrum();
}

void FreqSpectrumNotifier::clearSpectrum()
{
    spots = _createSpotList();
    elapsedSeconds = 0;
    frequency = 0;
    strength = kUnmeasured;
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

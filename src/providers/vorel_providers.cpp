#include "providers/vorel_providers.h"

#include "vorel_connect/vorel_connect.h"

#include "providers/console_shutdown.h"
#include "providers/global_provider.h"
#include "providers/long_operations.h"
#include "providers/monitor_notifier.h"
#include "utils/time_scale.h"

#include "utils/precise_pause.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <algorithm>

const StateProvider<RxChannelInfoList> VorelProviders::chInfoListProvider{"chInfoListProvider", nullptr};
const StateProvider<VorelScanStatus> VorelProviders::scanProgressProvider{
    "scanProgressProvider", [] { return VorelScanStatus{QString(), 0.0}; }};
const NotifierProvider<VorelProviders> VorelProviders::registryProvider{
    "VorelProviders", [](ProviderContainer& ref) { return std::make_unique<VorelProviders>(ref); }};

namespace {
constexpr double kScanStartProgress = 0.01;
constexpr int kReopenPauseMs = 300;

// The bus scan keeps the handlers of its first caller for the whole process;
// they report into the registry that started the latest scan.
VorelProviders* gScanSink = nullptr;
ProviderContainer* gScanSinkRef = nullptr;
} // namespace

static_assert(VorelProviders::kBusAddressCount == VorelWirelessSystem::kAddressCount);

VorelProviders::VorelProviders(ProviderContainer& ref) : _ref(ref) {}

bool VorelProviders::isBusScanning() { return VorelWirelessSystem::isScanning(); }

QList<int> VorelProviders::foundAddresses() { return VorelWirelessSystem::getFoundAddressList(); }

int VorelProviders::foundChannelCount() { return VorelWirelessSystem::getFoundChannelCount(); }

bool VorelProviders::hasChannel(int address) { return VorelWirelessSystem::getChannel(address) != nullptr; }

VorelModel VorelProviders::channelModel(int address)
{
    const auto ch = VorelWirelessSystem::getChannel(address);
    return ch ? ch->model : VorelModel::unknown;
}

QString VorelProviders::firmwareVersion(int address)
{
    const auto ch = VorelWirelessSystem::getChannel(address);
    return ch ? ch->firmwareVersion : QString();
}

QStringList VorelProviders::linkOpenErrors() { return VorelWirelessSystem::openErrors(); }
QStringList VorelProviders::serialPorts() { return VorelConnect::getConnectableAddress(); }
QStringList VorelProviders::triedPorts() { return VorelWirelessSystem::triedPorts(); }

VorelProviders::~VorelProviders()
{
    if (gScanSink == this) {
        gScanSink = nullptr;
        gScanSinkRef = nullptr;
    }
    // Stop every loop; the notifiers die with their holders (or with the last
    // view that still holds one).
    for (auto& e : _chProvidersMap)
        if (auto* n = e.holder->peek())
            n->dispose();
}

VorelProviders::Entry* VorelProviders::_find(int address)
{
    auto it = std::find_if(_chProvidersMap.begin(), _chProvidersMap.end(),
                           [address](const Entry& e) { return e.address == address; });
    return it == _chProvidersMap.end() ? nullptr : &*it;
}

std::vector<int> VorelProviders::channelProviderAddresses() const
{
    std::vector<int> out;
    out.reserve(_chProvidersMap.size());
    for (const auto& e : _chProvidersMap)
        out.push_back(e.address);
    return out;
}

std::shared_ptr<ChannelNotifierHolder> VorelProviders::getChannelProvider(ProviderContainer& ref, int address)
{
    auto& self = of(ref);
    auto channel = VorelWirelessSystem::getChannel(address);
    if (!channel) {
        // A stale holder is forgotten; whoever still holds it sees a gone channel.
        std::erase_if(self._chProvidersMap, [address](const Entry& e) { return e.address == address; });
        return nullptr;
    }
    if (auto* e = self._find(address))
        return e->holder;
    std::weak_ptr<VorelChannel> weak = channel;
    std::weak_ptr<LongOperations> operations = LongOperations::of(ref).weak_from_this();
    auto holder = std::make_shared<ChannelNotifierHolder>(
        [weak, operations] { return std::make_shared<VorelChannelNotifier>(weak, operations); });
    self._chProvidersMap.push_back({address, holder});
    return holder;
}

std::shared_ptr<SpectrumNotifierHolder> VorelProviders::getSpectrumProvider(ProviderContainer& ref, int address)
{
    auto& map = of(ref)._spectrumProvidersMap;
    auto& holder = map[address];
    if (!holder)
        holder = std::make_shared<SpectrumNotifierHolder>(
            [&ref] { return std::make_shared<FreqSpectrumNotifier>(ref); });
    return holder;
}

bool VorelProviders::isSpectrumOrRfMonitorRunning(ProviderContainer& ref, int address)
{
    auto& spectra = of(ref)._spectrumProvidersMap;
    auto it = spectra.find(address);
    if (it != spectra.end() && it->second->isCreated() &&
        it->second->peek()->chartState == SpectrumChartState::running)
        return true;
    auto& monitors = of(ref)._rfMonitorProvidersMap;
    auto m = monitors.find(address);
    return m != monitors.end() && m->second->isCreated() &&
           m->second->peek()->chartState == SpectrumChartState::running;
}

std::shared_ptr<ChannelNotifierHolder> VorelProviders::peekChannelProvider(ProviderContainer& ref, int address)
{
    auto* e = of(ref)._find(address);
    return e ? e->holder : nullptr;
}

std::shared_ptr<RfMonitorNotifierHolder> VorelProviders::getRfMonitorProvider(ProviderContainer& ref, int address)
{
    auto& holder = of(ref)._rfMonitorProvidersMap[address];
    if (!holder)
        holder = std::make_shared<RfMonitorNotifierHolder>([] { return std::make_shared<FreqMonitorNotifier>(); });
    return holder;
}

void VorelProviders::disposeChannelProvider(ProviderContainer& ref, int address)
{
    auto& self = of(ref);
    auto* e = self._find(address);
    if (!e)
        return;
    auto holder = e->holder;
    std::erase_if(self._chProvidersMap, [address](const Entry& x) { return x.address == address; });
    if (auto* n = holder->peek()) // a notifier never made has nothing to stop
        n->dispose();
    self._disposedListeners.notify(address);
}

Subscription VorelProviders::listenDisposed(ProviderContainer& ref, std::function<void(int address)> cb)
{
    return of(ref)._disposedListeners.add(std::move(cb));
}

bool VorelProviders::clearAllChannels(ProviderContainer& ref)
{
    auto& self = of(ref);
    // Take the map first: a notifier's last notification may reach a view that
    // looks a holder up again.
    auto entries = std::move(self._chProvidersMap);
    self._chProvidersMap.clear();
    // Disposed before the link closes: closing ends their waiting exchanges at
    // once, and what resumes then must find its notifier disposed.
    for (auto& e : entries)
        if (auto* n = e.holder->peek())
            n->dispose();
    const bool result = VorelWirelessSystem::clearScanResult();
    // A targeting or location check on a cleared channel cannot finish: its
    // busy address must not keep the views locked (nor "Scan" disabled).
    LongOperations::of(ref).releaseAll();
    ref.set(chInfoListProvider, RxChannelInfoList{});
    return result;
}

void VorelProviders::forceStopAllMonitoring(ProviderContainer& ref)
{
    auto entries = of(ref)._chProvidersMap;
    for (auto& e : entries)
        if (auto* n = e.holder->peek())
            n->forceStopMonitoring();
}

void VorelProviders::stopAllLoops(ProviderContainer& ref)
{
    auto& self = of(ref);
    // The spectrum holders first: a sweep whose channel loop ends must not
    // take the points it did not reach for unanswered ones and measure them.
    for (const auto& [address, holder] : self._spectrumProvidersMap)
        if (auto* s = holder->peek())
            s->stopSweep();
    const auto entries = self._chProvidersMap;
    for (const auto& e : entries)
        if (auto* n = e.holder->peek()) {
            n->forceStopMonitoring();
            if (n->_isScanningSpectrum)
                n->stopScanSpectrum();
            n->_cancelCorrectionTimer();
        }
    for (const auto& [address, holder] : self._spectrumProvidersMap)
        if (auto* s = holder->peek())
            s->stopUploadReport();
    for (const auto& [address, holder] : self._rfMonitorProvidersMap)
        if (auto* m = holder->peek())
            m->stopSpectrum();
}

QCoro::Task<bool> VorelProviders::startScan(ProviderContainer& ref)
{
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return false;
    auto& self = of(ref);
    std::weak_ptr<int> alive = self._life;
    // A start while a scan runs (also during the pause before it opens a port)
    // changes nothing: clearing here would wipe what the running scan finds.
    // Nor while a long operation holds a channel: its restore step needs the link.
    if (self._scanStarting || VorelWirelessSystem::isScanning() || LongOperations::of(ref).anyRunning())
        co_return false;
    const quint64 generation = ++self._scanGeneration;
    self._scanStarting = true;
    const bool hadPort = clearAllChannels(ref);
    ref.set(scanProgressProvider, VorelScanStatus{QString(), kScanStartProgress});
    if (hadPort) {
        // The port just closed is given time before it is opened again.
        co_await orvane::pauseAtLeast(orvane::scaled(std::chrono::milliseconds(kReopenPauseMs)));
        if (alive.expired())
            co_return false;
    }
    self._scanStarting = false;
    gScanSink = &self;
    gScanSinkRef = &ref;
    // The handlers and the task are made outside the co_await: GCC 12 may
    // destroy temporaries of a co_await operand twice.
    VorelWirelessSystem::ChannelHandler onChannel = [](const std::shared_ptr<VorelChannel>& channel) {
        if (gScanSink && channel)
            _didFoundChannel(*gScanSinkRef, channel);
    };
    VorelWirelessSystem::ProgressHandler onProgress = [](const VorelScanStatus& status) {
        if (gScanSink)
            gScanSinkRef->set(scanProgressProvider, status);
    };
    auto scan = VorelWirelessSystem::startScanChannel(std::move(onChannel), std::move(onProgress));
    co_await scan;
    if (alive.expired())
        co_return false;
    // A scan stopped and started again ends after its successor began: the
    // successor's progress and rows are not this one's to finish.
    if (generation != self._scanGeneration)
        co_return true;
    ref.set(scanProgressProvider, VorelScanStatus{QString(), 1.0});
    updateSelectedAddressList(ref);
    co_return true;
}

void VorelProviders::stopScan() { VorelWirelessSystem::stopScanChannel(); }

void VorelProviders::_didFoundChannel(ProviderContainer& ref, const std::shared_ptr<VorelChannel>& channel)
{
    RxChannelInfoList rows = ref.read(chInfoListProvider);
    rows.push_back(RxChannelInfo::fromVorelChannel(channel));
    ref.set(chInfoListProvider, std::move(rows));
}

void VorelProviders::updateSelectedAddressList(ProviderContainer& ref)
{
    std::vector<int> next;
    for (const auto& row : ref.read(chInfoListProvider)) {
        if (!row->selected.value())
            continue;
        if (auto ch = row->weakVorelChannel.lock())
            next.push_back(ch->intAddress());
    }
    auto& monitor = ref.notifier(gMonitorProvider);
    // Hand over whenever the set of addresses changed; the same set in another
    // order keeps the order the operator arranged by hand.
    auto a = next;
    auto b = monitor.selectedAddressList;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        monitor.setSelectedAddressList(std::move(next), ref);
}

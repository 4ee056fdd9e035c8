#include "vorel_connect/vorel_wireless_system.h"
#include "utils/precise_pause.h"

#include "utils/qv_log.h"
#include "utils/vorel_helper.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <vector>

namespace {

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("VorelWirelessSystem"));
    return l;
}

} // namespace

// One scan's own stop flag and end signal. A stopped scan's loop may still be
// waiting for an exchange when the next scan starts; the next scan waits for
// its end before it touches a port, so two loops never share the ports.
struct VorelWirelessSystem::ScanRun {
    bool stopRequested = false;
    bool finished = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        finished = true;
        for (auto h : std::exchange(waiters, {})) {
            // Resumed in a later turn: the ending loop unwinds first.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }

    struct DoneAwaiter {
        ScanRun* run;
        bool await_ready() const noexcept { return run->finished; }
        void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    DoneAwaiter done() { return DoneAwaiter{this}; }
};

struct VorelWirelessSystem::State {
    std::map<int, std::shared_ptr<VorelChannel>> foundDevChannels;
    std::shared_ptr<VorelConnect> connection;
    std::shared_ptr<ScanRun> currentRun;
    bool isScanning = false;
    QStringList preferredPorts;
    QStringList openErrors;
    QStringList triedPorts;
    std::map<int, int> squelchToRestore; // address -> level

    VorelBroadcastStream<std::shared_ptr<VorelChannel>> scanChannelController;
    VorelBroadcastStream<VorelScanStatus> scanProgressController;
    VorelBroadcastStream<VorelError> errorStreamController;
    Subscription channelSubscription;
    Subscription progressSubscription;
    Subscription errorSubscription;
};

std::shared_ptr<VorelWirelessSystem::State>& VorelWirelessSystem::_state()
{
    static std::shared_ptr<State> state = std::make_shared<State>();
    return state;
}

// ---------------------------------------------------------------- scan

QCoro::Task<void> VorelWirelessSystem::startScanChannel(ChannelHandler onChannelFound, ProgressHandler onProgress)
{
    // The loop works on the state it started with: a reset (tests) leaves it orphaned and stopped.
    const std::shared_ptr<State> s = _state();
    if (s->isScanning) {
        log().info(QStringLiteral("a scan is running already"));
        co_return;
    }
    auto run = std::make_shared<ScanRun>();
    const auto previous = std::exchange(s->currentRun, run);
    s->isScanning = true;
    s->openErrors.clear();
    clearScanResult();
    if (!s->channelSubscription.active() && onChannelFound)
        s->channelSubscription = s->scanChannelController.listen(std::move(onChannelFound));
    if (!s->progressSubscription.active() && onProgress)
        s->progressSubscription = s->scanProgressController.listen(std::move(onProgress));

    if (previous && !previous->finished) {
        log().info(QStringLiteral("waiting for the stopped scan to let go of the ports"));
        co_await previous->done();
        // It may have kept the link it found channels on before it stopped.
        if (s->connection) {
            s->connection->close();
            s->connection.reset();
        }
        s->foundDevChannels.clear();
    }

    const std::weak_ptr<State> weakState = s;
    const VorelErrorCallback onError = [weakState](const VorelLinkError& error) {
        if (auto st = weakState.lock())
            _onReceivedError(*st, error);
    };
    QStringList ports;
    if (!run->stopRequested)
        ports = portsToTry();
    s->triedPorts = ports;
    for (int k = 0; k < ports.size(); ++k) {
        const QString port = ports.at(k);
        std::shared_ptr<VorelConnect> link = VorelConnect::createForPort(port);
        // The callback copy is made outside the co_await: GCC 12 destroys a
        // by-value argument built inside a co_await expression twice, which
        // released the captured weak state pointer once too often.
        auto opening = link->open(port, onError);
        const bool opened = co_await std::move(opening);
        if (opened) {
            co_await orvane::pauseAtLeast(std::chrono::milliseconds(kOpenSettleMs));
            bool found = false;
            bool remote = false;
            // A stop during the settling pause needs no broadcast on this port.
            // (Each co_await stands in its own statement: GCC 12 mishandles the
            // temporaries of a co_await inside && and ||.)
            if (!run->stopRequested) {
                auto switching = _setAllRemoteControl(link, true);
                remote = co_await std::move(switching);
                if (remote) {
                    auto checking = _checkAllChannels(s, run, link, k);
                    found = co_await std::move(checking);
                }
            }
            if (found) {
                s->connection = link;
                break;
            }
            // Receivers that took remote control are handed back before the
            // port closes, whether nothing answered the model reads or the
            // scan was stopped before it found anything.
            if (remote) {
                auto releasing = _setAllRemoteControl(link, false);
                co_await std::move(releasing);
            }
            link->close();
        } else {
            log().info(QStringLiteral("cannot open %1").arg(port));
            if (!link->openError().isEmpty())
                s->openErrors.append(link->openError());
        }
        if (run->stopRequested)
            break;
    }
    if (!run->stopRequested)
        _finishScanChannel(*s, true);
    run->finish();
}

QCoro::Task<bool> VorelWirelessSystem::_setAllRemoteControl(std::shared_ptr<VorelConnect> link, bool on)
{
    if (!link)
        co_return false;
    const QString request = QStringLiteral("#00A") + (on ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\r');
    // Switching on is one cheap exchange that decides the whole bus: a lost
    // reply is worth a second and a third try. Switching off is best effort.
    const int tries = on ? kRemoteControlTries : 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        auto exchange = link->send(request, kRemoteControlTimeoutMs, on ? kRemoteControlOnDelayMs : kRemoteControlOffDelayMs);
        const VorelCommand cmd = co_await std::move(exchange);
        if (!on || cmd.status == VorelCmdStatus::success)
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> VorelWirelessSystem::_checkAllChannels(std::shared_ptr<State> s, std::shared_ptr<ScanRun> run,
                                                         std::shared_ptr<VorelConnect> link, int k)
{
    bool found = false;
    for (int n = 1; n <= kAddressCount && !run->stopRequested; ++n) {
        auto channel = std::make_shared<VorelChannel>(VorelHelper::toStringAddress(n), link);
        const bool answered = co_await channel->readModel();
        if (answered) {
            auto reading = _guaranteedGetFirmwareGrChFreq(channel);
            const bool complete = co_await std::move(reading);
            if (complete) {
                if (run->stopRequested) {
                    found = true;
                    break;
                }
                _didFoundDeviceChannel(*s, *run, channel);
                co_await channel->readMaxGroupOnly(false);
                if (const auto level = pendingSquelchRestore(n)) {
                    const bool restored = co_await channel->writeSquelch(*level);
                    if (restored) {
                        forgetSquelchRestore(n);
                        log().info(QStringLiteral("%1 squelch set back to %2").arg(channel->address).arg(*level));
                    }
                }
            }
            found = true;
        }
        if (!run->stopRequested) {
            s->scanProgressController.add(
                VorelScanStatus{link->getName(), (k * double(kAddressCount) + n) / double(kAddressCount)});
        }
    }
    co_return found;
}

QCoro::Task<bool> VorelWirelessSystem::_guaranteedGetFirmwareGrChFreq(std::shared_ptr<VorelChannel> channel)
{
    bool firmware = false;
    bool groupChannel = false;
    bool frequency = false;
    for (int pass = 0; pass < kGuaranteedPasses; ++pass) {
        if (!firmware)
            firmware = co_await channel->readFirmwareVersion();
        if (!groupChannel)
            groupChannel = co_await channel->readGroupAndChannel();
        if (!frequency)
            frequency = co_await channel->readFrequency();
        if (firmware && groupChannel && frequency)
            co_return true;
    }
    co_return false;
}

void VorelWirelessSystem::_didFoundDeviceChannel(State& s, const ScanRun& run,
                                                 const std::shared_ptr<VorelChannel>& channel)
{
    if (run.stopRequested)
        return;
    s.foundDevChannels[channel->intAddress()] = channel;
    s.scanChannelController.add(channel);
}

void VorelWirelessSystem::_finishScanChannel(State& s, bool notify)
{
    if (notify)
        s.scanProgressController.add(VorelScanStatus{QString(), 1.0});
    s.isScanning = false;
}

void VorelWirelessSystem::stopScanChannel()
{
    auto& s = *_state();
    if (s.currentRun)
        s.currentRun->stopRequested = true;
    s.isScanning = false;
}

void VorelWirelessSystem::rememberSquelchRestore(int address, int level)
{
    _state()->squelchToRestore[address] = level;
}

void VorelWirelessSystem::forgetSquelchRestore(int address)
{
    _state()->squelchToRestore.erase(address);
}

std::optional<int> VorelWirelessSystem::pendingSquelchRestore(int address)
{
    const auto& pending = _state()->squelchToRestore;
    const auto it = pending.find(address);
    return it == pending.end() ? std::nullopt : std::optional<int>(it->second);
}

bool VorelWirelessSystem::isScanning()
{
    return _state()->isScanning;
}

// ---------------------------------------------------------------- link and registry

QCoro::Task<bool> VorelWirelessSystem::setAllRemoteControl(bool on)
{
    auto link = _state()->connection;
    if (!link) {
        log().warning(QStringLiteral("no link: remote control not switched"));
        co_return false;
    }
    auto switching = _setAllRemoteControl(std::move(link), on);
    co_return co_await std::move(switching);
}

std::shared_ptr<VorelChannel> VorelWirelessSystem::getChannel(int address)
{
    const auto& found = _state()->foundDevChannels;
    const auto it = found.find(address);
    if (it == found.end() || it->second->weakVorelConnect.expired())
        return nullptr;
    return it->second;
}

QList<int> VorelWirelessSystem::getFoundAddressList()
{
    QList<int> out;
    for (const auto& [address, channel] : _state()->foundDevChannels)
        out.append(address);
    return out;
}

QList<std::shared_ptr<VorelChannel>> VorelWirelessSystem::getFoundChannelList()
{
    QList<std::shared_ptr<VorelChannel>> out;
    for (const auto& [address, channel] : _state()->foundDevChannels)
        out.append(channel);
    return out;
}

int VorelWirelessSystem::getFoundChannelCount()
{
    return int(_state()->foundDevChannels.size());
}

std::shared_ptr<VorelConnect> VorelWirelessSystem::connection()
{
    return _state()->connection;
}

void VorelWirelessSystem::setErrorListener(ErrorHandler handler)
{
    auto& s = *_state();
    if (s.errorSubscription.active() || !handler)
        return;
    s.errorSubscription = s.errorStreamController.listen(std::move(handler));
}

void VorelWirelessSystem::cancelErrorListener()
{
    _state()->errorSubscription.cancel();
}

bool VorelWirelessSystem::clearScanResult()
{
    auto& s = *_state();
    const bool had = static_cast<bool>(s.connection);
    if (auto link = std::exchange(s.connection, nullptr))
        link->close();
    s.foundDevChannels.clear();
    return had;
}

void VorelWirelessSystem::dispose()
{
    // Safe to repeat (the window's close, then the application's quit). A running
    // scan stops too, so that it keeps no link after this.
    stopScanChannel();
    clearScanResult();
    cancelErrorListener();
}

void VorelWirelessSystem::_onReceivedError(State& s, const VorelLinkError& error)
{
    log().warning(QStringLiteral("link error: %1").arg(error.message));
    VorelError e;
    if (s.connection) {
        e.kind = VorelError::kPortGone;
        const QString name = s.connection->getName();
        e.text = name.isNull() ? QString(QLatin1String("")) : name;
    } else if (error.isNetworkSocketError()) {
        e.kind = VorelError::kSocketError;
        e.text = error.message;
    } else {
        e.kind = VorelError::kPortGone;
        e.text = QStringLiteral("USB <--> Serial");
    }
    s.errorStreamController.add(e);
}

// ---------------------------------------------------------------- ports

void VorelWirelessSystem::setPreferredPorts(const QStringList& ports)
{
    _state()->preferredPorts = ports;
}

QStringList VorelWirelessSystem::preferredPorts()
{
    return _state()->preferredPorts;
}

QStringList VorelWirelessSystem::openErrors()
{
    return _state()->openErrors;
}

QStringList VorelWirelessSystem::triedPorts()
{
    return _state()->triedPorts;
}

QStringList VorelWirelessSystem::portsToTry()
{
    QStringList out;
    for (const QString& p : _state()->preferredPorts)
        if (!p.isEmpty() && !out.contains(p))
            out.append(p);
    // Named ports are all the operator wants opened: never fall back to the machine's other ports.
    if (!out.isEmpty())
        return out;
    for (const QString& p : VorelConnect::getConnectableAddress())
        if (!out.contains(p))
            out.append(p);
    return out;
}

void VorelWirelessSystem::resetForTests()
{
    auto& s = _state();
    if (s->currentRun)
        s->currentRun->stopRequested = true;
    if (s->connection)
        s->connection->close();
    auto run = s->currentRun;
    s = std::make_shared<State>();
    // A loop that is still winding down must end before the next scan opens a port.
    if (run && !run->finished)
        s->currentRun = std::move(run);
}

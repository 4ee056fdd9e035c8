#pragma once

#include "models/rx_channel_info.h"
#include "providers/freq_monitor_notifier.h"
#include "providers/freq_spectrum_notifier.h"
#include "providers/notifier_holder.h"
#include "providers/vorel_channel_notifier.h"
#include "utils/listeners.h"
#include "utils/provider_container.h"
#include "vorel_connect/vorel_scan_types.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class VorelChannel;

using ChannelNotifierHolder = NotifierHolder<VorelChannelNotifier>;
using RfMonitorNotifierHolder = NotifierHolder<FreqMonitorNotifier>;
using SpectrumNotifierHolder = NotifierHolder<FreqSpectrumNotifier>;

// The registry of per-address state holders, the rows of the found channels and
// the progress of the running scan. It lives in the provider container (one
// registry per container, so a fresh container starts from an empty registry);
// the static entry points find it through `ref`.
class VorelProviders {
public:
    explicit VorelProviders(ProviderContainer& ref);
    ~VorelProviders();
    VorelProviders(const VorelProviders&) = delete;
    VorelProviders& operator=(const VorelProviders&) = delete;

    // The rows of the found channels, in the order the scan found them.
    static const StateProvider<RxChannelInfoList> chInfoListProvider;
    // Port name and progress of the running scan.
    static const StateProvider<VorelScanStatus> scanProgressProvider;
    // The registry itself, as held by the container.
    static const NotifierProvider<VorelProviders> registryProvider;

    static VorelProviders& of(ProviderContainer& ref) { return ref.notifier(registryProvider); }

    // ---- what the views know of the bus (read from the link's registry) ----
    static constexpr int kBusAddressCount = 64; // addresses 1..63 answer; 0 is the broadcast
    static bool isBusScanning();
    // The addresses the last scan found, in the order it found them.
    static QList<int> foundAddresses();
    static int foundChannelCount();
    static bool hasChannel(int address);
    // What the scan read of the receiver at `address` (unknown / empty when gone).
    static VorelModel channelModel(int address);
    static QString firmwareVersion(int address);
    // The ports the last scan could not open, as the operator should read them.
    static QStringList linkOpenErrors();
    // The serial ports of the machine, as the scan would find them.
    static QStringList serialPorts();
    // The ports the last scan tried, in its order.
    static QStringList triedPorts();

    // The holder of the channel at `address`, or null when the bus scan found
    // no live channel there (a stale entry is forgotten, not disposed).
    static std::shared_ptr<ChannelNotifierHolder> getChannelProvider(ProviderContainer& ref, int address);
    // The holder if one exists, without looking at the bus (no entry is made).
    static std::shared_ptr<ChannelNotifierHolder> peekChannelProvider(ProviderContainer& ref, int address);

    // The RF recording of `address`; made on first lookup and kept for the whole
    // run, across scans (never null).
    static std::shared_ptr<RfMonitorNotifierHolder> getRfMonitorProvider(ProviderContainer& ref, int address);

    // The spectrum state of `address`, made on first lookup and kept for the
    // whole run (across scans); never null.
    static std::shared_ptr<SpectrumNotifierHolder> getSpectrumProvider(ProviderContainer& ref, int address);

    // Whether a sweep (or an RF recording) of `address` is running: the views
    // then keep the operator on the Frequency Analysis page and its tab.
    static bool isSpectrumOrRfMonitorRunning(ProviderContainer& ref, int address);

    // Drops the holder of `address` and stops its loops; then tells every
    // listener of listenDisposed, so the views still showing the address look
    // up a fresh holder at once.
    static void disposeChannelProvider(ProviderContainer& ref, int address);
    [[nodiscard]] static Subscription listenDisposed(ProviderContainer& ref, std::function<void(int address)> cb);
    // Returns whether the link had a serial port open.
    static bool clearAllChannels(ProviderContainer& ref);
    static void forceStopAllMonitoring(ProviderContainer& ref);
    // Tells every loop of the holders to stop: polling, sweeps, uploads, RF
    // recordings (the console's shutdown; see console_shutdown.h).
    static void stopAllLoops(ProviderContainer& ref);
    // Completes when the scan has ended (true). Refused at once (false, nothing
    // changed) while a scan runs or a channel is busy with a long operation.
    static QCoro::Task<bool> startScan(ProviderContainer& ref);
    static void stopScan();
    static void updateSelectedAddressList(ProviderContainer& ref);

    static void _didFoundChannel(ProviderContainer& ref, const std::shared_ptr<VorelChannel>& channel);

    // Addresses that currently have a channel holder, in insertion order.
    std::vector<int> channelProviderAddresses() const;

private:
    struct Entry {
        int address;
        std::shared_ptr<ChannelNotifierHolder> holder;
    };
    Entry* _find(int address);

    ProviderContainer& _ref;
    std::vector<Entry> _chProvidersMap; // insertion-ordered
    std::map<int, std::shared_ptr<RfMonitorNotifierHolder>> _rfMonitorProvidersMap;
    std::map<int, std::shared_ptr<SpectrumNotifierHolder>> _spectrumProvidersMap;
    Listeners<int> _disposedListeners;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    bool _scanStarting = false;  // from the start request until the bus scan runs
    quint64 _scanGeneration = 0; // counts accepted scan starts
};

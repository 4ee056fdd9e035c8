#pragma once

#include "utils/listeners.h"
#include "vorel_connect/vorel_channel.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_scan_types.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// Events reach every listener in a later event-loop turn, in the order they were
// added; a listener that unsubscribes before delivery gets nothing more.
template <typename T>
class VorelBroadcastStream {
public:
    using Handler = std::function<void(const T&)>;

    [[nodiscard]] Subscription listen(Handler handler) { return _listeners->add(std::move(handler)); }

    void add(T event)
    {
        std::weak_ptr<Listeners<const T&>> weak = _listeners;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, event = std::move(event)] {
                if (auto l = weak.lock())
                    l->notify(event);
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<Listeners<const T&>> _listeners = std::make_shared<Listeners<const T&>>();
};

// The program-wide owner of the link and of every found channel, and the bus scan
// that finds them. All members are static; the state behind them can be replaced
// as a whole (resetForTests), so that every test starts clean.
class VorelWirelessSystem {
public:
    using ChannelHandler = std::function<void(const std::shared_ptr<VorelChannel>&)>;
    using ProgressHandler = std::function<void(const VorelScanStatus&)>;
    using ErrorHandler = std::function<void(const VorelError&)>;

    static constexpr int kAddressCount = 64;
    static constexpr int kOpenSettleMs = 200;
    static constexpr int kRemoteControlTimeoutMs = 350;
    static constexpr int kRemoteControlOnDelayMs = 200;
    static constexpr int kRemoteControlOffDelayMs = 100;
    static constexpr int kRemoteControlTries = 3; // broadcast "on" sent again after a lost reply
    static constexpr int kGuaranteedPasses = 5;

    // Scans the ports (the operator's first, then the machine's) for receivers.
    // Completes when the scan has ended or noticed a stop. The handlers of the
    // first call stay subscribed; later calls report through them.
    static QCoro::Task<void> startScanChannel(ChannelHandler onChannelFound, ProgressHandler onProgress);
    // The running scan stops at its next check; isScanning() is false at once.
    static void stopScanChannel();
    static bool isScanning();

    // A squelch level that must be written back to a receiver (a location
    // check cut short by a lost link or a rescan): the next scan that finds
    // the address writes it before going on.
    static void rememberSquelchRestore(int address, int level);
    static void forgetSquelchRestore(int address);
    static std::optional<int> pendingSquelchRestore(int address);

    // Remote control of every receiver on the kept link (broadcast); without a
    // link only a warning is logged (false).
    static QCoro::Task<bool> setAllRemoteControl(bool on);

    // The channel at `address` while its link lives, else null.
    static std::shared_ptr<VorelChannel> getChannel(int address);
    static QList<int> getFoundAddressList();
    static QList<std::shared_ptr<VorelChannel>> getFoundChannelList();
    static int getFoundChannelCount();
    // The kept link, or null.
    static std::shared_ptr<VorelConnect> connection();

    // Only the first registration takes effect until cancelErrorListener().
    static void setErrorListener(ErrorHandler handler);
    static void cancelErrorListener();

    // Closes and forgets the kept link and the found channels; whether a link was kept.
    static bool clearScanResult();
    // Stops a running scan, clears the scan result and drops the error listener;
    // may be called again. Runs before static destruction (at quit), so that the
    // link closes while everything it uses still exists.
    static void dispose();

    // Ports named by the operator (serial names or tcp://HOST:PORT), tried in order.
    static void setPreferredPorts(const QStringList& ports);
    static QStringList preferredPorts();
    // The try order: the named ports only, or every enumerated port when none is named.
    static QStringList portsToTry();
    // Why ports could not be opened during the last scan (permission and the
    // like), one text per port; empty when every port opened or said nothing.
    static QStringList openErrors();
    // The ports the last scan tried (or tries now), in its order.
    static QStringList triedPorts();

    // Stops a running scan, closes the link and drops every subscription and
    // setting: the state of a fresh process.
    static void resetForTests();

private:
    struct State;
    struct ScanRun;
    static std::shared_ptr<State>& _state();

    static QCoro::Task<bool> _setAllRemoteControl(std::shared_ptr<VorelConnect> link, bool on);
    static QCoro::Task<bool> _checkAllChannels(std::shared_ptr<State> s, std::shared_ptr<ScanRun> run,
                                               std::shared_ptr<VorelConnect> link, int k);
    static QCoro::Task<bool> _guaranteedGetFirmwareGrChFreq(std::shared_ptr<VorelChannel> channel);
    static void _didFoundDeviceChannel(State& s, const ScanRun& run, const std::shared_ptr<VorelChannel>& channel);
    static void _finishScanChannel(State& s, bool notify);
    static void _onReceivedError(State& s, const VorelLinkError& error);
};

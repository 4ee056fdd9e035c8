#pragma once

#include "utils/listeners.h"
#include "utils/provider_container.h"
#include "vorel_connect/vorel_scan_types.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QTimer;

// The link the operator chose: named ports (serial names or tcp://HOST:PORT,
// tried in order), none (every serial port of the machine), or the built-in
// simulated receivers (`demo`, with an optional scenario file).
struct ConsoleLinkChoice {
    QStringList ports;
    bool demo = false;
    QString scenarioFile;

    bool operator==(const ConsoleLinkChoice&) const = default;
};

// The console's application rules, in one place: how the link is set up, what
// happens when it fails, on sleep and on wake, when the operator may leave a
// page, and how the console ends its work with the receivers. The window, the
// signals and the headless sweep ask it; the views show what it decides and
// hold no rule of their own. One lives in each ProviderContainer.
class ConsoleSession {
public:
    explicit ConsoleSession(ProviderContainer& ref);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    static const NotifierProvider<ConsoleSession> provider;
    static ConsoleSession& of(ProviderContainer& ref) { return ref.notifier(provider); }

    // ---- start-up ----
    // The ports the bus scan tries first; the link is closed at the
    // application's quit, while the event loop's world still exists (left to
    // static destruction, a serial link would use its reader's bookkeeping
    // after that was destroyed).
    static void startLink(const QStringList& preferredPorts, QObject* context);

    // ---- the link in use ----
    // What the console scans now. `demo` is true while it runs against the
    // simulated receivers (the top bar then shows "DEMO"); `ports` are the ports
    // the scan tries, the simulated bus's first.
    static const StateProvider<ConsoleLinkChoice> linkInUseProvider;
    // The name of the link in use: the port the scan found channels on, else
    // the named ports; empty when every serial port of the machine is looked at.
    static QString linkName(const ConsoleLinkChoice& inUse);
    // What turns a choice into ports to scan (the program sets it: it alone
    // can start the simulated receivers). Returns the choice as it is used, or
    // nothing with the reason in `error`.
    using LinkStarter = std::function<std::optional<ConsoleLinkChoice>(const ConsoleLinkChoice&, QString* error)>;
    void setLinkStarter(LinkStarter starter) { _linkStarter = std::move(starter); }
    // The operator picked a link in the window: it is started, remembered in the
    // settings, and the listeners of listenLinkChosen (the scanner panel) scan it.
    // False with the reason when it cannot be used (nothing changed then).
    bool chooseLink(const ConsoleLinkChoice& choice, QString* error);
    [[nodiscard]] Subscription listenLinkChosen(std::function<void()> cb) { return _linkChosen.add(std::move(cb)); }
    // The choice kept in the settings (the last one made in the window), for a
    // start without link options; nothing when none was made.
    static std::optional<ConsoleLinkChoice> rememberedLink();
    static void rememberLink(const ConsoleLinkChoice& choice);
    // The settings key of the remembered link.
    static inline const QString kLinkSettingsKey = QStringLiteral("ConsoleLink");

    // ---- link errors ----
    // What the console does when the link fails.
    enum class OnLinkError {
        clearChannels, // the window: a running scan stops, every channel is cleared
        stopLoops,     // the headless sweep: nothing more can be measured, every loop ends
    };
    // From now on the link's failures get `reaction`, then `tell` (what the
    // operator is shown), for as long as the subscription lives. Only the first
    // session of the process that asks is told (the link keeps one listener
    // until it is disposed), and of several watchers only the earliest still
    // subscribed tells, so the operator sees each failure once.
    [[nodiscard]] Subscription watchLinkErrors(OnLinkError reaction, std::function<void(const VorelError&)> tell);

    // ---- a lost link ----
    // The port of the window's link that failed and is tried again, empty
    // while the link is fine. The window shows a banner while it is set.
    static const StateProvider<QString> lostLinkProvider;
    // How often the lost port is tried again.
    static constexpr std::chrono::milliseconds kLinkRetryInterval{3000};
    // "Link to tcp://… lost, retrying"
    static QString lostLinkText(const QString& port);

    // ---- sleep and wake ----
    // The receivers are handed back before the machine sleeps, taken again after.
    void sleep();
    void wakeUp();

    // ---- leaving a page ----
    // While a sweep or an RF recording of `address` runs, the operator stays on
    // the Frequency Analysis page and its tab.
    bool keepsOperatorOnFrequencyAnalysis(int address) const;
    // The Home tab went from `previous` to `next`: the Frequency Analysis page
    // stops every channel's level polling (it measures with one receiver), and
    // leaving Device Arrangement stops a running bus scan. True when a scan was
    // stopped (the operator is told).
    bool leaveHomeTab(int previous, int next);

    // ---- shutdown ----
    // Tells every running operation to stop: the bus scan, the polling of every
    // channel, sweeps, uploads and RF recordings end at their next step;
    // analyses, DUV targetings and location checks end after restoring what
    // they changed. Nothing new starts from now on.
    void stopLoops();
    // The one way the console ends its work with the receivers (the window's
    // close, SIGINT and SIGTERM, the end of a headless sweep): stops every
    // operation, waits until each has ended (at most kShutdownWait), releases
    // every receiver from remote control, closes the link.
    QCoro::Task<> shutdown();

    static constexpr std::chrono::milliseconds kShutdownWait{5000};

private:
    void _onLinkError(const VorelError& error);
    // The window's link failed while it held channels: the channels that were
    // watched go OFF, the loss is logged, and the port is tried again.
    void _beginLostLink(const QString& port);
    QCoro::Task<> _retryLostLink();
    // A scan found channels again: the strips are put back as they were.
    void _endLostLink();
    void _stopRetrying();

    ProviderContainer& _ref;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    bool _watching = false;
    OnLinkError _reaction = OnLinkError::clearChannels;
    Listeners<const VorelError&> _tellers;
    // The lost link: the Monitor page's strips (in their order) to put back,
    // the retry timer, and whether a try is under way.
    std::vector<int> _stripsBeforeLoss;
    std::unique_ptr<QTimer> _retryTimer;
    bool _retrying = false;
    Subscription _scanEndSub;
    LinkStarter _linkStarter;
    Listeners<> _linkChosen;
};

#include "providers/console_session.h"

#include "providers/console_shutdown.h"
#include "providers/global_provider.h"
#include "providers/level_sample_feed.h"
#include "providers/monitor_notifier.h"
#include "providers/vorel_providers.h"
#include "utils/qv_log.h"
#include "utils/qv_shared_preferences.h"
#include "utils/time_scale.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace {

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("ConsoleSession"));
    return l;
}

} // namespace

const StateProvider<QString> ConsoleSession::lostLinkProvider{"lostLinkProvider", nullptr};
const StateProvider<ConsoleLinkChoice> ConsoleSession::linkInUseProvider{"linkInUseProvider", nullptr};

QString ConsoleSession::linkName(const ConsoleLinkChoice& inUse)
{
    if (const auto link = VorelWirelessSystem::connection(); link && link->isOpen())
        return link->getName();
    return inUse.ports.join(QStringLiteral(", "));
}

bool ConsoleSession::chooseLink(const ConsoleLinkChoice& choice, QString* error)
{
    std::optional<ConsoleLinkChoice> inUse;
    if (_linkStarter) {
        inUse = _linkStarter(choice, error);
    } else {
        startLink(choice.ports, nullptr);
        inUse = choice;
    }
    if (!inUse)
        return false;
    // A lost link that was tried again is given up for the one chosen.
    _stopRetrying();
    _ref.set(lostLinkProvider, QString());
    _ref.set(linkInUseProvider, *inUse);
    rememberLink(choice);
    _linkChosen.notify();
    return true;
}

std::optional<ConsoleLinkChoice> ConsoleSession::rememberedLink()
{
    const nlohmann::ordered_json kept = QvSharedPreferences::shared().getJsonNow(kLinkSettingsKey);
    if (!kept.is_object())
        return std::nullopt;
    ConsoleLinkChoice choice;
    const auto demo = kept.find("demo");
    choice.demo = demo != kept.end() && demo->is_boolean() && demo->get<bool>();
    const auto ports = kept.find("ports");
    if (ports != kept.end() && ports->is_array()) {
        for (const auto& port : *ports)
            if (port.is_string() && !port.get<std::string>().empty())
                choice.ports.append(QString::fromStdString(port.get<std::string>()));
    }
    return choice;
}

void ConsoleSession::rememberLink(const ConsoleLinkChoice& choice)
{
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (const QString& port : choice.ports)
        ports.push_back(port.toStdString());
    // A scenario file is a developer's test set-up: the window remembers the demo, not the file.
    QvSharedPreferences& settings = QvSharedPreferences::shared();
    settings.setJson(kLinkSettingsKey, {{"ports", ports}, {"demo", choice.demo}});
    if (!settings.flush())
        log().warning(QStringLiteral("the link choice could not be saved"));
}

QString ConsoleSession::lostLinkText(const QString& port)
{
    return QStringLiteral("Link to %1 lost, retrying").arg(port);
}

const NotifierProvider<ConsoleSession> ConsoleSession::provider{
    "ConsoleSession", [](ProviderContainer& ref) { return std::make_unique<ConsoleSession>(ref); }};

static_assert(ConsoleSession::kShutdownWait.count() == kShutdownWaitMs);

ConsoleSession::ConsoleSession(ProviderContainer& ref) : _ref(ref) {}

ConsoleSession::~ConsoleSession() = default;

void ConsoleSession::startLink(const QStringList& preferredPorts, QObject* context)
{
    VorelWirelessSystem::setPreferredPorts(preferredPorts);
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, context ? context : app,
                         [] { VorelWirelessSystem::dispose(); });
}

Subscription ConsoleSession::watchLinkErrors(OnLinkError reaction, std::function<void(const VorelError&)> tell)
{
    _reaction = reaction;
    auto sub = _tellers.add(std::move(tell));
    if (!_watching) {
        _watching = true;
        // The link keeps its first listener for the whole process (until it is
        // disposed): the handler must not outlive this session's use of it.
        std::weak_ptr<int> life = _life;
        VorelWirelessSystem::setErrorListener([this, life](const VorelError& error) {
            if (!life.expired())
                _onLinkError(error);
        });
    }
    return sub;
}

void ConsoleSession::_onLinkError(const VorelError& error)
{
    if (_tellers.empty())
        return; // nobody runs the console any more (its window went away)
    switch (_reaction) {
    case OnLinkError::clearChannels: {
        // A link that held channels went away (the adapter pulled, the serial
        // server down): the console keeps trying it until it is back.
        const auto link = VorelWirelessSystem::connection();
        if (link && error.kind == VorelError::kPortGone && !RunningLoops::isStopping()
            && VorelWirelessSystem::getFoundChannelCount() > 0)
            _beginLostLink(link->getName());
        if (VorelWirelessSystem::isScanning())
            VorelProviders::stopScan();
        VorelProviders::clearAllChannels(_ref);
        _tellers.notifyFirst(error);
        break;
    }
    case OnLinkError::stopLoops:
        // Told first: what the stop resumes finds the failure already known.
        _tellers.notifyFirst(error);
        stopLoops();
        break;
    }
}

void ConsoleSession::_beginLostLink(const QString& port)
{
    if (port.isEmpty())
        return;
    log().warning(QStringLiteral("the link to %1 was lost; it is tried again every %2 s")
                      .arg(port)
                      .arg(kLinkRetryInterval.count() / 1000));
    // What the Monitor page showed, to put back when the channels return
    // (a rescan shows every channel found).
    if (_ref.read(lostLinkProvider).isEmpty())
        _stripsBeforeLoss = _ref.notifier(gMonitorProvider).selectedAddressList;
    // Every channel that was watched goes OFF (its alert and event line).
    const qint64 now = LevelSampleFeed::now();
    for (int address : VorelProviders::foundAddresses()) {
        auto holder = VorelProviders::peekChannelProvider(_ref, address);
        auto* n = holder ? holder->peek() : nullptr;
        if (!n || n->monitoringTags.empty())
            continue;
        LevelSample s;
        s.timeMs = now;
        s.address = address;
        s.name = n->name;
        s.isOffline = true;
        LevelSampleFeed::publish(s);
    }
    _ref.set(lostLinkProvider, port);
    if (!_retryTimer) {
        _retryTimer = std::make_unique<QTimer>();
        _retryTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_retryTimer.get(), &QTimer::timeout, [this] { _retryLostLink(); });
    }
    _retryTimer->start(orvane::scaledMs(static_cast<int>(kLinkRetryInterval.count())));
    // Any scan that finds channels ends the loss (the retry's or the operator's own).
    _scanEndSub = _ref.listen(VorelProviders::scanProgressProvider,
                              [this](const VorelScanStatus&, const VorelScanStatus& next) {
        if (next.portName.isEmpty() && next.progress >= 1.0 && VorelWirelessSystem::getFoundChannelCount() > 0)
            _endLostLink();
    });
}

QCoro::Task<> ConsoleSession::_retryLostLink()
{
    if (RunningLoops::isStopping()) {
        _retryTimer->stop(); // the console closes: nothing is opened any more
        co_return;
    }
    const QString port = _ref.read(lostLinkProvider);
    if (port.isEmpty() || _retrying || VorelProviders::isBusScanning())
        co_return;
    _retrying = true;
    std::weak_ptr<int> life = _life;
    // The port is only opened and closed until it answers: a scan then finds
    // out whether the receivers are back.
    auto probe = VorelConnect::createForPort(port);
    auto opening = probe->open(port, {});
    const bool opened = co_await std::move(opening);
    probe->close();
    if (life.expired())
        co_return;
    if (opened && !RunningLoops::isStopping() && !_ref.read(lostLinkProvider).isEmpty()) {
        log().info(QStringLiteral("%1 opens again: scanning it").arg(port));
        auto scan = VorelProviders::startScan(_ref);
        co_await std::move(scan);
        if (life.expired())
            co_return;
    }
    _retrying = false;
}

void ConsoleSession::_endLostLink()
{
    const QString port = _ref.read(lostLinkProvider);
    if (port.isEmpty())
        return;
    log().info(QStringLiteral("the link to %1 is back").arg(port));
    if (_retryTimer)
        _retryTimer->stop();
    _scanEndSub.cancel();
    // The strips the Monitor page showed, in their order, where their channels came back.
    std::vector<int> strips;
    for (int address : _stripsBeforeLoss)
        if (VorelWirelessSystem::getChannel(address))
            strips.push_back(address);
    for (const auto& row : _ref.read(VorelProviders::chInfoListProvider)) {
        const auto ch = row->weakVorelChannel.lock();
        row->selected.set(ch && std::find(strips.begin(), strips.end(), ch->intAddress()) != strips.end());
    }
    _ref.notifier(gMonitorProvider).setSelectedAddressList(std::move(strips), _ref);
    _stripsBeforeLoss.clear();
    _ref.set(lostLinkProvider, QString());
}

void ConsoleSession::sleep() { VorelWirelessSystem::setAllRemoteControl(false); }

void ConsoleSession::wakeUp() { VorelWirelessSystem::setAllRemoteControl(true); }

bool ConsoleSession::keepsOperatorOnFrequencyAnalysis(int address) const
{
    return VorelProviders::isSpectrumOrRfMonitorRunning(_ref, address);
}

bool ConsoleSession::leaveHomeTab(int previous, int next)
{
    if (next == HomeTab::frequencyAnalysis)
        VorelProviders::forceStopAllMonitoring(_ref);
    if (previous == HomeTab::deviceArrangement && VorelProviders::isBusScanning()) {
        VorelProviders::stopScan();
        return true;
    }
    return false;
}

void ConsoleSession::stopLoops()
{
    _stopRetrying();
    stopConsoleLoops(_ref);
}

void ConsoleSession::_stopRetrying()
{
    // The console ends its work: a lost port is not opened again.
    if (_retryTimer)
        _retryTimer->stop();
    _scanEndSub.cancel();
}

QCoro::Task<> ConsoleSession::shutdown()
{
    _stopRetrying();
    std::weak_ptr<int> life = _life;
    auto ending = shutdownConsole(_ref);
    co_await std::move(ending);
    // After the link's disposal no listener of it is left: a later watch registers afresh.
    if (!life.expired())
        _watching = false;
}

#include "providers/console_session.h"

#include "providers/console_shutdown.h"
#include "providers/global_provider.h"
#include "providers/vorel_providers.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QCoreApplication>
#include <QObject>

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
    case OnLinkError::clearChannels:
        if (VorelWirelessSystem::isScanning())
            VorelProviders::stopScan();
        VorelProviders::clearAllChannels(_ref);
        _tellers.notifyFirst(error);
        break;
    case OnLinkError::stopLoops:
        // Told first: what the stop resumes finds the failure already known.
        _tellers.notifyFirst(error);
        stopLoops();
        break;
    }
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

void ConsoleSession::stopLoops() { stopConsoleLoops(_ref); }

QCoro::Task<> ConsoleSession::shutdown()
{
    std::weak_ptr<int> life = _life;
    auto ending = shutdownConsole(_ref);
    co_await std::move(ending);
    // After the link's disposal no listener of it is left: a later watch registers afresh.
    if (!life.expired())
        _watching = false;
}

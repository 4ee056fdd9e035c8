#include "vorel_connect/vorel_connect.h"

#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_connect_serial.h"
#include "vorel_connect/vorel_connect_socket.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <limits>
#include <utility>
#include <vector>

namespace {
std::optional<QStringList>& connectableOverride()
{
    static std::optional<QStringList> ports;
    return ports;
}

// Link references that exchanges let go of, released by the event loop. Kept
// here rather than inside the posted call: a call still queued when the
// application ends is deleted under Qt's event-queue lock, where destroying a
// link (which posts its own clean-up) would deadlock. What is left then goes at
// the application's destruction, before that lock is taken.
std::vector<std::shared_ptr<VorelConnect>>& pendingReleases()
{
    static std::vector<std::shared_ptr<VorelConnect>> links;
    return links;
}

void releasePending()
{
    // Moved out first: a link destroyed here may queue further releases.
    const auto links = std::exchange(pendingReleases(), {});
}
} // namespace

VorelConnect::VorelConnect(QObject* parent)
    : QObject(parent)
{
    _replyTimer.setSingleShot(true);
    // Precise: an 80 ms reply window must not stretch by the coarse timer's 5 %.
    _replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&_replyTimer, &QTimer::timeout, this, [this] {
        if (auto c = std::exchange(_waitingCompleter, nullptr))
            c->abandonWait();
    });
}

VorelConnect::~VorelConnect() = default;

VorelConnect::KeepAlive::KeepAlive(VorelConnect* link)
    : _self(link->weak_from_this().lock())
{
}

VorelConnect::KeepAlive::~KeepAlive()
{
    // Always deferred, not only when this is the last reference: whoever holds the
    // other one may let go before control is back in the event loop.
    auto* app = QCoreApplication::instance();
    if (!_self || !app)
        return;
    static const bool routineAdded = [] {
        qAddPostRoutine(releasePending);
        return true;
    }();
    Q_UNUSED(routineAdded);
    auto& pending = pendingReleases();
    pending.push_back(std::move(_self));
    if (pending.size() == 1)
        QMetaObject::invokeMethod(app, &releasePending, Qt::QueuedConnection);
}

QCoro::Task<VorelCommand> VorelConnect::send(QString command, int timeout, int delay)
{
    // Keeps the link alive for the whole exchange when it is shared-owned.
    const KeepAlive keepAlive(this);

    auto cmd = std::make_shared<VorelCommand>(command, timeout);
    // Numbered in call order, before queueing for the link.
    cmd->sequence = _nextSequence;
    if (++_nextSequence == std::numeric_limits<qint64>::max())
        _nextSequence = 0;

    auto guard = co_await _lock.lock();
    const quint64 closings = _closings;

    _pendingCommand = cmd;
    // Created before the write: a transport that delivers replies from inside its
    // write must still find something to complete.
    if (cmd->timeout >= 1)
        cmd->completer = std::make_shared<VorelCompleter>();

    const bool written = co_await innerSend(*cmd);
    if (written) {
        if (cmd->timeout < 1) {
            cmd->status = VorelCmdStatus::success;
        } else {
            auto completer = cmd->completer;
            bool done = completer->isCompleted();
            // (A peer may close the link from inside the write: nothing to wait for then.)
            if (!done && _closings == closings) {
                _waitingCompleter = completer;
                _replyTimer.start(cmd->timeout);
                done = co_await completer->wait();
                _replyTimer.stop();
                _waitingCompleter.reset();
            }
            if (done)
                cmd->status = VorelCmdStatus::success;
            else if (_closings == closings)
                cmd->status = VorelCmdStatus::timeout;
            // else: the link closed under the wait; the status stays unknown
        }
        cmd->completer.reset();
        if (delay > 0 && _closings == closings) {
            // On the precise reply timer, so that closing the link ends the pause too.
            auto pause = std::make_shared<VorelCompleter>();
            _waitingCompleter = pause;
            _replyTimer.start(delay);
            co_await pause->wait();
            _replyTimer.stop();
            _waitingCompleter.reset();
        }
    } else {
        cmd->completer.reset();
    }

    if (_pendingCommand == cmd)
        _pendingCommand.reset();
    // Hand the link to the next waiter before our caller resumes.
    guard.unlock();
    co_return std::move(*cmd);
}

void VorelConnect::onReceivedData(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !_pendingCommand)
        return;
    if (!_pendingCommand->handleRecvData(bytes))
        return;
    // Cleared before completing: completion resumes the exchange right here, and
    // the next exchange may already set its own pending command.
    auto cmd = std::exchange(_pendingCommand, nullptr);
    if (cmd->completer)
        cmd->completer->complete();
}

void VorelConnect::endWaitingExchanges()
{
    ++_closings;
    _replyTimer.stop();
    // Resumes the exchange that holds the lock; it hands the lock on, and each
    // queued exchange then finds the link closed and ends without writing.
    if (auto c = std::exchange(_waitingCompleter, nullptr))
        c->abandonWait();
}

void VorelConnect::setErrorCallback(VorelErrorCallback onError)
{
    _onError = std::move(onError);
    _errorReported = false;
}

void VorelConnect::reportError(const VorelLinkError& error)
{
    if (_errorReported)
        return;
    _errorReported = true;
    if (_onError) {
        // A copy: the callback may close or reopen this link.
        auto cb = _onError;
        cb(error);
    }
}

std::shared_ptr<VorelConnect> VorelConnect::createForPort(const QString& portName)
{
    if (VorelConnectInProcess::isRegisteredPort(portName))
        return std::make_shared<VorelConnectInProcess>();
    if (VorelConnectSocket::isSocketPortName(portName))
        return std::make_shared<VorelConnectSocket>();
    return std::make_shared<VorelConnectSerial>();
}

QStringList VorelConnect::getConnectableAddress()
{
    if (connectableOverride())
        return *connectableOverride();
    return VorelConnectSerial::getConnectableAddress();
}

void VorelConnect::setConnectableAddressOverride(std::optional<QStringList> ports)
{
    connectableOverride() = std::move(ports);
}

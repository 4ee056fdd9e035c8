/*
 * Implements the arrangement model: receivers hold one address slot per channel, racks hold
 * receivers by shared pointer, and the manager owns the rack list. The manager saves and loads the
 * list through RackFile and tells whether it differs from the bytes last saved or loaded. Counts
 * are published through rackCount and receiverCount `set` calls plus notifyBindingsChanged.
 * Channel addresses are released through the disposer passed to the manager's constructor. A load
 * replaces the list at once but notifies watchers later from a timer.
 */
#include "models/racks_model.h"

#include "utils/qv_file_save.h"

#include "models/rack_file.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
const QvLogger& log()
{
    // Built on first use and then shared by every call.
    static const QvLogger l = QvLog::getLogger(QStringLiteral("RackManager"));
    return l;
}
} // namespace

// ---- Receiver ----

Receiver::Receiver(QString name, int channelType)
    : name(std::move(name)), channelType(std::max(0, channelType)),
      addressOfChannels(static_cast<size_t>(std::max(0, channelType)), 0)
{
}

bool Receiver::setChannel(int index, std::int64_t address)
{
    // An index outside the receiver's slots changes nothing and returns false.
    if (index < 0 || index >= channelType)
        return false;
    addressOfChannels[static_cast<size_t>(index)] = address;
    return true;
}

std::int64_t Receiver::addressAt(int index) const
{
    // An index outside the slots reads as 0, the same value as an empty slot.
    if (index < 0 || index >= channelType)
        return 0;
    return addressOfChannels[static_cast<size_t>(index)];
}

void Receiver::cancelAllChannel(const std::function<void(int address)>& disposeChannelProvider)
{
    // Emptied first: a view told of a disposal asks the model whether it still
    // shows that address, and these slots no longer do.
    const std::vector<std::int64_t> bound = std::exchange(addressOfChannels,
                                                          std::vector<std::int64_t>(addressOfChannels.size(), 0));
    for (const std::int64_t a : bound) {
        // Only bus addresses have holders; a stray value from a file has none.
        if (a > 0 && a <= 64 && disposeChannelProvider)
            disposeChannelProvider(static_cast<int>(a));
    }
}

// ---- Rack ----

Rack::Rack(QString name) : name(std::move(name)) {}

std::shared_ptr<Receiver> Rack::addReceiver(const QString& receiverName, int channelType)
{
    auto receiver = std::make_shared<Receiver>(receiverName, channelType);
    receivers.push_back(receiver);
    return receiver;
}

bool Rack::removeReceiver(const std::shared_ptr<Receiver>& receiver)
{
    // Receivers are matched by pointer identity, so an equal but distinct receiver is not found.
    const auto it = std::find(receivers.begin(), receivers.end(), receiver);
    if (it == receivers.end())
        return false;
    receivers.erase(it);
    return true;
}

// ---- RackManager ----

namespace {
quint64 nextInstanceId()
{
    // Each manager gets the next number, starting at 1.
    static quint64 next = 0;
    return ++next;
}
} // namespace

RackManager::RackManager(ChannelDisposer disposeChannelProvider)
    : _instanceId(nextInstanceId()), _disposeChannelProvider(std::move(disposeChannelProvider))
{
}

RackManager::~RackManager() = default;

std::shared_ptr<Rack> RackManager::addNewRack()
{
    // The name comes from the current count plus one. With two racks the new one is "RACK3".
    auto rack = std::make_shared<Rack>(QStringLiteral("RACK%1").arg(_racks.size() + 1));
    _racks.push_back(rack);
    rackCount.set(static_cast<int>(_racks.size()));
    return rack;
}

void RackManager::deleteRack(const std::shared_ptr<Rack>& rack)
{
    // A null rack is ignored.
    if (!rack)
        return;
    // Every receiver's channels are released first, each through cancelAllChannel and so each with
    // its own binding notification. The rack is then emptied even if it is not in `_racks`.
    for (const auto& receiver : rack->receivers)
        cancelAllChannel(*receiver);
    rack->receivers.clear();
    const auto it = std::find(_racks.begin(), _racks.end(), rack);
    if (it != _racks.end())
        _racks.erase(it);
    rackCount.set(static_cast<int>(_racks.size()));
}

void RackManager::cancelAllChannel(Receiver& receiver)
{
    receiver.cancelAllChannel(_disposeChannelProvider);
    notifyBindingsChanged();
}

bool RackManager::isJsonModified() const
{
    // Re-encodes the whole list on every call and compares the bytes with the last saved or loaded
    // text.
    return RackFile::encode(_racks) != _savedText;
}

RackSaveResult RackManager::save(const QString& path)
{
    const QByteArray text = RackFile::encode(_racks);
    // A crash or a full disk leaves the previous file whole.
    RackSaveResult result;
    // On failure `_filePath` and `_savedText` stay as they were, so the arrangement still reads as
    // modified.
    result.error = qvSaveFileWhole(path, text);
    if (!result.error.isEmpty())
        return result;
    _filePath = path;
    _savedText = text;
    result.ok = true;
    return result;
}

void RackManager::forgetFile()
{
    _filePath.reset();
    // From here on the list counts as modified whenever its encoding differs from kEmptyText.
    _savedText = kEmptyText;
}

// The path is taken by value because a coroutine keeps its parameters in its frame, where a
// reference could outlive its caller's string.
QCoro::Task<bool> RackManager::load(QString path)
{
    QFile file(path);
    RackFile::Decoded decoded;
    QByteArray text;
    if (!file.open(QIODevice::ReadOnly)) {
        decoded.error = file.errorString();
        decoded.problem = RackFile::Problem::unreadable;
    } else if (file.size() > RackFile::kMaxFileBytes) {
        decoded.problem = RackFile::Problem::tooLarge;
    } else {
        // At most one byte past the limit: a device or a growing file may say 0 as its size.
        text = file.read(RackFile::kMaxFileBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            decoded.error = file.errorString();
            decoded.problem = RackFile::Problem::unreadable;
        } else if (text.size() > RackFile::kMaxFileBytes) {
            decoded.problem = RackFile::Problem::tooLarge;
        } else {
            decoded = RackFile::decode(text);
        }
    }
    // decode sets its own message for tooLarge, so only the size checks here need the generic
    // text.
    if (decoded.problem == RackFile::Problem::tooLarge && decoded.error.isEmpty())
        decoded.error = QStringLiteral("larger than %1 bytes").arg(RackFile::kMaxFileBytes);
    // On failure the current racks, file path and saved text are left as they were.
    if (!decoded.racks) {
        _lastLoadError = decoded.error;
        _lastLoadProblem = decoded.problem;
        _lastLoadLine = decoded.line;
        log().warning(QStringLiteral("Error loading from JSON file: ") + decoded.error);
        co_return false;
    }
    _lastLoadError.clear();
    _lastLoadProblem = RackFile::Problem::none;
    _lastLoadLine = 0;
    _racks = std::move(*decoded.racks);
    _notifyAfterLoad();
    _filePath = path;
    // The saved text is the file's bytes as read, so a file not in exact encoded form (extra
    // spaces or unknown keys, for example) reads as modified right after loading.
    _savedText = text;
    co_return true;
}

void RackManager::_notifyAfterLoad()
{
    // Qt drops the call if `_timerContext` is destroyed first, so the captured `this` is not used
    // after the manager is gone.
    QTimer::singleShot(kNotifyAfterLoadMs, &_timerContext, [this] {
        // Through 0, so that every watcher rebuilds even when a count is unchanged.
        rackCount.set(0);
        rackCount.set(static_cast<int>(_racks.size()));
        const RackList racks = _racks; // a watcher may change the list while it rebuilds
        for (const auto& rack : racks) {
            rack->receiverCount.set(0);
            rack->receiverCount.set(static_cast<int>(rack->receivers.size()));
        }
        notifyBindingsChanged();
    });
}

std::vector<std::int64_t> RackManager::getSelectedChannelList() const
{
    std::vector<std::int64_t> out;
    for (const auto& rack : _racks)
        for (const auto& receiver : rack->receivers)
            out.insert(out.end(), receiver->addressOfChannels.begin(), receiver->addressOfChannels.end());
    return out;
}

#pragma once

#include "utils/state_cell.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Why a rack file was refused, in the operator's terms.
enum class RackFileProblem { none, unreadable, tooLarge, invalidJson, notAnArrangement, tooManySlots };

// One receiver in a rack: a name and one bus address per channel slot (0 for an
// empty slot). Addresses are kept exactly as loaded, so a file keeps its content
// even where a value is outside the bus's 1..64 (the views treat those as empty).
class Receiver {
public:
    // channelType slots past this are refused when a file is read.
    static constexpr int kMaxChannelType = 4;

    Receiver(QString name, int channelType);

    QString name;
    const int channelType;
    std::vector<std::int64_t> addressOfChannels; // channelType entries

    // False, with nothing changed, when `index` is not a slot of this receiver.
    bool setChannel(int index, std::int64_t address);
    // The slot's address, or 0 for an index outside the slots.
    std::int64_t addressAt(int index) const;
    // Empties every slot after handing each bound address (above 0) to `disposeChannelProvider`.
    void cancelAllChannel(const std::function<void(int address)>& disposeChannelProvider);
};

// A named rack of receivers, top to bottom.
class Rack {
public:
    explicit Rack(QString name);
    Rack(const Rack&) = delete;
    Rack& operator=(const Rack&) = delete;

    // Appends a receiver with all slots empty. The caller updates receiverCount.
    std::shared_ptr<Receiver> addReceiver(const QString& name, int channelType);
    // Removes the receiver; false when it is not in this rack.
    bool removeReceiver(const std::shared_ptr<Receiver>& receiver);

    QString name;
    std::vector<std::shared_ptr<Receiver>> receivers;
    // Change signal for the rack's panel: it rebuilds its rows when this changes.
    StateCell<int> receiverCount{0};
};

using RackList = std::vector<std::shared_ptr<Rack>>;

// Outcome of a save: the operator is told the file system's reason on failure.
struct RackSaveResult {
    bool ok = false;
    QString error;
};

// The operator's rack arrangement, its file and the "modified" test. One lives
// in the provider container for the whole run (see providers/rack_manager_provider.h).
class RackManager {
public:
    using ChannelDisposer = std::function<void(int address)>;

    static inline const QByteArray kEmptyText = QByteArrayLiteral("[]");
    // The views follow a load on the next pass of the event loop: a pause here
    // would only keep the old panels on screen over an arrangement already gone.
    static constexpr int kNotifyAfterLoadMs = 0;

    // `disposeChannelProvider` drops the state holder of an address whose slot is emptied by a deletion.
    explicit RackManager(ChannelDisposer disposeChannelProvider = {});
    RackManager(const RackManager&) = delete;
    RackManager& operator=(const RackManager&) = delete;
    ~RackManager();

    const RackList& racks() const { return _racks; }
    const std::optional<QString>& filePath() const { return _filePath; }
    const QByteArray& savedText() const { return _savedText; }

    std::shared_ptr<Rack> addNewRack();
    // Empties the rack's slots (disposing their holders), then removes it.
    void deleteRack(const std::shared_ptr<Rack>& rack);
    // Empties the receiver's slots, disposing the holders of its bound channels.
    void cancelAllChannel(Receiver& receiver);
    bool isEmpty() const { return _racks.empty(); }
    bool isJsonModified() const;

    // Writes the arrangement atomically; the file path and the saved text change
    // only once the new file is complete on disk.
    RackSaveResult save(const QString& path);
    // Reads and replaces the arrangement; false (nothing changed) on any error,
    // whose text is then in lastLoadError().
    QCoro::Task<bool> load(QString path);
    const QString& lastLoadError() const { return _lastLoadError; }
    // The arrangement in hand belongs to no file and counts as changed (a
    // recovered arrangement: the next save asks where, and closing asks first).
    void forgetFile();
    // Why the last load failed, for the operator (the line of a JSON error, from 1; 0 unknown).
    RackFileProblem lastLoadProblem() const { return _lastLoadProblem; }
    int lastLoadLine() const { return _lastLoadLine; }

    // Every slot address of every receiver, in rack, receiver and slot order, zeros included.
    std::vector<std::int64_t> getSelectedChannelList() const;

    // Change signal for the page's rack list.
    StateCell<int> rackCount{0};
    // Counts every change of the slots' addresses (a binding, a deletion, a
    // load): the empty slots watch it to know whether any address is left to offer.
    StateCell<quint64> bindingsChanged{0};
    void notifyBindingsChanged() { bindingsChanged.set(bindingsChanged.value() + 1); }
    // Tells this model from an earlier one at the same address (caches keyed on the model).
    quint64 instanceId() const { return _instanceId; }

    void _notifyAfterLoad();

private:
    const quint64 _instanceId;
    ChannelDisposer _disposeChannelProvider;
    std::optional<QString> _filePath;
    RackList _racks;
    QByteArray _savedText = kEmptyText;
    QString _lastLoadError;
    RackFileProblem _lastLoadProblem = RackFileProblem::none;
    int _lastLoadLine = 0;
    QObject _timerContext; // owner of the after-load notification; dies with the model
};

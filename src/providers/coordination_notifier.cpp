#include "providers/coordination_notifier.h"

#include "models/coordination_list.h"
#include "providers/console_shutdown.h"
#include "providers/global_provider.h"
#include "providers/level_sample_feed.h"
#include "providers/long_operations.h"
#include "providers/tv_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "utils/app_options.h"
#include "utils/qv_file_save.h"
#include "vorel_connect/vorel_channel.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

const NotifierProvider<CoordinationNotifier> gCoordinationProvider{
    "gCoordinationProvider", [](ProviderContainer& ref) { return std::make_unique<CoordinationNotifier>(ref); }};

namespace {

using namespace FrequencyCoordination;

long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }
double toMhz(long long khz) { return static_cast<double>(khz) / 1000.0; }
QString mhzText(double mhz) { return QString::number(mhz, 'f', 3); }

CoordinationNotifier::Engine& engineForTests()
{
    static CoordinationNotifier::Engine engine;
    return engine;
}

// The search can take a second or more on a wide band: it runs on a thread of
// its own, and the caller's coroutine resumes on the UI thread with the result.
QCoro::Task<Result> coordinateOffThread(Input input)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThread* worker = QThread::create([promise, input = std::move(input), engine = engineForTests()] {
        promise->addResult(engine ? engine(input) : coordinate(input));
        promise->finish();
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    co_return co_await future;
}

} // namespace

void CoordinationNotifier::setEngineForTests(Engine engine) { engineForTests() = std::move(engine); }

long long CoordinationNotifier::Row::marginKhz() const
{
    if (productMarginKhz == kNoMargin)
        return exclusionMarginKhz;
    if (exclusionMarginKhz == kNoMargin)
        return productMarginKhz;
    return std::min(productMarginKhz, exclusionMarginKhz);
}

CoordinationNotifier::CoordinationNotifier(ProviderContainer& ref) : _ref(ref)
{
    _rowsSub = _ref.listen(VorelProviders::chInfoListProvider, [this](const RxChannelInfoList&, const RxChannelInfoList&) {
        _rebuildRows();
        _notify();
    });
    _rebuildRows();
}

CoordinationNotifier::~CoordinationNotifier() = default;

// ---------------------------------------------------------------- the scan

int CoordinationNotifier::measuringAddress() const { return _ref.read(gSelectedAddressProvider); }

std::vector<QPointF> CoordinationNotifier::sweepSpots() const
{
    std::vector<QPointF> out;
    const int address = measuringAddress();
    if (address < 1)
        return out;
    auto holder = VorelProviders::getSpectrumProvider(_ref, address);
    const auto spots = holder->read().spots;
    if (!spots)
        return out;
    for (const QPointF& s : *spots)
        if (s.y() > kUnmeasured)
            out.push_back(s);
    return out;
}

QString CoordinationNotifier::importScan(const QByteArray& bytes, const QString& fileName)
{
    return _takeImport(ScanImport::fromBytes(bytes), fileName);
}

QString CoordinationNotifier::_takeImport(const ScanImport::Outcome& read, const QString& fileName)
{
    if (!read.scan)
        return QStringLiteral("\"%1\" was not read: %2").arg(fileName, read.error);
    _reference = read.scan->spots;
    ++_referenceRevision;
    _importMessage = fileName.isEmpty() ? read.scan->message : QStringLiteral("%1: %2").arg(fileName, read.scan->message);
    _notify();
    return {};
}

QString CoordinationNotifier::importScanFile(const QString& path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("\"%1\" was not read: %2").arg(name, file.errorString());
    // Read as a stream: a file far larger than a scan is refused, not loaded.
    return _takeImport(ScanImport::fromDevice(file), name);
}

void CoordinationNotifier::clearReference()
{
    if (_reference.empty() && _importMessage.isEmpty())
        return;
    _reference.clear();
    _importMessage.clear();
    ++_referenceRevision;
    _notify();
}

// ---------------------------------------------------------------- the receivers

void CoordinationNotifier::_rebuildRows()
{
    std::vector<Row> rows;
    for (const auto& info : _ref.read(VorelProviders::chInfoListProvider)) {
        if (!info)
            continue;
        Row r;
        r.address = info->address.toInt();
        r.chosen = _unchosen.count(r.address) == 0;
        r.currentMhz = info->frequency;
        if (auto ch = info->weakVorelChannel.lock())
            r.name = ch->name;
        if (auto holder = VorelProviders::peekChannelProvider(_ref, r.address); holder && holder->isCreated()) {
            const VorelChannelNotifier& n = holder->read();
            if (!n.name.isEmpty())
                r.name = n.name;
            if (n.frequency > 0)
                r.currentMhz = n.frequency;
        }
        // A computed frequency stays with its receiver across a rebuild.
        if (const Row* old = row(r.address)) {
            r.newKhz = old->newKhz;
            r.productMarginKhz = old->productMarginKhz;
            r.exclusionMarginKhz = old->exclusionMarginKhz;
            r.deploy = old->deploy;
            r.reason = old->reason;
        }
        rows.push_back(std::move(r));
    }
    _rows = std::move(rows);
}

const CoordinationNotifier::Row* CoordinationNotifier::row(int address) const
{
    for (const Row& r : _rows)
        if (r.address == address)
            return &r;
    return nullptr;
}

void CoordinationNotifier::setChosen(int address, bool chosen)
{
    if (chosen)
        _unchosen.erase(address);
    else
        _unchosen.insert(address);
    for (Row& r : _rows)
        if (r.address == address && r.chosen != chosen) {
            r.chosen = chosen;
            _notify();
        }
}

void CoordinationNotifier::setAllChosen(bool chosen)
{
    for (Row& r : _rows) {
        r.chosen = chosen;
        if (chosen)
            _unchosen.erase(r.address);
        else
            _unchosen.insert(r.address);
    }
    _notify();
}

std::vector<int> CoordinationNotifier::chosenAddresses() const
{
    std::vector<int> out;
    for (const Row& r : _rows)
        if (r.chosen)
            out.push_back(r.address);
    return out;
}

// ---------------------------------------------------------------- exclusions

double CoordinationNotifier::thresholdDbuv() const
{
    if (_threshold)
        return *_threshold;
    const int address = measuringAddress();
    if (address > 0)
        if (auto holder = VorelProviders::peekChannelProvider(_ref, address); holder && holder->isCreated())
            if (holder->read().sqThresholdDbuv > 0)
                return holder->read().sqThresholdDbuv;
    return kFallbackThresholdDbuv;
}

void CoordinationNotifier::setThresholdDbuv(std::optional<double> dbuv)
{
    _threshold = dbuv;
    _notify();
}

void CoordinationNotifier::toggleTvChannel(int number)
{
    if (!_unusableTv.erase(number))
        _unusableTv.insert(number);
    _notify();
}

QString CoordinationNotifier::addTypedExclusion(const QString& text)
{
    const auto range = parseMhzRange(text);
    if (!range)
        return QStringLiteral("\"%1\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000")
            .arg(text.trimmed());
    if (!insideBand(*range))
        return QStringLiteral("\"%1\" lies outside %2-%3 MHz: type the range in MHz, e.g. 520.000-524.000")
            .arg(text.trimmed())
            .arg(kLowestBandMhz)
            .arg(kHighestBandMhz);
    _typed.push_back({toKhz(range->first), toKhz(range->second)});
    _notify();
    return {};
}

void CoordinationNotifier::removeTypedExclusion(int index)
{
    if (index < 0 || index >= static_cast<int>(_typed.size()))
        return;
    _typed.erase(_typed.begin() + index);
    _notify();
}

void CoordinationNotifier::clearTypedExclusions()
{
    if (_typed.empty())
        return;
    _typed.clear();
    _notify();
}

std::vector<CoordinationNotifier::RangeKhz> CoordinationNotifier::scanExclusions() const
{
    const double threshold = thresholdDbuv();
    std::vector<RangeKhz> out = exclusionsFromScan(sweepSpots(), threshold, _rules.spacingKhz);
    const std::vector<RangeKhz> ref = exclusionsFromScan(_reference, threshold, _rules.spacingKhz);
    out.insert(out.end(), ref.begin(), ref.end());
    return out;
}

std::vector<CoordinationNotifier::RangeKhz> CoordinationNotifier::tvExclusions() const
{
    std::vector<RangeKhz> out;
    const TvChannelTable* table = _ref.notifier(gTvChannelProvider).table();
    if (!table)
        return out;
    for (const ChannelRange& r : table->ranges)
        if (_unusableTv.count(r.channel))
            out.push_back({static_cast<long long>(r.startMhz) * 1000, static_cast<long long>(r.endMhz) * 1000});
    return out;
}

std::vector<CoordinationNotifier::RangeKhz> CoordinationNotifier::exclusions() const
{
    std::vector<RangeKhz> out = scanExclusions();
    const std::vector<RangeKhz> tv = tvExclusions();
    out.insert(out.end(), tv.begin(), tv.end());
    out.insert(out.end(), _typed.begin(), _typed.end());
    return out;
}

int CoordinationNotifier::tvChannelAt(double mhz) const
{
    const TvChannelTable* table = _ref.notifier(gTvChannelProvider).table();
    return table && mhz > 0 ? table->queryChannel(mhz) : 0;
}

// ---------------------------------------------------------------- rules

void CoordinationNotifier::setRules(const Rules& rules)
{
    if (rules == _rules)
        return;
    _rules = rules;
    _notify();
}

// ---------------------------------------------------------------- calculate

Input CoordinationNotifier::buildInput(std::vector<int>* coordinatedAddresses) const
{
    Input input;
    input.rules = _rules;
    input.exclusions = exclusions();
    for (const Row& r : _rows) {
        auto holder = VorelProviders::peekChannelProvider(_ref, r.address);
        const VorelChannelNotifier* n = holder && holder->isCreated() ? &holder->read() : nullptr;
        if (r.chosen) {
            if (!n || n->minFrequency <= 0 || n->maxFrequency <= n->minFrequency)
                continue; // its range is not known: it cannot be coordinated
            input.receivers.push_back({toKhz(n->minFrequency), toKhz(n->maxFrequency)});
            if (coordinatedAddresses)
                coordinatedAddresses->push_back(r.address);
        } else {
            const double mhz = n && n->frequency > 0 ? n->frequency : r.currentMhz;
            if (mhz > 0)
                input.fixedKhz.push_back(toKhz(mhz));
        }
    }
    return input;
}

QCoro::Task<> CoordinationNotifier::_prepareReceivers(std::vector<int> addresses)
{
    std::weak_ptr<int> alive = _life;
    for (int address : addresses) {
        auto holder = VorelProviders::getChannelProvider(_ref, address);
        if (!holder)
            continue;
        auto n = holder->shared();
        // The table names each receiver; a bus scan does not read the names.
        if (auto ch = n->weakVorelChannel.lock(); ch && ch->name.isEmpty() && n->name.isEmpty()) {
            co_await ch->readName();
            if (alive.expired())
                co_return;
        }
        if (n->maxFrequency > n->minFrequency && n->minFrequency > 0 && n->frequency > 0)
            continue;
        co_await n->initForSpectrumHome();
        if (alive.expired())
            co_return;
    }
}

void CoordinationNotifier::_clearResult()
{
    for (Row& r : _rows) {
        r.newKhz = 0;
        r.productMarginKhz = kNoMargin;
        r.exclusionMarginKhz = kNoMargin;
        r.deploy = DeployState::none;
        r.reason.clear();
    }
}

QCoro::Task<> CoordinationNotifier::calculate()
{
    if (_calculating || _deploying)
        co_return;
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    std::weak_ptr<int> alive = _life;
    _calculating = true;
    _resultText = QStringLiteral("Calculating\u2026");
    _notify();

    std::vector<int> all;
    for (const Row& r : _rows)
        all.push_back(r.address);
    co_await _prepareReceivers(all);
    if (alive.expired())
        co_return;
    _rebuildRows(); // names and frequencies read just now

    std::vector<int> coordinated;
    Input input = buildInput(&coordinated);
    const int wanted = static_cast<int>(chosenAddresses().size());
    Result result;
    if (!input.receivers.empty())
        result = co_await coordinateOffThread(input);
    if (alive.expired())
        co_return;

    _clearResult();
    for (size_t i = 0; i < coordinated.size() && i < result.assignments.size(); ++i)
        for (Row& r : _rows)
            if (r.address == coordinated[i]) {
                const Assignment& a = result.assignments[i];
                r.newKhz = a.frequencyKhz;
                r.productMarginKhz = a.productMarginKhz;
                r.exclusionMarginKhz = a.exclusionMarginKhz;
                if (a.frequencyKhz == 0)
                    r.reason = QStringLiteral("No compatible frequency left in its range");
            }
    for (Row& r : _rows)
        if (r.chosen && std::find(coordinated.begin(), coordinated.end(), r.address) == coordinated.end())
            r.reason = QStringLiteral("Its tuning range could not be read");
    _placed = result.placed;
    _wanted = wanted;
    if (wanted == 0)
        _resultText = QStringLiteral("Choose the receivers to coordinate.");
    else if (coordinated.empty())
        _resultText = wanted == 1 ? QStringLiteral("The receiver's tuning range could not be read.")
                                  : QStringLiteral("The tuning ranges of the receivers could not be read.");
    else if (_placed == 0 && wanted == 1)
        _resultText = QStringLiteral("No frequency fits for the receiver.");
    else if (_placed == 0)
        _resultText = QStringLiteral("No frequency fits for the %1 receivers.").arg(wanted);
    else if (_placed == wanted)
        _resultText = wanted == 1 ? QStringLiteral("The receiver has a frequency.")
                                  : QStringLiteral("All %1 receivers have a frequency.").arg(wanted);
    else
        _resultText = QStringLiteral("Only %1 of %2 frequencies fit: %3.")
                          .arg(_placed)
                          .arg(wanted)
                          .arg(wanted - _placed == 1 ? QStringLiteral("1 receiver has none")
                                                     : QStringLiteral("%1 receivers have none").arg(wanted - _placed));
    _calculating = false;
    _notify();
}

std::vector<long long> CoordinationNotifier::computedKhz() const
{
    std::vector<long long> out;
    for (const Row& r : _rows)
        if (r.chosen && r.newKhz > 0)
            out.push_back(r.newKhz);
    return out;
}

// ---------------------------------------------------------------- deploy

int CoordinationNotifier::deployFailures() const
{
    return static_cast<int>(std::count_if(_rows.begin(), _rows.end(),
                                          [](const Row& r) { return r.deploy == DeployState::failed; }));
}

QCoro::Task<> CoordinationNotifier::deploy()
{
    if (_calculating || _deploying)
        co_return;
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    std::weak_ptr<int> alive = _life;
    std::vector<std::pair<int, long long>> plan;
    for (Row& r : _rows) {
        if (!r.chosen || r.newKhz <= 0)
            continue;
        r.deploy = DeployState::waiting;
        r.reason.clear();
        plan.emplace_back(r.address, r.newKhz);
    }
    if (plan.empty())
        co_return;
    _deploying = true;
    _notify();

    auto finish = [this](int address, DeployState state, QString reason) {
        for (Row& r : _rows)
            if (r.address == address) {
                r.deploy = state;
                r.reason = std::move(reason);
            }
        _notify();
    };

    for (const auto& [address, khz] : plan) {
        if (RunningLoops::isStopping())
            break;
        for (Row& r : _rows)
            if (r.address == address)
                r.deploy = DeployState::writing;
        _notify();
        auto holder = VorelProviders::getChannelProvider(_ref, address);
        if (!holder) {
            finish(address, DeployState::failed, QStringLiteral("Not on the bus any more"));
            continue;
        }
        // Held while this receiver is written: a bus scan meanwhile would clear
        // the channels and close the link under the write.
        auto deployHold = LongOperations::of(_ref).holdDeploy(address);
        auto n = holder->shared(); // kept for the write even if the registry lets go
        if (n->isBusy || _ref.read(gBusyAddressProvider) == address) {
            finish(address, DeployState::failed, QStringLiteral("Busy with another operation"));
            continue;
        }
        if (VorelProviders::isSpectrumOrRfMonitorRunning(_ref, address)) {
            finish(address, DeployState::failed, QStringLiteral("A sweep or RF recording runs on it"));
            continue;
        }
        if (!(n->maxFrequency > n->minFrequency && n->minFrequency > 0)) {
            co_await n->initForSpectrumHome();
            if (alive.expired())
                co_return;
        }
        const double mhz = toMhz(khz);
        // The channel's write wraps a frequency beyond either end round to the
        // other end: a frequency outside the range is refused here instead.
        if (khz < toKhz(n->minFrequency) || khz > toKhz(n->maxFrequency)) {
            finish(address, DeployState::failed,
                   QStringLiteral("%1 MHz is outside its range %2-%3 MHz")
                       .arg(mhzText(mhz), mhzText(n->minFrequency), mhzText(n->maxFrequency)));
            continue;
        }
        const bool ok = co_await n->setFrequency(mhz);
        if (alive.expired())
            co_return;
        if (!ok) {
            finish(address, DeployState::failed, QStringLiteral("The receiver did not confirm the frequency write"));
            continue;
        }
        // What the receiver reads back is what counts.
        bool readBack = false;
        double stands = 0;
        if (auto ch = n->weakVorelChannel.lock()) {
            readBack = co_await ch->readFrequency();
            if (alive.expired())
                co_return;
            stands = ch->frequency;
        }
        if (!readBack) {
            finish(address, DeployState::failed, QStringLiteral("No answer when its frequency was read back"));
            continue;
        }
        if (toKhz(stands) != khz) {
            finish(address, DeployState::failed, QStringLiteral("It reads back %1 MHz").arg(mhzText(stands)));
            continue;
        }
        ChannelWriteFeed::publish({address, n->name, QStringLiteral("deploy"), mhzText(mhz)});
        for (Row& r : _rows)
            if (r.address == address)
                r.currentMhz = mhz;
        finish(address, DeployState::written, QString());
    }
    for (Row& r : _rows)
        if (r.deploy == DeployState::waiting || r.deploy == DeployState::writing)
            r.deploy = DeployState::none;
    _deploying = false;
    _notify();
}

// ---------------------------------------------------------------- export

QByteArray CoordinationNotifier::listCsv() const
{
    std::vector<CoordinationList::Row> rows;
    for (const Row& r : _rows)
        if (r.chosen && r.newKhz > 0)
            rows.push_back({r.address, r.name, r.newKhz});
    return CoordinationList::csv(rows);
}

QByteArray CoordinationNotifier::listPlain() const { return CoordinationList::plain(computedKhz()); }

QString CoordinationNotifier::exportList(const QString& csvPath, const QString& plainPath) const
{
    if (!csvPath.isEmpty())
        if (QString reason = qvSaveFileWhole(csvPath, listCsv()); !reason.isEmpty())
            return QStringLiteral("Could not save \"%1\": %2").arg(QFileInfo(csvPath).fileName(), reason);
    if (!plainPath.isEmpty())
        if (QString reason = qvSaveFileWhole(plainPath, listPlain()); !reason.isEmpty())
            return QStringLiteral("Could not save \"%1\": %2").arg(QFileInfo(plainPath).fileName(), reason);
    return {};
}

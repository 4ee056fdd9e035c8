/*
 * Keeps the frequency coordination table: one Row per receiver of the channel info list, with the
 * operator's choice, the frequency its transmitter uses, and the last calculation's result.
 * Exclusions join carrier zones from the selected receiver's sweep and an imported reference scan,
 * marked TV channels and typed ranges. calculate reads missing names and ranges, builds an Input,
 * can keep receivers that are already clean, runs the search on a worker thread and measures
 * margins; deploy writes the planned frequencies, reads each back, then checks the set on air for
 * conflicts. A Basis taken at each calculation marks the result stale once its inputs change.
 */
#include "providers/coordination_notifier.h"

#include "models/coordination_list.h"
#include "models/intermod_check.h"
#include "providers/console_shutdown.h"
#include "providers/global_provider.h"
#include "providers/level_sample_feed.h"
#include "providers/long_operations.h"
#include "providers/tv_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "utils/app_options.h"
#include "utils/mhz_range.h"
#include "utils/qv_log.h"
#include "utils/vorel_helper.h"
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
#include <mutex>

// Each ProviderContainer gets its own notifier, built on first use with the container it belongs
// to.
const NotifierProvider<CoordinationNotifier> gCoordinationProvider{
    "gCoordinationProvider", [](ProviderContainer& ref) { return std::make_unique<CoordinationNotifier>(ref); }};

namespace {

using namespace FrequencyCoordination;

// Rounds to the nearest kHz, so 520.0004 MHz gives 520000 and 520.0005 MHz gives 520001; every
// comparison in the table is made on these whole numbers.
long long toKhz(double mhz) { return std::llround(mhz * 1000.0); }
double toMhz(long long khz) { return static_cast<double>(khz) / 1000.0; }
QString mhzText(double mhz) { return QString::number(mhz, 'f', 3); }
QString khzText(long long khz) { return mhzText(toMhz(khz)); }

const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("CoordinationNotifier"));
    return l;
}

// An empty engine by default, in which case the worker calls coordinate; once set, every later
// search calls it instead.
CoordinationNotifier::Engine& engineForTests()
{
    static CoordinationNotifier::Engine engine;
    return engine;
}

// The search can take a second or more on a wide band: it runs on a thread of
// its own, and the caller's coroutine resumes on the UI thread with the
// result. A cancel settles the wait at once (with nothing) and tells the
// search to stop; whichever comes first counts.
struct SearchWait {
    std::mutex mutex;
    bool settled = false;
    QPromise<std::optional<Result>> promise;

    // Called by the worker with its result and by a cancel with nothing; the mutex and the flag
    // let only the first add a result and finish the promise, the second returns untouched.
    void settle(std::optional<Result> result)
    {
        const std::lock_guard lock(mutex);
        if (settled)
            return;
        settled = true;
        promise.addResult(std::move(result));
        promise.finish();
    }
};

// The promise is started before the thread exists, and the coroutine waits on its future; the stop
// flag is handed to coordinate so a cancel can end the search early.
QCoro::Task<std::optional<Result>> coordinateOffThread(Input input, std::shared_ptr<std::atomic<bool>> stop,
                                                        std::shared_ptr<SearchWait> wait)
{
    QFuture<std::optional<Result>> future = wait->promise.future();
    wait->promise.start();
    // The engine is copied when the thread is made, so setting another one later does not change a
    // search already running.
    QThread* worker = QThread::create([wait, stop, input = std::move(input), engine = engineForTests()] {
        wait->settle(engine ? engine(input) : coordinate(input, stop.get()));
    });
    // The QThread object deletes itself once its run ends, whether or not anybody still waits for
    // the result.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    co_return co_await future;
}

} // namespace

void CoordinationNotifier::setEngineForTests(Engine engine) { engineForTests() = std::move(engine); }

// kNoMargin means that margin is absent, so the other is returned as it is; with both present the
// smaller wins, e.g. a product margin of 75 kHz and an exclusion margin of 40 kHz give 40.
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
    // Any change of the channel list rebuilds the rows, keeping each surviving receiver's result,
    // and tells the views.
    _rowsSub = _ref.listen(VorelProviders::chInfoListProvider, [this](const RxChannelInfoList&, const RxChannelInfoList&) {
        _rebuildRows();
        _notify();
    });
    // The operator's writes move a transmitter's own frequency; a sweep's
    // tuning does not go through here.
    _writesSub = ChannelWriteFeed::listen([this](const ChannelWrite& w) {
        // Only frequency and upload writes with a parseable value above zero move a transmitter's
        // own frequency; other writes leave the table as it is.
        if (w.what != QLatin1String("frequency") && w.what != QLatin1String("upload"))
            return;
        bool ok = false;
        const double mhz = w.value.toDouble(&ok);
        if (!ok || mhz <= 0)
            return;
        // A write of "520.125" records 520125 kHz for that address, which later rebuilds then keep
        // as the row's own frequency.
        _own[w.address] = toKhz(mhz);
        for (Row& r : _rows)
            if (r.address == w.address)
                r.ownMhz = mhz;
    });
    // The first rows are built without notifying, since no view listens yet.
    _rebuildRows();
}

// The search's stop flag is set and its wait settled with nothing, so the worker ends early and no
// coroutine resumes into this object.
CoordinationNotifier::~CoordinationNotifier()
{
    // A search still running has nobody to hand its result to.
    if (_cancelSearch)
        _cancelSearch();
}

// ---------------------------------------------------------------- the scan

int CoordinationNotifier::measuringAddress() const { return _ref.read(gSelectedAddressProvider); }

// Every point of the last sweep's grid, the unmeasured ones too: between two
// loud points with unmeasured ones in between nothing is known, so no
// carrier zone may bridge them.
static std::vector<QPointF> sweepGrid(ProviderContainer& ref, int address)
{
    // An address below 1 means no receiver is selected to measure with, so there is no grid and no
    // zone comes from a sweep.
    if (address < 1)
        return {};
    const auto spots = VorelProviders::getSpectrumProvider(ref, address)->read().spots;
    return spots ? std::vector<QPointF>(spots->begin(), spots->end()) : std::vector<QPointF>{};
}

// Unlike sweepGrid, only the points measured above kUnmeasured are returned, for deciding whether
// a carrier is loud near a frequency.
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

QString CoordinationNotifier::importScan(const QByteArray& bytes, const QString& fileName,
                                         std::optional<ScanImport::Unit> unit)
{
    return _applyImport(ScanImport::fromBytes(bytes, unit), fileName);
}

// On a failed read the reference stays as it was and the reason is returned; on success the spots
// replace it, the revision bump makes the cached reference zones stale, and an empty string is
// returned.
QString CoordinationNotifier::_applyImport(const ScanImport::Outcome& read, const QString& fileName)
{
    if (!read.scan)
        return QStringLiteral("\"%1\" was not read: %2").arg(fileName, read.error);
    _reference = read.scan->spots;
    ++_referenceRevision;
    _importMessage = fileName.isEmpty() ? read.scan->message : QStringLiteral("%1: %2").arg(fileName, read.scan->message);
    _notify();
    return {};
}

// The worker stores progress in thousandths: 437 reads as 0.437, and 0.0 is returned while no
// import runs.
double CoordinationNotifier::importProgress() const
{
    return _importPermille ? _importPermille->load() / 1000.0 : 0.0;
}

QCoro::Task<QString> CoordinationNotifier::importScanFileInBackground(QString path, std::optional<ScanImport::Unit> unit)
{
    // Only one background import at a time; a second call returns a message naming the file still
    // being read and changes nothing.
    if (_importing)
        co_return QStringLiteral("\"%1\" is still being read.").arg(_importingName);
    // Checked once the worker is done: if the notifier was destroyed meanwhile, nothing of it is
    // touched and an empty string is returned.
    std::weak_ptr<int> alive = _life;
    const QString name = QFileInfo(path).fileName();
    _importing = true;
    _importingName = name;
    auto permille = std::make_shared<std::atomic<int>>(0);
    _importPermille = permille;
    _notify();

    struct Read {
        QString error; // the file could not be opened
        ScanImport::Outcome outcome;
    };
    auto promise = std::make_shared<QPromise<Read>>();
    QFuture<Read> future = promise->future();
    promise->start();
    // The promise and the progress counter are shared pointers captured by the worker, so they
    // stay valid for its whole run whatever happens to the coroutine.
    QThread* worker = QThread::create([promise, path, unit, permille] {
        Read r;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            r.error = file.errorString();
        else
            r.outcome = ScanImport::fromDevice(file, unit,
                                               [permille](double share) { permille->store(static_cast<int>(share * 1000)); });
        promise->addResult(std::move(r));
        promise->finish();
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    // The coroutine resumes here once the worker has added its one result.
    const Read read = co_await future;
    if (alive.expired())
        co_return {};
    _importing = false;
    _importingName.clear();
    _importPermille.reset();
    // The importing state was just cleared, so the views are told before the open error is
    // returned.
    if (!read.error.isEmpty()) {
        _notify();
        co_return QStringLiteral("\"%1\" was not read: %2").arg(name, read.error);
    }
    // _applyImport notifies on success itself; only a refused scan still needs the cleared import
    // state to be shown.
    const QString error = _applyImport(read.outcome, name);
    if (!error.isEmpty())
        _notify();
    co_return error;
}

// The same reading on the calling thread, with no progress and no guard against a background
// import running.
QString CoordinationNotifier::importScanFile(const QString& path, std::optional<ScanImport::Unit> unit)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("\"%1\" was not read: %2").arg(name, file.errorString());
    // Read as a stream: a file far larger than a scan is refused, not loaded.
    return _applyImport(ScanImport::fromDevice(file, unit), name);
}

void CoordinationNotifier::clearReference()
{
    // Nothing is held, so there is nothing to clear and the views are not told.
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
    // Rows follow the order of the channel info list; null entries are skipped.
    std::vector<Row> rows;
    for (const auto& info : _ref.read(VorelProviders::chInfoListProvider)) {
        if (!info)
            continue;
        Row r;
        r.address = info->address.toInt();
        // The operator's unticks live in _unchosen by address, so they survive rebuilds and a
        // newly found receiver starts chosen.
        r.chosen = _unchosen.count(r.address) == 0;
        r.currentMhz = info->frequency;
        // The frequency read when the receiver was first found is its
        // transmitter's: a later sweep tunes the receiver away from it.
        if (!_own.count(r.address) && info->frequency > 0)
            _own[r.address] = toKhz(info->frequency);
        if (auto it = _own.find(r.address); it != _own.end())
            r.ownMhz = toMhz(it->second);
        if (auto ch = info->weakVorelChannel.lock())
            r.name = ch->name;
        // When the channel's notifier exists, its name and its positive frequency win over the
        // values in the info list, being read more recently.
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
            r.kept = old->kept;
            r.productMarginKhz = old->productMarginKhz;
            r.exclusionMarginKhz = old->exclusionMarginKhz;
            r.deploy = old->deploy;
            r.reason = old->reason;
        }
        rows.push_back(std::move(r));
    }
    // A receiver of the last calculation is gone (a new bus scan clears them
    // all): what is left of that result would describe another table.
    bool lost = false;
    for (const Row& old : _rows) {
        // A row holds part of a result when it has a computed frequency, a deploy state or a
        // reason.
        const bool held = old.newKhz != 0 || old.deploy != DeployState::none || !old.reason.isEmpty();
        const bool kept = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.address == old.address; });
        lost = lost || (held && !kept);
    }
    _rows = std::move(rows);
    if (lost)
        _forgetResult();
}

// Drops the whole result with its Basis, so it is no longer stale; the deploy history and the last
// check on air go with it.
void CoordinationNotifier::_forgetResult()
{
    _clearResult();
    _basis.reset();
    _placed = -1;
    _wanted = 0;
    _resultText.clear();
    _previous.clear();
    _failedLastDeploy.clear();
    _airConflicts.clear();
    _airCheckDone = false;
    _airCheckTitle.clear();
}

// The recorded transmitter frequency first, the receiver's current one next, 0 when neither is
// known.
long long CoordinationNotifier::_ownKhz(const Row& r) const
{
    if (r.ownMhz > 0)
        return toKhz(r.ownMhz);
    return r.currentMhz > 0 ? toKhz(r.currentMhz) : 0;
}

// The row's name, else the channel notifier's when it exists; empty when neither has one.
QString CoordinationNotifier::_nameOf(int address) const
{
    const Row* r = row(address);
    QString name = r ? r->name : QString();
    if (name.isEmpty())
        if (auto holder = VorelProviders::peekChannelProvider(_ref, address); holder && holder->isCreated())
            name = holder->read().name;
    return name;
}

const CoordinationNotifier::Row* CoordinationNotifier::row(int address) const
{
    for (const Row& r : _rows)
        if (r.address == address)
            return &r;
    return nullptr;
}

// _unchosen changes even for an address with no row yet, so the choice applies once the receiver
// appears; the views are told only when a row changed.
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

// Applies to every present row and always notifies, even when nothing changed.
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
    // The operator's threshold first, then the squelch threshold of the receiver that measures
    // when above zero, else kFallbackThresholdDbuv.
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
    // erase returns 0 when the channel was not marked, so it is then marked instead: each call
    // flips the mark.
    if (!_unusableTv.erase(number))
        _unusableTv.insert(number);
    _notify();
}

// "520.000-524.000" is stored as 520000 to 524000 kHz; text that does not parse, or a range
// MhzRange refuses, returns a message and adds nothing.
QString CoordinationNotifier::addTypedExclusion(const QString& text)
{
    const auto range = parseMhzRange(text);
    if (!range)
        return QStringLiteral("\"%1\" is not a range: type LOW-HIGH in MHz, LOW below HIGH, e.g. 520.000-524.000")
            .arg(text.trimmed());
    if (const QString why = MhzRange::outsideReason(range->first, range->second); !why.isEmpty())
        return QStringLiteral("\"%1\" %2: type the range in MHz, e.g. 520.000-524.000").arg(text.trimmed(), why);
    _typed.push_back({toKhz(range->first), toKhz(range->second)});
    _notify();
    return {};
}

void CoordinationNotifier::removeTypedExclusion(int index)
{
    // An index outside the list is ignored without notifying.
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

// Every carrier, our own included: zones from the selected receiver's full sweep grid plus the
// reference zones with no frequency left out.
std::vector<CoordinationNotifier::RangeKhz> CoordinationNotifier::allScanExclusions() const
{
    const double threshold = thresholdDbuv();
    std::vector<RangeKhz> out = exclusionsFromScan(sweepGrid(_ref, measuringAddress()), threshold, _rules.spacingKhz);
    const std::vector<RangeKhz>& ref = _referenceZonesWithout({});
    out.insert(out.end(), ref.begin(), ref.end());
    return out;
}

namespace {

// The spots that are not within `spacing` of one of `ownKhz`.
std::vector<QPointF> withoutOwn(const std::vector<QPointF>& spots, const std::vector<long long>& ownKhz,
                                long long spacingKhz)
{
    // With no own frequency every spot is kept; the spacing is taken as at least 1 kHz so a zero
    // spacing still leaves out spots on an own frequency.
    if (ownKhz.empty())
        return spots;
    std::vector<QPointF> out;
    out.reserve(spots.size());
    for (const QPointF& s : spots) {
        const long long khz = toKhz(s.x());
        const bool ours = std::any_of(ownKhz.begin(), ownKhz.end(), [&](long long own) {
            return IntermodCheck::tooClose(khz, own, std::max<long long>(spacingKhz, 1));
        });
        if (!ours)
            out.push_back(s);
    }
    return out;
}

} // namespace

std::vector<CoordinationNotifier::RangeKhz> CoordinationNotifier::scanExclusions() const
{
    // When the own carriers are not declared ours, they count as foreign carriers like any other.
    if (!_ownCarriersAreOurs)
        return allScanExclusions();
    // Only chosen rows with a known frequency have their carriers left out of the sweep and of the
    // reference scan.
    std::vector<long long> own;
    for (const Row& r : _rows)
        if (r.chosen && _ownKhz(r) > 0)
            own.push_back(_ownKhz(r));
    const double threshold = thresholdDbuv();
    std::vector<RangeKhz> out = exclusionsFromScan(withoutOwn(sweepGrid(_ref, measuringAddress()), own, _rules.spacingKhz),
                                                   threshold, _rules.spacingKhz);
    const std::vector<RangeKhz>& ref = _referenceZonesWithout(own);
    out.insert(out.end(), ref.begin(), ref.end());
    return out;
}

// The zones are computed once per reference revision, threshold, spacing and set of own
// frequencies and then served from _referenceZones until one of these changes.
const std::vector<CoordinationNotifier::RangeKhz>&
CoordinationNotifier::_referenceZonesWithout(const std::vector<long long>& ownKhz) const
{
    const double threshold = thresholdDbuv();
    for (const ReferenceZones& z : _referenceZones)
        if (z.revision == _referenceRevision && qFuzzyCompare(z.thresholdDbuv + 1000, threshold + 1000)
            && z.spacingKhz == _rules.spacingKhz && z.ownKhz == ownKhz)
            return z.zones;
    // Two kept: every carrier (what a calculation is made from) and ours left out.
    if (_referenceZones.size() >= 2)
        _referenceZones.erase(_referenceZones.begin() + (ownKhz.empty() ? 0 : 1));
    _referenceZones.push_back({_referenceRevision, threshold, _rules.spacingKhz, ownKhz,
                               exclusionsFromScan(withoutOwn(_reference, ownKhz, _rules.spacingKhz), threshold,
                                                  _rules.spacingKhz)});
    return _referenceZones.back().zones;
}

std::vector<CoordinationNotifier::RangeKhz> CoordinationNotifier::ownCarrierZones() const
{
    std::vector<RangeKhz> out;
    if (!_ownCarriersAreOurs)
        return out;
    const double threshold = thresholdDbuv();
    // The zone is one kHz narrower than the spacing on each side: with a spacing of 300 kHz and an
    // own frequency of 520000 kHz the zone is 519701 to 520299 kHz.
    const long long reach = std::max<long long>(_rules.spacingKhz, 1) - 1;
    auto loudNear = [&](const std::vector<QPointF>& spots, long long own) {
        return std::any_of(spots.begin(), spots.end(), [&](const QPointF& s) {
            return s.y() > threshold && IntermodCheck::tooClose(toKhz(s.x()), own, reach + 1);
        });
    };
    const std::vector<QPointF> sweep = sweepSpots();
    for (const Row& r : _rows) {
        const long long own = _ownKhz(r);
        // A zone is made only for a chosen row whose frequency has a spot above the threshold near
        // it in the sweep or the reference scan.
        if (r.chosen && own > 0 && (loudNear(sweep, own) || loudNear(_reference, own)))
            out.push_back({own - reach, own + reach});
    }
    return out;
}

void CoordinationNotifier::setOwnCarriersAreOurs(bool ours)
{
    if (ours == _ownCarriersAreOurs)
        return;
    _ownCarriersAreOurs = ours;
    _notify();
}

void CoordinationNotifier::setMoveOnlyConflicts(bool only)
{
    if (only == _moveOnlyConflicts)
        return;
    _moveOnlyConflicts = only;
    _notify();
}

// With no TV table loaded, no channel is excluded.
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

// Everything a calculation must avoid: the scan zones (our own carriers left out when declared
// ours), the marked TV channels and the typed ranges.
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
    // 0 when there is no table or the frequency is not above zero; otherwise whatever channel the
    // table finds.
    return table && mhz > 0 ? table->queryChannel(mhz) : 0;
}

// ---------------------------------------------------------------- rules

void CoordinationNotifier::setRules(const Rules& rules)
{
    // Equal rules change nothing and do not notify.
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
        } else if (const long long own = _ownKhz(r); own > 0) {
            input.fixedKhz.push_back(own); // its transmitter stays where it is
        } else if (n && n->frequency > 0) {
            input.fixedKhz.push_back(toKhz(n->frequency));
        }
    }
    return input;
}

// Reads each missing name, and initialises each receiver whose range or current frequency is
// unknown; it stops as soon as the notifier is destroyed.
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
        // Range and current frequency are already known, so this receiver needs no initialisation.
        if (n->maxFrequency > n->minFrequency && n->minFrequency > 0 && n->frequency > 0)
            continue;
        co_await n->initForSpectrumHome();
        if (alive.expired())
            co_return;
    }
}

// Resets every row's result and deploy state; the Basis and the counters stay as they are.
void CoordinationNotifier::_clearResult()
{
    for (Row& r : _rows) {
        r.newKhz = 0;
        r.kept = false;
        r.productMarginKhz = kNoMargin;
        r.exclusionMarginKhz = kNoMargin;
        r.deploy = DeployState::none;
        r.reason.clear();
    }
}

// A snapshot of every input of a calculation, compared by isStale with the one taken when the last
// calculation ended.
CoordinationNotifier::Basis CoordinationNotifier::_basisNow() const
{
    Basis b;
    b.rules = _rules;
    b.thresholdDbuv = thresholdDbuv();
    // Every carrier of the scans, ours included: a deploy that moves our own
    // transmitters changes which are ours, not what the scans hold.
    b.exclusions = allScanExclusions();
    const std::vector<RangeKhz> tv = tvExclusions();
    b.exclusions.insert(b.exclusions.end(), tv.begin(), tv.end());
    b.exclusions.insert(b.exclusions.end(), _typed.begin(), _typed.end());
    for (const Row& r : _rows) {
        if (r.chosen)
            b.chosen.push_back(r.address);
        else
            b.fixedKhz.push_back(_ownKhz(r));
    }
    b.moveOnlyConflicts = _moveOnlyConflicts;
    b.ownCarriersAreOurs = _ownCarriersAreOurs;
    return b;
}

// Never stale while a calculation runs or when there is no result to compare with.
bool CoordinationNotifier::isStale() const { return _basis && !_calculating && _basisNow() != *_basis; }

QString CoordinationNotifier::resultText() const
{
    if (_calculating)
        return _resultText;
    if (isStale())
        return kStaleText;
    return _resultText;
}

void CoordinationNotifier::cancelCalculation()
{
    if (!_calculating)
        return;
    // Bumping the calculation number makes the running calculate see a newer one when it resumes
    // and return without writing.
    ++_calculation;
    if (_cancelSearch)
        _cancelSearch();
    _cancelSearch = {};
    _calculating = false;
    // The text shown before the calculation began comes back, as the table keeps its earlier
    // result.
    _resultText = _resultBefore;
    log().info(QStringLiteral("calculation cancelled"));
    _notify();
}

QCoro::Task<> CoordinationNotifier::calculate()
{
    // One calculation at a time, and none during a deploy.
    if (_calculating || _deploying)
        co_return;
    // The token is held until the coroutine returns; while the console shuts down none is given
    // and nothing is calculated.
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    std::weak_ptr<int> alive = _life;
    // This calculation's number; a cancel or a newer calculation makes it differ from
    // _calculation.
    const quint64 mine = ++_calculation;
    _calculating = true;
    _resultBefore = _resultText;
    _resultText = QStringLiteral("Calculating\u2026");
    _notify();

    std::vector<int> all;
    for (const Row& r : _rows)
        all.push_back(r.address);
    // Every row is prepared, the unchosen too, since their current frequencies become fixed
    // transmitters.
    co_await _prepareReceivers(all);
    if (alive.expired() || mine != _calculation)
        co_return;
    _rebuildRows(); // names and frequencies read just now

    std::vector<int> coordinated;
    Input input = buildInput(&coordinated);
    const Input everyone = input; // the fixed transmitters before any is kept
    // Receivers already compatible where they are stay there: kept in row
    // order while the set they make with the fixed ones stays clean.
    std::vector<std::pair<int, long long>> kept;
    // Each coordinated receiver whose own frequency lies in its range (both ends included), sits
    // on the kRasterKhz raster and adds no conflict to the fixed set, which by then holds the
    // receivers kept before it, is kept there and joins the fixed set; the rest are searched for.
    if (_moveOnlyConflicts) {
        std::vector<RangeKhz> hard = tvExclusions();
        hard.insert(hard.end(), _typed.begin(), _typed.end());
        const std::vector<RangeKhz> scan = scanExclusions();
        hard.insert(hard.end(), scan.begin(), scan.end());
        std::vector<int> moving;
        std::vector<RangeKhz> movingRanges;
        for (size_t i = 0; i < coordinated.size(); ++i) {
            const Row* r = row(coordinated[i]);
            const long long own = r ? _ownKhz(*r) : 0;
            const RangeKhz range = input.receivers[i];
            bool fits = own > 0 && own >= range.lowKhz && own <= range.highKhz && own % kRasterKhz == 0;
            if (fits) {
                std::vector<long long> set = input.fixedKhz;
                set.push_back(own);
                // Checked against the TV channels, the typed ranges and the scan zones, without
                // the own carriers when they are declared ours.
                fits = conflicts(set, _rules, hard).empty();
            }
            if (fits) {
                kept.emplace_back(coordinated[i], own);
                input.fixedKhz.push_back(own);
            } else {
                moving.push_back(coordinated[i]);
                movingRanges.push_back(range);
            }
        }
        coordinated = std::move(moving);
        input.receivers = std::move(movingRanges);
    }
    // Every chosen row counts, those whose range could not be read too, so they show as receivers
    // without a frequency.
    const int wanted = static_cast<int>(chosenAddresses().size());
    Result result;
    // With every receiver kept there is nothing to search, and result stays default-constructed.
    if (!input.receivers.empty()) {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto wait = std::make_shared<SearchWait>();
        _cancelSearch = [stop, wait] {
            stop->store(true);
            wait->settle(std::nullopt);
        };
        const std::optional<Result> found = co_await coordinateOffThread(input, stop, wait);
        // A cancel or a newer calculation leaves the rows, the counters and the Basis as they
        // were; cancelCalculation already reset the state.
        if (alive.expired() || mine != _calculation || !found)
            co_return; // cancelled: the table keeps what it held
        _cancelSearch = {};
        result = *found;
    }

    _clearResult();
    // The margins of every chosen receiver, kept or moved, against the fixed ones.
    std::vector<int> placedAddresses;
    std::vector<long long> placedKhz;
    for (const auto& [address, khz] : kept) {
        placedAddresses.push_back(address);
        placedKhz.push_back(khz);
    }
    // The search's assignments follow the order of its receivers, so the i-th belongs to the i-th
    // moving address.
    for (size_t i = 0; i < coordinated.size() && i < result.assignments.size(); ++i) {
        placedAddresses.push_back(coordinated[i]);
        placedKhz.push_back(result.assignments[i].frequencyKhz);
    }
    Input measured = everyone;
    measured.exclusions = input.exclusions;
    // Margins are measured for kept and moved receivers alike, in the order of placedKhz.
    const std::vector<Assignment> margins = measure(placedKhz, measured);
    for (size_t i = 0; i < placedAddresses.size(); ++i)
        for (Row& r : _rows)
            if (r.address == placedAddresses[i]) {
                r.newKhz = margins[i].frequencyKhz;
                // Kept receivers were pushed first, so the first kept.size() entries are the kept
                // ones.
                r.kept = i < kept.size();
                r.productMarginKhz = margins[i].productMarginKhz;
                r.exclusionMarginKhz = margins[i].exclusionMarginKhz;
                // A computed frequency of 0 means the search found none in this receiver's range.
                if (r.newKhz == 0)
                    r.reason = QStringLiteral("No compatible frequency left in its range");
            }
    // A chosen row never placed was skipped by buildInput, having no known range.
    for (Row& r : _rows)
        if (r.chosen && std::find(placedAddresses.begin(), placedAddresses.end(), r.address) == placedAddresses.end())
            r.reason = QStringLiteral("Its tuning range could not be read");
    // Five chosen, two kept and two of the other three placed give 4 of 5: "Only 4 of 5
    // frequencies fit: 1 receiver has none. 2 kept where they are, 2 moved."
    _placed = result.placed + static_cast<int>(kept.size());
    _wanted = wanted;
    const int movedCount = result.placed;
    if (wanted == 0)
        _resultText = QStringLiteral("Choose the receivers to coordinate.");
    else if (placedAddresses.empty())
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
    if (!kept.empty() && _placed > 0)
        _resultText += QStringLiteral(" %1 kept where %2, %3 moved.")
                           .arg(kept.size())
                           .arg(kept.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"))
                           .arg(movedCount);
    // The inputs of this result are recorded for isStale; the earlier deploy's changes and
    // failures are dropped with the result they came from.
    _basis = _basisNow();
    _previous.clear();
    _failedLastDeploy.clear();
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

// One change per chosen row with a computed frequency other than where it stands now; an unknown
// current frequency is written as from 0 kHz.
std::vector<CoordinationNotifier::Change> CoordinationNotifier::plannedChanges() const
{
    std::vector<Change> out;
    for (const Row& r : _rows) {
        if (!r.chosen || r.newKhz <= 0)
            continue;
        const long long from = r.currentMhz > 0 ? toKhz(r.currentMhz) : 0;
        if (from == r.newKhz)
            continue; // already there: nothing to write
        out.push_back({r.address, r.name, from, r.newKhz});
    }
    return out;
}

QCoro::Task<> CoordinationNotifier::deploy()
{
    // A stale result is not written: the table would no longer match what is being deployed.
    if (_calculating || _deploying || isStale())
        co_return;
    std::vector<Change> plan = plannedChanges();
    if (plan.empty())
        co_return;
    co_await _write(std::move(plan), false);
}

QCoro::Task<> CoordinationNotifier::restorePreviousFrequencies()
{
    if (!canRestore())
        co_return;
    // Each change of the last deploy is reversed, its target becoming the source and its source
    // the target.
    std::vector<Change> plan;
    for (const Change& c : _previous)
        plan.push_back({c.address, c.name, c.toKhz, c.fromKhz});
    co_await _write(std::move(plan), true);
}

QCoro::Task<> CoordinationNotifier::_write(std::vector<Change> plan, bool restoring)
{
    // No writes start once the shutdown has begun.
    const auto loop = RunningLoops::enter();
    if (!loop)
        co_return;
    std::weak_ptr<int> alive = _life;
    // Every row of the plan shows waiting before the first write, and its old reason is cleared.
    for (Row& r : _rows)
        for (const Change& c : plan)
            if (r.address == c.address) {
                r.deploy = DeployState::waiting;
                r.reason.clear();
            }
    _deploying = true;
    _airConflicts.clear();
    _airCheckDone = false;
    _notify();

    // What each receiver reads back, and where it stands after its write.
    std::vector<Change> took;
    std::set<int> failed;
    const QString what = restoring ? QStringLiteral("restore") : QStringLiteral("deploy");
    // Records one receiver's outcome: the row's state, reason and, when known, where it now
    // stands; a written one joins the restorable list and its transmitter's frequency moves to the
    // target; a failed one joins the failed set. A line such as "520.000 → 524.125 MHz: written"
    // is published and logged.
    auto finish = [&](const Change& c, DeployState state, QString reason, long long standsKhz) {
        for (Row& r : _rows)
            if (r.address == c.address) {
                r.deploy = state;
                r.reason = reason;
                if (standsKhz > 0)
                    r.currentMhz = toMhz(standsKhz);
            }
        const QString from = c.fromKhz > 0 ? khzText(c.fromKhz) : QStringLiteral("--");
        QString outcome;
        if (state == DeployState::written) {
            outcome = QStringLiteral("written");
            if (!reason.isEmpty())
                outcome += QStringLiteral(" (%1)").arg(reason);
            took.push_back(c);
            _own[c.address] = c.toKhz; // its transmitter follows once synced
            for (Row& r : _rows)
                if (r.address == c.address)
                    r.ownMhz = toMhz(c.toKhz);
        } else {
            outcome = QStringLiteral("failed: %1").arg(reason);
            failed.insert(c.address);
        }
        const QString line = QStringLiteral("%1 \u2192 %2 MHz: %3").arg(from, khzText(c.toKhz), outcome);
        ChannelWriteFeed::publish({c.address, _nameOf(c.address), what, line});
        log().info(QStringLiteral("%1 %2: %3").arg(what, VorelHelper::toStringAddress(c.address), line));
        _notify();
    };

    for (const Change& c : plan) {
        // At shutdown the remaining receivers are not written; their rows go back to none below.
        if (RunningLoops::isStopping())
            break;
        const int address = c.address;
        const long long khz = c.toKhz;
        for (Row& r : _rows)
            if (r.address == address)
                r.deploy = DeployState::writing;
        _notify();
        auto holder = VorelProviders::getChannelProvider(_ref, address);
        if (!holder) {
            finish(c, DeployState::failed, QStringLiteral("Not on the bus any more"), 0);
            continue;
        }
        // Held while this receiver is written: a bus scan meanwhile would clear
        // the channels and close the link under the write.
        auto deployHold = LongOperations::of(_ref).holdDeploy(address);
        auto n = holder->shared(); // kept for the write even if the registry lets go
        // A receiver busy with another operation is reported failed, not waited for.
        if (n->isBusy || _ref.read(gBusyAddressProvider) == address) {
            finish(c, DeployState::failed, QStringLiteral("Busy with another operation"), 0);
            continue;
        }
        if (VorelProviders::isSpectrumOrRfMonitorRunning(_ref, address)) {
            finish(c, DeployState::failed, QStringLiteral("A sweep or RF recording runs on it"), 0);
            continue;
        }
        // The range must be known before the target can be checked against it.
        if (!(n->maxFrequency > n->minFrequency && n->minFrequency > 0)) {
            co_await n->initForSpectrumHome();
            if (alive.expired())
                co_return;
        }
        const double mhz = toMhz(khz);
        // The channel's write wraps a frequency beyond either end round to the
        // other end: a frequency outside the range is refused here instead.
        if (khz < toKhz(n->minFrequency) || khz > toKhz(n->maxFrequency)) {
            finish(c, DeployState::failed,
                   QStringLiteral("%1 MHz is outside its range %2-%3 MHz")
                       .arg(mhzText(mhz), mhzText(n->minFrequency), mhzText(n->maxFrequency)),
                   0);
            continue;
        }
        // The event line is this deploy's own: the write is not logged twice.
        const bool confirmed = co_await n->setFrequency(mhz, false);
        if (alive.expired())
            co_return;
        // Whatever the write's reply said, what the receiver reads back is
        // where it stands: a lost reply may hide a write that took. One more
        // read when the first goes unanswered.
        bool readBack = false;
        double stands = 0;
        // At most two read-backs; a channel gone from the registry ends the attempts.
        for (int attempt = 0; attempt < 2 && !readBack; ++attempt) {
            auto ch = n->weakVorelChannel.lock();
            if (!ch)
                break;
            readBack = co_await ch->readFrequency();
            if (alive.expired())
                co_return;
            if (readBack)
                stands = ch->frequency;
        }
        // The channel's frequency is corrected and its listeners told when the receiver stands
        // elsewhere than the channel believes.
        if (readBack && stands > 0 && toKhz(stands) != toKhz(n->frequency)) {
            n->frequency = stands; // the channel's state follows the receiver
            n->_notifyListenersIfNotDisposed();
        }
        const long long standsKhz = readBack ? toKhz(stands) : 0;
        // Success is decided by the read-back alone, compared in kHz: a write whose reply was lost
        // still counts when the receiver reads back the target.
        if (standsKhz == khz) {
            finish(c, DeployState::written,
                   confirmed ? QString() : QStringLiteral("its reply was lost; it reads back %1 MHz").arg(mhzText(stands)),
                   standsKhz);
            continue;
        }
        // The failure says whether the write was confirmed and where the receiver stands, when
        // that could be read.
        const QString why = confirmed ? QStringLiteral("It confirmed the write")
                                      : QStringLiteral("The receiver did not confirm the frequency write");
        if (!readBack)
            finish(c, DeployState::failed, why + QStringLiteral("; its frequency could not be read back"), 0);
        else
            finish(c, DeployState::failed, why + QStringLiteral("; it stands on %1 MHz").arg(mhzText(stands)),
                   standsKhz);
    }
    // Rows the loop never reached, because of a shutdown, lose their waiting or writing state.
    for (Row& r : _rows)
        if (r.deploy == DeployState::waiting || r.deploy == DeployState::writing)
            r.deploy = DeployState::none;
    _deploying = false;
    // After a restore nothing more can be restored; after a deploy its written changes can be
    // undone and its failures may be coordinated again.
    if (restoring) {
        _previous.clear();
    } else {
        _previous = took;
        _failedLastDeploy = failed;
    }

    // The set on air now: the receivers written where they were sent, every
    // other one where its transmitter stands.
    std::vector<std::pair<int, long long>> onAir;
    for (const Row& r : _rows) {
        // A failed receiver counts where it stands; every other one at its transmitter's
        // frequency, which a written one now shares with its target.
        const long long khz = r.deploy == DeployState::failed && r.currentMhz > 0 ? toKhz(r.currentMhz) : _ownKhz(r);
        if (khz > 0)
            onAir.emplace_back(r.address, khz);
    }
    _checkAir(restoring ? QStringLiteral("After the restore") : QStringLiteral("After the deploy"), onAir);
    _notify();
}

// ---------------------------------------------------------------- on air

void CoordinationNotifier::checkCurrentPlan()
{
    std::vector<std::pair<int, long long>> onAir;
    for (const Row& r : _rows)
        if (const long long khz = _ownKhz(r); khz > 0)
            onAir.emplace_back(r.address, khz);
    _checkAir(QStringLiteral("Current plan"), onAir);
    _notify();
}

// Turns each conflict found in the set on air into one line for the operator, naming the receivers
// by their index in onAir, and records the title of the check.
void CoordinationNotifier::_checkAir(const QString& title, const std::vector<std::pair<int, long long>>& onAir)
{
    std::vector<long long> khz;
    for (const auto& [address, f] : onAir)
        khz.push_back(f);
    // The marked TV channels and the typed ranges; the scan's carriers are
    // most likely these very transmitters.
    std::vector<RangeKhz> hard = tvExclusions();
    hard.insert(hard.end(), _typed.begin(), _typed.end());
    const std::vector<Conflict> found = conflicts(khz, _rules, hard);
    auto who = [&](int i) {
        const int address = onAir[static_cast<size_t>(i)].first;
        const QString name = _nameOf(address);
        return name.isEmpty() ? VorelHelper::toStringAddress(address)
                              : QStringLiteral("%1 %2").arg(VorelHelper::toStringAddress(address), name);
    };
    auto f = [&](int i) { return khzText(khz[static_cast<size_t>(i)]); };
    _airConflicts.clear();
    for (const Conflict& c : found) {
        QString line;
        switch (c.kind) {
        case Conflict::Kind::sameFrequency:
            line = QStringLiteral("%1 and %2 are both on %3 MHz").arg(who(c.victim), who(c.f1), f(c.victim));
            break;
        case Conflict::Kind::spacing:
            // A spacing conflict shows the distance and the rule: 520000 and 520200 kHz with a
            // spacing of 300 kHz read "200 kHz apart, less than 300 kHz".
            line = QStringLiteral("%1 (%2) and %3 (%4) are %5 kHz apart, less than %6 kHz")
                       .arg(who(c.victim), f(c.victim), who(c.f1), f(c.f1))
                       .arg(std::llabs(khz[static_cast<size_t>(c.victim)] - khz[static_cast<size_t>(c.f1)]))
                       .arg(std::max<long long>(_rules.spacingKhz, 1));
            break;
        case Conflict::Kind::im3:
        case Conflict::Kind::im5: {
            const bool fifth = c.kind == Conflict::Kind::im5;
            // A third-order product shows as 2·f1 − f2 and a fifth-order one as 3·f1 − 2·f2;
            // 2·520.000 − 521.000 = 519.000 MHz hits a receiver on 519.000 MHz.
            line = QStringLiteral("%1 and %2: %3\u00B7%4 \u2212 %5%6 = %7 MHz hits %8 (%9)")
                       .arg(who(c.f1), who(c.f2), fifth ? QStringLiteral("3") : QStringLiteral("2"), f(c.f1),
                            fifth ? QStringLiteral("2\u00B7") : QString(), f(c.f2), khzText(c.productKhz), who(c.victim),
                            f(c.victim));
            break;
        }
        case Conflict::Kind::im3x3:
            line = QStringLiteral("%1, %2 and %3: %4 + %5 \u2212 %6 = %7 MHz hits %8 (%9)")
                       .arg(who(c.f1), who(c.f2), who(c.f3), f(c.f1), f(c.f2), f(c.f3), khzText(c.productKhz),
                            who(c.victim), f(c.victim));
            break;
        case Conflict::Kind::exclusion: {
            // The zone's midpoint is looked up in the TV table: when it falls in a channel marked
            // unusable, the TV wording is used, else the excluded range is quoted.
            const double mid = toMhz((c.exclusion.lowKhz + c.exclusion.highKhz) / 2);
            const int tv = tvChannelAt(mid);
            const bool isTv = tv > 0 && std::any_of(_unusableTv.begin(), _unusableTv.end(), [&](int n) { return n == tv; });
            line = isTv ? QStringLiteral("%1 (%2) is in TV channel %3, marked unusable").arg(who(c.victim), f(c.victim)).arg(tv)
                        : QStringLiteral("%1 (%2) is in the excluded %3-%4 MHz")
                              .arg(who(c.victim), f(c.victim), khzText(c.exclusion.lowKhz), khzText(c.exclusion.highKhz));
            break;
        }
        }
        _airConflicts << line;
    }
    _airCheckDone = true;
    _airCheckTitle = title;
    log().info(QStringLiteral("%1: %2 conflict(s) on air").arg(title).arg(_airConflicts.size()));
}

bool CoordinationNotifier::canCoordinateAgain() const
{
    // Offered only when the last check found conflicts, the last deploy had failures, and nothing
    // is being calculated or deployed.
    return !_airConflicts.isEmpty() && !_failedLastDeploy.empty() && !_deploying && !_calculating;
}

QCoro::Task<> CoordinationNotifier::coordinateAgainWithFailedFixed()
{
    if (!canCoordinateAgain())
        co_return;
    // Each receiver the deploy could not move stays where it stands, a fixed
    // transmitter; the others are placed around it.
    for (int address : _failedLastDeploy) {
        if (const Row* r = row(address); r && r->currentMhz > 0)
            _own[address] = toKhz(r->currentMhz);
        _unchosen.insert(address);
        for (Row& r : _rows)
            if (r.address == address) {
                r.chosen = false;
                r.ownMhz = toMhz(_own[address]);
            }
    }
    _failedLastDeploy.clear();
    co_await calculate();
}

// ---------------------------------------------------------------- export

QByteArray CoordinationNotifier::listCsv() const
{
    // Only chosen rows with a computed frequency are listed.
    std::vector<CoordinationList::Row> rows;
    for (const Row& r : _rows)
        if (r.chosen && r.newKhz > 0)
            rows.push_back({r.address, r.name, r.newKhz});
    return CoordinationList::csv(rows);
}

QByteArray CoordinationNotifier::listPlain() const { return CoordinationList::plain(computedKhz()); }

QString CoordinationNotifier::exportList(const QString& csvPath, const QString& plainPath) const
{
    // A stale result is not saved; its text is returned instead.
    if (isStale())
        return kStaleText;
    // An empty path skips that file; the first save that fails returns its reason, and the plain
    // list is then not written.
    if (!csvPath.isEmpty())
        if (QString reason = qvSaveFileWhole(csvPath, listCsv()); !reason.isEmpty())
            return QStringLiteral("Could not save \"%1\": %2").arg(QFileInfo(csvPath).fileName(), reason);
    if (!plainPath.isEmpty())
        if (QString reason = qvSaveFileWhole(plainPath, listPlain()); !reason.isEmpty())
            return QStringLiteral("Could not save \"%1\": %2").arg(QFileInfo(plainPath).fileName(), reason);
    return {};
}

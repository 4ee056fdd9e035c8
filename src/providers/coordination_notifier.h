#pragma once

#include "models/frequency_coordination.h"
#include "models/scan_import.h"
#include "utils/provider_container.h"
#include "utils/state_cell.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The frequency coordination of the found receivers (gCoordinationProvider):
// the scan it works from (the last sweep of the receiver chosen on the
// Spectrum tab, and an imported scan file drawn behind it as a reference),
// the receivers chosen for it, the exclusions, the rules, the computed
// frequencies and their deployment to the receivers. One for the whole run.
//
// Both scans count: a carrier seen in either of them keeps the frequencies away.
class CoordinationNotifier : public ChangeNotifier {
public:
    using RangeKhz = FrequencyCoordination::RangeKhz;

    // Used when no receiver measures (an imported scan only): the console's
    // headless coordination takes the same default.
    static constexpr double kFallbackThresholdDbuv = 20.0;

    enum class DeployState { none, waiting, writing, written, failed };

    // One found receiver as the table shows it.
    struct Row {
        int address = 0;
        QString name;
        bool chosen = true;              // coordinated; otherwise a fixed transmitter
        double currentMhz = 0;           // where it stands now (0: not known)
        // The frequency its transmitter uses: where it stood before any sweep
        // tuned it away, followed by the operator's writes (0: not known).
        double ownMhz = 0;
        long long newKhz = 0;            // the computed frequency; 0: none
        bool kept = false;               // compatible where it is: the calculation left it there
        long long productMarginKhz = FrequencyCoordination::kNoMargin;
        long long exclusionMarginKhz = FrequencyCoordination::kNoMargin;
        DeployState deploy = DeployState::none;
        QString reason; // why no frequency was computed or why the write failed

        // The smaller of the two margins; kNoMargin when neither was measured.
        long long marginKhz() const;
    };

    explicit CoordinationNotifier(ProviderContainer& ref);
    ~CoordinationNotifier() override;

    // ---- the scan ----
    // The receiver whose last sweep is the live scan (the Spectrum tab's choice); 0: none.
    int measuringAddress() const;
    // The measured spots of its last sweep (x MHz, y dBuV), shared with its spectrum.
    std::vector<QPointF> sweepSpots() const;
    // Reads a scan file (any format ScanImport knows). On success the scan
    // becomes the reference and `importMessage` says what was read; on failure
    // nothing changes and the returned text says why.
    // `unit` overrides what a two-column file's header or values say.
    QString importScan(const QByteArray& bytes, const QString& fileName,
                       std::optional<ScanImport::Unit> unit = std::nullopt);
    QString importScanFile(const QString& path, std::optional<ScanImport::Unit> unit = std::nullopt);
    // The same, read and parsed on a worker thread: a scan of millions of
    // lines takes seconds, and the window keeps answering meanwhile.
    QCoro::Task<QString> importScanFileInBackground(QString path, std::optional<ScanImport::Unit> unit = std::nullopt);
    bool isImporting() const { return _importing; }
    const QString& importingName() const { return _importingName; }
    // The share of the file read so far (0..1) while importing; read it now
    // and then (the worker does not notify).
    double importProgress() const;
    void clearReference();
    const std::vector<QPointF>& referenceSpots() const { return _reference; }
    bool hasReference() const { return !_reference.empty(); }
    const QString& importMessage() const { return _importMessage; }
    // Counts imports and clears: a view redraws the reference when it changed.
    quint64 referenceRevision() const { return _referenceRevision; }

    // ---- the receivers ----
    // One row per found receiver, in the scan's order; rebuilt when the found list changes.
    const std::vector<Row>& rows() const { return _rows; }
    const Row* row(int address) const;
    void setChosen(int address, bool chosen);
    void setAllChosen(bool chosen);
    std::vector<int> chosenAddresses() const;

    // ---- exclusions ----
    // Spots above this are carriers: the measuring receiver's squelch threshold
    // unless set here.
    double thresholdDbuv() const;
    void setThresholdDbuv(std::optional<double> dbuv);
    bool thresholdOverridden() const { return _threshold.has_value(); }

    // TV channels of the chosen country marked unusable.
    void toggleTvChannel(int number);
    bool isTvChannelUnusable(int number) const { return _unusableTv.count(number) != 0; }
    const std::set<int>& unusableTvChannels() const { return _unusableTv; }

    // Adds a range typed as "LOW-HIGH" (MHz). Empty on success; else the
    // message for the operator, and nothing changed.
    QString addTypedExclusion(const QString& text);
    void removeTypedExclusion(int index);
    void clearTypedExclusions();
    const std::vector<RangeKhz>& typedExclusions() const { return _typed; }

    // Every exclusion as the engine gets it: the carriers of both scans, the
    // unusable TV channels, the typed ranges (not merged).
    std::vector<RangeKhz> scanExclusions() const;
    // The same with every carrier counted, ours included.
    std::vector<RangeKhz> allScanExclusions() const;
    std::vector<RangeKhz> tvExclusions() const;
    std::vector<RangeKhz> exclusions() const;

    // A carrier of the scan within the spacing of a chosen receiver's own
    // frequency is that receiver's transmitter, not an exclusion (on by default).
    bool ownCarriersAreOurs() const { return _ownCarriersAreOurs; }
    void setOwnCarriersAreOurs(bool ours);
    // The scan's carriers that are our own transmitters' (x MHz), for the chart.
    std::vector<RangeKhz> ownCarrierZones() const;

    // ---- rules ----
    const FrequencyCoordination::Rules& rules() const { return _rules; }
    void setRules(const FrequencyCoordination::Rules& rules);

    // On (the default): every chosen receiver whose own frequency is
    // compatible with the others stays there; only the rest are placed.
    bool moveOnlyConflicts() const { return _moveOnlyConflicts; }
    void setMoveOnlyConflicts(bool only);

    // ---- calculate ----
    // Reads what is not known yet of the found receivers (range, frequency),
    // then runs the engine on a worker thread: the window stays live. The rows
    // then hold the new frequencies.
    QCoro::Task<> calculate();
    bool isCalculating() const { return _calculating; }
    // Stops a running calculation: the table keeps what it held before.
    void cancelCalculation();
    // Something the last calculation was made from has changed since: its
    // frequencies are neither deployed nor exported until calculated again.
    bool isStale() const;
    // How many of the chosen receivers got a frequency in the last calculation,
    // and how many were asked for; -1 before the first.
    int placed() const { return _placed; }
    int wanted() const { return _wanted; }
    // What the table holds: "All 8 receivers have a frequency." / "Only 5 of
    // 8 frequencies fit: 3 receivers have none." / "Inputs changed: calculate
    // again." / empty when it holds no calculation.
    QString resultText() const;
    // The computed frequencies, in row order (0 skipped).
    std::vector<long long> computedKhz() const;

    // The search the calculation runs (tests put a search of their own in; an
    // empty function restores the coordination engine). It runs on a worker thread.
    using Engine = std::function<FrequencyCoordination::Result(const FrequencyCoordination::Input&)>;
    static void setEngineForTests(Engine engine);

    // The engine's input as the next calculation would build it from what is known now.
    FrequencyCoordination::Input buildInput(std::vector<int>* coordinatedAddresses = nullptr) const;

    // ---- deploy ----
    // What a deploy would change: (address, from kHz, to kHz) per receiver
    // that moves, in row order.
    struct Change {
        int address = 0;
        QString name;
        long long fromKhz = 0;
        long long toKhz = 0;
    };
    std::vector<Change> plannedChanges() const;

    // Writes each computed frequency to its receiver through the channel's
    // checked frequency write, one receiver after the other; a row that fails
    // keeps its reason and shows where the receiver stands (read back). Each
    // receiver gets one "deploy" line in the event log, whatever the outcome.
    // Then the frequencies on air are checked (airConflicts). Nothing happens
    // while the result is stale.
    QCoro::Task<> deploy();
    bool isDeploying() const { return _deploying; }
    int deployFailures() const;
    // After a deploy: the frequencies each receiver had before it, written back the same way.
    bool canRestore() const { return !_previous.empty() && !_deploying && !_calculating; }
    QCoro::Task<> restorePreviousFrequencies();

    // ---- the frequencies on air ----
    // Checks the own frequencies of every found receiver with the rules, the
    // marked TV channels and the typed exclusions ("Check current plan").
    void checkCurrentPlan();
    // The last check (after a deploy, or asked for): one line per conflict,
    // each naming its receivers; empty when clean. `airCheckDone` tells a
    // clean check from none.
    const QStringList& airConflicts() const { return _airConflicts; }
    bool airCheckDone() const { return _airCheckDone; }
    const QString& airCheckTitle() const { return _airCheckTitle; }
    // After a deploy left an incompatible set on air: the receivers it could
    // not move become fixed where they stand, and the rest is placed again.
    QCoro::Task<> coordinateAgainWithFailedFixed();
    bool canCoordinateAgain() const;

    // ---- export ----
    QByteArray listCsv() const;   // address, name, MHz
    QByteArray listPlain() const; // one frequency per line
    // Saves both: `csvPath` and `plainPath` (either may be empty). Empty on
    // success, else the reason (a stale result is refused).
    QString exportList(const QString& csvPath, const QString& plainPath) const;

    // The TV channel of the chosen country at a frequency; 0 when none.
    int tvChannelAt(double mhz) const;

    static inline const QString kStaleText = QStringLiteral("Inputs changed: calculate again.");

private:
    // What a calculation is made from, to tell when its result went stale.
    struct Basis {
        FrequencyCoordination::Rules rules;
        double thresholdDbuv = 0;
        std::vector<RangeKhz> exclusions;
        std::vector<int> chosen;
        std::vector<long long> fixedKhz;
        bool moveOnlyConflicts = true;
        bool ownCarriersAreOurs = true;

        bool operator==(const Basis&) const = default;
    };
    Basis _basisNow() const;
    QString _applyImport(const ScanImport::Outcome& read, const QString& fileName);
    void _rebuildRows();
    void _clearResult();
    void _forgetResult();
    long long _ownKhz(const Row& r) const;
    QCoro::Task<> _prepareReceivers(std::vector<int> addresses);
    QCoro::Task<> _write(std::vector<Change> plan, bool restoring);
    void _checkAir(const QString& title, const std::vector<std::pair<int, long long>>& onAir);
    QString _nameOf(int address) const;
    void _notify() { notifyListeners(); }

    ProviderContainer& _ref;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    std::vector<QPointF> _reference;
    QString _importMessage;
    quint64 _referenceRevision = 0;
    std::vector<Row> _rows;
    std::set<int> _unchosen; // found receivers the operator took out
    std::optional<double> _threshold;
    std::set<int> _unusableTv;
    std::vector<RangeKhz> _typed;
    FrequencyCoordination::Rules _rules;
    // The reference's carrier zones, kept while the reference, the threshold
    // and the spacing stay: an imported scan may hold millions of points.
    struct ReferenceZones {
        quint64 revision = 0;
        double thresholdDbuv = 0;
        long long spacingKhz = 0;
        std::vector<long long> ownKhz; // the carriers left out as ours
        std::vector<RangeKhz> zones;
    };
    mutable std::vector<ReferenceZones> _referenceZones; // every carrier, and ours left out
    const std::vector<RangeKhz>& _referenceZonesWithout(const std::vector<long long>& ownKhz) const;
    bool _importing = false;
    QString _importingName;
    std::shared_ptr<std::atomic<int>> _importPermille;
    bool _ownCarriersAreOurs = true;
    bool _moveOnlyConflicts = true;
    bool _calculating = false;
    bool _deploying = false;
    int _placed = -1;
    int _wanted = 0;
    QString _resultText;
    std::optional<Basis> _basis;
    quint64 _calculation = 0; // counts calculations started or cancelled
    std::function<void()> _cancelSearch; // settles the running search's wait with nothing
    QString _resultBefore;               // the label of what the table holds while a calculation runs
    std::map<int, long long> _own; // address -> own frequency (kHz)
    std::vector<Change> _previous; // the last deploy's writes that took, to undo
    QStringList _airConflicts;
    QString _airCheckTitle;
    bool _airCheckDone = false;
    std::set<int> _failedLastDeploy;
    Subscription _rowsSub;
    Subscription _writesSub;
};

extern const NotifierProvider<CoordinationNotifier> gCoordinationProvider;

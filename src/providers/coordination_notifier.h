#pragma once

#include "models/frequency_coordination.h"
#include "models/scan_import.h"
#include "utils/provider_container.h"
#include "utils/state_cell.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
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
        long long newKhz = 0;            // the computed frequency; 0: none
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
    QString importScan(const QByteArray& bytes, const QString& fileName);
    QString importScanFile(const QString& path);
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
    std::vector<RangeKhz> tvExclusions() const;
    std::vector<RangeKhz> exclusions() const;

    // ---- rules ----
    const FrequencyCoordination::Rules& rules() const { return _rules; }
    void setRules(const FrequencyCoordination::Rules& rules);

    // ---- calculate ----
    // Reads what is not known yet of the found receivers (range, frequency),
    // then runs the engine on a worker thread: the window stays live. The rows
    // then hold the new frequencies.
    QCoro::Task<> calculate();
    bool isCalculating() const { return _calculating; }
    // How many of the chosen receivers got a frequency in the last calculation,
    // and how many were asked for; -1 before the first.
    int placed() const { return _placed; }
    int wanted() const { return _wanted; }
    // "All 8 receivers have a frequency." / "Only 5 of 8 frequencies fit: 3 receivers have none."
    const QString& resultText() const { return _resultText; }
    // The computed frequencies, in row order (0 skipped).
    std::vector<long long> computedKhz() const;

    // The search the calculation runs (tests put a search of their own in; an
    // empty function restores the coordination engine). It runs on a worker thread.
    using Engine = std::function<FrequencyCoordination::Result(const FrequencyCoordination::Input&)>;
    static void setEngineForTests(Engine engine);

    // The engine's input as the next calculation would build it from what is known now.
    FrequencyCoordination::Input buildInput(std::vector<int>* coordinatedAddresses = nullptr) const;

    // ---- deploy ----
    // Writes each computed frequency to its receiver through the channel's
    // checked frequency write, one receiver after the other; a row that fails
    // keeps its reason. Every write that took is in the event log as "deploy".
    QCoro::Task<> deploy();
    bool isDeploying() const { return _deploying; }
    int deployFailures() const;

    // ---- export ----
    QByteArray listCsv() const;   // address, name, MHz
    QByteArray listPlain() const; // one frequency per line
    // Saves both: `csvPath` and `plainPath` (either may be empty). Empty on
    // success, else the reason.
    QString exportList(const QString& csvPath, const QString& plainPath) const;

    // The TV channel of the chosen country at a frequency; 0 when none.
    int tvChannelAt(double mhz) const;

private:
    QString _takeImport(const ScanImport::Outcome& read, const QString& fileName);
    void _rebuildRows();
    void _clearResult();
    QCoro::Task<> _prepareReceivers(std::vector<int> addresses);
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
    bool _calculating = false;
    bool _deploying = false;
    int _placed = -1;
    int _wanted = 0;
    QString _resultText;
    Subscription _rowsSub;
};

extern const NotifierProvider<CoordinationNotifier> gCoordinationProvider;

#pragma once

#include "models/spectrum_traces.h"
#include "providers/free_channel_analysis.h"
#include "providers/spectrum_types.h"
#include "providers/sweep_tune_back.h"
#include "utils/state_cell.h"

#include <QElapsedTimer>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <vector>

class ProviderContainer;
class VorelChannel;
class VorelChannelNotifier;

// The observable spectrum of one address: the sweep range, the measured spots
// on a fixed 25 kHz grid, the cursor, the peaks, the elapsed time and the run
// state. One exists per address for the whole run (VorelProviders makes it).
//
// The free channel analysis and its upload are carried by this class too;
// they live beside the sweep (see the analysis section below).
class FreqSpectrumNotifier : public ChangeNotifier {
public:
    static constexpr int kGridKhz = 25;
    static constexpr int kInitNotifyMs = 100;
    // The re-measure pass ends after this many points in a row got no answer.
    static constexpr int kRemeasureSilentLimit = 10;

    // `ref` finds the channel's holder (VorelProviders::getChannelProvider).
    explicit FreqSpectrumNotifier(ProviderContainer& ref);
    ~FreqSpectrumNotifier() override;

    // ---- sweep fields (read by the views; written only by the operations) ----
    int address = 0;
    double minFrequency = 0;
    double maxFrequency = 0;
    int maxGroup = 0;
    // The spectrum, one spot per 25 kHz from minFrequency to maxFrequency. The
    // list is made anew by a clear or an init and otherwise updated in place,
    // so a chart may share it (and repaint on notification).
    std::shared_ptr<SpotList> spots = std::make_shared<SpotList>();
    int cursorIndex = -1;
    double frequency = 0;
    double strength = kUnmeasured;
    std::vector<int> peakIndexes; // weakest first, strongest last
    int peakRank = -1;
    int elapsedSeconds = 0;
    SpectrumChartState chartState = SpectrumChartState::none;
    // The step of the current or last sweep (kHz), for the saved scan.
    int lastStepKhz = 25;
    // The traces of the passes over the grid of `spots`: continuous sweeps feed
    // them pass after pass, a single sweep is one pass. `spots` itself is the
    // Live trace; the holds and the average each have a list of their own on
    // the same grid (made anew with `spots`, updated in place).
    SpectrumTraces traces;
    std::array<std::shared_ptr<SpotList>, kSpectrumTraceCount> traceSpots;
    // The trace's list for the chart (Live: `spots`).
    std::shared_ptr<SpotList> traceList(SpectrumTrace trace) const;
    // Seconds since the holds began (the grid was made or "Reset holds").
    qint64 holdsSeconds() const;
    // "Reset holds": Max, Average and Min begin anew, and the pass counter.
    void resetHolds();
    // Points of the last sweep's grid (bottom + k * step) that got no answer,
    // after a complete single sweep has measured each of them once more.
    int unansweredPoints = 0;

    // ---- the free channel analysis and upload (fields and operations) ----
    int analysisGroup = 0;  // 0: none chosen
    int totalChannels = 0;  // channels of analysisGroup on this receiver
    // The group's channel count is being read from the receiver (the view shows
    // a loading text, and no analysis starts on a count not yet known).
    bool isReadingTotalChannels = false;
    int foundChannels = 0;
    FreeChannelAnalysisState analysisState = FreeChannelAnalysisState::none;
    std::shared_ptr<AnalysisReport> report; // shared with the results dialog
    bool isUploading = false;               // clearing it stops the upload
    double uploadProgress = 0;              // share of receivers examined; 1 when done
    // The last upload ended early because the link to the receivers went away.
    bool uploadLinkLost = false;

    QCoro::Task<> setAnalysisGroup(int group);
    QCoro::Task<> _updateTotalChannelsWithCurrentAddress();
    // Steps the receiver through every channel of analysisGroup and keeps the
    // ones below its squelch threshold. The busy address (LongOperations) is
    // this address for the whole analysis.
    QCoro::Task<AnalysisResult> analyzeFreeChannels(std::shared_ptr<VorelChannelNotifier> channelNotifier);
    // Hands the report's free channels out to the matching receivers on the bus.
    QCoro::Task<> uploadReport(ProviderContainer& ref);
    void stopUploadReport();
    // The receiver's link is open and the bus registry still holds it.
    static bool _linkUsable(const VorelChannel& channel);
    // The receiver stands on the preset its channel object names: its holders
    // (channel state, spectrum cursor) show that.
    static void _followPreset(ProviderContainer& ref, VorelChannel& receiver);
    // The receiver was retuned outside a sweep: the cursor follows it.
    void _followTunedFrequency(double frequency);
    // Threshold comparison: a strength equal to the threshold (within rounding) is busy.
    static bool _isFreeStrength(double strengthDbuv, double thresholdDbuv);

    // ---- sweep operations ----
    QCoro::Task<> initWithAddress(int address);
    // Completes when the sweep has ended.
    // False when nothing was swept: no channel, or a receiver whose frequency
    // range could not be read (the range is read again before refusing).
    QCoro::Task<bool> runSpectrum(std::shared_ptr<VorelChannelNotifier> channelNotifier, bool continuous, int stepKhz);
    bool rangeKnown() const { return minFrequency > 0 && maxFrequency > minFrequency; }
    void stopSpectrum(VorelChannelNotifier* channelNotifier);
    // After a sweep: the receiver goes back to `before`. True when it confirmed;
    // otherwise its group, channel and frequency are read again, so that the
    // holders (channel state, cursor) show where it really stands.
    QCoro::Task<bool> tuneBackAfterSweep(SweepTuning before);
    // Where the receiver at `address` stands now (nothing known without one).
    SweepTuning receiverTuning() const;
    // Marks the running sweep as stopped (the shutdown: its channel's loop is
    // stopped beside it), so that it ends without measuring anything more.
    void stopSweep();
    void clearSpectrum();
    QCoro::Task<> goTopPeak(ProviderContainer& ref);
    QCoro::Task<> goNextPeak(ProviderContainer& ref);
    QCoro::Task<> selectSpotOnChart(int index, ProviderContainer& ref);
    QCoro::Task<> trySelectFrequency(double frequency, ProviderContainer& ref);
    QCoro::Task<> selectFrequency(double frequency, ProviderContainer& ref);
    QCoro::Task<> goLeftFrequency(ProviderContainer& ref, int stepKhz);
    QCoro::Task<> goRightFrequency(ProviderContainer& ref, int stepKhz);

    // Spots that hold a measurement (y above kUnmeasured).
    int measuredSpotCount() const;

    // ---- steps (public for tests) ----
    std::shared_ptr<SpotList> _createSpotList() const;
    int _updateFrequencyStrength(double frequency, double value, int stepKhz);
    void _updatePeakIndexMap(const SpotList& spots);
    int _findSpotListIndexWithFrequency(double frequency) const;
    QCoro::Task<bool> _setFrequecyToChannel(double frequency, ProviderContainer& ref);
    void _changeChartState(SpectrumChartState state);
    // The per-point step of a sweep: stores the point and moves the cursor.
    void _onStrength(const FrequencyStrength& fs, int stepKhz);
    // Measures once more every point of the sweep's grid that got no answer.
    QCoro::Task<> _remeasureUnanswered(std::shared_ptr<VorelChannelNotifier> channelNotifier, int stepKhz);
    std::vector<long long> _unansweredKhz(int stepKhz) const;
    int _countUnanswered(int stepKhz) const;

private:
    ProviderContainer& _ref;
    QElapsedTimer _started;
    QObject _timerContext; // owner of the delayed notification; dies with the notifier
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    quint64 _uploadRun = 0; // tells an upload whether it is still the current one
    bool _stopRequested = false;    // Stop was pressed during the current sweep
    bool _remeasuring = false;      // the re-measure pass of a sweep runs
    std::vector<char> _answered;    // per spot: answered at its own frequency in this sweep
    QElapsedTimer _holdsStarted;
    int _lastPassIndex = -1;        // the pass's last grid index; a lower one starts a new pass
    bool _passHasPoints = false;
    // A new grid for `spots` and every trace.
    void _newGrid();
    void _endPass();
    void _fillHoldLists();
    bool _resumeFromCursor = false; // the last sweep was stopped midway and the cursor is its last point
};

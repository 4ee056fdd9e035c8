#pragma once

#include "models/spectrum_export.h"
#include "views/freq_spectrum_chart.h"
#include "providers/vorel_providers.h"
#include "utils/listeners.h"
#include "views/frequency_analysis_parts.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class ProviderContainer;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QvAddressLabel;
class QvBlinkingButton;
class QvColorBgLabel;
class QvKitButton;
class QvToggleButtons;
class QvVerticalIntervalProgressBar;
class ElapsedClock;

// The "Spectrum" tab of the Frequency Analysis page: the sweep controls, the
// cursor readouts, the place of the Free Channel Analysis group, the squelch
// column and the spectrum chart of the address chosen in the scanner. It keeps
// no spectrum data: it shows the holders' values and calls their operations.
class FreqSpectrumHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAddressLabelWidth = 80;
    static constexpr int kTopRowHeight = 60;
    static constexpr int kDeviceImageHeight = 46;
    static constexpr int kMicImageHeight = 36;
    static constexpr int kRow2Height = 80;
    // The chart keeps this much of a low window's height; the controls above wrap.
    static constexpr int kChartMinHeight = 168;
    static constexpr int kReadoutWidth = 300;
    static constexpr int kValueWidth = 90;
    static constexpr int kSweepToggleWidth = 140;
    static constexpr int kStepToggleWidth = 70;
    static constexpr int kToggleHeight = 30;
    static constexpr QSize kRunButtonSize{106, 34};
    static constexpr int kClockAboveBottom = 10;
    // Between the clock and the controls either side of it.
    static constexpr int kOverlayGap = 30;
    static constexpr int kWarningMs = 2000;
    static constexpr int kRunningReadoutMs = 40;
    static constexpr const char* kRangeUnknownText =
        "The receiver did not report its frequency range: nothing was swept. Check the link and try again.";
    static constexpr int kOptionsRowHeight = 26;
    static inline const QString kTuneBackKey = QStringLiteral("SpectrumTuneBack");
    static inline const QString kTuneBackText = QStringLiteral("Tune back after a sweep");
    static inline const std::array<const char*, 4> kTraceNames{"Live", "Max hold", "Average", "Min hold"};
    static inline const QString kResetHoldsText = QStringLiteral("Reset holds");
    static constexpr int kHoldsTickMs = 1000;
    static inline const QString kLiveTitle = QStringLiteral("Receiver on Air");
    static inline const QString kSweepAnyway = QStringLiteral("Sweep anyway");
    static inline const QString kCancel = QStringLiteral("Cancel");
    static inline const QColor kStrengthColor = QColor::fromRgba(0xFF53FF59);
    static inline const std::array<int, 4> _stepValues{25, 50, 100, 125};
    static inline const std::array<const char*, 4> _stepOptions{"25", "50", "100", "125"};

    // `setTabIndex` switches the page's tab (the guard uses it to come back).
    FreqSpectrumHome(ProviderContainer& ref, std::function<void(int)> setTabIndex, QWidget* parent = nullptr);
    ~FreqSpectrumHome() override;

    // The step chosen in kHz, 0 if none.
    int getSelectedStepValue() const;
    bool continuousSelected() const { return _sweepSelection[1]; }

    // The place of the Free Channel Analysis group in the top row: the widget
    // given here takes it (the previous one is deleted).
    void setFreeChannelAnalysisGroup(QWidget* group);
    QWidget* freeChannelAnalysisGroup() const { return _freeChannelAnalysisGroup; }

    // The TV channels drawn on the chart (number, edges in MHz).
    void setTvChannels(std::vector<TvChannelBand> channels);

    // Where the export asks for a file: returns the chosen path and format, or
    // nothing when the operator cancels. The default is the native save dialog.
    using SaveDialog = std::function<std::optional<std::pair<QString, SpectrumExport::Format>>(
        QWidget* parent, const QString& suggestedName)>;
    static void setSaveDialogForTests(SaveDialog dialog);

    // The widgets, for tests and screenshots.
    int address() const { return _address; }
    FreqSpectrumChart* chart() const { return _chart; }
    QvAddressLabel* addressLabel() const { return _addressLabel; }
    QvBlinkingButton* duvButton() const { return _duvButton; }
    QToolButton* leftButton() const { return _leftButton; }
    QToolButton* rightButton() const { return _rightButton; }
    QLabel* frequencyText() const { return _frequencyText; }
    QvColorBgLabel* strengthLabel() const { return _strengthLabel; }
    QLabel* dbmText() const { return _dbmText; }
    QvToggleButtons* sweepToggles() const { return _sweepToggles; }
    QvToggleButtons* stepToggles() const { return _stepToggles; }
    QCheckBox* tvCheck() const { return _tvCheck; }
    QCheckBox* tuneBackCheck() const { return _tuneBackCheck; }
    QCheckBox* traceCheck(SpectrumTrace trace) const { return _traceChecks[static_cast<size_t>(trace)]; }
    QvKitButton* resetHoldsButton() const { return _resetHoldsButton; }
    // "12 passes · holds 03:25"
    QLabel* passesText() const { return _passesText; }
    QvKitButton* runButton() const { return _runButton; }
    QvKitButton* stopButton() const { return _stopButton; }
    QvKitButton* clearButton() const { return _clearButton; }
    QvKitButton* exportButton() const { return _exportButton; }
    QvKitButton* topPeakButton() const { return _topPeakButton; }
    QvKitButton* nextPeakButton() const { return _nextPeakButton; }
    QToolButton* sqUpButton() const { return _sqUp; }
    QToolButton* sqDownButton() const { return _sqDown; }
    QvVerticalIntervalProgressBar* sqMeter() const { return _sqMeter; }
    QString elapsedText() const;
    // The clock's text: the elapsed mm:ss; while a sweep runs also its share
    // done ("42 %") and, for a single sweep, an estimate of the time left once
    // enough of it is done to tell ("01:20 left", "--:-- left" before that).
    static QString sweepClockText(int elapsedSeconds, std::optional<double> done, bool continuous);

    // Writes the current spectrum to `path`; false (with a warning shown) on failure.
    bool exportTo(const QString& path, SpectrumExport::Format format);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTopRow();
    QWidget* buildReadoutBox();
    QWidget* buildModeColumn();
    QWidget* buildRunColumn();
    QWidget* buildChartRow();
    QWidget* buildOptionsRow();
    // The Free Channel Analysis group of `address`; empty until that group exists.
    QWidget* _buildFreeChannelAnalysisGroup(int address);
    void _showTvPlan();
    QvToggleButtons* _createToggleButtons(const QStringList& texts, int minWidth, std::function<void(int)> onSelect);

    void _initWithAddress(int address);
    void _setupEventListener();
    void rebind();
    void onToggleChanged();
    void showSelections();
    void refreshAll();
    void refreshReadout();
    void refreshRunControls();
    void refreshEnabled();
    void refreshChannel();
    void refreshClock();
    void refreshPasses();
    void placeChartOverlays();

    void onRun();
    QCoro::Task<> _run(std::shared_ptr<VorelChannelNotifier> channel, bool continuous, int step);
    // Before the sweep of a receiver whose transmitter is heard: the operator's
    // word that it may go off air. True when the sweep may run.
    QCoro::Task<bool> _confirmSweepOf(std::shared_ptr<VorelChannelNotifier> channel);
    // A receiver other than `address` whose transmitter is not heard, or 0.
    QCoro::Task<int> _quietReceiver(int address);
    void onStop();
    void onExport();

    FreqSpectrumNotifier* spectrum() const;
    VorelChannelNotifier* channel() const;
    bool isRunning() const;
    bool isBusy() const;

    ProviderContainer& _ref;
    std::function<void(int)> _setTabIndex;
    int _address = 0;
    std::array<bool, 2> _sweepSelection{true, false};
    // The largest share of the running sweep seen: the re-measure pass at its
    // end moves the cursor back, the share shown does not.
    double _sweepDone = 0;
    std::array<bool, 4> _stepSelection{true, false, false, false};
    std::shared_ptr<SpectrumNotifierHolder> _spectrumHolder;
    std::shared_ptr<ChannelNotifierHolder> _channelHolder;

    QvAddressLabel* _addressLabel = nullptr;
    QHBoxLayout* _topRow = nullptr;
    QWidget* _freeChannelAnalysisGroup = nullptr;
    QvBlinkingButton* _duvButton = nullptr;
    QToolButton* _leftButton = nullptr;
    QToolButton* _rightButton = nullptr;
    QLabel* _frequencyText = nullptr;
    QvColorBgLabel* _strengthLabel = nullptr;
    QLabel* _dbmText = nullptr;
    QvToggleButtons* _sweepToggles = nullptr;
    QvToggleButtons* _stepToggles = nullptr;
    QCheckBox* _tvCheck = nullptr;
    QCheckBox* _tuneBackCheck = nullptr;
    std::array<QCheckBox*, kSpectrumTraceCount> _traceChecks{};
    QvKitButton* _resetHoldsButton = nullptr;
    QLabel* _passesText = nullptr;
    QTimer _holdsTimer; // the time since the holds began goes on between sweeps
    bool _preparingRun = false; // the levels are read and the question is open
    QvKitButton* _runButton = nullptr;
    QvKitButton* _stopButton = nullptr;
    QvKitButton* _clearButton = nullptr;
    QvKitButton* _exportButton = nullptr;
    QvKitButton* _topPeakButton = nullptr;
    QvKitButton* _nextPeakButton = nullptr;
    QWidget* _peakRow = nullptr;
    FreqSpectrumChart* _chart = nullptr;
    ElapsedClock* _clock = nullptr;
    QTimer _readoutTimer; // the texts while a sweep runs
    QToolButton* _sqUp = nullptr;
    QToolButton* _sqDown = nullptr;
    QvVerticalIntervalProgressBar* _sqMeter = nullptr;

    std::optional<std::tuple<int, bool, bool, bool, bool>> _enabledShown;

    FrequencyAnalysisParts::TabWatch _watch;
    Subscription _spectrumSub;
    Subscription _channelSub;
    Subscription _tvSub;
};

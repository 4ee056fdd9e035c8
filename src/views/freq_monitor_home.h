#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"
#include "views/frequency_analysis_parts.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class ProviderContainer;
class QLabel;
class QToolButton;
class QvAddressLabel;
class QvColorBgLabel;
class QvKitButton;
class QvVerticalIntervalProgressBar;
class FreqMonitorChart;

// The "RF Monitor" tab of the Frequency Analysis page: the address, its
// frequency and the strength of the selected sample, Run / Stop / Clear /
// Save CSV, the 30-second strip chart and the squelch column. It keeps no
// recording itself: it shows the holders' values and calls their operations.
class FreqMonitorHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAddressLabelWidth = 80;
    static constexpr int kTopRowHeight = 60;
    static constexpr int kBoxWidthDual = 360;
    static constexpr int kBoxWidthSingle = 330;
    static constexpr QSize kFrequencyBoxSize{130, 56};
    static constexpr int kValueWidth = 88;
    static constexpr QSize kButtonSize{100, 34};
    static constexpr QSize kSaveButtonSize{130, 34};
    static constexpr double kNoChannelMhz = 626.0;
    static inline const QString kSaveText = QStringLiteral("Save CSV\u2026");

    // `setTabIndex` switches the page's tab (the guard uses it to come back).
    FreqMonitorHome(ProviderContainer& ref, std::function<void(int)> setTabIndex, QWidget* parent = nullptr);
    ~FreqMonitorHome() override;

    // Where the recording is saved: the chosen path, or "" when the operator
    // cancels. The default is the native save dialog.
    using SaveDialog = std::function<QString(QWidget* parent, const QString& suggestedName)>;
    static void setSaveDialogForTests(SaveDialog dialog);
    // The file name offered for a recording of `address` started at `startTime`.
    static QString suggestedFileName(int address, double startTime);

    // The widgets, for tests and screenshots.
    int address() const { return _address; }
    bool isDualAntenna() const { return _isDualAntenna; }
    FreqMonitorChart* chart() const { return _chart; }
    QvAddressLabel* addressLabel() const { return _addressLabel; }
    QLabel* frequencyLabel() const { return _frequency; }
    QvKitButton* runStopButton() const { return _runStop; }
    QvKitButton* clearButton() const { return _clear; }
    QvKitButton* saveButton() const { return _save; }
    QvColorBgLabel* uvLabelA() const { return _uvA; }
    QvColorBgLabel* uvLabelB() const { return _uvB; }
    QLabel* dbmLabelA() const { return _dbmA; }
    QLabel* dbmLabelB() const { return _dbmB; }
    QToolButton* sqUpButton() const { return _sqUp; }
    QToolButton* sqDownButton() const { return _sqDown; }
    QvVerticalIntervalProgressBar* sqMeter() const { return _sqMeter; }
    QWidget* valueBox() const { return _box; }

private:
    void rebind();
    void refreshMonitor();
    void refreshChannel();
    void refreshControls();
    void refreshStrength();
    void saveRecording();
    bool isRunning() const;
    FreqMonitorNotifier* monitor() const;
    VorelChannelNotifier* channel() const;

    ProviderContainer& _ref;
    std::function<void(int)> _setTabIndex;
    int _address = 0;
    bool _isDualAntenna = false;
    std::shared_ptr<RfMonitorNotifierHolder> _monitorHolder;
    std::shared_ptr<ChannelNotifierHolder> _channelHolder;

    QvAddressLabel* _addressLabel = nullptr;
    QWidget* _box = nullptr;
    QLabel* _frequency = nullptr;
    QWidget* _lineB = nullptr;
    QLabel* _letterA = nullptr;
    QvColorBgLabel* _uvA = nullptr;
    QvColorBgLabel* _uvB = nullptr;
    QLabel* _dbmA = nullptr;
    QLabel* _dbmB = nullptr;
    QvKitButton* _runStop = nullptr;
    QvKitButton* _clear = nullptr;
    QvKitButton* _save = nullptr;
    FreqMonitorChart* _chart = nullptr;
    QToolButton* _sqUp = nullptr;
    QToolButton* _sqDown = nullptr;
    QvVerticalIntervalProgressBar* _sqMeter = nullptr;

    FrequencyAnalysisParts::TabWatch _watch;
    Subscription _monitorSub;
    Subscription _channelSub;
};

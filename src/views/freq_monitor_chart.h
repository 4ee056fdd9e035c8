#pragma once

#include "providers/vorel_providers.h"
#include "utils/listeners.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class ProviderContainer;
class QLabel;
class QvLineChart;

// The RF recording of the selected address as a 30-second strip chart: the
// red squelch line, antenna A in cyan and (two-antenna receivers) B in pink,
// the dot or arrow disc on the selected sample, and the stretches where the
// receiver would have muted shaded faint red. Tooltips and taps only while no
// recording runs.
class FreqMonitorChart : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kColorA = QColor::fromRgba(0xFF4AE6FA);
    static inline const QColor kColorB = QColor::fromRgba(0xFFFFAEC9);
    static inline const QColor kSquelchColor = Qt::red;
    static inline const QColor kDropOutColor = QColor(255, 40, 40, 56);
    static inline const QColor kLabelColor = QColor::fromRgba(0xFF384A4E);
    static inline const QString kCaption = QStringLiteral("Time (secs)");
    static constexpr qreal kTraceWidth = 1.5;
    static constexpr qreal kSquelchWidth = 2;
    static constexpr double kMaxDbuv = 60;
    static constexpr double kWindowSeconds = 30;
    static constexpr double kLabelEverySeconds = 5;
    static constexpr int kPadLeft = 12;
    static constexpr int kPadTop = 14;
    static constexpr int kPadRight = 18;
    static constexpr int kMaxHeight = 1000;
    static constexpr int kReservedBottom = 40;
    static constexpr int kBottomFontSize = 14;
    static constexpr int kCaptionAboveBottom = 4;
    static constexpr int kSelectDelayMs = 100;

    explicit FreqMonitorChart(ProviderContainer& ref, QWidget* parent = nullptr);
    ~FreqMonitorChart() override;

    // "mm:ss", each part zero-padded to two digits (75 gives "01:15").
    static QString formatSecondsToMinutesAndSeconds(int seconds);
    // The x axis: always 30 s, the first 30 s of a run, then the latest 30 s.
    static std::pair<double, double> timeWindow(double startTime, double lastTime);
    // Stretches (from, to) where the received strength (the better antenna)
    // lay below the squelch threshold; each ends at the first sample back above.
    static std::vector<std::pair<double, double>> dropOuts(const std::vector<QPointF>& a,
                                                           const std::vector<QPointF>* b, double threshold);

    // The label of an axis value: the seconds since the start, every 5 s, each
    // text once (the values are asked in ascending order from the left end).
    QString _bottomTitleWidgets(double value);

    QvLineChart* chart() const { return _chart; }
    int address() const { return _address; }
    int tooltipIndex() const { return _tooltipIndex; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebind();
    void refresh();
    void refreshSquelch();
    void refreshBands();
    void _delaySelectSpotOnChart(int index);
    FreqMonitorNotifier* monitor() const;

    ProviderContainer& _ref;
    QvLineChart* _chart;
    QLabel* _caption;
    int _address = 0;
    std::shared_ptr<RfMonitorNotifierHolder> _monitorHolder;
    std::shared_ptr<ChannelNotifierHolder> _channelHolder;
    double _sqThresholdDbuv = 0;
    double _startTime = 0;
    double _lastTime = 0;
    double _windowLo = 0;
    int _tooltipIndex = 0;
    QString _lastBottomLabel;
    Subscription _addressSub;
    Subscription _rowsSub;
    Subscription _monitorSub;
    Subscription _channelSub;
};

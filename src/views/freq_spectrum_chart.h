#pragma once

#include "models/spectrum_traces.h"
#include "providers/vorel_providers.h"
#include "utils/listeners.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class ProviderContainer;
class QvLineChart;
struct QvChartAxisTitles;

// A TV channel as the chart draws it: its number and its edges in MHz.
struct TvChannelBand {
    int number = 0;
    double lowMhz = 0;
    double highMhz = 0;

    bool operator==(const TvChannelBand&) const = default;
};

// The spectrum of the selected address: the squelch line, the green trace of
// the spots with its fill, the cursor (dot, or the arrow disc above 60 dBuV),
// and the TV channels of the chosen country as faint bands. Taps tune the
// receiver, tooltips show a spot; both only while no sweep runs.
class FreqSpectrumChart : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kTraceColor = QColor::fromRgba(0xFF53FF59);
    // Live, Max hold, Average, Min hold (in SpectrumTrace order).
    static const std::array<QColor, kSpectrumTraceCount>& traceColors();
    static inline const QColor kSquelchColor = Qt::red;
    static inline const QColor kLabelColor = QColor::fromRgba(0xFF384A4E);
    static constexpr double kMaxDbuv = 60;
    static constexpr qreal kFillOpacity = 0.3;
    static constexpr int kPadLeft = 12;
    static constexpr int kPadTop = 14;
    static constexpr int kPadRight = 18;
    static constexpr int kMaxHeight = 1000;
    static constexpr int kReservedLeft = 40;
    static constexpr int kReservedBottom = 40;
    static constexpr double kBottomLabelMinMhz = 400;
    // During a sweep a frame comes at most this often.
    static constexpr int kSweepFrameMs = 40;

    FreqSpectrumChart(ProviderContainer& ref, QWidget* parent = nullptr);
    ~FreqSpectrumChart() override;

    // Left axis: the dBuV scale labelled in uV (shared with the RF monitor).
    static QString leftTitleWidgets(double value);
    static QvChartAxisTitles leftTitles();
    // Bottom axis: the ends of the range, only above 400 MHz.
    static QString bottomTitle(double value, double minFrequency, double maxFrequency);

    // The TV channels of the chosen country; those inside the range are drawn.
    void setTvChannels(std::vector<TvChannelBand> channels);
    const std::vector<TvChannelBand>& tvChannels() const { return _tvChannels; }
    void setTvChannelsVisible(bool visible);
    bool tvChannelsVisible() const { return _tvVisible; }

    // The traces drawn (Live and Max hold at first).
    void setTraceVisible(SpectrumTrace trace, bool visible);
    bool traceVisible(SpectrumTrace trace) const { return _traceVisible[static_cast<size_t>(trace)]; }

    QvLineChart* chart() const { return _chart; }
    int address() const { return _address; }

private:
    void _selectFrequencyOnChart(double frequency);
    void rebind();
    void refreshRange();
    void refreshTrace();
    void refreshCursor();
    void refreshSquelch();
    void refreshBands();
    void refreshInteraction();
    FreqSpectrumNotifier* spectrum() const;

    ProviderContainer& _ref;
    QvLineChart* _chart;
    int _address = 0;
    std::shared_ptr<SpectrumNotifierHolder> _spectrumHolder;
    std::shared_ptr<ChannelNotifierHolder> _channelHolder;
    std::array<std::shared_ptr<const SpotList>, kSpectrumTraceCount> _shownLists;
    std::array<bool, kSpectrumTraceCount> _traceVisible{true, true, false, false};
    double _minFrequency = 0;
    double _maxFrequency = 0;
    std::vector<TvChannelBand> _tvChannels;
    bool _tvVisible = true;
    Subscription _addressSub;
    Subscription _spectrumSub;
    Subscription _channelSub;
    Subscription _rowsSub;
};

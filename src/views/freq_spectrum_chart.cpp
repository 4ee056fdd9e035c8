/*
 * Draws the selected address's spectrum on a QvLineChart and keeps it in step with its sources.
 * The selected address and the channel-info rows both lead to rebind. Spectrum notifications
 * refresh the range, traces, cursor and interactivity, and channel notifications refresh the range
 * and the squelch line. rebind swaps both holders and their subscriptions, then runs every refresh
 * once. refreshRange caches the shown range so the axis and bands are rebuilt only when it moves,
 * and refreshTrace compares the visible lists by pointer to choose a full rebuild, a narrow
 * repaint during a sweep, or a plain repaint.
 */
#include "views/freq_spectrum_chart.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_line_chart.h"
#include "my_uikits/vorel_colors.h"
#include "providers/global_provider.h"
#include "utils/vorel_helper.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Faint alternating shades for neighbouring TV channels.
const QColor kTvBandA = QColor(255, 255, 255, 22);
const QColor kTvBandB = QColor(255, 255, 255, 10);
constexpr double kLeftInterval = 20;
constexpr int kLeftFontSize = 14;
constexpr int kLeftGap = 3;
constexpr int kBottomFontSize = 16;
constexpr int kBottomGap = 7;

} // namespace

// The chart is created in the initializer list so the callbacks below can use it; rebind runs
// last, after the subscriptions, so the first holders and refreshes are in place before any
// notification.
FreqSpectrumChart::FreqSpectrumChart(ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref), _chart(new QvLineChart(this))
{
    setObjectName(QStringLiteral("FreqSpectrumChart"));
    setMaximumHeight(kMaxHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_chart);

    _chart->setPadding(QMargins(kPadLeft, kPadTop, kPadRight, 0));
    _chart->setBackgroundColor(Qt::black);
    _chart->setYRange(0, kMaxDbuv);
    _chart->setLeftTitles(leftTitles());
    // refreshTrace appends Live as the last series, so only the last index gets a tooltip, and
    // only while Live is shown; with Live hidden the last series is a hold and no tooltip appears.
    _chart->setTooltipCallback([this](int series, int, QPointF spot) -> std::optional<QvChartTooltipItem> {
        // The tooltip reads the Live trace (drawn last, over the holds).
        if (series != static_cast<int>(_chart->series().size()) - 1 || !traceVisible(SpectrumTrace::live))
            return std::nullopt;
        if (spot.y() <= kUnmeasured)
            return std::nullopt; // nothing measured there yet
        return QvChartTooltipItem{QString::number(spot.x(), 'f', 3) + QStringLiteral(" MHz\n") +
                                      VorelHelper::getString_uV_from_dBuV(spot.y()),
                                  Qt::white};
    });
    // A tap passes its x value in MHz to _selectFrequencyOnChart, which ignores it while a sweep
    // runs.
    _chart->setTapCallback([this](int, int, QPointF spot) { _selectFrequencyOnChart(spot.x()); });

    // rebind fetches both holders again, so a change of either the selected address or the
    // channel-info rows rebinds.
    _addressSub = _ref.listen(gSelectedAddressProvider, [this](const int&, const int&) { rebind(); });
    _rowsSub = _ref.listen(VorelProviders::chInfoListProvider,
                           [this](const RxChannelInfoList&, const RxChannelInfoList&) { rebind(); });
    rebind();
}

FreqSpectrumChart::~FreqSpectrumChart() = default;

// Maps the left axis's dBuV ticks to microvolts at 20 dB per decade: 0 to 1, 20 to 10, 40 to 100,
// 60 to 1000 with the unit above it. The value is truncated to int, so only the exact tick values
// get a label and any other gives an empty string.
QString FreqSpectrumChart::leftTitleWidgets(double value)
{
    switch (static_cast<int>(value)) {
    case 0:
        return QStringLiteral("1");
    case 20:
        return QStringLiteral("10");
    case 40:
        return QStringLiteral("100");
    case 60:
        return QStringLiteral("\nuV\n1000");
    default:
        return {};
    }
}

QvChartAxisTitles FreqSpectrumChart::leftTitles()
{
    QvChartAxisTitles t;
    t.reservedSize = kReservedLeft;
    t.interval = kLeftInterval;
    t.label = &FreqSpectrumChart::leftTitleWidgets;
    t.font = QvKitStyle::font(kLeftFontSize, QFont::Bold);
    t.color = Qt::black;
    t.gap = kLeftGap;
    return t;
}

// Labels only the two ends of the x range, and only when both exceed kBottomLabelMinMhz and min <
// max. A 470 to 608 range gives "470.000" at the left end and "608.000 MHz" at the right, and
// every value between gets an empty string. The ends are matched by exact equality.
QString FreqSpectrumChart::bottomTitle(double value, double minFrequency, double maxFrequency)
{
    if (!(minFrequency > kBottomLabelMinMhz && maxFrequency > kBottomLabelMinMhz && minFrequency < maxFrequency))
        return {};
    if (value == minFrequency)
        return QString::number(value, 'f', 3);
    if (value == maxFrequency)
        return QString::number(value, 'f', 3) + QStringLiteral(" MHz");
    return {};
}

FreqSpectrumNotifier* FreqSpectrumChart::spectrum() const
{
    return _spectrumHolder ? &_spectrumHolder->read() : nullptr;
}

// A spectrum holder is fetched for any address, 0 included, and used without a null check; a
// channel holder only for addresses above 0. Assigning the new subscriptions replaces the old
// ones.
void FreqSpectrumChart::rebind()
{
    _address = _ref.read(gSelectedAddressProvider);
    _spectrumHolder = VorelProviders::getSpectrumProvider(_ref, _address);
    _spectrumSub = _spectrumHolder->watch([this] {
        refreshRange();
        refreshTrace();
        refreshCursor();
        refreshInteraction();
    });
    _channelHolder = _address > 0 ? VorelProviders::getChannelProvider(_ref, _address) : nullptr;
    _channelSub = _channelHolder ? _channelHolder->watch([this] {
        refreshRange();
        refreshSquelch();
    })
                                 : Subscription();
    // Forgetting the shown lists makes refreshTrace rebuild the series even when the new holder's
    // list pointers compare equal.
    _shownLists = {};
    refreshRange();
    refreshTrace();
    refreshCursor();
    refreshSquelch();
    refreshInteraction();
}

void FreqSpectrumChart::refreshRange()
{
    double lo = 0, hi = 0;
    if (_channelHolder) {
        lo = _channelHolder->read().minFrequency;
        hi = _channelHolder->read().maxFrequency;
    }
    // A channel that is gone still shows its last spectrum over its own range.
    if (hi <= 0 && spectrum()) {
        lo = spectrum()->minFrequency;
        hi = spectrum()->maxFrequency;
    }
    // The spectrum watch calls this on every notification, many per sweep; an unchanged range
    // returns here without touching the axis, bands or squelch.
    if (lo == _minFrequency && hi == _maxFrequency)
        return;
    _minFrequency = lo;
    _maxFrequency = hi;
    _chart->setXRange(lo, hi);
    QvChartAxisTitles bottom;
    bottom.reservedSize = kReservedBottom;
    // The label captures lo and hi by value, so it keeps the range it was built for until the next
    // range change rebuilds it.
    bottom.label = [lo, hi](double v) { return bottomTitle(v, lo, hi); };
    bottom.font = QvKitStyle::font(kBottomFontSize, QFont::DemiBold);
    bottom.color = kLabelColor;
    bottom.gap = kBottomGap;
    _chart->setBottomTitles(std::move(bottom));
    refreshBands();
    refreshSquelch();
}

const std::array<QColor, kSpectrumTraceCount>& FreqSpectrumChart::traceColors()
{
    static const std::array<QColor, kSpectrumTraceCount> colors{kTraceColor, VorelColors::kAmber, VorelColors::kPrimary,
                                                                VorelColors::kTertiary};
    return colors;
}

// Clearing _shownLists forces refreshTrace to rebuild the series, since its comparison looks only
// at list pointers.
void FreqSpectrumChart::setTraceVisible(SpectrumTrace trace, bool visible)
{
    auto& shown = _traceVisible[static_cast<size_t>(trace)];
    if (shown == visible)
        return;
    shown = visible;
    _shownLists = {};
    refreshTrace();
}

void FreqSpectrumChart::refreshTrace()
{
    FreqSpectrumNotifier* s = spectrum();
    const std::shared_ptr<const SpotList> spots = s ? s->spots : nullptr;
    std::array<std::shared_ptr<const SpotList>, kSpectrumTraceCount> lists{};
    for (size_t t = 0; t < kSpectrumTraceCount; ++t)
        if (s && _traceVisible[t])
            lists[t] = s->traceList(static_cast<SpectrumTrace>(t));
    // Arrays of shared_ptr compare by pointer: a new list or a visibility change rebuilds the
    // series, while spots changed inside the same lists fall to the two repaint branches.
    if (lists != _shownLists) {
        _shownLists = lists;
        // The holds under the live trace; only Live is filled.
        std::vector<QvChartSeries> series;
        for (SpectrumTrace t : {SpectrumTrace::minHold, SpectrumTrace::average, SpectrumTrace::maxHold})
            if (const auto& l = lists[static_cast<size_t>(t)])
                series.push_back({l, traceColors()[static_cast<size_t>(t)], 1, std::nullopt});
        if (const auto& live = lists[static_cast<size_t>(SpectrumTrace::live)])
            series.push_back({live, kTraceColor, 1, kFillOpacity});
        _chart->setSeries(std::move(series));
    } else if (s && s->chartState == SpectrumChartState::running && spots && s->cursorIndex >= 0
               && s->cursorIndex < static_cast<int>(spots->size())) {
        // A sweep's point: it changed its own spot and, on a coarse step, the
        // grid positions it fills up to the next measured one (in every trace).
        const int fill = std::max(0, s->lastStepKhz / FreqSpectrumNotifier::kGridKhz - 1);
        const int last = static_cast<int>(spots->size()) - 1;
        // The repaint spans from the cursor's left neighbour to one past the last filled position,
        // because the line segments on both sides change. A step four grid positions wide gives
        // fill 3, so cursorIndex 10 repaints spots 9 to 14, clamped to the list.
        const int from = std::max(0, s->cursorIndex - 1);
        const int to = std::min(last, s->cursorIndex + fill + 1);
        _chart->requestRepaintX((*spots)[static_cast<size_t>(from)].x(), (*spots)[static_cast<size_t>(to)].x());
    } else {
        _chart->requestRepaint(); // the same lists, changed in place
    }
}

// A marker is placed only where a spot's x equals the cursor frequency exactly; otherwise the
// chart gets an empty marker list and no dot is drawn.
void FreqSpectrumChart::refreshCursor()
{
    FreqSpectrumNotifier* s = spectrum();
    std::vector<QvChartMarker> markers;
    if (s && s->frequency > 0 && !s->spots->empty()) {
        const SpotList& spots = *s->spots;
        // The dot sits on the spot at exactly the cursor frequency; the cursor
        // index finds it at once while a sweep moves it point by point.
        const int i = s->cursorIndex;
        if (i >= 0 && i < static_cast<int>(spots.size()) && spots[static_cast<size_t>(i)].x() == s->frequency) {
            markers.push_back({spots[static_cast<size_t>(i)], kTraceColor});
        } else {
            for (const Spot& spot : spots)
                if (spot.x() == s->frequency) {
                    markers.push_back({spot, kTraceColor});
                    break;
                }
        }
    }
    _chart->setMarkers(std::move(markers));
}

void FreqSpectrumChart::refreshSquelch()
{
    if (_channelHolder)
        _chart->setThreshold(_channelHolder->read().sqThresholdDbuv, kSquelchColor, 2);
    else
        _chart->setThreshold(0.0, kSquelchColor, 2);
}

void FreqSpectrumChart::refreshInteraction()
{
    FreqSpectrumNotifier* s = spectrum();
    const bool running = s && s->chartState == SpectrumChartState::running;
    _chart->setInteractive(!running);
    // A sweep's frames need not come faster than the eye follows a trace.
    _chart->setMinFrameIntervalMs(running ? kSweepFrameMs : 0);
}

void FreqSpectrumChart::setTvChannels(std::vector<TvChannelBand> channels)
{
    _tvChannels = std::move(channels);
    refreshBands();
}

void FreqSpectrumChart::setTvChannelsVisible(bool visible)
{
    _tvVisible = visible;
    refreshBands();
}

void FreqSpectrumChart::refreshBands()
{
    std::vector<QvChartBand> bands;
    if (_tvVisible && _maxFrequency > _minFrequency) {
        int shown = 0;
        for (const TvChannelBand& tv : _tvChannels) {
            // Channels wholly outside the shown range, and channels with high at or below low, are
            // skipped; partial overlaps are kept.
            if (tv.highMhz <= _minFrequency || tv.lowMhz >= _maxFrequency || tv.highMhz <= tv.lowMhz)
                continue;
            // The shade alternates by the count of bands actually added, not by channel number, so
            // neighbouring drawn bands differ even when skipped channels fall between them.
            bands.push_back({tv.lowMhz, tv.highMhz, shown++ % 2 == 0 ? kTvBandA : kTvBandB,
                             QString::number(tv.number)});
        }
    }
    _chart->setBands(std::move(bands));
}

void FreqSpectrumChart::_selectFrequencyOnChart(double frequency)
{
    FreqSpectrumNotifier* s = spectrum();
    // Nothing is tuned without a spectrum or while a sweep runs; otherwise trySelectFrequency
    // receives the tapped MHz value.
    if (!s || s->chartState == SpectrumChartState::running)
        return;
    s->trySelectFrequency(frequency, _ref);
}

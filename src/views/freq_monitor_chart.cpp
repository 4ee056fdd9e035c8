/*
 * Draws the selected address's RF monitor recording on a QvLineChart: one trace per antenna over a
 * 30-second window, the squelch threshold line, markers on the selected sample, and shaded bands
 * where the signal lay below the threshold. rebind() looks up the monitor and channel holders for
 * the address and subscribes to both. Monitor changes go to refresh(), which sets the window,
 * series, markers and interactivity. Channel changes go to refreshSquelch(), and both end in
 * refreshBands(), which needs the threshold and window already set. Taps on the A trace ask the
 * notifier to select that sample after a short delay.
 */
#include "views/freq_monitor_chart.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_line_chart.h"
#include "providers/global_provider.h"
#include "utils/time_scale.h"
#include "utils/vorel_helper.h"
#include "views/freq_spectrum_chart.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The index of the spot whose x is exactly `x`, or -1; `hint` is tried first.
int indexAt(const std::vector<QPointF>& spots, double x, int hint)
{
    // Fast path: the notifier's selected index usually still sits at the selected time.
    if (hint >= 0 && static_cast<std::size_t>(hint) < spots.size() && spots[static_cast<std::size_t>(hint)].x() == x)
        return hint;
    // The binary search assumes spots in ascending x and accepts only an exact match: x 12 in [10,
    // 11, 12] gives 2, and 11.5 gives -1.
    auto it = std::lower_bound(spots.begin(), spots.end(), x, [](const QPointF& s, double v) { return s.x() < v; });
    return it != spots.end() && it->x() == x ? static_cast<int>(it - spots.begin()) : -1;
}

} // namespace

FreqMonitorChart::FreqMonitorChart(ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref), _chart(new QvLineChart(this)), _caption(new QLabel(kCaption, this))
{
    setObjectName(QStringLiteral("FreqMonitorChart"));
    setMaximumHeight(kMaxHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_chart);

    _caption->setObjectName(QStringLiteral("FreqMonitorCaption"));
    _caption->setFont(QvKitStyle::font(kBottomFontSize, QFont::DemiBold));
    _caption->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kLabelColor.name()));
    _caption->adjustSize();
    // The caption overlaps the chart, which resizeEvent places it over, so it is kept on top.
    _caption->raise();

    // No bottom padding, because the bottom titles reserve their own kReservedBottom space.
    _chart->setPadding(QMargins(kPadLeft, kPadTop, kPadRight, 0));
    _chart->setBackgroundColor(Qt::black);
    _chart->setYRange(0, kMaxDbuv);
    _chart->setGridVisible(true);
    auto left = FreqSpectrumChart::leftTitles();
    left.gridAtLabelsOnly = true;
    _chart->setLeftTitles(std::move(left));
    QvChartAxisTitles bottom;
    bottom.reservedSize = kReservedBottom;
    bottom.interval = 1; // every second is asked; the rule labels every fifth
    // The label callback keeps state between calls (_lastBottomLabel), so it relies on the chart
    // asking for values left to right.
    bottom.label = [this](double v) { return _bottomTitleWidgets(v); };
    bottom.font = QvKitStyle::font(kBottomFontSize, QFont::DemiBold);
    bottom.color = kLabelColor;
    bottom.gridAtLabelsOnly = true;
    _chart->setBottomTitles(std::move(bottom));

    _chart->setTooltipCallback([this](int series, int index, QPointF spot) -> std::optional<QvChartTooltipItem> {
        // Remembers the last hovered index for tooltipIndex().
        _tooltipIndex = index;
        // The dBuV y value is shown as µV, in the colour of its series (0 is A).
        return QvChartTooltipItem{VorelHelper::getString_uV_from_dBuV(spot.y()), series == 0 ? kColorA : kColorB};
    });
    _chart->setTapCallback([this](int series, int index, QPointF) {
        if (series == 0) // A and B share their times: one selection per tap
            _delaySelectSpotOnChart(index);
    });

    _addressSub = _ref.listen(gSelectedAddressProvider, [this](const int&, const int&) { rebind(); });
    _rowsSub = _ref.listen(VorelProviders::chInfoListProvider,
                           [this](const RxChannelInfoList&, const RxChannelInfoList&) { rebind(); });
    rebind();
}

FreqMonitorChart::~FreqMonitorChart() = default;

QString FreqMonitorChart::formatSecondsToMinutesAndSeconds(int seconds)
{
    // Minutes do not wrap at 60: 3725 gives "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::pair<double, double> FreqMonitorChart::timeWindow(double startTime, double lastTime)
{
    double lo = startTime;
    double hi = lastTime;
    // Start 100 and last 112 span 12 s, giving 100..130; with last 145 the span is 45 s, giving
    // 115..145.
    if (hi - lo > kWindowSeconds)
        lo = hi - kWindowSeconds;
    else
        hi = lo + kWindowSeconds;
    return {lo, hi};
}

std::vector<std::pair<double, double>> FreqMonitorChart::dropOuts(const std::vector<QPointF>& a,
                                                                  const std::vector<QPointF>* b, double threshold)
{
    std::vector<std::pair<double, double>> out;
    bool inside = false;
    // Each sample's level is the higher of A and B at the same index, or A alone past the end of
    // B. With threshold 10 and A levels 12, 8, 7, 15 at x 0..3, the band opens at 1 and closes at
    // 3. A run that lasts to the end stops at its last sample below the threshold.
    for (std::size_t i = 0; i < a.size(); ++i) {
        double y = a[i].y();
        if (b && i < b->size())
            y = std::max(y, (*b)[i].y());
        if (y < threshold) {
            if (inside)
                out.back().second = a[i].x();
            else
                out.push_back({a[i].x(), a[i].x()});
            inside = true;
        } else if (inside) {
            out.back().second = a[i].x();
            inside = false;
        }
    }
    return out;
}

QString FreqMonitorChart::_bottomTitleWidgets(double value)
{
    // The chart asks for values in ascending order, so a value at or before the window's left end
    // starts a new pass and resets the duplicate check.
    if (value <= _windowLo)
        _lastBottomLabel.clear(); // a new pass over the axis starts at its left end
    // Seconds since the run's start: a value 9.6 s after startTime gives 10, shown as "00:10".
    const double s = std::round(value - _startTime); // halves away from zero
    if (std::fmod(s, kLabelEverySeconds) != 0)
        return {};
    const QString text = formatSecondsToMinutesAndSeconds(static_cast<int>(s));
    // Two axis values that round to the same second would repeat the label; the later one is left
    // blank.
    if (text == _lastBottomLabel)
        return {};
    _lastBottomLabel = text;
    return text;
}

FreqMonitorNotifier* FreqMonitorChart::monitor() const { return _monitorHolder ? &_monitorHolder->read() : nullptr; }

void FreqMonitorChart::rebind()
{
    _address = _ref.read(gSelectedAddressProvider);
    // Dereferenced without a null check, so getRfMonitorProvider must return a holder for every
    // address, 0 included.
    _monitorHolder = VorelProviders::getRfMonitorProvider(_ref, _address);
    _monitorSub = _monitorHolder->watch([this] { refresh(); });
    // Only a real address has a channel holder; without one, refreshSquelch() keeps the previous
    // threshold.
    _channelHolder = _address > 0 ? VorelProviders::getChannelProvider(_ref, _address) : nullptr;
    _channelSub = _channelHolder ? _channelHolder->watch([this] { refreshSquelch(); }) : Subscription();
    // refreshBands() here still sees the previous window's xMin; refresh() just after recomputes
    // the bands.
    refreshSquelch();
    refresh();
}

void FreqMonitorChart::refresh()
{
    FreqMonitorNotifier* m = monitor();
    if (!m)
        return;
    _startTime = m->startTime;
    _lastTime = m->lastTime;
    const auto [lo, hi] = timeWindow(_startTime, _lastTime);
    // Saved for _bottomTitleWidgets, which resets its duplicate check at this left edge.
    _windowLo = lo;
    _chart->setXRange(lo, hi);

    // The chart shares the notifier's own lists (no copy per sample).
    const auto owner = _monitorHolder->shared();
    std::vector<QvChartSeries> series;
    // The aliasing shared_ptr shares ownership of the whole notifier, so each series list stays
    // valid while the chart holds it.
    series.push_back({std::shared_ptr<const std::vector<QPointF>>(owner, &m->spotsA), kColorA, kTraceWidth, {}});
    if (m->isDualAntenna)
        series.push_back({std::shared_ptr<const std::vector<QPointF>>(owner, &m->spotsB), kColorB, kTraceWidth, {}});
    _chart->setSeries(std::move(series));

    std::vector<QvChartMarker> markers;
    // Markers are found by the selected time, with selectedIndex as a hint; B is searched
    // separately because its list may differ from A's.
    const int ia = indexAt(m->spotsA, m->selectedTime, m->selectedIndex);
    if (ia >= 0)
        markers.push_back({m->spotsA[static_cast<std::size_t>(ia)], kColorA});
    if (m->isDualAntenna) {
        const int ib = indexAt(m->spotsB, m->selectedTime, m->selectedIndex);
        if (ib >= 0)
            markers.push_back({m->spotsB[static_cast<std::size_t>(ib)], kColorB});
    }
    _chart->setMarkers(std::move(markers));
    // No tooltips or taps while a recording runs.
    _chart->setInteractive(m->chartState != SpectrumChartState::running);
    refreshBands();
}

void FreqMonitorChart::refreshSquelch()
{
    _sqThresholdDbuv = _channelHolder ? _channelHolder->read().sqThresholdDbuv : _sqThresholdDbuv;
    _chart->setThreshold(_sqThresholdDbuv, kSquelchColor, kSquelchWidth);
    refreshBands();
}

void FreqMonitorChart::refreshBands()
{
    FreqMonitorNotifier* m = monitor();
    std::vector<QvChartBand> bands;
    if (m) {
        for (const auto& [from, to] : dropOuts(m->spotsA, m->isDualAntenna ? &m->spotsB : nullptr, _sqThresholdDbuv))
            if (to >= _chart->xMin())
                bands.push_back({from, to, kDropOutColor, {}});
    }
    _chart->setBands(std::move(bands));
}

void FreqMonitorChart::_delaySelectSpotOnChart(int index)
{
    FreqMonitorNotifier* m = monitor();
    // Ignored during a recording, matching the chart's non-interactive state.
    if (!m || m->chartState == SpectrumChartState::running)
        return;
    // A weak pointer, so the delayed call does nothing if the notifier is gone by then; the
    // timer's context also drops it if this widget is destroyed.
    std::weak_ptr<FreqMonitorNotifier> weak = _monitorHolder->shared();
    QTimer::singleShot(orvane::scaledMs(kSelectDelayMs), this, [weak, index] {
        if (auto n = weak.lock())
            n->selectSpotOnChart(index);
    });
}

void FreqMonitorChart::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    _caption->adjustSize();
    // Puts the caption's left edge at the horizontal middle, kCaptionAboveBottom pixels above the
    // bottom.
    _caption->move(width() / 2, height() - kCaptionAboveBottom - _caption->height());
}

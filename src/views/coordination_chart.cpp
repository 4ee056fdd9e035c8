/*
 * Builds the coordination chart from a TV band widget stacked above a line chart, with a
 * transparent overlay laid over the chart. Each setter first compares its input with the stored
 * copy and returns early when nothing changed. Otherwise it stores the input and does one or more
 * of three things: rebuilds the chart's shaded bands (refreshBands), rebuilds its series list
 * (refreshSeries), or repaints the band and overlay (repaintDecor). The band and the overlay are
 * friends that read the owner's private state at paint time. Both convert frequencies through
 * xOfMhz, so they line up with the plot, and an event filter keeps the overlay sized to the chart.
 */
#include "views/coordination_chart.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_line_chart.h"
#include "my_uikits/vorel_colors.h"
#include "utils/vorel_helper.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Two alternating fills keep neighbouring TV channels apart; the band widget and refreshBands use
// the same pair, so the strip above matches the shading in the plot.
const QColor kTvBandA = QColor(255, 255, 255, 22);
const QColor kTvBandB = QColor(255, 255, 255, 10);
const QColor kTvBandFrame = QColor(255, 255, 255, 60);
constexpr int kBottomFontSize = 16;
constexpr int kBottomGap = 7;
constexpr int kTvFontSize = 12;

} // namespace

// The TV band above the plot: one box per TV channel of the chosen country,
// its number inside; a click toggles the channel unusable (hatched).
class CoordinationTvBand : public QWidget {
public:
    // The band is parented to the owner, whose layout places it above the chart; its height is
    // fixed, so the chart's stretch takes all the rest.
    explicit CoordinationTvBand(CoordinationChart* owner) : QWidget(owner), _owner(owner)
    {
        setObjectName(QStringLiteral("CoordinationTvBand"));
        setFixedHeight(CoordinationChart::kTvBandHeight);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Click a TV channel to mark it unusable; click again to free it."));
    }

protected:
    // Repainted whenever repaintDecor runs or the chart is resized, because every box depends on
    // the chart's current plot rectangle.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QRectF plot = _owner->_chart->plotRect();
        // The clip is the plot's horizontal span, so a channel reaching past either end of the
        // range is cut at the plot edge instead of running into the padding.
        p.setClipRect(QRectF(plot.left(), 0, plot.width(), height()));
        QFont f = QvKitStyle::font(kTvFontSize, QFont::DemiBold);
        p.setFont(f);
        // The count includes only drawn channels, so the first visible channel always gets colour
        // A, whatever was skipped before it.
        int shown = 0;
        for (const TvChannelBand& tv : _owner->_tv) {
            // A channel that only touches the range is skipped. With a range of 470-608, a channel
            // of 606-614 is drawn but one of 608-616 is not.
            if (tv.highMhz <= _owner->_low || tv.lowMhz >= _owner->_high)
                continue;
            const double x0 = _owner->xOfMhz(tv.lowMhz);
            const double x1 = _owner->xOfMhz(tv.highMhz);
            const QRectF box(x0, 1, x1 - x0, height() - 2);
            const bool unusable = _owner->_unusable.count(tv.number) != 0;
            p.fillRect(box, shown++ % 2 == 0 ? kTvBandA : kTvBandB);
            if (unusable)
                p.fillRect(box, QBrush(CoordinationChart::kHatchColor, Qt::BDiagPattern));
            p.setPen(QPen(kTvBandFrame, 1));
            p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
            const QString label = QString::number(tv.number);
            // The number is drawn only if its width plus 2 px fits the box, so narrow boxes in a
            // wide range stay blank rather than overlapping.
            if (QFontMetrics(f).horizontalAdvance(label) + 2 <= box.width()) {
                p.setPen(unusable ? VorelColors::kError : VorelColors::kOnSurface);
                p.drawText(box, Qt::AlignCenter, label);
            }
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Reports only a left-button release while a callback is set; tvChannelAtX returns 0 for
        // gaps and for points outside the range, and those are ignored.
        if (e->button() == Qt::LeftButton && _owner->_onTvClick)
            if (const int number = _owner->tvChannelAtX(e->position().x()); number > 0)
                _owner->_onTvClick(number);
        QWidget::mouseReleaseEvent(e);
    }

private:
    CoordinationChart* _owner;
};

// Over the plot: the hatching of the unusable TV channels and the markers of
// the computed frequencies. Lets every pointer event through to the chart.
class CoordinationOverlay : public QWidget {
public:
    // Parented to the chart widget but reading the owner's state. It ignores mouse events so the
    // chart below still gets hover and tooltips, and it has no background so the trace shows
    // through.
    explicit CoordinationOverlay(CoordinationChart* owner, QWidget* parent) : QWidget(parent), _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Nothing is drawn until setRange has given a range whose high end is above its low end.
        if (!(_owner->_high > _owner->_low))
            return;
        QPainter p(this);
        const QRectF plot = _owner->_chart->plotRect();
        p.setClipRect(plot);
        // Each unusable channel is hatched over the full plot height; channels outside the range
        // are not skipped here, but the clip keeps them out of view.
        for (const TvChannelBand& tv : _owner->_tv) {
            if (!_owner->_unusable.count(tv.number))
                continue;
            const double x0 = _owner->xOfMhz(tv.lowMhz);
            const double x1 = _owner->xOfMhz(tv.highMhz);
            p.fillRect(QRectF(x0, plot.top(), x1 - x0, plot.height()),
                       QBrush(CoordinationChart::kHatchColor, Qt::BDiagPattern));
        }
        // Antialiasing is switched on only after the hatch fills, so it applies to the marker
        // lines and heads.
        p.setRenderHint(QPainter::Antialiasing);
        const qreal head = CoordinationChart::kMarkerHeadSize;
        // Every marker is drawn in one colour: grey while the result is stale, otherwise the
        // marker colour.
        const QColor marker = _owner->_stale ? CoordinationChart::kStaleMarkerColor : CoordinationChart::kMarkerColor;
        for (long long khz : _owner->_markers) {
            // Markers are stored in kHz; 512350 kHz becomes 512.35 MHz before conversion to x.
            const double x = _owner->xOfMhz(static_cast<double>(khz) / 1000.0);
            p.setPen(QPen(marker, 1.5, Qt::DashLine));
            p.drawLine(QPointF(x, plot.top() + head), QPointF(x, plot.bottom()));
            p.setPen(Qt::NoPen);
            p.setBrush(marker);
            const QPointF tip(x, plot.top() + head);
            // The head is a downward triangle: its base spans head px along the plot top, and its
            // tip sits head px lower, where the dashed line starts.
            p.drawPolygon(QPolygonF({tip, QPointF(x - head / 2, plot.top()), QPointF(x + head / 2, plot.top())}));
        }
    }

private:
    CoordinationChart* _owner;
};

// The line chart is created in the initialiser list because the body needs it for the layout, for
// the overlay's parent and for the event filter.
CoordinationChart::CoordinationChart(QWidget* parent) : QWidget(parent), _chart(new QvLineChart(this))
{
    setObjectName(QStringLiteral("CoordinationChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _band = new CoordinationTvBand(this);
    layout->addWidget(_band);
    layout->addWidget(_chart, 1);
    _overlay = new CoordinationOverlay(this, _chart);
    _chart->installEventFilter(this);

    // The spectrum chart's scale and labels.
    _chart->setPadding(QMargins(FreqSpectrumChart::kPadLeft, FreqSpectrumChart::kPadTop / 2,
                                FreqSpectrumChart::kPadRight, 0));
    _chart->setBackgroundColor(Qt::black);
    _chart->setYRange(0, FreqSpectrumChart::kMaxDbuv);
    _chart->setLeftTitles(FreqSpectrumChart::leftTitles());
    // Points at or below kUnmeasured get no tooltip. Any other point shows its frequency to three
    // decimals and its level through the helper.
    _chart->setTooltipCallback([](int, int, QPointF spot) -> std::optional<QvChartTooltipItem> {
        if (spot.y() <= kUnmeasured)
            return std::nullopt;
        return QvChartTooltipItem{QString::number(spot.x(), 'f', 3) + QStringLiteral(" MHz\n") +
                                      VorelHelper::getString_uV_from_dBuV(spot.y()),
                                  Qt::white};
    });
    // The threshold line starts at 0 dBuV and stays there until setThreshold is called.
    _chart->setThreshold(0.0, FreqSpectrumChart::kSquelchColor, 2);
}

CoordinationChart::~CoordinationChart() = default;

void CoordinationChart::setRange(double lowMhz, double highMhz)
{
    // Exact comparison, so a repeated call with the same range skips rebuilding the axis titles
    // and bands.
    if (lowMhz == _low && highMhz == _high)
        return;
    _low = lowMhz;
    _high = highMhz;
    _chart->setXRange(lowMhz, highMhz);
    QvChartAxisTitles bottom;
    bottom.reservedSize = FreqSpectrumChart::kReservedBottom;
    // The label function captures this range by value, so the bottom titles are formatted for the
    // range just set.
    bottom.label = [lowMhz, highMhz](double v) { return FreqSpectrumChart::bottomTitle(v, lowMhz, highMhz); };
    bottom.font = QvKitStyle::font(kBottomFontSize, QFont::DemiBold);
    bottom.color = FreqSpectrumChart::kLabelColor;
    bottom.gap = kBottomGap;
    _chart->setBottomTitles(std::move(bottom));
    // Bands are rebuilt because refreshBands filters TV channels by the range; the band and
    // overlay are repainted for the same reason.
    refreshBands();
    repaintDecor();
}

void CoordinationChart::setLiveTrace(std::shared_ptr<const SpotList> spots)
{
    // The same pointer means the list was updated in place, so a repaint is enough. A different
    // pointer, including null, rebuilds the series, and null drops the live trace.
    if (spots == _live) {
        refreshTrace();
        return;
    }
    _live = std::move(spots);
    refreshSeries();
}

void CoordinationChart::refreshTrace() { _chart->requestRepaint(); }

void CoordinationChart::setReferenceTrace(std::vector<QPointF> spots)
{
    // Each call wraps the points in a fresh shared vector; an empty vector removes the reference
    // trace in refreshSeries.
    _reference = std::make_shared<std::vector<QPointF>>(std::move(spots));
    refreshSeries();
}

void CoordinationChart::refreshSeries()
{
    // The reference first: the live trace is drawn over it.
    std::vector<QvChartSeries> series;
    if (!_reference->empty())
        series.push_back({_reference, kReferenceColor, 1, std::nullopt});
    if (_live)
        series.push_back({_live, FreqSpectrumChart::kTraceColor, 1, FreqSpectrumChart::kFillOpacity});
    _chart->setSeries(std::move(series));
}

void CoordinationChart::setThreshold(double dbuv) { _chart->setThreshold(dbuv, FreqSpectrumChart::kSquelchColor, 2); }

void CoordinationChart::setExclusions(std::vector<FrequencyCoordination::RangeKhz> carrierZones,
                                      std::vector<FrequencyCoordination::RangeKhz> typed)
{
    if (carrierZones == _carrierZones && typed == _typed)
        return;
    _carrierZones = std::move(carrierZones);
    _typed = std::move(typed);
    refreshBands();
}

void CoordinationChart::setTvChannels(std::vector<TvChannelBand> channels, std::set<int> unusable)
{
    if (channels == _tv && unusable == _unusable)
        return;
    _tv = std::move(channels);
    _unusable = std::move(unusable);
    refreshBands();
    repaintDecor();
}

void CoordinationChart::setMarkers(std::vector<long long> frequenciesKhz)
{
    if (frequenciesKhz == _markers)
        return;
    _markers = std::move(frequenciesKhz);
    repaintDecor();
}

void CoordinationChart::setMarkersStale(bool stale)
{
    if (stale == _stale)
        return;
    _stale = stale;
    repaintDecor();
}

void CoordinationChart::setOwnCarriers(std::vector<FrequencyCoordination::RangeKhz> zones)
{
    if (zones == _own)
        return;
    _own = std::move(zones);
    refreshBands();
}

// With no proper range, an empty band list is set. Otherwise TV channels are added with
// alternating fills, skipping those outside the range and those with zero or negative width. Then
// carrier zones, own carriers and typed ranges are added in that order, converted from kHz to MHz
// (520000-524000 kHz becomes 520.0-524.0) and not filtered by range.
void CoordinationChart::refreshBands()
{
    std::vector<QvChartBand> bands;
    if (_high > _low) {
        int shown = 0;
        for (const TvChannelBand& tv : _tv) {
            if (tv.highMhz <= _low || tv.lowMhz >= _high || tv.highMhz <= tv.lowMhz)
                continue;
            bands.push_back({tv.lowMhz, tv.highMhz, shown++ % 2 == 0 ? kTvBandA : kTvBandB, QString()});
        }
        auto add = [&](const std::vector<FrequencyCoordination::RangeKhz>& zones, const QColor& color) {
            for (const auto& z : zones)
                bands.push_back({z.lowKhz / 1000.0, z.highKhz / 1000.0, color, QString()});
        };
        add(_carrierZones, kCarrierZoneColor);
        add(_own, kOwnCarrierColor);
        add(_typed, kTypedZoneColor);
    }
    _chart->setBands(std::move(bands));
}

// The TV band and the plot stand one above the other at the same x: one x for both.
double CoordinationChart::xOfMhz(double mhz) const { return _chart->toPixel(QPointF(mhz, 0)).x(); }

// Converts the pixel back to MHz and checks each channel as a half-open interval in list order.
// With channel 21 at 470-478 and channel 22 at 478-486, the value 478.0 returns 22.
int CoordinationChart::tvChannelAtX(double x) const
{
    if (!(_high > _low))
        return 0;
    const double mhz = _chart->xAtPixel(x);
    if (mhz < _low || mhz > _high)
        return 0;
    for (const TvChannelBand& tv : _tv)
        if (mhz >= tv.lowMhz && mhz < tv.highMhz)
            return tv.number;
    return 0;
}

void CoordinationChart::repaintDecor()
{
    _band->update();
    _overlay->update();
}

bool CoordinationChart::eventFilter(QObject* watched, QEvent* event)
{
    // When the chart resizes, the overlay takes its new rect and the band repaints against the new
    // plot area. The event is passed on to the base class, not consumed.
    if (watched == _chart && event->type() == QEvent::Resize) {
        _overlay->setGeometry(_chart->rect());
        _band->update();
    }
    return QWidget::eventFilter(watched, event);
}

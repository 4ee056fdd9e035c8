#pragma once

#include "models/frequency_coordination.h"
#include "providers/spectrum_types.h"
#include "views/freq_spectrum_chart.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class QvLineChart;

// The chart of the Coordination tab: the spectrum chart's scale, colours and
// axis labels with what the coordination works from drawn over it. Behind the
// live sweep (green, filled) an imported scan as a grey reference trace; the
// exclusions shaded; the TV channels of the chosen country along a TV band
// above the plot, where a click marks a channel unusable (marked channels are
// hatched, on the band and across the plot); the computed frequencies as
// vertical markers.
class CoordinationChart : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kReferenceColor = QColor(0x9E, 0x9E, 0x9E);
    static inline const QColor kCarrierZoneColor = QColor(255, 82, 82, 55);
    static inline const QColor kTypedZoneColor = QColor(255, 193, 7, 55);
    static inline const QColor kHatchColor = QColor(255, 110, 110, 170);
    static inline const QColor kMarkerColor = QColor(0x4D, 0xD9, 0xE6); // the console's primary colour
    static inline const QColor kStaleMarkerColor = QColor(0x6E, 0x78, 0x7B); // a result whose inputs changed
    static inline const QColor kOwnCarrierColor = QColor(83, 255, 89, 45);    // our own transmitters' carriers
    static constexpr int kTvBandHeight = 24;
    static constexpr int kMarkerHeadSize = 7;

    explicit CoordinationChart(QWidget* parent = nullptr);
    ~CoordinationChart() override;

    void setRange(double lowMhz, double highMhz);
    double lowMhz() const { return _low; }
    double highMhz() const { return _high; }
    // The live sweep (shared with its spectrum; repainted on `refreshTrace`).
    void setLiveTrace(std::shared_ptr<const SpotList> spots);
    void refreshTrace();
    void setReferenceTrace(std::vector<QPointF> spots);
    bool hasReferenceTrace() const { return !_reference->empty(); }
    void setThreshold(double dbuv);
    // Carrier zones of the scans and the typed ranges, shaded in their own colours.
    void setExclusions(std::vector<FrequencyCoordination::RangeKhz> carrierZones,
                       std::vector<FrequencyCoordination::RangeKhz> typed);
    void setTvChannels(std::vector<TvChannelBand> channels, std::set<int> unusable);
    const std::set<int>& unusableTvChannels() const { return _unusable; }
    void setMarkers(std::vector<long long> frequenciesKhz);
    const std::vector<long long>& markers() const { return _markers; }
    // Markers of a result whose inputs changed are drawn grey.
    void setMarkersStale(bool stale);
    bool markersStale() const { return _stale; }
    // The scan's carriers that are our own transmitters': shaded as ours, not as exclusions.
    void setOwnCarriers(std::vector<FrequencyCoordination::RangeKhz> zones);

    // The TV channel drawn at x (the TV band's and the plot's x); 0: none.
    int tvChannelAtX(double x) const;
    // The x of a frequency, on the TV band and on the plot alike.
    double xOfMhz(double mhz) const;
    // A click on the TV band at a channel.
    void setTvChannelClicked(std::function<void(int number)> cb) { _onTvClick = std::move(cb); }

    QvLineChart* chart() const { return _chart; }
    QWidget* tvBand() const { return _band; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CoordinationTvBand;
    friend class CoordinationOverlay;
    void refreshSeries();
    void refreshBands();
    void repaintDecor();

    QvLineChart* _chart;
    QWidget* _band;
    QWidget* _overlay;
    double _low = 0;
    double _high = 0;
    std::shared_ptr<const SpotList> _live;
    std::shared_ptr<std::vector<QPointF>> _reference = std::make_shared<std::vector<QPointF>>();
    std::vector<FrequencyCoordination::RangeKhz> _carrierZones;
    std::vector<FrequencyCoordination::RangeKhz> _typed;
    std::vector<TvChannelBand> _tv;
    std::set<int> _unusable;
    std::vector<long long> _markers;
    bool _stale = false;
    std::vector<FrequencyCoordination::RangeKhz> _own;
    std::function<void(int)> _onTvClick;
};

#pragma once

#include "watch/event_log.h"
#include "watch/show_record_format.h"

#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QvLineChart;
struct QvChartTooltipItem;
class ShowDatabase;
class ShowWatch;

// Looking back over the show recording: RF of both antennas, AF and battery of
// one channel over any span, from the last minute to the whole show, each in a
// pane of its own, with the channel's alerts as bands and its other events as
// marks. The events come from this run and from the day files of the log
// folder, so earlier days and earlier runs show theirs too. The wheel zooms
// around the pointer, a drag scrolls, the pointer shows the values;
// "Export CSV…" saves the shown span.
class WatchTimelineView : public QWidget {
    Q_OBJECT
public:
    WatchTimelineView(const QString& databasePath, ShowWatch* watch, QWidget* parent = nullptr);
    ~WatchTimelineView() override;

    void setChannel(int address);
    // The shown span in ms since the epoch.
    void setSpan(qint64 fromMs, qint64 toMs);
    qint64 spanFrom() const { return _from; }
    qint64 spanTo() const { return _to; }
    void showWholeShow();
    void showLastMinute();
    // Zooms by `factor` (< 1 in) around the time at `anchorMs`; scroll by `deltaMs`.
    void zoom(double factor, qint64 anchorMs);
    void scroll(qint64 deltaMs);

    const std::vector<show_record::Sample>& samples() const { return _samples; }
    // The charts' x of a time (seconds from a round hour before the show).
    double xOf(qint64 ms) const { return double(ms - _origin) / 1000.0; }
    QvLineChart* rfChart() const { return _rf; }
    QvLineChart* afChart() const { return _af; }
    QvLineChart* batteryChart() const { return _battery; }
    // The day files of the events (the event log's folder when it writes one).
    void setEventFolder(const QString& folder);
    // The channel's events in the shown span (and the alerts open into it), oldest first.
    const std::vector<WatchEvent>& shownEvents() const { return _events; }
    QByteArray csvOfSpan() const;
    // Saves csvOfSpan() and says where (or why not) in a message; returns the reason of a failure.
    QString exportCsvTo(const QString& path);
    // Spans in the shown span without samples (paused polling, a closed console, offline), in ms.
    const std::vector<std::pair<qint64, qint64>>& gaps() const { return _gaps; }
    // One RF line: the channel's model reads one level for both antennas.
    bool showsOneRfLine() const { return _singleRf; }
    // The time of the last query in ms (benchmarks).
    double lastQueryMs() const { return _lastQueryMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void reload();
    void reloadEvents();
    void refreshMarks();
    void refreshAf();
    void applyAxes();
    std::optional<QvChartTooltipItem> tooltipAt(qint64 timeMs) const;
    QString legendText() const;
    void refreshChannels();
    qint64 timeAtPixel(QvLineChart* chart, qreal x) const;

    std::unique_ptr<ShowDatabase> _db;
    ShowWatch* _watch;
    QComboBox* _channel = nullptr;
    QLabel* _spanLabel = nullptr;
    QvLineChart* _rf = nullptr;
    QvLineChart* _af = nullptr;
    QvLineChart* _battery = nullptr;
    std::unique_ptr<EventDayFiles> _dayFiles;
    std::vector<WatchEvent> _events;
    std::shared_ptr<std::vector<std::vector<QPointF>>> _afRuns;
    std::vector<std::pair<size_t, size_t>> _runs; // [begin, end) of samples read without a gap
    std::vector<std::pair<qint64, qint64>> _gaps;
    bool _singleRf = false;
    int _rfPrimarySeries = 0;
    int _afPrimarySeries = 0;
    QLabel* _legend = nullptr;
    int _address = 0;
    qint64 _from = 0;
    qint64 _to = 0;
    qint64 _origin = 0; // x = seconds since this
    std::vector<show_record::Sample> _samples;
    double _lastQueryMs = 0;
    std::optional<QPointF> _dragFrom;
    qint64 _dragSpanFrom = 0;
};

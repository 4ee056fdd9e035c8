#pragma once

#include "watch/show_record_format.h"

#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QvLineChart;
class ShowDatabase;
class ShowWatch;

// Looking back over the show recording: RF of both antennas, AF and battery of
// one channel over any span, from the last minute to the whole show, with the
// channel's events as marks. The wheel zooms around the pointer, a drag
// scrolls, the pointer shows the values; "Export CSV…" saves the shown span.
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
    QvLineChart* rfChart() const { return _rf; }
    QvLineChart* levelChart() const { return _levels; }
    QByteArray csvOfSpan() const;
    // The time of the last query in ms (benchmarks).
    double lastQueryMs() const { return _lastQueryMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void reload();
    void refreshChannels();
    qint64 timeAtPixel(QvLineChart* chart, qreal x) const;

    std::unique_ptr<ShowDatabase> _db;
    ShowWatch* _watch;
    QComboBox* _channel = nullptr;
    QLabel* _spanLabel = nullptr;
    QvLineChart* _rf = nullptr;
    QvLineChart* _levels = nullptr;
    int _address = 0;
    qint64 _from = 0;
    qint64 _to = 0;
    qint64 _origin = 0; // x = seconds since this
    std::vector<show_record::Sample> _samples;
    double _lastQueryMs = 0;
    std::optional<QPointF> _dragFrom;
    qint64 _dragSpanFrom = 0;
};

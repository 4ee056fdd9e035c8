/*
 * Draws one channel's recorded RF, AF and battery samples over a chosen time span in three stacked
 * charts, with alert bands, event marks and unwatched gaps on top. Every change of span or channel
 * (setSpan, zoom, scroll, setChannel, showWholeShow) ends in reload, which reads the samples from
 * the database, splits them into runs and gaps, builds one series per run, then calls refreshAf,
 * reloadEvents and refreshMarks in that order. All three charts share one x axis: seconds since
 * _origin, a round hour at or before the span start. The view filters its charts' events, so the
 * wheel zooms, a drag scrolls and a resize rebuilds the pixel-dependent bands and AF means.
 */
#include "views/watch_timeline_view.h"

#include "my_uikits/qv_line_chart.h"
#include "my_uikits/qv_snack_bar.h"
#include "utils/qv_file_save.h"
#include "watch/alert_rules.h"
#include "watch/event_log.h"
#include "watch/show_database.h"
#include "watch/show_watch.h"
#include "watch/timeline_csv.h"

#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QDir>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace {
// setSpan and zoom widen any shorter span to this many milliseconds.
constexpr qint64 kMinSpanMs = 2000;
constexpr int kExportMessageMs = 5000;
// The span is multiplied by this per notch, so one notch out divides by it: 0.8^-1 = 1.25.
constexpr double kWheelStep = 0.8; // one notch in
// The top of the RF pane in dBuV; its left labels fall every quarter: 0, 15, 30, 45, 60.
constexpr double kRfTop = 60;
constexpr double kLevelTop = 7;
constexpr double kBatteryTop = 5;
// An alert of a few seconds over a whole show is narrower than a pixel: it keeps at least this width.
constexpr qreal kMinBandPx = 3;
// The width of the faint band drawn behind each event mark, in plot pixels.
constexpr qreal kMarkBandPx = 2;
const QColor kRfA = QColor::fromRgba(0xFF4CAF50);
const QColor kRfB = QColor::fromRgba(0xFF42A5F5);
const QColor kRfSingle = QColor::fromRgba(0xFF66BB6A);
// The translucent fill of unwatched spans; kGapSwatch is its opaque twin for the legend.
const QColor kGap = QColor(120, 144, 156, 55);
const QColor kGapSwatch = QColor::fromRgba(0xFF78909C);
const QColor kAf = QColor::fromRgba(0xFFCE93D8);
const QColor kBattery = QColor::fromRgba(0xFFFFB74D);
const QColor kMark = QColor::fromRgba(0xFFECEFF1);
const QColor kMarkBand = QColor(236, 239, 241, 90);
const QColor kBackground = QColor::fromRgba(0xFF20292C);

// Both battery kinds share one colour, so the legend shows a single battery swatch; the return
// after the switch covers a value outside the listed enumerators.
QColor bandColour(AlertKind k)
{
    switch (k) {
    case AlertKind::batteryLow:
    case AlertKind::batteryCritical:
        return QColor(255, 152, 0, 80);
    case AlertKind::rfDropOut:
        return QColor(244, 67, 54, 90);
    case AlertKind::antennaSilent:
        return QColor(255, 235, 59, 60);
    case AlertKind::offline:
        return QColor(158, 158, 158, 80);
    }
    return QColor(244, 67, 54, 90);
}

// The alert an event's words start or end.
std::optional<std::pair<AlertKind, bool>> alertOf(const QString& event)
{
    // Compares the text against the start and end wording of every kind from 0 to kAlertKindCount
    // - 1 and returns the first match, or nullopt for an event that is no alert.
    for (int k = 0; k < kAlertKindCount; ++k)
        for (bool started : {true, false})
            if (event == alertEventText(static_cast<AlertKind>(k), started))
                return std::pair{static_cast<AlertKind>(k), started};
    return std::nullopt;
}

// The step of the time labels: the first of the clock's round steps that gives
// at most seven labels over the span.
qint64 labelStepMs(qint64 spanMs)
{
    // Example: a 10-minute span is 600000 ms; 60000 gives 10 labels, too many, and 120000 gives 5,
    // so the step is two minutes.
    static const qint64 steps[] = {1000,    2000,    5000,     10000,    15000,    30000,     60000,
                                   120000,  300000,  600000,   900000,   1800000,  3600000,   7200000,
                                   10800000, 21600000, 43200000, 86400000, 172800000, 604800000};
    for (qint64 step : steps)
        if (spanMs / step <= 7)
            return step;
    // A span beyond seven weeks takes the one-week step and gets more than seven labels.
    return steps[std::size(steps) - 1];
}

// The hour the chart's x counts from: round steps of it are round clock times.
qint64 hourBefore(qint64 ms)
{
    // Drops minutes, seconds and milliseconds in local time; std::min keeps the result at or
    // before ms even if the rebuilt local time lands later.
    QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    t.setTime(QTime(t.time().hour(), 0));
    return std::min(ms, t.toMSecsSinceEpoch());
}

// A filled square in the given colour followed by the text, for the rich-text legend.
QString swatch(const QColor& c, const QString& text)
{
    return QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2").arg(c.name(), text);
}
} // namespace

// The view owns its database; _watch may be null, and then events come only from the folder given
// to setEventFolder.
WatchTimelineView::WatchTimelineView(const QString& databasePath, ShowWatch* watch, QWidget* parent)
    : QWidget(parent), _db(std::make_unique<ShowDatabase>(databasePath)), _watch(watch)
{
    setObjectName(QStringLiteral("WatchTimelineView"));
    _db->open();
    if (_watch && _watch->events().writer())
        _dayFiles = std::make_unique<EventDayFiles>(_watch->events().writer()->folder());
    auto* column = new QVBoxLayout(this);
    column->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Channel"), this));
    _channel = new QComboBox(this);
    bar->addWidget(_channel);
    auto* whole = new QPushButton(tr("Whole show"), this);
    auto* minute = new QPushButton(tr("Last minute"), this);
    auto* exportCsv = new QPushButton(tr("Export CSV…"), this);
    exportCsv->setObjectName(QStringLiteral("WatchTimelineExport"));
    bar->addWidget(whole);
    bar->addWidget(minute);
    _spanLabel = new QLabel(this);
    bar->addWidget(_spanLabel, 1);
    bar->addWidget(exportCsv);
    column->addLayout(bar);
    _legend = new QLabel(this);
    _legend->setObjectName(QStringLiteral("WatchTimelineLegend"));
    _legend->setTextFormat(Qt::RichText);
    _legend->setText(legendText());
    column->addWidget(_legend);

    // Installing the view as event filter routes each chart's wheel, mouse and resize events to
    // eventFilter.
    auto makeChart = [this](double yMin, double yMax) {
        auto* c = new QvLineChart(this);
        c->setBackgroundColor(kBackground);
        c->setGridVisible(true);
        c->setYRange(yMin, yMax);
        c->setPadding(QMargins(8, 10, 12, 2));
        c->installEventFilter(this);
        return c;
    };
    _rf = makeChart(0, kRfTop);
    _af = makeChart(0, kLevelTop);
    _battery = makeChart(0, kBatteryTop);
    _rf->setMinimumHeight(160);
    _af->setMinimumHeight(70);
    _battery->setMinimumHeight(70);
    column->addWidget(_rf, 5);
    column->addWidget(_af, 2);
    column->addWidget(_battery, 2);
    for (auto* c : {_rf, _af, _battery})
        c->setTooltipCallback([this, c](int series, int, QPointF spot) -> std::optional<QvChartTooltipItem> {
            // One box with every value of the sample under the pointer: from the first series of a pane
            // that has a line there (each run of samples is a series of its own).
            const int primary = c == _rf ? _rfPrimarySeries : c == _af ? _afPrimarySeries : 1 << 30;
            if (series >= primary)
                return std::nullopt;
            // Turns the chart's seconds back into epoch milliseconds.
            return tooltipAt(_origin + std::llround(spot.x() * 1000.0));
        });

    connect(_channel, &QComboBox::currentIndexChanged, this, [this] {
        if (_channel->currentIndex() >= 0)
            setChannel(_channel->currentData().toInt());
    });
    connect(whole, &QPushButton::clicked, this, [this] { showWholeShow(); });
    connect(minute, &QPushButton::clicked, this, [this] { showLastMinute(); });
    connect(exportCsv, &QPushButton::clicked, this, [this] {
        // The suggested name holds the channel address padded to two digits, e.g. 7 gives
        // timeline-07.csv.
        const QString path = QFileDialog::getSaveFileName(this, tr("Export the shown span"),
                                                          QStringLiteral("timeline-%1.csv").arg(_address, 2, 10, QLatin1Char('0')),
                                                          tr("CSV files (*.csv)"));
        if (!path.isEmpty())
            exportCsvTo(path);
    });
    applyAxes();
    // The first reload inside runs with _address 0 and reads nothing; refreshChannels then picks
    // the first channel and showWholeShow reloads again.
    showWholeShow();
}

WatchTimelineView::~WatchTimelineView() = default;

void WatchTimelineView::refreshChannels()
{
    // Without the blocker, clear and each addItem would fire currentIndexChanged and reload once
    // per item.
    const QSignalBlocker block(_channel);
    _channel->clear();
    // Only channels with samples in the current span are listed.
    for (int a : _db->addresses(_from, _to))
        _channel->addItem(QStringLiteral("%1").arg(a, 2, 10, QLatin1Char('0')), a);
    // The current channel stays selected when still listed; otherwise the first one becomes
    // _address without a reload, which the caller does. An empty list leaves _address unchanged.
    const int at = _channel->findData(_address);
    if (at >= 0)
        _channel->setCurrentIndex(at);
    else if (_channel->count() > 0)
        _address = _channel->itemData(0).toInt();
}

void WatchTimelineView::showWholeShow()
{
    // With no recorded show the view falls back to the minute before now.
    const auto shows = _db->shows();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (shows.empty()) {
        setSpan(now - 60000, now);
        return;
    }
    // The last element of shows() is taken as the latest show.
    auto [from, to] = _db->showSpan(shows.back().id, now);
    // The last show ends with its last row: a recording closed hours ago shows no empty
    // hours after it, and one whose clock ran ahead of this one (another computer's file)
    // shows up to its end.
    const qint64 last = _db->lastSampleTime(from);
    // A negative time means no sample was found, and the end from showSpan stands.
    if (last >= 0)
        to = last;
    // Setting _origin first lets setSpan keep it, since setSpan only moves it when it is zero or
    // later than the new start.
    _origin = hourBefore(from);
    setSpan(from, to);
    refreshChannels();
    reload();
}

// The minute before the current span end, not before now.
void WatchTimelineView::showLastMinute() { setSpan(_to - 60000, _to); }

void WatchTimelineView::setChannel(int address)
{
    _address = address;
    // The blocker keeps the combo box from calling setChannel again and reloading twice.
    const int at = _channel->findData(address);
    if (at >= 0 && at != _channel->currentIndex()) {
        const QSignalBlocker block(_channel);
        _channel->setCurrentIndex(at);
    }
    reload();
}

void WatchTimelineView::setSpan(qint64 fromMs, qint64 toMs)
{
    // A too short or reversed span is extended forward from fromMs to kMinSpanMs.
    if (toMs - fromMs < kMinSpanMs)
        toMs = fromMs + kMinSpanMs;
    _from = fromMs;
    _to = toMs;
    // The origin only moves back: scrolling to earlier times resets it to the hour before the new
    // start, scrolling later keeps it, so the x values of samples stay the same while panning
    // forward.
    if (_origin == 0 || _origin > _from)
        _origin = hourBefore(_from);
    reload();
}

void WatchTimelineView::zoom(double factor, qint64 anchorMs)
{
    // The anchor keeps its share of the span. Example: span 0–100 s, anchor 25 s, factor 0.8 gives
    // span 80 s, share 0.25, new start 5 s and end 85 s, anchor still a quarter in.
    const double span = double(_to - _from) * factor;
    // The max guards against a division by zero on an empty span.
    const double share = double(anchorMs - _from) / double(std::max<qint64>(1, _to - _from));
    const qint64 from = anchorMs - qint64(span * share);
    setSpan(from, from + std::max<qint64>(kMinSpanMs, qint64(span)));
}

void WatchTimelineView::scroll(qint64 deltaMs) { setSpan(_from + deltaMs, _to + deltaMs); }

void WatchTimelineView::setEventFolder(const QString& folder)
{
    // An empty folder drops the day files, leaving only this run's events.
    _dayFiles = folder.isEmpty() ? nullptr : std::make_unique<EventDayFiles>(folder);
    reload();
}

void WatchTimelineView::applyAxes()
{
    // The labels sit on the window's colour: its text colour keeps them readable in any theme.
    const QColor text = palette().color(QPalette::WindowText);
    QFont font = this->font();
    // Two pixels smaller than the widget's font, at least 11; a font set in points has pixelSize()
    // -1 and takes 12.
    font.setPixelSize(std::max(11, font.pixelSize() > 0 ? font.pixelSize() - 2 : 12));
    auto left = [&](QvLineChart* c, double interval, std::function<QString(double)> label) {
        QvChartAxisTitles t;
        t.reservedSize = 70;
        t.interval = interval;
        t.color = text;
        t.font = font;
        t.gap = 6;
        t.label = std::move(label);
        c->setLeftTitles(t);
    };
    // kRfTop / 4 puts a label every 15 dBuV.
    left(_rf, kRfTop / 4, [](double v) { return QString::number(v, 'f', 0) + QStringLiteral(" dBuV"); });
    left(_af, 1, [](double v) {
        const int i = int(std::lround(v));
        // Only 0, 4 and the top 7 are written; the other grid steps get an empty label.
        return i == 0 || i == 4 || i == int(kLevelTop) ? QStringLiteral("AF %1").arg(i) : QString();
    });
    left(_battery, 1, [](double v) {
        const int i = int(std::lround(v));
        return i == 0 || i == int(kBatteryTop) ? tr("%1 blocks").arg(i) : QString();
    });
    // The span's ends in chart x, seconds since _origin.
    const double x0 = double(_from - _origin) / 1000.0;
    const double x1 = double(_to - _origin) / 1000.0;
    const qint64 step = labelStepMs(_to - _from);
    // Under a minute per step the labels show seconds, under six hours hours and minutes, beyond
    // that the date too.
    const QString format = step < 60000      ? QStringLiteral("HH:mm:ss")
                           : step < 21600000 ? QStringLiteral("HH:mm")
                                             : QStringLiteral("MM-dd HH:mm");
    const qint64 origin = _origin;
    for (auto* c : {_rf, _af, _battery}) {
        // At least a millisecond wide, so the range never collapses.
        c->setXRange(x0, std::max(x1, x0 + 0.001));
        QvChartAxisTitles bottom;
        bottom.interval = double(step) / 1000.0;
        bottom.color = text;
        bottom.font = font;
        bottom.gap = 3;
        // Grid lines and labels at round clock times only, not at the span's ends;
        // only the lowest pane carries the times.
        bottom.gridAtLabelsOnly = true;
        const bool labelled = c == _battery;
        // Only the battery pane reserves height for the time labels.
        if (labelled)
            bottom.reservedSize = QFontMetrics(font).height() + 4;
        bottom.label = [origin, step, format, labelled](double x) {
            const qint64 ms = std::llround(x * 1000.0);
            // x counts from the hour in _origin, so only exact multiples of the step get a label;
            // other grid positions get an empty string.
            if (ms % step != 0)
                return QString();
            // The upper panes get a single space at the same round times, so they are marked like
            // the lowest pane while writing nothing.
            return labelled ? QDateTime::fromMSecsSinceEpoch(origin + ms).toString(format) : QStringLiteral(" ");
        };
        c->setBottomTitles(bottom);
    }
}

void WatchTimelineView::reload()
{
    // Nothing to draw into before the constructor has built the charts.
    if (!_rf)
        return;
    QElapsedTimer clock;
    clock.start();
    // An address of 0 or below means no channel and an empty read.
    _samples = _address > 0 ? _db->read(_address, _from, _to) : std::vector<show_record::Sample>{};
    // Nanoseconds to milliseconds.
    _lastQueryMs = double(clock.nsecsElapsed()) / 1e6;

    // Runs of samples read one after the other; between them (and before the first and after
    // the last) nobody watched: polling paused, the console closed, the receiver offline.
    _runs.clear();
    _gaps.clear();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The time up to which samples were seen, starting at the span start so a late first sample
    // opens a leading gap.
    qint64 watchedUntil = _from;
    bool inRun = false;
    for (size_t i = 0; i < _samples.size(); ++i) {
        const auto& s = _samples[i];
        // An offline sample ends the current run and belongs to none, but stays in _samples for
        // the tooltip.
        if (s.isOffline) {
            inRun = false;
            continue;
        }
        // inRun is false at i == 0, so _samples[i - 1] is only read when a previous sample exists.
        const bool joined = inRun && !isSampleGap(s.timeMs - _samples[i - 1].timeMs, false);
        if (!joined) {
            // A new run opens a gap when the time since the last watched sample exceeds
            // kSampleGapMs or when the sample before it was offline.
            if (s.timeMs - watchedUntil > kSampleGapMs || (i > 0 && _samples[i - 1].isOffline))
                _gaps.emplace_back(watchedUntil, s.timeMs);
            _runs.emplace_back(i, i + 1);
        } else {
            _runs.back().second = i + 1;
        }
        inRun = true;
        watchedUntil = s.timeMs;
    }
    // The tail is measured to the earlier of span end and now, so a span reaching into the future
    // shows no unwatched future.
    const qint64 end = std::min(_to, now);
    // Trailing offline samples always leave a gap; otherwise only a silence longer than
    // kSampleGapMs does.
    if (!_samples.empty() && _samples.back().isOffline)
        _gaps.emplace_back(watchedUntil, end);
    else if (end - watchedUntil > kSampleGapMs)
        _gaps.emplace_back(watchedUntil, end);

    // One RF line on a model with one detector: both antennas read the same.
    _singleRf = std::all_of(_samples.begin(), _samples.end(), [](const auto& s) { return s.rfDbuvA == s.rfDbuvB; });
    // One series per run, so no line is drawn across a gap.
    std::vector<QvChartSeries> rfA, rfB, battery;
    // Kept in _afRuns so refreshAf can rebuild the means on a resize without a new read.
    auto afRuns = std::make_shared<std::vector<std::vector<QPointF>>>();
    for (const auto& [begin, end] : _runs) {
        auto a = std::make_shared<std::vector<QPointF>>();
        auto b = std::make_shared<std::vector<QPointF>>();
        std::vector<QPointF> af;
        std::shared_ptr<std::vector<QPointF>> bat;
        for (size_t i = begin; i < end; ++i) {
            const auto& s = _samples[i];
            const double x = double(s.timeMs - _origin) / 1000.0;
            a->emplace_back(x, s.rfDbuvA);
            b->emplace_back(x, s.rfDbuvB);
            af.emplace_back(x, s.afLevel);
            // No transmitter heard: no battery reading, not an empty battery.
            if (s.batteryLevel == show_record::kNoBattery) {
                // A no-transmitter sample ends the battery line; the next reading starts a new
                // series, so no line bridges the stretch.
                bat.reset();
                continue;
            }
            if (!bat) {
                bat = std::make_shared<std::vector<QPointF>>();
                battery.push_back({bat, kBattery, 2.0, {}});
            }
            bat->emplace_back(x, s.batteryLevel);
        }
        // On a single-detector channel only the A line is drawn, in the single-RF colour.
        rfA.push_back({a, _singleRf ? kRfSingle : kRfA, 1.2, {}});
        if (!_singleRf)
            rfB.push_back({b, kRfB, 1.2, {}});
        afRuns->push_back(std::move(af));
    }
    // Sets the x range and labels of the new span before the series are handed over.
    applyAxes();
    // The count of A series is the boundary the tooltip uses; the B series follow it.
    _rfPrimarySeries = int(rfA.size());
    rfA.insert(rfA.end(), rfB.begin(), rfB.end());
    _rf->setSeries(rfA);
    _afRuns = afRuns;
    refreshAf();
    _battery->setSeries(battery);
    _legend->setText(legendText());
    // refreshMarks builds its bands and marks from _events, so the events are read first.
    reloadEvents();
    refreshMarks();
    _spanLabel->setText(QStringLiteral("  %1 – %2  (%3 samples)")
                            .arg(QDateTime::fromMSecsSinceEpoch(_from).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                 QDateTime::fromMSecsSinceEpoch(_to).toString(QStringLiteral("HH:mm:ss")))
                            .arg(_samples.size()));
}

QString WatchTimelineView::legendText() const
{
    QStringList parts;
    if (_singleRf)
        parts << swatch(kRfSingle, tr("RF"));
    else
        parts << swatch(kRfA, tr("RF A")) << swatch(kRfB, tr("RF B"));
    parts << swatch(kAf, tr("AF")) << swatch(kBattery, tr("Battery"))
          << swatch(bandColour(AlertKind::rfDropOut), tr("RF alert"))
          << swatch(bandColour(AlertKind::batteryLow), tr("battery alert")) << swatch(kGapSwatch, tr("not watched"))
          << swatch(kMark, tr("change, mute"));
    return parts.join(QStringLiteral("&nbsp;&nbsp;&nbsp;"));
}

// More samples than pixels: the audio's range shows as a faint band and its mean
// per pixel column as the line (speech swings from silence to peaks within a
// second, and the range alone would fill the pane). Each run of samples is a line
// of its own: nothing is drawn across a gap.
void WatchTimelineView::refreshAf()
{
    // Nothing until reload has built the runs.
    if (!_afRuns)
        return;
    const double x0 = double(_from - _origin) / 1000.0;
    const double x1 = double(_to - _origin) / 1000.0;
    // One column per device pixel of the AF plot.
    const int columns = std::max(1, int(std::ceil(_af->plotRect().width() * _af->devicePixelRatioF())));
    size_t total = 0;
    for (const auto& run : *_afRuns)
        total += run.size();
    std::vector<QvChartSeries> ranges, means;
    QColor range = kAf;
    range.setAlpha(70);
    // Dense means more than two samples per column. Example: 600 columns and 5000 samples give a
    // range band and mean line; 1000 samples over 600 columns give plain lines.
    const bool dense = total > size_t(2 * columns);
    const double width = (x1 - x0) / columns;
    for (const auto& run : *_afRuns) {
        auto spots = std::make_shared<std::vector<QPointF>>(run);
        if (!dense) {
            ranges.push_back({spots, kAf, 1.2, {}});
            continue;
        }
        ranges.push_back({spots, range, 1.0, {}});
        auto mean = std::make_shared<std::vector<QPointF>>();
        // Points outside the span fall into the first or last column.
        auto columnOf = [&](const QPointF& p) { return std::clamp(int(std::floor((p.x() - x0) / width)), 0, columns - 1); };
        // Samples of a run are in time order, so each column is one stretch of consecutive
        // samples; its mean is placed at the column's centre. Example: width 0.5 s from x0 0,
        // samples at 1.1 and 1.3 both fall in column 2 and give one point at 1.25.
        for (size_t i = 0; i < run.size();) {
            const int c = columnOf(run[i]);
            double sum = 0;
            int n = 0;
            for (; i < run.size() && columnOf(run[i]) == c; ++i, ++n)
                sum += run[i].y();
            mean->emplace_back(x0 + width * (c + 0.5), sum / n);
        }
        means.push_back({mean, kAf, 1.5, {}});
    }
    // Range lines come first, mean lines after; the tooltip answers only below this count.
    _afPrimarySeries = int(ranges.size());
    ranges.insert(ranges.end(), means.begin(), means.end());
    _af->setSeries(ranges);
}

// This run's events and those of the day files the span touches (the day before
// too, for an alert that started then), each once.
void WatchTimelineView::reloadEvents()
{
    _events.clear();
    if (_address <= 0)
        return;
    // One day back, so an alert that started the day before still gets its start.
    const qint64 lookBack = _from - 24LL * 3600 * 1000;
    if (_dayFiles)
        _events = _dayFiles->between(_address, lookBack, _to);
    if (_watch) {
        // Events present both in a day file and in this run's log are matched on time, text and
        // value and kept once.
        auto key = [](const WatchEvent& e) { return std::tuple(e.timeMs, e.event, e.value); };
        std::set<std::tuple<qint64, QString, QString>> seen;
        for (const WatchEvent& e : _events)
            seen.insert(key(e));
        for (const WatchEvent& e : _watch->events().filtered(_address, {}))
            if (e.timeMs >= lookBack && e.timeMs <= _to && !seen.count(key(e)))
                _events.push_back(e);
    }
    // The stable sort keeps events of the same millisecond in the order they were gathered.
    std::stable_sort(_events.begin(), _events.end(),
                     [](const WatchEvent& x, const WatchEvent& y) { return x.timeMs < y.timeMs; });
}

// Alerts as bands from their start to their end (on the pane of what they are
// about), other events as marks; both at least a few pixels wide at any zoom.
void WatchTimelineView::refreshMarks()
{
    const double x0 = double(_from - _origin) / 1000.0;
    const double x1 = double(_to - _origin) / 1000.0;
    // Chart seconds per plot pixel of the RF pane, at least one pixel wide.
    const double perPx = (x1 - x0) / std::max<qreal>(1.0, _rf->plotRect().width());
    auto xOf = [this](qint64 t) { return double(t - _origin) / 1000.0; };
    std::vector<QvChartBand> rfBands;
    std::vector<QvChartBand> batteryBands;
    std::vector<QvChartMarker> marks;
    auto addBand = [&](AlertKind kind, const QString& label, double from, double to) {
        // Bands wholly outside the span are skipped.
        if (to < x0 || from > x1)
            return;
        // Example: three hours over 900 px is 12 s per pixel, so a 5 s alert is widened to 36 s.
        if (to - from < kMinBandPx * perPx)
            to = from + kMinBandPx * perPx;
        const QvChartBand band{from, to, bandColour(kind), label};
        (kind == AlertKind::batteryLow || kind == AlertKind::batteryCritical ? batteryBands : rfBands).push_back(band);
    };
    // Alerts started but not yet ended, by kind; try_emplace keeps the first start when a kind
    // starts twice.
    std::map<AlertKind, std::pair<qint64, QString>> open;
    for (const WatchEvent& e : _events) {
        if (const auto alert = alertOf(e.event)) {
            const auto [kind, started] = *alert;
            if (started) {
                open.try_emplace(kind, e.timeMs, e.event);
                continue;
            }
            // An end whose start lies before what was read: from the left edge.
            const auto o = open.find(kind);
            // An end without a start runs from the earlier of its own time and the span start.
            const qint64 from = o != open.end() ? o->second.first : std::min(e.timeMs, _from);
            // The band carries the start event's words, or the kind's start text when the start
            // was not read.
            addBand(kind, o != open.end() ? o->second.second : alertEventText(kind, true), xOf(from), xOf(e.timeMs));
            if (o != open.end())
                open.erase(o);
        } else if (e.event == kWatchingStopped || e.event == kWatchingResumed) {
            continue; // the gap between them is drawn from the samples
        } else if (e.timeMs >= _from && e.timeMs <= _to) {
            // Each other event in the span gets a mark at 93% of the RF pane's height.
            marks.push_back({QPointF(xOf(e.timeMs), kRfTop * 0.93), kMark});
            // A faint band behind the mark, starting one pixel before the event and kMarkBandPx
            // wide.
            rfBands.push_back({xOf(e.timeMs) - perPx, xOf(e.timeMs) - perPx + kMarkBandPx * perPx, kMarkBand, {}});
        }
    }
    // Alerts still open run to the right edge of the span.
    for (const auto& [kind, start] : open)
        addBand(kind, start.second, xOf(start.first), x1);
    // What nobody watched, on every pane: distinct from a drop-out, which was watched.
    std::vector<QvChartBand> gapBands;
    for (const auto& [from, to] : _gaps) {
        double a = xOf(from), b = xOf(to);
        if (b - a < kMinBandPx * perPx)
            b = a + kMinBandPx * perPx;
        gapBands.push_back({a, b, kGap, tr("not watched")}); // the chart writes it only where it fits
    }
    // Gap bands go before the alert bands in each list; the AF pane gets the gaps alone.
    rfBands.insert(rfBands.begin(), gapBands.begin(), gapBands.end());
    batteryBands.insert(batteryBands.begin(), gapBands.begin(), gapBands.end());
    _rf->setBands(rfBands);
    _rf->setMarkers(marks);
    _af->setBands(gapBands);
    _battery->setBands(batteryBands);
}

std::optional<QvChartTooltipItem> WatchTimelineView::tooltipAt(qint64 timeMs) const
{
    if (_samples.empty())
        return std::nullopt;
    // Needs _samples in time order; finds the first sample at or after the time.
    auto it = std::lower_bound(_samples.begin(), _samples.end(), timeMs,
                               [](const show_record::Sample& s, qint64 t) { return s.timeMs < t; });
    // Takes the nearer neighbour, or the last sample past the end. Example: samples at 1000 and
    // 2000 ms, pointer at 1400: 400 < 600, so the 1000 ms sample.
    if (it == _samples.end() || (it != _samples.begin() && timeMs - std::prev(it)->timeMs < it->timeMs - timeMs))
        it = std::prev(it);
    const show_record::Sample& s = *it;
    QStringList lines;
    lines << QDateTime::fromMSecsSinceEpoch(s.timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    lines << tr("RF A %1  RF B %2 dBuV").arg(s.rfDbuvA, 0, 'f', 1).arg(s.rfDbuvB, 0, 'f', 1);
    lines << (s.batteryLevel == show_record::kNoBattery ? tr("AF %1  no transmitter heard").arg(s.afLevel)
                                                        : tr("AF %1  Battery %2 blocks").arg(s.afLevel).arg(s.batteryLevel)) +
                 (s.isMute ? tr("  muted") : QString()) + (s.isOffline ? tr("  offline") : QString());
    // The events within reach of the pointer.
    const qint64 reach = qint64(QvLineChart::kTouchThreshold * double(_to - _from)
                                / std::max<qreal>(1.0, _rf->plotRect().width()));
    for (const WatchEvent& e : _events)
        if (std::abs(e.timeMs - s.timeMs) <= std::max<qint64>(reach, 500))
            lines << QDateTime::fromMSecsSinceEpoch(e.timeMs).toString(QStringLiteral("HH:mm:ss ")) + e.event +
                         (e.value.isEmpty() ? QString() : QStringLiteral(" ") + e.value);
    return QvChartTooltipItem{lines.join(QLatin1Char('\n')), Qt::white};
}

void WatchTimelineView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Palette and font changes can arrive before the charts exist.
    if (_rf && (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange))
        applyAxes();
}

// The loaded samples, so the export holds exactly the shown channel and span.
QByteArray WatchTimelineView::csvOfSpan() const { return timeline_csv::toCsv(_address, _samples); }

QString WatchTimelineView::exportCsvTo(const QString& path)
{
    // An empty string from qvSaveFileWhole means the file was written.
    const QString error = qvSaveFileWhole(path, csvOfSpan());
    if (error.isEmpty())
        QvSnackBar::showMessage(this, tr("Saved %1 samples to %2").arg(_samples.size()).arg(QDir::toNativeSeparators(path)),
                                kExportMessageMs);
    else
        QvSnackBar::showWarning(this, tr("Could not save %1: %2").arg(QDir::toNativeSeparators(path), error),
                                kExportMessageMs);
    return error;
}

qint64 WatchTimelineView::timeAtPixel(QvLineChart* chart, qreal x) const
{
    // The chart's x in seconds back to epoch milliseconds.
    return _origin + qint64(chart->xAtPixel(x) * 1000.0);
}

bool WatchTimelineView::eventFilter(QObject* watched, QEvent* e)
{
    auto* chart = qobject_cast<QvLineChart*>(watched);
    // Only the charts are filtered here; other objects go to the base class.
    if (!chart)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::Resize:
        // The least width of a band is in pixels of the plot.
        if (chart == _rf)
            refreshMarks();
        if (chart == _af)
            refreshAf();
        break;
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        // 120 units per notch; a positive count gives a factor below 1 and zooms in, a negative
        // one zooms out, and a purely horizontal wheel gives 0 and only is consumed.
        const double notches = w->angleDelta().y() / 120.0;
        if (notches != 0)
            zoom(std::pow(kWheelStep, notches), timeAtPixel(chart, w->position().x()));
        // Consumed so the chart does not also act on the wheel.
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
            _dragFrom = m->position();
            // The drag is measured from the span at the press, so repeated moves do not add up.
            _dragSpanFrom = _from;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (_dragFrom && (m->buttons() & Qt::LeftButton)) {
            const double msPerPx = double(_to - _from) / std::max(1.0, chart->plotRect().width());
            // Dragging right gives a negative shift, i.e. earlier times. Example: 60 s over 600 px
            // is 100 ms per pixel, so 50 px right moves the span 5 s back.
            const qint64 shift = qint64((_dragFrom->x() - m->position().x()) * msPerPx);
            const qint64 span = _to - _from;
            setSpan(_dragSpanFrom + shift, _dragSpanFrom + shift + span);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // Any released button ends the drag.
        _dragFrom.reset();
        break;
    default:
        break;
    }
    // Press, move and release still reach the chart, so its own pointer handling keeps working.
    return QWidget::eventFilter(watched, e);
}

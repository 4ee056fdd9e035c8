#include "views/watch_timeline_view.h"

#include "my_uikits/qv_line_chart.h"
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
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>

namespace {
constexpr qint64 kMinSpanMs = 2000;
constexpr double kWheelStep = 0.8; // one notch in
const QColor kRfA = QColor::fromRgba(0xFF4CAF50);
const QColor kRfB = QColor::fromRgba(0xFF42A5F5);
const QColor kAf = QColor::fromRgba(0xFFFFEB3B);
const QColor kBattery = QColor::fromRgba(0xFFFF9800);
const QColor kAlertBand = QColor(244, 67, 54, 70);
const QColor kBackground = QColor::fromRgba(0xFF20292C);

QString clockText(qint64 ms, qint64 spanMs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(spanMs <= 120000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}
} // namespace

WatchTimelineView::WatchTimelineView(const QString& databasePath, ShowWatch* watch, QWidget* parent)
    : QWidget(parent), _db(std::make_unique<ShowDatabase>(databasePath)), _watch(watch)
{
    setObjectName(QStringLiteral("WatchTimelineView"));
    _db->open();
    auto* column = new QVBoxLayout(this);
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

    auto makeChart = [this](double yMin, double yMax, const QString& unit) {
        auto* c = new QvLineChart(this);
        c->setBackgroundColor(kBackground);
        c->setGridVisible(true);
        c->setYRange(yMin, yMax);
        c->setPadding(QMargins(8, 8, 8, 4));
        QvChartAxisTitles left;
        left.reservedSize = 76;
        left.interval = (yMax - yMin) / 4;
        left.color = Qt::white;
        left.label = [unit](double v) { return QString::number(v, 'f', 0) + unit; };
        c->setLeftTitles(left);
        c->installEventFilter(this);
        return c;
    };
    _rf = makeChart(0, 60, QStringLiteral(" dBuV"));
    _levels = makeChart(0, 7, QString());
    column->addWidget(_rf, 3);
    column->addWidget(_levels, 2);

    auto tooltip = [this](const char* const* names, const QColor* colours, int decimals) {
        return [this, names, colours, decimals](int series, int, QPointF spot) -> std::optional<QvChartTooltipItem> {
            const qint64 t = _origin + qint64(spot.x() * 1000.0);
            return QvChartTooltipItem{QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss.zzz ")) +
                                          QString::fromLatin1(names[series]) + QStringLiteral(" ") +
                                          QString::number(spot.y(), 'f', decimals),
                                      colours[series]};
        };
    };
    static const char* const rfNames[] = {"RF A", "RF B"};
    static const QColor rfColours[] = {kRfA, kRfB};
    static const char* const levelNames[] = {"AF", "Battery"};
    static const QColor levelColours[] = {kAf, kBattery};
    _rf->setTooltipCallback(tooltip(rfNames, rfColours, 1));
    _levels->setTooltipCallback(tooltip(levelNames, levelColours, 0));

    connect(_channel, &QComboBox::currentIndexChanged, this, [this] {
        if (_channel->currentIndex() >= 0)
            setChannel(_channel->currentData().toInt());
    });
    connect(whole, &QPushButton::clicked, this, [this] { showWholeShow(); });
    connect(minute, &QPushButton::clicked, this, [this] { showLastMinute(); });
    connect(exportCsv, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export the shown span"),
                                                          QStringLiteral("timeline-%1.csv").arg(_address, 2, 10, QLatin1Char('0')),
                                                          tr("CSV files (*.csv)"));
        if (path.isEmpty())
            return;
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(csvOfSpan());
            f.commit();
        }
    });
    showWholeShow();
}

WatchTimelineView::~WatchTimelineView() = default;

void WatchTimelineView::refreshChannels()
{
    const QSignalBlocker block(_channel);
    _channel->clear();
    for (int a : _db->addresses(_from, _to))
        _channel->addItem(QStringLiteral("%1").arg(a, 2, 10, QLatin1Char('0')), a);
    const int at = _channel->findData(_address);
    if (at >= 0)
        _channel->setCurrentIndex(at);
    else if (_channel->count() > 0)
        _address = _channel->itemData(0).toInt();
}

void WatchTimelineView::showWholeShow()
{
    const auto shows = _db->shows();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (shows.empty()) {
        setSpan(now - 60000, now);
        return;
    }
    auto [from, to] = _db->showSpan(shows.back().id, now);
    // A recording whose clock ran ahead of this one (another computer's file) shows up to its last row.
    const qint64 last = _db->lastRowStart(from);
    if (last >= 0)
        to = std::max(to, last + ShowDatabase::kRowSpanMs);
    _origin = from;
    setSpan(from, to);
    refreshChannels();
    reload();
}

void WatchTimelineView::showLastMinute() { setSpan(_to - 60000, _to); }

void WatchTimelineView::setChannel(int address)
{
    _address = address;
    const int at = _channel->findData(address);
    if (at >= 0 && at != _channel->currentIndex()) {
        const QSignalBlocker block(_channel);
        _channel->setCurrentIndex(at);
    }
    reload();
}

void WatchTimelineView::setSpan(qint64 fromMs, qint64 toMs)
{
    if (toMs - fromMs < kMinSpanMs)
        toMs = fromMs + kMinSpanMs;
    _from = fromMs;
    _to = toMs;
    if (_origin == 0 || _origin > _from)
        _origin = _from;
    reload();
}

void WatchTimelineView::zoom(double factor, qint64 anchorMs)
{
    const double span = double(_to - _from) * factor;
    const double share = double(anchorMs - _from) / double(std::max<qint64>(1, _to - _from));
    const qint64 from = anchorMs - qint64(span * share);
    setSpan(from, from + std::max<qint64>(kMinSpanMs, qint64(span)));
}

void WatchTimelineView::scroll(qint64 deltaMs) { setSpan(_from + deltaMs, _to + deltaMs); }

void WatchTimelineView::reload()
{
    if (!_rf)
        return;
    QElapsedTimer clock;
    clock.start();
    _samples = _address > 0 ? _db->read(_address, _from, _to) : std::vector<show_record::Sample>{};
    _lastQueryMs = double(clock.nsecsElapsed()) / 1e6;

    auto a = std::make_shared<std::vector<QPointF>>();
    auto b = std::make_shared<std::vector<QPointF>>();
    auto af = std::make_shared<std::vector<QPointF>>();
    auto bat = std::make_shared<std::vector<QPointF>>();
    for (auto* v : {a.get(), b.get(), af.get(), bat.get()})
        v->reserve(_samples.size());
    for (const auto& s : _samples) {
        const double x = double(s.timeMs - _origin) / 1000.0;
        a->emplace_back(x, s.rfDbuvA);
        b->emplace_back(x, s.rfDbuvB);
        af->emplace_back(x, s.afLevel);
        bat->emplace_back(x, s.batteryLevel);
    }
    const double x0 = double(_from - _origin) / 1000.0;
    const double x1 = double(_to - _origin) / 1000.0;
    const qint64 span = _to - _from;
    for (auto* c : {_rf, _levels}) {
        c->setXRange(x0, x1);
        QvChartAxisTitles bottom;
        bottom.reservedSize = c == _levels ? 22 : 0;
        bottom.interval = (x1 - x0) / 6;
        bottom.color = Qt::white;
        const qint64 origin = _origin;
        bottom.label = [origin, span](double x) { return clockText(origin + qint64(x * 1000.0), span); };
        c->setBottomTitles(bottom);
    }
    _rf->setSeries({{a, kRfA, 1.2, {}}, {b, kRfB, 1.2, {}}});
    _levels->setSeries({{af, kAf, 1.2, {}}, {bat, kBattery, 1.5, {}}});

    // The channel's alerts as bands from start to end, other events as marks on the RF line.
    std::vector<QvChartBand> bands;
    std::vector<QvChartMarker> marks;
    if (_watch) {
        std::map<QString, qint64> open;
        const auto events = _watch->events().filtered(_address, {});
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            const double x = double(it->timeMs - _origin) / 1000.0;
            if (it->kind == WatchEventKind::alert || it->kind == WatchEventKind::online) {
                const bool ends = it->event.endsWith(QStringLiteral("ended")) || it->event == QStringLiteral("RF back")
                                  || it->event == QStringLiteral("antenna back") || it->event == QStringLiteral("online");
                if (!ends) {
                    open[it->event] = it->timeMs;
                    continue;
                }
                for (auto o = open.begin(); o != open.end(); ++o) {
                    bands.push_back({double(o->second - _origin) / 1000.0, x, kAlertBand, o->first});
                    open.erase(o);
                    break;
                }
            } else if (it->timeMs >= _from && it->timeMs <= _to) {
                marks.push_back({QPointF(x, 55), Qt::white});
            }
        }
        for (const auto& [event, at] : open)
            bands.push_back({double(at - _origin) / 1000.0, x1, kAlertBand, event});
    }
    _rf->setBands(bands);
    _rf->setMarkers(marks);
    _spanLabel->setText(QStringLiteral("  %1 – %2  (%3 samples)")
                            .arg(QDateTime::fromMSecsSinceEpoch(_from).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                 QDateTime::fromMSecsSinceEpoch(_to).toString(QStringLiteral("HH:mm:ss")))
                            .arg(_samples.size()));
}

QByteArray WatchTimelineView::csvOfSpan() const { return timeline_csv::toCsv(_address, _samples); }

qint64 WatchTimelineView::timeAtPixel(QvLineChart* chart, qreal x) const
{
    return _origin + qint64(chart->xAtPixel(x) * 1000.0);
}

bool WatchTimelineView::eventFilter(QObject* watched, QEvent* e)
{
    auto* chart = qobject_cast<QvLineChart*>(watched);
    if (!chart)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        const double notches = w->angleDelta().y() / 120.0;
        if (notches != 0)
            zoom(std::pow(kWheelStep, notches), timeAtPixel(chart, w->position().x()));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
            _dragFrom = m->position();
            _dragSpanFrom = _from;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (_dragFrom && (m->buttons() & Qt::LeftButton)) {
            const double msPerPx = double(_to - _from) / std::max(1.0, chart->plotRect().width());
            const qint64 shift = qint64((_dragFrom->x() - m->position().x()) * msPerPx);
            const qint64 span = _to - _from;
            setSpan(_dragSpanFrom + shift, _dragSpanFrom + shift + span);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        _dragFrom.reset();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

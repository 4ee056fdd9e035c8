/*
 * Supplies the watch widgets, each listening to ShowWatch and rebuilding its view in refresh() or
 * reload(). A counter button follows the number of shown alerts and opens the event log. A status
 * label lists channels not being read and any recording problem. The event log panel shows
 * ShowWatch's events as a filtered table, with buttons for a new show, the timeline and
 * thresholds. The thresholds dialog edits AlertThresholds. The panel folds bursts of events into
 * one delayed reload, and the thresholds dialog will not close on OK while problem() reports
 * anything.
 */
#include "views/watch_panels.h"

#include "views/watch_timeline_view.h"
#include "watch/event_log.h"
#include "watch/show_recorder.h"
#include "watch/show_watch.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <set>
#include <utility>

namespace {
constexpr int kCounterHeight = 28;
constexpr int kReasonWidth = 420;
constexpr int kPanelWidth = 760;
constexpr int kPanelHeight = 520;
// Many events in one burst (a rescan, 64 channels going offline) cost one reload.
constexpr int kReloadDelayMs = 100;
// Rows past this count are left out of the table; which events they are depends on the order
// filtered() returns.
constexpr int kMaxRows = 5000;

// The enum value doubles as the kind combo's item data, so the switch covers each kind offered
// there; any other value gives an empty string.
QString kindText(WatchEventKind k)
{
    switch (k) {
    case WatchEventKind::alert:
        return QObject::tr("Alerts");
    case WatchEventKind::online:
        return QObject::tr("Offline / online");
    case WatchEventKind::mute:
        return QObject::tr("Mute");
    case WatchEventKind::write:
        return QObject::tr("Changes");
    }
    return {};
}
} // namespace

// ---------------------------------------------------------------- counter

WatchAlertCounter::WatchAlertCounter(ProviderContainer& ref, QWidget* parent)
    : QPushButton(parent), _ref(ref), _watch(ref.notifier(gShowWatchProvider))
{
    setObjectName(QStringLiteral("WatchAlertCounter"));
    setFixedHeight(kCounterHeight);
    setCursor(Qt::PointingHandCursor);
    // Any ShowWatch notification recounts, but refresh() returns early when the count is
    // unchanged, so the button is restyled only on a real change.
    _sub = _watch.listen([this](int) { refresh(); });
    connect(this, &QPushButton::clicked, this, [this] {
        // Each click makes a new panel over the top-level window that is deleted on close, so
        // several panels can be open at once.
        auto* panel = new WatchEventLogPanel(_watch, window());
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->show();
    });
    refresh();
}

void WatchAlertCounter::refresh()
{
    const int n = _watch.shownAlertCount();
    if (n == _count)
        return;
    _count = n;
    setText(tr("Alerts %1").arg(n));
    setToolTip((n == 1 ? tr("1 channel with an alert badge.") : tr("%1 channels with an alert badge.").arg(n))
               + QLatin1Char(' ') + tr("Click to open the event log."));
    // The border takes the alert colour when there are alerts, grey otherwise. The appended second
    // rule fills the background with the alert colour, overriding "transparent" because it comes
    // later in the sheet.
    const QString colour = n > 0 ? kAlertColour.name() : QStringLiteral("#5f6b6e");
    setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 4px; padding: 0 10px;"
                                 " background: transparent; font-weight: %3; }")
                      .arg(n > 0 ? QStringLiteral("#ffffff") : QStringLiteral("#b0b8ba"), colour,
                           n > 0 ? QStringLiteral("bold") : QStringLiteral("normal")) +
                  (n > 0 ? QStringLiteral("QPushButton { background: %1; }").arg(kAlertColour.name()) : QString()));
}

// ---------------------------------------------------------------- status

WatchStatusLabel::WatchStatusLabel(ProviderContainer& ref, QWidget* parent)
    : QLabel(parent), _watch(ref.notifier(gShowWatchProvider))
{
    setObjectName(QStringLiteral("WatchStatusLabel"));
    setTextFormat(Qt::RichText);
    _sub = _watch.listenStatus([this] { refresh(); });
    refresh();
}

void WatchStatusLabel::refresh()
{
    QStringList parts, tips;
    const auto& blind = _watch.notWatched();
    if (!blind.empty()) {
        parts << QStringLiteral("<span style='color:%1'>%2</span>")
                     .arg(kBlindColour.name(), blind.size() == 1 ? tr("Not watching 1 channel") : tr("Not watching %1 channels").arg(blind.size()));
        QStringList addresses;
        // Each address is zero-padded to two digits for the tooltip, so 5 shows as "05".
        for (int a : blind)
            addresses << QStringLiteral("%1").arg(a, 2, 10, QLatin1Char('0'));
        tips << tr("Not being read, so no alert can start: %1 (polling is paused by a dialog, another page "
                   "or a measurement)")
                    .arg(addresses.join(QStringLiteral(", ")));
    }
    const QString problem = _watch.recordingProblem();
    if (!problem.isEmpty()) {
        // The reason in short where the operator looks, whole in the tooltip.
        const QString reason = fontMetrics().elidedText(problem, Qt::ElideRight, kReasonWidth);
        parts << QStringLiteral("<span style='color:%1'><b>%2</b> %3</span>")
                     .arg(kNotRecordingColour.name(), tr("Not recording:"), reason.toHtmlEscaped());
        tips << tr("Not recording: %1").arg(problem);
    }
    const QString notice = _watch.recordingNotice();
    // A notice reaches only the tooltip, so a notice on its own leaves the label hidden.
    if (!notice.isEmpty())
        tips << notice;
    setText(parts.join(QStringLiteral("&nbsp;&nbsp;")));
    setToolTip(tips.join(QLatin1Char('\n')));
    // The label hides when there is neither a blind channel nor a recording problem.
    setVisible(!parts.isEmpty());
}

// ---------------------------------------------------------------- event log

WatchEventLogPanel::WatchEventLogPanel(ShowWatch& watch, QWidget* parent) : QDialog(parent), _watch(watch)
{
    setObjectName(QStringLiteral("WatchEventLogPanel"));
    setWindowTitle(tr("Event log"));
    resize(kPanelWidth, kPanelHeight);
    auto* column = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(tr("Channel"), this));
    _address = new QComboBox(this);
    // Data -1 stands for "All" in both combos; reload() turns any negative value into no filter.
    _address->addItem(tr("All"), -1);
    filters->addWidget(_address);
    filters->addSpacing(12);
    filters->addWidget(new QLabel(tr("Kind"), this));
    _kind = new QComboBox(this);
    _kind->addItem(tr("All"), -1);
    for (auto k : {WatchEventKind::alert, WatchEventKind::online, WatchEventKind::mute, WatchEventKind::write})
        _kind->addItem(kindText(k), int(k));
    filters->addWidget(_kind);
    filters->addStretch(1);
    auto* newShow = new QPushButton(tr("New show…"), this);
    newShow->setObjectName(QStringLiteral("WatchNewShow"));
    newShow->setEnabled(_watch.recorder() != nullptr);
    filters->addWidget(newShow);
    auto* timeline = new QPushButton(tr("Timeline…"), this);
    timeline->setObjectName(QStringLiteral("WatchTimelineButton"));
    const QString problem = _watch.recordingProblem();
    // A new show needs only a recorder, but the timeline also needs the recorder's file to have
    // opened.
    timeline->setEnabled(_watch.recorder() != nullptr && !_watch.recorder()->openFailed());
    if (!timeline->isEnabled())
        timeline->setToolTip(problem.isEmpty() ? tr("Nothing is recorded in this console")
                                               : tr("Not recording: %1").arg(problem));
    filters->addWidget(timeline);
    auto* thresholds = new QPushButton(tr("Thresholds…"), this);
    thresholds->setObjectName(QStringLiteral("WatchThresholdsButton"));
    filters->addWidget(thresholds);
    column->addLayout(filters);

    _table = new QTableWidget(0, 5, this);
    _table->setHorizontalHeaderLabels({tr("Time"), tr("Address"), tr("Name"), tr("Event"), tr("Value")});
    _table->verticalHeader()->hide();
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->setColumnWidth(0, 200);
    _table->setColumnWidth(1, 70);
    _table->setColumnWidth(2, 110);
    _table->setColumnWidth(3, 160);
    column->addWidget(_table, 1);

    connect(_address, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(_kind, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(thresholds, &QPushButton::clicked, this, [this] {
        // The dialog is modal and lives on the stack; thresholds change only on OK, taken from
        // values().
        WatchThresholdsDialog d(_watch, this);
        if (d.exec() == QDialog::Accepted)
            _watch.setThresholds(d.values());
    });
    connect(timeline, &QPushButton::clicked, this, [this] {
        if (!_watch.recorder())
            return;
        auto* d = new QDialog(this);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setWindowTitle(tr("Timeline"));
        d->resize(1000, 560);
        auto* l = new QVBoxLayout(d);
        auto* view = new WatchTimelineView(_watch.recorder()->path(), &_watch, d);
        const int a = _address->currentData().toInt();
        // Only a positive address is passed, so "All" (-1) opens the timeline on no single
        // channel.
        if (a > 0)
            view->setChannel(a);
        l->addWidget(view);
        d->show();
    });
    connect(newShow, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("New show"), tr("Name of the new show"), QLineEdit::Normal,
                                                   QString(), &ok);
        // Cancel creates nothing; an empty name falls back to "Show".
        if (ok)
            _watch.newShow(name.isEmpty() ? tr("Show") : name);
    });
    _sub = _watch.events().listen([this] {
        // std::exchange sets the flag and returns its old value. While a reload is queued, later
        // events join it, so 64 events inside 100 ms cost one reload.
        if (std::exchange(_reloadQueued, true))
            return;
        // The timer's context is the panel, so a queued reload is dropped if the panel is
        // destroyed first.
        QTimer::singleShot(kReloadDelayMs, this, [this] {
            _reloadQueued = false;
            reload();
        });
    });
    reload();
}

void WatchEventLogPanel::setFilter(std::optional<int> address, std::optional<int> kind)
{
    // Addresses are refreshed first so an address that has events can be found. An unknown address
    // or kind gives findData -1, which max() turns into index 0, "All".
    refreshAddresses();
    _address->setCurrentIndex(std::max(0, _address->findData(address.value_or(-1))));
    _kind->setCurrentIndex(std::max(0, _kind->findData(kind.value_or(-1))));
    reload();
}

void WatchEventLogPanel::refreshAddresses()
{
    std::set<int> seen;
    // The list only grows: an address whose events are gone stays in the combo.
    for (const auto& e : _watch.events().all())
        seen.insert(e.address);
    for (int a : seen)
        if (_address->findData(a) < 0) {
            // In address order after "All".
            int at = 1;
            // Inserts in ascending order after "All". With items All, 03, 12 and new address 7,
            // the loop stops at index 2, before 12.
            while (at < _address->count() && _address->itemData(at).toInt() < a)
                ++at;
            _address->insertItem(at, QStringLiteral("%1").arg(a, 2, 10, QLatin1Char('0')), a);
        }
}

void WatchEventLogPanel::reload()
{
    refreshAddresses();
    const int a = _address->currentData().toInt();
    const int k = _kind->currentData().toInt();
    const auto events = _watch.events().filtered(a < 0 ? std::nullopt : std::optional(a),
                                                 k < 0 ? std::nullopt : std::optional(WatchEventKind(k)));
    const int rows = std::min<int>(int(events.size()), kMaxRows);
    // Painting is suspended while the cells are filled, so the table repaints once instead of once
    // per cell.
    _table->setUpdatesEnabled(false);
    _table->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const WatchEvent& e = events[size_t(r)];
        // The time is cut to the first 23 characters of the ISO text, with its 'T' separator
        // turned into a space.
        const QStringList cells = {event_csv::isoLocalTime(e.timeMs).left(23).replace(QLatin1Char('T'), QLatin1Char(' ')),
                                   QStringLiteral("%1").arg(e.address, 2, 10, QLatin1Char('0')), e.name, e.event,
                                   e.value};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = _table->item(r, c);
            // Items are reused across reloads and created only for cells that did not exist yet;
            // setRowCount above drops rows when the list shrinks.
            if (!item) {
                item = new QTableWidgetItem;
                _table->setItem(r, c, item);
            }
            item->setText(cells[c]);
        }
    }
    _table->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- thresholds

WatchThresholdsDialog::WatchThresholdsDialog(ShowWatch& watch, QWidget* parent) : QDialog(parent), _watch(watch)
{
    setObjectName(QStringLiteral("WatchThresholdsDialog"));
    setWindowTitle(tr("Alert thresholds"));
    const AlertThresholds& t = _watch.thresholds();
    auto* form = new QFormLayout(this);
    auto spin = [this](int min, int max, int value) {
        auto* s = new QSpinBox(this);
        s->setRange(min, max);
        s->setValue(value);
        return s;
    };
    // Millisecond fields are shown in seconds with one decimal; `max` is in the spin box's own
    // unit, seconds or dB.
    auto seconds = [this](double value, double max, const QString& suffix = QStringLiteral(" s")) {
        auto* s = new QDoubleSpinBox(this);
        s->setDecimals(1);
        s->setRange(0, max);
        s->setSuffix(suffix);
        s->setValue(value);
        return s;
    };
    // Battery thresholds count level blocks from 0 to 5.
    _batteryLow = spin(0, 5, t.batteryLowBlocks);
    _batteryCritical = spin(0, 5, t.batteryCriticalBlocks);
    _batteryHold = seconds(t.batteryHoldMs / 1000.0, 3600);
    _rfDropOut = seconds(t.rfDropOutMs / 1000.0, 3600);
    _rfRecent = seconds(t.rfRecentMs / 1000.0, 3600);
    _antennaGap = seconds(t.antennaGapDb, 60, QStringLiteral(" dB"));
    _antennaHold = seconds(t.antennaHoldMs / 1000.0, 3600);
    _offlineHold = seconds(t.offlineHoldMs / 1000.0, 3600);
    _rfBack = seconds(t.rfBackDb, 20, QStringLiteral(" dB"));
    _rfBackHold = seconds(t.rfBackHoldMs / 1000.0, 3600);
    form->addRow(tr("Battery low at blocks or less"), _batteryLow);
    form->addRow(tr("Battery critical at blocks or less"), _batteryCritical);
    form->addRow(tr("Battery alert after"), _batteryHold);
    form->addRow(tr("RF drop-out after"), _rfDropOut);
    form->addRow(tr("... when RF was heard within"), _rfRecent);
    form->addRow(tr("RF back at more than the squelch plus"), _rfBack);
    form->addRow(tr("... for"), _rfBackHold);
    form->addRow(tr("Antenna silent at a gap of more than"), _antennaGap);
    form->addRow(tr("Antenna alert after"), _antennaHold);
    form->addRow(tr("Offline alert after"), _offlineHold);
    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("WatchThresholdsError"));
    _error->setStyleSheet(QStringLiteral("color: #f44336;"));
    _error->setWordWrap(true);
    _error->hide();
    form->addRow(_error);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

AlertThresholds WatchThresholdsDialog::values() const
{
    AlertThresholds t;
    t.batteryLowBlocks = _batteryLow->value();
    t.batteryCriticalBlocks = _batteryCritical->value();
    // Seconds go back to milliseconds rounded to nearest, so 2.5 s becomes 2500. dB values are
    // copied as they are, and the whole set passes through sane() before it is returned.
    t.batteryHoldMs = int(std::lround(_batteryHold->value() * 1000));
    t.rfDropOutMs = int(std::lround(_rfDropOut->value() * 1000));
    t.rfRecentMs = int(std::lround(_rfRecent->value() * 1000));
    t.antennaGapDb = _antennaGap->value();
    t.antennaHoldMs = int(std::lround(_antennaHold->value() * 1000));
    t.offlineHoldMs = int(std::lround(_offlineHold->value() * 1000));
    t.rfBackDb = _rfBack->value();
    t.rfBackHoldMs = int(std::lround(_rfBackHold->value() * 1000));
    return t.sane();
}

QString WatchThresholdsDialog::problem() const
{
    // Checks run in order and only the first failing message is returned; critical 3 with low 2 is
    // refused.
    if (_batteryCritical->value() > _batteryLow->value())
        return tr("Battery critical (%1 blocks or less) cannot be above battery low (%2 blocks or less): "
                  "lower critical or raise low.")
            .arg(_batteryCritical->value())
            .arg(_batteryLow->value());
    // RF must have been heard within at least the drop-out time: drop-out 5.0 s with recent 3.0 s
    // is refused, while equal values pass.
    if (_rfRecent->value() < _rfDropOut->value())
        return tr("RF must have been heard within at least the drop-out time (%1 s).").arg(_rfDropOut->value(), 0, 'f', 1);
    return {};
}

void WatchThresholdsDialog::accept()
{
    // OK with a problem keeps the dialog open and shows the message; Cancel goes to reject()
    // without any check.
    const QString p = problem();
    _error->setText(p);
    _error->setVisible(!p.isEmpty());
    if (p.isEmpty())
        QDialog::accept();
    else
        adjustSize(); // room for the whole message
}

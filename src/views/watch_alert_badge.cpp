/*
 * Shows one channel's alert state on its host widget as a pill-shaped badge plus a separate
 * AlertFrame border, both children of the host. refresh() reads the shown alert, its pending flag
 * and the watched flag from ShowWatch for the current address. From these it decides visibility,
 * tooltip, cursor and mouse transparency, then calls place() to size and position both widgets. It
 * runs at construction, on each ShowWatch notification for this address or a negative one, and on
 * each address change. Host resizes reach place() through an event filter, and a left click on a
 * shown alert acknowledges that kind.
 */
#include "views/watch_alert_badge.h"

#include "watch/show_watch.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The frame: a border drawn over the host, blind to the mouse.
class AlertFrame : public QWidget {
public:
    // The frame spans the whole host, so it must neither take clicks nor paint a background, or it
    // would cover the host's own widgets.
    explicit AlertFrame(QWidget* host) : QWidget(host)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setLook(QColor colour, bool solid)
    {
        _colour = colour;
        _solid = solid;
        update();
    }

protected:
    // The pen is centred on the path, so the rect is pulled in by half the pen width on every
    // side. With kFrameWidth 3 that is 1.5 px, which keeps the whole stroke inside the widget.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(_colour, WatchAlertBadge::kFrameWidth, _solid ? Qt::SolidLine : Qt::DashLine);
        p.setPen(pen);
        const qreal half = WatchAlertBadge::kFrameWidth / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 6, 6);
    }

private:
    QColor _colour;
    bool _solid = true;
};

// Urgent kinds are painted in kUrgent; every other alert kind is painted in kWarning.
bool urgent(AlertKind k)
{
    return k == AlertKind::offline || k == AlertKind::rfDropOut || k == AlertKind::batteryCritical;
}

} // namespace

WatchAlertBadge* WatchAlertBadge::attach(QWidget* host, ProviderContainer& ref, int address)
{
    return new WatchAlertBadge(host, ref.notifier(gShowWatchProvider), address);
}

// Starts from the cell's current value; each later change goes through setAddress, which ignores a
// repeated address.
WatchAlertBadge* WatchAlertBadge::attach(QWidget* host, ProviderContainer& ref, StateCell<int>& address)
{
    auto* badge = attach(host, ref, address.value());
    badge->_addressSub = address.listen([badge](const int&, const int& next) { badge->setAddress(next); });
    return badge;
}

WatchAlertBadge::WatchAlertBadge(QWidget* host, ShowWatch& watch, int address)
    : QWidget(host), _watch(watch), _address(address)
{
    setObjectName(QStringLiteral("WatchAlertBadge"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Click when seen"));
    // The frame is a sibling of the badge under the host, not its child, so it can span the whole
    // host while the badge stays small.
    _frame = new AlertFrame(host);
    _frame->setObjectName(QStringLiteral("WatchAlertFrame"));
    hide();
    _frame->hide();
    // Watching the host's events lets place() rerun on every host resize.
    host->installEventFilter(this);
    _sub = _watch.listen([this](int a) {
        if (a == _address || a < 0)
            refresh();
    });
    // Both widgets start hidden; this first refresh decides which of them shows.
    refresh();
}

void WatchAlertBadge::setNotWatchedTop(int y)
{
    _notWatchedTop = y;
    // A hidden badge is skipped here because refresh() places it when it shows it.
    if (!isHidden())
        place();
}

void WatchAlertBadge::setAddress(int address)
{
    if (address == _address)
        return;
    _address = address;
    refresh();
}

QString WatchAlertBadge::text() const
{
    // An alert's text wins over "NOT WATCHED"; the text is empty when neither applies.
    if (_kind)
        return alertBadgeText(*_kind);
    return _notWatched ? tr("NOT WATCHED") : QString();
}

QColor WatchAlertBadge::colour() const
{
    if (!_kind)
        return kNotWatched;
    return urgent(*_kind) ? kUrgent : kWarning;
}

void WatchAlertBadge::refresh()
{
    const auto kind = _watch.shownAlert(_address);
    const bool pending = _watch.hasPending(_address);
    const bool notWatched = !_watch.isWatched(_address);
    const bool visible = kind || notWatched;
    // Nothing changes only when all three values match and the current visibility already agrees;
    // isHidden() != visible is true exactly then.
    if (kind == _kind && pending == _pending && notWatched == _notWatched && isHidden() != visible)
        return;
    _kind = kind;
    _pending = pending;
    _notWatched = notWatched;
    setVisible(visible);
    // The frame is shown for alerts only, never for "NOT WATCHED".
    _frame->setVisible(bool(_kind));
    setToolTip(_kind ? tr("Click when seen")
                     : tr("Not watched: this channel is not being read (polling is paused or stopped), "
                          "so no alert can start"));
    setCursor(_kind ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Only an alert is clicked away; "NOT WATCHED" lets clicks through to what it covers.
    setAttribute(Qt::WA_TransparentForMouseEvents, !_kind);
    if (visible) {
        place();
        raise();
    }
    if (_kind) {
        // Seen but still going on: the frame turns to dashes.
        static_cast<AlertFrame*>(_frame.data())->setLook(colour(), _pending);
        // The frame covers the whole host, so the badge is raised again after it to stay on top of
        // the frame.
        place();
        raise();
        _frame->raise();
        raise();
    }
    update();
}

void WatchAlertBadge::place()
{
    auto* host = parentWidget();
    if (!host)
        return;
    // The width is the text width plus 10 px of padding, never below kMinWidth; text 60 px wide
    // gives 70.
    const int w = std::max(kMinWidth, fontMetrics().horizontalAdvance(text()) + 10);
    // Only "NOT WATCHED" on a host that set a height is centred there. Alerts always take the
    // top-right corner, kept kInset + kFrameWidth (6 px) inside the frame.
    if (!_kind && _notWatchedTop >= 0)
        setGeometry((host->width() - w) / 2, _notWatchedTop, w, kHeight);
    else
        setGeometry(host->width() - w - kInset - kFrameWidth, kInset + kFrameWidth, w, kHeight);
    _frame->setGeometry(host->rect());
}

bool WatchAlertBadge::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parentWidget() && e->type() == QEvent::Resize)
        place();
    // The event is not consumed, so the host still handles its own resize.
    return QWidget::eventFilter(watched, e);
}

void WatchAlertBadge::paintEvent(QPaintEvent*)
{
    if (!_kind && !_notWatched)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colour();
    // A pending alert is a filled pill with black text; once acknowledged it is only outlined in
    // its colour.
    if (_kind && _pending) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
    } else {
        p.setPen(QPen(c, 1.5));
        // "NOT WATCHED" may stand over meters: a dark ground keeps it readable there.
        p.setBrush(_kind ? QBrush(Qt::NoBrush) : QBrush(QColor(0x19, 0x1C, 0x1D, 235)));
    }
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    QFont f = font();
    f.setBold(true);
    // With kHeight 18 the text is 12 px high.
    f.setPixelSize(kHeight - 6);
    p.setFont(f);
    p.setPen(_kind && _pending ? kText : c);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void WatchAlertBadge::mouseReleaseEvent(QMouseEvent* e)
{
    // Only what the badge shows is seen: an alert behind it comes up next.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _kind)
        _watch.acknowledge(_address, *_kind);
}

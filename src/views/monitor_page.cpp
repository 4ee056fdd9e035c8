/*
 * The Monitor page shows one strip per selected channel in a scrolling, reorderable wrap, with two
 * floating buttons and an end drawer that holds a multi-select scanner. The monitor notifier's
 * selected address list drives the strips: its listener rebuilds the wrap and refreshes the sort
 * icon, and a drag in the wrap writes the new order back to the notifier and switches sorting to
 * manual. The drawer animates a 0..1 shown value that both places its panel and darkens its scrim.
 * An application-wide event filter, installed only while the page is visible, turns mouse movement
 * into showing the buttons and restarting their hide timer.
 */
#include "views/monitor_page.h"

#include "l10n/app_localizations.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "providers/vorel_providers.h"
#include "utils/time_scale.h"
#include "utils/vorel_helper.h"
#include "views/monitor_channel_widget.h"
#include "views/receiver_scanner_view.h"
#include "views/reorderable_wrap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The 24-px material-style icons of the two floating buttons, drawn here so
// that they follow the button's text colour.
QIcon checkBoxIcon(bool checked, const QColor& colour)
{
    // A 48×48 pixmap at device pixel ratio 2 is a 24-pixel logical icon, so every coordinate below
    // is in the 24-unit space and stays sharp on high-density screens.
    QPixmap pm(48, 48);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(3.5, 3.5, 17, 17);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(box, 2, 2);
        // darker(500) divides the colour's brightness by five, so the tick stands out dark on the
        // filled box.
        QPen tick(VorelColors::kOnPrimaryContainer.darker(500), 2.4);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        QPainterPath path;
        path.moveTo(7.5, 12.2);
        path.lineTo(10.6, 15.3);
        path.lineTo(16.8, 8.8);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    } else {
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on the path, so shrinking the box by 1 on each side keeps the 2-wide
        // outline's outer edge at 3.5..20.5, the same bounds as the filled box when checked.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    return QIcon(pm);
}

QIcon ballotIcon(const QColor& colour)
{
    QPixmap pm(48, 48);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    // Two bars on the right and two small squares on the left inside the frame.
    p.drawRect(QRectF(12, 7.5, 6, 1.8));
    p.drawRect(QRectF(12, 14.5, 6, 1.8));
    p.drawRect(QRectF(6.5, 6.5, 3.6, 3.6));
    p.drawRect(QRectF(6.5, 13.5, 3.6, 3.6));
    return QIcon(pm);
}

} // namespace

// ------------------------------------------------------------ MonitorEndDrawer

MonitorEndDrawer::MonitorEndDrawer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MonitorEndDrawer"));
    // Strong focus lets the drawer receive Escape once open() has focused it.
    setFocusPolicy(Qt::StrongFocus);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("MonitorEndDrawerPanel"));
    // The panel fills itself opaquely so the translucent scrim that the drawer paints does not
    // show through it.
    _panel->setAutoFillBackground(true);
    QPalette pal = _panel->palette();
    pal.setColor(QPalette::Window, VorelColors::kSurface);
    _panel->setPalette(pal);
    auto* panelLayout = new QVBoxLayout(_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    _slide = new QVariantAnimation(this);
    _slide->setDuration(kSlideMs);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step moves the panel and repaints the scrim through place().
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toReal()); });
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        // Only a finished close hides the widget, so a closed drawer stops covering the page and
        // catching clicks.
        if (!_open)
            hide();
    });
    hide();
}

void MonitorEndDrawer::setPanelContent(QWidget* content)
{
    // Content is reparented into the panel.
    content->setParent(_panel);
    _panel->layout()->addWidget(content);
}

void MonitorEndDrawer::open()
{
    // Repeated calls are no-ops, so openedChanged fires only on a real change.
    if (_open)
        return;
    _open = true;
    // The drawer covers the whole parent, so the scrim darkens and catches clicks across the page;
    // the page's resizeEvent keeps this geometry while the drawer is visible.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    _slide->stop();
    // Starting from the current _shown lets a reopen during a closing slide continue from where
    // the panel is, for example 0.4 → 1.0 over the full kSlideMs.
    _slide->setStartValue(_shown);
    _slide->setEndValue(1.0);
    _slide->start();
    emit openedChanged(true);
}

void MonitorEndDrawer::close()
{
    if (!_open)
        return;
    // The widget stays visible while the panel slides out; the finished handler hides it.
    _open = false;
    _slide->stop();
    _slide->setStartValue(_shown);
    _slide->setEndValue(0.0);
    _slide->start();
    emit openedChanged(false);
}

void MonitorEndDrawer::place(qreal shown)
{
    _shown = shown;
    // The panel is at most the drawer's width; at width 1000 and shown 0.5 it is 386 wide at x =
    // 1000 − 193 = 807, half off the right edge.
    const int w = std::min(kWidth, width());
    _panel->setGeometry(width() - qRound(w * shown), 0, w, height());
    update();
}

void MonitorEndDrawer::resizeEvent(QResizeEvent*) { place(_shown); }

void MonitorEndDrawer::paintEvent(QPaintEvent*)
{
    // The scrim darkens the page as the panel slides in.
    QPainter p(this);
    // Alpha scales from 0 when closed to 0x8A when fully open.
    p.fillRect(rect(), QColor(0, 0, 0, qRound(0x8A * _shown)));
}

void MonitorEndDrawer::mousePressEvent(QMouseEvent* e)
{
    // Presses the panel leaves unhandled also reach here, so the geometry test keeps them from
    // closing the drawer; only presses on the scrim do.
    if (!_panel->geometry().contains(e->position().toPoint()))
        close();
}

void MonitorEndDrawer::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ----------------------------------------------------------------- MonitorPage

MonitorPage::MonitorPage(ProviderContainer& ref, QWidget* parent) : QWidget(parent), _ref(ref)
{
    setObjectName(QStringLiteral("MonitorPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Body: the strips in a vertically scrolling area at least as large as the page.
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("MonitorBody"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget with the horizontal bar off makes the wrap take the viewport's width and
    // reflow its strips onto new lines.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _wrap = new QvReorderableWrap;
    _wrap->setObjectName(QStringLiteral("MonitorStrips"));
    _wrap->setItemMargins(kItemMargin, kItemMargin);
    // Keys are addresses formatted by VorelHelper::toStringAddress and parsed back with toInt, so
    // that format must stay readable by toInt.
    _wrap->setFactory([this](const QString& key) -> QWidget* {
        return new MonitorChannelWidget(_ref, key.toInt());
    });
    _wrap->onReorder = [this](int from, int to) { onReorder(from, to); };
    _scroll->setWidget(_wrap);
    layout->addWidget(_scroll);

    // The floating buttons stand over the body.
    const AppLocalizations& l10n = AppLocalizations::of();
    _sortButton = VorelButtonFactory::buildOutlinedButton(
        l10n.sortByAddress(), checkBoxIcon(true, VorelColors::highlight()),
        [this] { _ref.notifier(gMonitorProvider).setSortBy(MonitorSortBy::address); }, this);
    _sortButton->setObjectName(QStringLiteral("sortByAddressButton"));
    _sortButton->setToolTip(QStringLiteral("Put the strips in address order"));
    _fab = VorelButtonFactory::buildIconFAB(kFabSize, ballotIcon(VorelColors::kOnPrimaryContainer),
                                            [this] { openEndDrawer(); }, this);
    _fab->setObjectName(QStringLiteral("openDrawerButton"));
    _fab->setToolTip(QStringLiteral("Choose the channels shown here"));
    // Each button has its own opacity effect; the single _fade animation drives both so they fade
    // together.
    _sortOpacity = new QGraphicsOpacityEffect(_sortButton);
    _sortOpacity->setOpacity(1.0);
    _sortButton->setGraphicsEffect(_sortOpacity);
    _fabOpacity = new QGraphicsOpacityEffect(_fab);
    _fabOpacity->setOpacity(1.0);
    _fab->setGraphicsEffect(_fabOpacity);
    _fade = new QVariantAnimation(this);
    _fade->setDuration(kFadeMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _sortOpacity->setOpacity(v.toReal());
        _fabOpacity->setOpacity(v.toReal());
    });

    // End drawer with the multi-select scanner.
    _drawer = new MonitorEndDrawer(this);
    _drawerScanner = new ReceiverScannerView(_ref, ReceiverScannerMode::multiSelect);
    _drawer->setPanelContent(_drawerScanner);

    _hideButtonTimer = new QTimer(this);
    _hideButtonTimer->setSingleShot(true);
    connect(_hideButtonTimer, &QTimer::timeout, this, [this] { setShowButtons(false); });
    _openDrawerTimer = new QTimer(this);
    _openDrawerTimer->setSingleShot(true);
    connect(_openDrawerTimer, &QTimer::timeout, this, [this] { openEndDrawer(); });

    // Listeners are set up before the first build; all = true makes every strip in one pass
    // instead of spreading them over the event loop.
    _setupEventListener();
    _buildReorderableChannelWidgets(true);
    updateSortIcon();
    placeFloatingButtons();
}

MonitorPage::~MonitorPage()
{
    if (_filterInstalled)
        qApp->removeEventFilter(this);
}

void MonitorPage::_setupEventListener()
{
    _rowsSub = _ref.cell(VorelProviders::chInfoListProvider).listen([this](const RxChannelInfoList& previous, const RxChannelInfoList& next) {
                               // Once the list has gone from non-empty to empty, the next
                               // non-empty list arms the drawer: [a,b] → [] sets _listWasEmptied,
                               // then [] → [c] arms it and opens it after a delay if the page is
                               // visible.
                               if (_listWasEmptied && !next.empty()) {
                                   _listWasEmptied = false;
                                   _openDrawerOnBuild = true;
                                   maybeOpenDrawer();
                               }
                               if (!previous.empty() && next.empty())
                                   _listWasEmptied = true;
                           });
    auto& monitor = _ref.notifier(gMonitorProvider);
    _monitorSub = monitor.addListener([this] {
        _buildReorderableChannelWidgets();
        updateSortIcon();
    });
}

void MonitorPage::_buildReorderableChannelWidgets(bool all)
{
    const auto& monitor = _ref.notifier(gMonitorProvider);
    const QStringList shownKeys = _wrap->keys();
    // _shownList is cleared after a partial pass, so an unfinished build never matches here.
    if (monitor.selectedAddressList == _shownList && shownKeys.size() == static_cast<int>(_shownList.size()))
        return;
    // The strips already made stay; at most kStripsPerPass new ones are made
    // now, the rest on the next passes (each pass reads the list again).
    QStringList keys;
    keys.reserve(static_cast<int>(monitor.selectedAddressList.size()));
    int made = 0;
    bool complete = true;
    for (int address : monitor.selectedAddressList) {
        const QString key = VorelHelper::toStringAddress(address);
        // Strips already shown are always kept; made counts only new keys because of
        // short-circuiting. With 20 new addresses, the first 8 are made, and the 9th sees made ==
        // 8 and is skipped along with the rest.
        if (!all && !shownKeys.contains(key) && made++ >= kStripsPerPass) {
            complete = false;
            continue;
        }
        keys << key;
    }
    // A partial pass leaves out the skipped addresses, so the wrap follows the list order with
    // gaps until later passes fill them.
    _wrap->setKeys(keys);
    if (!complete) {
        _shownList.clear();
        // At most one follow-up pass is queued; it runs after pending events and rereads the
        // notifier's list, so changes made meanwhile are picked up.
        if (!_buildPending) {
            _buildPending = true;
            QTimer::singleShot(0, this, [this] {
                _buildPending = false;
                _buildReorderableChannelWidgets();
            });
        }
        return;
    }
    _shownList = monitor.selectedAddressList;
    // A finished build restarts the hide countdown only while the page is on screen.
    if (isVisible())
        _startHideButtonTimer();
}

void MonitorPage::onReorder(int oldIndex, int newIndex)
{
    auto& monitor = _ref.notifier(gMonitorProvider);
    std::vector<int> list = monitor.selectedAddressList;
    // Out-of-range indexes from the wrap are ignored and leave the list untouched.
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= static_cast<int>(list.size()) ||
        newIndex >= static_cast<int>(list.size()))
        return;
    // Any drag switches the page to the operator's own order.
    if (monitor.sortBy != MonitorSortBy::manual)
        monitor.setSortBy(MonitorSortBy::manual);
    // Example: [3,5,7] moved from 0 to 2 erases to [5,7] and inserts to [5,7,3]; storing it
    // notifies the listener, which rebuilds in the new order.
    const int address = list[static_cast<size_t>(oldIndex)];
    list.erase(list.begin() + oldIndex);
    list.insert(list.begin() + newIndex, address);
    monitor.setSelectedAddressList(std::move(list), _ref);
}

MonitorChannelWidget* MonitorPage::stripAt(int index) const
{
    const QStringList keys = _wrap->keys();
    if (index < 0 || index >= keys.size())
        return nullptr;
    // Null also comes back when the item is not a MonitorChannelWidget.
    return qobject_cast<MonitorChannelWidget*>(_wrap->itemForKey(keys[index]));
}

int MonitorPage::stripCount() const { return static_cast<int>(_wrap->keys().size()); }

void MonitorPage::updateSortIcon()
{
    const bool checked = _ref.notifier(gMonitorProvider).sortBy == MonitorSortBy::address;
    // The icon is redrawn only when the state changes, or when none has been set yet.
    if (checked == _sortIconChecked && !_sortButton->icon().isNull())
        return;
    _sortIconChecked = checked;
    // lighter(100) keeps the colour as is; the unchecked box is drawn lighter with 160.
    _sortButton->setIcon(checkBoxIcon(checked, VorelColors::highlight().lighter(checked ? 100 : 160)));
}

bool MonitorPage::isDrawerOpen() const { return _drawer->isOpen(); }

void MonitorPage::openEndDrawer()
{
    // Stopping the delayed open keeps a pending timeout from firing after a manual open.
    _openDrawerTimer->stop();
    _drawer->open();
}

void MonitorPage::closeEndDrawer() { _drawer->close(); }

void MonitorPage::maybeOpenDrawer()
{
    // The drawer opens at the page's next redraw: now if it is shown, else
    // when the operator comes to the page.
    if (!_openDrawerOnBuild || !isVisible())
        return;
    _openDrawerOnBuild = false;
    _openDrawerTimer->start(orvane::scaledMs(kOpenDrawerDelayMs));
}

void MonitorPage::_startHideButtonTimer()
{
    _hideButtonTimer->stop();
    // The countdown runs only while the buttons are shown; hidden buttons wait for mouse movement.
    if (_showButtons)
        _hideButtonTimer->start(orvane::scaledMs(kHideButtonsMs));
}

void MonitorPage::setShowButtons(bool show)
{
    if (show == _showButtons)
        return;
    _showButtons = show;
    _fade->stop();
    // Fading from the current opacity keeps a reversal mid-fade smooth.
    _fade->setStartValue(_sortOpacity->opacity());
    _fade->setEndValue(show ? 1.0 : kFadedOpacity);
    _fade->start();
    if (show)
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
    _startHideButtonTimer();
}

void MonitorPage::onMouseMoved()
{
    if (_showButtons)
        _startHideButtonTimer();
    else {
        _hideButtonTimer->stop();
        // The timer is stopped first; setShowButtons then restarts it for the newly shown buttons.
        setShowButtons(true);
    }
}

bool MonitorPage::eventFilter(QObject* watched, QEvent* event)
{
    // Mouse movement anywhere over the page counts, also over the strips and
    // buttons that do not track the mouse themselves.
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // The application filter sees every widget's events; only moves over the page and its
        // descendants, the drawer included, count. The event is never consumed.
        if (w == this || isAncestorOf(w))
            onMouseMoved();
    }
    return QWidget::eventFilter(watched, event);
}

void MonitorPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The filter is installed once per show and removed on hide, or in the destructor if the page
    // is destroyed while shown.
    if (!_filterInstalled) {
        qApp->installEventFilter(this);
        _filterInstalled = true;
    }
    _startHideButtonTimer();
    maybeOpenDrawer();
}

void MonitorPage::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (_filterInstalled) {
        qApp->removeEventFilter(this);
        _filterInstalled = false;
    }
    _hideButtonTimer->stop();
    if (_openDrawerTimer->isActive()) {
        _openDrawerTimer->stop();
        // Leaving the page before the delayed open fired re-arms it for the next visit.
        _openDrawerOnBuild = true; // left before it opened: open on the next visit
    }
    // Back on the page, the buttons start visible again.
    if (!_showButtons) {
        // The page is hidden, so the buttons are reset at once with no fade.
        _showButtons = true;
        _fade->stop();
        _sortOpacity->setOpacity(1.0);
        _fabOpacity->setOpacity(1.0);
        unsetCursor();
    }
}

void MonitorPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeFloatingButtons();
    // A visible drawer follows the page's size; a hidden one gets its geometry in open().
    if (_drawer->isVisible())
        _drawer->setGeometry(rect());
}

void MonitorPage::placeFloatingButtons()
{
    _sortButton->adjustSize();
    const QSize s = _sortButton->sizeHint();
    // kSortButtonRight leaves room for the FAB, which takes kFabMargin + kFabSize = 72 at the
    // right edge; on an 800×600 page the FAB sits at (728, 528).
    _sortButton->setGeometry(width() - kSortButtonRight - s.width(), height() - kSortButtonBottom - s.height(),
                             s.width(), s.height());
    _fab->setGeometry(width() - kFabMargin - kFabSize, height() - kFabMargin - kFabSize, kFabSize, kFabSize);
    _sortButton->raise();
    _fab->raise();
    // The drawer is raised last so its scrim covers the floating buttons.
    _drawer->raise();
}

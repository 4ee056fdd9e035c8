/*
 * Builds one channel strip of the Monitor tab: a header with address, name and alert badge, an
 * info box with frequency and group/channel, a row of meter groups (antenna squares and RF bars,
 * mute button and AF bar, microphone picture and battery bar) and a "More…" button. The
 * constructor lays out every widget first, then bindHolder attaches one selector per channel field
 * to the channel holder for the address, and each selector calls a single update method when its
 * field changes. _setupEventListener starts or stops monitoring as the Home tab and the control
 * dialog change, and rebinds when a scan or deletion replaces the holder. Every update reads
 * through notifier(), which treats a missing or disposed notifier as an offline channel with zero
 * readings.
 */
#include "views/monitor_channel_widget.h"

#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/qv_vertical_smooth_progress_bar.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "l10n/app_localizations.h"
#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "utils/vorel_helper.h"
#include "views/vorel_channel_control_dialog.h"
#include "views/watch_alert_badge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest whole pixel, so px(22.5) gives 23.
int px(qreal v) { return qRound(v); }

// updateRf divides each reading by this without clamping, so 30 dBuV fills half a bar and 75 dBuV
// is passed on as 1.25.
constexpr qreal kRfFull = 60.0; // dBuV shown as a full bar
// An RF bar is this many meter sizes tall: a size of 40 gives a 164-tall bar.
constexpr qreal kRfBarHeightFactor = 4.1;
constexpr int kAfBlocks = 6;
// The battery block is 0.7 of the meter size wide and 0.95 of that width high: size 40 gives 28 by
// 26.6.
constexpr qreal kBatteryBlockWidthFactor = 0.7;
constexpr qreal kBatteryBlockHeightFactor = 0.95;
const QString kMicrophone = QStringLiteral(":/assets/images/microphone.png");
// Shown only while the strip has never had a notifier; once a frequency has been shown it is kept.
const QString kUnknownFrequency = QStringLiteral("-- MHz");

// Sets the colour in the label's own palette, so it affects only that label and can be changed
// again at any time, as updateAddressColour does.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// A meter group's column: tight, its content pushed to the bottom.
QVBoxLayout* barColumn(QWidget* group)
{
    // The stretch goes in before any other item, so everything added later sits at the bottom and
    // groups of different heights line up along their lower edges.
    auto* col = new QVBoxLayout(group);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);
    return col;
}

// The "A" / "B" antenna square: green while that antenna receives.
class AntennaSquare : public QWidget {
public:
    AntennaSquare(QString letter, qreal size, QWidget* parent)
        : QWidget(parent), _letter(std::move(letter)), _size(size)
    {
        setFixedSize(px(size), px(size));
        // Left non-opaque so the strip background shows at the rounded corners.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    void setOn(bool on)
    {
        // Skips the repaint when nothing changed, since updateAntenna sets both squares on every
        // phase or offline change.
        if (on == _on)
            return;
        _on = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_on ? MonitorChannelWidget::kAntennaOn : MonitorChannelWidget::kAntennaOff);
        p.drawRoundedRect(QRectF(0, 0, _size, _size), 4, 4);
        p.setPen(Qt::black);
        p.setFont(QvKitStyle::font(16, QFont::Bold));
        p.drawText(QRectF(0, 0, _size, _size), Qt::AlignCenter, _letter);
    }

private:
    QString _letter;
    qreal _size;
    bool _on = false;
};

// The 1-wide line between the RF and the AF group.
class VLine : public QWidget {
public:
    explicit VLine(QWidget* parent) : QWidget(parent)
    {
        // One pixel wide; the expanding height makes the line run the full height of the meter
        // row.
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), MonitorChannelWidget::kDividerColor);
    }
};

// The info box behind frequency and group/channel.
class FilledBox : public QWidget {
public:
    FilledBox(QColor colour, QWidget* parent) : QWidget(parent), _colour(std::move(colour))
    {
        // fillRect covers the whole rectangle, so Qt does not need to paint a background beneath
        // it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), _colour);
    }

private:
    QColor _colour;
};

// "More…": square top corners, bottom corners rounded, primary-container colours.
class MoreButton : public QPushButton {
public:
    MoreButton(const QString& text, QSize size, QWidget* parent) : QPushButton(text, parent)
    {
        setFixedSize(size);
        setFont(QvKitStyle::font(16));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // The widget then gets hover events and repaints on enter and leave, which the underMouse
        // branch in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const qreal rad = MonitorChannelWidget::kCornerRadius;
        QPainterPath path;
        // Path: top-left straight to top-right, down to one radius above the bottom, a clockwise
        // quarter arc to the bottom edge, left to one radius from the corner, another quarter arc
        // up the left side, then closed back to the start.
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - rad);
        path.arcTo(QRectF(r.right() - 2 * rad, r.bottom() - 2 * rad, 2 * rad, 2 * rad), 0, -90);
        path.lineTo(r.left() + rad, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * rad, 2 * rad, 2 * rad), -90, -90);
        path.closeSubpath();
        QColor bg = VorelColors::highlight();
        QColor fg = VorelColors::kOnPrimaryContainer;
        // Disabled wins over pressed, and pressed wins over hover.
        if (!isEnabled()) {
            bg = QColor(0, 0, 0, qRound(255 * 0.26)); // the kit's disabled grey
            fg = QColor(0xE0, 0xE3, 0xE3, qRound(255 * 0.38));
        } else if (isDown()) {
            bg = bg.lighter(125);
        } else if (underMouse()) {
            bg = bg.lighter(112);
        }
        p.fillPath(path, bg);
        p.setPen(fg);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
    }
};

} // namespace

// Widgets are built before bindHolder because the selector callbacks and refreshAll write into the
// labels, bars and buttons, and rebuildRfBars needs _rfBarLayout from _buildRfBarGroup.
MonitorChannelWidget::MonitorChannelWidget(ProviderContainer& ref, int address, QWidget* parent)
    : QWidget(parent), _ref(ref), _address(address)
{
    setObjectName(QStringLiteral("MonitorChannelWidget%1").arg(VorelHelper::toStringAddress(address)));
    setFixedSize(px(kWidth), px(kHeight));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. Header: address and name.
    auto* header = new QWidget(this);
    header->setFixedHeight(px(kHeaderHeight));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kHeaderSideMargin, 0, kHeaderSideMargin, 0);
    headerRow->setSpacing(kHeaderSpacing);
    _addressLabel = new QLabel(VorelHelper::toStringAddress(address), header);
    _addressLabel->setFont(QvKitStyle::monoFont(kHeaderFontSize, true));
    setTextColour(_addressLabel, Qt::white);
    _nameLabel = new QLabel(header);
    _nameLabel->setFont(QvKitStyle::font(kHeaderFontSize));
    setTextColour(_nameLabel, Qt::white);
    headerRow->addStretch(1);
    headerRow->addWidget(_addressLabel);
    headerRow->addWidget(_nameLabel);
    headerRow->addStretch(1);
    column->addWidget(header);
    _headerRow = headerRow;
    auto* badge = WatchAlertBadge::attach(this, ref, address);
    // "NOT WATCHED" stands over the meters it is about, clear of the name.
    badge->setNotWatchedTop(px(kHeaderHeight + kInfoHeight) + 60);
    _badge = badge;
    _badge->installEventFilter(this); // the name makes room for it while it shows

    // 2. Info box: frequency, group and channel.
    auto* info = new FilledBox(kInfoBackground, this);
    info->setFixedHeight(px(kInfoHeight));
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(0, 2, 0, 2);
    infoColumn->setSpacing(0);
    _freqLabel = new QLabel(info);
    _freqLabel->setFont(QvKitStyle::font(18, QFont::Medium));
    _freqLabel->setAlignment(Qt::AlignCenter);
    setTextColour(_freqLabel, Qt::white);
    _grChLabel = new QLabel(info);
    _grChLabel->setFont(QvKitStyle::monoFont(15));
    _grChLabel->setAlignment(Qt::AlignCenter);
    setTextColour(_grChLabel, Qt::white);
    infoColumn->addWidget(_freqLabel);
    infoColumn->addWidget(_grChLabel);
    column->addWidget(info);

    // 3. The meters, spread evenly.
    auto* meters = new QWidget(this);
    auto* meterRow = new QHBoxLayout(meters);
    meterRow->setContentsMargins(0, 0, 0, 0);
    meterRow->setSpacing(0);
    meterRow->addStretch(1);
    // A stretch between each group and at both ends spreads the groups evenly across the width.
    meterRow->addWidget(_buildRfBarGroup(kMeterSize));
    meterRow->addStretch(1);
    meterRow->addWidget(new VLine(meters));
    meterRow->addStretch(1);
    meterRow->addWidget(_buildAfBarGroup(kMeterSize));
    meterRow->addStretch(1);
    meterRow->addWidget(_buildBaBarGroup(kMeterSize));
    meterRow->addStretch(1);
    // The stretch factor 1 gives the meter row all the height left after the header, info box, gap
    // and button.
    column->addWidget(meters, 1);

    // 4. "More…".
    column->addSpacing(px(kGap));
    _moreButton = _buildMoreButton(kWidth, kMoreHeight);
    column->addWidget(_moreButton);

    // Order: bind the holder, listen for app changes, push every current value once, then start
    // monitoring if the Monitor tab is already shown with no dialog open.
    bindHolder();
    _setupEventListener(ref, address);
    refreshAll();
    applyMonitoringRule();
}

MonitorChannelWidget::~MonitorChannelWidget() = default;

QSize MonitorChannelWidget::sizeHint() const { return {px(kWidth), px(kHeight)}; }

void MonitorChannelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBackground);
    // Uses kCornerRadius, the same radius as the More button's bottom corners, so the button
    // matches the strip's outline.
    p.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

VorelChannelNotifier* MonitorChannelWidget::notifier() const
{
    // Returns null both when the holder has been destroyed and when its notifier is marked
    // disposed, so every caller treats both as "no channel".
    auto n = _notifier.lock();
    return n && !n->isDisposed ? n.get() : nullptr;
}

bool MonitorChannelWidget::bindHolder()
{
    auto holder = VorelProviders::getChannelProvider(_ref, _address);
    // Nothing to do when the holder is unchanged and either there is none or its notifier is still
    // alive; true tells the caller to refresh and reapply monitoring.
    if (holder == _holder && (!holder || !_notifier.expired()))
        return false;

    // The selectors on the old holder are dropped before it is replaced, so none of its callbacks
    // fire into the rebound strip.
    _offlineSel.reset();
    _nameSel.reset();
    _freqSel.reset();
    _grChSel.reset();
    _rfSel.reset();
    _antennaSel.reset();
    _afSel.reset();
    _baSel.reset();
    _muteSel.reset();
    _modelSel.reset();
    _holder = std::move(holder);
    _notifier.reset();
    // The new notifier has not been asked to monitor yet; callers follow a true return with
    // applyMonitoringRule.
    _monitoring = false;
    if (!_holder)
        return true;

    _notifier = _holder->weak();
    auto& n = _holder->read();
    using Ant = std::tuple<VorelAntenna, bool>;
    // Offline drives three things at once: the address colour, the mute button's enabled state and
    // the More button's enabled state.
    _offlineSel = _holder->select<bool>([](VorelChannelNotifier& c) { return c.isOffline; },
                                        [this](const bool&, const bool&) {
                                            updateAddressColour();
                                            updateMute();
                                            updateMore();
                                        });
    _nameSel = _holder->select<QString>([](VorelChannelNotifier& c) { return c.name; },
                                        [this](const QString&, const QString&) { updateName(); });
    _freqSel = _holder->select<double>([](VorelChannelNotifier& c) { return c.frequency; },
                                       [this](const double&, const double&) { updateFrequency(); });
    // Grouped into one tuple so a change in any of the three fields rewrites the single
    // group/channel label.
    _grChSel = _holder->select<std::tuple<bool, int, int>>(
        [](VorelChannelNotifier& c) { return std::make_tuple(c.isUserDefinedFrequency, c.group, c.channel); },
        [this](const auto&, const auto&) { updateGroupChannel(); });
    // The squelch threshold and level are part of the key because updateRf draws the squelch mark
    // from them.
    _rfSel = _holder->select<std::tuple<double, double, double, int>>(
        [](VorelChannelNotifier& c) { return std::make_tuple(c.rfDbuvA, c.rfDbuvB, c.sqThresholdDbuv, c.sqLevel); },
        [this](const auto&, const auto&) { updateRf(); });
    // Offline is part of the key because the squares go dark when the channel is offline, whatever
    // the antenna phase.
    _antennaSel = _holder->select<Ant>(
        [](VorelChannelNotifier& c) { return std::make_tuple(c.antennaPhase, c.isOffline); },
        [this](const Ant&, const Ant&) { updateAntenna(); });
    _afSel = _holder->select<int>([](VorelChannelNotifier& c) { return c.afLevel; },
                                  [this](const int&, const int&) { updateAf(); });
    _baSel = _holder->select<int>([](VorelChannelNotifier& c) { return c.batteryLevel; },
                                  [this](const int&, const int&) { updateBattery(); });
    _muteSel = _holder->select<std::tuple<bool, bool>>(
        [](VorelChannelNotifier& c) { return std::make_tuple(c.isMute, c.isOffline); },
        [this](const auto&, const auto&) { updateMute(); });
    // The RF layout follows the model as soon as it is known, so a strip drawn
    // before the model read does not keep the two-bar layout of an unknown model.
    _modelSel = _holder->select<VorelModel>([](VorelChannelNotifier& c) { return c.model; },
                                            [this](const VorelModel&, const VorelModel&) { rebuildRfBars(); });
    (void)n;
    return true;
}

void MonitorChannelWidget::_setupEventListener(ProviderContainer& ref, int address)
{
    // Start and stop both pass this widget's tag, so they affect only this strip's monitoring
    // request.
    _tabSub = ref.cell(gHomeTabProvider).listen([this](const int&, const int& next) {
        auto* n = notifier();
        if (!n)
            return;
        if (next == HomeTab::monitor) {
            n->startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
            _monitoring = true;
        } else {
            n->stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
            _monitoring = false;
        }
    });
    // Zero means no dialog is open. When a dialog opens for another address this strip stops
    // monitoring; when it opens for this address the strip keeps monitoring. For example, strip 3
    // stops when a dialog opens for 5 and is left as it is when one opens for 3.
    _dialogSub = ref.cell(gCtrlDialogAddressProvider).listen([this, address](const int&, const int& next) {
        auto* n = notifier();
        if (!n)
            return;
        if (next == 0) {
            // A dialog closed. Renew only while the Monitor tab is shown: on any
            // other tab the strips are hidden and must leave the bus alone.
            if (_ref.read(gHomeTabProvider) == HomeTab::monitor) {
                n->startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
                _monitoring = true;
            }
        } else if (next != address) {
            n->stopMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
            _monitoring = false;
        }
    });
    // Mute and More are both disabled while any address is busy, so both are recomputed on every
    // change.
    _busySub = ref.cell(gBusyAddressProvider).listen([this](const int&, const int&) {
        updateMute();
        updateMore();
    });
    // A new scan disposes every channel holder and makes new ones: follow them.
    _rowsSub = ref.cell(VorelProviders::chInfoListProvider).listen([this](const RxChannelInfoList&, const RxChannelInfoList&) {
                              if (bindHolder()) {
                                  refreshAll();
                                  applyMonitoringRule();
                              }
                          });
    // A deleted rack or receiver disposes the holder of a channel still on the
    // bus: take the fresh one at once.
    _disposedSub = VorelProviders::listenDisposed(ref, [this](int disposed) {
        // Reacts only to this strip's own address.
        if (disposed == _address && bindHolder()) {
            refreshAll();
            applyMonitoringRule();
        }
    });
}

// Only starts monitoring and never stops it; it is used after a holder is bound or the strip is
// made, when the tab and dialog listeners have not yet acted.
void MonitorChannelWidget::applyMonitoringRule()
{
    auto* n = notifier();
    if (!n)
        return;
    if (_ref.read(gHomeTabProvider) == HomeTab::monitor && _ref.read(gCtrlDialogAddressProvider) == 0) {
        n->startMonitoring(VorelChannelNotifier::kTagMonitorChannelWidget);
        _monitoring = true;
    }
}

QWidget* MonitorChannelWidget::_buildRfBarGroup(qreal size)
{
    auto* group = new QWidget(this);
    auto* col = barColumn(group);

    auto* squares = new QWidget(group);
    auto* squareRow = new QHBoxLayout(squares);
    squareRow->setContentsMargins(0, 0, 0, 0);
    squareRow->setSpacing(px(kGap));
    auto* a = new AntennaSquare(QStringLiteral("A"), size, squares);
    auto* b = new AntennaSquare(QStringLiteral("B"), size, squares);
    a->setObjectName(QStringLiteral("antennaA"));
    b->setObjectName(QStringLiteral("antennaB"));
    _antennaSquares[0] = a;
    _antennaSquares[1] = b;
    squareRow->addWidget(a);
    squareRow->addWidget(b);
    col->addWidget(squares, 0, Qt::AlignHCenter);
    col->addSpacing(px(kGap));

    // The bar box starts empty; rebuildRfBars adds one or two bars once the model is known.
    _rfBarBox = new QWidget(group);
    _rfBarLayout = new QHBoxLayout(_rfBarBox);
    _rfBarLayout->setContentsMargins(0, 0, 0, 0);
    _rfBarLayout->setSpacing(px(kGap));
    _endBarColumn(col, _rfBarBox, QStringLiteral("RF"), size);
    return group;
}

void MonitorChannelWidget::_addRfBar(qreal size)
{
    // Each bar is size wide and size times kRfBarHeightFactor tall, added to the bar box and to
    // _rfBars so updateRf can find it.
    auto* bar = new QvVerticalSmoothProgressBar(size, size * kRfBarHeightFactor, 0, 0, _rfBarBox);
    _rfBarLayout->addWidget(bar);
    _rfBars.push_back(bar);
}

void MonitorChannelWidget::_buildRfBarDuv8Group(qreal size)
{
    // The duv8 model shows a single RF bar.
    _addRfBar(size);
}

void MonitorChannelWidget::_buildRfBarDuv7Group(qreal size)
{
    // Every other model shows two RF bars, one for antenna A and one for antenna B.
    for (int i = 0; i < 2; ++i)
        _addRfBar(size);
}

VorelModel MonitorChannelWidget::rfLayoutModel() const
{
    const auto* n = notifier();
    // With no notifier, the one-bar duv8 layout is used.
    return n ? n->model : VorelModel::duv8;
}

// Keeps the current bars when their count already fits the model and only records the model. For
// example, a strip drawn with no notifier gets one bar; when the model reads as something other
// than duv8, haveOne is true but oneBar is false, so the bar is deleted and two are built.
void MonitorChannelWidget::rebuildRfBars()
{
    const VorelModel model = rfLayoutModel();
    const bool oneBar = model == VorelModel::duv8;
    const bool haveOne = _rfBars.size() == 1;
    // The emptiness check makes the first call always build bars, even though zero bars would
    // otherwise pass as "not one".
    if (!_rfBars.empty() && oneBar == haveOne) {
        _rfLayout = model;
        updateRf();
        return;
    }
    // Deleting a widget also removes it from the bar layout, so the new bars take its place.
    for (auto* bar : _rfBars)
        delete bar;
    _rfBars.clear();
    if (oneBar)
        _buildRfBarDuv8Group(kMeterSize);
    else
        _buildRfBarDuv7Group(kMeterSize);
    _rfLayout = model;
    updateRf();
}

QWidget* MonitorChannelWidget::_buildAfBarGroup(qreal size)
{
    auto* group = new QWidget(this);
    auto* col = barColumn(group);
    _muteButton = VorelCommonUI::buildMuteButton(false, true, size, [this] {
        // Checked again on click even though updateMute disables the button in these states.
        if (auto* n = notifier(); n && !isOffline() && !isBusy())
            n->toggleMute();
    }, group);
    _muteButton->setObjectName(QStringLiteral("muteButton"));
    col->addWidget(_muteButton, 0, Qt::AlignHCenter);
    col->addSpacing(px(kGapSmall));
    _afBar = new QvVerticalIntervalProgressBar(0, kAfBlocks, size, group);
    _endBarColumn(col, _afBar, QStringLiteral("AF"), size);
    return group;
}

QWidget* MonitorChannelWidget::_buildBaBarGroup(qreal size)
{
    auto* group = new QWidget(this);
    auto* col = barColumn(group);
    auto* mic = new QLabel(group);
    // The picture is narrower than the meter by kGapSmall.
    const int micWidth = px(size - kGapSmall);
    // Every strip shows the same picture: scaled once per size and screen.
    const qreal dpr = devicePixelRatioF();
    // Width and device pixel ratio are both in the key, so strips at other sizes or on other
    // screens keep their own pixmaps: width 36 at ratio 2 is scaled to 72 pixels and shown 36
    // wide.
    const QString cacheKey = QStringLiteral("monitor-mic-%1@%2").arg(micWidth).arg(dpr);
    QPixmap pm;
    // The file is loaded and scaled only on a cache miss; if loading fails the label gets no
    // picture and nothing is cached, so the next strip tries again.
    if (!QPixmapCache::find(cacheKey, &pm) && pm.load(kMicrophone)) {
        pm = pm.scaledToWidth(qRound(micWidth * dpr), Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
        QPixmapCache::insert(cacheKey, pm);
    }
    if (!pm.isNull())
        mic->setPixmap(pm);
    mic->setFixedWidth(micWidth);
    mic->setAlignment(Qt::AlignCenter);
    col->addWidget(mic, 0, Qt::AlignHCenter);
    col->addSpacing(px(kGap));
    const qreal blockWidth = size * kBatteryBlockWidthFactor;
    _baBar = new QvVerticalBatteryLevelBar(blockWidth * kBatteryBlockHeightFactor, 0, blockWidth, group);
    _endBarColumn(col, _baBar, QStringLiteral("BA"), size);
    return group;
}

// Below a meter: its title, with a little air above and below.
void MonitorChannelWidget::_endBarColumn(QVBoxLayout* col, QWidget* meter, const QString& title, qreal size)
{
    // Meter, small gap, title, small gap, all centred horizontally.
    col->addWidget(meter, 0, Qt::AlignHCenter);
    col->addSpacing(px(kGapSmall));
    col->addWidget(_buildBarTitle(title, size), 0, Qt::AlignHCenter);
    col->addSpacing(px(kGapSmall));
}

QLabel* MonitorChannelWidget::_buildBarTitle(const QString& text, qreal width)
{
    auto* title = new QLabel(text, this);
    title->setFont(QvKitStyle::monoFont(18, true));
    title->setAlignment(Qt::AlignCenter);
    // Fixed to the meter size so each title is exactly as wide as its group's meter.
    title->setFixedWidth(px(width));
    setTextColour(title, Qt::white);
    return title;
}

QAbstractButton* MonitorChannelWidget::_buildMoreButton(qreal width, qreal height)
{
    // The button spans the full strip width.
    auto* button = new MoreButton(AppLocalizations::of().btnMore(), QSize(px(width), px(height)), this);
    button->setObjectName(QStringLiteral("moreButton"));
    connect(button, &QPushButton::clicked, this, [this] {
        // The channel may have gone from the bus since the strip was drawn.
        if (!VorelProviders::hasChannel(_address))
            return;
        VorelChannelControlDialog::show(this, _ref, _address);
    });
    return button;
}

bool MonitorChannelWidget::isOffline() const
{
    // A channel gone from the registry (adapter pulled, link lost) is shown as
    // offline until a scan finds it again.
    const auto* n = notifier();
    return !n || n->isOffline;
}

// True when any address is busy, not only this strip's own, so a single busy channel disables mute
// and More on every strip.
bool MonitorChannelWidget::isBusy() const { return _ref.read(gBusyAddressProvider) > 0; }

void MonitorChannelWidget::refreshAll()
{
    updateAddressColour();
    updateName();
    updateFrequency();
    updateGroupChannel();
    // rebuildRfBars runs before the other meters and calls updateRf itself, so the RF bars are
    // also filled here.
    rebuildRfBars();
    updateAntenna();
    updateAf();
    updateBattery();
    updateMute();
    updateMore();
}

void MonitorChannelWidget::updateAddressColour()
{
    const bool offline = isOffline();
    // The "coloured" property makes the first call always set the colour, even when the offline
    // state matches _shownOffline's starting value.
    if (offline == _shownOffline && _addressLabel->property("coloured").toBool())
        return;
    _shownOffline = offline;
    _addressLabel->setProperty("coloured", true);
    setTextColour(_addressLabel, offline ? kOfflineRed : QColor(Qt::white));
}

void MonitorChannelWidget::updateName()
{
    const auto* n = notifier();
    if (!n)
        return; // gone: the last name stays, beside the red address
    const QString name = n->name;
    // The name is refitted only when it changes; eventFilter refits it when the badge moves,
    // resizes, shows or hides.
    if (_fullName != name) {
        _fullName = name;
        fitName();
    }
    // An empty name hides the label entirely.
    _nameLabel->setVisible(!name.isEmpty());
}

void MonitorChannelWidget::fitName()
{
    // Receivers take six characters; a wide six ("WWWWWW") at 20 px does not
    // fit beside the address, so a long name steps down in size until it does.
    // A shown alert badge takes the header's right end: the name stays left of it.
    const bool inHeader = _badge && !_badge->isHidden() && _badge->y() < px(kHeaderHeight);
    // Right margin runs from the badge's left edge to the strip's right edge, plus 2. For example,
    // a strip 200 wide with the badge at x 160 gives 42.
    const int right = inHeader ? px(kWidth) - _badge->x() + 2 : kHeaderSideMargin;
    _headerRow->setContentsMargins(kHeaderSideMargin, 0, right, 0);
    // Room left for the name: with side margin 8, right margin 42, an address 40 wide and spacing
    // 6, room is 200 - 8 - 42 - 40 - 6 = 104.
    const int room = px(kWidth) - kHeaderSideMargin - right - _addressLabel->sizeHint().width() - kHeaderSpacing;
    QFont f = _nameLabel->font();
    // Takes the first size, from kHeaderFontSize down, at which the name plus 2 fits; if none
    // fits, the last size tried, kMinNameFontSize, stays set.
    for (int size = kHeaderFontSize; size >= kMinNameFontSize; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).boundingRect(_fullName).width() + 2 <= room)
            break;
    }
    _nameLabel->setFont(f);
    const QFontMetrics fm(f);
    // Text still too wide at the smallest size is cut with an ellipsis to room minus 2.
    const QString shown = fm.boundingRect(_fullName).width() + 2 <= room
        ? _fullName
        : fm.elidedText(_fullName, Qt::ElideRight, std::max(0, room - 2));
    _nameLabel->setText(shown);
    // The tooltip holds the full name only when the label shows a cut version.
    _nameLabel->setToolTip(shown == _fullName ? QString() : _fullName);
    _nameLabel->setMaximumWidth(std::max(0, room));
}

bool MonitorChannelWidget::eventFilter(QObject* watched, QEvent* e)
{
    // Only the badge's geometry and visibility events refit the name; every event is still passed
    // on, so none is consumed here.
    if (watched == _badge) {
        switch (e->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
        case QEvent::Resize:
            fitName();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

QString MonitorChannelWidget::formatFrequency(double mhz)
{
    // Three decimals: 606.5 becomes "606.500 MHz".
    return QString::number(mhz, 'f', 3) + QStringLiteral(" MHz");
}

QString MonitorChannelWidget::formatGroupChannel(bool userDefined, int group, int channel)
{
    // A user-defined frequency has no group or channel, so both show "--".
    if (userDefined)
        return QStringLiteral("GR:-- | CH:--");
    return QStringLiteral("GR:") + VorelHelper::toStringAddress(group) + QStringLiteral(" | CH:") +
           VorelHelper::toStringAddress(channel);
}

void MonitorChannelWidget::updateFrequency()
{
    const auto* n = notifier();
    // Gone: the last frequency stays; never known: "--" for the missing value.
    if (!n && !_freqLabel->text().isEmpty())
        return;
    const QString text = n ? formatFrequency(n->frequency) : kUnknownFrequency;
    if (_freqLabel->text() != text)
        _freqLabel->setText(text);
}

void MonitorChannelWidget::updateGroupChannel()
{
    const auto* n = notifier();
    if (!n && !_grChLabel->text().isEmpty())
        return;
    const QString text = n ? formatGroupChannel(n->isUserDefinedFrequency, n->group, n->channel)
                           : formatGroupChannel(true, 0, 0);
    if (_grChLabel->text() != text)
        _grChLabel->setText(text);
}

void MonitorChannelWidget::updateRf()
{
    const auto* n = notifier();
    // Negative readings are raised to 0 before scaling.
    const double a = n ? std::max(0.0, n->rfDbuvA) : 0.0;
    const double b = n ? std::max(0.0, n->rfDbuvB) : 0.0;
    // A squelch that was never read has no mark: the bottom would say "open".
    const double mark = n && n->sqLevel >= 0 ? n->sqThresholdDbuv / kRfFull : -1.0;
    if (_rfBars.size() == 1) {
        // One bar shows the stronger antenna: A 12 and B 30 give 0.5; with two bars they give 0.2
        // and 0.5, each with the same mark.
        _rfBars[0]->setValue(std::max(a, b) / kRfFull);
        _rfBars[0]->setMarkValue(mark);
    } else if (_rfBars.size() == 2) {
        _rfBars[0]->setValue(a / kRfFull);
        _rfBars[1]->setValue(b / kRfFull);
        _rfBars[0]->setMarkValue(mark);
        _rfBars[1]->setMarkValue(mark);
    }
}

void MonitorChannelWidget::updateAntenna()
{
    const auto* n = notifier();
    const bool online = n && !n->isOffline;
    // Both squares are off when the channel is offline or has no notifier; otherwise only the
    // square matching the antenna phase is lit.
    const bool on[2] = {online && n->antennaPhase == VorelAntenna::a, online && n->antennaPhase == VorelAntenna::b};
    for (int i = 0; i < 2; ++i) {
        _antennaOn[i] = on[i];
        static_cast<AntennaSquare*>(_antennaSquares[i])->setOn(on[i]);
    }
}

void MonitorChannelWidget::updateAf()
{
    const auto* n = notifier();
    // Zero when there is no notifier.
    _afBar->setValue(n ? n->afLevel : 0);
}

void MonitorChannelWidget::updateBattery()
{
    const auto* n = notifier();
    // Level 0 when there is no notifier.
    _baBar->setLevel(n ? n->batteryLevel : 0);
}

void MonitorChannelWidget::updateMute()
{
    const auto* n = notifier();
    const bool muted = n && n->isMute;
    // The mute button is disabled with no notifier, while offline, or while any address is busy.
    const bool disabled = !n || n->isOffline || isBusy();
    VorelCommonUI::updateMuteButton(_muteButton, muted, disabled);
}

void MonitorChannelWidget::updateMore()
{
    // Same rule as the mute button: no busy address and the channel online.
    _moreButton->setEnabled(!isBusy() && !isOffline());
}

QString MonitorChannelWidget::addressText() const { return _addressLabel->text(); }
// Returns the full name, not the possibly shortened text the label shows.
QString MonitorChannelWidget::nameText() const { return _fullName; }
QString MonitorChannelWidget::frequencyText() const { return _freqLabel->text(); }
QString MonitorChannelWidget::groupChannelText() const { return _grChLabel->text(); }

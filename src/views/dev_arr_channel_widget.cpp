/*
 * Builds and runs one tile of a device arrangement, which binds a bus address to one slot of a
 * receiver and shows that channel's state. The constructor reads the slot's address into
 * rxAddressProvider, builds the bare tile and subscribes to several state cells, and each relevant
 * change leads to _build, which binds the channel's notifier holder and then calls _applyState to
 * refresh the widgets. Selectors on the holder push RF, AF, battery and DUV values straight into
 * the meters and buttons, while an offline flag change triggers a full rebuild. Without a holder,
 * or while offline, a periodic device check re-sets the address once the channel appears on the
 * bus. Buttons and meters are created only when the slot is first bound, and setTileWidth discards
 * and rebuilds the content.
 */
#include "views/dev_arr_channel_widget.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "providers/global_provider.h"
#include "providers/rack_manager_provider.h"
#include "utils/qv_log.h"
#include "utils/time_scale.h"
#include "utils/vorel_helper.h"
#include "views/vorel_channel_control_dialog.h"
#include "views/watch_alert_badge.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The logger is a function-local static, made on the first call and shared by every tile.
const QvLogger& log()
{
    static const QvLogger l = QvLog::getLogger(QStringLiteral("RxChannelWidget"));
    return l;
}

const QString kMicrophone = QStringLiteral(":/assets/images/microphone.png");
// These three values size the tiles in tileWidthFor.
constexpr int kScannerWidth = 386;
constexpr int kAreaMargins = 20 + 50;
constexpr int kTilesPerRow = 4;
// The "..." button's height is min(0.6 × componentWidth, 50), and its font is 0.46 of that height.
constexpr qreal kMoreMaxHeight = 50;
constexpr qreal kMoreButtonHeightFactor = 0.6;
constexpr qreal kMoreFontFactor = 0.46;
// These ratios scale the padding for the AF gap (1.5 ×) and the battery gap (3.4 ×).
constexpr qreal kGapAfRatio = 1.5;
constexpr qreal kGapBaRatio = 3.4;
constexpr qreal kMicGapFactor = 0.3;
constexpr qreal kBatteryHeightFactor = 0.74;

// Every pixel size goes through this rounding, so the content geometry and the rounded rect in
// paintEvent agree to the pixel.
int px(qreal v) { return qRound(v); }

// The range is inclusive on both ends, so 0 and negative values are not bus addresses.
bool isBusAddress(std::int64_t a) { return a >= 1 && a <= VorelProviders::kBusAddressCount; }

// The microphone picture at a width, decoded and scaled once per size.
QPixmap microphone(int width, qreal dpr)
{
    // The source is decoded once; if it fails to load, null pixmaps are built and cached for every
    // size.
    static QPixmap source(kMicrophone);
    static QHash<QPair<int, int>, QPixmap> cache;
    // The scale factor is part of the key, rounded to hundredths (1.25 gives 125), so each screen
    // scale gets its own entry; entries stay for the program's lifetime.
    const auto key = qMakePair(width, qRound(dpr * 100));
    auto it = cache.find(key);
    if (it == cache.end()) {
        QPixmap pm;
        if (!source.isNull()) {
            // The image is scaled to physical pixels and then tagged with the ratio, so width 14
            // at ratio 2 gives 28 device pixels drawn 14 wide.
            pm = source.scaledToWidth(qRound(width * dpr), Qt::SmoothTransformation);
            pm.setDevicePixelRatio(dpr);
        }
        it = cache.insert(key, pm);
    }
    return *it;
}

// The 1-wide line between the buttons and the meters.
class Divider : public QWidget {
public:
    // The divider is fixed at one pixel wide and stretches to the height its layout gives it.
    explicit Divider(QWidget* parent) : QWidget(parent)
    {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), RxChannelWidget::kDividerColor); }
};

// A meter's title: white, bold, monospaced, as large as fits `width`.
QLabel* barTitle(const QString& text, qreal width, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The text is measured once at size 100 and the size is scaled linearly: an advance of 120 for
    // a width of 21.2 gives 100 × 21.2 / 120 ≈ 17.7, never below 6; empty text (advance 0) gets
    // 12.
    QFont f = QvKitStyle::monoFont(100, true);
    const qreal advance = QFontMetricsF(f).horizontalAdvance(text);
    const qreal size = advance > 0 ? std::max<qreal>(6, 100 * width / advance) : 12;
    label->setFont(QvKitStyle::monoFont(size, true));
    label->setAlignment(Qt::AlignCenter);
    // The width is clamped to at least one pixel.
    label->setFixedWidth(std::max(1, px(width)));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    return label;
}

// A meter above its title, both at the bottom of the column.
QWidget* meterColumn(QWidget* meter, QLabel* title, QWidget* parent, QWidget* above = nullptr, int aboveGap = 0)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The leading stretch pushes the optional picture, the meter and the title to the bottom of
    // the column.
    layout->addStretch(1);
    if (above) {
        layout->addWidget(above, 0, Qt::AlignHCenter);
        layout->addSpacing(aboveGap);
    }
    // The meter and title are reparented into the column, since they are created with another
    // parent.
    meter->setParent(column);
    title->setParent(column);
    layout->addWidget(meter, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    return column;
}

} // namespace

qreal RxChannelWidget::tileWidthFor(int windowWidth)
{
    // Example: a 1200-wide window gives (1200 − 386 − 70) / 4 = 186, and tiles never get narrower
    // than 40.
    return std::max<qreal>(40, (windowWidth - kScannerWidth - kAreaMargins) / qreal(kTilesPerRow));
}

RxChannelWidget::RxChannelWidget(ProviderContainer& ref, std::weak_ptr<Receiver> receiver, int slotIndex,
                                 qreal tileWidth, QWidget* parent)
    : QWidget(parent), _ref(ref), _receiver(std::move(receiver)), _slotIndex(slotIndex), _w(tileWidth)
{
    setObjectName(QStringLiteral("RxChannelWidget"));
    // The address has to be known before any listener fires; _createContent must come before
    // _build, because _applyState uses _addressLabel.
    rxAddressProvider.set(getAddress());
    _createContent();
    WatchAlertBadge::attach(this, ref, rxAddressProvider);
    // Any change of the tile's address rebuilds the tile.
    _addressSub = rxAddressProvider.listen([this](const int&, const int&) { _build(); });
    // A change of the busy address only re-enables or disables the buttons.
    _busySub = ref.cell(gBusyAddressProvider).listen([this](const int&, const int&) { _showButtons(); });
    // A new scan disposes the holders and makes new ones: a tile that showed a
    // holder which is no longer the registry's follows the change. A tile
    // without a holder waits for its device check instead.
    _rowsSub = ref.cell(VorelProviders::chInfoListProvider).listen([this](const auto&, const auto&) {
        // A change of the found list can change which addresses are free, so the label's enabled
        // state is checked again.
        _updateAddressEnabled();
        if (!_holder)
            return;
        const int a = rxAddressProvider.value();
        // A rebuild happens when the slot is empty, when the registry now holds another holder for
        // the address, or when the bound holder was disposed.
        if (a < 1 || VorelProviders::peekChannelProvider(_ref, a) != _holder || _holder->read().isDisposed)
            _build();
    });
    // Another rack or receiver bound the same address and was deleted: its
    // holder is gone, this tile takes the fresh one. A tile of the deleted
    // receiver itself no longer has the address in its slot.
    _bindingsSub = rackManager(ref).bindingsChanged.listen([this](const quint64&, const quint64&) {
        _updateAddressEnabled();
    });
    // The rebuild happens only when the disposed address is both the shown one and still the
    // slot's address in the model.
    _disposedSub = VorelProviders::listenDisposed(ref, [this](int disposed) {
        if (disposed == rxAddressProvider.value() && disposed == getAddress())
            _build();
    });
    _build();
}

RxChannelWidget::~RxChannelWidget()
{
    // The device check timer is stopped first, so no tick runs on a tile that is being destroyed.
    _stopCheckDeviceChannel();
    // A tile that goes away leaves the bus to the others, unless its address is
    // still bound in the arrangement (a rebuilt tile shows it again).
    const int a = rxAddressProvider.value();
    // Monitoring is stopped only when this tile had a holder and the address is absent from the
    // arrangement's bound list.
    if (a > 0 && _holder) {
        const auto bound = rackManager(_ref).getSelectedChannelList();
        if (std::find(bound.begin(), bound.end(), a) == bound.end())
            _stopMonitoring(a);
    }
}

int RxChannelWidget::getAddress() const
{
    auto receiver = _receiver.lock();
    if (!receiver) {
        // On a missing receiver a warning is logged and 0 is returned, which reads as an empty
        // slot.
        log().warning(QStringLiteral("slot %1: the receiver is gone").arg(_slotIndex));
        return 0;
    }
    const std::int64_t a = receiver->addressAt(_slotIndex);
    // Out-of-range values fold to 0, so callers only ever see 0 or a bus address.
    return isBusAddress(a) ? static_cast<int>(a) : 0;
}

QList<int> RxChannelWidget::getAvailableChannelList() const
{
    const auto bound = rackManager(_ref).getSelectedChannelList();
    QList<int> out;
    // Example: found {1, 2, 3} with {2} bound anywhere gives [1, 3], in found order.
    for (int a : VorelProviders::foundAddresses())
        if (std::find(bound.begin(), bound.end(), a) == bound.end())
            out.append(a);
    return out;
}

VorelChannelNotifier* RxChannelWidget::_notifier() const
{
    if (!_holder)
        return nullptr;
    auto* n = &_holder->read();
    // Null is returned both without a holder and for a disposed one, so callers need only one
    // check.
    return n->isDisposed ? nullptr : n;
}

bool RxChannelWidget::_tabShown() const { return _ref.read(gHomeTabProvider) == HomeTab::deviceArrangement; }

void RxChannelWidget::_startMonitoring()
{
    if (auto* n = _notifier())
        n->startMonitoring(VorelChannelNotifier::kTagRxChannelWidget);
}

void RxChannelWidget::_stopMonitoring(int address)
{
    if (address < 1)
        return;
    // Peek is used, and the stop is sent only when a holder exists and reports isCreated.
    if (auto holder = VorelProviders::peekChannelProvider(_ref, address); holder && holder->isCreated())
        holder->read().stopMonitoring(VorelChannelNotifier::kTagRxChannelWidget);
}

// The build of the tile for the address it knows (steps 1 to 5 of the design).
void RxChannelWidget::_build()
{
    const int a = rxAddressProvider.value();
    // The tab and dialog listeners are reassigned with the current address captured, so they act
    // on the address of this build.
    _setupEventListener(a);
    _bindHolder(a > 0 ? VorelProviders::getChannelProvider(_ref, a) : nullptr);
    if (!_holder) {
        // Without a holder, a bound address gets a periodic device check, while an empty slot
        // stops any running check.
        _offline = true;
        if (a > 0)
            _startCheckDeviceChannel();
        else
            _stopCheckDeviceChannel();
    } else {
        _offline = _holder->read().isOffline;
        // Polling or checking starts only while the arrangement tab is shown; the tab listener
        // covers later tab changes.
        if (_tabShown()) {
            if (_offline)
                _startCheckDeviceChannel();
            else
                _startMonitoring();
        }
    }
    _applyState();
}

void RxChannelWidget::_bindHolder(const std::shared_ptr<ChannelNotifierHolder>& holder)
{
    // The same live holder is kept with its selectors; the same holder that was disposed is
    // subscribed again.
    if (holder == _holder && (!holder || !holder->read().isDisposed))
        return;
    // The old selectors are released before _holder changes, so no callback of the previous holder
    // reaches this tile.
    _offlineSel.reset();
    _rfSel.reset();
    _afSel.reset();
    _baSel.reset();
    _duvingSel.reset();
    _holder = holder;
    if (!_holder)
        return;
    // Each watcher updates only what it shows; a change of the offline flag is a rebuild.
    _offlineSel = _holder->select<bool>([](VorelChannelNotifier& n) { return n.isOffline; },
                                        [this](const bool&, const bool&) {
                                            // After the notification: the rebuild may replace this watcher.
                                            QMetaObject::invokeMethod(this, [this] { _build(); }, Qt::QueuedConnection);
                                        });
    // RF shows the stronger of the two levels, so A = 3 and B = 5 shows 5.
    _rfSel = _holder->select<int>([](VorelChannelNotifier& n) { return std::max(n.rfLevelA, n.rfLevelB); },
                                  [this](const int&, const int& v) {
                                      // The widgets may not exist yet (they are created lazily) or
                                      // may have been recreated by setTileWidth, hence the null
                                      // checks.
                                      if (_rfMeter)
                                          _rfMeter->setValue(v);
                                  });
    _afSel = _holder->select<int>([](VorelChannelNotifier& n) { return n.afLevel; },
                                  [this](const int&, const int& v) {
                                      if (_afMeter)
                                          _afMeter->setValue(v);
                                  });
    _baSel = _holder->select<int>([](VorelChannelNotifier& n) { return n.batteryLevel; },
                                  [this](const int&, const int& v) {
                                      if (_baMeter)
                                          _baMeter->setLevel(v);
                                  });
    _duvingSel = _holder->select<bool>([](VorelChannelNotifier& n) { return n.isDUVing(); },
                                       [this](const bool&, const bool& v) {
                                           if (_duvButton)
                                               _duvButton->setBlinking(v);
                                       });
}

void RxChannelWidget::_setupEventListener(int address)
{
    _tabSub = _ref.cell(gHomeTabProvider).listen([this, address](const int&, const int& next) {
        // The listener does nothing for an empty slot or when no channel provider is returned for
        // the captured address.
        if (address < 1 || !VorelProviders::getChannelProvider(_ref, address))
            return;
        if (next != HomeTab::deviceArrangement)
            _stopMonitoring(address);
        else
            VorelProviders::getChannelProvider(_ref, address)->read().startMonitoring(
                VorelChannelNotifier::kTagRxChannelWidget);
    });
    _dialogSub = _ref.cell(gCtrlDialogAddressProvider).listen([this, address](const int&, const int& next) {
        if (address < 1 || !VorelProviders::getChannelProvider(_ref, address))
            return;
        // When the dialog closes (next < 1), polling resumes if the tab is shown; when another
        // channel's dialog opens, this tile stops. Its own channel's dialog leaves polling on.
        if (next < 1) {
            if (_tabShown())
                VorelProviders::getChannelProvider(_ref, address)->read().startMonitoring(
                    VorelChannelNotifier::kTagRxChannelWidget);
        } else if (next != address) {
            _stopMonitoring(address);
        }
        // The dialog of this tile's own channel: keep polling beside it.
    });
}

void RxChannelWidget::doSelectChannel(int address)
{
    // The old address stops being polled before the slot changes, even if the receiver turns out
    // to be gone.
    _stopMonitoring(getAddress());
    auto receiver = _receiver.lock();
    if (!receiver)
        return;
    receiver->setChannel(_slotIndex, address);
    // Setting the cell rebuilds this tile through _addressSub; the notify then lets the other
    // tiles recheck their free addresses.
    rxAddressProvider.set(address);
    rackManager(_ref).notifyBindingsChanged();
}

namespace {
// Whether a found address is bound nowhere; worked out once per change of the
// bindings or of the found list, however many empty slots ask.
bool anyFreeAddress(ProviderContainer& ref)
{
    // The cache is a function-local static shared by all tiles, keyed by the model instance, its
    // bindings generation and the found list.
    struct Cache {
        quint64 model = 0;
        quint64 generation = 0;
        QList<int> found;
        bool free = false;
    };
    static Cache cache;
    RackManager& model = rackManager(ref);
    const QList<int> found = VorelProviders::foundAddresses();
    if (cache.model == model.instanceId() && cache.generation == model.bindingsChanged.value() && cache.found == found)
        return cache.free;
    const auto bound = model.getSelectedChannelList();
    const std::set<std::int64_t> boundSet(bound.begin(), bound.end());
    cache = {model.instanceId(), model.bindingsChanged.value(), found,
             std::any_of(found.begin(), found.end(), [&](int a) { return !boundSet.count(a); })};
    return cache.free;
}
} // namespace

void RxChannelWidget::_updateAddressEnabled()
{
    // Without any channel found the press still says so; with channels found
    // and all of them bound, an empty slot has nothing to offer.
    const bool enabled = rxAddressProvider.value() > 0 || VorelProviders::foundChannelCount() == 0 ||
                         anyFreeAddress(_ref);
    // Nothing is touched when the state is unchanged, which avoids a cursor reset on every list
    // change.
    if (_addressLabel->isEnabled() == enabled)
        return;
    _addressLabel->setEnabled(enabled);
    _addressLabel->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---- device check ----

void RxChannelWidget::_startCheckDeviceChannel()
{
    // A second start is ignored, so repeated rebuilds never stack timers.
    if (_checkTimer)
        return; // one check per tile
    _checkTimer = new QTimer(this);
    // The interval is kDeviceCheckMs passed through orvane::scaledMs.
    _checkTimer->setInterval(orvane::scaledMs(kDeviceCheckMs));
    connect(_checkTimer, &QTimer::timeout, this, &RxChannelWidget::_onDeviceCheckTick);
    _checkTimer->start();
}

void RxChannelWidget::_stopCheckDeviceChannel()
{
    if (!_checkTimer)
        return;
    _checkTimer->stop();
    // deleteLater is used because this can run inside the timer's own timeout slot, from
    // _onDeviceCheckTick.
    _checkTimer->deleteLater();
    _checkTimer = nullptr;
}

void RxChannelWidget::_onDeviceCheckTick()
{
    // Ticks are counted even while a scan runs, so deviceCheckTicks shows how often the timer
    // fired.
    ++_checkTicks;
    if (VorelProviders::isBusScanning())
        return;
    const int a = getAddress();
    // The model's address is used, and the check waits until the bus reports the channel.
    if (a <= 0 || !VorelProviders::hasChannel(a))
        return;
    // The timer is cleared first, so the rebuild at a can start a fresh check if the holder is
    // still missing: set(0) builds empty, then set(a) builds bound.
    _stopCheckDeviceChannel();
    // Through 0, so that the tile looks its holder up again.
    rxAddressProvider.set(0);
    rxAddressProvider.set(a);
}

// ---- layout ----

void RxChannelWidget::setTileWidth(qreal tileWidth)
{
    // An unchanged width skips the costly rebuild.
    if (qFuzzyCompare(tileWidth, _w))
        return;
    _w = tileWidth;
    // The bound parts are not rebuilt here; _applyState creates them again for a bound slot.
    _createContent();
    _applyState();
}

void RxChannelWidget::_createContent()
{
    // The menu deletes itself on close (WA_DeleteOnClose), so _menu becomes null.
    if (_menu)
        _menu->close();
    // Deleting the content frees all its children; the pointers are nulled so lazy creation and
    // the selectors' null checks see no dangling widgets.
    delete _content;
    _buttonColumn = nullptr;
    _duvButton = nullptr;
    _moreButton = nullptr;
    _meterPart = nullptr;
    _rfMeter = nullptr;
    _afMeter = nullptr;
    _baMeter = nullptr;
    const qreal cw = componentWidth();
    const qreal pad = kPaddingFactor * cw;
    // Example: width 200 gives a fixed 210 × 130 tile, with the left margin outside the painted
    // card.
    setFixedSize(px(_w) + kLeftMargin, px(_w * kHeightFactor));

    _content = new QWidget(this);
    // The content is offset by the left margin to match the rect drawn in paintEvent.
    _content->setGeometry(kLeftMargin, 0, px(_w), px(_w * kHeightFactor));
    _rowLayout = new QHBoxLayout(_content);
    _rowLayout->setContentsMargins(px(pad), px(pad), px(pad), px(pad));
    _rowLayout->setSpacing(0);
    _rowLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Left column: the address label; DUV and "..." join it at the bottom once bound.
    _left = new QWidget(_content);
    _leftLayout = new QVBoxLayout(_left);
    _leftLayout->setContentsMargins(0, 0, 0, 0);
    _leftLayout->setSpacing(0);
    _addressLabel = VorelCommonUI::buildAddressLabel(QStringLiteral("+"), cw, kHeightFactor * cw, Qt::black, _left);
    _addressLabel->setObjectName(QStringLiteral("addressLabel"));
    _addressLabel->setCursor(Qt::PointingHandCursor);
    // The filter turns left presses on the label into the address popup.
    _addressLabel->installEventFilter(this);
    _leftLayout->addWidget(_addressLabel);
    _leftLayout->addStretch(0); // keeps the label at the top while the buttons are hidden
    _left->setFixedWidth(px(cw));
    _left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    _rowLayout->addWidget(_left, 0);
    _content->show();
}

// The buttons and meters of a bound slot, made the first time the slot is bound
// (most slots of a large arrangement stay empty).
void RxChannelWidget::_createBoundParts()
{
    const qreal cw = componentWidth();
    const qreal pad = kPaddingFactor * cw;
    _buttonColumn = new QWidget(_left);
    auto* buttons = new QVBoxLayout(_buttonColumn);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    // With componentWidth 48, the DUV button is 48 × 28.8.
    _duvButton = new QvBlinkingButton(false, {}, QSizeF(cw, kMoreButtonHeightFactor * cw), _buttonColumn);
    _duvButton->setObjectName(QStringLiteral("duvButton"));
    _duvButton->setToolTip(QStringLiteral("DUV: sync the transmitter to this receiver's frequency"));
    buttons->addWidget(_duvButton);
    buttons->addSpacing(px(pad));
    // Example: componentWidth 48 gives a "..." height of min(28.8, 50) = 28.8 and a font size of
    // about 13.2.
    const qreal moreHeight = std::min(kMoreButtonHeightFactor * cw, kMoreMaxHeight);
    _moreButton = VorelButtonFactory::buildFilledButton(QStringLiteral("..."), QSize(px(cw), px(moreHeight)), {},
                                                        {}, _buttonColumn);
    _moreButton->setObjectName(QStringLiteral("moreButton"));
    _moreButton->setToolTip(QStringLiteral("Open the channel's controls"));
    _moreButton->setFont(QvKitStyle::font(moreHeight * kMoreFontFactor, QFont::Medium));
    buttons->addWidget(_moreButton);
    // Index 1 places the column before the zero stretch; its stretch of 1 holds the buttons at the
    // bottom under the label.
    _leftLayout->insertWidget(1, _buttonColumn, 1);

    // Right part: divider and meters.
    _meterPart = new QWidget(_content);
    auto* meters = new QHBoxLayout(_meterPart);
    meters->setContentsMargins(0, 0, 0, 0);
    meters->setSpacing(0);
    meters->addSpacing(px(pad));
    meters->addWidget(new Divider(_meterPart));
    meters->addSpacing(px(pad)); // the divider's right margin
    // A second padding is the gap between the divider's margin and the RF meter.
    meters->addSpacing(px(pad));
    // Width 200 gives 21.2-wide RF and AF blocks; the BA title also uses this width, so all three
    // titles get the same font size.
    const qreal rfBlock = kRfBlockFactor * _w;
    _rfMeter = new QvVerticalIntervalProgressBar(0, kMeterBlocks, rfBlock, _meterPart);
    _rfMeter->setObjectName(QStringLiteral("rfMeter"));
    meters->addWidget(meterColumn(_rfMeter, barTitle(QStringLiteral("RF"), rfBlock, _meterPart), _meterPart));
    meters->addSpacing(px(kGapAfRatio * pad));
    _afMeter = new QvVerticalIntervalProgressBar(0, kMeterBlocks, rfBlock, _meterPart);
    _afMeter->setObjectName(QStringLiteral("afMeter"));
    meters->addWidget(meterColumn(_afMeter, barTitle(QStringLiteral("AF"), rfBlock, _meterPart), _meterPart));
    meters->addSpacing(px(kGapBaRatio * pad));
    // Width 200 gives a 15-wide battery block.
    const qreal baBlock = kBatteryBlockFactor * _w;
    _baMeter = new QvVerticalBatteryLevelBar(kBatteryHeightFactor * baBlock, 0, baBlock, _meterPart);
    _baMeter->setObjectName(QStringLiteral("baMeter"));
    auto* mic = new QLabel(_meterPart);
    QLabel* baTitle = barTitle(QStringLiteral("BA"), rfBlock, _meterPart);
    // Width 200 gives a gap of px(0.3 × 0.07 × 200) = 4.
    const int micGap = px(kMicGapFactor * kMicFactor * _w);
    // The picture takes what the tile's height leaves above the battery and its
    // title: at full size it would push the title over the battery's bottom block.
    const int micRoom = px(_w * kHeightFactor) - 2 * px(pad) - _baMeter->height() - baTitle->sizeHint().height() - micGap;
    const QPixmap full = microphone(std::max(1, px(kMicFactor * _w)), devicePixelRatioF());
    const qreal fullHeight = full.height() / full.devicePixelRatio();
    // Example: full size 14 wide and 20 high with 12 of room gives int(14 × 12 / 20) = 8; no room
    // gives width 1.
    const int micWidth = fullHeight > micRoom && fullHeight > 0
                             ? std::max(1, int(px(kMicFactor * _w) * std::max(0, micRoom) / fullHeight))
                             : std::max(1, px(kMicFactor * _w));
    mic->setPixmap(microphone(micWidth, devicePixelRatioF()));
    mic->setFixedWidth(micWidth);
    // The picture is hidden when the battery and title leave no room at all.
    mic->setVisible(micRoom > 0);
    meters->addWidget(meterColumn(_baMeter, baTitle, _meterPart, mic, micGap));
    meters->addStretch(1);
    _rowLayout->addWidget(_meterPart, 1);

    connect(_moreButton, &QPushButton::clicked, this, [this] {
        const int a = rxAddressProvider.value();
        // The dialog opens only for a bound slot.
        if (a > 0)
            VorelChannelControlDialog::show(window(), _ref, a);
    });
    _duvButton->setOnPressed([this] {
        // DUV is sent only to a live notifier.
        if (auto* n = _notifier())
            n->duv();
    });
}

void RxChannelWidget::_applyState()
{
    const int a = rxAddressProvider.value();
    const bool bound = a > 0;
    _addressLabel->setText(bound ? VorelHelper::toStringAddress(a) : QStringLiteral("+"));
    _updateAddressEnabled();
    // A bound but offline address is drawn in the error colour.
    _addressLabel->setColor(bound && _offline ? VorelColors::kErrorContainer : QColor(Qt::black));
    // Parts are created on the first bound state and kept afterwards, even when the slot is
    // emptied again.
    if (bound && !_meterPart)
        _createBoundParts();
    if (!_meterPart)
        return;
    _meterPart->setVisible(bound);
    // An offline channel hides DUV and "...", but its meters stay visible.
    _buttonColumn->setVisible(bound && !_offline);
    _showMeters();
    _showButtons();
}

void RxChannelWidget::_showMeters()
{
    if (!_meterPart)
        return;
    const auto* n = _notifier();
    // Without a live notifier the meters read zero.
    _rfMeter->setValue(n ? std::max(n->rfLevelA, n->rfLevelB) : 0);
    _afMeter->setValue(n ? n->afLevel : 0);
    _baMeter->setLevel(n ? n->batteryLevel : 0);
}

void RxChannelWidget::_showButtons()
{
    if (!_buttonColumn)
        return;
    // Both buttons are disabled while any address is marked busy (value ≥ 1).
    const bool idle = _ref.read(gBusyAddressProvider) < 1;
    const auto* n = _notifier();
    _duvButton->setBlinking(n && n->isDUVing());
    _duvButton->setEnabled(idle);
    _moreButton->setEnabled(idle);
}

// isHidden reflects the explicit hide, so the result holds even when the tile itself is not on
// screen.
bool RxChannelWidget::metersShown() const { return _meterPart && !_meterPart->isHidden(); }

void RxChannelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBackground);
    p.drawRoundedRect(QRectF(kLeftMargin, 0, px(_w), px(_w * kHeightFactor)), kCornerRadius, kCornerRadius);
}

// ---- address popup ----

bool RxChannelWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left press is consumed; other events take the default path.
    if (watched == _addressLabel && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            _onAddressPressed(press->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RxChannelWidget::_onAddressPressed(const QPoint& globalPos)
{
    const AppLocalizations& l10n = AppLocalizations::of();
    // With no channel found, only a message appears and no menu opens.
    if (VorelProviders::foundChannelCount() == 0) {
        QvSnackBar::showMessage(this, l10n.noChannelAvailable(), kNoChannelMessageMs);
        return;
    }
    if (_menu)
        _menu->close();
    _menu = VorelCommonUI::createMenu(this, 20);
    _menu->setObjectName(QStringLiteral("addressMenu"));
    _menu->setAttribute(Qt::WA_DeleteOnClose);
    // The "none" entry (data 0) appears only for a bound slot; choosing it empties the slot
    // through doSelectChannel(0).
    if (rxAddressProvider.value() > 0)
        _menu->addAction(l10n.channelNone())->setData(0);
    for (int a : getAvailableChannelList())
        _menu->addAction(VorelHelper::toStringAddress(a))->setData(a);
    if (_menu->actions().isEmpty()) {
        // Nothing to offer: no empty menu (the label is shown disabled).
        _menu->deleteLater();
        _menu = nullptr;
        _updateAddressEnabled();
        return;
    }
    connect(_menu, &QMenu::triggered, this, [this](QAction* action) {
        // The selection is applied only when valueOf yields a value; 0 is a valid value.
        if (const auto value = VorelCommonUI::valueOf(action))
            doSelectChannel(*value);
    });
    _menu->popup(globalPos);
}

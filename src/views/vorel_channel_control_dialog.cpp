/*
 * Builds a modal, frameless control panel for one receiver channel and keeps it in step with that
 * channel's notifier from the provider container. The constructor sizes the dialog (taller for the
 * duv8 model) and builds the widget tree. It then binds the TV-channel notifier and subscribes to
 * the busy address, the found-channel list and holder disposals. Finally _bindHolder looks up the
 * holder and registers one selector per shown value, each pushing its value into a widget. Buttons
 * and editors call into the notifier; editors commit when they lose focus, and confirmed writes
 * show briefly in a status line. The static show() coroutine publishes the address, opens the
 * dialog, waits for it to close and cleans up.
 */
#include "views/vorel_channel_control_dialog.h"

#include "l10n/app_localizations.h"
#include "my_uikits/circular_button.h"
#include "my_uikits/qv_auto_dismiss_dialog.h"
#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_group_widget.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_vertical_battery_level_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "providers/global_provider.h"
#include "providers/tv_channel_notifier.h"
#include "utils/vorel_helper.h"
#include "views/control_dialog_parts.h"
#include "views/frequency_editor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <tuple>
#include <utility>

namespace {

// Look of the frame.
const QColor kDialogBackground = QColor::fromRgba(0xFF213032);
const QColor kGroupLine = QColor::fromRgba(0xFF93969C);
const QColor kGroupTitleBackground = QColor::fromRgba(0xFF213032);
const QColor kOfflineColour = QColor::fromRgba(0xFF93000A);
const QColor kAntennaActive = QColor::fromRgba(0xFF4CAF50);
const QColor kAntennaIdle = QColor::fromRgba(0xFF9E9E9E);
const QColor kRangeTextColour = QColor::fromRgba(0xFF9E9E9E);

// Content margins inside the rounded frame (left, top, right, bottom).
constexpr int kContentLeft = 10, kContentTop = 30, kContentRight = 10, kContentBottom = 10;
constexpr int kUpperGap = 14;
constexpr int kLeftColumnGap = 6;

// Address label and adjust boxes.
constexpr qreal kAddressLabelWidth = 114.4;
constexpr qreal kAddressLabelHeight = 70.928;
constexpr qreal kAdjustValueWidth = 64.68;
constexpr qreal kAdjustValueHeight = 71.148;
constexpr qreal kAdjustButtonSize = 23.9316;
constexpr int kAdjustValueToButtons = 3;
constexpr int kAdjustButtonGap = 6;

// Frequency group.
constexpr int kFreqEditorWidth = 200;
constexpr int kFreqEditorHeight = 58;
constexpr qreal kFreqButtonSize = 34;
constexpr int kFreqButtonGap = 12;
constexpr qreal kRangeFontSize = 18;
constexpr qreal kRangeLineHeight = 1.5;

// Meter row.
constexpr int kMeterBlocks = 6;
constexpr qreal kMeterBlockWidth = 30;
constexpr int kRfMeterGap = 6;
constexpr int kRfScaleGap = 16;
constexpr int kRfScaleToMeter = 4;
constexpr int kRfScaleWidth = 31; // with the 4 to the meter: the 35 indent of the antenna letters
constexpr int kRfPhaseAboveMeter = 6;
// Left indent of the antenna letters in the analog RF column: 31 + 4 = 35.
constexpr int kAnalogPhaseIndent = kRfScaleWidth + kRfScaleToMeter;
constexpr int kAntennaBox = 30;
constexpr int kAntennaGap = 6;
constexpr qreal kMuteSize = 36;
constexpr int kMuteAboveMeter = 2;
constexpr qreal kBatteryBlockHeight = 19.36;
constexpr qreal kBatteryBlockWidth = 22;
constexpr int kMicrophoneWidth = 30;
constexpr int kMicrophoneAboveMeter = 6;
constexpr int kBarTitleWidth = 30;
constexpr qreal kBarTitleFontSize = 20;

// Squelch column.
constexpr int kSqBlocks = 5;
constexpr int kSqButtonGap = 2;
constexpr int kSqButtonsAboveMeter = 3;
constexpr int kSqMeterAboveTitle = 1;

// DUV group and the DUV-8 row.
const QColor kBoxLine = QColor::fromRgba(0xFF93969C);
constexpr int kDuvPaddingX = 10, kDuvPaddingY = 8;
constexpr int kDuvButtonToDevice = 8;
// Fraction of the dialog height used as the device picture's height. For example, a dialog 600
// pixels high gives a 30-pixel picture.
constexpr qreal kDuvDeviceHeightFactor = 0.05;
constexpr int kDuvLineTop = 24;
constexpr int kDuvMicrophoneHeight = 36;
// Side of the square antenna buttons as a fraction of the dialog height. The diversity button has
// the same height but a fixed width of 140.
constexpr qreal kAntennaButtonFactor = 0.0614;
constexpr qreal kDiversityButtonWidth = 140;
constexpr int kAntennaGroupPadding = 12;
// Height of the key picture in the encryption row, as a fraction of the dialog height.
constexpr qreal kKeyHeightFactor = 0.048;
constexpr int kEncryptionPadding = 6;
constexpr int kEncryptionMargin = 1;
constexpr qreal kEncryptionFontSize = 16;

int px(qreal v)
{
    return int(std::lround(v));
}

// The colour goes into the label's WindowText palette role, not a style sheet, so the label keeps
// the font set here.
QLabel* makeText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

// A picture from the packaged assets at a height, sharp on high-density screens.
QLabel* picture(const QString& resource, qreal height, qreal dpr)
{
    // The image is scaled to height × dpr device pixels and then tagged with dpr, so its logical
    // height is `height`. For example, 36 at dpr 2 gives 72 device pixels shown 36 high. The label
    // gets no parent; the caller's layout takes it.
    auto* l = new QLabel;
    const QPixmap pm(resource);
    if (!pm.isNull()) {
        QPixmap scaled = pm.scaledToHeight(px(height * dpr), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        l->setPixmap(scaled);
    }
    // The height is fixed even when the resource is missing, so the layout around an empty label
    // stays the same.
    l->setFixedHeight(px(height));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A box with a thin rounded border in the group line colour.
QFrame* borderedBox(const char* name, int paddingX, int paddingY)
{
    // The style rule is scoped to this object name. QLabel derives from QFrame, so an unscoped
    // QFrame rule would also border every label inside the box.
    auto* box = new QFrame;
    box->setObjectName(QString::fromLatin1(name));
    box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 6px; }")
                           .arg(QString::fromLatin1(name), kBoxLine.name()));
    // The padding is set as contents margins on the frame, so a layout set on the box sits inside
    // it.
    box->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
    return box;
}

// Resumes a coroutine (in a later event-loop turn) once the dialog has
// finished or has been destroyed with its parent, whichever comes first.
class DialogClosed {
public:
    // Held in a QPointer, so a dialog deleted before the await reads as null.
    explicit DialogClosed(QDialog* dialog) : _dialog(dialog) {}
    // Does not suspend at all when the dialog is already gone or no longer visible.
    bool await_ready() const noexcept { return !_dialog || !_dialog->isVisible(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        // Both finished and destroyed can fire, often one after the other. The shared flag lets
        // only the first one schedule a resume, so the coroutine is never resumed twice.
        auto once = std::make_shared<bool>(false);
        auto resume = [h, once] {
            if (std::exchange(*once, true))
                return;
            // The zero-delay timer resumes the coroutine from the event loop instead of from
            // inside the signal emission. Code after the await therefore never runs while the
            // dialog is still emitting.
            QTimer::singleShot(0, qApp, [h] { h.resume(); });
        };
        // The connection context is qApp, not the dialog, so the destroyed signal still reaches
        // the lambda while the dialog is being torn down.
        QObject::connect(_dialog, &QDialog::finished, qApp, resume);
        QObject::connect(_dialog, &QObject::destroyed, qApp, resume);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QDialog> _dialog;
};

// Watches one value derived from the notifier: `show` runs now with the
// current value and afterwards only when that value changes.
template <typename T, typename Select, typename Show>
void watchValue(ChannelNotifierHolder& holder, std::vector<std::shared_ptr<void>>& watches, Select select,
                Show show)
{
    // The selector's callback gets the previous and next value, and only the next one is passed
    // on. Because it reports changes only, show is called once right away with the current value.
    std::unique_ptr<Selector<T>> s =
        holder.select<T>(std::move(select), [show](const T&, const T& next) { show(next); });
    show(s->value());
    // The selector is kept alive by its entry in `watches`. Clearing that vector drops every
    // selector together.
    watches.push_back(std::shared_ptr<Selector<T>>(std::move(s)));
}

} // namespace

VorelChannelControlDialog::VorelChannelControlDialog(ProviderContainer& ref, int address, VorelModel model,
                                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), _ref(ref), _address(address), _model(model)
{
    setObjectName(QStringLiteral("VorelChannelControlDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Sizing comes first: the DUV group and antenna sizes are computed from _dialogHeight, and the
    // close button is placed using width().
    setModal(true);
    _determineDialogSize();
    _buildFrame();

    // The TV box: the stored country is read again at every opening.
    _tv = &_ref.notifier(gTvChannelProvider);
    _tv->refreshCountrySetting();
    _bindTvChannel();

    // A busy address above 0 means a long operation is running somewhere. The listener reacts only
    // to later changes, so the current state is applied once on the next line.
    _busySub = _ref.cell(gBusyAddressProvider).listen([this](const int&, const int& next) { _applyBusy(next > 0); });
    _applyBusy(_ref.read(gBusyAddressProvider) > 0);

    // A new scan disposes the holders and registers the channels again: look
    // the holder up anew whenever the found-channel list changes.
    _listSub = _ref.cell(VorelProviders::chInfoListProvider)
                   .listen([this](const RxChannelInfoList&, const RxChannelInfoList&) { _bindHolder(); });
    // So is a holder disposed by the deletion of a rack or receiver that bound it.
    _disposedSub = VorelProviders::listenDisposed(_ref, [this](int disposed) {
        // Disposals at other addresses are ignored; only this dialog's channel triggers a rebind.
        if (disposed == _address)
            _bindHolder();
    });
    // The first lookup: it fills every widget, either from the holder or with defaults when there
    // is none.
    _bindHolder();
}

VorelChannelControlDialog::~VorelChannelControlDialog()
{
    // Closed with its parent, without done(): still give the tag back.
    if (_monitoring) {
        if (auto* n = _notifier(); n && !n->isDisposed)
            n->stopMonitoring(kMonitoringTag);
    }
    // Cleared in the destructor body, before any data member is destroyed, so the selectors
    // holding callbacks into this dialog go first.
    _watches.clear();
}

QCoro::Task<> VorelChannelControlDialog::show(QWidget* context, ProviderContainer& ref, int address)
{
    // No channel at this address: the coroutine ends without creating a dialog.
    if (!VorelProviders::hasChannel(address))
        co_return;
    const VorelModel model = VorelProviders::channelModel(address);
    // The address is published for as long as the dialog is open and reset to 0 after it closes,
    // whatever way it closed.
    ref.set(gCtrlDialogAddressProvider, address);
    // A QPointer, because the dialog can be destroyed along with `context` while the coroutine
    // waits.
    QPointer<VorelChannelControlDialog> dialog = new VorelChannelControlDialog(ref, address, model, context);
    dialog->open();
    co_await DialogClosed(dialog);
    ref.set(gCtrlDialogAddressProvider, 0);
    // Null when the parent already destroyed the dialog, so it is never deleted twice. deleteLater
    // defers the deletion to the event loop.
    if (dialog)
        dialog->deleteLater();
}

void VorelChannelControlDialog::_determineDialogSize()
{
    _dialogWidth = kDialogWidth;
    // Only the duv8 model gets the taller size; the width is the same for every model.
    _dialogHeight = _model == VorelModel::duv8 ? kDialogHeightDuv8 : kDialogHeight;
    setFixedSize(px(_dialogWidth), px(_dialogHeight));
}

// ---------------------------------------------------------------------------
// Layout

void VorelChannelControlDialog::_buildFrame()
{
    const int m = px(kInnerMargin);
    auto* column = new QVBoxLayout(this);
    // Each side adds the inner margin to its own inset. With an inner margin of 8, for example,
    // the content starts 18 from the left and 38 from the top.
    column->setContentsMargins(m + kContentLeft, m + kContentTop, m + kContentRight, m + kContentBottom);
    column->setSpacing(0);

    column->addWidget(_buildUpperBlock());
    column->addSpacing(6);
    column->addWidget(_buildDuvGroup());
    // Only the duv8 model gets the EQ, antenna and encryption row.
    if (_model == VorelModel::duv8) {
        column->addSpacing(6);
        _duv8SettingsRow = _buildDuv8Row();
        column->addWidget(_duv8SettingsRow);
    }
    column->addSpacing(14);
    column->addWidget(_buildMeterRow());
    // The stretch takes all spare height, which pins the status line to the bottom edge.
    column->addStretch(1);
    // A write from the editors gives its confirmation here; a refused one
    // shows as before, by the field going back to what the receiver holds.
    _writeStatus = new QLabel(this);
    _writeStatus->setObjectName(QStringLiteral("writeStatus"));
    _writeStatus->setFont(QvKitStyle::font(14));
    _writeStatus->setAlignment(Qt::AlignCenter);
    // A fixed height, so clearing the text does not move anything above it.
    _writeStatus->setFixedHeight(20);
    QPalette statusPalette = _writeStatus->palette();
    statusPalette.setColor(QPalette::WindowText, VorelColors::kPrimary);
    _writeStatus->setPalette(statusPalette);
    column->addWidget(_writeStatus);
    // Single-shot. _confirmWrite restarts it each time, so every new confirmation stays up for the
    // full kWriteStatusMs before the label is cleared.
    _writeStatusTimer = new QTimer(this);
    _writeStatusTimer->setSingleShot(true);
    _writeStatusTimer->setInterval(kWriteStatusMs);
    connect(_writeStatusTimer, &QTimer::timeout, _writeStatus, &QLabel::clear);

    // The close button floats over the content in the top-right corner.
    auto* closeButton = new CircularButton([this] { close(); }, this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(CircularButton::kDiameter, CircularButton::kDiameter);
    closeButton->move(width() - 1 - CircularButton::kDiameter, 1);
    closeButton->raise();
}

QWidget* VorelChannelControlDialog::_buildUpperBlock()
{
    const auto& t = AppLocalizations::of();
    auto* block = new QWidget;
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kUpperGap);

    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(kLeftColumnGap);
    // Addresses of 0 or below leave the address label empty.
    const QString addressText = _address > 0 ? VorelHelper::toStringAddress(_address) : QString();
    _addressLabel = VorelCommonUI::buildAddressLabel(addressText, kAddressLabelWidth, kAddressLabelHeight,
                                                     kOfflineColour);
    _addressLabel->setObjectName(QStringLiteral("addressLabel"));
    leftColumn->addWidget(_addressLabel, 0, Qt::AlignLeft);
    // _buildAdjustGroup assigns the value label and button pointers through its reference
    // parameters. That is why the object names can only be set after these calls.
    leftColumn->addWidget(_buildAdjustGroup(t.ctrlGroup(), _groupValue, _groupUp, _groupDown,
                                            &VorelChannelControlDialog::groupUp,
                                            &VorelChannelControlDialog::groupDown),
                          0, Qt::AlignLeft);
    leftColumn->addWidget(_buildAdjustGroup(t.ctrlChannel(), _channelValue, _channelUp, _channelDown,
                                            &VorelChannelControlDialog::channelUp,
                                            &VorelChannelControlDialog::channelDown),
                          0, Qt::AlignLeft);
    leftColumn->addStretch(1);
    _groupValue->setObjectName(QStringLiteral("groupValue"));
    _channelValue->setObjectName(QStringLiteral("channelValue"));
    _groupUp->setObjectName(QStringLiteral("groupUp"));
    _groupDown->setObjectName(QStringLiteral("groupDown"));
    _channelUp->setObjectName(QStringLiteral("channelUp"));
    _channelDown->setObjectName(QStringLiteral("channelDown"));

    auto* right = new QWidget;
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    rightColumn->addWidget(_buildNameGroup());
    auto* tvRow = new QHBoxLayout;
    tvRow->setContentsMargins(0, 0, 0, 0);
    tvRow->setSpacing(10);
    // The cast relies on _buildFixedFrame always returning a FixedFrame.
    auto* firmware = static_cast<FixedFrame*>(_buildFixedFrame(t.ctrlFirmware(), QString()));
    firmware->setObjectName(QStringLiteral("firmwareBox"));
    _firmwareValue = firmware;
    tvRow->addWidget(_buildTvChannel());
    tvRow->addWidget(firmware, 1);
    rightColumn->addLayout(tvRow);
    rightColumn->addSpacing(10);
    rightColumn->addWidget(_buildFrequencyGroup());
    rightColumn->addStretch(1);

    // The 3:7 stretch split matches the one in the duv8 settings row, so the EQ box lines up under
    // this left column.
    row->addWidget(left, 3);
    row->addWidget(right, 7);
    return block;
}

// Outputs the value label and both buttons through reference-to-pointer parameters. Up and down
// are member-function pointers, called on this dialog by the button callbacks.
QWidget* VorelChannelControlDialog::_buildAdjustGroup(const QString& title, FittedValueText*& valueLabel,
                                                      QAbstractButton*& upButton, QAbstractButton*& downButton,
                                                      void (VorelChannelControlDialog::*onUp)(),
                                                      void (VorelChannelControlDialog::*onDown)())
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kAdjustValueToButtons);
    valueLabel = new FittedValueText(kAdjustValueWidth, kAdjustValueHeight);
    // "--" until the first value arrives from the notifier.
    valueLabel->setText(QStringLiteral("--"));
    row->addWidget(valueLabel, 0, Qt::AlignVCenter);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kAdjustButtonGap);
    upButton = VorelButtonFactory::buildIconFAB(kAdjustButtonSize, ControlDialogIcons::arrowUp(),
                                                [this, onUp] { (this->*onUp)(); });
    downButton = VorelButtonFactory::buildIconFAB(kAdjustButtonSize, ControlDialogIcons::arrowDown(),
                                                  [this, onDown] { (this->*onDown)(); });
    upButton->setToolTip(QStringLiteral("%1 one step up").arg(title));
    downButton->setToolTip(QStringLiteral("%1 one step down").arg(title));
    buttons->addWidget(upButton);
    buttons->addWidget(downButton);
    row->addLayout(buttons);
    row->addStretch(1);

    return new QvGroupWidget(title, content, kGroupLine, kGroupTitleBackground, 0);
}

QWidget* VorelChannelControlDialog::_buildFrequencyGroup()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* editorColumn = new QVBoxLayout;
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(0);
    auto* editorArea = new QWidget;
    // The editor sits centred vertically in a fixed 200×58 area, whatever its own size hint.
    editorArea->setFixedSize(kFreqEditorWidth, kFreqEditorHeight);
    auto* editorLayout = new QVBoxLayout(editorArea);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    _freqEditor = new FrequencyEditor;
    editorLayout->addWidget(_freqEditor, 0, Qt::AlignVCenter);
    // Losing focus is what commits a typed frequency, in _onFreqEditorFocusChanged.
    connect(_freqEditor, &FrequencyEditor::focusChanged, this, &VorelChannelControlDialog::_onFreqEditorFocusChanged);
    editorColumn->addWidget(editorArea);

    _rangeText = makeText(QString(), QvKitStyle::monoFont(kRangeFontSize), kRangeTextColour);
    _rangeText->setObjectName(QStringLiteral("frequencyRange"));
    _rangeText->setAlignment(Qt::AlignCenter);
    // One line of the mono font: 18 × 1.5 = 27 pixels high.
    _rangeText->setFixedHeight(px(kRangeFontSize * kRangeLineHeight));
    _rangeText->setFixedWidth(kFreqEditorWidth);
    editorColumn->addWidget(_rangeText);
    row->addLayout(editorColumn);
    row->addStretch(1);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kFreqButtonGap);
    _freqUp = VorelButtonFactory::buildIconFAB(kFreqButtonSize, ControlDialogIcons::arrowUp(),
                                               [this] { _frequencyUp(); });
    _freqDown = VorelButtonFactory::buildIconFAB(kFreqButtonSize, ControlDialogIcons::arrowDown(),
                                                 [this] { _frequencyDown(); });
    _freqUp->setObjectName(QStringLiteral("frequencyUp"));
    _freqDown->setObjectName(QStringLiteral("frequencyDown"));
    _freqUp->setToolTip(QStringLiteral("Frequency one step up"));
    _freqDown->setToolTip(QStringLiteral("Frequency one step down"));
    // The stretches above and below centre the pair of buttons vertically next to the editor.
    buttons->addStretch(1);
    buttons->addWidget(_freqUp);
    buttons->addWidget(_freqDown);
    buttons->addStretch(1);
    row->addLayout(buttons);

    return new QvGroupWidget(AppLocalizations::of().ctrlFrequencyMHz(), content, kGroupLine, kGroupTitleBackground,
                             8);
}

QWidget* VorelChannelControlDialog::_buildFixedFrame(const QString& label, const QString& value)
{
    return new FixedFrame(label, value);
}

QWidget* VorelChannelControlDialog::_buildMeterRow()
{
    auto* rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("meterRow"));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The RF column depends on the model: duv8 gets one meter, the others get two meters side by
    // side.
    QWidget* columns[] = {
        _model == VorelModel::duv8 ? _buildRfBarForModel8() : _buildRfBarForAnalogModel(),
        _buildSqBar(),
        _buildAfBar(),
        _buildBaBar(),
    };
    // Spread evenly: equal space before, between and after the columns.
    row->addStretch(1);
    for (QWidget* c : columns) {
        // Bottom alignment lines the bar titles up on one baseline even though the columns differ
        // in height.
        row->addWidget(c, 0, Qt::AlignBottom);
        row->addStretch(1);
    }
    return rowWidget;
}

QWidget* VorelChannelControlDialog::_buildRfScale()
{
    auto* scale = new QWidget;
    scale->setFixedWidth(kRfScaleWidth);
    auto* col = new QVBoxLayout(scale);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kRfScaleGap);
    // Four scale marks from top to bottom, right-aligned against the meter and spaced kRfScaleGap
    // apart.
    for (const char* mark : {"1000", "100", "10", "1"}) {
        auto* l = makeText(QString::fromLatin1(mark), QvKitStyle::font(12, QFont::Medium), Qt::white);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        col->addWidget(l);
    }
    return scale;
}

QWidget* VorelChannelControlDialog::_buildRfBarForModel8()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("rfColumn"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // No indent here: with one meter, the antenna letters start at the column's left edge.
    col->addWidget(_buildRfPhase(0), 0, Qt::AlignLeft);
    col->addSpacing(kRfPhaseAboveMeter);

    auto* meters = new QHBoxLayout;
    meters->setContentsMargins(0, 0, 0, 0);
    meters->setSpacing(kRfScaleToMeter);
    meters->addWidget(_buildRfScale(), 0, Qt::AlignVCenter);
    // Only meter A exists for this model. _showRf never touches meter B for duv8.
    _rfMeterA = new QvVerticalIntervalProgressBar(0, kMeterBlocks, kMeterBlockWidth);
    _rfMeterA->setObjectName(QStringLiteral("rfMeterA"));
    meters->addWidget(_rfMeterA);
    meters->addStretch(1);
    col->addLayout(meters);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    title->addSpacing(6);
    title->addWidget(makeText(QStringLiteral("(uV)"), QvKitStyle::font(14, QFont::Normal), Qt::white));
    title->addSpacing(7);
    title->addWidget(_createBarTitle(QStringLiteral("RF")));
    title->addStretch(1);
    col->addLayout(title);
    return w;
}

QWidget* VorelChannelControlDialog::_buildRfBarForAnalogModel()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("rfColumn"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Indented by 35 so the antenna letters start over the meters and not over the scale.
    col->addWidget(_buildRfPhase(kAnalogPhaseIndent), 0, Qt::AlignLeft);
    col->addSpacing(kRfPhaseAboveMeter);

    auto* meters = new QHBoxLayout;
    meters->setContentsMargins(0, 0, 0, 0);
    meters->setSpacing(0);
    meters->addWidget(_buildRfScale(), 0, Qt::AlignVCenter);
    meters->addSpacing(kRfScaleToMeter);
    _rfMeterA = new QvVerticalIntervalProgressBar(0, kMeterBlocks, kMeterBlockWidth);
    _rfMeterA->setObjectName(QStringLiteral("rfMeterA"));
    _rfMeterB = new QvVerticalIntervalProgressBar(0, kMeterBlocks, kMeterBlockWidth);
    _rfMeterB->setObjectName(QStringLiteral("rfMeterB"));
    meters->addWidget(_rfMeterA);
    meters->addSpacing(kRfMeterGap);
    meters->addWidget(_rfMeterB);
    meters->addStretch(1);
    col->addLayout(meters);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    title->addWidget(makeText(QStringLiteral("(uV)"), QvKitStyle::font(14, QFont::Normal), Qt::white));
    title->addSpacing(20);
    title->addWidget(_createBarTitle(QStringLiteral("RF"), 9));
    title->addStretch(1);
    col->addLayout(title);
    return w;
}

QWidget* VorelChannelControlDialog::_buildRfPhase(int indent)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(indent, 0, 0, 0);
    row->setSpacing(kAntennaGap);
    // Each letter gets a fixed 30×30 box. Its colour is set later by _showAntennaPhase.
    auto makeBox = [](const QString& letter) {
        auto* l = new QLabel(letter);
        l->setFixedSize(kAntennaBox, kAntennaBox);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QvKitStyle::font(16, QFont::Bold));
        return l;
    };
    _antennaA = makeBox(QStringLiteral("A"));
    _antennaB = makeBox(QStringLiteral("B"));
    _antennaA->setObjectName(QStringLiteral("antennaA"));
    _antennaB->setObjectName(QStringLiteral("antennaB"));
    row->addWidget(_antennaA);
    row->addWidget(_antennaB);
    row->addStretch(1);
    return w;
}

QWidget* VorelChannelControlDialog::_buildAfBar()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("afColumn"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Starts unmuted; the real state comes from _showMute once a holder is bound.
    auto* mute = VorelCommonUI::buildMuteButton(false, false, kMuteSize, [this] { _toggleMute(); });
    mute->setObjectName(QStringLiteral("muteButton"));
    _muteButton = mute;
    col->addWidget(mute, 0, Qt::AlignHCenter);
    col->addSpacing(kMuteAboveMeter);
    _afMeter = new QvVerticalIntervalProgressBar(0, kMeterBlocks, kMeterBlockWidth);
    _afMeter->setObjectName(QStringLiteral("afMeter"));
    col->addWidget(_afMeter, 0, Qt::AlignHCenter);
    col->addWidget(_createBarTitle(QStringLiteral("AF")), 0, Qt::AlignHCenter);
    return w;
}

QWidget* VorelChannelControlDialog::_buildBaBar()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("baColumn"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* mic = new QLabel;
    const QPixmap pm(QStringLiteral(":/assets/images/microphone.png"));
    if (!pm.isNull()) {
        const qreal dpr = devicePixelRatioF();
        // Scaled to 30 × dpr device pixels wide and tagged with dpr, so it shows 30 logical pixels
        // wide.
        QPixmap scaled = pm.scaledToWidth(px(kMicrophoneWidth * dpr), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        mic->setPixmap(scaled);
    }
    mic->setFixedWidth(kMicrophoneWidth);
    mic->setAlignment(Qt::AlignCenter);
    col->addWidget(mic, 0, Qt::AlignHCenter);
    col->addSpacing(kMicrophoneAboveMeter);
    _baMeter = new QvVerticalBatteryLevelBar(kBatteryBlockHeight, 0, kBatteryBlockWidth);
    _baMeter->setObjectName(QStringLiteral("baMeter"));
    col->addWidget(_baMeter, 0, Qt::AlignHCenter);
    col->addWidget(_createBarTitle(QStringLiteral("BA")), 0, Qt::AlignHCenter);
    return w;
}

// Wraps a fixed-width title label. rightMargin adds space to its right; the analog RF title passes
// 9.
QWidget* VorelChannelControlDialog::_createBarTitle(const QString& text, int rightMargin)
{
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, rightMargin, 0);
    l->setSpacing(0);
    auto* label = makeText(text, QvKitStyle::font(kBarTitleFontSize, QFont::Bold), Qt::white);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(kBarTitleWidth);
    l->addWidget(label);
    return box;
}

void VorelChannelControlDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The background is translucent, so only this rounded shape is painted. The corners outside it
    // stay see-through.
    p.fillPath(shape, kDialogBackground);
}

// ---------------------------------------------------------------------------
// Watching the holder

VorelChannelNotifier* VorelChannelControlDialog::_notifier() const
{
    // Null when no holder is bound. Otherwise it points at the holder's value, so it must not be
    // kept past a rebind.
    return _holder ? &_holder->read() : nullptr;
}

void VorelChannelControlDialog::_bindHolder()
{
    // May return null, for example when the address has no registered channel.
    auto holder = VorelProviders::getChannelProvider(_ref, _address);
    if (holder && holder == _holder) {
        // Still the same holder: only make sure the dialog's tag is there
        // (the holder adds it once and ignores repeats).
        if (!_holder->read().isDisposed) {
            _holder->read().startMonitoring(kMonitoringTag);
            _monitoring = true;
        }
        return;
    }

    // Another holder or none: drop the watches of the old one first.
    _watches.clear();
    // The tag is given back only if this dialog took it, and only while the old holder is not
    // disposed.
    if (_holder && _monitoring && !_holder->read().isDisposed)
        _holder->read().stopMonitoring(kMonitoringTag);
    _monitoring = false;
    _holder = std::move(holder);

    // Firmware comes from the provider, not the notifier, so it is shown whether or not there is a
    // holder.
    _showFirmware(VorelProviders::firmwareVersion(_address));

    if (!_holder) {
        // Nobody to ask: every value takes its default.
        _showOffline(true);
        _showGroupAndChannel(0, 0, false);
        _showFrequency(0);
        _showRange(0, 0);
        _showRf(0, 0);
        _showAntennaPhase(VorelAntenna::phase);
        _showAf(0);
        _showBattery(0);
        _showMute(false);
        // -1 for SQ and EQ is the unknown value: the meter gets the unknown tooltip and the EQ
        // shows "--".
        _showSq(-1);
        _showDuving(false);
        _showEq(-1);
        _showAntenna(VorelAntenna::phase);
        _showEncryption(false);
        return;
    }

    auto& n = _holder->read();
    // The new holder gets the dialog's tag; _monitoring records that it must be given back in
    // done() or the destructor.
    n.startMonitoring(kMonitoringTag);
    _monitoring = true;

    using N = VorelChannelNotifier;
    auto& h = *_holder;
    watchValue<bool>(h, _watches, [](N& v) { return v.isOffline; }, [this](bool o) { _showOffline(o); });
    // Group, channel and the user-defined flag are watched as one tuple. A typed frequency can
    // then clear both numbers in a single update.
    watchValue<std::tuple<int, int, bool>>(
        h, _watches, [](N& v) { return std::tuple(v.group, v.channel, v.isUserDefinedFrequency); },
        [this](const std::tuple<int, int, bool>& g) {
            _showGroupAndChannel(std::get<0>(g), std::get<1>(g), std::get<2>(g));
        });
    watchValue<double>(h, _watches, [](N& v) { return v.frequency; }, [this](double f) { _showFrequency(f); });
    watchValue<std::pair<double, double>>(
        h, _watches, [](N& v) { return std::pair(v.minFrequency, v.maxFrequency); },
        [this](const std::pair<double, double>& r) { _showRange(r.first, r.second); });
    watchValue<std::pair<int, int>>(
        h, _watches, [](N& v) { return std::pair(v.rfLevelA, v.rfLevelB); },
        [this](const std::pair<int, int>& rf) { _showRf(rf.first, rf.second); });
    watchValue<VorelAntenna>(h, _watches, [](N& v) { return v.antennaPhase; },
                             [this](VorelAntenna a) { _showAntennaPhase(a); });
    watchValue<int>(h, _watches, [](N& v) { return v.afLevel; }, [this](int l) { _showAf(l); });
    watchValue<int>(h, _watches, [](N& v) { return v.batteryLevel; }, [this](int l) { _showBattery(l); });
    watchValue<bool>(h, _watches, [](N& v) { return v.isMute; }, [this](bool m) { _showMute(m); });
    watchValue<int>(h, _watches, [](N& v) { return v.sqLevel; }, [this](int l) { _showSq(l); });
    watchValue<QString>(h, _watches, [](N& v) { return v.name; }, [this](const QString& t) { _showName(t); });
    watchValue<bool>(h, _watches, [](N& v) { return v.isDUVing(); }, [this](bool d) { _showDuving(d); });
    // These widgets exist only for duv8, so their values are watched only then.
    if (_model == VorelModel::duv8) {
        watchValue<int>(h, _watches, [](N& v) { return v.eq; }, [this](int e) { _showEq(e); });
        watchValue<VorelAntenna>(h, _watches, [](N& v) { return v.antenna; },
                                 [this](VorelAntenna a) { _showAntenna(a); });
        watchValue<bool>(h, _watches, [](N& v) { return v.isEncryption; }, [this](bool e) { _showEncryption(e); });
    }

    // The TV box follows the channel: its frequency a moment after opening
    // (once the stored country is read), then every retune as it happens.
    std::weak_ptr<ChannelNotifierHolder> weakHolder = _holder;
    QTimer::singleShot(kTvFeedDelayMs, this, [this, weakHolder] {
        if (auto held = weakHolder.lock(); held && held == _holder)
            _tv->setFrequency(held->read().frequency);
    });
    // Registered without the immediate call that watchValue makes: the first TV frequency comes
    // from the delayed call above, and later ones come from here.
    _watches.push_back(std::shared_ptr<Selector<double>>(
        h.select<double>([](N& v) { return v.frequency; },
                         [this](const double&, const double& next) { _tv->setFrequency(next); })));
}

void VorelChannelControlDialog::_showOffline(bool offline)
{
    _offline = offline;
    // Black when online; the offline colour is the same one the address label was built with.
    _addressLabel->setColor(offline ? kOfflineColour : QColor(Qt::black));
}

void VorelChannelControlDialog::_showGroupAndChannel(int group, int channel, bool userDefined)
{
    // A typed frequency belongs to no preset.
    if (userDefined)
        group = channel = 0;
    // Values below 1 show as "--". For example, group 0 with channel 5 shows "--" and the
    // formatted 5.
    constexpr int minimum = 1;
    _groupValue->setText(group < minimum ? QStringLiteral("--") : VorelHelper::toStringAddress(group));
    _channelValue->setText(channel < minimum ? QStringLiteral("--") : VorelHelper::toStringAddress(channel));
}

void VorelChannelControlDialog::_showFrequency(double frequency)
{
    _freqEditor->setFrequencyText(FrequencyCommit::format(frequency));
}

void VorelChannelControlDialog::_showRange(double minimum, double maximum)
{
    _rangeText->setText(FrequencyCommit::format(minimum) + QStringLiteral(" ~ ") + FrequencyCommit::format(maximum));
}

void VorelChannelControlDialog::_showRf(int levelA, int levelB)
{
    if (_model == VorelModel::duv8) {
        // One detector: its level is capped at the meter's full scale.
        _rfMeterA->setValue(std::min(levelA, kMeterBlocks));
        return;
    }
    _rfMeterA->setValue(levelA);
    if (_rfMeterB)
        _rfMeterB->setValue(levelB);
}

void VorelChannelControlDialog::_showAntennaPhase(VorelAntenna phase)
{
    // The matching box turns the active colour and the other one idle. The phase value matches
    // neither letter, so both show idle. The "active" property records the same state on the
    // widget.
    auto paint = [](QLabel* box, bool active) {
        box->setStyleSheet(QStringLiteral("QLabel { background: %1; color: black; border-radius: 4px; }")
                               .arg((active ? kAntennaActive : kAntennaIdle).name()));
        box->setProperty("active", active);
    };
    paint(_antennaA, phase == VorelAntenna::a);
    paint(_antennaB, phase == VorelAntenna::b);
}

void VorelChannelControlDialog::_showAf(int level)
{
    _afMeter->setValue(level);
}

void VorelChannelControlDialog::_showBattery(int level)
{
    _baMeter->setLevel(level);
}

void VorelChannelControlDialog::_showMute(bool muted)
{
    // Kept in _muted as well as on the button.
    _muted = muted;
    _muteButton->setMuted(muted);
}

void VorelChannelControlDialog::_showFirmware(const QString& firmware)
{
    _firmwareValue->setValue(firmware);
}

// ---------------------------------------------------------------------------
// Busy rule

bool VorelChannelControlDialog::_isBusy() const
{
    return _ref.read(gBusyAddressProvider) > 0;
}

void VorelChannelControlDialog::_applyBusy(bool busy)
{
    _busy = busy;
    // Every control that can retune, rename or step a value. All of them are built in _buildFrame,
    // which the constructor runs before the first call.
    for (QWidget* w : {static_cast<QWidget*>(_freqEditor), static_cast<QWidget*>(_freqUp),
                       static_cast<QWidget*>(_freqDown), static_cast<QWidget*>(_groupUp),
                       static_cast<QWidget*>(_groupDown), static_cast<QWidget*>(_channelUp),
                       static_cast<QWidget*>(_channelDown), static_cast<QWidget*>(_sqUp),
                       static_cast<QWidget*>(_sqDown), static_cast<QWidget*>(_nameEditor)})
        w->setEnabled(!busy);
    _muteButton->setDisabled(busy);
    // The EQ buttons exist only for the duv8 model, hence the check.
    if (_eqUpButton) {
        _eqUpButton->setEnabled(!busy);
        _eqDownButton->setEnabled(!busy);
    }
    // Only one long operation at a time, across all channels.
    if (busy)
        _duvButton->setOnPressed({});
    else
        _duvButton->setOnPressed([this] { _duv(); });
    // The targeting ends by putting the busy value back: the line stops with it.
    auto* n = _notifier();
    // Re-checked on every busy change, so the progress line stops as soon as busy clears, even
    // without a DUVing change from the notifier.
    _showDuving(n && n->isDUVing());
}

// ---------------------------------------------------------------------------
// Operations

void VorelChannelControlDialog::groupUp()
{
    // The step operations all forward to the bound notifier and do nothing when there is no
    // holder.
    if (auto* n = _notifier())
        n->groupUp();
}

void VorelChannelControlDialog::groupDown()
{
    if (auto* n = _notifier())
        n->groupDown();
}

void VorelChannelControlDialog::channelUp()
{
    if (auto* n = _notifier())
        n->channelUp();
}

void VorelChannelControlDialog::channelDown()
{
    if (auto* n = _notifier())
        n->channelDown();
}

void VorelChannelControlDialog::_frequencyUp()
{
    if (auto* n = _notifier())
        n->frequencyUp();
}

void VorelChannelControlDialog::_frequencyDown()
{
    if (auto* n = _notifier())
        n->frequencyDown();
}

void VorelChannelControlDialog::_toggleMute()
{
    if (auto* n = _notifier())
        n->toggleMute();
}

void VorelChannelControlDialog::_onFreqEditorFocusChanged(bool hasFocus)
{
    // Only losing focus commits; gaining focus does nothing.
    if (hasFocus)
        return;
    auto* n = _notifier();
    if (!n)
        return;
    const double current = n->frequency;
    if (_isBusy()) {
        // The editor was taken away by the busy lock, not left by the operator:
        // nothing may retune a channel now, so the text goes back to the tuned value.
        _freqEditor->setFrequencyText(FrequencyCommit::format(current));
        return;
    }
    // The evaluation yields none (nothing to do), revert (out of range, restore the tuned value)
    // or send (write the frequency, with its normalised text).
    const auto commit = FrequencyCommit::evaluate(_freqEditor->text(), current, n->minFrequency, n->maxFrequency);
    switch (commit.action) {
    case FrequencyCommit::Action::none:
        return;
    case FrequencyCommit::Action::revert:
        _revertEditorFrequency(current);
        return;
    case FrequencyCommit::Action::send:
        // The normalised text is shown before the write starts, so the field already reads the
        // value being sent.
        _freqEditor->setFrequencyText(commit.text);
        _setFrequencyAndConfirm(commit.frequency);
        return;
    }
}

QCoro::Task<> VorelChannelControlDialog::_setFrequencyAndConfirm(double frequency)
{
    // The dialog pointer and a copy of the holder are taken before the first suspension. After it,
    // the dialog may be gone or bound to another holder.
    QPointer<VorelChannelControlDialog> self(this);
    auto holder = _holder;
    auto writing = holder->read().setFrequency(frequency);
    const bool written = co_await std::move(writing);
    // Nothing is shown if the dialog closed, the holder was replaced or disposed, or the receiver
    // refused the write.
    if (!self || holder != _holder || holder->read().isDisposed || !written)
        co_return;
    // The confirmation shows the frequency the holder reports after the write, not the requested
    // value.
    _confirmWrite(QStringLiteral("Frequency %1 MHz written to %2")
                      .arg(FrequencyCommit::format(holder->read().frequency), VorelHelper::toStringAddress(_address)));
}

void VorelChannelControlDialog::_confirmWrite(const QString& text)
{
    _writeStatus->setText(text);
    _writeStatusTimer->start();
}

void VorelChannelControlDialog::_revertEditorFrequency(double frequency)
{
    // The warning comes first, then the field returns to the tuned frequency.
    QvAutoDismissDialog::showWarning(this, AppLocalizations::of().ctrlOutOfRange());
    _freqEditor->setFrequencyText(FrequencyCommit::format(frequency));
}

void VorelChannelControlDialog::done(int result)
{
    if (_monitoring) {
        if (auto* n = _notifier(); n && !n->isDisposed)
            n->stopMonitoring(kMonitoringTag);
        // Cleared here so the destructor does not give the tag back a second time.
        _monitoring = false;
    }
    QDialog::done(result);
}

// ---------------------------------------------------------------------------
// Channel settings

QWidget* VorelChannelControlDialog::_buildSqBar()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("sqColumn"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _sqUp = VorelButtonFactory::buildIconFAB(kSqButtonSize, ControlDialogIcons::arrowUp(), [this] { _stepSq(true); });
    _sqDown = VorelButtonFactory::buildIconFAB(kSqButtonSize, ControlDialogIcons::arrowDown(),
                                               [this] { _stepSq(false); });
    _sqUp->setObjectName(QStringLiteral("sqUp"));
    _sqDown->setObjectName(QStringLiteral("sqDown"));
    // Both squelch buttons go through _stepSq, which does nothing without a holder.
    _sqUp->setToolTip(QStringLiteral("Squelch up: the receiver opens only for stronger signals"));
    _sqDown->setToolTip(QStringLiteral("Squelch down"));
    col->addWidget(_sqUp, 0, Qt::AlignHCenter);
    col->addSpacing(kSqButtonGap);
    col->addWidget(_sqDown, 0, Qt::AlignHCenter);
    col->addSpacing(kSqButtonsAboveMeter);
    _sqMeter = new QvVerticalIntervalProgressBar(0, kSqBlocks, kMeterBlockWidth);
    _sqMeter->setObjectName(QStringLiteral("sqMeter"));
    col->addWidget(_sqMeter, 0, Qt::AlignHCenter);
    col->addSpacing(kSqMeterAboveTitle);
    col->addWidget(_createBarTitle(QStringLiteral("SQ")), 0, Qt::AlignHCenter);
    return w;
}

QWidget* VorelChannelControlDialog::_buildNameGroup()
{
    _nameEditor = new CommitLineEdit;
    _nameEditor->setObjectName(QStringLiteral("nameEditor"));
    _nameEditor->setMaxLength(kNameMaxLength);
    // Only what the receiver stores: printable ASCII, six characters.
    _nameEditor->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,%1}").arg(kNameMaxLength)), _nameEditor));
    _nameEditor->setAlignment(Qt::AlignCenter);
    _nameEditor->setFont(QvKitStyle::font(kNameFontSize, QFont::Normal));
    // Starts from the last known name; the name watcher sets the real one once a holder is bound.
    _nameEditor->setValueText(_lastKnownName);
    connect(_nameEditor, &CommitLineEdit::focusChanged, this, &VorelChannelControlDialog::_onNameEditorFocusChanged);
    auto* group = new QvGroupWidget(AppLocalizations::of().ctrlName(), _nameEditor, kGroupLine,
                                    kGroupTitleBackground, 0);
    group->setObjectName(QStringLiteral("nameGroup"));
    return group;
}

QWidget* VorelChannelControlDialog::_buildTvChannel()
{
    _tvBox = static_cast<FixedFrame*>(_buildFixedFrame(AppLocalizations::of().ctrlTv(), QString()));
    _tvBox->setObjectName(QStringLiteral("tvBox"));
    // As wide as its widest value, so the row does not shift as the number changes.
    _tvBox->setFixedWidth(FixedFrame(_tvBox->label(), QStringLiteral("88")).sizeHint().width());
    _tvBox->setCursor(Qt::PointingHandCursor);
    // A press opens the country menu at the press position.
    connect(_tvBox, &FixedFrame::pressed, this, &VorelChannelControlDialog::_onTapDownTvChannel);
    return _tvBox;
}

QWidget* VorelChannelControlDialog::_buildDuvGroup()
{
    auto* box = borderedBox("duvGroup", kDuvPaddingX, kDuvPaddingY);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Starts not blinking. Its pressed action is replaced or removed by _applyBusy.
    _duvButton = new QvBlinkingButton(false, [this] { _duv(); });
    _duvButton->setObjectName(QStringLiteral("duvButton"));
    _duvButton->setToolTip(QStringLiteral("DUV: sync the transmitter to this receiver's frequency (hold the "
                                          "transmitter close to the receiver; it blinks while it syncs)"));
    // The picture height follows the dialog height, so it matches the dialog size chosen for the
    // model.
    auto* device = picture(QStringLiteral(":/assets/images/vorel_device.png"), _dialogHeight * kDuvDeviceHeightFactor,
                           devicePixelRatioF());
    _duvLine = new DuvProgressLine;
    _duvLine->setObjectName(QStringLiteral("duvLine"));
    auto* lineColumn = new QVBoxLayout;
    lineColumn->setContentsMargins(0, kDuvLineTop, 0, 0);
    lineColumn->addWidget(_duvLine);
    lineColumn->addStretch(1);
    auto* mic = picture(QStringLiteral(":/assets/images/microphone.png"), kDuvMicrophoneHeight, devicePixelRatioF());

    // Spread evenly: equal space before, between and after the items.
    row->addStretch(1);
    row->addWidget(_duvButton, 0, Qt::AlignVCenter);
    row->addSpacing(kDuvButtonToDevice);
    row->addWidget(device, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addLayout(lineColumn);
    row->addStretch(1);
    row->addWidget(mic, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return box;
}

QWidget* VorelChannelControlDialog::_buildDuv8Row()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("duv8SettingsRow"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    // Same spacing and the same 3:7 split as the upper block, so these columns line up with the
    // ones above.
    row->setSpacing(kUpperGap);
    row->addWidget(_buildEqForModel8(), 3, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(6);
    right->addWidget(_buildAntennaForModel8());
    right->addWidget(_buildEncryptionForModel8());
    row->addLayout(right, 7);
    return w;
}

QWidget* VorelChannelControlDialog::_buildEqForModel8()
{
    auto* holderBox = new QWidget;
    auto* col = new QVBoxLayout(holderBox);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _eqBox = _buildAdjustGroup(AppLocalizations::of().ctrlEq(), _eqValue, _eqUpButton, _eqDownButton,
                               &VorelChannelControlDialog::_eqUp, &VorelChannelControlDialog::_eqDown);
    _eqBox->setObjectName(QStringLiteral("eqBox"));
    _eqValue->setObjectName(QStringLiteral("eqValue"));
    _eqUpButton->setObjectName(QStringLiteral("eqUp"));
    _eqDownButton->setObjectName(QStringLiteral("eqDown"));
    // Without a channel an empty 1 x 1 box stands in the EQ box's place.
    _eqPlaceholder = new QWidget;
    // The 1×1 box stays in the column so it keeps a place when the EQ box is hidden. _showEq
    // switches between the two.
    _eqPlaceholder->setFixedSize(1, 1);
    col->addWidget(_eqBox);
    col->addWidget(_eqPlaceholder);
    col->addStretch(1);
    return holderBox;
}

QWidget* VorelChannelControlDialog::_buildAntennaForModel8()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // For example, a 600-pixel dialog gives square buttons of about 36.8; the diversity button is
    // 140 wide at the same height.
    const qreal s = _dialogHeight * kAntennaButtonFactor;
    const std::pair<QString, std::pair<QSizeF, VorelAntenna>> choices[] = {
        {QStringLiteral("A"), {QSizeF(s, s), VorelAntenna::a}},
        {AppLocalizations::of().ctrlDiversity(), {QSizeF(kDiversityButtonWidth, s), VorelAntenna::phase}},
        {QStringLiteral("B"), {QSizeF(s, s), VorelAntenna::b}},
    };
    row->addStretch(1);
    for (const auto& [label, how] : choices) {
        row->addWidget(_buildAntennaButton(label, how.first, how.second));
        row->addStretch(1);
    }
    auto* group = new QvGroupWidget(AppLocalizations::of().ctrlAntenna(), content, kGroupLine, kGroupTitleBackground,
                                    kAntennaGroupPadding);
    group->setObjectName(QStringLiteral("antennaGroup"));
    return group;
}

AntennaChoiceButton* VorelChannelControlDialog::_buildAntennaButton(const QString& label, QSizeF size,
                                                                    VorelAntenna antenna)
{
    auto* button = new AntennaChoiceButton(label, size, [this, antenna] { _setAntenna(antenna); });
    // The object name comes from the label, so the diversity button's name follows the localised
    // text.
    button->setObjectName(QStringLiteral("antenna_") + label);
    // Each button is recorded with its value, so _showAntenna can mark exactly one as selected.
    _antennaButtons.emplace_back(antenna, button);
    return button;
}

QWidget* VorelChannelControlDialog::_buildEncryptionForModel8()
{
    auto* outer = new QWidget;
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(kEncryptionMargin, kEncryptionMargin, kEncryptionMargin, kEncryptionMargin);
    auto* box = borderedBox("encryptionRow", kEncryptionPadding, kEncryptionPadding);
    outerLayout->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* key = picture(QStringLiteral(":/assets/images/enc_key.png"), _dialogHeight * kKeyHeightFactor,
                        devicePixelRatioF());
    auto* label = makeText(AppLocalizations::of().ctrlEncryption(), QvKitStyle::font(kEncryptionFontSize),
                           Qt::white);
    // The switch only asks for a toggle. Its shown state comes from _showEncryption when the
    // notifier changes.
    _encryptionSwitch = new ControlledSwitch([this] { _toggleEncryption(); });
    _encryptionSwitch->setObjectName(QStringLiteral("encryptionSwitch"));
    row->addStretch(1);
    for (QWidget* item : {static_cast<QWidget*>(key), static_cast<QWidget*>(label),
                          static_cast<QWidget*>(_encryptionSwitch)}) {
        row->addWidget(item, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    return outer;
}

void VorelChannelControlDialog::_bindTvChannel()
{
    // What the TV box shows: the channel number and the edges of its TV channel.
    using View = std::tuple<int, int, int>;
    // The range edges are looked up only when a TV channel is known and a table exists; otherwise
    // they are 0. The selector therefore fires when the channel number or the edges change.
    auto select = [](TvChannelNotifier& tv) {
        const TvChannelTable* table = tv.table();
        const ChannelRange* r = tv.tvChannel() > 0 && table ? table->rangeAt(tv.frequency()) : nullptr;
        return r ? View(tv.tvChannel(), r->startMhz, r->endMhz) : View(tv.tvChannel(), 0, 0);
    };
    // The callback ignores both tuples and re-reads the notifier. _showTvChannel is called right
    // after, because the selector reports only later changes.
    _tvWatch = std::make_shared<Selector<View>>(*_tv, select, [this](const View&, const View&) { _showTvChannel(); });
    _showTvChannel();
}

void VorelChannelControlDialog::_showTvChannel()
{
    const int channel = _tv->tvChannel();
    // -1: nothing looked up yet (no country or no frequency): the gear invites a choice.
    _tvBox->setValue(channel >= 1 ? QString::number(channel) : channel == 0 ? QStringLiteral("--") : QString());
    const TvChannelTable* table = _tv->table();
    const ChannelRange* r = channel >= 1 && table ? table->rangeAt(_tv->frequency()) : nullptr;
    // The tooltip shows the channel and its range, for example "Ch 21: 470–478 MHz". It is empty
    // when there is no range.
    _tvBox->setToolTip(r ? QStringLiteral("Ch %1: %2\u2013%3 MHz").arg(r->channel).arg(r->startMhz).arg(r->endMhz)
                         : QString());
}

void VorelChannelControlDialog::_onTapDownTvChannel(const QPoint& position)
{
    const QStringList names = _tv->countryNames();
    // No country list, or a menu already open, and the press does nothing.
    if (names.isEmpty() || _countryMenu)
        return;
    // Menu values count from 1, so the selected country index i is preselected as value i + 1.
    auto* menu = VorelCommonUI::createPopupMenu(names, _tv->selectedCountryIndex() + 1, this);
    menu->setObjectName(QStringLiteral("countryMenu"));
    menu->setStyleSheet(menu->styleSheet() + QStringLiteral("QMenu { background: white; }"));
    _countryMenu = menu;
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        const auto value = VorelCommonUI::valueOf(action);
        const QStringList countries = _tv->countries();
        // The chosen value must fall in 1..count. It is then turned back into an index with value
        // − 1.
        if (value && *value >= 1 && *value <= countries.size())
            _tv->setCountry(countries[*value - 1]);
    });
    // The menu deletes itself when it hides, so each press builds a new one.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // The press position is in the TV box's coordinates; it is moved by the offset and mapped to
    // global coordinates for the popup.
    menu->popup(_tvBox->mapToGlobal(position + kCountryMenuOffset));
}

void VorelChannelControlDialog::_onNameEditorFocusChanged(bool hasFocus)
{
    if (hasFocus)
        return;
    if (_isBusy()) {
        // Taken away by the busy lock, not left by the operator: nothing is renamed now.
        _nameEditor->setValueText(_lastKnownName);
        return;
    }
    // The receiver pads the name with blanks and reads it back without them.
    const QString text = _nameEditor->text().trimmed();
    auto* n = _notifier();
    if (!n)
        return;
    // An unchanged name is not written again; the field only gets the trimmed text back.
    if (text == _lastKnownName) {
        _nameEditor->setValueText(text);
        return;
    }
    // The new name is recorded before the write. _renameAndShow then replaces it with whatever the
    // receiver holds.
    _lastKnownName = text;
    _renameAndShow(text);
}

QCoro::Task<> VorelChannelControlDialog::_renameAndShow(QString text)
{
    QPointer<VorelChannelControlDialog> self(this);
    auto holder = _holder;
    const QString wanted = text;
    // The name before the write, so a confirmation appears only when the name really changed.
    const QString before = holder->read().name;
    auto renaming = holder->read().rename(std::move(text));
    co_await std::move(renaming);
    if (!self || holder != _holder || holder->read().isDisposed)
        co_return;
    // Confirmed only when the receiver now holds the wanted name and it differs from the old one.
    if (holder->read().name == wanted && wanted != before)
        _confirmWrite(QStringLiteral("Name written to %1").arg(VorelHelper::toStringAddress(_address)));
    // Written or refused, the field shows what the receiver holds, unless the
    // operator is typing again.
    if (_nameEditor->hasFocus())
        _lastKnownName = holder->read().name;
    else
        _showName(holder->read().name);
}

void VorelChannelControlDialog::_showSq(int level)
{
    _sqMeter->setLevel(level);
    // A negative level gets the unknown-squelch tooltip; any other level clears it.
    _sqMeter->setToolTip(level < 0 ? VorelCommonUI::kSquelchUnknownTip : QString());
}

void VorelChannelControlDialog::_showName(const QString& name)
{
    _lastKnownName = name;
    _nameEditor->setValueText(name);
}

void VorelChannelControlDialog::_showDuving(bool duving)
{
    _duvLine->setRunning(duving);
}

void VorelChannelControlDialog::_showEq(int eq)
{
    if (!_eqBox)
        return;
    // A negative value stands for "no channel": the box gives way to an empty one.
    const bool hasChannel = _notifier() != nullptr;
    _eqBox->setVisible(hasChannel);
    _eqPlaceholder->setVisible(!hasChannel);
    constexpr int minimum = 0;
    _eqValue->setText(eq < minimum ? QStringLiteral("--") : VorelHelper::toStringAddress(eq));
}

void VorelChannelControlDialog::_showAntenna(VorelAntenna antenna)
{
    // Marks only the button whose value matches; the others are unselected.
    for (const auto& [value, button] : _antennaButtons)
        button->setSelected(value == antenna);
}

void VorelChannelControlDialog::_showEncryption(bool on)
{
    // The switch exists only for the duv8 model.
    if (_encryptionSwitch)
        _encryptionSwitch->setOn(on);
}

void VorelChannelControlDialog::_stepSq(bool up)
{
    if (auto* n = _notifier())
        up ? n->increaseSQ() : n->reduceSQ();
}

void VorelChannelControlDialog::_stepEq(bool up)
{
    if (auto* n = _notifier())
        up ? n->eqUp() : n->eqDown();
}

void VorelChannelControlDialog::_setAntenna(VorelAntenna antenna)
{
    if (auto* n = _notifier())
        n->setAntenna(antenna);
}

void VorelChannelControlDialog::_toggleEncryption()
{
    if (auto* n = _notifier())
        n->toggleEncryption();
}

void VorelChannelControlDialog::_duv()
{
    // Checked again here, so a DUV never starts while busy, even if the callback is still
    // attached.
    if (_isBusy())
        return;
    if (auto* n = _notifier())
        n->duv();
}

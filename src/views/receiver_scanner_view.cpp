/*
 * Shows the receivers found on the bus as a table whose rows follow the found-channel list
 * provider, in one of the modes main (scan bar, not-found box, power listener), single-select
 * (publishes the selected address) or multi-select (checkboxes feeding the monitor's address
 * list). ReceiverScannerDataSource turns that list into rows, binds each row to its channel
 * notifier and batches the resulting repaints. ReceiverScannerView builds a location widget per
 * row on every insert or reset, and keeps grid selection, header checkbox and bottom bar in step
 * with the providers. The small helper classes paint cells, fit the last column and relay system
 * sleep and wake-up to the console session.
 */
#include "views/receiver_scanner_view.h"

#include "l10n/app_localizations.h"
#include "my_uikits/circular_busy_indicator.h"
#include "my_uikits/qv_countdown_button.h"
#include "my_uikits/qv_icons.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "providers/console_session.h"
#include "providers/global_provider.h"
#include "providers/monitor_notifier.h"
#include "utils/time_scale.h"
#include "views/connection_dialog.h"
#include "utils/vorel_helper.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QColor kGridLine = QColor::fromRgba(0x33FFFFFF);

// Cells are centred white monospaced text with a line under each row only.
// While a scan runs, every new row repaints the whole grid: each text is laid
// out once and kept, and only a text wider than its cell goes through the
// style, which elides it.
class ScannerCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints one cell without a focus frame. A text that fits is drawn from the cached QStaticText
    // in the palette colour for the cell's state, and anything wider falls back to the base
    // delegate so the style elides it. Either way a one-pixel grid line is drawn last over the
    // cell's bottom row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Clearing the focus flag stops the style drawing a focus rectangle around the current
        // cell.
        opt.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The text is inset by the focus-frame margin plus one pixel on each side; the fit test
        // below compares against this narrower rect.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        // Empty text skips layout entirely, and only the background panel is painted.
        const QStaticText* text = opt.text.isEmpty() ? nullptr : &laidOut(opt.text, opt.font);
        // Example: a 120 px wide layout in a cell whose inset rect is 100 px goes to the base
        // paint; a 90 px one is drawn here.
        if (text && text->size().width() > textRect.width()) {
            // The base paint gets its own copy of the untouched option, since it runs
            // initStyleOption itself; only the focus flag is removed.
            QStyleOptionViewItem unfocused(option);
            unfocused.state &= ~QStyle::State_HasFocus;
            QStyledItemDelegate::paint(painter, unfocused, index);
        } else {
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
            if (text) {
                // Disabled cells use the Disabled group, and enabled ones in a window that is not
                // active use the Inactive group.
                QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
                if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
                    group = QPalette::Inactive;
                const QPalette::ColorRole role =
                    opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
                // The laid-out size is placed inside the inset rect by the cell's alignment, which
                // cellStyle sets to centred for every cell.
                const QRect at = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                                     text->size().toSize(), textRect);
                // save/restore keeps the font and pen set here from carrying over into later
                // painting by the view.
                painter->save();
                painter->setFont(opt.font);
                painter->setPen(opt.palette.color(group, role));
                painter->drawStaticText(at.topLeft(), *text);
                painter->restore();
            }
        }
        // Uses the untouched option rect, so the line spans the full cell width including the
        // inset margins and covers the bottom pixel row of each cell.
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), kGridLine);
    }

private:
    // Returns the text laid out once for the font. The key joins the font's key and the text with
    // a newline, so the same text in two fonts makes two entries. The returned reference stays
    // valid only until the next insertion, so it is used before another text is laid out.
    const QStaticText& laidOut(const QString& text, const QFont& font) const
    {
        const QString key = font.key() + QLatin1Char('\n') + text;
        auto it = _texts.find(key);
        if (it == _texts.end()) {
            // When the cache holds kMaxTexts entries it is emptied whole rather than trimmed,
            // which caps it at kMaxTexts layouts.
            if (_texts.size() >= kMaxTexts)
                _texts.clear();
            QStaticText laid(text);
            laid.setTextFormat(Qt::PlainText);
            // Preparing with an identity transform and the cell font does the layout now, so later
            // draws only reuse it.
            laid.prepare(QTransform(), font);
            it = _texts.insert(key, laid);
        }
        return *it;
    }

    static constexpr qsizetype kMaxTexts = 2048;
    // Mutable because paint is const; it is filled lazily from there.
    mutable QHash<QString, QStaticText> _texts;
};

// The select-all box of the header: Flutter-like tristate order, so a click
// from the mixed state clears everything. The view decides what a click does.
class TristateHeaderCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Left empty so a click does not step the box's own state; onHeaderCheckBoxClicked applies the
    // change to the monitor, and syncHeaderCheckBox then sets the state from it.
    void nextCheckState() override {}
};

// Gives the last column what the other columns leave of the viewport, so the
// scroll bar of a long list narrows it instead of covering its buttons.
class LastColumnFitter : public QObject {
public:
    // Parented to the grid so it is deleted with it. Stretch-last-section is switched off because
    // this filter sizes that section itself, and only viewport resizes are watched.
    explicit LastColumnFitter(QTableView* grid) : QObject(grid), _grid(grid)
    {
        grid->horizontalHeader()->setStretchLastSection(false);
        grid->viewport()->installEventFilter(this);
    }

protected:
    // Example: a viewport of 370 px with the other sections summing 300 px gives the last section
    // 70 px; if the others already take 365 px, it gets the header's minimum instead. Returning
    // false lets the viewport handle the resize as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            QHeaderView* header = _grid->horizontalHeader();
            const int last = header->count() - 1;
            int others = 0;
            for (int c = 0; c < last; ++c)
                others += header->sectionSize(c);
            // With no sections, last is -1: the loop above is skipped and nothing is resized.
            if (last >= 0)
                header->resizeSection(last, std::max(header->minimumSectionSize(), _grid->viewport()->width() - others));
        }
        return false;
    }

private:
    QTableView* _grid;
};

// An information mark in a circle, white.
class InfoIcon : public QWidget {
public:
    // Fixed at 30 by 30 px; paintEvent scales the mark to the whole widget rect.
    explicit InfoIcon(QWidget* parent) : QWidget(parent) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QvIcons::paintInfo(p, QRectF(rect()), Qt::white);
    }
};

// Creates a label whose text is white through the WindowText role, left-aligned and vertically
// centred; callers set object names and wrapping.
QLabel* whiteLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// Cells and headers alike: centred white monospace.
QVariant cellStyle(int role)
{
    // Shared by data and headerData for every role but display; headerData replaces the font with
    // headerFont. Other roles return an invalid QVariant, so the view's defaults apply.
    switch (role) {
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::FontRole:
        return QvKitStyle::monoFont(ReceiverScannerDataSource::kCellPixelSize);
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    default:
        return {};
    }
}

} // namespace

// ==================================================== ReceiverScannerDataSource

ReceiverScannerDataSource::ReceiverScannerDataSource(ProviderContainer& ref, const RxChannelInfoList& rows,
                                                     QObject* parent)
    : QAbstractTableModel(parent), _ref(ref)
{
    // Single-shot, so one timeout flushes every row changed since the last flush; only rowChanged
    // starts it.
    _rowUpdateTimer.setSingleShot(true);
    connect(&_rowUpdateTimer, &QTimer::timeout, this, [this] { flushChangedRows(); });
    // The view passes an empty list here and fills the rows later through buildDataRow.
    buildDataRow(rows);
}

// Throttles dataChanged to at most one flush per kRowUpdateMs. The row is recorded, and if a flush
// is already scheduled nothing more happens. Otherwise it flushes at once when the last flush is
// old enough or none happened yet, or schedules the flush for the time left. Example: with
// kRowUpdateMs of 100 and 30 ms since the last flush, the timer runs 70 ms and every row changed
// meanwhile goes out together.
void ReceiverScannerDataSource::rowChanged(int index)
{
    _changedRows.insert(index);
    if (_rowUpdateTimer.isActive())
        return;
    if (!_sinceRowUpdate.isValid() || _sinceRowUpdate.elapsed() >= kRowUpdateMs)
        flushChangedRows();
    else
        _rowUpdateTimer.start(static_cast<int>(kRowUpdateMs - _sinceRowUpdate.elapsed()));
}

void ReceiverScannerDataSource::flushChangedRows()
{
    // Restarting the clock first means the next rowChanged measures from this flush.
    _sinceRowUpdate.start();
    // std::exchange empties the set before the signals go out, so a row reported meanwhile lands
    // in the fresh set for the next flush. Indices past the current row count are dropped, since
    // the rows may have been rebuilt shorter after they were recorded. Only the group-and-channel
    // and frequency columns are signalled: they are the ones computed from the channel notifier.
    for (int i : std::exchange(_changedRows, {}))
        if (i < rowCount())
            emit dataChanged(index(i, ColGrAndCh), index(i, ColFreq));
}

ReceiverScannerDataSource::~ReceiverScannerDataSource() = default;

// Gives each column a fixed Latin-1 key; a column outside 0 to kColumnCount-1 gets a null string.
QString ReceiverScannerDataSource::columnKey(int column)
{
    static const char* keys[kColumnCount] = {"ColAdd", "ColModel", "ColGrAndCh", "ColFreq", "ColChkLoc"};
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(keys[column]) : QString();
}

// Captions come from the current localization on every call; unknown columns give an empty string.
QString ReceiverScannerDataSource::headerText(int column)
{
    const AppLocalizations& l10n = AppLocalizations::of();
    switch (column) {
    case ColAdd:
        return l10n.colAddress();
    case ColModel:
        return l10n.colModel();
    case ColGrAndCh:
        return l10n.colGroupAndChannel();
    case ColFreq:
        return l10n.colFrequency();
    case ColChkLoc:
        return l10n.colLocation();
    default:
        return {};
    }
}

// Caches the localized check-button caption in _checkText.
void ReceiverScannerDataSource::initLocalizationStrings() { _checkText = AppLocalizations::of().btnCheck(); }

// The flag is set before rebinding because bindRow adds the per-row selected subscription only in
// multi-select mode, so rebinding gives rows built earlier their subscription too. The callback
// later receives a row's numeric address and its new state from setRowSelected.
void ReceiverScannerDataSource::enableMultiSelectMode(std::function<void(int, bool)> onSelectChanged)
{
    _isMultiSelectMode = true;
    _onSelectChanged = std::move(onSelectChanged);
    for (size_t i = 0; i < _rows.size(); ++i)
        bindRow(_rows[i], static_cast<int>(i));
}

// Applies a new channel list in one of three ways. When the old rows are an unchanged prefix of a
// longer list, only the tail is inserted: 3 old rows and a list of 5 starting with the same 3
// entries inserts rows 3 to 4. The same entries at the same length change nothing and emit
// nothing. Any other list, shorter or differing in an entry, resets the model and binds every row
// anew.
void ReceiverScannerDataSource::buildDataRow(const RxChannelInfoList& list)
{
    const size_t oldCount = _rows.size();
    bool samePrefix = list.size() >= oldCount;
    for (size_t i = 0; samePrefix && i < oldCount; ++i)
        samePrefix = _rows[i].info == list[i];

    if (samePrefix) {
        if (list.size() == oldCount)
            return;
        // A running scan appends: insert only the new rows.
        beginInsertRows({}, static_cast<int>(oldCount), static_cast<int>(list.size()) - 1);
        for (size_t i = oldCount; i < list.size(); ++i) {
            _rows.push_back(Row{list[i], nullptr, nullptr, {}});
            bindRow(_rows.back(), static_cast<int>(i));
        }
        endInsertRows();
        return;
    }
    // The view answers modelReset by building a location cell for every row, and answers
    // rowsInserted by building them for the new rows only.
    beginResetModel();
    _rows.clear();
    _rows.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        _rows.push_back(Row{list[i], nullptr, nullptr, {}});
        bindRow(_rows.back(), static_cast<int>(i));
    }
    endResetModel();
}

// Rebinds one row to its channel: the old watch is dropped, the holder is looked up by the row's
// numeric address, and a live notifier is prepared for the scan list and watched on its
// user-defined flag, group, channel and frequency. Any change to that tuple reports rowChanged for
// this index. In multi-select mode the row's selected cell is also listened to and re-emitted as
// rowSelectedChanged.
void ReceiverScannerDataSource::bindRow(Row& row, int index) const
{
    row.watch.reset();
    row.holder = row.info ? VorelProviders::getChannelProvider(_ref, row.info->address.toInt()) : nullptr;
    if (row.holder) {
        auto& n = row.holder->read();
        if (!n.isDisposed) {
            n.initForScanList();
            // The method is const so that const getters can reach it through refreshHolder; the
            // subscriptions need a mutable pointer to call rowChanged and to emit.
            auto* self = const_cast<ReceiverScannerDataSource*>(this);
            row.watch = row.holder->select<std::tuple<bool, int, int, double>>(
                [](VorelChannelNotifier& c) {
                    return std::make_tuple(c.isUserDefinedFrequency, c.group, c.channel, c.frequency);
                },
                [self, index](const auto&, const auto&) { self->rowChanged(index); });
        }
    }
    // Cancelling first means a rebind never leaves two listeners on one row's selected cell.
    row.selectedSub.cancel();
    if (_isMultiSelectMode && row.info) {
        auto* self = const_cast<ReceiverScannerDataSource*>(this);
        row.selectedSub = row.info->selected.listen(
            [self, index](const bool&, const bool& next) { emit self->rowSelectedChanged(index, next); });
    }
}

// Re-reads the provider for the row's address and rebinds only when it returns a different holder,
// so a channel whose provider was replaced is picked up the next time its row is read. Rows
// without info are left alone.
void ReceiverScannerDataSource::refreshHolder(int index) const
{
    Row& row = _rows[static_cast<size_t>(index)];
    if (!row.info)
        return;
    auto holder = VorelProviders::getChannelProvider(_ref, row.info->address.toInt());
    if (holder != row.holder) {
        auto sub = std::move(row.selectedSub);
        bindRow(row, index);
    }
}

// Out-of-range rows, negative ones included, give nullptr.
std::shared_ptr<RxChannelInfo> ReceiverScannerDataSource::rowInfo(int row) const
{
    if (row < 0 || row >= static_cast<int>(_rows.size()))
        return nullptr;
    return _rows[static_cast<size_t>(row)].info;
}

// Parses the address text to an int; a missing row gives 0.
int ReceiverScannerDataSource::rowAddress(int row) const
{
    auto info = rowInfo(row);
    return info ? info->address.toInt() : 0;
}

// Refreshes the holder before returning it, so display text is computed from the current provider
// for that address.
std::shared_ptr<ChannelNotifierHolder> ReceiverScannerDataSource::holderForRow(int row) const
{
    if (row < 0 || row >= static_cast<int>(_rows.size()))
        return nullptr;
    refreshHolder(row);
    return _rows[static_cast<size_t>(row)].holder;
}

// Returns "-" when the channel is unknown or disposed, or tuned to a user-defined frequency. A
// zero group or channel in the notifier falls back to the value found by the scan: notifier group
// 0 and channel 7 with scanned group 3 give "03-07".
QString ReceiverScannerDataSource::grAndChText(int row) const
{
    auto info = rowInfo(row);
    auto holder = holderForRow(row);
    if (!info || !holder || holder->read().isDisposed)
        return QStringLiteral("-");
    const auto& n = holder->read();
    if (n.isUserDefinedFrequency)
        return QStringLiteral("-");
    const int group = n.group == 0 ? info->group : n.group;
    const int channel = n.channel == 0 ? info->channel : n.channel;
    return QString::asprintf("%02d-%02d", group, channel);
}

// The scanned frequency is shown unless a live notifier reports a positive one, always with three
// decimals: 470.1 becomes "470.100". A missing row gives an empty string.
QString ReceiverScannerDataSource::freqText(int row) const
{
    auto info = rowInfo(row);
    if (!info)
        return {};
    auto holder = holderForRow(row);
    double f = info->frequency;
    if (holder && !holder->read().isDisposed && holder->read().frequency > 0)
        f = holder->read().frequency;
    return QString::number(f, 'f', 3);
}

// Writes the selection into the row's own cell first, which in multi-select mode also re-emits
// rowSelectedChanged through the subscription from bindRow, then reports the numeric address to
// the view's callback. Unknown rows are ignored.
void ReceiverScannerDataSource::setRowSelected(int row, bool value)
{
    auto info = rowInfo(row);
    if (!info)
        return;
    info->selected.set(value);
    if (_onSelectChanged)
        _onSelectChanged(info->address.toInt(), value);
}

// Flat table: only the invalid root parent has rows.
int ReceiverScannerDataSource::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

int ReceiverScannerDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

// Address and model text come straight from the scan info, while group-and-channel and frequency
// are recomputed on every call from the channel notifier. The location column has no text because
// an index widget covers it. Every other role gets the shared style.
QVariant ReceiverScannerDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(_rows.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const auto& info = _rows[static_cast<size_t>(index.row())].info;
        switch (index.column()) {
        case ColAdd:
            return info->address;
        case ColModel:
            return info->modelName;
        case ColGrAndCh:
            return grAndChText(index.row());
        case ColFreq:
            return freqText(index.row());
        default:
            return {};
        }
    }
    default:
        return cellStyle(role);
    }
}

QFont ReceiverScannerDataSource::headerFont()
{
    // Some headers are wider than their stated column in the 15 px cell font
    // ("Freq. (MHz)" needs about 99 of its 95 px), so the headers take the
    // largest monospaced size at which every one fits beside its neighbours.
    static const QFont font = [] {
        // Computed once on first use and then kept. Each size from the cell size downward is
        // tried, stopping at the first where every caption plus padding on both sides fits its
        // column width.
        for (int px = kCellPixelSize; px > kMinHeaderPixelSize; --px) {
            const QFont f = QvKitStyle::monoFont(px);
            const QFontMetrics fm(f);
            bool fits = true;
            for (int c = 0; c < kColumnCount && fits; ++c)
                fits = fm.horizontalAdvance(headerText(c)) + 2 * kHeaderPadding <= kColumnWidths[c];
            if (fits)
                return f;
        }
        // If no size above the minimum fits, kMinHeaderPixelSize is returned without being
        // measured.
        return QvKitStyle::monoFont(kMinHeaderPixelSize);
    }();
    return font;
}

// Only horizontal headers have content. In multi-select mode the location caption is blanked
// because the select-all checkbox sits over that section. The font comes from headerFont and the
// remaining roles from the shared style.
QVariant ReceiverScannerDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (section == ColChkLoc && _isMultiSelectMode)
            return {};
        return headerText(section);
    case Qt::FontRole:
        return headerFont();
    default:
        return cellStyle(role);
    }
}

// ====================================================== VorelPowerStateListener

VorelPowerStateListener::VorelPowerStateListener(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    // On Windows, power messages arrive as native events and are read by nativeEventFilter; the
    // destructor removes the filter again.
    QCoreApplication::instance()->installNativeEventFilter(this);
#else
    // logind announces sleep and wake-up on the system bus; without one (a
    // container, a test) there is simply nothing to hear.
    QDBusConnection bus = QDBusConnection::systemBus();
    // The SLOT string needs onPrepareForSleep to be declared as a slot taking a bool, matching the
    // signal's argument.
    if (bus.isConnected())
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
#endif
}

VorelPowerStateListener::~VorelPowerStateListener()
{
#ifdef Q_OS_WIN
    // Removal is skipped when no application object exists anymore.
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
#endif
}

// true means sleep and false means wake-up, whether from logind or a Windows power message; an
// unset callback is skipped.
void VorelPowerStateListener::onPrepareForSleep(bool start)
{
    if (start) {
        if (onSleep)
            onSleep();
    } else if (onWakeUp) {
        onWakeUp();
    }
}

// Maps WM_POWERBROADCAST to the same path as the logind signal: a suspend notice calls
// onPrepareForSleep(true), and either resume notice calls it with false. Both native event type
// names are accepted. Returning false lets the message reach the rest of the application.
bool VorelPowerStateListener::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG" || eventType == "windows_dispatcher_MSG") {
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_POWERBROADCAST) {
            if (msg->wParam == PBT_APMSUSPEND)
                onPrepareForSleep(true);
            else if (msg->wParam == PBT_APMRESUMESUSPEND || msg->wParam == PBT_APMRESUMEAUTOMATIC)
                onPrepareForSleep(false);
        }
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

// ========================================================== ReceiverScannerView

ReceiverScannerView::ReceiverScannerView(ProviderContainer& ref, ReceiverScannerMode mode, QWidget* parent)
    : QWidget(parent), _ref(ref), _mode(mode)
{
    // The view fills its own dark background, and selection uses kSelectionColor with white text;
    // the same palette is given to the grid below.
    setObjectName(QStringLiteral("ReceiverScannerView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::Base, kBackground);
    pal.setColor(QPalette::AlternateBase, kBackground);
    pal.setColor(QPalette::Highlight, kSelectionColor);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);

    // 1. The data source with an empty list; the rows follow below.
    _rxChannelDataSource = new ReceiverScannerDataSource(_ref, {}, this);
    // Reads the check caption once, before any rows or cells exist.
    _rxChannelDataSource->initLocalizationStrings();
    // Only the main view listens for sleep and wake-up; only the multi-select view turns on row
    // checkboxes.
    if (_mode == ReceiverScannerMode::main) {
        _initPowerStateListener();
    } else if (_mode == ReceiverScannerMode::multiSelect) {
        // A row toggle updates the monitor's address list: when the monitor sorts by address the
        // whole list is rebuilt, otherwise the one address is added or removed.
        _rxChannelDataSource->enableMultiSelectMode([this](int address, bool selected) {
            auto& monitor = _ref.notifier(gMonitorProvider);
            if (monitor.sortBy == MonitorSortBy::address)
                VorelProviders::updateSelectedAddressList(_ref);
            else if (selected)
                monitor.addToAddressList(address, _ref);
            else
                monitor.removeAddressFromList(address, _ref);
        });
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _grid = new QTableView(this);
    _grid->setObjectName(QStringLiteral("ReceiverScannerGrid"));
    _grid->setModel(_rxChannelDataSource);
    // The delegate is parented to the grid, because setItemDelegate does not take ownership.
    _grid->setItemDelegate(new ScannerCellDelegate(_grid));
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setShowGrid(false);
    _grid->setWordWrap(false);
    _grid->setPalette(pal);
    // Columns are fitted to the width, so there is no horizontal scroll bar; rows have the fixed
    // height kRowHeight and no row header.
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _grid->verticalHeader()->hide();
    _grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    _grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only single-select lets the user select and focus rows; the other modes show no selection.
    if (_mode == ReceiverScannerMode::singleSelect) {
        _grid->setSelectionMode(QAbstractItemView::SingleSelection);
        _grid->setFocusPolicy(Qt::StrongFocus);
    } else {
        _grid->setSelectionMode(QAbstractItemView::NoSelection);
        _grid->setFocusPolicy(Qt::NoFocus);
    }
    QHeaderView* header = _grid->horizontalHeader();
    header->setFixedHeight(kRowHeight);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    // 10 px is the floor that LastColumnFitter can narrow the last column to.
    header->setMinimumSectionSize(10);
    // Every column starts at its fixed width from kColumnWidths; the fitter then adjusts the last
    // one to the viewport.
    for (int c = 0; c < ReceiverScannerDataSource::kColumnCount; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, ReceiverScannerDataSource::kColumnWidths[c]);
    }
    // Owned by the grid through its parent.
    new LastColumnFitter(_grid);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: white; border: none;"
                                         " border-bottom: 1px solid %2; padding: 0; }")
                              .arg(kHeaderColor.name(), QColor(0x5A, 0x66, 0x6A).name()));
    column->addWidget(_grid, 1);

    if (_mode == ReceiverScannerMode::multiSelect) {
        // The select-all box is a child of the header viewport, so it is drawn over the header. It
        // is repositioned whenever a section is resized or the header geometry changes.
        _headerCheckBox = new TristateHeaderCheckBox(header->viewport());
        _headerCheckBox->setObjectName(QStringLiteral("selectAllCheckBox"));
        _headerCheckBox->setTristate(true);
        connect(_headerCheckBox, &QCheckBox::clicked, this, [this] { onHeaderCheckBoxClicked(); });
        connect(header, &QHeaderView::sectionResized, this, [this] { placeHeaderCheckBox(); });
        connect(header, &QHeaderView::geometriesChanged, this, [this] { placeHeaderCheckBox(); });
        auto& monitor = _ref.notifier(gMonitorProvider);
        // The box follows the monitor's tristate value, now and on every later change.
        _monitorSub = monitor.addListener([this] { syncHeaderCheckBox(); });
        syncHeaderCheckBox();
        // A row's checkbox is set with its signals blocked, so setting it does not fire toggled
        // and call setRowSelected again for the same change.
        connect(_rxChannelDataSource, &ReceiverScannerDataSource::rowSelectedChanged, this,
                [this](int row, bool selected) {
                    QWidget* cell = locationCell(row);
                    if (auto* box = cell ? cell->findChild<QCheckBox*>() : nullptr) {
                        const QSignalBlocker block(box);
                        box->setChecked(selected);
                    }
                });
    } else {
        // Outside multi-select, a change of busy address enables or disables the per-row check
        // buttons and the bar's Scan button.
        _busySub = _ref.cell(gBusyAddressProvider).listen([this](const int&, const int&) {
            updateCheckButtonsEnabled();
            updateBottomBar();
        });
    }

    if (_mode == ReceiverScannerMode::singleSelect) {
        // User selections reach onGridSelectionChanged; selections made by
        // selectRowProgrammatically and selection changes that select nothing are ignored.
        connect(_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this](const QItemSelection& selected, const QItemSelection&) {
                    if (_programmaticSelection || selected.isEmpty())
                        return;
                    onGridSelectionChanged();
                });
        _resetSelectTimer = new QTimer(this);
        _resetSelectTimer->setSingleShot(true);
        // After _resetSingleSelect starts it, the timer clears the published selected address by
        // setting it to 0.
        connect(_resetSelectTimer, &QTimer::timeout, this, [this] { _ref.set(gSelectedAddressProvider, 0); });
    }

    if (_mode == ReceiverScannerMode::main) {
        // The main view adds the not-found box and bottom bar below the grid, rescans when a link
        // is chosen, and redraws the bar on every scan-progress change.
        _notFoundBox = _createNotFoundBox();
        column->addWidget(_notFoundBox);
        _bottomBar = _createBottomBar();
        column->addWidget(_bottomBar);
        _linkChosenSub = ConsoleSession::of(_ref).listenLinkChosen([this] { _scanChosenLink(); });
        _progressSub = _ref.cell(VorelProviders::scanProgressProvider).listen([this](const VorelScanStatus&, const VorelScanStatus&) { updateBottomBar(); });
        _setupEventListener();
        updateBottomBar();
    }

    // The rows follow the found-channel list.
    _rowsSub = _ref.cell(VorelProviders::chInfoListProvider).listen([this](const RxChannelInfoList&, const RxChannelInfoList& next) { onRowsChanged(next); });
    // Both model signals build location widgets; they are connected before the first onRowsChanged
    // below, so the initial rows get cells too.
    connect(_rxChannelDataSource, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { makeLocationCells(first, last); });
    connect(_rxChannelDataSource, &QAbstractItemModel::modelReset, this, [this] {
        // The selected index outlives a rebuild of the rows, so that a scan
        // that empties and refills the list still resets the selection.
        if (_mode == ReceiverScannerMode::singleSelect && _selectedIndex >= 0 &&
            _selectedIndex < _rxChannelDataSource->rowCount())
            selectRowProgrammatically(_selectedIndex);
        // With no rows, last is -1 and the loop does nothing.
        makeLocationCells(0, _rxChannelDataSource->rowCount() - 1);
    });

    // The current selected address is read before listening, so the first onRowsChanged can select
    // it.
    _watchedSelectedAddress = _ref.read(gSelectedAddressProvider);
    _selectedSub = _ref.cell(gSelectedAddressProvider).listen([this](const int&, const int& next) {
        _watchedSelectedAddress = next;
        // Zero means no selection and leaves the grid as it is.
        if (next > 0)
            _selectFromAddress(next);
    });

    // The rows are filled only now that every connection is in place.
    onRowsChanged(_ref.read(VorelProviders::chInfoListProvider));
}

ReceiverScannerView::~ReceiverScannerView()
{
    // ~QWidget hides and deletes the children after this object has stopped
    // being a scanner view; their signals must no longer reach its members.
    if (_grid) {
        // Each disconnect(this) drops only the connections whose receiver is this view.
        _grid->horizontalHeader()->disconnect(this);
        if (QItemSelectionModel* selection = _grid->selectionModel())
            selection->disconnect(this);
    }
    if (_rxChannelDataSource)
        _rxChannelDataSource->disconnect(this);
    if (_headerCheckBox)
        _headerCheckBox->disconnect(this);
}

// Rebuilds the rows from the list. In single-select mode a list change during a bus scan clears
// the selection and starts the delayed reset of the published address. The watched address is then
// selected again if it is still listed, and the main view refreshes its bar with the new count.
void ReceiverScannerView::onRowsChanged(const RxChannelInfoList& list)
{
    _rxChannelDataSource->buildDataRow(list);
    if (_mode == ReceiverScannerMode::singleSelect && VorelProviders::isBusScanning())
        _resetSingleSelect();
    if (_watchedSelectedAddress > 0)
        _selectFromAddress(_watchedSelectedAddress);
    if (_mode == ReceiverScannerMode::main)
        updateBottomBar();
}

// Returns the index widget of the row's location column, or null when none is set.
QWidget* ReceiverScannerView::locationCell(int row) const
{
    return _grid->indexWidget(_rxChannelDataSource->index(row, ReceiverScannerDataSource::ColChkLoc));
}

// Creates the location widget for rows first to last: a centred checkbox in multi-select mode,
// otherwise a countdown check button. Each widget is stored on its cell as a property, so later
// code finds it without walking the layout.
void ReceiverScannerView::makeLocationCells(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QModelIndex idx = _rxChannelDataSource->index(row, ReceiverScannerDataSource::ColChkLoc);
        if (_rxChannelDataSource->isMultiSelectMode()) {
            auto* box = new QCheckBox;
            box->setObjectName(QStringLiteral("rowCheckBox"));
            auto info = _rxChannelDataSource->rowInfo(row);
            // The box starts from the row's current selection, so cells rebuilt after a reset keep
            // their ticks.
            box->setChecked(info && info->selected());
            box->setStyleSheet(QStringLiteral("QCheckBox { margin-left: 50%; margin-right: 50%; }"));
            // The row index is captured at creation; a later reset builds new cells with new
            // indices.
            connect(box, &QCheckBox::toggled, this, [this, row](bool checked) {
                _rxChannelDataSource->setRowSelected(row, checked);
            });
            // Centre the box in its cell.
            auto* cell = new QWidget;
            auto* l = new QHBoxLayout(cell);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(box, 0, Qt::AlignCenter);
            box->setStyleSheet({});
            _grid->setIndexWidget(idx, cell);
            cell->setProperty("checkBox", QVariant::fromValue<QObject*>(box));
        } else {
            auto* cell = new QWidget;
            auto* l = new QHBoxLayout(cell);
            l->setContentsMargins(4, 6, 4, 6);
            auto* button = new QvCountdownButton(cell);
            button->setObjectName(QStringLiteral("checkButton"));
            button->setToolTip(kCheckToolTip);
            const int address = _rxChannelDataSource->rowAddress(row);
            // The press handler holds the address rather than the row, plus a weak reference to
            // _life that makes it return once expired. The holder is looked up at press time, so a
            // channel that has gone makes the press do nothing.
            std::weak_ptr<int> life = _life;
            button->setOnPressed([this, address, life] {
                if (life.expired())
                    return;
                auto holder = VorelProviders::getChannelProvider(_ref, address);
                if (!holder)
                    return; // the channel is gone: the button does nothing
                holder->read().checkLocation();
            });
            l->addWidget(button, 0, Qt::AlignCenter);
            _grid->setIndexWidget(idx, cell);
            cell->setProperty("checkButton", QVariant::fromValue<QObject*>(button));
        }
    }
    // New buttons take the current busy state at once.
    updateCheckButtonsEnabled();
}

// Compact mode keeps only the address and frequency columns, and frequency stretches over the
// remaining width. Leaving it shows the columns again and restores frequency's fixed width. A
// repeat call with the same value does nothing.
void ReceiverScannerView::setCompact(bool compact)
{
    if (compact == _compact)
        return;
    _compact = compact;
    using DS = ReceiverScannerDataSource;
    for (int c : {DS::ColModel, DS::ColGrAndCh, DS::ColChkLoc})
        _grid->setColumnHidden(c, compact);
    // The frequency column takes what the address leaves.
    QHeaderView* header = _grid->horizontalHeader();
    header->setSectionResizeMode(DS::ColFreq, compact ? QHeaderView::Stretch : QHeaderView::Fixed);
    if (!compact)
        header->resizeSection(DS::ColFreq, DS::kColumnWidths[DS::ColFreq]);
}

void ReceiverScannerView::updateCheckButtonsEnabled()
{
    if (_mode == ReceiverScannerMode::multiSelect)
        return;
    // Check buttons work only while no address is busy, that is while the busy-address provider
    // holds 0. Multi-select has no buttons, hence the early return.
    const bool enabled = _ref.read(gBusyAddressProvider) == 0;
    for (int row = 0; row < _rxChannelDataSource->rowCount(); ++row)
        if (QWidget* cell = locationCell(row))
            if (auto* b = qobject_cast<QWidget*>(cell->property("checkButton").value<QObject*>()))
                b->setEnabled(enabled);
}

// ---------------------------------------------------------------- selection

void ReceiverScannerView::selectRowProgrammatically(int row)
{
    // The flag makes the selectionChanged handler ignore this change; a negative row clears the
    // selection.
    _programmaticSelection = true;
    if (row < 0)
        _grid->clearSelection();
    else
        _grid->selectRow(row);
    _programmaticSelection = false;
}

// Handles a user click in single-select mode. When the session keeps the operator on the
// previously selected address, the click is undone and a warning shown for 2 s. Otherwise the
// first selected row, or -1 when none, is published.
void ReceiverScannerView::onGridSelectionChanged()
{
    const int previous = _watchedSelectedAddress;
    if (_isRunningSpectrumOrRfMonitor(previous)) {
        // _selectFromAddress leaves the grid alone when _selectedIndex already names that row,
        // which it still does, so the loop below reselects the row directly.
        _selectFromAddress(previous);
        // The grid moved already: put the old row back.
        for (int row = 0; row < _rxChannelDataSource->rowCount(); ++row)
            if (_rxChannelDataSource->rowAddress(row) == previous)
                selectRowProgrammatically(row);
        QvSnackBar::showWarning(this, AppLocalizations::of().cannotGoToOtherPage(), 2000);
        return;
    }
    const QModelIndexList rows = _grid->selectionModel()->selectedRows();
    notifySelectProvider(rows.isEmpty() ? -1 : rows.first().row());
}

bool ReceiverScannerView::_isRunningSpectrumOrRfMonitor(int address) const
{
    // The console session decides for that address.
    return ConsoleSession::of(_ref).keepsOperatorOnFrequencyAnalysis(address);
}

// Stores the index, mirrors it into the grid in single-select mode, and publishes the row's
// address. An index of -1 or past the end changes no provider, so the previously published address
// stays.
void ReceiverScannerView::notifySelectProvider(int index)
{
    _selectedIndex = index;
    if (_mode == ReceiverScannerMode::singleSelect)
        selectRowProgrammatically(index);
    if (index >= 0 && index < _rxChannelDataSource->rowCount())
        _ref.set(gSelectedAddressProvider, _rxChannelDataSource->rowAddress(index));
}

// Formats the address as text and takes the first row whose address text equals it. The grid is
// touched only in single-select mode and only when the index changes. An address not in the list
// changes nothing.
void ReceiverScannerView::_selectFromAddress(int address)
{
    const QString text = VorelHelper::toStringAddress(address);
    for (int row = 0; row < _rxChannelDataSource->rowCount(); ++row) {
        if (_rxChannelDataSource->rowInfo(row)->address != text)
            continue;
        if (_selectedIndex != row) {
            _selectedIndex = row;
            if (_mode == ReceiverScannerMode::singleSelect)
                selectRowProgrammatically(row);
        }
        return;
    }
}

// Clears the selection once: a repeat call while already at -1 neither clears again nor restarts
// the timer. The published address is set to 0 only after the scaled delay, through
// _resetSelectTimer, which exists only in single-select mode.
void ReceiverScannerView::_resetSingleSelect()
{
    if (_selectedIndex == -1)
        return;
    _selectedIndex = -1;
    selectRowProgrammatically(-1);
    if (_resetSelectTimer)
        _resetSelectTimer->start(orvane::scaledMs(kResetSelectDelayMs));
}

// ------------------------------------------------------------ multi-select header

void ReceiverScannerView::placeHeaderCheckBox()
{
    // Centres the box over the location section: a section at x 300 that is 86 wide, with a 20 by
    // 20 box, puts the box at x 333, vertically centred in the header.
    if (!_headerCheckBox)
        return;
    QHeaderView* header = _grid->horizontalHeader();
    const int x = header->sectionViewportPosition(ReceiverScannerDataSource::ColChkLoc);
    const int w = header->sectionSize(ReceiverScannerDataSource::ColChkLoc);
    const QSize s = _headerCheckBox->sizeHint();
    _headerCheckBox->setGeometry(x + (w - s.width()) / 2, (header->height() - s.height()) / 2, s.width(), s.height());
    _headerCheckBox->show();
}

void ReceiverScannerView::syncHeaderCheckBox()
{
    if (!_headerCheckBox)
        return;
    // An empty value shows as partially checked, true as checked and false as unchecked; the state
    // is written only when it differs.
    const auto& value = _ref.notifier(gMonitorProvider).tristateValue;
    const Qt::CheckState state =
        !value.has_value() ? Qt::PartiallyChecked : (*value ? Qt::Checked : Qt::Unchecked);
    if (_headerCheckBox->checkState() != state)
        _headerCheckBox->setCheckState(state);
}

// Only a current value of false selects all; true and the empty value both clear every address.
// Since nextCheckState does nothing, the box's state is then set from the monitor.
void ReceiverScannerView::onHeaderCheckBoxClicked()
{
    auto& monitor = _ref.notifier(gMonitorProvider);
    // false -> true -> none -> false, as a tristate box steps.
    const auto current = monitor.tristateValue;
    const bool selectAll = current.has_value() && !*current;
    if (selectAll)
        monitor.selectAll(_ref);
    else
        monitor.unselectAll(_ref);
    syncHeaderCheckBox();
}

// ------------------------------------------------------------------- scanning

QCoro::Task<> ReceiverScannerView::_startScan()
{
    // The QPointer and the local container reference let the code after co_await check whether the
    // view still exists before touching its members.
    QPointer<ReceiverScannerView> self(this);
    ProviderContainer& ref = _ref;
    const bool finished = co_await VorelProviders::startScan(ref);
    // A refused start (a scan runs, a channel is busy) changed nothing.
    if (!self || !finished)
        co_return;
    // After a finished scan the first row is published as selected and the bar shows the count. An
    // empty list with port-open errors also gets those errors as a 10 s warning.
    _scanFinished = finished;
    notifySelectProvider(0);
    updateBottomBar();
    // A port the system would not open is the likeliest reason for an empty bus:
    // say how to fix it rather than only "Device not found.".
    const QStringList openErrors = VorelProviders::linkOpenErrors();
    if (finished && !openErrors.isEmpty() && ref.read(VorelProviders::chInfoListProvider).empty())
        QvSnackBar::showWarning(this, openErrors.join(QLatin1Char('\n')), 10000);
}

// The main view schedules its first scan on the first show rather than at construction; the
// multi-select header box is placed once the header has its geometry.
void ReceiverScannerView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (_mode == ReceiverScannerMode::main)
        _delayRunScanWhen1stLaunch();
    if (_headerCheckBox)
        placeHeaderCheckBox();
}

void ReceiverScannerView::_delayRunScanWhen1stLaunch()
{
    // The flag limits this to the first show; the single-shot timer is bound to this view, so it
    // does not fire after the view is destroyed.
    if (_firstLaunchDone)
        return;
    _firstLaunchDone = true;
    QTimer::singleShot(orvane::scaledMs(kFirstScanDelayMs), this, [this] { _startScan(); });
}

void ReceiverScannerView::_setupEventListener()
{
    // Leaving the home tab may stop a scan; the session reports whether it did, and only then is
    // the 1 s message shown.
    _tabSub = _ref.cell(gHomeTabProvider).listen([this](const int& previous, const int& next) {
        if (ConsoleSession::of(_ref).leaveHomeTab(previous, next))
            QvSnackBar::showMessage(this, AppLocalizations::of().deviceScanStopped(), 1000);
    });
    // The session stops the scan and clears the channels; this panel says why.
    _linkErrorSub = ConsoleSession::of(_ref).watchLinkErrors(ConsoleSession::OnLinkError::clearChannels,
                                                             [this](const VorelError& error) {
        // A removed port is reported as its quoted name followed by the localized removal text;
        // other errors show their text unchanged.
        const QString text = error.kind == VorelError::kPortGone
                                 ? QStringLiteral("'") + error.text + QStringLiteral("' ") +
                                       AppLocalizations::of().wasRemoved()
                                 : error.text;
        QvSnackBar::showWarning(this, text, 3000);
    });
}

void ReceiverScannerView::_initPowerStateListener()
{
    // Owned by the view; sleep and wake-up are forwarded to the console session.
    _power = new VorelPowerStateListener(this);
    _power->onSleep = [this] { ConsoleSession::of(_ref).sleep(); };
    _power->onWakeUp = [this] { ConsoleSession::of(_ref).wakeUp(); };
}

// A count of zero or less reads as not found. A positive count is formatted for the current locale
// and followed by the localized suffix, so 1234 becomes "1,234" in an English locale.
QString ReceiverScannerView::resultText(int channelCount)
{
    const AppLocalizations& l10n = AppLocalizations::of();
    if (channelCount <= 0)
        return l10n.deviceNotFound();
    return QLocale().toString(channelCount) + l10n.channelsFound();
}

// An empty list gets a sentence saying no port exists; otherwise the names are joined with commas
// after "Tried: ".
QString ReceiverScannerView::triedPortsText(const QStringList& ports)
{
    if (ports.isEmpty())
        return QStringLiteral("No serial port was found on this computer.");
    return QStringLiteral("Tried: ") + ports.join(QStringLiteral(", "));
}

// Builds the panel shown under the grid when a finished scan found nothing: the tried-ports text
// and buttons to pick a link or start the demo. It starts hidden, and updateBottomBar decides when
// it shows.
QWidget* ReceiverScannerView::_createNotFoundBox()
{
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("ScannerNotFoundBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    _triedPortsLabel = whiteLabel(box);
    _triedPortsLabel->setObjectName(QStringLiteral("scanTriedPorts"));
    _triedPortsLabel->setWordWrap(true);
    column->addWidget(_triedPortsLabel);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The console's own outlined buttons: secondary to the bar's filled "Scan".
    auto* connectButton = VorelButtonFactory::buildOutlinedButton(
        QStringLiteral("Connect…"), {}, [this] { ConnectionDialog::open(_ref, window()); }, box);
    connectButton->setObjectName(QStringLiteral("scanConnectButton"));
    connectButton->setToolTip(QStringLiteral("Choose a serial port, a serial device server or the demo"));
    // The demo is chosen through the session like any other link; if the session refuses it, the
    // reason is shown for 5 s.
    auto* demoButton = VorelButtonFactory::buildOutlinedButton(QStringLiteral("Demo"), {}, [this] {
        ConsoleLinkChoice demo;
        demo.demo = true;
        QString why;
        if (!ConsoleSession::of(_ref).chooseLink(demo, &why))
            QvSnackBar::showWarning(this, why, 5000);
    }, box);
    demoButton->setObjectName(QStringLiteral("scanDemoButton"));
    demoButton->setToolTip(QStringLiteral("Try the console with built-in simulated receivers"));
    _connectButton = connectButton;
    _demoButton = demoButton;
    row->addWidget(connectButton);
    row->addWidget(demoButton);
    row->addStretch(1);
    column->addLayout(row);
    box->hide();
    return box;
}

void ReceiverScannerView::_scanChosenLink()
{
    // A scan under way is stopped first; the chosen link is scanned once it ended.
    if (VorelProviders::isBusScanning() || bottomBarScanning()) {
        // Either test counts as running: the bus flag or the progress provider.
        _rescanWhenStopped = true;
        VorelProviders::stopScan();
        return;
    }
    _startScan();
}

// Builds the bar: a grey square with the info icon after a scan, a grey square with the busy
// indicator during one, the result text, and Scan or Stop. updateBottomBar switches which parts
// are visible.
QWidget* ReceiverScannerView::_createBottomBar()
{
    const AppLocalizations& l10n = AppLocalizations::of();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ScannerBottomBar"));
    bar->setFixedHeight(kBottomBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(10);

    // Each grey box is a kBottomBarHeight square with its own layout, so the icon or indicator can
    // be centred in it.
    auto greyBox = [bar] {
        auto* box = new QWidget(bar);
        box->setFixedSize(kBottomBarHeight, kBottomBarHeight);
        box->setAutoFillBackground(true);
        QPalette p = box->palette();
        p.setColor(QPalette::Window, kBoxGrey);
        box->setPalette(p);
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        return box;
    };
    _iconBox = greyBox();
    _iconBox->layout()->addWidget(new InfoIcon(_iconBox));
    static_cast<QHBoxLayout*>(_iconBox->layout())->setAlignment(Qt::AlignCenter);
    _busyBox = greyBox();
    // The indicator shows a 1% caption until the first progress update.
    auto* busy = new CircularBusyIndicator(QStringLiteral("1%"), _busyBox);
    _busyIndicator = busy;
    _busyBox->layout()->addWidget(busy);
    static_cast<QHBoxLayout*>(_busyBox->layout())->setAlignment(Qt::AlignCenter);
    row->addWidget(_iconBox);
    row->addWidget(_busyBox);

    _resultLabel = whiteLabel(bar);
    _resultLabel->setObjectName(QStringLiteral("scanResultText"));
    row->addWidget(_resultLabel, 1);

    _scanButton = VorelButtonFactory::buildFilledButton(l10n.btnScan(), {}, QvIcons::restart(VorelColors::kOnPrimaryContainer),
                                                        [this] { _startScan(); }, bar);
    _scanButton->setObjectName(QStringLiteral("scanButton"));
    _scanButton->setToolTip(QStringLiteral("Look for receivers on the bus again"));
    // Stop only asks the providers to stop; the bar changes when the progress provider reports the
    // end.
    _stopButton = VorelButtonFactory::buildFilledButton(l10n.btnStop(), {}, {}, [] { VorelProviders::stopScan(); }, bar);
    _stopButton->setObjectName(QStringLiteral("stopButton"));
    _stopButton->setToolTip(QStringLiteral("Stop the scan; the receivers found so far stay"));
    row->addWidget(_scanButton);
    row->addWidget(_stopButton);
    return bar;
}

bool ReceiverScannerView::bottomBarScanning() const
{
    // True while the progress provider reports a running scan.
    return _ref.read(VorelProviders::scanProgressProvider).isRunning();
}

// Empty when no bar was built, as outside main mode; bottomBarPercent behaves the same.
QString ReceiverScannerView::bottomBarText() const { return _resultLabel ? _resultLabel->text() : QString(); }

QString ReceiverScannerView::bottomBarPercent() const
{
    return _busyIndicator ? static_cast<CircularBusyIndicator*>(_busyIndicator)->caption() : QString();
}

// Brings the bar in line with the scan progress. During a scan it shows the per-port percent and
// the port name, after a finished scan the channel count, and otherwise nothing. Outside main mode
// there is no bar, and it returns at once.
void ReceiverScannerView::updateBottomBar()
{
    if (!_bottomBar)
        return;
    const VorelScanStatus status = _ref.read(VorelProviders::scanProgressProvider);
    // The scanning look lasts as long as the scan, over every port it tries; the
    // percent counts the addresses of the port at hand.
    const bool scanning = status.isRunning();
    if (scanning) {
        // portProgress is a fraction, rounded to a whole percent: 0.456 becomes "46%".
        const QString percent = QString::number(status.portProgress() * 100, 'f', 0) + QStringLiteral("%");
        static_cast<CircularBusyIndicator*>(_busyIndicator)->setCaption(percent);
        QString text = AppLocalizations::of().searching();
        if (!status.portName.isEmpty())
            text += QStringLiteral("\n") + status.portName;
        _resultLabel->setText(text);
    } else if (_scanFinished) {
        _resultLabel->setText(resultText(static_cast<int>(_ref.read(VorelProviders::chInfoListProvider).size())));
    } else {
        _resultLabel->clear();
    }
    // The icon shows only after a finished scan and the busy box only during one; Scan and Stop
    // take each other's place.
    _iconBox->setVisible(!scanning && _scanFinished);
    _busyBox->setVisible(scanning);
    _resultLabel->setVisible(scanning || _scanFinished);
    _scanButton->setVisible(!scanning);
    // A scan clears every channel: not while a location check or targeting needs its channel.
    _scanButton->setEnabled(_ref.read(gBusyAddressProvider) == 0);
    _stopButton->setVisible(scanning);

    // The not-found box and its tried-ports text appear only when a finished scan left the list
    // empty.
    const bool nothingFound = !scanning && _scanFinished && _ref.read(VorelProviders::chInfoListProvider).empty();
    if (nothingFound)
        _triedPortsLabel->setText(triedPortsText(VorelProviders::triedPorts()));
    _notFoundBox->setVisible(nothingFound);
    // The flag from _scanChosenLink is cleared before the new scan is queued, so the scan starts
    // once. The zero-delay timer starts it after the current provider notification has returned.
    if (!scanning && _rescanWhenStopped) {
        _rescanWhenStopped = false;
        QTimer::singleShot(0, this, [this] { _startScan(); });
    }
}

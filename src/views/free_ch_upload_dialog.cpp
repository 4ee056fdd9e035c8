/*
 * Implements the results table for a free-channel upload and the frameless dialog that runs that
 * upload. The static show() clears the report's assigned addresses, then builds the dialog and
 * opens it. The constructor builds the title, grid, notice and status bar, subscribes to the
 * spectrum notifier and calls _build. _build runs again on every notifier change. It schedules
 * _startUpload once, refills the model from the notifier's live report, updates the squelch and
 * status texts, and computes the intermodulation marks once the upload is complete. done() marks
 * the dialog closed and stops an upload this dialog began.
 */
#include "views/free_ch_upload_dialog.h"

#include "my_uikits/circular_button.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/vorel_colors.h"
#include "providers/vorel_providers.h"
#include "utils/time_scale.h"
#include "utils/vorel_helper.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kGridLine = QColor::fromRgba(0x33FFFFFF);
// Same value as the dialog's kSheetColor, so the header row blends into the sheet.
const QColor kHeaderColor = QColor::fromRgba(0xFF1F3133);
// Badge geometry, measured from the cell's right edge: for a cell whose right edge is 249, the
// badge spans x 209 to 243.
constexpr int kImdBadgeWidth = 34;
constexpr int kImdBadgeHeight = 18;
constexpr int kImdBadgeRight = 6;
// Sets the title box height, the close button's vertical centring and the first term of the
// dialog's wanted height.
constexpr int kTitleRowHeight = 48;
constexpr int kPadding = 12;
// At most six distinct products are listed in a tooltip; the rest are summed up as "and N more".
constexpr int kMaxTipLines = 6;

// Cells: centred monospaced text, a line under each row only; a frequency with
// an intermodulation warning gets an amber "IMD" badge at its right end.
class UploadCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        // Clears focus, selection and hover states so the base paint draws no highlight on any
        // cell.
        opt.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
        QStyledItemDelegate::paint(painter, opt, index);
        // Pen, font and render hints change below; save/restore keeps them from leaking into the
        // next cell drawn with this painter.
        painter->save();
        // kImdRole is true only on ColFreq cells, so the badge appears only in the frequency
        // column.
        if (index.data(FreeChannelUploadDataSource::kImdRole).toBool()) {
            painter->setRenderHint(QPainter::Antialiasing);
            // Vertically centred: the top is the cell centre minus 9, plus a half pixel.
            const QRectF badge(option.rect.right() - kImdBadgeRight - kImdBadgeWidth,
                               option.rect.center().y() - kImdBadgeHeight / 2.0 + 0.5, kImdBadgeWidth,
                               kImdBadgeHeight);
            QPainterPath path;
            path.addRoundedRect(badge, 4, 4);
            painter->fillPath(path, VorelColors::kAmber);
            painter->setPen(Qt::black);
            painter->setFont(QvKitStyle::monoFont(12, true));
            painter->drawText(badge, Qt::AlignCenter, FreeChannelUploadDataSource::kImdMark);
        }
        // A line at the bottom of every cell forms one line under each row, because the grid's own
        // grid is switched off.
        painter->setPen(kGridLine);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

// ---------------------------------------------------------------- rows

FreeChannelUploadDataSource::FreeChannelUploadDataSource(std::shared_ptr<AnalysisReport> report,
                                                         const std::vector<AnalyzedChannelInfo>& rows, QObject* parent)
    : QAbstractTableModel(parent), _report(std::move(report)), _rows(rows)
{
}

// Empty string for any column outside the three keyed ones.
QString FreeChannelUploadDataSource::columnKey(int column)
{
    switch (column) {
    case ColGrAndCh:
        return QStringLiteral("ColGrAndCh");
    case ColFreq:
        return QStringLiteral("ColFreq");
    case ColAdd:
        return QStringLiteral("ColAdd");
    default:
        return {};
    }
}

// Empty for an unknown section, so headerData shows nothing there.
QString FreeChannelUploadDataSource::headerText(int column)
{
    switch (column) {
    case ColGrAndCh:
        return QStringLiteral("GR \uFF06 CH");
    case ColFreq:
        return QStringLiteral("Freq. (MHz)");
    case ColAdd:
        return QStringLiteral("Address");
    default:
        return {};
    }
}

void FreeChannelUploadDataSource::buildDataRow(const std::vector<AnalyzedChannelInfo>& list)
{
    // When the count changes, the model is reset. When the count is the same, a single dataChanged
    // over the whole grid avoids a reset and keeps the view's state.
    const bool sameCount = list.size() == _rows.size();
    if (!sameCount)
        beginResetModel();
    _rows = list;
    // Marks are dropped only when the row count changes. The same-count rebuilds that _build makes
    // on each notifier update keep the IMD marks already set.
    if (_intermods.size() != _rows.size())
        _intermods.assign(_rows.size(), {});
    if (!sameCount)
        endResetModel();
    else if (!_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}

void FreeChannelUploadDataSource::setIntermods(std::vector<std::vector<FreeChannelIntermod>> intermods)
{
    _intermods = std::move(intermods);
    // Trimmed or padded with empty lists to the row count, so hasImd and toolTip can index by row.
    _intermods.resize(_rows.size());
    // Only the frequency column shows marks, so only it is repainted.
    if (!_rows.empty())
        emit dataChanged(index(0, ColFreq), index(rowCount() - 1, ColFreq));
}

bool FreeChannelUploadDataSource::hasImd(int row) const
{
    // A negative row or one past the list counts as having no products.
    return row >= 0 && static_cast<size_t>(row) < _intermods.size() && !_intermods[static_cast<size_t>(row)].empty();
}

QString FreeChannelUploadDataSource::cellText(int row, int column) const
{
    if (row < 0 || static_cast<size_t>(row) >= _rows.size())
        return {};
    const AnalyzedChannelInfo& info = _rows[static_cast<size_t>(row)];
    switch (column) {
    case ColGrAndCh:
        // The group is the report's and is shared by every row; it shows as 0 when there is no
        // report.
        return VorelHelper::toStringAddress(_report ? _report->group : 0) + QLatin1Char('-')
               + VorelHelper::toStringAddress(info.channel);
    case ColFreq:
        return QString::number(info.frequency, 'f', 3);
    case ColAdd:
        // An address of 0 means unassigned and shows as an empty cell.
        return info.assignAddress > 0 ? VorelHelper::toStringAddress(info.assignAddress) : QString();
    default:
        return {};
    }
}

QString FreeChannelUploadDataSource::toolTip(int row, int column) const
{
    if (row < 0 || static_cast<size_t>(row) >= _rows.size())
        return {};
    const AnalyzedChannelInfo& info = _rows[static_cast<size_t>(row)];
    // The not-switched tip appears only on an address cell that was assigned and whose switch
    // failed.
    if (column == ColAdd && info.assignAddress > 0 && info.switchFailed)
        return kNotSwitchedTip;
    if (column == ColFreq && hasImd(row)) {
        // Receivers on one frequency form the same product: name it once.
        QStringList products;
        // Duplicates are dropped by their text, keeping the order of first appearance.
        for (const FreeChannelIntermod& p : _intermods[static_cast<size_t>(row)])
            if (const QString t = p.text(); !products.contains(t))
                products << t;
        QStringList lines{QStringLiteral("Intermodulation product near %1 MHz:").arg(cellText(row, ColFreq))};
        // With eight distinct products, the tip shows six of them plus "and 2 more".
        lines << products.mid(0, kMaxTipLines);
        if (products.size() > kMaxTipLines)
            lines << QStringLiteral("and %1 more").arg(products.size() - kMaxTipLines);
        return lines.join(QLatin1Char('\n'));
    }
    return {};
}

int FreeChannelUploadDataSource::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

int FreeChannelUploadDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FreeChannelUploadDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, column);
    case Qt::FontRole:
        return QvKitStyle::monoFont(kCellPixelSize);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Rows 1, 3, 5 and so on get the band colour. Even rows return no value, so the grid's
        // Base colour shows.
        return row % 2 == 1 ? QVariant(kOddRowColor) : QVariant();
    case Qt::ForegroundRole: {
        const bool failed = column == ColAdd && static_cast<size_t>(row) < _rows.size()
                            && _rows[static_cast<size_t>(row)].switchFailed;
        return failed ? QVariant(kFailedColor) : QVariant(QColor(Qt::white));
    }
    case Qt::ToolTipRole: {
        const QString tip = toolTip(row, column);
        // Returning an empty QVariant shows no tooltip at all, rather than an empty one.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case kImdRole:
        return column == ColFreq && hasImd(row);
    default:
        return {};
    }
}

QVariant FreeChannelUploadDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header is answered; the dialog hides the vertical one.
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return headerText(section);
    if (role == Qt::FontRole)
        return QvKitStyle::monoFont(kCellPixelSize);
    return {};
}

// ---------------------------------------------------------------- dialog

void FreeChannelUploadDialog::_clearReportAssignAddress(AnalysisReport& report)
{
    // Both fields are reset, so a new upload starts with a blank address column and no red cells.
    for (AnalyzedChannelInfo& info : report.channels) {
        info.assignAddress = 0;
        info.switchFailed = false;
    }
}

FreeChannelUploadDialog* FreeChannelUploadDialog::show(ProviderContainer& ref, QWidget* parent,
                                                       std::shared_ptr<AnalysisReport> report)
{
    // Without a report, nothing is opened and the caller gets nullptr.
    if (!report)
        return nullptr;
    _clearReportAssignAddress(*report);
    // The dialog is owned by the parent's top-level window; a null parent gives an unowned dialog.
    QWidget* owner = parent ? parent->window() : nullptr;
    auto* d = new FreeChannelUploadDialog(ref, std::move(report), owner);
    // The dialog deletes itself when it closes, so the returned pointer is valid only until then.
    d->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog window-modal and returns at once.
    d->open();
    return d;
}

FreeChannelUploadDialog::FreeChannelUploadDialog(ProviderContainer& ref, std::shared_ptr<AnalysisReport> report,
                                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), _ref(ref), _report(std::move(report))
{
    setObjectName(QStringLiteral("FreeChannelUploadDialog"));
    setWindowTitle(kTitle);
    // Together with the frameless flag, this lets paintEvent's rounded sheet leave the corners
    // transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumSize(kMaxWidth, kMaxHeight);

    _holder = VorelProviders::getSpectrumProvider(_ref, _report->address);

    _title = new QLabel(kTitle, this);
    _title->setFont(QvKitStyle::font(17, QFont::Bold));
    QPalette pal = _title->palette();
    pal.setColor(QPalette::WindowText, VorelColors::kOnSurface);
    _title->setPalette(pal);
    // The round button stops the upload and then closes.
    _closeButton = new CircularButton([this] { _close(); }, this);
    _closeButton->setObjectName(QStringLiteral("uploadCloseButton"));

    // The model starts from the report's own channels, already cleared by show().
    _dataSource = new FreeChannelUploadDataSource(_report, _report->channels, this);
    _grid = new QTableView(this);
    _grid->setObjectName(QStringLiteral("FreeChannelUploadGrid"));
    _grid->setModel(_dataSource);
    _grid->setItemDelegate(new UploadCellDelegate(_grid));
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setShowGrid(false);
    _grid->setWordWrap(false);
    // Selection, focus and editing are all switched off, so the grid only displays.
    _grid->setSelectionMode(QAbstractItemView::NoSelection);
    _grid->setFocusPolicy(Qt::NoFocus);
    _grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette gridPal = _grid->palette();
    gridPal.setColor(QPalette::Base, kSheetColor);
    gridPal.setColor(QPalette::Text, Qt::white);
    _grid->setPalette(gridPal);
    _grid->verticalHeader()->hide();
    _grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = _grid->horizontalHeader();
    header->setFixedHeight(kRowHeight);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    // The fixed widths 90 + 160 + 90 sum to kMaxWidth (340); the last column stretches over any
    // rest.
    for (int c = 0; c < FreeChannelUploadDataSource::kColumnCount; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, FreeChannelUploadDataSource::kColumnWidths[c]);
    }
    header->setStretchLastSection(true);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: white; border: none;"
                                         " border-bottom: 1px solid %2; padding: 0; }")
                              .arg(kHeaderColor.name(), QColor(0x5A, 0x66, 0x6A).name()));

    auto* bar = new QWidget(this);
    bar->setFixedSize(kMaxWidth, kBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kPadding, 0, kPadding, 0);
    _squelch = new QLabel(bar);
    _status = new QLabel(bar);
    for (QLabel* l : {_squelch, _status}) {
        l->setFont(QvKitStyle::font(15));
        l->setPalette(pal);
    }
    _status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barRow->addWidget(_squelch);
    barRow->addStretch(1);
    barRow->addWidget(_status);

    _notice = new QLabel(this);
    _notice->setObjectName(QStringLiteral("uploadNotice"));
    _notice->setFont(QvKitStyle::font(15));
    _notice->setWordWrap(true);
    _notice->setContentsMargins(kPadding, 6, kPadding, 0);
    QPalette noticePal = pal;
    noticePal.setColor(QPalette::WindowText, VorelColors::kAmber);
    _notice->setPalette(noticePal);
    // The notice stays hidden until a lost link stops the upload.
    _notice->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(kPadding + 4, 0, 0, 0);
    titleRow->addWidget(_title, 1, Qt::AlignVCenter);
    // Space is reserved for the close button, which sits outside the layout and is placed by
    // resizeEvent.
    titleRow->addSpacing(CircularButton::kDiameter + 12);
    auto* titleBox = new QWidget(this);
    titleBox->setFixedHeight(kTitleRowHeight);
    titleBox->setLayout(titleRow);
    column->addWidget(titleBox);
    column->addWidget(_grid, 1);
    column->addWidget(_notice);
    column->addWidget(bar);

    // Tall enough for every row, but never above the largest size.
    const int rows = static_cast<int>(_report->channels.size());
    // The rows + 1 term adds the header row. Five rows give 48 + 36·6 + 34 + 2 = 300. Twenty rows
    // give 840, which is clamped to 510, and the grid scrolls.
    const int wanted = kTitleRowHeight + kRowHeight * (rows + 1) + kBarHeight + 2;
    setFixedSize(kMaxWidth, std::min(kMaxHeight, wanted));

    // Each notifier change rebuilds the dialog; the subscription lives as long as _holderSub.
    _holderSub = _holder->watch([this] { _build(); });
    _build();
}

FreeChannelUploadDialog::~FreeChannelUploadDialog() = default;

// Null when no spectrum holder was found for the report's address.
FreqSpectrumNotifier* FreeChannelUploadDialog::spectrum() const { return _holder ? &_holder->read() : nullptr; }

void FreeChannelUploadDialog::_build()
{
    FreqSpectrumNotifier* s = spectrum();
    // _build runs on every change, so the flag keeps the upload from being scheduled more than
    // once.
    if (!_started) {
        _started = true;
        // Without a channel provider the upload never starts, and the status stays empty.
        if (VorelProviders::getChannelProvider(_ref, _report->address)) {
            // The timer is bound to this dialog, so it does not fire after the dialog is
            // destroyed.
            QTimer::singleShot(orvane::scaledMs(kStartDelayMs), this, [this] { _startUpload(); });
        }
    }
    // Until this dialog's own upload has begun, an earlier upload's progress is not ours.
    const double progress = _uploadBegun && s ? s->uploadProgress : 0.0;
    // The notifier's live report is preferred, since it carries the addresses as they are written;
    // the dialog's own report is the fallback.
    const std::shared_ptr<AnalysisReport> report = s && s->report ? s->report : _report;
    _dataSource->buildDataRow(report->channels);
    // Shows 0 until the notifier has a report.
    _squelch->setText(QStringLiteral("SQ = %1").arg(s && s->report ? s->report->sqLevel : 0));

    QString status;
    // A progress of 1 reads as completed, a progress between 0 and 1 as uploading, and 0 gives an
    // empty status. At 0.5 with two failures the status reads "Uploading... (2 failed)".
    if (progress >= 1)
        status = kCompleted;
    else if (progress > 0)
        status = kUploading;
    const int failed = report->failedCount();
    if (!status.isEmpty() && failed > 0)
        status += QStringLiteral(" (%1 failed)").arg(failed);
    // A lost link replaces the bar status with the notice.
    if (progress >= 1 && s && s->uploadLinkLost) {
        status.clear();
        _showLinkLost(*report);
    }
    _status->setText(status);

    // The intermodulation check looks at the finished assignment, once.
    if (progress >= 1 && !_intermodsShown) {
        _intermodsShown = true;
        // setIntermods only repaints, and the same-count rebuilds that follow keep these marks.
        _dataSource->setIntermods(freeChannelIntermods(*report));
    }
}

void FreeChannelUploadDialog::_showLinkLost(const AnalysisReport& report)
{
    // What the receivers were really switched to before the loss; the rows
    // left without an address were not handed out.
    QStringList done;
    // Only rows that got an address and did not fail are listed.
    for (const AnalyzedChannelInfo& info : report.channels)
        if (info.assignAddress > 0 && !info.switchFailed)
            done << QStringLiteral("%1-%2 \u2192 %3")
                        .arg(VorelHelper::toStringAddress(report.group), VorelHelper::toStringAddress(info.channel),
                             VorelHelper::toStringAddress(info.assignAddress));
    const QString text = kLinkLost + QLatin1Char('\n')
                         + (done.isEmpty() ? QStringLiteral("Nothing was switched.")
                                           : QStringLiteral("Switched: ") + done.join(QStringLiteral(", ")) + QLatin1Char('.'));
    // _build calls this on every later change; returning early stops the sheet from growing again
    // by the same notice.
    if (_notice->text() == text && _notice->isVisibleTo(this))
        return;
    _notice->setText(text);
    _notice->show();
    // The sheet grows by the notice, up to its largest size.
    const int noticeHeight = _notice->heightForWidth(kMaxWidth);
    // A heightForWidth of -1 adds nothing; the result is still capped at kMaxHeight.
    setFixedSize(kMaxWidth, std::min(kMaxHeight, height() + std::max(0, noticeHeight)));
}

void FreeChannelUploadDialog::_startUpload()
{
    FreqSpectrumNotifier* s = spectrum();
    // _closed stops the delayed start from running after the dialog was dismissed.
    if (_closed || !s || !VorelProviders::getChannelProvider(_ref, _report->address))
        return;
    // Set before the upload starts, so later builds read the notifier's progress as belonging to
    // this dialog.
    _uploadBegun = true;
    s->uploadReport(_ref);
}

QString FreeChannelUploadDialog::squelchText() const { return _squelch->text(); }
QString FreeChannelUploadDialog::statusText() const
{
    // While the link-loss notice is visible, it takes the place of the status text.
    return _notice->isVisibleTo(this) ? _notice->text() : _status->text();
}

void FreeChannelUploadDialog::_close()
{
    // Stops whether or not this dialog's upload has begun.
    if (FreqSpectrumNotifier* s = spectrum())
        s->stopUploadReport();
    close();
}

void FreeChannelUploadDialog::done(int result)
{
    // Escape and the close button alike: the upload stops at its next receiver.
    _closed = true;
    // Only this dialog's own upload is stopped, so dismissing the dialog before its start leaves
    // an earlier upload running.
    if (FreqSpectrumNotifier* s = spectrum(); s && _uploadBegun)
        s->stopUploadReport();
    QDialog::done(result);
}

void FreeChannelUploadDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // Puts the close button 8 px from the right edge, centred in the title row, and raises it
    // above the title box.
    _closeButton->move(width() - _closeButton->width() - 8, (kTitleRowHeight - _closeButton->height()) / 2);
    _closeButton->raise();
}

void FreeChannelUploadDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // The half-pixel inset puts the 1 px outline on pixel centres, so the widget edge does not
    // clip it.
    sheet.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(sheet, kSheetColor);
    p.setPen(QPen(VorelColors::kOutlineVariant, 1));
    p.drawPath(sheet);
}

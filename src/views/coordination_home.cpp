/*
 * Builds the Coordination tab over the CoordinationNotifier taken from the provider container.
 * Buttons and fields call notifier methods, and the notifier's listener runs refresh, which pushes
 * the notifier's state into the table model, the chart, the labels and the enabled states of the
 * controls. rebind follows the selected address and watches that receiver's spectrum and channel
 * holders: during a sweep only the trace and the scan label are updated, and everything else
 * follows once the sweep stops. Importing a scan and deploying run as coroutines guarded by a
 * QPointer. File dialogs and the deploy question can be replaced through function-local hooks. The
 * table model keeps no rows of its own and reads the notifier's rows on every call.
 */
#include "views/coordination_home.h"

#include "l10n/app_localizations.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_fonts.h"
#include "providers/coordination_notifier.h"
#include "providers/global_provider.h"
#include "providers/tv_channel_notifier.h"
#include "utils/vorel_helper.h"
#include "views/coordination_chart.h"
#include "views/reorderable_wrap.h"
#include "views/frequency_analysis_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace FrequencyAnalysisParts;

namespace {

const QSize kButtonSize(130, 36);
const QSize kSmallButtonSize(90, 30);
constexpr int kFieldWidth = 86;
constexpr int kCellFontSize = 14;
constexpr double kDefaultLowMhz = 470;
constexpr double kDefaultHighMhz = 608;
// Widths of every column except the last, Deploy, whose 0 is never used because that column
// stretches to fill the table.
constexpr int kColumnWidths[CoordinationTableModel::kColumnCount] = {80, 90, 110, 110, 90, 100, 0};

// Function-local statics hold replacement hooks set through the ...ForTests setters; while a hook
// is empty, the real QFileDialog or question dialog is used.
CoordinationHome::FileDialog& openDialog()
{
    static CoordinationHome::FileDialog dialog;
    return dialog;
}

CoordinationHome::FileDialog& saveDialog()
{
    static CoordinationHome::FileDialog dialog;
    return dialog;
}

CoordinationHome::DeployConfirm& deployConfirm()
{
    static CoordinationHome::DeployConfirm confirm;
    return confirm;
}


// Always three decimals: 512.35 becomes "512.350".
QString mhzText(double mhz) { return QString::number(mhz, 'f', 3); }

// A kHz spin box limited to 0-5000 that steps by step and uses the monospace cell font.
QSpinBox* khzBox(int value, int step, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, 5000);
    box->setSingleStep(step);
    box->setValue(value);
    box->setSuffix(QStringLiteral(" kHz"));
    box->setFixedWidth(kFieldWidth + 10);
    box->setFont(VorelFonts::mono(kCellFontSize));
    return box;
}

} // namespace

// ---------------------------------------------------------------- the table

CoordinationTableModel::CoordinationTableModel(ProviderContainer& ref, QObject* parent)
    : QAbstractTableModel(parent), _ref(ref)
{
}

CoordinationNotifier& CoordinationTableModel::coordination() const { return _ref.notifier(gCoordinationProvider); }

// Staleness is cached before the reset so that every cell painted after it sees one value. The
// empty reset only tells views to read everything again from the notifier's rows.
void CoordinationTableModel::refresh()
{
    _stale = coordination().isStale();
    beginResetModel();
    endResetModel();
}

int CoordinationTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no child rows under any index.
    return parent.isValid() ? 0 : static_cast<int>(coordination().rows().size());
}

int CoordinationTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

double CoordinationTableModel::currentMhz(int row) const
{
    // Looks the channel up without creating one; the live frequency is used only if the holder
    // exists, is created and reports a positive frequency.
    const auto& r = coordination().rows()[static_cast<size_t>(row)];
    // The channel's state is where the receiver stands now (after a deploy, a
    // control dialog write, a sweep); the row keeps what was known before.
    if (auto holder = VorelProviders::peekChannelProvider(_ref, r.address); holder && holder->isCreated())
        if (holder->read().frequency > 0)
            return holder->read().frequency;
    return r.currentMhz;
}

QVariant CoordinationTableModel::data(const QModelIndex& index, int role) const
{
    // Guards against an index beyond the notifier's current row count before the rows are
    // accessed.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& r = coordination().rows()[static_cast<size_t>(index.row())];
    const bool failed = r.deploy == CoordinationNotifier::DeployState::failed;
    const bool stale = _stale;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColAddress:
            return VorelHelper::toStringAddress(r.address);
        case ColName:
            return r.name;
        case ColCurrent: {
            const double mhz = currentMhz(index.row());
            return mhz > 0 ? mhzText(mhz) : QString();
        }
        case ColNew:
            // Unchosen receivers keep their frequency, so they read "fixed". Chosen ones show the
            // new frequency in MHz, or nothing until one is computed.
            if (!r.chosen)
                return QStringLiteral("fixed");
            return r.newKhz > 0 ? mhzText(r.newKhz / 1000.0) : QString();
        case ColTv: {
            // Uses the new frequency when one is computed for a chosen row, otherwise the current
            // one; a result of 0 or below shows an en dash.
            const double mhz = r.chosen && r.newKhz > 0 ? r.newKhz / 1000.0 : currentMhz(index.row());
            const int tv = coordination().tvChannelAt(mhz);
            return tv > 0 ? QString::number(tv) : QStringLiteral("\u2013");
        }
        case ColMargin: {
            const long long m = r.marginKhz();
            // Blank for unchosen rows, rows without a new frequency and rows with no margin
            // (kNoMargin).
            if (!r.chosen || r.newKhz <= 0 || m == FrequencyCoordination::kNoMargin)
                return QString();
            return QStringLiteral("%1 kHz").arg(m);
        }
        case ColDeploy:
            switch (r.deploy) {
            case CoordinationNotifier::DeployState::waiting:
                return QStringLiteral("waiting");
            case CoordinationNotifier::DeployState::writing:
                return QStringLiteral("writing\u2026");
            case CoordinationNotifier::DeployState::written:
                return QStringLiteral("written");
            case CoordinationNotifier::DeployState::failed:
                return QStringLiteral("failed: ") + r.reason;
            case CoordinationNotifier::DeployState::none:
                // With no deploy in progress, a row without a reason that was kept and has a new
                // frequency reads "kept"; otherwise its reason, which may be empty.
                if (r.reason.isEmpty() && r.kept && r.newKhz > 0)
                    return QStringLiteral("kept");
                return r.reason;
            }
            return {};
        default:
            return {};
        }
    case Qt::CheckStateRole:
        if (index.column() == ColAddress)
            return r.chosen ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ForegroundRole:
        // Colours in order of precedence: stale grey over failed red over the written colour
        // (Deploy column only) over the dimmed colour of unchosen rows.
        if (stale)
            return kStaleText;
        if (failed)
            return kFailedText;
        if (r.deploy == CoordinationNotifier::DeployState::written && index.column() == ColDeploy)
            return kWrittenText;
        if (!r.chosen)
            return VorelColors::kOnSurfaceVariant;
        return VorelColors::kOnSurface;
    case Qt::BackgroundRole:
        // The red background is dropped while stale, so an old failure does not stand out against
        // a result that no longer applies.
        if (failed && !stale)
            return kFailedBackground;
        return {};
    case Qt::ToolTipRole:
        // For a computed row, the margin tooltip splits the margin into its two parts, each "none"
        // when it is kNoMargin; any other cell shows the row's reason.
        if (index.column() == ColMargin && r.newKhz > 0) {
            auto text = [](long long m) {
                return m == FrequencyCoordination::kNoMargin ? QStringLiteral("none") : QStringLiteral("%1 kHz").arg(m);
            };
            return QStringLiteral("To the nearest product: %1\nTo the nearest exclusion: %2")
                .arg(text(r.productMarginKhz), text(r.exclusionMarginKhz));
        }
        if (!r.reason.isEmpty())
            return r.reason;
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == ColName || index.column() == ColDeploy ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                                         : int(Qt::AlignCenter);
    case Qt::FontRole:
        return index.column() == ColName || index.column() == ColDeploy ? QvKitStyle::font(kCellFontSize)
                                                                         : VorelFonts::mono(kCellFontSize);
    default:
        return {};
    }
}

bool CoordinationTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the Address column's check box can be set. The change goes to the notifier by address,
    // not by row, and no dataChanged is emitted here: the table is redrawn when the notifier's
    // listener runs refresh.
    if (!index.isValid() || index.column() != ColAddress || role != Qt::CheckStateRole || index.row() >= rowCount())
        return false;
    const int address = coordination().rows()[static_cast<size_t>(index.row())].address;
    coordination().setChosen(address, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CoordinationTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // The check box is offered only when nothing is being deployed or calculated, so the set of
    // chosen receivers cannot change mid-run.
    if (index.column() == ColAddress && !coordination().isDeploying() && !coordination().isCalculating())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CoordinationTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColAddress:
        return QStringLiteral("Address");
    case ColName:
        return QStringLiteral("Name");
    case ColCurrent:
        return QStringLiteral("Current MHz");
    case ColNew:
        return QStringLiteral("New MHz");
    case ColTv:
        return QStringLiteral("TV channel");
    case ColMargin:
        return QStringLiteral("Margin");
    case ColDeploy:
        return QStringLiteral("Deploy");
    default:
        return {};
    }
}

// ---------------------------------------------------------------- the tab

void CoordinationHome::setOpenDialogForTests(FileDialog dialog) { openDialog() = std::move(dialog); }
// Replaces the save-dialog hook; passing an empty function brings back the real dialog.
void CoordinationHome::setSaveDialogForTests(FileDialog dialog) { saveDialog() = std::move(dialog); }
void CoordinationHome::setDeployConfirmForTests(DeployConfirm confirm) { deployConfirm() = std::move(confirm); }

// The controls are added top to bottom, and the chart (stretch 3) and the table (stretch 2) share
// the spare height. The subscriptions are kept in members so each listener lives as long as the
// tab. rebind runs last, after every widget exists, because it ends in a full refresh.
CoordinationHome::CoordinationHome(ProviderContainer& ref, QWidget* parent) : QWidget(parent), _ref(ref)
{
    setObjectName(QStringLiteral("CoordinationHome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kGap, kGap, kGap, kGap);
    column->setSpacing(kGap);
    column->addWidget(buildScanRow());
    column->addWidget(buildRulesRow());
    column->addWidget(buildExclusionRow());

    _chart = new CoordinationChart(this);
    _chart->setMinimumHeight(kChartHeight);
    // Its height comes from the stretch, not from a wish of its own: a low
    // window scrolls the tab by no more than the chart's and the table's least.
    _chart->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // A click on the TV band only toggles the channel in the notifier; the chart shows the change
    // through the next refresh.
    _chart->setTvChannelClicked([this](int number) { coordination().toggleTvChannel(number); });
    column->addWidget(_chart, 3);
    column->addWidget(buildActionRow());
    _airLabel = text(QString(), this, 14);
    _airLabel->setObjectName(QStringLiteral("CoordinationAirCheck"));
    _airLabel->setWordWrap(true);
    // An ignored horizontal size policy lets long conflict texts wrap within the width they are
    // given instead of widening the tab.
    _airLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _airLabel->hide();
    column->addWidget(_airLabel);

    _model = new CoordinationTableModel(ref, this);
    _table = new QTableView(this);
    _table->setObjectName(QStringLiteral("CoordinationTable"));
    _table->setModel(_model);
    _table->setFrameShape(QFrame::NoFrame);
    _table->setShowGrid(false);
    _table->setWordWrap(false);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // The header and eight rows at the least: a small window scrolls the tab
    // rather than squeeze the table to a few rows.
    _table->setMinimumHeight(kRowHeight * (1 + kMinTableRows));
    QHeaderView* header = _table->horizontalHeader();
    header->setFixedHeight(kRowHeight);
    header->setHighlightSections(false);
    header->setFont(QvKitStyle::font(kCellFontSize, QFont::DemiBold));
    // Every column but the last gets a fixed width from kColumnWidths; the last one stretches.
    for (int c = 0; c < CoordinationTableModel::kColumnCount - 1; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, kColumnWidths[c]);
    }
    header->setStretchLastSection(true);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: white; border: none;"
                                         " border-bottom: 1px solid %2; padding: 0 4px; }")
                              .arg(QColor::fromRgba(0xFF3B494E).name(), QColor(0x5A, 0x66, 0x6A).name()));
    QPalette pal = _table->palette();
    pal.setColor(QPalette::Base, QColor::fromRgba(0xFF42484A));
    pal.setColor(QPalette::Text, VorelColors::kOnSurface);
    _table->setPalette(pal);
    column->addWidget(_table, 2);

    auto& c = coordination();
    // Any change in the notifier refreshes the whole tab; a new selected address rebinds; a change
    // of busy address only re-evaluates which buttons are enabled.
    _coordinationSub = c.addListener([this] { refresh(); });
    _addressSub = _ref.listen(gSelectedAddressProvider, [this](const int&, const int&) { rebind(); });
    _busySub = _ref.listen(gBusyAddressProvider, [this](const int&, const int&) { refreshEnabled(); });
    auto& tv = _ref.notifier(gTvChannelProvider);
    _tvSub = tv.addListener([this] {
        refreshCountries();
        refresh();
    });
    // The TV channel provider is initialised with the app's localisations only on its first use.
    if (!tv.isInitialized())
        tv.init(&AppLocalizations::of());
    refreshCountries();
    for (QCheckBox* box : {_im5On, _all, _onlyConflicts, _ownCarriers})
        box->setStyleSheet(darkCheckBoxStyle());
    // The worker reading a scan does not notify: its progress is looked at.
    _importTimer = new QTimer(this);
    // Polled every 100 ms; importScanInBackground starts the timer before awaiting the import and
    // stops it afterwards.
    _importTimer->setInterval(100);
    connect(_importTimer, &QTimer::timeout, this, [this] { refreshScanLabel(); });
    rebind();
}

CoordinationHome::~CoordinationHome()
{
    // A search nobody will see the end of stops here.
    coordination().cancelCalculation();
}

void CoordinationHome::hideEvent(QHideEvent* event)
{
    // Leaving the tab or closing the window ends a running calculation; a
    // minimised window (a spontaneous hide) keeps it.
    if (!event->spontaneous())
        coordination().cancelCalculation();
    QWidget::hideEvent(event);
}

void CoordinationHome::refreshCountries()
{
    auto& tv = _ref.notifier(gTvChannelProvider);
    // Signals are blocked, so rebuilding the list and setting the index emit nothing and write no
    // country back.
    const QSignalBlocker block(_country);
    const QStringList names = tv.countryNames();
    // The list is rebuilt only when its size differs from the country names plus the leading "No
    // TV plan" entry.
    if (_country->count() != names.size() + 1) {
        _country->clear();
        _country->addItem(QStringLiteral("No TV plan"));
        _country->addItems(names);
    }
    // The chosen country, even when it was chosen before the names were known.
    _country->setCurrentIndex(static_cast<int>(tv.countries().indexOf(tv.country())) + 1);
}

CoordinationNotifier& CoordinationHome::coordination() const { return _ref.notifier(gCoordinationProvider); }

QWidget* CoordinationHome::buildScanRow()
{
    auto* row = new QWidget(this);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    // The rows of controls wrap onto another line in a narrow window.
    auto* lineBox = new QWidget(row);
    auto* line = new QvWrapLayout(lineBox, kGap, 4);
    line->addWidget(text(QStringLiteral("Scan"), lineBox));
    line->addWidget(text(QStringLiteral("TV channels of"), lineBox, 14));
    _country = new QComboBox(row);
    _country->setObjectName(QStringLiteral("CoordinationCountry"));
    _country->setFont(QvKitStyle::font(14));
    _country->setMinimumWidth(160);
    _country->setToolTip(QStringLiteral("The country whose TV channels are drawn above the chart; the control "
                                        "dialog shares the choice."));
    // activated fires only on a user choice. Index i maps to countries()[i - 1], and the bounds
    // check keeps index 0 and any index past the list from being used.
    connect(_country, &QComboBox::activated, this, [this](int index) {
        auto& tv = _ref.notifier(gTvChannelProvider);
        if (index >= 1 && index <= tv.countries().size())
            tv.setCountry(tv.countries()[index - 1]);
    });
    line->addWidget(_country);
    _scanUnit = new QComboBox(row);
    _scanUnit->setObjectName(QStringLiteral("CoordinationScanUnit"));
    _scanUnit->setFont(QvKitStyle::font(14));
    // The order of these entries must match chosenUnit: 0 means the file decides, 1 dBm, 2 dBuV.
    _scanUnit->addItem(QStringLiteral("Levels: as the file says"));
    _scanUnit->addItem(QStringLiteral("Levels in dBm"));
    _scanUnit->addItem(QStringLiteral("Levels in dBuV"));
    _scanUnit->setToolTip(QStringLiteral("The unit of a two-column scan file's levels, when its header or its "
                                         "values would mislead."));
    line->addWidget(_scanUnit);
    _import = VorelButtonFactory::buildFilledButton(QStringLiteral("Import scan\u2026"), QSize(150, 36), {},
                                                    [this] { importScan(); }, row);
    _import->setToolTip(QStringLiteral("Read a scan file from a coordination tool or another console as the reference"));
    line->addWidget(_import);
    _clearReference = VorelButtonFactory::buildFilledButton(QStringLiteral("Clear reference"), QSize(150, 36), {},
                                                            [this] { coordination().clearReference(); }, row);
    _clearReference->setToolTip(QStringLiteral("Forget the imported scan"));
    line->addWidget(_clearReference);
    lines->addWidget(lineBox);
    // The whole width for the two lines (the sweep, the reference's file and
    // what was read of it), clipped rather than wrapped: a wrapping label
    // would make the scrolling tab as tall as its preferred height.
    _scanLabel = text(QString(), row, 14);
    _scanLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _scanLabel->setObjectName(QStringLiteral("CoordinationScanLabel"));
    lines->addWidget(_scanLabel);
    return row;
}

QWidget* CoordinationHome::buildRulesRow()
{
    auto* box = new FramedBox(this);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(kGap, 4, kGap, 4);
    line->setSpacing(6);
    // The boxes start from the notifier's current rules and are connected only after their values
    // are set, so building the row pushes nothing.
    const FrequencyCoordination::Rules& rules = coordination().rules();
    line->addWidget(text(QStringLiteral("Spacing"), box, 14));
    _spacing = khzBox(static_cast<int>(rules.spacingKhz), 25, box);
    line->addWidget(_spacing);
    line->addSpacing(kGap);
    line->addWidget(text(QStringLiteral("2\u00B7f1\u2212f2"), box, 14));
    _im3 = khzBox(static_cast<int>(rules.im3Khz), 25, box);
    line->addWidget(_im3);
    line->addSpacing(kGap);
    line->addWidget(text(QStringLiteral("f1+f2\u2212f3"), box, 14));
    _im3x3 = khzBox(static_cast<int>(rules.im3x3Khz), 25, box);
    line->addWidget(_im3x3);
    line->addSpacing(kGap);
    _im5On = new QCheckBox(QStringLiteral("3\u00B7f1\u22122\u00B7f2"), box);
    _im5On->setFont(QvKitStyle::font(14));
    _im5On->setChecked(rules.im5);
    line->addWidget(_im5On);
    _im5 = khzBox(static_cast<int>(rules.im5Khz), 25, box);
    line->addWidget(_im5);
    line->addStretch(1);

    for (QSpinBox* b : {_spacing, _im3, _im3x3, _im5})
        connect(b, &QSpinBox::valueChanged, this, [this] { pushRules(); });
    connect(_im5On, &QCheckBox::toggled, this, [this] { pushRules(); });
    return box;
}

QWidget* CoordinationHome::buildExclusionRow()
{
    auto* row = new QWidget(this);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* lineBox = new QWidget(row);
    auto* line = new QvWrapLayout(lineBox, kGap, 4);
    line->addWidget(text(QStringLiteral("Exclude"), row));
    _exclusionEdit = new QLineEdit(row);
    _exclusionEdit->setObjectName(QStringLiteral("CoordinationExclusionEdit"));
    _exclusionEdit->setPlaceholderText(QStringLiteral("LOW-HIGH MHz, e.g. 520.000-524.000"));
    _exclusionEdit->setFont(VorelFonts::mono(kCellFontSize));
    _exclusionEdit->setFixedWidth(300);
    connect(_exclusionEdit, &QLineEdit::returnPressed, this, [this] { addExclusion(); });
    // A new edit hides the error left by the previous attempt to add a range.
    connect(_exclusionEdit, &QLineEdit::textEdited, this, [this] {
        _exclusionMessage->clear();
        _exclusionMessage->hide();
    });
    line->addWidget(_exclusionEdit);
    _addExclusion = VorelButtonFactory::buildFilledButton(QStringLiteral("Add"), kSmallButtonSize, {},
                                                          [this] { addExclusion(); }, row);
    _addExclusion->setToolTip(QStringLiteral("Keep every frequency of this range free"));
    line->addWidget(_addExclusion);
    line->addWidget(text(QStringLiteral("Threshold"), row, 14));
    _threshold = new QSpinBox(row);
    _threshold->setRange(-20, 130);
    _threshold->setSuffix(QStringLiteral(" dBuV"));
    _threshold->setFixedWidth(kFieldWidth + 20);
    _threshold->setFont(VorelFonts::mono(kCellFontSize));
    _threshold->setToolTip(QStringLiteral("Scan spots above this are carriers. It follows the squelch threshold of "
                                          "the measuring receiver until it is changed here."));
    // The value goes straight to the notifier. refresh writes it back under a signal blocker, so
    // the two never feed each other.
    connect(_threshold, &QSpinBox::valueChanged, this,
            [this](int value) { coordination().setThresholdDbuv(static_cast<double>(value)); });
    line->addWidget(_threshold);
    _exclusionList = text(QString(), row, 14);
    _exclusionList->setObjectName(QStringLiteral("CoordinationExclusionList"));
    _exclusionList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // clipped; the tooltip has all
    _clearExclusions = VorelButtonFactory::buildFilledButton(QStringLiteral("Clear"), kSmallButtonSize, {},
                                                             [this] { coordination().clearTypedExclusions(); }, row);
    _clearExclusions->setToolTip(QStringLiteral("Remove the ranges typed here"));
    line->addWidget(_clearExclusions);
    lines->addWidget(lineBox);
    // The ranges excluded so far, on a line of their own with the whole width.
    lines->addWidget(_exclusionList);
    _exclusionMessage = text(QString(), row, 14);
    _exclusionMessage->setObjectName(QStringLiteral("CoordinationExclusionMessage"));
    QPalette pal = _exclusionMessage->palette();
    pal.setColor(QPalette::WindowText, VorelColors::kError);
    _exclusionMessage->setPalette(pal);
    _exclusionMessage->hide();
    lines->addWidget(_exclusionMessage);
    return row;
}

QWidget* CoordinationHome::buildActionRow()
{
    auto* row = new QWidget(this);
    auto* lineBox = new QWidget(row);
    auto* line = new QvWrapLayout(lineBox, kGap, 6);
    _all = new QCheckBox(QStringLiteral("All receivers"), row);
    _all->setObjectName(QStringLiteral("CoordinationAllReceivers"));
    _all->setFont(QvKitStyle::font(14));
    // Tristate so that refresh can show a partial choice; the user's click still decides through
    // the handler below.
    _all->setTristate(true);
    connect(_all, &QCheckBox::clicked, this, [this] {
        // A click on a partly checked box chooses every receiver, as the scanner's select-all does.
        const bool allChosen = coordination().chosenAddresses().size() == coordination().rows().size();
        coordination().setAllChosen(!allChosen);
    });
    line->addWidget(_all);
    _calculate = VorelButtonFactory::buildFilledButton(QStringLiteral("Calculate"), kButtonSize, {},
                                                       [this] { coordination().calculate(); }, row);
    _cancel = VorelButtonFactory::buildFilledButton(QStringLiteral("Cancel"), kSmallButtonSize, {},
                                                    [this] { coordination().cancelCalculation(); }, row);
    _deploy = VorelButtonFactory::buildFilledButton(QStringLiteral("Deploy…"), kButtonSize, {},
                                                    [this] { confirmAndDeploy(); }, row);
    _export = VorelButtonFactory::buildFilledButton(QStringLiteral("Export list"), kButtonSize, {},
                                                    [this] { exportList(); }, row);
    _calculate->setToolTip(QStringLiteral("Find frequencies for the chosen receivers that keep the spacing and "
                                          "intermodulation margins, clear of the scan's carriers"));
    _cancel->setToolTip(QStringLiteral("Stop the calculation"));
    _deploy->setToolTip(QStringLiteral("Write the new frequencies to the receivers (asks first); the transmitters "
                                       "are synced afterwards with DUV"));
    _export->setToolTip(QStringLiteral("Save the list of old and new frequencies as a file"));
    line->addWidget(_calculate);
    line->addWidget(_cancel);
    line->addWidget(_deploy);
    line->addWidget(_export);
    _restore = VorelButtonFactory::buildFilledButton(QStringLiteral("Restore previous frequencies"), QSize(230, 36),
                                                     {}, [this] { coordination().restorePreviousFrequencies(); }, row);
    _restore->setToolTip(QStringLiteral("Put back the frequencies the receivers had before the last Deploy"));
    line->addWidget(_restore);

    auto* secondBox = new QWidget(row);
    auto* second = new QvWrapLayout(secondBox, kGap, 6);
    _onlyConflicts = new QCheckBox(QStringLiteral("Move only the receivers in conflict"), row);
    _onlyConflicts->setObjectName(QStringLiteral("CoordinationMoveOnlyConflicts"));
    _onlyConflicts->setFont(QvKitStyle::font(14));
    _onlyConflicts->setChecked(coordination().moveOnlyConflicts());
    _onlyConflicts->setToolTip(QStringLiteral("Every chosen receiver compatible where it is stays there; only the "
                                              "others get a new frequency."));
    connect(_onlyConflicts, &QCheckBox::toggled, this,
            [this](bool on) { coordination().setMoveOnlyConflicts(on); });
    second->addWidget(_onlyConflicts);
    _ownCarriers = new QCheckBox(QStringLiteral("Treat carriers on our own frequencies as ours"), row);
    _ownCarriers->setObjectName(QStringLiteral("CoordinationOwnCarriers"));
    _ownCarriers->setFont(QvKitStyle::font(14));
    _ownCarriers->setChecked(coordination().ownCarriersAreOurs());
    _ownCarriers->setToolTip(QStringLiteral("A carrier of the scan within the spacing of a chosen receiver's own "
                                            "frequency is its transmitter (shaded green), not an exclusion."));
    connect(_ownCarriers, &QCheckBox::toggled, this, [this](bool on) { coordination().setOwnCarriersAreOurs(on); });
    second->addWidget(_ownCarriers);
    _checkPlan = VorelButtonFactory::buildFilledButton(QStringLiteral("Check current plan"), QSize(170, 30), {},
                                                       [this] { coordination().checkCurrentPlan(); }, row);
    _checkPlan->setToolTip(QStringLiteral("Check the frequencies the receivers stand on now, without moving any"));
    second->addWidget(_checkPlan);
    // What the table holds, with the whole width: two lines when fewer fit.
    auto* third = new QHBoxLayout();
    third->setSpacing(kGap);
    _resultLabel = text(QString(), row, 14);
    _resultLabel->setObjectName(QStringLiteral("CoordinationResult"));
    _resultLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    third->addWidget(_resultLabel, 1);
    _again = VorelButtonFactory::buildFilledButton(QStringLiteral("Coordinate again with these fixed"), QSize(270, 30),
                                                   {}, [this] { coordination().coordinateAgainWithFailedFixed(); }, row);
    // Hidden until refresh finds canCoordinateAgain true.
    _again->hide();
    third->addWidget(_again);
    auto* lines = new QVBoxLayout();
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    lines->addWidget(lineBox);
    lines->addWidget(secondBox);
    lines->addLayout(third);
    row->setLayout(lines);
    return row;
}

void CoordinationHome::pushRules()
{
    // The rules are rebuilt from all five widgets each time, so a single change still sends every
    // value.
    FrequencyCoordination::Rules r;
    r.spacingKhz = _spacing->value();
    r.im3Khz = _im3->value();
    r.im3x3Khz = _im3x3->value();
    r.im5 = _im5On->isChecked();
    r.im5Khz = _im5->value();
    coordination().setRules(r);
}

void CoordinationHome::rebind()
{
    // An address of 0 or below leaves both holders null and both subscriptions empty. Reassigning
    // the subscriptions replaces the watchers of the receiver selected before.
    _address = _ref.read(gSelectedAddressProvider);
    _spectrumHolder = _address > 0 ? VorelProviders::getSpectrumProvider(_ref, _address) : nullptr;
    _channelHolder = _address > 0 ? VorelProviders::getChannelProvider(_ref, _address) : nullptr;
    // A sweep notifies on every point: the trace repaints at the chart's frame
    // rate, the rest (exclusions, labels) follows at the end.
    _spectrumSub = _spectrumHolder ? _spectrumHolder->watch([this] {
        // While the sweep runs, only the shared trace and the scan label are updated; any other
        // state of the spectrum, such as a sweep that has just ended, triggers a full refresh.
        if (_spectrumHolder && _spectrumHolder->read().chartState == SpectrumChartState::running) {
            _chart->setLiveTrace(_spectrumHolder->read().spots);
            refreshScanLabel();
        } else
            refresh();
    })
                                   : Subscription();
    // The swept channel notifies on every point too (its frequency follows the
    // sweep): nothing of the chart's range or exclusions changes until the end,
    // when the spectrum's watch refreshes everything.
    _channelSub = _channelHolder ? _channelHolder->watch([this] {
        if (!(_spectrumHolder && _spectrumHolder->read().chartState == SpectrumChartState::running))
            refreshChart();
    })
                                 : Subscription();
    // A full refresh, so a new receiver's range, trace and labels show at once.
    refresh();
}

void CoordinationHome::refresh()
{
    auto& c = coordination();
    // The model is reset first, so the table reads the same notifier state as the chart and labels
    // below.
    _model->refresh();
    refreshChart();

    refreshScanLabel();

    QStringList typed;
    for (const auto& r : c.typedExclusions())
        typed << QStringLiteral("%1-%2").arg(mhzText(r.lowKhz / 1000.0), mhzText(r.highKhz / 1000.0));
    _exclusionList->setText(typed.join(QStringLiteral(", ")));
    _exclusionList->setToolTip(_exclusionList->text());
    // Its line is there only with ranges in it: the chart gets the height otherwise.
    _exclusionList->setVisible(!typed.isEmpty());

    {
        const QSignalBlocker block(_threshold);
        // lround gives the nearest whole dBuV for the spin box: 12.6 becomes 13. The blocker stops
        // the change from being sent back to the notifier.
        _threshold->setValue(static_cast<int>(std::lround(c.thresholdDbuv())));
    }
    {
        const int chosen = static_cast<int>(c.chosenAddresses().size());
        const QSignalBlocker block(_all);
        // Nothing chosen shows unchecked, every row chosen shows checked, and anything in between
        // shows partly checked.
        _all->setCheckState(chosen == 0 ? Qt::Unchecked
                                        : chosen == static_cast<int>(c.rows().size()) ? Qt::Checked
                                                                                       : Qt::PartiallyChecked);
    }
    QString result = c.resultText();
    // The hint is added only after a calculation has ended with a placed count (0 or more) below
    // the number wanted.
    if (!c.isCalculating() && c.wanted() > 0 && c.placed() >= 0 && c.placed() < c.wanted())
        result += QStringLiteral("\nLoosen a rule, free a TV channel or remove an exclusion.");
    if (!c.isDeploying() && c.deployFailures() > 0)
        result += QStringLiteral("\nDeploy: %1 receiver%2 not written (red).")
                      .arg(c.deployFailures())
                      .arg(c.deployFailures() == 1 ? QString() : QStringLiteral("s"));
    // trimmed removes the leading newline left when resultText is empty but a hint was added.
    _resultLabel->setText(result.trimmed());
    _resultLabel->setToolTip(_resultLabel->text());

    {
        const QSignalBlocker a(_onlyConflicts), b(_ownCarriers);
        _onlyConflicts->setChecked(c.moveOnlyConflicts());
        _ownCarriers->setChecked(c.ownCarriersAreOurs());
    }
    // What is on air: after a deploy, or when asked for.
    if (c.airCheckDone() && !c.isDeploying()) {
        const QStringList& found = c.airConflicts();
        QString air;
        if (found.isEmpty()) {
            air = QStringLiteral("%1: the frequencies on air are compatible.").arg(c.airCheckTitle());
        } else {
            constexpr int kShown = 4;
            air = QStringLiteral("%1: %2 conflict%3 on air:")
                      .arg(c.airCheckTitle())
                      .arg(found.size())
                      .arg(found.size() == 1 ? QString() : QStringLiteral("s"));
            // At most kShown conflicts are listed. With 6 found, four bullets are shown plus "and
            // 2 more", and the tooltip lists all six.
            for (int i = 0; i < found.size() && i < kShown; ++i)
                air += QStringLiteral("\n\u2022 ") + found[i];
            if (found.size() > kShown)
                air += QStringLiteral("\n\u2022 and %1 more (see the tooltip)").arg(found.size() - kShown);
        }
        _airLabel->setText(air);
        _airLabel->setToolTip(found.join(QLatin1Char('\n')));
        QPalette pal = _airLabel->palette();
        pal.setColor(QPalette::WindowText, found.isEmpty() ? CoordinationTableModel::kWrittenText : VorelColors::kError);
        _airLabel->setPalette(pal);
        _airLabel->show();
    } else {
        _airLabel->clear();
        _airLabel->hide();
    }
    _again->setVisible(c.canCoordinateAgain());
    // Runs last, after every state read above, so the enabled states match what was just shown.
    refreshEnabled();
}

void CoordinationHome::refreshScanLabel()
{
    auto& c = coordination();
    QString scan;
    const QString address = VorelHelper::toStringAddress(_address);
    // The label shows one of three states, in order: import progress, then a running sweep, then
    // the last sweep's point count. Progress is a fraction, so 0.42 reads "42 %".
    if (c.isImporting()) {
        scan = QStringLiteral("Reading \"%1\"\u2026 %2 %").arg(c.importingName()).arg(qRound(c.importProgress() * 100));
    } else if (_spectrumHolder && _spectrumHolder->read().chartState == SpectrumChartState::running) {
        scan = QStringLiteral("Sweep of %1 in progress.").arg(address);
    } else {
        const int measured = _spectrumHolder ? _spectrumHolder->read().measuredSpotCount() : 0;
        scan = measured > 0 ? QStringLiteral("Last sweep of %1: %2 points.").arg(address).arg(measured)
                            : QStringLiteral("No sweep yet: run one on the Spectrum tab, or import a scan.");
    }
    // The reference line is added under whichever of the three states applies.
    if (c.hasReference())
        scan += QStringLiteral("\nReference (grey): ") + c.importMessage();
    _scanLabel->setText(scan);
    _scanLabel->setToolTip(scan);
}

void CoordinationHome::refreshChart()
{
    auto& c = coordination();
    double low = 0, high = 0;
    // The range comes from the first source that has a proper span: the channel's limits, then the
    // spectrum's, then the first and last reference spots, then the 470-608 MHz default.
    if (_channelHolder && _channelHolder->read().maxFrequency > _channelHolder->read().minFrequency) {
        low = _channelHolder->read().minFrequency;
        high = _channelHolder->read().maxFrequency;
    } else if (_spectrumHolder && _spectrumHolder->read().maxFrequency > _spectrumHolder->read().minFrequency) {
        low = _spectrumHolder->read().minFrequency;
        high = _spectrumHolder->read().maxFrequency;
    } else if (c.hasReference()) {
        low = c.referenceSpots().front().x();
        high = c.referenceSpots().back().x();
    } else {
        low = kDefaultLowMhz;
        high = kDefaultHighMhz;
    }
    _chart->setRange(low, high);
    _chart->setLiveTrace(_spectrumHolder ? _spectrumHolder->read().spots : nullptr);
    // The reference is copied to the chart only when its revision changes, because
    // setReferenceTrace has no equality check and would rebuild the series on every refresh.
    if (_shownReference != c.referenceRevision()) {
        _shownReference = c.referenceRevision();
        _chart->setReferenceTrace(c.referenceSpots());
    }
    _chart->setThreshold(c.thresholdDbuv());
    _chart->setExclusions(c.scanExclusions(), c.typedExclusions());
    std::vector<TvChannelBand> bands;
    // With no TV table, an empty list reaches the chart, which clears the band and the TV shading.
    if (const TvChannelTable* table = _ref.notifier(gTvChannelProvider).table())
        for (const ChannelRange& r : table->ranges)
            bands.push_back({r.channel, static_cast<double>(r.startMhz), static_cast<double>(r.endMhz)});
    _chart->setTvChannels(std::move(bands), c.unusableTvChannels());
    _chart->setMarkers(c.computedKhz());
    _chart->setMarkersStale(c.isStale());
    _chart->setOwnCarriers(c.ownCarrierZones());
}

void CoordinationHome::refreshEnabled()
{
    auto& c = coordination();
    // Calculating and deploying both count as not idle; most actions need idle, while Cancel needs
    // the opposite.
    const bool idle = !c.isCalculating() && !c.isDeploying();
    const bool busy = _ref.read(gBusyAddressProvider) > 0;
    const bool stale = c.isStale();
    _calculate->setEnabled(idle && !c.isImporting() && !c.chosenAddresses().empty());
    _cancel->setEnabled(c.isCalculating());
    // Deploy needs every one of these: idle, no busy receiver, a result that is not stale, no open
    // question and at least one planned change.
    _deploy->setEnabled(idle && !busy && !stale && !_confirming && !c.plannedChanges().empty());
    _export->setEnabled(idle && !stale && !c.computedKhz().empty());
    _checkPlan->setEnabled(idle && !c.rows().empty());
    // Restore and "coordinate again" may run while idle is false, but not while some address is
    // busy.
    _restore->setEnabled(c.canRestore() && !busy);
    _again->setEnabled(c.canCoordinateAgain() && !busy);
    _onlyConflicts->setEnabled(idle);
    _ownCarriers->setEnabled(idle);
    _clearReference->setEnabled(c.hasReference());
    _import->setEnabled(idle && !c.isImporting());
    _all->setEnabled(idle);
}

void CoordinationHome::addExclusion()
{
    // The notifier parses the text and returns an error message. An empty message means the range
    // was accepted: the field is cleared, and a rejected text stays in place to be corrected.
    const QString message = coordination().addTypedExclusion(_exclusionEdit->text());
    _exclusionMessage->setText(message);
    _exclusionMessage->setVisible(!message.isEmpty());
    if (message.isEmpty())
        _exclusionEdit->clear();
}

void CoordinationHome::importScan()
{
    QString path;
    // A set hook takes the dialog's place. An empty path, such as from a cancelled dialog, imports
    // nothing.
    if (openDialog())
        path = openDialog()(this, QString());
    else
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Import Scan"), QString(),
                                            QStringLiteral("Scan files (*.csv *.txt);;All files (*)"));
    if (!path.isEmpty())
        importScanInBackground(path);
}

// Combo index to unit: 1 is dBm, 2 is dBuV, and 0 or any other index returns nullopt, which leaves
// the choice to the file.
static std::optional<ScanImport::Unit> chosenUnit(int index)
{
    if (index == 1)
        return ScanImport::Unit::dbm;
    if (index == 2)
        return ScanImport::Unit::dbuv;
    return std::nullopt;
}

QCoro::Task<bool> CoordinationHome::importScanInBackground(QString path)
{
    // The QPointer detects the tab being destroyed during the await; after that, no member is
    // touched and the task returns false.
    QPointer<CoordinationHome> self(this);
    auto& c = coordination();
    auto reading = c.importScanFileInBackground(path, chosenUnit(_scanUnit->currentIndex()));
    _importTimer->start();
    // Refreshing before the await shows the import state at once; the timer keeps the progress
    // moving until the read ends.
    refresh();
    const QString error = co_await std::move(reading);
    if (!self)
        co_return false;
    _importTimer->stop();
    refresh();
    if (!error.isEmpty()) {
        QvSnackBar::showWarning(this, error, kMessageMs);
        co_return false;
    }
    QvSnackBar::showMessage(this, c.importMessage(), kMessageMs);
    co_return true;
}

bool CoordinationHome::importScanFrom(const QString& path)
{
    // The blocking variant of the import: same unit choice and messages, with no timer or progress
    // shown.
    const QString error = coordination().importScanFile(path, chosenUnit(_scanUnit->currentIndex()));
    if (!error.isEmpty()) {
        QvSnackBar::showWarning(this, error, kMessageMs);
        return false;
    }
    QvSnackBar::showMessage(this, coordination().importMessage(), kMessageMs);
    return true;
}

void CoordinationHome::exportList()
{
    const QString suggested = QStringLiteral("coordination.csv");
    QString path;
    if (saveDialog())
        path = saveDialog()(this, suggested);
    else
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export List"), suggested,
                                            QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        exportListTo(path);
}

bool CoordinationHome::exportListTo(const QString& csvPath)
{
    // Beside the CSV, the plain list other coordination tools import.
    const QFileInfo info(csvPath);
    // The plain list takes the CSV's base name with .txt: "plan.csv" also writes "plan.txt".
    QString plainPath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".txt"));
    // A CSV named *.txt must not be overwritten by the plain list.
    if (QFileInfo(plainPath).absoluteFilePath().compare(info.absoluteFilePath(), Qt::CaseInsensitive) == 0)
        plainPath = info.dir().filePath(info.completeBaseName() + QStringLiteral("-list.txt"));
    const QString error = coordination().exportList(csvPath, plainPath);
    if (!error.isEmpty()) {
        QvSnackBar::showWarning(this, error, kMessageMs);
        return false;
    }
    QvSnackBar::showMessage(this,
                            QStringLiteral("Saved \"%1\" and \"%2\".").arg(info.fileName(), QFileInfo(plainPath).fileName()),
                            kMessageMs);
    return true;
}

QString CoordinationHome::deployQuestion() const
{
    QStringList lines;
    // One line per planned change, "address name: from → to MHz", with "--" when the receiver had
    // no known frequency.
    for (const CoordinationNotifier::Change& c : coordination().plannedChanges())
        lines << QStringLiteral("%1 %2: %3 \u2192 %4 MHz")
                     .arg(VorelHelper::toStringAddress(c.address), c.name,
                          c.fromKhz > 0 ? mhzText(c.fromKhz / 1000.0) : QStringLiteral("--"), mhzText(c.toKhz / 1000.0));
    return QStringLiteral("These receivers will be retuned:\n%1\n\nAfterwards sync each transmitter to its "
                          "receiver (DUV), or it stays on its old frequency.")
        .arg(lines.join(QLatin1Char('\n')));
}

QCoro::Task<> CoordinationHome::confirmAndDeploy()
{
    auto& c = coordination();
    // Re-entry is refused while a question is open, and nothing is asked for a stale or empty
    // plan.
    if (_confirming || c.isStale() || c.plannedChanges().empty())
        co_return;
    QPointer<CoordinationHome> self(this);
    // Raising _confirming before the await disables Deploy, so a second question cannot open while
    // this one waits.
    _confirming = true;
    refreshEnabled();
    bool yes = false;
    if (deployConfirm()) {
        yes = co_await deployConfirm()(this, deployQuestion());
    } else {
        std::vector<QvQuestionDialog::Action> actions{
            {QStringLiteral("Deploy"), QvQuestionDialog::Action::Kind::filled, 1},
            {QStringLiteral("Cancel"), QvQuestionDialog::Action::Kind::flat, 0}};
        auto asking = QvQuestionDialog::ask(window(), QStringLiteral("Deploy Frequencies"), deployQuestion(),
                                            std::move(actions));
        const std::optional<int> answer = co_await std::move(asking);
        // Only the Deploy action returns 1. Cancel returns 0, and a dialog closed without an
        // answer gives nullopt, so both count as no.
        yes = answer && *answer == 1;
    }
    // If the tab was destroyed while the question was open, the task ends here without touching
    // any member.
    if (!self)
        co_return;
    _confirming = false;
    refreshEnabled();
    // The inputs may have changed while the question was open.
    if (yes && !c.isStale())
        co_await c.deploy();
}

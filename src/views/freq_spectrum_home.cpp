/*
 * Builds the Spectrum tab around a FreqSpectrumChart. Above the chart are a wrapping row of
 * controls (address, free channel analysis group, DUV box, frequency and strength readout, sweep
 * and step toggles, run and peak buttons) and an options row for tune-back, trace visibility and
 * holds. Overlays on the chart carry the elapsed clock, the TV-plan switch and export, with a
 * squelch column beside it. rebind follows the selected address and re-subscribes to its spectrum
 * and channel holders; during a sweep the readout, clock and pass texts are batched through a
 * single-shot timer, while the run controls and enabling refresh on each notification. A run goes
 * from onRun to _run to _confirmSweepOf, which may ask before taking a live receiver off air, then
 * to runSpectrum and, for a single sweep, an optional tune back; each coroutine checks a QPointer
 * to this widget after every await.
 */
#include "views/freq_spectrum_home.h"

#include "my_uikits/qv_blinking_button.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_toggle_buttons.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_colors.h"
#include "my_uikits/vorel_common_ui.h"
#include "my_uikits/vorel_fonts.h"
#include "providers/global_provider.h"
#include "providers/spectrum_export_file.h"
#include "providers/tv_channel_notifier.h"
#include "utils/qv_shared_preferences.h"
#include "utils/vorel_helper.h"
#include "watch/alert_rules.h"
#include "views/free_channel_analysis_group.h"
#include "views/freq_spectrum_chart.h"
#include "views/reorderable_wrap.h"
#include "views/frequency_analysis_parts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace FrequencyAnalysisParts;

namespace {

const QString kDeviceImage = QStringLiteral(":/assets/images/vorel_device.png");
const QString kMicImage = QStringLiteral(":/assets/images/microphone.png");
constexpr int kArrowButtonSize = 30;
constexpr int kGap = 10;
// Snack-bar duration for export results and for the tune-back warning.
constexpr int kExportMessageMs = 3000;

// One dialog hook shared by all instances and empty by default; while it is empty, onExport opens
// the native file dialog.
FreqSpectrumHome::SaveDialog& saveDialog()
{
    static FreqSpectrumHome::SaveDialog dialog;
    return dialog;
}

// A missing resource leaves the pixmap null; the label still takes the fixed height, so the DUV
// box keeps its layout.
QLabel* image(const QString& resource, int height, QWidget* parent)
{
    auto* l = new QLabel(parent);
    QPixmap pm(resource);
    if (!pm.isNull())
        l->setPixmap(pm.scaledToHeight(height, Qt::SmoothTransformation));
    l->setFixedHeight(height);
    return l;
}

// The receiver as the strips name it: "05 LEAD".
QString receiverName(const VorelChannelNotifier& n, int address)
{
    // Falls back from the holder's name to the live channel's name, and to the bare address text
    // when both are blank.
    const QString a = VorelHelper::toStringAddress(address);
    QString name = n.name.trimmed();
    // The holder learns the name when a view reads it; the scan already did.
    if (name.isEmpty())
        if (const auto ch = n.weakVorelChannel.lock())
            name = ch->name.trimmed();
    return name.isEmpty() ? a : a + QLatin1Char(' ') + name;
}

// The show watch's rule: the strongest antenna above the squelch threshold.
bool transmitterHeard(const VorelChannelNotifier& n)
{
    // Copies only the two antenna levels and the threshold into a LevelSample for rfPresent; an
    // offline receiver is never counted as heard.
    LevelSample s;
    s.rfDbuvA = n.rfDbuvA;
    s.rfDbuvB = n.rfDbuvB;
    s.sqThresholdDbuv = n.sqThresholdDbuv;
    return !n.isOffline && rfPresent(s);
}

// The squelch and the levels as they are now (a polled receiver's last
// reading, else one read), and the name the question calls the receiver by.
QCoro::Task<> freshLevels(std::shared_ptr<VorelChannelNotifier> n)
{
    // Returns at once when the notifier or its channel is gone, leaving the levels as they were.
    // Otherwise the steps run in order: the squelch first when its level is unknown (negative),
    // then a level reading unless polling keeps one current, then the name, only for an online
    // receiver with no name on either side.
    auto ch = n ? n->weakVorelChannel.lock() : nullptr;
    if (!ch)
        co_return;
    // "Heard" is measured against the receiver's own squelch.
    if (n->sqLevel < 0) {
        auto squelch = n->_refreshSQ(ch);
        co_await std::move(squelch);
    }
    if (!n->isPolling()) {
        auto reading = n->_updateAdc(ch);
        co_await std::move(reading);
    }
    if (n->name.trimmed().isEmpty() && ch->name.trimmed().isEmpty() && !n->isOffline)
        co_await ch->readName();
}

// Built from the address text and the local time as yyyyMMdd-HHmm; the .csv suffix is offered for
// every format, and onExport takes the format from the chosen filter.
QString defaultExportName(int address)
{
    return QStringLiteral("spectrum_%1_%2.csv")
        .arg(VorelHelper::toStringAddress(address),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
}

} // namespace

// The elapsed time of the sweep over the chart's bottom edge: a clock and mm:ss.
class ElapsedClock : public QWidget {
public:
    static constexpr int kIconSize = 16;
    static constexpr int kFontSize = 15;

    // Transparent to mouse events so taps and tooltips on the chart underneath still reach the
    // chart.
    explicit ElapsedClock(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setText(QStringLiteral("00:00"));
    }
    // Only a changed text resizes the widget: the width is the icon, a 6 px gap, the text's
    // advance and 2 px spare, and the height is the larger of the icon and the line height.
    void setText(const QString& t)
    {
        if (t == _text)
            return;
        _text = t;
        const QFontMetrics fm(font());
        setFixedSize(kIconSize + 6 + fm.horizontalAdvance(_text) + 2, std::max(kIconSize, fm.height()));
        update();
    }
    const QString& text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The dial is the icon square inset by 1 px and centred vertically, so the 1.5 px pen
        // stays inside the widget.
        const QRectF face(1, (height() - kIconSize) / 2.0 + 1, kIconSize - 2, kIconSize - 2);
        p.setPen(QPen(VorelColors::kOnSurface, 1.5));
        p.drawEllipse(face);
        const QPointF c = face.center();
        // Two hands from the centre: one up by 32 % of the dial's height, one right by 25 % of its
        // width.
        p.drawLine(c, c - QPointF(0, face.height() * 0.32));
        p.drawLine(c, c + QPointF(face.width() * 0.25, 0));
        p.setFont(font());
        p.drawText(QRectF(kIconSize + 6, 0, width() - kIconSize - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   _text);
    }
    // Emptying _text first defeats setText's unchanged-text check, so the size is recomputed with
    // the new font's metrics.
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::FontChange) {
            const QString t = std::exchange(_text, QString());
            setText(t);
        }
        QWidget::changeEvent(e);
    }

private:
    QString _text;
};

// ---------------------------------------------------------------- construction

FreqSpectrumHome::FreqSpectrumHome(ProviderContainer& ref, std::function<void(int)> setTabIndex, QWidget* parent)
    : QWidget(parent), _ref(ref), _setTabIndex(std::move(setTabIndex))
{
    setObjectName(QStringLiteral("FreqSpectrumHome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kGap, kGap, kGap, kGap);
    column->setSpacing(kGap);
    // The controls run left to right and wrap onto further lines when the
    // window is narrow, rather than running off its right edge.
    QWidget* controls = buildTopRow();
    // This cast depends on buildTopRow installing a QvWrapLayout on the row; the readout, mode and
    // run blocks join the same wrap after the address, group and DUV box.
    auto* wrap = static_cast<QvWrapLayout*>(controls->layout());
    wrap->addWidget(buildReadoutBox());
    wrap->addWidget(buildModeColumn());
    wrap->addWidget(buildRunColumn());
    column->addWidget(controls);
    // The options name the chart's traces: the chart is made first.
    QWidget* chartRow = buildChartRow();
    // The chart takes the height the controls leave (it asks for none of its
    // own), so that a low window does not scroll the tab.
    chartRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    chartRow->setMinimumHeight(kChartMinHeight);
    // Added in display order, options above the chart, though the chart row was built first.
    column->addWidget(buildOptionsRow());
    column->addWidget(chartRow, 1);

    // Single-shot: the spectrum watch starts it only when it is idle, so a sweep's stream of
    // notifications yields at most one text refresh per kRunningReadoutMs.
    _readoutTimer.setSingleShot(true);
    _readoutTimer.setInterval(kRunningReadoutMs);
    connect(&_readoutTimer, &QTimer::timeout, this, [this] {
        refreshReadout();
        refreshClock();
        refreshPasses();
    });
    // Ticks on its own so the holds time shown by refreshPasses advances even when no notification
    // arrives.
    _holdsTimer.setInterval(kHoldsTickMs);
    connect(&_holdsTimer, &QTimer::timeout, this, [this] { refreshPasses(); });
    _holdsTimer.start();
    // The tab watch is set up before the first rebind, which then subscribes to the current
    // address's holders.
    _setupEventListener();
    rebind();

    // The blocks behind the trace follow the TV channel plan of the country
    // chosen in the control dialog; the stored choice is read once here.
    auto& tv = _ref.notifier(gTvChannelProvider);
    // The direct call below draws the current table at once, whatever refreshCountrySetting later
    // sends through the listener.
    _tvSub = tv.addListener([this] { _showTvPlan(); });
    tv.refreshCountrySetting();
    _showTvPlan();
}

FreqSpectrumHome::~FreqSpectrumHome() = default;

// Without a table the list stays empty, which clears any bands already drawn.
void FreqSpectrumHome::_showTvPlan()
{
    std::vector<TvChannelBand> bands;
    if (const TvChannelTable* table = _ref.notifier(gTvChannelProvider).table())
        for (const ChannelRange& r : table->ranges)
            bands.push_back({r.channel, static_cast<double>(r.startMhz), static_cast<double>(r.endMhz)});
    setTvChannels(std::move(bands));
}

QWidget* FreqSpectrumHome::buildTopRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("SpectrumControls"));
    auto* wrap = new QvWrapLayout(row, kGap * 2, kGap);
    _addressLabel = VorelCommonUI::buildAddressLabel(QString(), kAddressLabelWidth, kTopRowHeight, Qt::black, row);
    wrap->addWidget(_addressLabel);
    // The group's place: a holder, so that another group can take it.
    auto* groupPlace = new QWidget(row);
    // The group sits alone in its own layout so that setFreeChannelAnalysisGroup can swap it with
    // replaceWidget without changing the wrap order.
    _topRow = new QHBoxLayout(groupPlace);
    _topRow->setContentsMargins(0, 0, 0, 0);
    _freeChannelAnalysisGroup = _buildFreeChannelAnalysisGroup(0);
    _topRow->addWidget(_freeChannelAnalysisGroup);
    wrap->addWidget(groupPlace);

    auto* duvBox = new FramedBox(row);
    duvBox->setFixedHeight(kTopRowHeight);
    auto* duvRow = new QHBoxLayout(duvBox);
    duvRow->setContentsMargins(kGap, 2, kGap, 2);
    duvRow->setSpacing(kGap);
    duvRow->addWidget(image(kDeviceImage, kDeviceImageHeight, duvBox));
    _duvButton = new QvBlinkingButton(false, {}, QSizeF(70, 40), duvBox);
    _duvButton->setToolTip(QStringLiteral("DUV: sync the transmitter to this receiver's frequency "
                                          "(hold the transmitter close to the receiver)"));
    duvRow->addWidget(_duvButton);
    duvRow->addWidget(image(kMicImage, kMicImageHeight, duvBox));
    wrap->addWidget(duvBox);
    return row;
}

QWidget* FreqSpectrumHome::_buildFreeChannelAnalysisGroup(int address)
{
    // The group follows the scanner's selection itself.
    Q_UNUSED(address);
    return new FreeChannelAnalysisGroup(_ref, this);
}

// Ignores null and the current group. The old group is deleted once it is replaced, so any pointer
// to it dies here.
void FreqSpectrumHome::setFreeChannelAnalysisGroup(QWidget* group)
{
    if (!group || group == _freeChannelAnalysisGroup)
        return;
    _topRow->replaceWidget(_freeChannelAnalysisGroup, group);
    delete _freeChannelAnalysisGroup;
    _freeChannelAnalysisGroup = group;
}

QWidget* FreqSpectrumHome::buildReadoutBox()
{
    auto* box = new FramedBox(this);
    box->setFixedSize(kReadoutWidth, kRow2Height);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(kGap, 4, kGap, 4);
    lines->setSpacing(2);

    auto* line1 = new QHBoxLayout();
    line1->setSpacing(4);
    auto* freqCaption = text(QStringLiteral("Frequency"), box);
    freqCaption->setFixedWidth(80);
    line1->addWidget(freqCaption);
    // Both arrows step by getSelectedStepValue, which is 0 when no step is selected.
    _leftButton = arrowButton(Qt::LeftArrow, kArrowButtonSize, box, [this] {
        if (auto* s = spectrum())
            s->goLeftFrequency(_ref, getSelectedStepValue());
    });
    _rightButton = arrowButton(Qt::RightArrow, kArrowButtonSize, box, [this] {
        if (auto* s = spectrum())
            s->goRightFrequency(_ref, getSelectedStepValue());
    });
    _leftButton->setToolTip(QStringLiteral("Tune the receiver one step down"));
    _rightButton->setToolTip(QStringLiteral("Tune the receiver one step up"));
    line1->addWidget(_leftButton);
    line1->addWidget(_rightButton);
    _frequencyText = new QLabel(box);
    _frequencyText->setFont(VorelFonts::mono(kLabelFontSize));
    _frequencyText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = _frequencyText->palette();
    pal.setColor(QPalette::WindowText, VorelColors::kOnSurface);
    _frequencyText->setPalette(pal);
    line1->addWidget(_frequencyText, 1);
    lines->addLayout(line1);

    auto* line2 = new QHBoxLayout();
    line2->setSpacing(4);
    auto* strengthCaption = text(QStringLiteral("Strength"), box);
    strengthCaption->setFixedWidth(80);
    line2->addWidget(strengthCaption);
    _strengthLabel = VorelCommonUI::buildColorBgLabel(kValueWidth, QString(), kStrengthColor, box);
    line2->addWidget(_strengthLabel);
    _dbmText = new QLabel(box);
    _dbmText->setFixedWidth(kValueWidth);
    _dbmText->setFont(VorelFonts::mono(kLabelFontSize));
    _dbmText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _dbmText->setPalette(pal);
    line2->addWidget(_dbmText);
    line2->addStretch(1);
    lines->addLayout(line2);
    return box;
}

QvToggleButtons* FreqSpectrumHome::_createToggleButtons(const QStringList& texts, int minWidth,
                                                        std::function<void(int)> onSelect)
{
    // Clicks during a running sweep are dropped before onSelect, so neither the selection arrays
    // nor the channel's re-read change.
    return new QvToggleButtons(texts, minWidth, kToggleHeight, [this, onSelect = std::move(onSelect)](int i) {
        // A running sweep keeps its mode and step.
        if (isRunning())
            return;
        onSelect(i);
        onToggleChanged();
    });
}

QWidget* FreqSpectrumHome::buildModeColumn()
{
    auto* col = new QWidget(this);
    auto* grid = new QVBoxLayout(col);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);

    auto* sweepRow = new QHBoxLayout();
    auto* sweepCaption = text(QStringLiteral("Sweep"), col);
    sweepCaption->setFixedWidth(80);
    sweepRow->addWidget(sweepCaption);
    _sweepToggles = _createToggleButtons({QStringLiteral("Single"), QStringLiteral("Continuous")}, kSweepToggleWidth,
                                         [this](int i) { _sweepSelection = {i == 0, i == 1}; });
    _sweepToggles->setToolTip(QStringLiteral("Single: one pass over the receiver's range. "
                                             "Continuous: passes again and again until Stop"));
    sweepRow->addWidget(_sweepToggles);
    sweepRow->addStretch(1);
    grid->addLayout(sweepRow);

    auto* stepRow = new QHBoxLayout();
    auto* stepCaption = text(QStringLiteral("Step (kHz)"), col);
    stepCaption->setFixedWidth(80);
    stepRow->addWidget(stepCaption);
    QStringList steps;
    for (const char* s : _stepOptions)
        steps << QString::fromLatin1(s);
    // Makes the step selection one-hot on the clicked index, which matches _stepValues by
    // position.
    _stepToggles = _createToggleButtons(steps, kStepToggleWidth, [this](int i) {
        for (size_t k = 0; k < _stepSelection.size(); ++k)
            _stepSelection[k] = static_cast<int>(k) == i;
    });
    _stepToggles->setToolTip(QStringLiteral("The distance between two measured points: a larger step sweeps faster, "
                                            "a smaller one finds narrow carriers"));
    stepRow->addWidget(_stepToggles);
    stepRow->addStretch(1);
    grid->addLayout(stepRow);
    return col;
}

QWidget* FreqSpectrumHome::buildRunColumn()
{
    auto* col = new QWidget(this);
    auto* lines = new QVBoxLayout(col);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);

    auto* line1 = new QHBoxLayout();
    line1->setSpacing(kGap);
    // Built without an action: refreshEnabled attaches onRun only when a run is allowed, and it
    // handles the export button the same way.
    _runButton = VorelButtonFactory::buildFilledButton(QStringLiteral("Run"), kRunButtonSize, {}, {}, col);
    _stopButton = VorelButtonFactory::buildFilledButton(QStringLiteral("Stop"), kRunButtonSize, {},
                                                        [this] { onStop(); }, col);
    _clearButton = VorelButtonFactory::buildFilledButton(QStringLiteral("Clear"), kRunButtonSize, {}, [this] {
        if (auto* s = spectrum())
            s->clearSpectrum();
    }, col);
    _runButton->setToolTip(QStringLiteral("Sweep the receiver's frequency range and measure the RF at each step"));
    _stopButton->setToolTip(QStringLiteral("Stop the sweep; the points measured so far stay"));
    _clearButton->setToolTip(QStringLiteral("Clear the chart"));
    for (QWidget* w : {static_cast<QWidget*>(_runButton), static_cast<QWidget*>(_stopButton),
                       static_cast<QWidget*>(_clearButton)})
        line1->addWidget(w);
    line1->addStretch(1);
    lines->addLayout(line1);

    _peakRow = new QWidget(col);
    // The peak row keeps a fixed height so hiding its buttons outside the finished state does not
    // shift the rows around it.
    _peakRow->setFixedHeight(kRunButtonSize.height());
    auto* line2 = new QHBoxLayout(_peakRow);
    line2->setContentsMargins(0, 0, 0, 0);
    line2->setSpacing(kGap);
    _topPeakButton = VorelButtonFactory::buildFilledButton(QStringLiteral("\u25B2 Peak"), kRunButtonSize, {}, [this] {
        if (auto* s = spectrum())
            s->goTopPeak(_ref);
    }, _peakRow);
    _nextPeakButton = VorelButtonFactory::buildFilledButton(QStringLiteral("\u279C Peak"), kRunButtonSize, {}, [this] {
        if (auto* s = spectrum())
            s->goNextPeak(_ref);
    }, _peakRow);
    _topPeakButton->setToolTip(QStringLiteral("Tune the receiver to the strongest peak of the sweep"));
    _nextPeakButton->setToolTip(QStringLiteral("Tune the receiver to the next weaker peak"));
    line2->addWidget(_topPeakButton);
    line2->addWidget(_nextPeakButton);
    line2->addStretch(1);
    lines->addWidget(_peakRow);
    return col;
}

QWidget* FreqSpectrumHome::buildOptionsRow()
{
    auto* row = new QWidget(this);
    // Wraps onto a second line in a narrow window, as the controls above do.
    auto* layout = new QvWrapLayout(row, kGap * 2, kGap);
    _tuneBackCheck = new QCheckBox(kTuneBackText, row);
    _tuneBackCheck->setFont(QvKitStyle::font(14));
    _tuneBackCheck->setStyleSheet(darkCheckBoxStyle());
    // A stored value that is not a boolean, including none at all, leaves tune-back on; each
    // toggle writes the preference and flushes it at once.
    const nlohmann::ordered_json stored = QvSharedPreferences::shared().getJsonNow(kTuneBackKey);
    _tuneBackCheck->setChecked(stored.is_boolean() ? stored.get<bool>() : true);
    connect(_tuneBackCheck, &QCheckBox::toggled, this, [](bool on) {
        QvSharedPreferences::shared().setJson(kTuneBackKey, on);
        QvSharedPreferences::shared().flush();
    });
    layout->addWidget(_tuneBackCheck);
    // One box per trace in SpectrumTrace order; each starts from the chart's own visibility and
    // drives it directly.
    for (size_t t = 0; t < kSpectrumTraceCount; ++t) {
        const QColor c = FreqSpectrumChart::traceColors()[t];
        auto* check = new QCheckBox(QString::fromLatin1(kTraceNames[t]), row);
        check->setFont(QvKitStyle::font(14));
        // The box is filled in the trace's own colour.
        check->setStyleSheet(darkCheckBoxStyle()
                             + QStringLiteral("QCheckBox::indicator:checked { background: %1; border-color: %1; }")
                                   .arg(c.name()));
        check->setChecked(_chart->traceVisible(static_cast<SpectrumTrace>(t)));
        connect(check, &QCheckBox::toggled, this,
                [this, t](bool on) { _chart->setTraceVisible(static_cast<SpectrumTrace>(t), on); });
        _traceChecks[t] = check;
        layout->addWidget(check);
    }
    _resetHoldsButton = VorelButtonFactory::buildFilledButton(kResetHoldsText, QSize(120, kOptionsRowHeight), {}, [this] {
        if (auto* s = spectrum())
            s->resetHolds();
    }, row);
    layout->addWidget(_resetHoldsButton);
    _passesText = text(QString(), row, 14);
    _passesText->setFont(VorelFonts::mono(14));
    layout->addWidget(_passesText);
    return row;
}

QWidget* FreqSpectrumHome::buildChartRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    _chart = new FreqSpectrumChart(_ref, row);
    layout->addWidget(_chart, 1);
    // The clock, the TV switch and the export button are children of the chart, drawn over it and
    // positioned by placeChartOverlays.
    _clock = new ElapsedClock(_chart);
    _clock->setFont(VorelFonts::mono(ElapsedClock::kFontSize));
    _clock->raise();
    // The TV plan switch and the export stand on the clock's line, either side
    // of it: the run controls above already fill the width of the default window.
    _tvCheck = new QCheckBox(QStringLiteral("TV channels"), _chart);
    _tvCheck->setChecked(true);
    _tvCheck->setFont(QvKitStyle::font(14));
    _tvCheck->setStyleSheet(darkCheckBoxStyle());
    _tvCheck->adjustSize();
    _tvCheck->setToolTip(QStringLiteral("Show the TV channels of the country chosen in the control dialog"));
    connect(_tvCheck, &QCheckBox::toggled, this, [this](bool on) { _chart->setTvChannelsVisible(on); });
    _exportButton =
        VorelButtonFactory::buildFilledButton(QStringLiteral("Export\u2026"), kRunButtonSize, {}, {}, _chart);
    _exportButton->setToolTip(QStringLiteral("Save the sweep as a file for a coordination tool"));
    // The chart's resizes arrive through eventFilter, which moves the overlays.
    _chart->installEventFilter(this);

    // The squelch buttons act only when a channel holder exists; the column is given half of the
    // chart's reserved bottom.
    const SquelchColumn sq = squelchColumn(row, FreqSpectrumChart::kReservedBottom / 2, [this] {
        if (auto* c = channel())
            c->increaseSQ();
    }, [this] {
        if (auto* c = channel())
            c->reduceSQ();
    });
    _sqUp = sq.up;
    _sqDown = sq.down;
    _sqUp->setToolTip(QStringLiteral("Squelch up: the receiver opens only for stronger signals"));
    _sqDown->setToolTip(QStringLiteral("Squelch down"));
    _sqMeter = sq.meter;
    layout->addWidget(sq.widget);
    return row;
}

// ---------------------------------------------------------------- binding

void FreqSpectrumHome::_setupEventListener()
{
    // Leaving the Spectrum tab while a sweep runs is undone at once.
    _watch = watchTab(_ref, this, 0,
                      {.rebind = [this] { rebind(); },
                       .onBusy = [this] { refreshEnabled(); },
                       .isRunning = [this] { return isRunning(); },
                       .setTabIndex = _setTabIndex});
}

// changed compares the new address with the previous one before it is overwritten. A channel
// holder exists only for addresses above 0, and whenever it exists the initialisation runs on
// every rebind, not only after an address change.
void FreqSpectrumHome::rebind()
{
    const int address = _ref.read(gSelectedAddressProvider);
    const bool changed = address != _address;
    _address = address;
    // The spectrum holder is fetched for any address, 0 included; only the channel holder depends
    // on a positive address.
    _spectrumHolder = VorelProviders::getSpectrumProvider(_ref, _address);
    _spectrumSub = _spectrumHolder->watch([this] {
        // A sweep notifies on every point, hundreds a second: its texts are
        // redrawn a few dozen times a second, which is all an eye can read.
        if (isRunning()) {
            if (!_readoutTimer.isActive())
                _readoutTimer.start();
        } else {
            // Once idle, any pending timer is dropped and the texts refresh immediately, so the
            // final values show without waiting.
            _readoutTimer.stop();
            refreshReadout();
            refreshClock();
            refreshPasses();
        }
        refreshRunControls();
        refreshEnabled();
    });
    _channelHolder = _address > 0 ? VorelProviders::getChannelProvider(_ref, _address) : nullptr;
    _channelSub = _channelHolder ? _channelHolder->watch([this] { refreshChannel(); }) : Subscription();
    // No address text for addresses below 1.
    _addressLabel->setText(_address < 1 ? QString() : VorelHelper::toStringAddress(_address));
    if (changed || _channelHolder)
        _initWithAddress(_address);
    refreshAll();
}

// Runs the channel's initForSpectrumHome, then the spectrum's initWithAddress, in one coroutine.
// The lambda captures nothing and takes shared_ptrs, so both notifiers stay alive until it ends
// even if this widget goes; the returned task is not awaited.
void FreqSpectrumHome::_initWithAddress(int address)
{
    if (address < 1)
        return;
    auto channelHolder = VorelProviders::getChannelProvider(_ref, address);
    auto spectrumHolder = VorelProviders::getSpectrumProvider(_ref, address);
    auto run = [](std::shared_ptr<VorelChannelNotifier> ch,
                  std::shared_ptr<FreqSpectrumNotifier> spectrum, int address) -> QCoro::Task<> {
        if (ch)
            co_await ch->initForSpectrumHome();
        co_await spectrum->initWithAddress(address);
    };
    run(channelHolder ? channelHolder->shared() : nullptr, spectrumHolder->shared(), address);
}

// Continuous is shown when it is set, else Single; the first set step index is shown, or -1 when
// none is set.
void FreqSpectrumHome::showSelections()
{
    _sweepToggles->setSelected(_sweepSelection[1] ? 1 : 0);
    int step = -1;
    for (size_t k = 0; k < _stepSelection.size() && step < 0; ++k)
        if (_stepSelection[k])
            step = static_cast<int>(k);
    _stepToggles->setSelected(step);
}

void FreqSpectrumHome::onToggleChanged()
{
    showSelections();
    // As on every build of the tab, the channel's frequency and squelch are read again.
    _initWithAddress(_address);
}

FreqSpectrumNotifier* FreqSpectrumHome::spectrum() const
{
    return _spectrumHolder ? &_spectrumHolder->read() : nullptr;
}

VorelChannelNotifier* FreqSpectrumHome::channel() const
{
    return _channelHolder ? &_channelHolder->read() : nullptr;
}

bool FreqSpectrumHome::isRunning() const
{
    auto* s = spectrum();
    return s && s->chartState == SpectrumChartState::running;
}

// Busy means the busy-address provider holds any address above 0.
bool FreqSpectrumHome::isBusy() const { return _ref.read(gBusyAddressProvider) > 0; }

// _stepValues runs parallel to the step options; with no step selected this returns 0, which onRun
// treats as no run.
int FreqSpectrumHome::getSelectedStepValue() const
{
    for (size_t k = 0; k < _stepSelection.size(); ++k)
        if (_stepSelection[k])
            return _stepValues[k];
    return 0;
}

void FreqSpectrumHome::setTvChannels(std::vector<TvChannelBand> channels) { _chart->setTvChannels(std::move(channels)); }

// ---------------------------------------------------------------- refresh

void FreqSpectrumHome::refreshAll()
{
    showSelections();
    refreshReadout();
    refreshRunControls();
    refreshEnabled();
    refreshChannel();
    refreshClock();
    refreshPasses();
}

void FreqSpectrumHome::refreshReadout()
{
    auto* s = spectrum();
    const double f = s ? s->frequency : 0;
    // No frequency text until the spectrum has a frequency above 0.
    _frequencyText->setText(f > 0 ? QString::number(f, 'f', 3) + QStringLiteral(" MHz") : QString());
    const double strength = s ? s->strength : kUnmeasured;
    if (strength > kUnmeasured) {
        _strengthLabel->setText(VorelHelper::getString_uV_from_dBuV(strength));
        _dbmText->setText(VorelHelper::getString_dBm_From_dBuV(strength));
    } else {
        _strengthLabel->setText(QString());
        _dbmText->setText(QString());
    }
}

void FreqSpectrumHome::refreshRunControls()
{
    auto* s = spectrum();
    // Without a spectrum the state counts as none: Run shows and the finished-only buttons hide.
    const SpectrumChartState state = s ? s->chartState : SpectrumChartState::none;
    const bool running = state == SpectrumChartState::running;
    const bool finished = state == SpectrumChartState::finish;
    _runButton->setVisible(!running);
    _stopButton->setVisible(running);
    // Clear, Export and both peak buttons show only for a finished sweep.
    _clearButton->setVisible(finished);
    _exportButton->setVisible(finished);
    _topPeakButton->setVisible(finished);
    _nextPeakButton->setVisible(finished);
}

void FreqSpectrumHome::refreshEnabled()
{
    auto* s = spectrum();
    const bool running = isRunning();
    const bool busy = isBusy();
    const bool exportable = s && s->chartState == SpectrumChartState::finish && s->measuredSpotCount() > 0;
    const bool analysing = s && s->analysisState == FreeChannelAnalysisState::analysing;
    // Called on every point of a sweep: only a change of these touches the widgets.
    const std::tuple<int, bool, bool, bool, bool> key{_address, running, busy, exportable, analysing};
    if (_enabledShown && *_enabledShown == key)
        return;
    _enabledShown = key;
    // A sweep would retune the receiver under its own free channel analysis.
    _runButton->setOnPressed(_address > 0 && !analysing ? std::function<void()>([this] { onRun(); })
                                                        : std::function<void()>());
    // The tuning arrows are off while busy, sweeping or analysing.
    const bool arrows = !busy && !running && !analysing;
    _leftButton->setEnabled(arrows);
    _rightButton->setEnabled(arrows);
    // DUV is disabled while busy or sweeping; the callback checks the channel holder again at
    // press time.
    _duvButton->setOnPressed(!busy && !running ? std::function<void()>([this] {
        if (_channelHolder)
            _channelHolder->read().duv();
    })
                                               : std::function<void()>());
    // The squelch buttons follow only the busy flag, so they stay usable during a sweep.
    _sqUp->setEnabled(!busy);
    _sqDown->setEnabled(!busy);
    // Export gets an action only for a finished sweep with at least one measured spot.
    _exportButton->setOnPressed(exportable ? std::function<void()>([this] { onExport(); }) : std::function<void()>());
}

void FreqSpectrumHome::refreshChannel()
{
    auto* c = channel();
    // With no channel the meter shows 0; a negative level means unknown and adds the tooltip.
    _sqMeter->setLevel(c ? c->sqLevel : 0);
    _sqMeter->setToolTip(c && c->sqLevel < 0 ? VorelCommonUI::kSquelchUnknownTip : QString());
    _duvButton->setBlinking(c && c->isDUVing());
}

void FreqSpectrumHome::refreshPasses()
{
    auto* s = spectrum();
    // Nothing shows before the traces hold any data.
    if (!s || s->traces.size() == 0) {
        _passesText->setText(QString());
        return;
    }
    const qint64 t = s->holdsSeconds();
    const int passes = s->traces.passes();
    // Hours appear only from 3600 s: 3725 s gives 1:02:05 and 65 s gives 01:05, so 3 passes read
    // "3 passes · holds 01:05".
    const QString clock = t >= 3600 ? QStringLiteral("%1:%2:%3")
                                          .arg(t / 3600)
                                          .arg(t / 60 % 60, 2, 10, QLatin1Char('0'))
                                          .arg(t % 60, 2, 10, QLatin1Char('0'))
                                    : QStringLiteral("%1:%2")
                                          .arg(t / 60, 2, 10, QLatin1Char('0'))
                                          .arg(t % 60, 2, 10, QLatin1Char('0'));
    _passesText->setText(QStringLiteral("%1 \u00B7 holds %2")
                             .arg(passes == 1 ? QStringLiteral("1 pass") : QStringLiteral("%1 passes").arg(passes), clock));
}

QString FreqSpectrumHome::elapsedText() const { return _clock->text(); }

// Builds mm:ss, then, when a progress share is given, the percentage, then for a single sweep a
// linear time estimate. 30 s at 0.25 gives "00:30  25 %  01:30 left" (30 × 0.75 / 0.25 = 90 s),
// while a continuous sweep stops after the percentage. Negative seconds show as 00:00 and the
// share is clamped to 0–1.
QString FreqSpectrumHome::sweepClockText(int elapsedSeconds, std::optional<double> done, bool continuous)
{
    auto mmss = [](int seconds) {
        seconds = std::max(0, seconds);
        return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    };
    QString text = mmss(elapsedSeconds);
    if (!done)
        return text;
    const double share = std::clamp(*done, 0.0, 1.0);
    text += QStringLiteral("  %1 %").arg(static_cast<int>(share * 100));
    if (continuous)
        return text;
    // Too early an estimate jumps about: it waits for 2 % and 2 seconds.
    if (share < 0.02 || elapsedSeconds < 2)
        return text + QStringLiteral("  --:-- left");
    const int left = static_cast<int>(std::lround(elapsedSeconds * (1.0 - share) / share));
    return text + QStringLiteral("  %1 left").arg(mmss(left));
}

void FreqSpectrumHome::refreshClock()
{
    auto* s = spectrum();
    // Without a spectrum the clock reads 00:00.
    const int seconds = s ? s->elapsedSeconds : 0;
    std::optional<double> done;
    // Progress exists only while running with spots: it is the cursor's position in the list, so
    // cursor 99 of 400 spots gives 0.25.
    if (s && isRunning() && !s->spots->empty()) {
        // Zero elapsed seconds with the cursor at the start let the kept maximum start over from
        // 0.
        if (seconds == 0 && s->cursorIndex <= 0)
            _sweepDone = 0; // a new sweep
        const double share = static_cast<double>(s->cursorIndex + 1) / static_cast<double>(s->spots->size());
        // A continuous sweep starts again from the bottom: its share does too.
        _sweepDone = continuousSelected() ? share : std::max(_sweepDone, share);
        done = _sweepDone;
    } else {
        _sweepDone = 0;
    }
    const QSize before = _clock->size();
    // The overlays are moved only when the new text changes the clock's size.
    _clock->setText(sweepClockText(seconds, done, continuousSelected()));
    if (_clock->size() != before)
        placeChartOverlays();
}

// The clock's left edge sits at the chart's horizontal centre, kClockAboveBottom above the bottom.
// The TV switch ends kOverlayGap left of centre and the export button starts kOverlayGap right of
// the clock, both centred on the clock's middle line.
void FreqSpectrumHome::placeChartOverlays()
{
    const int clockTop = _chart->height() - kClockAboveBottom - _clock->height();
    _clock->move(_chart->width() / 2, clockTop);
    const int middle = clockTop + _clock->height() / 2;
    _tvCheck->move(_chart->width() / 2 - kOverlayGap - _tvCheck->width(), middle - _tvCheck->height() / 2);
    _exportButton->move(_clock->geometry().right() + kOverlayGap, middle - _exportButton->height() / 2);
}

bool FreqSpectrumHome::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _chart && event->type() == QEvent::Resize)
        placeChartOverlays();
    // The event is not consumed here; it is passed on to the base filter, so the chart still
    // handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- actions

void FreqSpectrumHome::onRun()
{
    // No step selected or no address: nothing starts.
    const int step = getSelectedStepValue();
    if (step <= 0 || _address < 1)
        return;
    // The run needs a channel holder; without one Run does nothing.
    auto holder = VorelProviders::getChannelProvider(_ref, _address);
    if (!holder)
        return;
    _run(holder->shared(), continuousSelected(), step);
}

QCoro::Task<> FreqSpectrumHome::_run(std::shared_ptr<VorelChannelNotifier> channel, bool continuous, int step)
{
    QPointer<FreqSpectrumHome> self(this);
    // A second Run press while the first is still asking is dropped; the flag is cleared once the
    // question is answered.
    if (_preparingRun)
        co_return;
    _preparingRun = true;
    auto asking = _confirmSweepOf(channel);
    const bool go = co_await std::move(asking);
    if (!self)
        co_return;
    _preparingRun = false;
    if (!go)
        co_return;
    const int address = _address;
    // The name is taken before the sweep, since the channel pointer is moved into runSpectrum
    // below.
    const QString who = receiverName(*channel, address);
    auto spectrumHolder = VorelProviders::getSpectrumProvider(_ref, address)->shared();
    // The tuning before the sweep is what tune-back returns to, and an unknown one skips
    // tune-back.
    const SweepTuning before = spectrumHolder->receiverTuning();
    auto sweep = spectrumHolder->runSpectrum(std::move(channel), continuous, step);
    const bool swept = co_await std::move(sweep);
    if (!self)
        co_return;
    // A failed sweep whose frequency range was never learned gets the range warning; other
    // failures end here without a message.
    if (!swept && !spectrumHolder->rangeKnown())
        QvSnackBar::showWarning(self, kRangeUnknownText, kWarningMs);
    // A single sweep ends with the receiver back on air where it was; a
    // continuous one measures on until it is stopped and tuned by hand.
    if (!swept || continuous || !_tuneBackCheck->isChecked() || !before.known())
        co_return;
    // The holder is not kept alive past its container (a window closed meanwhile).
    const std::weak_ptr<FreqSpectrumNotifier> weakSpectrum = spectrumHolder;
    auto back = spectrumHolder->tuneBackAfterSweep(before);
    // The strong holder is released before the await, so only the weak pointer survives; if the
    // notifier is gone by the end, no warning is shown.
    spectrumHolder.reset();
    const bool ok = co_await std::move(back);
    const auto after = weakSpectrum.lock();
    // The warning names the receiver, the tuning it had before the sweep and the frequency it
    // reports now.
    if (self && after && !ok)
        QvSnackBar::showWarning(self,
                                QStringLiteral("%1 was not tuned back to %2: it stands at %3 MHz.")
                                    .arg(who, before.text())
                                    .arg(after->frequency, 0, 'f', 3),
                                kExportMessageMs);
}

// Refreshes the channel's levels first. A receiver with no transmitter heard is swept without
// asking (true), unless this widget went away meanwhile (false). Otherwise it looks for a quiet
// receiver to suggest and asks; only the Sweep anyway action (value 1) confirms, while Cancel or
// closing the dialog returns false.
QCoro::Task<bool> FreqSpectrumHome::_confirmSweepOf(std::shared_ptr<VorelChannelNotifier> channel)
{
    QPointer<FreqSpectrumHome> self(this);
    const int address = _address;
    auto reading = freshLevels(channel);
    co_await std::move(reading);
    if (!self || !transmitterHeard(*channel))
        co_return static_cast<bool>(self);
    auto searching = _quietReceiver(address);
    const int quiet = co_await std::move(searching);
    if (!self)
        co_return false;
    QString question = QStringLiteral("%1 is live: the sweep takes it off air.").arg(receiverName(*channel, address));
    // Only a found quiet receiver (address above 0) that has a holder is named in the question.
    if (quiet > 0)
        if (auto holder = VorelProviders::getChannelProvider(_ref, quiet))
            question += QStringLiteral(" %1 has no transmitter heard.").arg(receiverName(holder->read(), quiet));
    std::vector<QvQuestionDialog::Action> actions{
        {kCancel, QvQuestionDialog::Action::Kind::flat, 0},
        {kSweepAnyway, QvQuestionDialog::Action::Kind::filled, 1, QvQuestionDialog::kDangerRed}};
    auto asking = QvQuestionDialog::ask(window(), kLiveTitle, question, std::move(actions));
    const std::optional<int> answer = co_await std::move(asking);
    co_return self && answer == 1;
}

QCoro::Task<int> FreqSpectrumHome::_quietReceiver(int address)
{
    QPointer<FreqSpectrumHome> self(this);
    // Works on a copy of the rows, so list changes during the awaits below do not disturb the
    // loop.
    const RxChannelInfoList rows = _ref.read(VorelProviders::chInfoListProvider);
    for (const std::shared_ptr<RxChannelInfo>& row : rows) {
        // Skips the receiver being swept and rows whose address text is not a positive number
        // (toInt gives 0 when parsing fails).
        const int a = row->address.toInt();
        if (a == address || a < 1)
            continue;
        auto holder = VorelProviders::getChannelProvider(_ref, a);
        if (!holder)
            continue;
        auto n = holder->shared();
        // Receivers are read one after another, each awaited, so the search grows with each
        // receiver it checks.
        auto reading = freshLevels(n);
        co_await std::move(reading);
        if (!self)
            co_return 0;
        // The first receiver that is online, not disposed, has no ADC failures and hears no
        // transmitter is returned; 0 when none qualifies.
        if (!n->isOffline && !n->isDisposed && n->adcFailCount == 0 && !transmitterHeard(*n))
            co_return a;
    }
    co_return 0;
}

void FreqSpectrumHome::onStop()
{
    // Stops only when the address has a channel holder, passing its notifier to stopSpectrum.
    if (auto holder = VorelProviders::getChannelProvider(_ref, _address))
        spectrum()->stopSpectrum(&holder->read());
}

void FreqSpectrumHome::setSaveDialogForTests(SaveDialog dialog) { saveDialog() = std::move(dialog); }

void FreqSpectrumHome::onExport()
{
    std::optional<std::pair<QString, SpectrumExport::Format>> choice;
    const QString suggested = defaultExportName(_address);
    // When set, the test hook replaces the native dialog and supplies the path and the format
    // together.
    if (saveDialog()) {
        choice = saveDialog()(this, suggested);
    } else {
        using F = SpectrumExport::Format;
        // The formats and their filters share one order, so the selected filter's index gives back
        // the format; an unmatched filter (index -1) clamps to the first format.
        const F formats[] = {F::wirelessWorkbench, F::wirelessSystemsManager, F::plainCsv};
        QStringList filters;
        for (F f : formats)
            filters << SpectrumExport::filterText(f);
        QString selected = filters.front();
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Spectrum"), suggested,
                                                          filters.join(QStringLiteral(";;")), &selected);
        // An empty path means the dialog was cancelled, and nothing is exported.
        if (!path.isEmpty())
            choice = std::pair{path, formats[std::max<qsizetype>(0, filters.indexOf(selected))]};
    }
    if (choice)
        exportTo(choice->first, choice->second);
}

bool FreqSpectrumHome::exportTo(const QString& path, SpectrumExport::Format format)
{
    auto* s = spectrum();
    if (!s)
        return false;
    // The export writes the spots and the step of the last sweep; gaps are refused only for a
    // format that needs every point.
    const SpectrumExportSaved saved = saveSpectrumExport(path, format, *s->spots, s->lastStepKhz,
                                                         SpectrumExportGaps::refuseWhereTheFormatNeedsEveryPoint);
    // The count reads "1 point" for one unanswered point and "12 points" for twelve.
    if (saved.refusedForGaps) {
        QvSnackBar::showWarning(this,
                                QStringLiteral("Not saved: %1 without an answer, and a Wireless Systems Manager file "
                                               "needs every point. Run the sweep again or choose another format.")
                                    .arg(saved.unanswered == 1 ? QStringLiteral("1 point")
                                                               : QStringLiteral("%1 points").arg(saved.unanswered)),
                                kExportMessageMs);
        return false;
    }
    // A save with gaps still succeeds and reports how many points went unanswered; only a failed
    // write shows the error with the file's name.
    if (saved.saved) {
        if (saved.unanswered > 0)
            QvSnackBar::showMessage(this, SpectrumExport::gapsText(saved.unanswered), kExportMessageMs);
        return true;
    }
    QvSnackBar::showWarning(this, QStringLiteral("Could not save \"%1\": %2").arg(QFileInfo(path).fileName(), saved.error),
                            kExportMessageMs);
    return false;
}

/*
 * Lays out the RF Monitor tab for the selected address. The top row holds the address, a framed
 * box with the channel frequency and the A/B strength at the selected sample, and the Run/Stop,
 * Clear and Save buttons. Below it sit the FreqMonitorChart and a squelch column. rebind() swaps
 * the channel and monitor holders for the address, subscribes to each, reinitialises both
 * notifiers, then refreshes. Channel changes go to refreshChannel(), and monitor changes to
 * refreshMonitor(), which also updates the strength values and controls. Buttons are armed or
 * cleared from the monitor's chart state and the bus busy flag. Saving copies the whole recording,
 * asks for a path and writes CSV.
 */
#include "views/freq_monitor_home.h"

#include "models/rf_recording_csv.h"
#include "my_uikits/qv_kit_style.h"
#include "my_uikits/qv_snack_bar.h"
#include "my_uikits/qv_vertical_interval_progress_bar.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_common_ui.h"
#include "providers/global_provider.h"
#include "utils/vorel_helper.h"
#include "views/freq_monitor_chart.h"
#include "views/frequency_analysis_parts.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace FrequencyAnalysisParts;

namespace {

const QColor kFrequencyBoxColor = QColor::fromRgba(0xFF4A5254);
constexpr int kFrequencyFontSize = 18;
constexpr int kValueFontSize = 16;
constexpr int kGap = 10;
constexpr int kSaveMessageMs = 3000;
constexpr int kChartMinHeight = 200; // what a low window leaves the chart at the least

// A function-local static holds the test hook; while it is empty the real file dialog is used.
FreqMonitorHome::SaveDialog& saveDialog()
{
    static FreqMonitorHome::SaveDialog dialog;
    return dialog;
}

QString chooseFile(QWidget* parent, const QString& suggested)
{
    if (saveDialog())
        return saveDialog()(parent, suggested);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save RF recording"), suggested,
                                        QStringLiteral("CSV files (*.csv)"));
}

} // namespace

// The hook applies to every instance and lasts until an empty function replaces it.
void FreqMonitorHome::setSaveDialogForTests(SaveDialog dialog) { saveDialog() = std::move(dialog); }

QString FreqMonitorHome::suggestedFileName(int address, double startTime)
{
    // startTime is in seconds since the epoch, scaled to milliseconds, and the name uses local
    // date and time, as "rf_monitor_<address>_yyyyMMdd-HHmmss.csv".
    const auto at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(startTime * 1000.0));
    return QStringLiteral("rf_monitor_%1_%2.csv")
        .arg(VorelHelper::toStringAddress(address), at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

FreqMonitorHome::FreqMonitorHome(ProviderContainer& ref, std::function<void(int)> setTabIndex, QWidget* parent)
    : QWidget(parent), _ref(ref), _setTabIndex(std::move(setTabIndex))
{
    setObjectName(QStringLiteral("FreqMonitorHome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kGap, kGap, kGap, kGap);
    column->setSpacing(kGap);

    // ---- top row: address, frequency and strength, the run controls
    auto* top = new QHBoxLayout();
    top->setSpacing(kGap);
    _addressLabel = VorelCommonUI::buildAddressLabel(QString(), kAddressLabelWidth, kTopRowHeight, Qt::black, this);
    top->addWidget(_addressLabel);

    _box = new FramedBox(this);
    _box->setFixedSize(kBoxWidthSingle, kTopRowHeight + 4);
    auto* boxRow = new QHBoxLayout(_box);
    boxRow->setContentsMargins(4, 4, 8, 4);
    boxRow->setSpacing(8);
    _frequency = new QLabel(_box);
    _frequency->setObjectName(QStringLiteral("FreqMonitorFrequency"));
    _frequency->setFixedSize(kFrequencyBoxSize);
    _frequency->setAlignment(Qt::AlignCenter);
    _frequency->setFont(QvKitStyle::monoFont(kFrequencyFontSize, true));
    _frequency->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 4px; }")
                                  .arg(kFrequencyBoxColor.name()));
    boxRow->addWidget(_frequency);

    auto* strength = new QVBoxLayout();
    strength->setSpacing(2);
    // Builds one strength row, writes the labels it creates through the out pointers, and returns
    // the row so B's row can be hidden whole.
    const auto valueLine = [&](const QString& letter, const QColor& colour, QLabel** letterOut, QvColorBgLabel** uv,
                               QLabel** dbm) {
        auto* line = new QWidget(_box);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* l = text(letter, line);
        l->setFont(QvKitStyle::font(kValueFontSize, QFont::Bold));
        row->addWidget(l);
        *letterOut = l;
        *uv = VorelCommonUI::buildColorBgLabel(kValueWidth, VorelHelper::getString_uV_from_dBuV(0), colour, line);
        row->addWidget(*uv);
        *dbm = text(VorelHelper::getString_dBm_From_dBuV(0), line, kValueFontSize);
        (*dbm)->setFont(QvKitStyle::monoFont(kValueFontSize));
        (*dbm)->setFixedWidth(kValueWidth);
        (*dbm)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(*dbm);
        row->addStretch(1);
        strength->addWidget(line);
        return line;
    };
    valueLine(QStringLiteral("A"), FreqMonitorChart::kColorA, &_letterA, &_uvA, &_dbmA);
    // B's letter is not kept: in single-antenna mode the whole B row is hidden, and only A's
    // letter needs hiding on its own.
    QLabel* letterB = nullptr;
    _lineB = valueLine(QStringLiteral("B"), FreqMonitorChart::kColorB, &letterB, &_uvB, &_dbmB);
    boxRow->addLayout(strength, 1);
    top->addWidget(_box);

    _runStop = VorelButtonFactory::buildFilledButton(QStringLiteral("Run"), kButtonSize, {}, {}, this);
    // Clear is wired once here; refreshControls only changes whether it is visible.
    _clear = VorelButtonFactory::buildFilledButton(QStringLiteral("Clear"), kButtonSize, {}, [this] {
        if (auto* m = monitor())
            m->clearSpectrum();
    }, this);
    _save = VorelButtonFactory::buildFilledButton(kSaveText, kSaveButtonSize, {}, {}, this);
    _runStop->setToolTip(QStringLiteral("Record the RF level of both antennas over time"));
    _clear->setToolTip(QStringLiteral("Clear the chart"));
    _save->setToolTip(QStringLiteral("Save the recording as a CSV file"));
    top->addWidget(_runStop, 0, Qt::AlignVCenter);
    top->addWidget(_clear, 0, Qt::AlignVCenter);
    top->addWidget(_save, 0, Qt::AlignVCenter);
    top->addStretch(1);
    column->addLayout(top);

    // ---- the chart and the squelch column
    auto* chartRow = new QHBoxLayout();
    chartRow->setSpacing(4);
    _chart = new FreqMonitorChart(_ref, this);
    // The chart takes the height the window leaves (it asks for none of its
    // own), so that a low window does not scroll the tab.
    _chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    _chart->setMinimumHeight(kChartMinHeight);
    chartRow->addWidget(_chart, 1);
    const SquelchColumn sq = squelchColumn(this, FreqMonitorChart::kReservedBottom / 2, [this] {
        if (auto* c = channel())
            c->increaseSQ();
    }, [this] {
        if (auto* c = channel())
            c->reduceSQ();
    });
    _sqUp = sq.up;
    _sqDown = sq.down;
    _sqMeter = sq.meter;
    chartRow->addWidget(sq.widget);
    column->addLayout(chartRow, 1);

    // ---- watching
    // Leaving the RF Monitor tab while it records is undone at once.
    _watch = watchTab(_ref, this, 1,
                      {.rebind = [this] { rebind(); },
                       .onBusy = [this] { refreshControls(); },
                       .isRunning = [this] { return isRunning(); },
                       .setTabIndex = _setTabIndex});
    rebind();
}

FreqMonitorHome::~FreqMonitorHome() = default;

FreqMonitorNotifier* FreqMonitorHome::monitor() const { return _monitorHolder ? &_monitorHolder->read() : nullptr; }

VorelChannelNotifier* FreqMonitorHome::channel() const { return _channelHolder ? &_channelHolder->read() : nullptr; }

bool FreqMonitorHome::isRunning() const
{
    auto* m = monitor();
    return m && m->chartState == SpectrumChartState::running;
}

void FreqMonitorHome::rebind()
{
    _address = _ref.read(gSelectedAddressProvider);
    _addressLabel->setText(_address < 1 ? QString() : VorelHelper::toStringAddress(_address));
    _channelHolder = _address > 0 ? VorelProviders::getChannelProvider(_ref, _address) : nullptr;
    _channelSub = _channelHolder ? _channelHolder->watch([this] { refreshChannel(); }) : Subscription();
    // Dereferenced without a null check, so a holder must exist for every address, 0 included.
    _monitorHolder = VorelProviders::getRfMonitorProvider(_ref, _address);
    _monitorSub = _monitorHolder->watch([this] { refreshMonitor(); });
    // As on every build of the tab, the channel's range, frequency and squelch
    // are read again.
    if (_channelHolder)
        _channelHolder->read().initForSpectrumHome();
    // Runs on every rebind, address 0 included.
    _monitorHolder->read().initWithAddress(_address);
    refreshChannel();
    refreshMonitor();
}

void FreqMonitorHome::refreshMonitor()
{
    // Without a monitor the previous antenna mode is kept.
    if (auto* m = monitor())
        _isDualAntenna = m->isDualAntenna;
    _box->setFixedWidth(_isDualAntenna ? kBoxWidthDual : kBoxWidthSingle);
    _lineB->setVisible(_isDualAntenna);
    // The A letter only appears when a B row is there to tell it apart from.
    _letterA->setVisible(_isDualAntenna);
    refreshStrength();
    refreshControls();
}

void FreqMonitorHome::refreshChannel()
{
    auto* c = channel();
    // Without a channel the tab shows the middle of the usual band.
    const double mhz = c ? c->frequency : kNoChannelMhz;
    _frequency->setText(QString::number(mhz, 'f', 3) + QStringLiteral(" MHz"));
    _sqMeter->setLevel(c ? c->sqLevel : 0);
    // A negative squelch level means it could not be read, and only then is the tooltip shown.
    _sqMeter->setToolTip(c && c->sqLevel < 0 ? VorelCommonUI::kSquelchUnknownTip : QString());
}

void FreqMonitorHome::refreshStrength()
{
    auto* m = monitor();
    const auto valueAt = [&](const std::vector<QPointF>& spots) {
        // An index outside the list gives 0, so B reads 0 on a single-antenna receiver.
        if (!m || m->selectedIndex < 0 || static_cast<std::size_t>(m->selectedIndex) >= spots.size())
            return 0.0;
        return spots[static_cast<std::size_t>(m->selectedIndex)].y();
    };
    const double a = m ? valueAt(m->spotsA) : 0.0;
    const double b = m ? valueAt(m->spotsB) : 0.0;
    _uvA->setText(VorelHelper::getString_uV_from_dBuV(a));
    _dbmA->setText(VorelHelper::getString_dBm_From_dBuV(a));
    _uvB->setText(VorelHelper::getString_uV_from_dBuV(b));
    _dbmB->setText(VorelHelper::getString_dBm_From_dBuV(b));
}

void FreqMonitorHome::refreshControls()
{
    auto* m = monitor();
    const bool busy = _ref.read(gBusyAddressProvider) > 0;
    const bool running = isRunning();
    const bool finished = m && m->chartState == SpectrumChartState::finish;
    _runStop->setText(running ? QStringLiteral("Stop") : QStringLiteral("Run"));
    // Stop stays armed while running, even with the bus busy, so a recording can always be ended.
    if (running) {
        _runStop->setOnPressed([this] {
            if (auto* n = monitor())
                n->stopSpectrum();
        });
    } else if (_address >= 1 && !busy) {
        _runStop->setOnPressed([this] {
            if (auto* n = monitor())
                n->runRfMonitor(); // runs on; the tab follows its notifications
        });
    } else {
        _runStop->setOnPressed({});
    }
    // Clear and Save appear only after a run finished; Save is armed only if there are samples.
    _clear->setVisible(finished);
    _save->setVisible(finished);
    if (finished && !m->spotsA.empty())
        _save->setOnPressed([this] { saveRecording(); });
    else
        _save->setOnPressed({});
    // Squelch steps are blocked while the bus is busy.
    _sqUp->setEnabled(!busy);
    _sqDown->setEnabled(!busy);
}

void FreqMonitorHome::saveRecording()
{
    auto* m = monitor();
    if (!m || m->spotsA.empty())
        return;
    // The data is taken before the dialog: the recording may be cleared meanwhile.
    // The whole recording, not the chart's window.
    RfRecording recording{m->startTime, m->isDualAntenna, {m->recordA.begin(), m->recordA.end()},
                          {m->recordB.begin(), m->recordB.end()}, m->recordFrom};
    QString path = chooseFile(this, suggestedFileName(_address, m->startTime));
    if (path.isEmpty())
        return;
    // ".csv" is added only when the name has no suffix; "run.txt" is kept as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // An empty error string means the file was written.
    const QString error = saveRfRecordingCsv(path, rfRecordingCsv(recording));
    if (error.isEmpty())
        QvSnackBar::showMessage(this, QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()), kSaveMessageMs);
    else
        QvSnackBar::showWarning(this, QStringLiteral("Could not save the recording: %1").arg(error), kSaveMessageMs);
}

// Screenshots of the Frequency Analysis page against the simulated receivers,
// for looking at the page without a display:
//   QT_QPA_PLATFORM=offscreen orvane-spectrum-shots /tmp/shots
// A sweep in progress, a finished sweep with the cursor on the top peak, a
// value above 60 dBuV, the TV channels, the export dialog, the page at the
// window's minimum size. With "--free-channels SCENARIO" after the folder:
// the Free Channel Analysis group and the upload results dialog instead; with
// "--engine-on-own-thread", the same shots with the link's engine on a worker.

#include "shots_support.h"

#include "my_uikits/qv_question_dialog.h"
#include "my_uikits/qv_toggle_buttons.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_theme.h"
#include "providers/global_provider.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "utils/provider_container.h"
#include "utils/window_size.h"
#include "views/free_ch_upload_dialog.h"
#include "views/free_channel_analysis_group.h"
#include "views/freq_spectrum_chart.h"
#include "views/freq_spectrum_home.h"
#include "views/frequency_analysis_page.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_connect_in_process.h"
#include "vorel_connect/vorel_wireless_system.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>

namespace {

using shots::attachBus;
using shots::save;
using shots::spin;
using shots::waitFor;

// The built-in scenario with a strong local carrier (above 60 dBuV) at 530 MHz.
QByteArray scenarioWithStrongCarrier()
{
    QJsonObject root = QJsonDocument::fromJson(orvane::sim::defaultScenarioJson()).object();
    QJsonArray carriers = root.value(QStringLiteral("carriers")).toArray();
    carriers.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("local IEM")},
                                {QStringLiteral("frequencyMhz"), 530.0},
                                {QStringLiteral("levelDbuv"), 95.0},
                                {QStringLiteral("bandwidthKhz"), 200}});
    // A carrier that comes and goes (switched by the traces' shot below).
    carriers.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("taxi")},
                                {QStringLiteral("frequencyMhz"), 575.0},
                                {QStringLiteral("levelDbuv"), 45.0},
                                {QStringLiteral("bandwidthKhz"), 50}});
    root.insert(QStringLiteral("carriers"), carriers);
    // Address 01's detector with a narrower calibration span, so that its
    // 8-bit reading reaches past 60 dBuV before it saturates.
    QJsonArray units = root.value(QStringLiteral("units")).toArray();
    for (int u = 0; u < units.size(); ++u) {
        QJsonObject unit = units[u].toObject();
        QJsonArray channels = unit.value(QStringLiteral("channels")).toArray();
        for (int c = 0; c < channels.size(); ++c) {
            QJsonObject ch = channels[c].toObject();
            if (ch.value(QStringLiteral("address")).toInt() == 1)
                ch.insert(QStringLiteral("calibration"), QJsonObject{{QStringLiteral("aLow"), 38},
                                                                     {QStringLiteral("aHigh"), 100},
                                                                     {QStringLiteral("bLow"), 38},
                                                                     {QStringLiteral("bHigh"), 100}});
            channels[c] = ch;
        }
        unit.insert(QStringLiteral("channels"), channels);
        units[u] = unit;
    }
    root.insert(QStringLiteral("units"), units);
    return QJsonDocument(root).toJson();
}

// A receiver whose transmitter is heard is swept on the operator's word: the
// question is saved once (as `name`) and answered "Sweep anyway".
void sweepAnyway(const QString& dir, const char* name)
{
    QvQuestionDialog* question = nullptr;
    waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* q = qobject_cast<QvQuestionDialog*>(w); q && q->isVisible())
                question = q;
        return question != nullptr;
    }, 3000);
    if (!question)
        return;
    spin(100);
    if (name)
        save(*question, dir, name);
    if (QAbstractButton* b = question->button(FreqSpectrumHome::kSweepAnyway))
        b->click();
}

// 8 MHz channels 21 to 48 (the European plan's UHF channels).
std::vector<TvChannelBand> tvChannels()
{
    std::vector<TvChannelBand> out;
    for (int n = 21; n <= 48; ++n)
        out.push_back({n, 470.0 + 8 * (n - 21), 478.0 + 8 * (n - 21)});
    return out;
}

// The Free Channel Analysis group before and during an analysis, and the
// results dialog during and after an upload, on the free channel scenario
// (sim/scenarios/free_channels.json): receiver 05 does not answer its squelch
// write and stays on 481.000 MHz, where it mixes with receiver 03 on 480.000
// onto the other assigned channel, 482.000.
int freeChannelShots(const QString& dir, const QString& scenarioPath)
{
    orvane::sim::SimScenarioError error;
    const auto scenario = orvane::sim::loadScenarioFile(scenarioPath, &error);
    if (!scenario) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    orvane::sim::SimBus bus(*scenario);
    attachBus(bus, QStringLiteral("sim://shots"));
    ProviderContainer ref;
    auto scan = VorelProviders::startScan(ref);
    waitFor([&] { return ref.read(VorelProviders::chInfoListProvider).size() == 6; }, 20000);
    VorelProviders::stopScan();
    waitFor([&] { return scan.isReady(); }, 20000);

    ref.set(gHomeTabProvider, 1);
    FrequencyAnalysisPage page(ref, [](int) {});
    page.resize(1400, 830 - 111);
    page.show();
    ref.set(gSelectedAddressProvider, 1);
    auto& spectrum = VorelProviders::getSpectrumProvider(ref, 1)->read();
    waitFor([&] { return spectrum.maxGroup > 0; }, 10000);
    spin(300);
    save(page, dir, "fc-1-no-group.png");

    auto* group = qobject_cast<FreeChannelAnalysisGroup*>(page.spectrumHome()->freeChannelAnalysisGroup());
    group->openGroupMenu();
    spin(200);
    if (QMenu* menu = group->groupMenu()) {
        save(*menu, dir, "fc-1b-group-menu.png");
        menu->close();
    }
    spectrum.setAnalysisGroup(2);
    spin(20);
    save(*group, dir, "fc-2-group-count-loading.png");
    waitFor([&] { return !spectrum.isReadingTotalChannels; }, 10000);
    spin(100);
    save(page, dir, "fc-3-group-before-analysis.png");

    group->analyzeButton()->click();
    waitFor([&] { return spectrum.foundChannels >= 1; }, 10000);
    spin(50);
    save(page, dir, "fc-4-analysing.png");
    waitFor([&] { return spectrum.analysisState == FreeChannelAnalysisState::finish; }, 20000);
    spin(100);
    save(page, dir, "fc-5-analysis-done.png");

    // Receiver 05 stops answering at its squelch write; replies slow down so
    // that the upload can be caught half-way.
    QObject::connect(&bus, &orvane::sim::SimBus::requestReceived, &bus, [&bus](const orvane::sim::SimTrafficEntry& e) {
        if (e.address == 5 && e.letter == 'F')
            bus.setChannelOnline(5, false);
    });
    orvane::sim::SimTiming timing = bus.timing();
    timing.latencyMs = 40;
    bus.setTiming(timing);
    group->uploadButton()->click();
    FreeChannelUploadDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<FreeChannelUploadDialog*>(w); d && d->isVisible())
            dialog = d;
    if (!dialog) {
        std::fprintf(stderr, "the results dialog did not open\n");
        return 1;
    }
    waitFor([&] { return dialog->statusText() == FreeChannelUploadDialog::kUploading
                         && !dialog->dataSource()->cellText(0, FreeChannelUploadDataSource::ColAdd).isEmpty(); },
            20000);
    save(*dialog, dir, "fc-6-dialog-uploading.png");
    waitFor([&] { return dialog->statusText().startsWith(FreeChannelUploadDialog::kCompleted); }, 20000);
    spin(100);
    save(*dialog, dir, "fc-7-dialog-completed.png");
    std::printf("status: %s\n", qPrintable(dialog->statusText()));
    for (int r = 0; r < dialog->dataSource()->rowCount(); ++r)
        std::printf("row %d: %s | %s\n", r, qPrintable(dialog->dataSource()->toolTip(r, 1)),
                    qPrintable(dialog->dataSource()->toolTip(r, 2)));
    dialog->close();
    VorelWirelessSystem::dispose();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyVorelTheme(app);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/orvane-spectrum-shots");
    QDir().mkpath(dir);
    if (argc > 3 && QLatin1String(argv[2]) == QLatin1String("--free-channels"))
        return freeChannelShots(dir, QString::fromLocal8Bit(argv[3]));

    // "--engine-on-own-thread" after the folder: the link runs its engine (and
    // the sweep's loop) on a worker thread, as a serial or TCP port has it.
    if (argc > 2 && QLatin1String(argv[2]) == QLatin1String("--engine-on-own-thread"))
        VorelConnectInProcess::setEngineOnOwnThread(true);
    // The simulated bus in this process (no socket: on a loaded machine a
    // socket's replies can lose the race against the commands' time-outs).
    orvane::sim::SimScenarioError error;
    const auto scenario = orvane::sim::parseScenario(scenarioWithStrongCarrier(), &error);
    if (!scenario) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    orvane::sim::SimBus bus(*scenario);
    attachBus(bus, QStringLiteral("sim://shots"));

    ProviderContainer ref;
    QCoro::waitFor(VorelProviders::startScan(ref));
    ref.set(gHomeTabProvider, 1);
    FrequencyAnalysisPage page(ref, [](int) {});
    page.resize(1400, 830 - 111); // the window's body under the app bar and the tabs
    page.show();
    // Address 01 tunes 470-608 MHz.
    ref.set(gSelectedAddressProvider, 1);
    auto& spectrum = VorelProviders::getSpectrumProvider(ref, 1)->read();
    waitFor([&] { return spectrum.spots->size() > 100; }, 10000);
    spin(300);
    FreqSpectrumHome* home = page.spectrumHome();
    auto& channel = VorelProviders::getChannelProvider(ref, 1)->read();
    std::printf("range: channel holder %.3f-%.3f, spectrum %.3f-%.3f (%zu spots)\n", channel.minFrequency,
                channel.maxFrequency, spectrum.minFrequency, spectrum.maxFrequency, spectrum.spots->size());
    save(page, dir, "1-idle.png");

    // A sweep in progress (100 kHz steps: a shared build machine sweeps slowly).
    home->stepToggles()->button(2)->click();
    home->runButton()->click();
    sweepAnyway(dir, "2a-live-receiver-question.png");
    waitFor([&] { return spectrum.frequency > 540; }, 60000);
    spin(50);
    save(page, dir, "2-sweep-in-progress.png");
    waitFor([&] { return spectrum.chartState == SpectrumChartState::finish; }, 120000);
    spin(200);

    // The cursor on the top peak: the strong carrier, above the scale.
    home->topPeakButton()->click();
    waitFor([&] { return !spectrum.peakIndexes.empty() && spectrum.cursorIndex == spectrum.peakIndexes.back(); },
            5000);
    spin(200);
    save(page, dir, "3-top-peak-above-60.png");

    // The next peak, on the scale: a round dot.
    home->nextPeakButton()->click();
    spin(400);
    save(page, dir, "4-next-peak-dot.png");

    // TV channels of a country.
    home->setTvChannels(tvChannels());
    spin(100);
    save(page, dir, "5-tv-channels.png");

    // The export dialog (Qt's own dialog: the native one cannot be grabbed).
    {
        QFileDialog dialog(&page, QStringLiteral("Export Spectrum"), QDir::homePath(),
                           QStringLiteral("Wireless Workbench CSV (*.csv);;Wireless Systems Manager CSV "
                                          "(*.csv);;Plain CSV (*.csv)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(QStringLiteral("spectrum_01_20261216-1700.csv"));
        dialog.resize(800, 500);
        dialog.show();
        spin(300);
        save(dialog, dir, "6-export-dialog.png");
    }

    // The page at the window's minimum size, during a continuous sweep at 125 kHz.
    page.resize(kMinWindowSize.width(), kMinWindowSize.height() - 111);
    home->sweepToggles()->button(1)->click();
    home->stepToggles()->button(3)->click();
    home->clearButton()->click();
    home->runButton()->click();
    sweepAnyway(dir, nullptr);
    waitFor([&] { return spectrum.frequency > 520; }, 60000);
    save(page, dir, "7-minimum-size-continuous.png");
    home->stopButton()->click();
    waitFor([&] { return spectrum.chartState == SpectrumChartState::finish; }, 10000);

    // The four traces after several passes of a continuous sweep, with the
    // "taxi" carrier at 575 MHz heard in every other pass only.
    page.resize(1400, 830 - 111);
    for (SpectrumTrace t : {SpectrumTrace::live, SpectrumTrace::maxHold, SpectrumTrace::average, SpectrumTrace::minHold})
        home->traceCheck(t)->setChecked(true);
    home->clearButton()->click();
    home->runButton()->click();
    sweepAnyway(dir, nullptr);
    int lastPass = -1;
    waitFor([&] {
        const int p = spectrum.traces.passes();
        if (p != lastPass) {
            lastPass = p;
            bus.setCarrierLevel(QStringLiteral("taxi"), p % 2 == 0 ? 45.0 : -100.0);
        }
        return p >= 5 && spectrum.frequency > 560 && spectrum.frequency < 580;
    }, 300000);
    spin(100);
    save(page, dir, "8-traces-after-passes.png");
    std::printf("passes: %d, taxi at 575 MHz: live %.1f, max %.1f, average %.1f, min %.1f dBuV\n",
                spectrum.traces.passes(), spectrum.traces.level(SpectrumTrace::live, 4200),
                spectrum.traces.level(SpectrumTrace::maxHold, 4200), spectrum.traces.level(SpectrumTrace::average, 4200),
                spectrum.traces.level(SpectrumTrace::minHold, 4200));
    home->stopButton()->click();
    waitFor([&] { return spectrum.chartState == SpectrumChartState::finish; }, 10000);

    VorelWirelessSystem::dispose();
    return 0;
}

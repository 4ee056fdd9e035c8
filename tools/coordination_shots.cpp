// Screenshots of the Coordination tab against the simulated receivers, for
// looking at it without a display:
//   QT_QPA_PLATFORM=offscreen coordination-shots /tmp/shots
// A calculation on a real sweep with TV channels marked, the table after a
// deploy in which one receiver did not answer, an imported reference scan
// behind a sweep in progress, and the tab at the window's default size.

#include "shots_support.h"

#include "my_uikits/qv_toggle_buttons.h"
#include "my_uikits/vorel_button_factory.h"
#include "my_uikits/vorel_theme.h"
#include "providers/coordination_notifier.h"
#include "providers/global_provider.h"
#include "providers/tv_channel_notifier.h"
#include "providers/vorel_providers.h"
#include "sim/sim_bus.h"
#include "sim/sim_scenario.h"
#include "utils/filepath_helper.h"
#include "utils/provider_container.h"
#include "views/coordination_home.h"
#include "views/freq_spectrum_home.h"
#include "views/frequency_analysis_page.h"
#include "vorel_connect/vorel_connect.h"
#include "vorel_connect/vorel_connect_in_process.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSpinBox>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using shots::attachBus;
using shots::save;
using shots::spin;
using shots::waitFor;

// Another venue's scan as a scanner of another make saves it: dBm, 50 kHz steps.
QByteArray otherVenueScan()
{
    QByteArray out = "MHz,dBm\n";
    for (int khz = 470000; khz <= 608000; khz += 50) {
        const double mhz = khz / 1000.0;
        // A noise floor that wanders a few dB from point to point.
        const double noise = static_cast<double>((static_cast<unsigned>(khz) * 2654435761u) >> 28) / 4.0;
        double dbm = -106 + noise;
        if (mhz >= 526 && mhz < 534)
            dbm = -74 + noise / 2;
        for (double carrier : {518.2, 556.4, 583.05})
            if (std::abs(mhz - carrier) < 0.1)
                dbm = -55;
        out += QByteArray::number(mhz, 'f', 3) + ',' + QByteArray::number(dbm, 'f', 1) + '\n';
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyVorelTheme(app);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/orvane-coordination-shots");
    QDir().mkpath(dir);
    // The TV country goes into a settings file of its own, not the user's.
    QTemporaryDir settings;
    FilePathHelper::setAppDataFolderOverride(settings.path());

    orvane::sim::SimBus bus(orvane::sim::defaultScenario());
    attachBus(bus, QStringLiteral("sim://coordination-shots"));
    ProviderContainer ref;
    QCoro::waitFor(VorelProviders::startScan(ref));
    QCoro::waitFor(ref.notifier(gTvChannelProvider).setCountry(QStringLiteral("europe")));
    ref.set(gHomeTabProvider, 1);
    FrequencyAnalysisPage page(ref, [](int) {});
    page.resize(1400, 1040);
    page.show();
    ref.set(gSelectedAddressProvider, 1);
    auto& spectrum = VorelProviders::getSpectrumProvider(ref, 1)->read();
    waitFor([&] { return spectrum.spots->size() > 100; }, 10000);
    spin(300);

    // A single sweep of receiver 01 (470-608 MHz) in 100 kHz steps.
    FreqSpectrumHome* home = page.spectrumHome();
    home->stepToggles()->button(2)->click();
    home->runButton()->click();
    waitFor([&] { return spectrum.chartState == SpectrumChartState::finish; }, 180000);
    spin(200);

    page.setTabIndex(FrequencyAnalysisPage::coordination);
    CoordinationHome* coord = page.coordinationHome();
    auto& c = ref.notifier(gCoordinationProvider);
    // The channels of the two TV stations on air, and one typed range.
    c.toggleTvChannel(25);
    c.toggleTvChannel(36);
    c.addTypedExclusion(QStringLiteral("560.000-564.000"));
    coord->calculateButton()->click();
    waitFor([&] { return !c.isCalculating(); }, 60000);
    spin(300);
    std::printf("placed %d of %d: %s\n", c.placed(), c.wanted(), qPrintable(c.resultText()));
    save(page, dir, "1-calculation-on-sweep-tv-marked.png");

    // Receiver 10 does not answer: its row stays red with the reason. The
    // question before the deploy is answered yes here.
    CoordinationHome::setDeployConfirmForTests([](QWidget*, QString) -> QCoro::Task<bool> { co_return true; });
    bus.setChannelOnline(10, false);
    coord->deployButton()->click();
    waitFor([&] { return !c.isDeploying(); }, 60000);
    spin(300);
    save(page, dir, "2-table-after-deploy-failed-row.png");
    bus.setChannelOnline(10, true);

    // Another venue's scan as the reference, behind a sweep in progress.
    QTemporaryDir files;
    const QString scanPath = files.filePath(QStringLiteral("other_venue.csv"));
    {
        QFile f(scanPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(otherVenueScan()) < 0)
            return 1;
    }
    coord->importScanFrom(scanPath);
    spectrum.clearSpectrum();
    auto channel = VorelProviders::getChannelProvider(ref, 1);
    auto sweep = spectrum.runSpectrum(channel->shared(), false, 100);
    waitFor([&] { return spectrum.frequency > 565; }, 120000);
    spin(100);
    save(page, dir, "3-reference-behind-live-sweep.png");
    // The default window's body: the tab as an operator first sees it.
    page.resize(1400, 830 - 111);
    spin(300);
    save(page, dir, "4-default-window-size.png");
    if (qEnvironmentVariableIsSet("COORDINATION_SHOTS_SIZES"))
        for (QWidget* w : coord->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively))
            if (w->parentWidget() == coord->parentWidget() || w == coord->parentWidget() || w->parentWidget() == coord)
            std::printf("%s %s min %dx%d hint %dx%d\n", w->metaObject()->className(), qPrintable(w->objectName()),
                        w->minimumSizeHint().width(), w->minimumSizeHint().height(), w->sizeHint().width(),
                        w->sizeHint().height());
    spectrum.stopSpectrum(&channel->read());
    waitFor([&] { return sweep.isReady(); }, 20000);

    // Most of the band excluded and a wide spacing: not every receiver gets a frequency.
    page.resize(1400, 1040);
    c.clearReference();
    c.addTypedExclusion(QStringLiteral("470.000-585.000"));
    coord->spacingBox()->setValue(3000);
    coord->calculateButton()->click();
    waitFor([&] { return !c.isCalculating(); }, 60000);
    spin(300);
    std::printf("placed %d of %d: %s\n", c.placed(), c.wanted(), qPrintable(c.resultText()));
    save(page, dir, "5-fewer-placed-than-receivers.png");
    FilePathHelper::clearAppDataFolderOverride();
    return 0;
}

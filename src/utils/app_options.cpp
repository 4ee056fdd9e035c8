#include "utils/app_options.h"

#include "orvane_version.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QUrl>

#include <tuple>
#include <utility>

bool isValidTcpPort(const QString& port)
{
    if (!port.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive))
        return false;
    const QUrl url(port, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || url.port() > 65535)
        return false;
    return url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

AppOptionsResult parseAppOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Orvane, the console for VOREL wireless-microphone receivers."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Receiver link: a serial port name (COM3, /dev/ttyUSB0) or a serial device "
                       "server as tcp://HOST:PORT. Repeat for several; without it every serial "
                       "port is scanned."),
        QStringLiteral("NAME"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Run against built-in simulated receivers."));
    const QCommandLineOption scenario(
        QStringLiteral("scenario"),
        QStringLiteral("Scenario file for the simulated receivers (implies --demo)."),
        QStringLiteral("FILE"));
    const QCommandLineOption gallery(QStringLiteral("gallery"),
                                     QStringLiteral("Show the developer gallery of UI controls."));
    const QCommandLineOption sweep(
        QStringLiteral("sweep"),
        QStringLiteral("Without a window: scan the bus, run one spectrum sweep of the channel at ADDRESS "
                       "(1 to 64), save it to --output and exit (0 saved, 1 device, link or file failure, "
                       "2 bad command line, 130/143 stopped by SIGINT/SIGTERM)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption step(QStringLiteral("step"),
                                  QStringLiteral("Sweep step in kHz: 25 (default), 50, 100 or 125."),
                                  QStringLiteral("KHZ"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("File format of the sweep: wwb (Wireless Workbench CSV), wsm (Wireless Systems "
                       "Manager CSV) or csv (plain CSV with a header; the default)."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("File the sweep is saved to (replaced whole)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption requireComplete(
        QStringLiteral("require-complete"),
        QStringLiteral("With --sweep: a point of the sweep that got no answer fails the run (exit 1, "
                       "nothing written) instead of being left out with a warning."));
    parser.addOptions({help, version, port, demo, scenario, gallery, sweep, step, format, output, requireComplete});

    AppOptionsResult result;
    auto fail = [&](const QString& reason) {
        result.action = AppOptionsResult::Action::exit;
        result.exitCode = 2;
        result.output = QStringLiteral("orvane: %1\n\n%2").arg(reason, parser.helpText());
        return result;
    };

    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        result.action = AppOptionsResult::Action::exit;
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.action = AppOptionsResult::Action::exit;
        result.output = QStringLiteral("Orvane %1\n").arg(QStringLiteral(ORVANE_VERSION));
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\"")
                        .arg(parser.positionalArguments().constFirst()));

    AppOptions& options = result.options;
    for (const QString& value : parser.values(port)) {
        const QString name = value.trimmed();
        if (name.isEmpty())
            return fail(QStringLiteral("--port needs a serial port name or tcp://HOST:PORT"));
        if (name.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive) && !isValidTcpPort(name))
            return fail(QStringLiteral("invalid --port \"%1\": expected tcp://HOST:PORT with a port "
                                       "from 1 to 65535")
                            .arg(name));
        options.ports.append(name);
    }
    options.demo = parser.isSet(demo);
    if (parser.isSet(scenario)) {
        const QStringList files = parser.values(scenario);
        if (files.size() > 1)
            return fail(QStringLiteral("--scenario may be given only once"));
        const QFileInfo file(files.constFirst());
        if (!file.isFile() || !file.isReadable())
            return fail(QStringLiteral("cannot read the scenario file \"%1\"").arg(files.constFirst()));
        options.scenarioFile = file.absoluteFilePath();
        options.demo = true;
    }
    options.gallery = parser.isSet(gallery);

    auto single = [&](const QCommandLineOption& o, const QString& name, QString* value) {
        const QStringList values = parser.values(o);
        if (values.size() > 1)
            return QStringLiteral("--%1 may be given only once").arg(name);
        if (!values.isEmpty())
            *value = values.constFirst().trimmed();
        return QString();
    };
    QString sweepText, stepText, formatText, outputText;
    for (auto [o, name, value] : {std::tuple{&sweep, QStringLiteral("sweep"), &sweepText},
                                  std::tuple{&step, QStringLiteral("step"), &stepText},
                                  std::tuple{&format, QStringLiteral("format"), &formatText},
                                  std::tuple{&output, QStringLiteral("output"), &outputText}}) {
        const QString error = single(*o, name, value);
        if (!error.isEmpty())
            return fail(error);
    }
    if (!parser.isSet(sweep)) {
        for (auto [o, name] : {std::pair{&step, "--step"}, std::pair{&format, "--format"},
                               std::pair{&output, "--output"}, std::pair{&requireComplete, "--require-complete"}})
            if (parser.isSet(*o))
                return fail(QStringLiteral("%1 belongs to --sweep").arg(QLatin1String(name)));
        return result;
    }
    bool ok = false;
    const int address = sweepText.toInt(&ok);
    if (!ok || address < 1 || address > 64)
        return fail(QStringLiteral("invalid --sweep \"%1\": expected an address from 1 to 64").arg(sweepText));
    if (options.gallery)
        return fail(QStringLiteral("--sweep and --gallery cannot be used together"));
    if (parser.isSet(step)) {
        const int khz = stepText.toInt(&ok);
        if (!ok || (khz != 25 && khz != 50 && khz != 100 && khz != 125))
            return fail(QStringLiteral("invalid --step \"%1\": expected 25, 50, 100 or 125").arg(stepText));
        options.sweepStepKhz = khz;
    }
    if (parser.isSet(format)) {
        const QString f = formatText.toLower();
        if (f != QLatin1String("wwb") && f != QLatin1String("wsm") && f != QLatin1String("csv"))
            return fail(QStringLiteral("invalid --format \"%1\": expected wwb, wsm or csv").arg(formatText));
        options.sweepFormat = f;
    }
    if (outputText.isEmpty())
        return fail(QStringLiteral("--sweep needs --output FILE"));
    options.sweepAddress = address;
    options.sweepOutput = outputText;
    options.sweepRequireComplete = parser.isSet(requireComplete);
    return result;
}

#include "utils/app_options.h"

#include "orvane_version.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QUrl>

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
    parser.addOptions({help, version, port, demo, scenario, gallery});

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
    return result;
}

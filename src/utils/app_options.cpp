/*
 * Turns the program's argument list into an AppOptionsResult: either options to run with, or an
 * exit action with a code and the text to print. parseAppOptions registers every option on one
 * QCommandLineParser, answers --help and --version first, and checks ports and the scenario. It
 * then picks one of three modes: headless coordination, which is handed to parseCoordinateOptions
 * to fill the coordinate fields; headless sweep; or a normal run. An option that belongs to
 * another mode is refused rather than ignored, and every refusal goes through fail, which sets
 * exit code 2 and appends the usage. isValidTcpPort and parseMhzRange are the small validators
 * both parsers share.
 */
#include "utils/app_options.h"

#include "orvane_version.h"
#include "utils/mhz_range.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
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

std::optional<QPair<double, double>> parseMhzRange(const QString& text)
{
    // Two unsigned decimals joined by a dash, with spaces allowed around each part; no sign or
    // exponent. "470.125 - 475.5" matches, "-5-10" does not. The static object is compiled only
    // once.
    static const QRegularExpression range(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*-\\s*(\\d+(?:\\.\\d+)?)\\s*$"));
    const QRegularExpressionMatch match = range.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double low = match.captured(1).toDouble();
    const double high = match.captured(2).toDouble();
    // Written this way, equal ends such as "500-500" and reversed ends such as "608-470" both give
    // nullopt.
    if (!(low < high))
        return std::nullopt;
    return QPair<double, double>(low, high);
}

namespace {

// The options of the headless coordination, kept together.
struct CoordinateParserOptions {
    // The exit codes in this help text are the caller's to return; this parser itself only ever
    // produces 2, for a bad command line.
    QCommandLineOption coordinate{
        QStringLiteral("coordinate"),
        QStringLiteral("Without a bus or a window: compute COUNT compatible frequencies from the scan file "
                       "(--scan), write them to --output one per line (MHz, ascending) and exit (0 all placed, "
                       "3 fewer placed, 1 file failure, 2 bad command line)."),
        QStringLiteral("COUNT")};
    QCommandLineOption scan{QStringLiteral("scan"),
                            QStringLiteral("Scan file of the coordination: any format the console saves, or "
                                           "two columns \"MHz,level\" in dBm or dBuV."),
                            QStringLiteral("FILE")};
    QCommandLineOption range{QStringLiteral("range"),
                             QStringLiteral("Band to coordinate in, in MHz, within 30-3000 (default: the span of the scan)."),
                             QStringLiteral("LOW-HIGH")};
    QCommandLineOption spacing{QStringLiteral("spacing"),
                               QStringLiteral("Least distance between two carriers in kHz (default 350)."),
                               QStringLiteral("KHZ")};
    QCommandLineOption im3{QStringLiteral("im3"),
                           QStringLiteral("Least distance of 2·f1 − f2 from any carrier in kHz (default 100; 0 off)."),
                           QStringLiteral("KHZ")};
    QCommandLineOption im3x3{
        QStringLiteral("im3x3"),
        QStringLiteral("Least distance of f1 + f2 − f3 from any carrier in kHz (default 50; 0 off)."),
        QStringLiteral("KHZ")};
    QCommandLineOption im5{QStringLiteral("im5"),
                           QStringLiteral("Also keep 3·f1 − 2·f2 this many kHz from any carrier (default off)."),
                           QStringLiteral("KHZ")};
    QCommandLineOption exclude{QStringLiteral("exclude"),
                               QStringLiteral("A band in MHz to leave free; repeat for several."),
                               QStringLiteral("LOW-HIGH")};
    QCommandLineOption threshold{
        QStringLiteral("threshold"),
        QStringLiteral("Scan spots above this level in dBuV are carriers that keep the spacing free around "
                       "them (default 20)."),
        QStringLiteral("DBUV")};

    QCommandLineOption scanUnit{QStringLiteral("scan-unit"),
                                QStringLiteral("Level unit of a two-column scan file, dbm or dbuv (default: as "
                                               "its header says, else told by its values)."),
                                QStringLiteral("UNIT")};

    // The list serves three purposes: registering these options with the parser, the once-only
    // check, and refusing them when --coordinate is absent. An option left out of it is covered by
    // none of these.
    QList<QCommandLineOption> all() const
    {
        return {coordinate, scan, range, spacing, im3, im3x3, im5, exclude, threshold, scanUnit};
    }
};

// Fills the coordination fields of `options`; the reason when a value is bad.
QString parseCoordinateOptions(const QCommandLineParser& parser, const CoordinateParserOptions& o,
                               const QString& output, AppOptions& options)
{
    // Every coordination option, --coordinate included, may appear at most once; --exclude alone
    // may repeat.
    for (const QCommandLineOption& single : o.all()) {
        if (single.names().constFirst() != QLatin1String("exclude") && parser.values(single).size() > 1)
            return QStringLiteral("--%1 may be given only once").arg(single.names().constFirst());
    }
    // parseAppOptions has already filled ports, demo and gallery. A --scenario sets demo, so it is
    // caught here too.
    if (!options.ports.isEmpty() || options.demo || options.gallery)
        return QStringLiteral("--coordinate uses no bus or window: --port, --demo, --scenario and --gallery do "
                              "not apply");
    bool ok = false;
    const QString countText = parser.value(o.coordinate).trimmed();
    const int count = countText.toInt(&ok);
    // toInt fails on "12.5", on an empty value and on trailing text, so these get the same message
    // as an out-of-range count.
    if (!ok || count < 1 || count > 500)
        return QStringLiteral("invalid --coordinate \"%1\": expected a count from 1 to 500").arg(countText);
    options.coordinateCount = count;
    // --output is shared with --sweep, so the caller reads it and checks it for repetition, then
    // passes its trimmed text in.
    options.coordinateScan = parser.value(o.scan).trimmed();
    if (options.coordinateScan.isEmpty())
        return QStringLiteral("--coordinate needs --scan FILE");
    if (output.isEmpty())
        return QStringLiteral("--coordinate needs --output FILE");
    options.coordinateOutput = output;
    // Without --range both ends stay 0, which means the span of the scan.
    if (parser.isSet(o.range)) {
        const auto range = parseMhzRange(parser.value(o.range));
        if (!range)
            return QStringLiteral("invalid --range \"%1\": expected LOW-HIGH in MHz, LOW below HIGH")
                .arg(parser.value(o.range));
        // A non-empty reason from MhzRange::outsideReason refuses the band, and that reason is
        // quoted in the message.
        if (const QString why = MhzRange::outsideReason(range->first, range->second); !why.isEmpty())
            return QStringLiteral("invalid --range \"%1\": %2, type the band in MHz").arg(parser.value(o.range), why);
        options.coordinateLowMhz = range->first;
        options.coordinateHighMhz = range->second;
    }
    for (const QString& text : parser.values(o.exclude)) {
        const auto range = parseMhzRange(text);
        if (!range)
            return QStringLiteral("invalid --exclude \"%1\": expected LOW-HIGH in MHz, LOW below HIGH").arg(text);
        if (const QString why = MhzRange::outsideReason(range->first, range->second); !why.isEmpty())
            return QStringLiteral("invalid --exclude \"%1\": %2, type the band in MHz").arg(text, why);
        // Bands are kept in the order given. Overlapping or duplicate bands are neither merged nor
        // refused.
        options.coordinateExclusions.append(*range);
    }
    // Each option is paired with the field it sets. Fields of options not given keep their
    // defaults: 350, 100, 50 and 0.
    for (auto [option, field] : {std::pair{&o.spacing, &options.coordinateSpacingKhz},
                                 std::pair{&o.im3, &options.coordinateIm3Khz},
                                 std::pair{&o.im3x3, &options.coordinateIm3x3Khz},
                                 std::pair{&o.im5, &options.coordinateIm5Khz}}) {
        if (!parser.isSet(*option))
            continue;
        const QString text = parser.value(*option).trimmed();
        const int khz = text.toInt(&ok);
        // --im5 starts at 1 because its default 0 already means "off". So "--im5 0" is refused
        // with "from 1 to 10000", while "--im3 0" switches that check off.
        const int least = option == &o.im5 ? 1 : 0;
        // The first arg fills %1 and %2 together; the second call then fills %3 with the minimum.
        if (!ok || khz < least || khz > 10000)
            return QStringLiteral("invalid --%1 \"%2\": expected kHz from %3 to 10000")
                .arg(option->names().constFirst(), text)
                .arg(least);
        *field = khz;
    }
    if (parser.isSet(o.threshold)) {
        const QString text = parser.value(o.threshold).trimmed();
        const double dbuv = text.toDouble(&ok);
        if (!ok || dbuv < -20 || dbuv > 130)
            return QStringLiteral("invalid --threshold \"%1\": expected dBuV from -20 to 130").arg(text);
        options.coordinateThresholdDbuv = dbuv;
    }
    if (parser.isSet(o.scanUnit)) {
        // Lowercased before the test, so "dBm" is accepted and stored as "dbm". The message quotes
        // the value as typed.
        const QString unit = parser.value(o.scanUnit).trimmed().toLower();
        if (unit != QLatin1String("dbm") && unit != QLatin1String("dbuv"))
            return QStringLiteral("invalid --scan-unit \"%1\": expected dbm or dbuv").arg(parser.value(o.scanUnit));
        options.coordinateScanUnit = unit;
    }
    // An empty string means every value passed.
    return {};
}

} // namespace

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
                                    QStringLiteral("File the sweep or the coordinated frequencies are saved to "
                                                   "(replaced whole); \"-\" is standard output, a FIFO or a "
                                                   "device is written to directly."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption requireComplete(
        QStringLiteral("require-complete"),
        QStringLiteral("With --sweep: a point of the sweep that got no answer fails the run (exit 1, "
                       "nothing written) instead of being left out with a warning."));
    // All options must be registered before parse(), or they are reported as unknown.
    parser.addOptions({help, version, port, demo, scenario, gallery, sweep, step, format, output, requireComplete});
    const CoordinateParserOptions coordinate;
    parser.addOptions(coordinate.all());

    AppOptionsResult result;
    // The lambda captures result by reference and returns a copy of it, so each early return
    // carries whatever options were filled before the error. Its text is "orvane: <reason>", a
    // blank line, then the usage.
    auto fail = [&](const QString& reason) {
        result.action = AppOptionsResult::Action::exit;
        result.exitCode = 2;
        result.output = QStringLiteral("orvane: %1\n\n%2").arg(reason, parser.helpText());
        return result;
    };

    // parse() fails on an unknown option or on an option missing its value, and errorText() names
    // which.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Help and version are answered before positional arguments or any value are checked, so
    // "--help stray" still prints the help with exit code 0.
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
    // Ports are trimmed and kept in the order given; duplicates are not removed.
    for (const QString& value : parser.values(port)) {
        const QString name = value.trimmed();
        if (name.isEmpty())
            return fail(QStringLiteral("--port needs a serial port name or tcp://HOST:PORT"));
        // The test is only for "tcp:", so a mistyped "tcp:host:4001" reaches isValidTcpPort and is
        // refused there, instead of being taken as a serial port name.
        if (name.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive) && !isValidTcpPort(name))
            return fail(QStringLiteral("invalid --port \"%1\": expected tcp://HOST:PORT with a port "
                                       "from 1 to 65535")
                            .arg(name));
        options.ports.append(name);
    }
    options.demo = parser.isSet(demo);
    // The file must exist and be readable now; its absolute path is stored, and demo is switched
    // on with it.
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

    // Returns an error text for a repeated option, else an empty string, storing the trimmed value
    // only when the option was given.
    auto single = [&](const QCommandLineOption& o, const QString& name, QString* value) {
        const QStringList values = parser.values(o);
        if (values.size() > 1)
            return QStringLiteral("--%1 may be given only once").arg(name);
        if (!values.isEmpty())
            *value = values.constFirst().trimmed();
        return QString();
    };
    QString sweepText, stepText, formatText, outputText;
    // These repetition checks run before a mode is chosen, so "--output a --output b" is refused
    // in every mode.
    for (auto [o, name, value] : {std::tuple{&sweep, QStringLiteral("sweep"), &sweepText},
                                  std::tuple{&step, QStringLiteral("step"), &stepText},
                                  std::tuple{&format, QStringLiteral("format"), &formatText},
                                  std::tuple{&output, QStringLiteral("output"), &outputText}}) {
        const QString error = single(*o, name, value);
        if (!error.isEmpty())
            return fail(error);
    }
    // Coordination mode returns from here whatever the outcome; none of the sweep checks below
    // apply to it.
    if (parser.isSet(coordinate.coordinate)) {
        if (parser.isSet(sweep))
            return fail(QStringLiteral("--coordinate and --sweep cannot be used together"));
        // The sweep-only options are refused in coordination mode; --output is allowed because
        // coordination writes to it too.
        for (auto [o, name] : {std::pair{&step, "--step"}, std::pair{&format, "--format"},
                               std::pair{&requireComplete, "--require-complete"}})
            if (parser.isSet(*o))
                return fail(QStringLiteral("%1 belongs to --sweep").arg(QLatin1String(name)));
        const QString error = parseCoordinateOptions(parser, coordinate, outputText, options);
        return error.isEmpty() ? result : fail(error);
    }
    // Reached only without --coordinate, so any of its companion options set here was given on its
    // own and is refused.
    for (const QCommandLineOption& o : coordinate.all())
        if (parser.isSet(o))
            return fail(QStringLiteral("--%1 belongs to --coordinate").arg(o.names().constFirst()));
    // Normal run: with neither --sweep nor --coordinate, sweep options and --output have nothing
    // to act on.
    if (!parser.isSet(sweep)) {
        for (auto [o, name] : {std::pair{&step, "--step"}, std::pair{&format, "--format"},
                               std::pair{&requireComplete, "--require-complete"}})
            if (parser.isSet(*o))
                return fail(QStringLiteral("%1 belongs to --sweep").arg(QLatin1String(name)));
        if (parser.isSet(output))
            return fail(QStringLiteral("--output belongs to --sweep or --coordinate"));
        return result;
    }
    bool ok = false;
    // A non-numeric address fails toInt, so "--sweep x" and "--sweep 65" give the same message.
    const int address = sweepText.toInt(&ok);
    if (!ok || address < 1 || address > 64)
        return fail(QStringLiteral("invalid --sweep \"%1\": expected an address from 1 to 64").arg(sweepText));
    // --demo and --port stay allowed with --sweep; only the gallery window conflicts. A bad
    // address is reported before this conflict.
    if (options.gallery)
        return fail(QStringLiteral("--sweep and --gallery cannot be used together"));
    if (parser.isSet(step)) {
        const int khz = stepText.toInt(&ok);
        // Only these four steps are valid; "--step 30" is refused rather than rounded.
        if (!ok || (khz != 25 && khz != 50 && khz != 100 && khz != 125))
            return fail(QStringLiteral("invalid --step \"%1\": expected 25, 50, 100 or 125").arg(stepText));
        options.sweepStepKhz = khz;
    }
    if (parser.isSet(format)) {
        // Lowercased before the test, so "WWB" is accepted and stored as "wwb".
        const QString f = formatText.toLower();
        if (f != QLatin1String("wwb") && f != QLatin1String("wsm") && f != QLatin1String("csv"))
            return fail(QStringLiteral("invalid --format \"%1\": expected wwb, wsm or csv").arg(formatText));
        options.sweepFormat = f;
    }
    // The output check comes after step and format, so with several faults a bad step or format is
    // reported first.
    if (outputText.isEmpty())
        return fail(QStringLiteral("--sweep needs --output FILE"));
    // These sweep fields are set only once every check has passed; any earlier failure leaves
    // sweepAddress at 0.
    options.sweepAddress = address;
    options.sweepOutput = outputText;
    options.sweepRequireComplete = parser.isSet(requireComplete);
    return result;
}

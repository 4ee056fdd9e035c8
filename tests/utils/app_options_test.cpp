/*
 * Checks parseAppOptions, which turns a command line into an AppOptionsResult that either says
 * run, with the options filled in, or says exit, with a code and the text to print. The tests
 * cover the windowed options (ports, demo, scenario, gallery), help and version, the headless
 * sweep and the headless coordination, including each one's defaults and the lines it refuses. A
 * refused line is expected to exit with 2 and to print its reason followed by the usage, while
 * help and version exit with 0. The parse helper adds the program name, so each argument list in
 * the tests starts at the first option.
 */
#include "utils/app_options.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// args is taken by value so that the prepend changes only a copy; parseAppOptions expects the
// program name first, as argv[0] would be.
AppOptionsResult parse(QStringList args)
{
    args.prepend(QStringLiteral("orvane"));
    return parseAppOptions(args);
}

TEST(AppOptions, ReadsPortsDemoScenarioAndGallery)
{
    // A scenario naming a missing file is refused (see the bad lines below), so a real file is
    // written; "{}" is accepted as its content.
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("busy_stage.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();

    // --port may be repeated in both the "--port NAME" and the "--port=NAME" form, and the ports
    // keep the order they were given in: a device path, a tcp host and port, and a COM name.
    AppOptionsResult r = parse({QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0"),
                                QStringLiteral("--port=tcp://10.0.0.5:4001"),
                                QStringLiteral("--port"), QStringLiteral("COM3")});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    EXPECT_EQ(r.options.ports, (QStringList{QStringLiteral("/dev/ttyUSB0"),
                                            QStringLiteral("tcp://10.0.0.5:4001"),
                                            QStringLiteral("COM3")}));
    EXPECT_FALSE(r.options.demo);
    EXPECT_FALSE(r.options.gallery);

    // Assigning a new result replaces every field, so the demo flag checked next comes from
    // --scenario alone.
    r = parse({QStringLiteral("--scenario"), scenario});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    EXPECT_TRUE(r.options.demo) << "a scenario drives the simulated receivers";
    EXPECT_EQ(r.options.scenarioFile, scenario);

    r = parse({QStringLiteral("--demo"), QStringLiteral("--gallery")});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run);
    EXPECT_TRUE(r.options.demo);
    EXPECT_TRUE(r.options.gallery);
}

TEST(AppOptions, HelpAndVersionExitWithZero)
{
    // The usage must show the placeholder forms "--port <NAME>" and "--scenario <FILE>"; the
    // manual page test also reads option names from this help text.
    AppOptionsResult r = parse({QStringLiteral("--help")});
    EXPECT_EQ(r.action, AppOptionsResult::Action::exit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains(QStringLiteral("--port <NAME>")));
    EXPECT_TRUE(r.output.contains(QStringLiteral("--scenario <FILE>")));

    r = parse({QStringLiteral("--version")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output.startsWith(QStringLiteral("Orvane ")));
}

TEST(AppOptions, BadCommandLinesExitWithTwoAndSayWhy)
{
    // Each refused line must name its cause in the output: an unknown option, a missing value, a
    // blank value, a tcp address with no port, with no host, with port 70000 (above 65535) or with
    // a path, a scenario file that does not exist, and a bare word. For the tcp cases the whole
    // address is echoed back.
    const struct {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{QStringLiteral("--frobnicate")}, "frobnicate"},
        {{QStringLiteral("--port")}, "port"},
        {{QStringLiteral("--port"), QStringLiteral("   ")}, "--port"},
        {{QStringLiteral("--port"), QStringLiteral("tcp://host")}, "tcp://host"},
        {{QStringLiteral("--port"), QStringLiteral("tcp://:4001")}, "tcp://:4001"},
        {{QStringLiteral("--port"), QStringLiteral("tcp://host:70000")}, "tcp://host:70000"},
        {{QStringLiteral("--port"), QStringLiteral("tcp://host:4001/x")}, "tcp://host:4001/x"},
        {{QStringLiteral("--scenario"), QStringLiteral("/no/such/scenario.json")}, "scenario.json"},
        {{QStringLiteral("stray")}, "stray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const AppOptionsResult r = parse(c.args);
        EXPECT_EQ(r.action, AppOptionsResult::Action::exit);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.output.contains(QString::fromLatin1(c.reason))) << r.output.toStdString();
        // Only the presence of the usage is checked, not that it comes after the reason.
        EXPECT_TRUE(r.output.contains(QStringLiteral("Usage:"))) << "the usage follows the reason";
    }
}

} // namespace

TEST(AppOptions, HeadlessSweepOptions)
{
    // A sweep of receiver address 7 over a tcp port; the format is stored in lower case, so "WSM"
    // becomes "wsm".
    AppOptionsResult r = parse({QStringLiteral("--sweep"), QStringLiteral("7"), QStringLiteral("--port"),
                                QStringLiteral("tcp://127.0.0.1:4001"), QStringLiteral("--step"), QStringLiteral("125"),
                                QStringLiteral("--format"), QStringLiteral("WSM"), QStringLiteral("--output"),
                                QStringLiteral("scan.csv"), QStringLiteral("--require-complete")});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    EXPECT_EQ(r.options.sweepAddress, 7);
    EXPECT_TRUE(r.options.sweepRequireComplete);
    EXPECT_EQ(r.options.sweepStepKhz, 125);
    EXPECT_EQ(r.options.sweepFormat, QStringLiteral("wsm"));
    EXPECT_EQ(r.options.sweepOutput, QStringLiteral("scan.csv"));

    // The "=" form works for --sweep and --output as well; leaving out --step, --format and
    // --require-complete gives 25 kHz, csv and gaps that are only reported.
    r = parse({QStringLiteral("--sweep=64"), QStringLiteral("--output=x.csv")});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    EXPECT_EQ(r.options.sweepStepKhz, 25) << "the default step";
    EXPECT_EQ(r.options.sweepFormat, QStringLiteral("csv")) << "the default format";
    EXPECT_FALSE(r.options.sweepRequireComplete) << "gaps are reported, not fatal, by default";
    // An address of 0 stands for no sweep, and the console starts instead.
    EXPECT_EQ(parse({}).options.sweepAddress, 0) << "no sweep: the console";

    // Every bad sweep command line is refused with its reason (exit 2).
    const struct {
        QStringList args;
        const char* reason;
    } bad[] = {
        {{"--sweep", "0", "--output", "x"}, "expected an address from 1 to 64"},
        {{"--sweep", "65", "--output", "x"}, "expected an address from 1 to 64"},
        {{"--sweep", "ab", "--output", "x"}, "expected an address from 1 to 64"},
        {{"--sweep", "3"}, "--sweep needs --output FILE"},
        {{"--sweep", "3", "--output", "x", "--step", "30"}, "expected 25, 50, 100 or 125"},
        {{"--sweep", "3", "--output", "x", "--format", "xls"}, "expected wwb, wsm or csv"},
        {{"--sweep", "3", "--sweep", "4", "--output", "x"}, "--sweep may be given only once"},
        {{"--output", "x"}, "--output belongs to --sweep"},
        {{"--step", "50"}, "--step belongs to --sweep"},
        {{"--require-complete"}, "--require-complete belongs to --sweep"},
        {{"--sweep", "3", "--output", "x", "--gallery"}, "cannot be used together"},
    };
    // The rules these lines pin down are: an address from 1 to 64 (so 0, 65 and "ab" are refused),
    // a step of 25, 50, 100 or 125 kHz, a format of wwb, wsm or csv, and --output is required.
    // --output, --step and --require-complete are refused without --sweep, --sweep may not be
    // repeated, and --gallery cannot be combined with it.
    for (const auto& c : bad) {
        r = parse(c.args);
        EXPECT_EQ(r.action, AppOptionsResult::Action::exit) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.output.contains(QLatin1String(c.reason))) << r.output.toStdString();
    }
}

TEST(AppOptions, HeadlessCoordinationOptions)
{
    // --range accepts spaces around the hyphen and fractional MHz; --exclude may be repeated and
    // given in the "=" form. --im3x3 0 is accepted here, while --im5 0 is refused below even
    // though 0 is the stored default for fifth order.
    AppOptionsResult r = parse({"--coordinate", "24", "--scan", "venue.csv", "--range", "470 - 607.975",
                                "--spacing", "400", "--im3", "150", "--im3x3", "0", "--im5", "75", "--exclude",
                                "500-506", "--exclude=590.5-591", "--threshold", "-3.5", "--output", "list.txt"});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    const AppOptions& o = r.options;
    EXPECT_EQ(o.coordinateCount, 24);
    EXPECT_EQ(o.coordinateScan, QStringLiteral("venue.csv"));
    EXPECT_EQ(o.coordinateOutput, QStringLiteral("list.txt"));
    // Coordination and sweep both take --output, but here only coordinateOutput is filled and
    // sweepOutput stays empty.
    EXPECT_EQ(o.sweepOutput, QString()) << "the list is no sweep";
    EXPECT_DOUBLE_EQ(o.coordinateLowMhz, 470.0);
    EXPECT_DOUBLE_EQ(o.coordinateHighMhz, 607.975);
    EXPECT_EQ(o.coordinateSpacingKhz, 400);
    EXPECT_EQ(o.coordinateIm3Khz, 150);
    EXPECT_EQ(o.coordinateIm3x3Khz, 0);
    EXPECT_EQ(o.coordinateIm5Khz, 75);
    EXPECT_DOUBLE_EQ(o.coordinateThresholdDbuv, -3.5);
    // The exclusions are kept in the order given, as low/high pairs in MHz.
    EXPECT_EQ(o.coordinateExclusions, (QList<QPair<double, double>>{{500.0, 506.0}, {590.5, 591.0}}));

    r = parse({"--coordinate", "1", "--scan", "s.csv", "--output", "o.txt"});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    // The defaults are 350 kHz spacing, 100 kHz for IM3, 50 kHz for IM3x3 and IM5 off at 0; a high
    // bound of 0 means the scan's own span is used.
    EXPECT_EQ(r.options.coordinateSpacingKhz, 350) << "the default rules";
    EXPECT_EQ(r.options.coordinateIm3Khz, 100);
    EXPECT_EQ(r.options.coordinateIm3x3Khz, 50);
    EXPECT_EQ(r.options.coordinateIm5Khz, 0) << "fifth order off";
    EXPECT_DOUBLE_EQ(r.options.coordinateHighMhz, 0) << "the scan's own span";
    EXPECT_EQ(parse({}).options.coordinateCount, 0);
    EXPECT_EQ(r.options.coordinateScanUnit, QString()) << "as the file says";
    // The unit is matched without regard to case and stored in lower case; left empty, the unit is
    // taken from the file.
    for (const char* unit : {"dbm", "DBUV"}) {
        r = parse({"--coordinate", "1", "--scan", "s.csv", "--output", "o.txt", "--scan-unit", unit});
        ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
        EXPECT_EQ(r.options.coordinateScanUnit, QString::fromLatin1(unit).toLower());
    }
    // Both ends of 30-3000 MHz are inclusive, while 29.975 and 3000.025 are refused below.
    r = parse({"--coordinate", "1", "--scan", "s.csv", "--output", "o.txt", "--range", "30-3000"});
    EXPECT_EQ(r.action, AppOptionsResult::Action::run) << "both bounds are tunable: " << r.output.toStdString();

    // A range must be low-high with low below high, and each bound of --range and --exclude must
    // lie within 30-3000 MHz; figures that look like kHz are refused with a hint to type MHz. The
    // count runs from 1 to 500, the IM values from 1 to 10000 kHz, and the spacing may not be
    // negative. A bus option such as --port is refused in coordination, and each mode's own
    // options are refused in the other.
    const struct {
        QStringList args;
        const char* reason;
    } bad[] = {
        {{"--coordinate", "0", "--scan", "s", "--output", "o"}, "expected a count from 1 to 500"},
        {{"--coordinate", "x", "--scan", "s", "--output", "o"}, "expected a count from 1 to 500"},
        {{"--coordinate", "4", "--output", "o"}, "--coordinate needs --scan FILE"},
        {{"--coordinate", "4", "--scan", "s"}, "--coordinate needs --output FILE"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "608-470"}, "invalid --range \"608-470\""},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "470"}, "invalid --range \"470\""},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--exclude", "a-b"}, "invalid --exclude \"a-b\""},
        // Bands no receiver tunes: refused before anything is sized from them.
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "0-60000000"}, "outside 30-3000 MHz"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "0-99999999999"}, "outside 30-3000 MHz"},
        {{"--coordinate", "500", "--scan", "s", "--output", "o", "--range", "0-100000"}, "outside 30-3000 MHz"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "29.975-600"}, "outside 30-3000 MHz"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "470-3000.025"}, "outside 30-3000 MHz"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--exclude", "470000-471000"}, "outside 30-3000 MHz"},
        // kHz typed as MHz, or a band no receiver tunes: refused as the typed exclusions are.
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "470000-608000"},
         "invalid --range \"470000-608000\": lies outside 30-3000 MHz, type the band in MHz"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--range", "10-20"}, "lies outside 30-3000 MHz"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--exclude", "520000-524000"},
         "invalid --exclude \"520000-524000\": lies outside 30-3000 MHz"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--scan-unit", "mw"}, "invalid --scan-unit \"mw\""},
        {{"--scan-unit", "dbm"}, "--scan-unit belongs to --coordinate"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--spacing", "-5"}, "invalid --spacing \"-5\""},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--im5", "0"}, "expected kHz from 1 to 10000"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--threshold", "loud"}, "invalid --threshold"},
        {{"--coordinate", "4", "--scan", "s", "--scan", "t", "--output", "o"}, "--scan may be given only once"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--port", "COM3"}, "uses no bus or window"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--sweep", "3"}, "cannot be used together"},
        {{"--coordinate", "4", "--scan", "s", "--output", "o", "--step", "50"}, "--step belongs to --sweep"},
        {{"--scan", "s"}, "--scan belongs to --coordinate"},
        {{"--sweep", "3", "--output", "x", "--im3", "100"}, "--im3 belongs to --coordinate"},
    };
    // Traces each failing check with the joined arguments, so a failing line can be found among
    // the many alike.
    for (const auto& c : bad) {
        r = parse(c.args);
        EXPECT_EQ(r.action, AppOptionsResult::Action::exit) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.output.contains(QLatin1String(c.reason))) << r.output.toStdString();
    }
}

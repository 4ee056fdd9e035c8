#include "utils/app_options.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

AppOptionsResult parse(QStringList args)
{
    args.prepend(QStringLiteral("orvane"));
    return parseAppOptions(args);
}

TEST(AppOptions, ReadsPortsDemoScenarioAndGallery)
{
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("busy_stage.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();

    AppOptionsResult r = parse({QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0"),
                                QStringLiteral("--port=tcp://10.0.0.5:4001"),
                                QStringLiteral("--port"), QStringLiteral("COM3")});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    EXPECT_EQ(r.options.ports, (QStringList{QStringLiteral("/dev/ttyUSB0"),
                                            QStringLiteral("tcp://10.0.0.5:4001"),
                                            QStringLiteral("COM3")}));
    EXPECT_FALSE(r.options.demo);
    EXPECT_FALSE(r.options.gallery);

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
        EXPECT_TRUE(r.output.contains(QStringLiteral("Usage:"))) << "the usage follows the reason";
    }
}

} // namespace

TEST(AppOptions, HeadlessSweepOptions)
{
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

    r = parse({QStringLiteral("--sweep=64"), QStringLiteral("--output=x.csv")});
    ASSERT_EQ(r.action, AppOptionsResult::Action::run) << r.output.toStdString();
    EXPECT_EQ(r.options.sweepStepKhz, 25) << "the default step";
    EXPECT_EQ(r.options.sweepFormat, QStringLiteral("csv")) << "the default format";
    EXPECT_FALSE(r.options.sweepRequireComplete) << "gaps are reported, not fatal, by default";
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
    for (const auto& c : bad) {
        r = parse(c.args);
        EXPECT_EQ(r.action, AppOptionsResult::Action::exit) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.output.contains(QLatin1String(c.reason))) << r.output.toStdString();
    }
}

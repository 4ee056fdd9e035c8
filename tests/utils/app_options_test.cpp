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

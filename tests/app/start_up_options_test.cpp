// The console started as a program: options that cannot be used end it before
// any window system is touched, and the standard output carries only what the
// operator or a script asked for.

#include "app/console_link.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Result of one console run. exitCode stays -1 when the program did not end within the wait, and
// then out and err are empty.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the console with no display at all: no X server, no Wayland, no platform
// plugin named (Qt would abort when it reached for one).
ProgramRun runWithoutDisplay(const QStringList& arguments, const QString& dataDir,
                      const QList<QPair<QString, QString>>& extraEnv = {})
{
    // The display variables are removed and QT_QPA_PLATFORM is set to an empty value rather than
    // removed, so an inherited platform name cannot reach the program. extraEnv is applied
    // afterwards and can override any of these, as the window-size test does with "offscreen".
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
    env.insert(QStringLiteral("ORVANE_DATA_DIR"), dataDir);
    for (const auto& [name, value] : extraEnv)
        env.insert(name, value);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane"), arguments);
    ProgramRun run;
    // After 60 s the program is killed and the run comes back with exitCode -1. That value matches
    // no status the tests expect, so a hang fails the check instead of blocking it.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // A crash is reported as 134 rather than through exitCode(), so it can never pass for the
    // expected 0 or 2.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128 + 6;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// The path is returned whether or not the file could be opened. The text reaches disk when f
// closes as it goes out of scope, before the caller uses the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

TEST(StartUpOptions, UnusableScenarioEndsWithItsReasonWithoutADisplay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Well-formed JSON with a wrongly typed field. Its reason is expected to name the field
    // "units".
    const QString invalid = writeFile(dir, QStringLiteral("bad.json"), R"({"units": "four"})");
    const QString notJson = writeFile(dir, QStringLiteral("broken.json"), "{ this is not json");
    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    const struct {
        QStringList arguments;
        const char* reason;
    } cases[] = {
        {{QStringLiteral("--demo"), QStringLiteral("--scenario"), invalid}, "units"},
        {{QStringLiteral("--scenario"), notJson}, "not valid JSON"},
        {{QStringLiteral("--demo"), QStringLiteral("--scenario"), missing}, "cannot read the scenario file"},
        {{QStringLiteral("--port"), QStringLiteral("tcp://host")}, "invalid --port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runWithoutDisplay(c.arguments, dir.filePath(QStringLiteral("data")));
        // Each unusable option ends the program with status 2, with the reason on standard error
        // and nothing on standard output.
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

TEST(StartUpOptions, CheckAcceptsAGoodScenarioAndNamesTheFaultOfABadOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppOptions options;
    options.demo = true;
    // With --demo and no scenario file the built-in scenario is checked. An empty QString means
    // accepted, and any other value is the message.
    EXPECT_EQ(checkConsoleOptions(options), QString()) << "the built-in scenario";
    options.scenarioFile = writeFile(dir, QStringLiteral("ok.json"), "{}");
    EXPECT_EQ(checkConsoleOptions(options), QString());
    // 1e400 overflows a double. The message must name the file it came from.
    options.scenarioFile = writeFile(dir, QStringLiteral("huge.json"), R"({"noiseFloorDbuv": 1e400})");
    EXPECT_TRUE(checkConsoleOptions(options).contains(QLatin1String("huge.json")));
}

// The three window-size lines are developer output: a release console prints
// them only with the developer log on.
TEST(StartUpOptions, WindowSizeLinesOnlyWithTheDeveloperLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* log : {"0", "1"}) {
        SCOPED_TRACE(log);
        // The offscreen platform lets the window be created without a display.
        // ORVANE_EXIT_AFTER_FIRST_FRAME ends the run after the first frame, so both runs must
        // print "first-frame" whatever the log setting.
        const ProgramRun run = runWithoutDisplay({QStringLiteral("--demo")}, dir.filePath(QStringLiteral("data")),
                                          {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
                                           {QStringLiteral("ORVANE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1")},
                                           {QStringLiteral("ORVANE_LOG"), QString::fromLatin1(log)}});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_TRUE(run.out.contains("first-frame")) << run.out.toStdString();
        // The three lines are expected exactly when ORVANE_LOG is "1", and absent for "0".
        const bool on = QByteArray(log) == "1";
        for (const char* line : {"visibleFrame: ", "setWindowMinSize: ", "setWindowFrame: "})
            EXPECT_EQ(run.out.contains(line), on) << line << "\n" << run.out.toStdString();
    }
}

} // namespace

// Seeded random and mutated inputs for the command line and the settings
// file: never a crash, always a clear outcome, nothing the operator had lost.

#include "utils/app_options.h"
#include "utils/qv_shared_preferences.h"

#include "support/random_inputs.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using orvane::test::forEachRandomInput;

// One argument per line.
QStringList argumentsOf(const QByteArray& input)
{
    // The first entry takes the place of the program name, as in argv, so the split input supplies
    // only the arguments.
    QStringList args{QStringLiteral("orvane")};
    // Splitting on newlines lets inserted '\n' characters create or merge arguments; an empty
    // input becomes one empty argument.
    for (const QByteArray& a : input.split('\n'))
        args << QString::fromUtf8(a);
    return args;
}

TEST(RandomInput, CommandLineEndsInARunOrAClearExit)
{
    QTemporaryDir dir;
    // A real, readable file, so the --scenario example can pass the readability check below.
    const QString scenario = dir.filePath(QStringLiteral("s.json"));
    QFile f(scenario);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    const QList<QByteArray> examples = {
        "--port\n/dev/ttyUSB0\n--port\ntcp://127.0.0.1:4001",
        "--demo",
        "--scenario\n" + scenario.toUtf8(),
        "--help",
        "--version",
        "--gallery\n--port=COM3",
        "--port\ntcp://[::1]:5000\n--demo",
    };
    forEachRandomInput(examples, "-=\n:/", 3000, [](const QByteArray& input) {
        const AppOptionsResult r = parseAppOptions(argumentsOf(input));
        if (r.action == AppOptionsResult::Action::exit) {
            // Only exit codes 0 and 2 are accepted, and an exit whose text is blank also fails.
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.exitCode;
            EXPECT_FALSE(r.output.trimmed().isEmpty()) << "an exit always says why";
            return;
        }
        for (const QString& p : r.options.ports) {
            EXPECT_FALSE(p.isEmpty());
            if (p.startsWith(QLatin1String("tcp://"))) {
                EXPECT_TRUE(isValidTcpPort(p)) << p.toStdString();
            }
        }
        if (!r.options.scenarioFile.isEmpty()) {
            EXPECT_TRUE(QFileInfo(r.options.scenarioFile).isReadable());
        }
    });
}

TEST(RandomInput, SettingsFileIsReadOrKeptAside)
{
    const QList<QByteArray> examples = {
        R"({"TvChCountry":"usa"})",
        R"({"Zeta":3,"TvChCountry":"japan","Window":{"w":1400,"tags":["a",null]}})",
        R"({"TvChCountry":"\u00e9\ud83d\ude00","n":-1.5e3,"t":true})",
        "{}",
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QvSharedPreferences::kFileName);
    const QString aside = path + QStringLiteral(".bad");
    // These characters are JSON's own punctuation, so the mutated inputs stay close to JSON.
    forEachRandomInput(examples, "{}[]\":,\\", 800, [&](const QByteArray& input) {
        // Removed before each input, so whether a .bad file exists below depends only on this
        // input.
        QFile::remove(aside);
        {
            QFile f(path);
            // Truncate makes sure a shorter input does not keep the tail of the previous, longer
            // one.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(input);
        }
        QvSharedPreferences prefs(dir.path());
        const QString country = prefs.getStringNow(QvSharedPreferences::kTvChCountry);
        prefs.setString(QStringLiteral("Probe"), QStringLiteral("1"));
        // Whatever the file held, flush must succeed and leave an object that holds the probe key.
        ASSERT_TRUE(prefs.flush());

        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const auto now = nlohmann::ordered_json::parse(written.readAll().toStdString());
        ASSERT_TRUE(now.is_object());
        EXPECT_EQ(now.value("Probe", std::string()), "1");
        // A .bad file shows the store rejected the input; it must then hold the exact bytes, and
        // the country must have read as empty.
        if (QFile::exists(aside)) {
            // Not usable: kept whole beside the new file.
            QFile kept(aside);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_TRUE(kept.readAll() == input);
            EXPECT_TRUE(country.isEmpty());
        } else {
            // Usable: every key the file had is still there.
            const auto was = nlohmann::ordered_json::parse(input.toStdString());
            for (auto it = was.begin(); it != was.end(); ++it)
                EXPECT_TRUE(now.contains(it.key())) << it.key();
        }
    });
}

} // namespace

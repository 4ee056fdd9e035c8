// Scenario files: the built-in default, and clear messages for bad files.

#include "sim/sim_scenario.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

using namespace orvane::sim;

namespace {

// __FILE__ is the path the compiler was given, so this reads the source tree's scenario and not an
// installed copy. It points at the shipped file only while the sources are where the build saw
// them.
QString sourceDefaultScenarioPath()
{
    // tests/sim/this file -> sim/scenarios/default.json
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../sim/scenarios/default.json"));
}

// A small valid scenario; the cases below break one field of it at a time.
const char* kBase = R"({
  "seed": 3,
  "units": [{
    "name": "U", "model": "DUV-8", "modelCode": "810", "firmware": "1.05",
    "tuningRange": {"startMhz": 470.0, "steps": 400},
    "groups": [[470.1, 470.2], [475.0]],
    "channels": [{"address": 5, "name": "MIC", "group": 1, "channel": 2, "squelch": 2}]
  }],
  "carriers": [{"name": "C", "frequencyMhz": 471.0, "levelDbuv": 30}],
  "tvStations": [{"name": "T", "startMhz": 472.0, "widthMhz": 8, "levelDbuv": 30}],
  "faults": {"offline": [{"address": 5, "atMs": 100, "forMs": 50}]}
})";

// kBase is copied, so each case starts from the same valid text. The EXPECT fails a case whose
// pattern is absent; without it the valid file would be tested silently. QByteArray::replace
// changes every match: "\"address\": 5," also occurs in faults.offline, and "\"levelDbuv\": 30}]"
// ends both carriers and tvStations.
QByteArray withReplaced(const char* from, const char* to)
{
    QByteArray s(kBase);
    const QByteArray f(from);
    EXPECT_TRUE(s.contains(f)) << from;
    s.replace(f, QByteArray(to));
    return s;
}

} // namespace

// The byte-for-byte comparison keeps the embedded default and default.json from drifting apart.
TEST(SimScenario, BuiltInDefaultIsTheShippedFileAndDescribesAMixedBus)
{
    QFile f(sourceDefaultScenarioPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << sourceDefaultScenarioPath().toStdString();
    EXPECT_EQ(defaultScenarioJson(), f.readAll());

    SimScenarioError err;
    const auto s = parseScenario(defaultScenarioJson(), &err);
    ASSERT_TRUE(s.has_value()) << err.message().toStdString();
    // The channel counts 4, 2 and 1 checked below add up to the seven addresses expected at the
    // end.
    ASSERT_EQ(s->units.size(), 3);
    EXPECT_EQ(s->units[0].model, SimModel::duv8);
    EXPECT_EQ(s->units[0].channels.size(), 4);
    EXPECT_EQ(s->units[1].model, SimModel::duv7);
    EXPECT_EQ(s->units[1].channels.size(), 2);
    EXPECT_EQ(s->units[2].channels.size(), 1);
    // Addresses are gathered unit by unit, channel by channel, so the list also pins their order
    // across units.
    QList<int> addresses;
    for (const auto& u : s->units)
        for (const auto& c : u.channels)
            addresses.append(c.address);
    EXPECT_EQ(addresses, (QList<int>{1, 2, 3, 4, 9, 10, 17}));
    EXPECT_EQ(s->tvStations.size(), 2);
    // Only a floor: carriers may be added to the default without breaking this.
    EXPECT_GE(s->carriers.size(), 3);
}

TEST(SimScenario, ValidSmallScenarioLoads)
{
    SimScenarioError err;
    const auto s = parseScenario(kBase, &err);
    ASSERT_TRUE(s.has_value()) << err.message().toStdString();
    const SimChannelConfig& c = s->units[0].channels[0];
    EXPECT_EQ(c.address, 5);
    // MHz become whole kHz: 470.1 gives 470100. The unit's groups and tuning range are copied onto
    // each of its channels.
    EXPECT_EQ(c.groups, (QList<QList<int>>{{470100, 470200}, {475000}}));
    EXPECT_EQ(c.startKhz, 470000);
    EXPECT_EQ(c.steps, 400);
    EXPECT_EQ(s->faults.offline.size(), 1);
}

TEST(SimScenario, BadFieldsAreNamedWithTheirProblem)
{
    // A case whose problem is empty must parse. Otherwise the error's field must equal `field`
    // exactly and its problem must contain `problem`.
    struct Case {
        QByteArray json;
        const char* field;
        const char* problem; // a part of the message
    };
    // Raster: 470.21 MHz is 470210 kHz, and 470210 / 25 = 18808.4, so it is refused, while 470200
    // / 25 = 18808 passes. The channel sits in group 1, which has two entries, so channel 3 is
    // outside 1..2. 475.0 lies inside the range from 470.0 with 400 steps; 485.0 does not. Flags
    // 100 is 64 + 32 + 4, so bit 2 is set. The address edits also change the fault entry, yet the
    // channel is the field named. The DUV-7 line is valid on its own, so the eq failure that
    // follows comes from eq alone.
    const Case cases[] = {
        {"{ not json", "", "not valid JSON"},
        {"[]", "(top level)", "must be an object"},
        {withReplaced("\"seed\": 3", "\"seed\": -3"), "seed", "whole number"},
        {withReplaced("\"seed\": 3", "\"sead\": 3"), "sead", "unknown field"},
        {withReplaced("\"DUV-8\"", "\"DUV-9\""), "units[0].model", "\"DUV-9\""},
        {withReplaced("\"810\"", "\"710\""), "units[0].modelCode", "beginning with \"8\""},
        {withReplaced("\"1.05\"", "\"105\""), "units[0].firmware", "like \"1.05\""},
        {withReplaced("\"steps\": 400", "\"steps\": 0"), "units[0].tuningRange.steps", "outside 1..65535"},
        {withReplaced("\"startMhz\": 470.0", "\"startMhz\": 300.0"), "units[0].tuningRange.startMhz", "400 MHz"},
        {withReplaced("[470.1, 470.2]", "[470.1, 470.21]"), "units[0].groups[0][1]", "25 kHz raster"},
        {withReplaced("[475.0]", "[485.0]"), "units[0].channels[0].groups (from the unit)", "outside the tuning range"},
        {withReplaced("[475.0]", "[]"), "units[0].channels[0].groups (from the unit)", "group 2 has 0 channels"},
        {withReplaced("\"address\": 5,", "\"address\": 65,"), "units[0].channels[0].address", "outside 1..64"},
        {withReplaced("\"address\": 5,", ""), "units[0].channels[0].address", "is missing"},
        {withReplaced("\"MIC\"", "\"MICROPHONE\""), "units[0].channels[0].name", "longer than 6"},
        {withReplaced("\"MIC\"", "\"M$C\""), "units[0].channels[0].name", "printable ASCII"},
        {withReplaced("\"squelch\": 2", "\"squelch\": 6"), "units[0].channels[0].squelch", "outside 0..5"},
        {withReplaced("\"channel\": 2", "\"channel\": 3"), "units[0].channels[0].channel", "outside 1..2"},
        {withReplaced("\"squelch\": 2", "\"squelch\": 2, \"calibration\": {\"aLow\": 0, \"aHigh\": 200, \"bLow\": 40, \"bHigh\": 200}"),
         "units[0].channels[0].calibration.aLow", "outside 1..255"},
        {withReplaced("\"squelch\": 2", "\"squelch\": 2, \"calibration\": {\"aLow\": 90, \"aHigh\": 80, \"bLow\": 40, \"bHigh\": 200}"),
         "units[0].channels[0].calibration.aHigh", "above aLow"},
        {withReplaced("\"squelch\": 2", "\"squelch\": 2, \"flags\": 100"), "units[0].channels[0].flags", "bit 2"},
        {withReplaced("\"squelch\": 2", "\"squelch\": 2, \"antenna\": \"c\""), "units[0].channels[0].antenna", "\"phase\""},
        {withReplaced("\"squelch\": 2", "\"squelch\": 2.5"), "units[0].channels[0].squelch", "whole number"},
        {withReplaced("\"squelch\": 2", "\"squelch\": \"2\""), "units[0].channels[0].squelch", "found a text"},
        {withReplaced("\"squelch\": 2", "\"squelch\": 2, \"transmitter\": {\"audio\": 7}"),
         "units[0].channels[0].transmitter.audio", "outside 0..6"},
        {withReplaced("\"DUV-8\", \"modelCode\": \"810\"", "\"DUV-7\", \"modelCode\": \"710\""), "", ""}, // valid
        {withReplaced("\"squelch\": 2}", "\"squelch\": 2, \"eq\": 3}").replace("\"DUV-8\", \"modelCode\": \"810\"", "\"DUV-7\", \"modelCode\": \"710\""),
         "units[0].channels[0].eq", "only a DUV-8"},
        {withReplaced("\"widthMhz\": 8", "\"widthMhz\": 9"), "tvStations[0].widthMhz", "outside 6..8"},
        {withReplaced("\"levelDbuv\": 30}]", "\"levelDbuv\": 30, \"color\": 1}]"), "carriers[0].color", "unknown field"},
        {withReplaced("\"address\": 5, \"atMs\"", "\"address\": 6, \"atMs\""), "faults.offline[0].address", "no channel has address 6"},
        {withReplaced("\"faults\": {", "\"faults\": {\"dropReplies\": 1.5, "), "faults.dropReplies", "outside 0..1"},
        {withReplaced("\"faults\": {", "\"faults\": {\"dropRepliesOf\": [5, 65], "), "faults.dropRepliesOf[1]", "address 1..64"},
        {withReplaced("\"channels\": [{\"address\"", "\"chanels\": [{\"address\""), "units[0].chanels", "unknown field"},
        {withReplaced("\"seed\": 3,", "\"seed\": 3, \"changes\": [{\"atMs\": 10, \"address\": 6, \"battery\": 1}],"),
         "changes[0].address", "no channel has address 6"},
        {withReplaced("\"seed\": 3,", "\"seed\": 3, \"changes\": [{\"atMs\": 10, \"address\": 5, \"battery\": 6}],"),
         "changes[0].battery", "outside 0..5"},
        {withReplaced("\"seed\": 3,", "\"seed\": 3, \"changes\": [{\"address\": 5, \"on\": false}],"),
         "changes[0].atMs", "is missing"},
        {withReplaced("\"seed\": 3,", "\"seed\": 3, \"changes\": [{\"atMs\": 1, \"address\": 5, \"rf\": 1}],"),
         "changes[0].rf", "unknown field"},
    };
    for (const Case& c : cases) {
        // On failure the whole JSON text of the case is printed.
        SCOPED_TRACE(c.json.toStdString());
        SimScenarioError err;
        const auto s = parseScenario(c.json, &err);
        if (QByteArray(c.problem).isEmpty()) {
            EXPECT_TRUE(s.has_value()) << err.message().toStdString();
            continue;
        }
        // ASSERT returns from the whole test, so the first case that wrongly parses ends the loop.
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(err.field.toStdString(), std::string(c.field));
        EXPECT_TRUE(err.problem.contains(QLatin1String(c.problem))) << err.problem.toStdString();
        // The message shown to the user must carry the field path, not only the problem text.
        EXPECT_TRUE(err.message().contains(err.field));
    }
}

TEST(SimScenario, DuplicateAddressesAndUnitSizesAreRefused)
{
    // A DUV-7 unit with addresses 5 and 6 is inserted ahead of the base unit. The base unit
    // becomes units[1], and its address 5 is the second use.
    const QByteArray twoUnits = withReplaced("\"units\": [{", R"("units": [{"model": "DUV-7", "tuningRange": {"startMhz": 470.0, "steps": 400},
        "groups": [[470.5]], "channels": [{"address": 5}, {"address": 6}]}, {)");
    SimScenarioError err;
    ASSERT_FALSE(parseScenario(twoUnits, &err).has_value());
    EXPECT_EQ(err.field, QStringLiteral("units[1].channels[0].address"));
    EXPECT_TRUE(err.problem.contains(QLatin1String("used twice")));

    // The base unit's one channel is replaced by three; a unit may hold 1, 2 or 4 channels, so the
    // channel list itself is named.
    const QByteArray three = withReplaced(R"("channels": [{"address": 5, "name": "MIC", "group": 1, "channel": 2, "squelch": 2}])",
                                          R"("channels": [{"address": 5}, {"address": 6}, {"address": 7}])");
    // err is reused; the second parse's field and problem are the ones checked.
    ASSERT_FALSE(parseScenario(three, &err).has_value());
    EXPECT_EQ(err.field, QStringLiteral("units[0].channels"));
    EXPECT_TRUE(err.problem.contains(QLatin1String("1, 2 or 4")));
}

// Numbers beyond a double, oversized files and lists, and long names get a
// short, clear refusal instead of ending the program or taking its memory.
TEST(SimScenario, HostileScenariosAreRefusedBriefly)
{
    const QByteArray longName(100000, 'x');
    struct Case {
        const char* what;
        QByteArray json;
        const char* problem;
    };
    // Joins n copies of `item` with commas. 1001 carriers and 201 TV stations are each one over
    // the limit in the message.
    const auto many = [](const char* item, int n) {
        QByteArray list;
        for (int i = 0; i < n; ++i)
            list += (i ? "," : "") + QByteArray(item);
        return list;
    };
    // 1e400 and -1e999 do not fit a double and must be refused as JSON errors. The 2 MiB name is
    // over the size limit. The 100000-character key and model must be quoted short enough for the
    // check below.
    const Case cases[] = {
        {"number too large", withReplaced("\"seed\": 3", "\"seed\": 1e400"), "not valid JSON"},
        {"number too large deep inside", withReplaced("\"levelDbuv\": 30}]", "\"levelDbuv\": -1e999}]"), "not valid JSON"},
        {"over the size limit", withReplaced("\"C\"", ("\"" + QByteArray(2 * 1024 * 1024, 'c') + "\"").constData()), "at most"},
        {"long unknown key", withReplaced("\"seed\": 3", ("\"" + longName + "\": 3").constData()), "unknown field"},
        // The parser's message quotes the token it was reading when it gave up.
        {"long key cut by a line end", withReplaced("\"seed\": 3", ("\"" + longName + "\n\": 3").constData()),
         "not valid JSON"},
        {"long model", withReplaced("\"DUV-8\"", ("\"" + longName + "\"").constData()), "must be"},
        {"too many carriers",
         withReplaced("\"carriers\": [{\"name\": \"C\", \"frequencyMhz\": 471.0, \"levelDbuv\": 30}]",
                      ("\"carriers\": [" + many(R"({"frequencyMhz": 471.0, "levelDbuv": 30})", 1001) + "]").constData()),
         "at most 1000"},
        {"too many TV stations",
         withReplaced("\"tvStations\": [{\"name\": \"T\", \"startMhz\": 472.0, \"widthMhz\": 8, \"levelDbuv\": 30}]",
                      ("\"tvStations\": [" + many(R"({"startMhz": 472.0, "levelDbuv": 30})", 201) + "]").constData()),
         "at most 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimScenarioError err;
        EXPECT_FALSE(parseScenario(c.json, &err).has_value());
        EXPECT_TRUE(err.problem.contains(QLatin1String(c.problem))) << err.message().left(300).toStdString();
        // The message must stay under 400 characters however long the bad input is; left(300)
        // keeps the failure output short as well.
        EXPECT_LT(err.message().size(), 400) << err.message().left(300).toStdString();
    }
    {
        // Of the text the parser last read, 80 characters are quoted.
        SimScenarioError err;
        // The key broken by a line end makes the JSON parse fail partway through the long token.
        EXPECT_FALSE(parseScenario(withReplaced("\"seed\": 3", ("\"" + longName + "\n\": 3").constData()), &err));
        // Both checks together: the quote is cut and marked with "...", and no run of 80 x's
        // survives.
        EXPECT_TRUE(err.problem.contains(QString(79, QLatin1Char('x')) + QStringLiteral("...")))
            << err.problem.toStdString();
        EXPECT_FALSE(err.problem.contains(QString(80, QLatin1Char('x'))));
    }

    // A file over the limit is refused before it is read whole.
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.json"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // resize makes a 64 MiB file without writing data, so the test is quick. Its zero bytes are
    // not JSON either, so the "at most" check is what shows the size limit was hit rather than a
    // parse error.
    ASSERT_TRUE(f.resize(64LL * 1024 * 1024));
    f.close();
    SimScenarioError err;
    EXPECT_FALSE(loadScenarioFile(big, &err).has_value());
    EXPECT_TRUE(err.message().contains(QLatin1String("at most"))) << err.message().toStdString();
}

TEST(SimScenario, MissingFileIsReported)
{
    SimScenarioError err;
    EXPECT_FALSE(loadScenarioFile(QStringLiteral("/nonexistent/orvane/scenario.json"), &err).has_value());
    // The message names the path that could not be read.
    EXPECT_TRUE(err.message().contains(QLatin1String("cannot read /nonexistent/orvane/scenario.json")));
}

TEST(SimScenario, TimedChangesAreReadInTimeOrder)
{
    SimScenarioError err;
    // The changes are given as 9000, 2000, 5000 and must come back sorted as 2000, 5000, 9000.
    const auto s = parseScenario(withReplaced("\"seed\": 3,", R"("seed": 3, "changes": [
        {"atMs": 9000, "address": 5, "on": true},
        {"atMs": 2000, "address": 5, "battery": 1, "levelDbuv": 12.5, "mute": true, "audio": 2},
        {"atMs": 5000, "address": 5, "on": false}],)"),
                                 &err);
    ASSERT_TRUE(s.has_value()) << err.message().toStdString();
    ASSERT_EQ(s->changes.size(), 3);
    EXPECT_EQ(s->changes[0].atMs, 2000);
    EXPECT_EQ(s->changes[0].battery, 1);
    EXPECT_EQ(s->changes[0].levelDbuv, 12.5);
    EXPECT_EQ(s->changes[0].mute, true);
    EXPECT_EQ(s->changes[0].audio, 2);
    // A setting a change does not give stays an empty optional rather than a default value.
    EXPECT_FALSE(s->changes[0].on.has_value());
    EXPECT_EQ(s->changes[1].on, false);
    EXPECT_FALSE(s->changes[1].battery.has_value());
    EXPECT_EQ(s->changes[2].atMs, 9000);
}

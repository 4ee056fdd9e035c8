// Seeded random and mutated scenario texts: a scenario loads or is refused
// with a short message naming the problem; nothing throws or aborts.

#include "sim/sim_scenario.h"

#include "support/random_inputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orvane::sim;

namespace {

// Builds the seed texts for mutation: the built-in scenario first, so the list is never empty,
// then every readable .json file in sim/scenarios, which is found relative to this source file's
// compile-time path.
QList<QByteArray> shippedScenarios()
{
    QList<QByteArray> out{defaultScenarioJson()};
    // tests/sim/this file -> sim/scenarios/
    const QDir folder(QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../sim/scenarios")));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile f(folder.filePath(name));
        // A file that cannot be opened is skipped without failing the test.
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll();
    }
    return out;
}

TEST(RandomInput, ScenarioLoadsOrIsRefusedBriefly)
{
    // The test runs 3000 inputs derived from the seeds and hands the JSON punctuation characters
    // to the generator along with them.
    orvane::test::forEachRandomInput(shippedScenarios(), "{}[]\":,", 3000, [](const QByteArray& input) {
        SimScenarioError err;
        const auto s = parseScenario(input, &err);
        // A refused text must name its problem and keep the whole message under 500 characters; a
        // failure prints only the first 300.
        if (!s) {
            EXPECT_FALSE(err.problem.isEmpty());
            EXPECT_LT(err.message().size(), 500) << err.message().left(300).toStdString();
            return;
        }
        // An accepted text must already meet the limits: 1, 2 or 4 channels per unit, addresses 1
        // to 64, and names of at most six characters.
        for (const SimUnitConfig& u : s->units) {
            EXPECT_TRUE(u.channels.size() == 1 || u.channels.size() == 2 || u.channels.size() == 4);
            for (const SimChannelConfig& c : u.channels) {
                EXPECT_GE(c.address, 1);
                EXPECT_LE(c.address, 64);
                EXPECT_LE(c.name.size(), 6);
            }
        }
    });
}

} // namespace

// Seeded random and mutated TV channel tables: any text gives a table whose
// rows all hold whole numbers above 0, and a look-up answers 0 or one of them.

#include "models/tv_channel_table.h"

#include "support/random_inputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>


namespace {

QList<QByteArray> packagedTables()
{
    QList<QByteArray> out;
    // tests/models/this file -> assets/tv_channels/
    const QDir folder(QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../assets/tv_channels")));
    for (const QString& name : folder.entryList({QStringLiteral("*.csv")}, QDir::Files)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll().left(600); // a few dozen rows each keeps the cases quick
    }
    out << QByteArray("Channel\tStart (MHz)\tEnd (MHz)\r\n\"2\"\t54\t60\r\n\"3\"\"\"\t60\t66\r\n");
    return out;
}

TEST(RandomInput, TvChannelTableKeepsOnlyWholeRows)
{
    orvane::test::forEachRandomInput(packagedTables(), "\t\r\n\"", 3000, [](const QByteArray& input) {
        const TvChannelTable table(TvChannelTable::parseRows(QString::fromUtf8(input)));
        for (const ChannelRange& r : table.ranges) {
            EXPECT_GT(r.channel, 0);
            EXPECT_GT(r.startMhz, 0);
            EXPECT_GT(r.endMhz, 0);
        }
        for (double mhz : {-1.0, 0.0, 54.0, 59.5, 470.0}) {
            const int channel = table.queryChannel(mhz);
            if (channel == 0)
                continue;
            const ChannelRange* r = table.rangeAt(mhz);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->channel, channel);
        }
    });
}

} // namespace

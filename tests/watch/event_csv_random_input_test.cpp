// Seeded random and mutated event day files: the reader takes whole lines
// only, and every event it reads is written as one line that reads back to
// the same event.

#include "watch/event_log.h"

#include "support/random_inputs.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomInput, EventCsvReadsWholeLinesThatWriteBackTheSame)
{
    const QList<QByteArray> examples{
        "time,address,name,event,value\n"
        "2026-12-17T09:30:00.045+01:00,07,VOX 1,battery low,1 blocks\n"
        "2026-07-02T00:00:00.000+02:00,12,\"A,B\",RF drop-out,3.5 dBuV\n",
        "2026-12-17T09:30:00.999+01:00,31,\"say \"\"hi\"\"\",name,\"x\ny\"\r\n"
        "2026-12-17T09:30:01.000+01:00,05,'=CMD(,name,'@SUM(\n",
        "2026-12-17T09:30:01.000Z,06,'+1+1,offline,'-5\n",
    };
    orvane::test::forEachRandomInput(examples, ",\"\n\r'=-", 3000, [](const QByteArray& input) {
        qsizetype used = 0;
        const std::vector<WatchEvent> events = event_csv::parse(input, &used);
        ASSERT_GE(used, 0);
        ASSERT_LE(used, input.size());
        if (used > 0) {
            EXPECT_EQ(input[used - 1], '\n') << "only whole lines are taken";
        }
        for (const WatchEvent& e : events) {
            const QByteArray line = event_csv::line(e);
            EXPECT_TRUE(line.endsWith('\n'));
            const std::vector<WatchEvent> back = event_csv::parse(line);
            ASSERT_EQ(back.size(), 1u) << line.toStdString();
            EXPECT_EQ(back.front(), e) << line.toStdString();
        }
    });
}

} // namespace

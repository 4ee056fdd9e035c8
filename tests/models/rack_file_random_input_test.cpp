// Seeded random and mutated rack files: the loader either refuses with a
// reason or gives racks that write back to bytes it reads again unchanged.

#include "models/rack_file.h"

#include "support/random_inputs.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomInput, RackFileRefusesWithAReasonOrReadsBackItsOwnWriting)
{
    const QList<QByteArray> examples{
        "[]",
        R"([{"name":"RACK1","receivers":[{"name":"RX1","channelType":2,"address_list":[5,0]}]}])",
        R"([{"name":"A","receivers":[{"name":"RX1","channelType":4,"address_list":[1,2,3,4]}]},)"
        R"({"name":"B","receivers":[{"name":"RX1","channelType":1,"address_list":[64]}]}])",
        R"([{"name":"a\"b\\c\u00fc\ud83c\udfa4","receivers":[{"name":"X","channelType":0,"address_list":[]}]}])",
    };
    orvane::test::forEachRandomInput(examples, "{}[]\":,\\", 3000, [](const QByteArray& input) {
        const RackFile::Decoded decoded = RackFile::decode(input);
        if (!decoded.racks) {
            EXPECT_FALSE(decoded.error.isEmpty()) << "a refusal says why";
            return;
        }
        const QByteArray written = RackFile::encode(*decoded.racks);
        const RackFile::Decoded again = RackFile::decode(written);
        ASSERT_TRUE(again.racks) << "its own writing is refused: " << again.error.toStdString();
        EXPECT_EQ(RackFile::encode(*again.racks), written);
    });
}

} // namespace

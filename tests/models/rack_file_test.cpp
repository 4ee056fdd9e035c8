// The rack configuration file byte for byte, and the reasons a file is refused.

#include "models/rack_file.h"

#include <gtest/gtest.h>

namespace {

struct ReceiverSpec {
    QString name;
    int channelType;
    std::vector<std::int64_t> addresses;
};
struct RackSpec {
    QString name;
    std::vector<ReceiverSpec> receivers;
};

// Turns the specs into a RackList in the given order: each rack is created with its name, each
// receiver is added with its channel type, and address i is put into slot i.
RackList build(const std::vector<RackSpec>& specs)
{
    RackList racks;
    for (const auto& s : specs) {
        auto rack = std::make_shared<Rack>(s.name);
        for (const auto& r : s.receivers) {
            auto receiver = rack->addReceiver(r.name, r.channelType);
            for (size_t i = 0; i < r.addresses.size(); ++i)
                receiver->setChannel(static_cast<int>(i), r.addresses[i]);
        }
        racks.push_back(rack);
    }
    return racks;
}

TEST(RackFile, EncodesByteForByte)
{
    const struct {
        const char* what;
        std::vector<RackSpec> racks;
        QByteArray bytes;
    } cases[] = {
        {"empty arrangement", {}, "[]"},
        {"empty rack", {{"RACK1", {}}}, R"([{"name":"RACK1","receivers":[]}])"},
        {"two slots, one empty",
         {{"RACK1", {{"RX1", 2, {5, 0}}}}},
         R"([{"name":"RACK1","receivers":[{"name":"RX1","channelType":2,"address_list":[5,0]}]}])"},
        {"types 4 and 1 in two racks",
         {{"A", {{"RX1", 4, {1, 2, 3, 4}}}}, {"B", {{"RX1", 1, {64}}}}},
         R"([{"name":"A","receivers":[{"name":"RX1","channelType":4,"address_list":[1,2,3,4]}]},)"
         R"({"name":"B","receivers":[{"name":"RX1","channelType":1,"address_list":[64]}]}])"},
        {"non-ASCII kept as UTF-8",
         {{QStringLiteral("B\u00fchne \u821e\u53f0 \U0001F3A4"), {}}},
         QByteArray(R"([{"name":")") + QStringLiteral("B\u00fchne \u821e\u53f0 \U0001F3A4").toUtf8() +
             R"(","receivers":[]}])"},
        {"escapes", {{QStringLiteral("a\"b\\c/d\te\nf\x01"), {}}},
         R"([{"name":"a\"b\\c/d\te\nf\u0001","receivers":[]}])"},
        {"stray addresses written back unchanged",
         {{"R", {{"RX1", 2, {-3, 5000000000}}}}},
         R"([{"name":"R","receivers":[{"name":"RX1","channelType":2,"address_list":[-3,5000000000]}]}])"},
    };
    // Every case is also decoded and encoded again, so the bytes encode writes must be bytes
    // decode accepts and maps back to the same racks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray encoded = RackFile::encode(build(c.racks));
        EXPECT_EQ(encoded, c.bytes);
        // What is written reads back to the same bytes.
        const auto decoded = RackFile::decode(encoded);
        ASSERT_TRUE(decoded.racks) << decoded.error.toStdString();
        EXPECT_EQ(RackFile::encode(*decoded.racks), c.bytes);
    }
}

TEST(RackFile, ReadsWhatTheRulesAllow)
{
    // Inputs decode accepts though encode never writes them, each with the canonical bytes it
    // re-encodes to: name before receivers, no spaces and unknown keys dropped. The address list
    // is cut or padded with 0 to the number of slots, which equals channelType in every case
    // shown. Entries past the last slot are not even type-checked, so "junk" and {} pass.
    const struct {
        const char* what;
        QByteArray in;
        QByteArray reencoded;
    } cases[] = {
        {"spacing and key order are free", R"( [ { "receivers" : [ ], "name" : "R" } ] )",
         R"([{"name":"R","receivers":[]}])"},
        {"extra addresses are ignored unread",
         R"([{"name":"R","receivers":[{"name":"X","channelType":1,"address_list":[7,"junk",{}]}]}])",
         R"([{"name":"R","receivers":[{"name":"X","channelType":1,"address_list":[7]}]}])"},
        {"a short list leaves empty slots",
         R"([{"name":"R","receivers":[{"name":"X","channelType":4,"address_list":[9]}]}])",
         R"([{"name":"R","receivers":[{"name":"X","channelType":4,"address_list":[9,0,0,0]}]}])"},
        {"unknown keys are ignored",
         R"([{"name":"R","colour":1,"receivers":[{"name":"X","Name":"Y","channelType":0,"address_list":[]}]}])",
         R"([{"name":"R","receivers":[{"name":"X","channelType":0,"address_list":[]}]}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = RackFile::decode(c.in);
        ASSERT_TRUE(decoded.racks) << decoded.error.toStdString();
        EXPECT_EQ(RackFile::encode(*decoded.racks), c.reencoded);
    }
}

TEST(RackFile, RefusesWhatIsNotAnArrangement)
{
    // A valid receiver; inRack wraps one receiver text in a single rack named R, so each case
    // below breaks one rule of a file that otherwise loads, as the check after the loop confirms.
    const QByteArray rx = R"({"name":"X","channelType":2,"address_list":[1,2]})";
    auto inRack = [](const QByteArray& receiver) {
        return QByteArray(R"([{"name":"R","receivers":[)") + receiver + "]}]";
    };
    // Wrong JSON types at each level, missing keys, a channelType that is not a small non-negative
    // integer (4.0 is refused even though its value is whole), an address that is fractional, a
    // string or beyond 64 bits, invalid UTF-8, and text cut short or followed by garbage.
    const struct {
        const char* what;
        QByteArray in;
    } cases[] = {
        {"empty file", ""},
        {"not JSON", "rack list"},
        {"top level object", R"({"name":"R","receivers":[]})"},
        {"rack not an object", "[1]"},
        {"rack name missing", R"([{"receivers":[]}])"},
        {"rack name a number", R"([{"name":1,"receivers":[]}])"},
        {"receivers missing", R"([{"name":"R"}])"},
        {"receivers an object", R"([{"name":"R","receivers":{}}])"},
        {"receiver not an object", inRack("[]")},
        {"channelType a string", inRack(R"({"name":"X","channelType":"2","address_list":[]})")},
        {"channelType 4.0", inRack(R"({"name":"X","channelType":4.0,"address_list":[]})")},
        {"channelType 1000", inRack(R"({"name":"X","channelType":1000,"address_list":[]})")},
        {"channelType -1", inRack(R"({"name":"X","channelType":-1,"address_list":[]})")},
        {"channelType missing", inRack(R"({"name":"X","address_list":[]})")},
        {"address_list missing", inRack(R"({"name":"X","channelType":2})")},
        {"address_list an object", inRack(R"({"name":"X","channelType":2,"address_list":{}})")},
        {"address a string", inRack(R"({"name":"X","channelType":2,"address_list":[1,"2"]})")},
        {"address 1.5", inRack(R"({"name":"X","channelType":2,"address_list":[1.5,2]})")},
        {"address beyond 64 bits", inRack(R"({"name":"X","channelType":1,"address_list":[18446744073709551615]})")},
        {"invalid UTF-8 in a name", QByteArray("[{\"name\":\"R\xff\xfe\",\"receivers\":[]}]")},
        {"truncated", inRack(rx).left(30)},
        {"trailing garbage", inRack(rx) + "x"},
    };
    // A refusal must give no racks at all and must carry a non-empty reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = RackFile::decode(c.in);
        EXPECT_FALSE(decoded.racks);
        EXPECT_FALSE(decoded.error.isEmpty());
    }
    EXPECT_TRUE(RackFile::decode(inRack(rx)).racks) << "the well-formed base of the cases above loads";
}

} // namespace

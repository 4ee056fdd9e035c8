// Seeded random and mutated pending files of the show recording: the reader
// never fails on them, takes whole records only, and what it takes reads the
// same from the bytes it called valid.

#include "watch/show_pending_file.h"

#include "support/random_inputs.h"

#include <gtest/gtest.h>

namespace {

show_record::Packed packed(int address, qint64 t, int value)
{
    return {t, address, quint8(value), quint8(value + 3), quint8(value % 256)};
}

TEST(RandomInput, PendingFileReadsWholeRecordsOnly)
{
    constexpr qint64 kT = 1'780'000'000'000;
    std::vector<show_record::Packed> a, b, c;
    for (int i = 0; i < 12; ++i) {
        a.push_back(packed(1 + i % 3, kT + i * 37, 40 + i));
        b.push_back(packed(63, kT + 1000 - i * 500, i)); // a clock step back
    }
    c.push_back(packed(7, kT + 300'000, 255));
    const QList<QByteArray> examples{
        ShowPendingFile::header(1) + ShowPendingFile::encodeRecord(a),
        ShowPendingFile::header(42) + ShowPendingFile::encodeRecord(a) + ShowPendingFile::encodeRecord(b),
        ShowPendingFile::header(3) + ShowPendingFile::encodeRecord(c) + ShowPendingFile::encodeRecord(a),
    };
    {
        const auto whole = ShowPendingFile::parse(examples[1]);
        EXPECT_FALSE(whole.damaged);
        EXPECT_EQ(whole.generation, 42);
        // A record keeps each channel's order and groups the channels.
        std::vector<show_record::Packed> both;
        for (int address : {1, 2, 3})
            for (const auto& s : a)
                if (s.address == address)
                    both.push_back(s);
        both.insert(both.end(), b.begin(), b.end());
        EXPECT_TRUE(whole.samples == both);
        EXPECT_EQ(whole.validBytes, examples[1].size());
    }
    orvane::test::forEachRandomInput(examples, QByteArray("OrvPend1\x00\x01\x80\xff", 12), 3000, [](const QByteArray& input) {
        const auto got = ShowPendingFile::parse(input);
        ASSERT_GE(got.validBytes, 0);
        ASSERT_LE(got.validBytes, input.size());
        if (got.generation == 0) {
            EXPECT_TRUE(got.samples.empty());
            return;
        }
        // The valid bytes alone read the same, undamaged.
        const auto again = ShowPendingFile::parse(input.left(got.validBytes));
        EXPECT_FALSE(again.damaged);
        EXPECT_EQ(again.generation, got.generation);
        EXPECT_TRUE(again.samples == got.samples);
        EXPECT_EQ(again.validBytes, got.validBytes);
    });
}

} // namespace

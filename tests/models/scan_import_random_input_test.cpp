// Seeded random and mutated scan files: the import either refuses with a
// reason or gives spots that are ascending, each frequency once, inside the
// band a receiver tunes and finite; a file read as a stream gives the same.

#include "models/scan_import.h"

#include "support/random_inputs.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <cmath>

namespace {

TEST(RandomInput, ScanImportRefusesWithAReasonOrReadsOrderedSpots)
{
    const QList<QByteArray> examples{
        "470.000,-95.5\r\n470.025,-60.0\r\n470.050,-99.0\r\n",
        "frequency_mhz,level_dbuv,level_dbm\r\n470.000,12.5,-94.5\r\n470.025,50.0,-57.0\r\n",
        "Receiver;\r\nDate/Time;2026-12-17T09:30:00\r\nRFUnit;dBm\r\nScanName;'=x\r\n"
        "Frequency Range [kHz];470000;470025;25\r\nFrequency;RF level (%);RF level\r\n"
        "470000;10;-95.5\r\n470025;40;-60.0\r\n",
        "MHz\tdBuV\n470,5\t12\n470,525\t30\n",
        "606.000 20.0\n606.025 21.0\n606.000 99.0\n",
    };
    orvane::test::forEachRandomInput(examples, ",;\t\r\n.-", 3000, [](const QByteArray& input) {
        const ScanImport::Outcome read = ScanImport::fromBytes(input);
        QByteArray bytes = input;
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        const ScanImport::Outcome streamed = ScanImport::fromDevice(device);
        EXPECT_EQ(streamed.scan.has_value(), read.scan.has_value());
        if (streamed.scan && read.scan) {
            EXPECT_EQ(streamed.scan->spots, read.scan->spots) << "a file reads as its bytes do";
        }
        if (!read.scan) {
            EXPECT_FALSE(read.error.isEmpty()) << "a refusal says why";
            return;
        }
        const std::vector<QPointF>& spots = read.scan->spots;
        ASSERT_FALSE(spots.empty());
        EXPECT_FALSE(read.scan->message.isEmpty());
        long long last = -1;
        for (const QPointF& p : spots) {
            const long long khz = std::llround(p.x() * 1000);
            EXPECT_GT(khz, last) << "ascending, each frequency once";
            EXPECT_GE(p.x(), 1.0);
            EXPECT_LE(p.x(), 10000.0);
            EXPECT_TRUE(std::isfinite(p.y()));
            last = khz;
        }
    });
}

} // namespace

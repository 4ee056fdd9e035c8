// Any bytes as a scan file: refused with a reason, or read into spots that
// are ascending, each frequency once, inside the band a receiver tunes and
// finite; the same bytes read from a device give the same scan.
#include "models/scan_import.h"

#include <QBuffer>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const ScanImport::Outcome read = ScanImport::fromBytes(input);
    if (!read.scan) {
        if (read.error.isEmpty())
            std::abort();
        return 0;
    }
    const std::vector<QPointF>& spots = read.scan->spots;
    if (spots.empty() || read.scan->message.isEmpty())
        std::abort();
    long long last = -1;
    for (const QPointF& p : spots) {
        const long long khz = std::llround(p.x() * 1000);
        if (khz <= last || p.x() < 1.0 || p.x() > 10000.0 || !std::isfinite(p.y()))
            std::abort();
        last = khz;
    }
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    const ScanImport::Outcome again = ScanImport::fromDevice(device);
    if (!again.scan || again.scan->spots != spots)
        std::abort();
    return 0;
}

// Any bytes as a rack file: refused with a reason, or read into racks whose
// writing reads back to the same bytes.
#include "models/rack_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const RackFile::Decoded decoded = RackFile::decode(input);
    if (!decoded.racks) {
        if (decoded.error.isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray written = RackFile::encode(*decoded.racks);
    const RackFile::Decoded again = RackFile::decode(written);
    if (!again.racks || RackFile::encode(*again.racks) != written)
        std::abort();
    return 0;
}

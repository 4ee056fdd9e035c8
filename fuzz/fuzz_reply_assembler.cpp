// Any bytes, in chunks, into the reply assembler of one exchange.
#include "vorel_connect/vorel_command.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the chunk size, the rest is the line.
    if (size < 1)
        return 0;
    const size_t chunk = 1 + data[0] % 16;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    VorelCommand cmd(QStringLiteral("%01A\r"), 80);
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(chunk)) {
        if (cmd.handleRecvData(bytes.mid(at, qsizetype(chunk)))) {
            // A match always carries our address.
            if (!cmd.received.startsWith(QLatin1String("$01")))
                std::abort();
            break;
        }
    }
    return 0;
}

// Any bytes as an event day file: the reader takes whole lines only (what it
// used ends at a line end), and every event it reads is written by the
// writer as one line that reads back to the same event.
#include "watch/event_log.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype used = 0;
    const std::vector<WatchEvent> events = event_csv::parse(input, &used);
    if (used < 0 || used > input.size() || (used > 0 && input[used - 1] != '\n'))
        std::abort();
    for (const WatchEvent& e : events) {
        const QByteArray line = event_csv::line(e);
        if (!line.endsWith('\n'))
            std::abort();
        const std::vector<WatchEvent> back = event_csv::parse(line);
        if (back.size() != 1 || back.front() != e)
            std::abort();
    }
    return 0;
}

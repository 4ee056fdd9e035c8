// Any arguments (one per line) as the command line: a run or a clear exit.
#include "utils/app_options.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList args{QStringLiteral("orvane")};
    for (const QByteArray& a : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n'))
        args << QString::fromUtf8(a);
    const AppOptionsResult r = parseAppOptions(args);
    if (r.action == AppOptionsResult::Action::exit && ((r.exitCode != 0 && r.exitCode != 2) || r.output.trimmed().isEmpty()))
        std::abort();
    return 0;
}

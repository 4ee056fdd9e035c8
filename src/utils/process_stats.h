#pragma once

// This process's own resource figures, read from /proc and the system clocks
// (0 where there are none): for the benchmarks and the fault soak.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__unix__)
#include <time.h>
#endif

namespace orvane {

// Resident set in MiB.
inline double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Heap bytes the program holds (allocated and not yet freed), in MiB: unlike
// the resident set, free memory the allocator keeps for reuse is not counted.
inline double heapInUseMiB()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

// Processor time used so far, in seconds: by the whole process, or by the
// calling thread.
#if defined(__unix__)
namespace detail {
inline double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace detail

inline double processCpuSeconds() { return detail::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double threadCpuSeconds() { return detail::cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
#else
inline double processCpuSeconds() { return 0; }
inline double threadCpuSeconds() { return 0; }
#endif

// Open file descriptors.
inline int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace orvane

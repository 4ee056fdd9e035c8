// Preloaded into the serial end-to-end test only: a pseudo-terminal has no
// modem-control lines, and libserialport gives up on a port whose TIOCM*
// ioctls fail. Where the real call says "not for this device", answer as a
// line with no signals set would. Every other call passes straight through.
#include <dlfcn.h>
#include <cerrno>
#include <cstdarg>
#include <sys/ioctl.h>

using IoctlFn = int (*)(int, unsigned long, ...);

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    static IoctlFn real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const int r = real(fd, request, arg);
    if (r == -1 && (errno == ENOTTY || errno == EINVAL)
        && (request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)) {
        if (request == TIOCMGET && arg)
            *static_cast<int*>(arg) = 0;
        errno = 0;
        return 0;
    }
    return r;
}

/*
 * Implements TerminationSignals. On Unix a signal handler writes one byte per signal into a socket
 * pair watched by a QSocketNotifier, and onReadable turns each byte back into a requested signal.
 * On Windows a console control handler queues the signal onto the application's event loop and,
 * for close, log-off and shut-down, blocks until shutdownFinished sets an event. The socket pair,
 * the instance pointer and the event are process-wide.
 */
#include "app/termination_signals.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Read end [0] is watched by the notifier, write end [1] is non-blocking and written by the
// handler; both are -1 until the first instance creates them.
int gPipe[2] = {-1, -1};

void onSignal(int number)
{
    // errno is saved and restored so that the interrupted code sees it unchanged.
    const int saved = errno;
    // 'i' for SIGINT, 't' for any other signal; onReadable maps them back.
    const char byte = number == SIGINT ? 'i' : 't';
    // A full pipe already holds a pending request; nothing is lost by dropping this one.
    [[maybe_unused]] const auto n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}
#endif

#ifdef Q_OS_WIN
QPointer<TerminationSignals> gInstance;
HANDLE gFinished = nullptr;

BOOL WINAPI onConsoleEvent(DWORD type)
{
    const auto kind = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? TerminationSignals::Kind::interrupt
                                                                        : TerminationSignals::Kind::terminate;
    // Other event types return FALSE and are left to the next handler.
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // Queued onto the application object, requested is emitted on the event loop, not on the
    // thread the handler runs on; gInstance is checked there in case the object is gone.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [kind] {
        if (gInstance)
            emit gInstance->requested(kind);
    }, Qt::QueuedConnection);
    // For Ctrl+C and Ctrl+Break the process goes on, so there is nothing to wait for.
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    // The process ends when this returns: give the release of the receivers
    // its time (Windows allows about 5 s for a console close).
    if (gFinished)
        WaitForSingleObject(gFinished, 4500);
    return TRUE;
}
#endif

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    // The socket pair is made once per process; if that fails the object has no notifier and
    // _installed stays false.
    if (gPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0)
        return;
    ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
    _notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed only when both signals got the handler.
    _installed = ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
#elif defined(Q_OS_WIN)
    gInstance = this;
    // Manual-reset and unsignalled, so once set it stays set for every later wait.
    if (!gFinished)
        gFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    _installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (_installed) {
        // Restores the default dispositions, so a later signal ends the process again.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
#elif defined(Q_OS_WIN)
    if (_installed)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    // Releases a waiting console handler when the object is destroyed.
    shutdownFinished();
#endif
}

void TerminationSignals::shutdownFinished()
{
#ifdef Q_OS_WIN
    if (gFinished)
        SetEvent(gFinished);
#endif
}

void TerminationSignals::onReadable()
{
#ifdef Q_OS_UNIX
    char buffer[16];
    // Reads up to 16 pending bytes per wakeup and emits requested once per byte; a failed read
    // returns n <= 0 and emits nothing.
    const auto n = ::read(gPipe[0], buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i)
        emit requested(buffer[i] == 'i' ? Kind::interrupt : Kind::terminate);
#endif
}

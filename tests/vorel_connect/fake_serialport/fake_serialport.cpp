// A stand-in for libserialport, loaded by the console through LIBSERIALPORT_PATH
// in tests. Each port is one end of a socket pair; the test holds the other end
// (the "receivers") and can make a port busy, pull it (unplug) or make listing fail.
// Exports the libserialport calls the console uses plus a few fake_sp_* controls.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct PortState
{
    bool open = false;
    bool busy = false;
    int openErrno = 0; // sp_open fails with this OS error (EACCES: no permission)
    bool unplugged = false;
    int fd = -1;   // console side
    int peer = -1; // test side
    int baud = 0, bits = 0, parity = -1, stopbits = 0, flow = -1;
    int opens = 0;
};

// Never destroyed: a reader thread still winding down when the program ends may
// close its port after this library's static objects would have gone.
std::mutex& m = *new std::mutex;
std::vector<std::string>& listed = *new std::vector<std::string>;
std::map<std::string, PortState>& ports = *new std::map<std::string, PortState>;
bool listFails = false;
// Order stamps of the reader's calls, to tell when a read chunk has been handed on.
long stamp = 0;
long lastReadStamp = 0;
long lastWaitStamp = 0;
// The reader, once woken by bytes, is held this long before it returns (a worker
// thread descheduled on a loaded machine).
int holdReaderMs = 0;

} // namespace

struct sp_port
{
    char* name;
    char* description;
};

struct sp_port_config
{
    int baud = -1, bits = -1, parity = -1, stopbits = -1, flow = -1;
};

struct sp_event_set
{
    std::vector<const sp_port*> ports;
};

static sp_port* newPort(const std::string& name)
{
    auto* p = new sp_port;
    p->name = strdup(name.c_str());
    p->description = strdup(("Fake port " + name).c_str());
    return p;
}

static int fail(int err)
{
    errno = err;
    return -2; // SP_ERR_FAIL
}

// ---- controls for the tests ----

FAKE_API void fake_sp_reset()
{
    std::lock_guard l(m);
    for (auto& [name, st] : ports) {
        if (st.peer >= 0)
            ::close(st.peer);
        st.peer = -1;
    }
    listed.clear();
    ports.clear();
    listFails = false;
    stamp = lastReadStamp = lastWaitStamp = 0;
    holdReaderMs = 0;
}

// The next wait that is woken by received bytes returns only `ms` later.
FAKE_API void fake_sp_hold_reader(int ms)
{
    std::lock_guard l(m);
    holdReaderMs = ms;
}

// True once a reader has read bytes and then gone back to waiting: the chunk it
// read is on its way to the UI thread.
FAKE_API int fake_sp_waiting_after_read()
{
    std::lock_guard l(m);
    return lastReadStamp > 0 && lastWaitStamp > lastReadStamp;
}

FAKE_API void fake_sp_add_port(const char* name)
{
    std::lock_guard l(m);
    listed.emplace_back(name);
    ports[name];
}

FAKE_API void fake_sp_set_list_fails(int fails)
{
    std::lock_guard l(m);
    listFails = fails != 0;
}

FAKE_API void fake_sp_set_busy(const char* name, int busy)
{
    std::lock_guard l(m);
    ports[name].busy = busy != 0;
}

FAKE_API void fake_sp_set_open_error(const char* name, int code)
{
    std::lock_guard l(m);
    ports[name].openErrno = code;
}

// The test's end of an open port, or -1.
FAKE_API int fake_sp_peer_fd(const char* name)
{
    std::lock_guard l(m);
    auto it = ports.find(name);
    return it == ports.end() || !it->second.open ? -1 : it->second.peer;
}

FAKE_API int fake_sp_is_open(const char* name)
{
    std::lock_guard l(m);
    auto it = ports.find(name);
    return it != ports.end() && it->second.open;
}

FAKE_API int fake_sp_open_count(const char* name)
{
    std::lock_guard l(m);
    auto it = ports.find(name);
    return it == ports.end() ? 0 : it->second.opens;
}

// baud, bits, parity, stop bits, flow control as last applied.
FAKE_API void fake_sp_config(const char* name, int* out5)
{
    std::lock_guard l(m);
    const PortState& st = ports[name];
    out5[0] = st.baud;
    out5[1] = st.bits;
    out5[2] = st.parity;
    out5[3] = st.stopbits;
    out5[4] = st.flow;
}

// The adapter is pulled: the port reports an I/O error from now on.
FAKE_API void fake_sp_unplug(const char* name)
{
    std::lock_guard l(m);
    PortState& st = ports[name];
    st.unplugged = true;
    if (st.peer >= 0)
        ::shutdown(st.peer, SHUT_RDWR); // wakes a waiting reader
}

// ---- the libserialport calls ----

FAKE_API int sp_list_ports(sp_port*** list)
{
    std::lock_guard l(m);
    if (listFails)
        return fail(EIO);
    auto** arr = static_cast<sp_port**>(calloc(listed.size() + 1, sizeof(sp_port*)));
    for (size_t i = 0; i < listed.size(); ++i)
        arr[i] = newPort(listed[i]);
    *list = arr;
    return 0;
}

FAKE_API void sp_free_port(sp_port* port)
{
    if (!port)
        return;
    free(port->name);
    free(port->description);
    delete port;
}

FAKE_API void sp_free_port_list(sp_port** list)
{
    for (sp_port** p = list; *p; ++p)
        sp_free_port(*p);
    free(list);
}

FAKE_API char* sp_get_port_name(const sp_port* port) { return port->name; }
FAKE_API char* sp_get_port_description(const sp_port* port) { return port->description; }

FAKE_API int sp_get_port_by_name(const char* name, sp_port** out)
{
    std::lock_guard l(m);
    if (ports.find(name) == ports.end())
        return fail(ENOENT);
    *out = newPort(name);
    return 0;
}

FAKE_API int sp_open(sp_port* port, int mode)
{
    std::lock_guard l(m);
    PortState& st = ports[port->name];
    if (mode != 3)
        return -1; // SP_ERR_ARG
    if (st.openErrno != 0)
        return fail(st.openErrno);
    if (st.busy || st.open)
        return fail(EBUSY);
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return fail(errno);
    ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
    st.fd = sv[0];
    st.peer = sv[1];
    st.open = true;
    st.unplugged = false;
    ++st.opens;
    return 0;
}

FAKE_API int sp_close(sp_port* port)
{
    std::lock_guard l(m);
    PortState& st = ports[port->name];
    if (!st.open)
        return -1;
    ::close(st.fd);
    st.fd = -1;
    st.open = false;
    // The test's end stays readable until it sees EOF; it closes it itself.
    return 0;
}

FAKE_API int sp_new_config(sp_port_config** cfg)
{
    *cfg = new sp_port_config;
    return 0;
}
FAKE_API void sp_free_config(sp_port_config* cfg) { delete cfg; }
FAKE_API int sp_set_config_baudrate(sp_port_config* c, int v) { c->baud = v; return 0; }
FAKE_API int sp_set_config_bits(sp_port_config* c, int v) { c->bits = v; return 0; }
FAKE_API int sp_set_config_parity(sp_port_config* c, int v) { c->parity = v; return 0; }
FAKE_API int sp_set_config_stopbits(sp_port_config* c, int v) { c->stopbits = v; return 0; }
FAKE_API int sp_set_config_flowcontrol(sp_port_config* c, int v) { c->flow = v; return 0; }

FAKE_API int sp_set_config(sp_port* port, const sp_port_config* c)
{
    std::lock_guard l(m);
    PortState& st = ports[port->name];
    if (!st.open)
        return -1;
    st.baud = c->baud;
    st.bits = c->bits;
    st.parity = c->parity;
    st.stopbits = c->stopbits;
    st.flow = c->flow;
    return 0;
}

static int fdOf(const sp_port* port, bool* unplugged)
{
    std::lock_guard l(m);
    PortState& st = ports[port->name];
    *unplugged = st.unplugged;
    return st.fd;
}

FAKE_API int sp_input_waiting(sp_port* port)
{
    bool unplugged = false;
    const int fd = fdOf(port, &unplugged);
    if (unplugged || fd < 0)
        return fail(EIO);
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0)
        return fail(errno);
    return n;
}

FAKE_API int sp_nonblocking_read(sp_port* port, void* buf, size_t count)
{
    bool unplugged = false;
    const int fd = fdOf(port, &unplugged);
    if (unplugged || fd < 0)
        return fail(EIO);
    const ssize_t r = ::read(fd, buf, count);
    if (r < 0)
        return errno == EAGAIN ? 0 : fail(errno);
    if (r > 0) {
        std::lock_guard l(m);
        lastReadStamp = ++stamp;
    }
    return int(r);
}

FAKE_API int sp_nonblocking_write(sp_port* port, const void* buf, size_t count)
{
    bool unplugged = false;
    const int fd = fdOf(port, &unplugged);
    if (unplugged || fd < 0)
        return fail(EIO);
    const ssize_t r = ::write(fd, buf, count);
    if (r < 0)
        return errno == EAGAIN ? 0 : fail(errno);
    return int(r);
}

FAKE_API int sp_new_event_set(sp_event_set** set)
{
    *set = new sp_event_set;
    return 0;
}

FAKE_API int sp_add_port_events(sp_event_set* set, const sp_port* port, unsigned mask)
{
    // The console waits in its reader thread while the UI thread writes; the
    // library allows a wait beside a write only for SP_EVENT_RX_READY alone.
    if (mask != 1u)
        return -1;
    set->ports.push_back(port);
    return 0;
}

FAKE_API int sp_wait(sp_event_set* set, unsigned timeoutMs)
{
    {
        std::lock_guard l(m);
        lastWaitStamp = ++stamp;
    }
    std::vector<pollfd> fds;
    for (const sp_port* p : set->ports) {
        bool unplugged = false;
        const int fd = fdOf(p, &unplugged);
        if (unplugged)
            return 0;
        fds.push_back(pollfd{fd, POLLIN, 0});
    }
    const int r = ::poll(fds.data(), fds.size(), int(timeoutMs));
    if (r < 0)
        return fail(errno);
    int hold = 0;
    if (r > 0) {
        std::lock_guard l(m);
        hold = std::exchange(holdReaderMs, 0);
    }
    if (hold > 0)
        ::usleep(useconds_t(hold) * 1000);
    return 0;
}

FAKE_API void sp_free_event_set(sp_event_set* set) { delete set; }

FAKE_API int sp_last_error_code() { return errno; }
FAKE_API char* sp_last_error_message() { return strdup(strerror(errno)); }
FAKE_API void sp_free_error_message(char* msg) { free(msg); }

#pragma once

// A device server on a thread of its own (plain POSIX sockets, no event loop), so
// that it answers while the console's threads are held up. Every request line
// (up to its CR) goes to `reply`; what that returns is written back at once.

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::test {

class ThreadedDeviceServer
{
public:
    using Reply = std::function<QByteArray(const QByteArray& request)>;

    // The default answers every request of two characters or more as the
    // addressed channel: "$" + address + "OK\r".
    explicit ThreadedDeviceServer(Reply reply = {})
        : _reply(reply ? std::move(reply) : [](const QByteArray& r) {
            return r.size() >= 2 ? "$" + r.mid(1, 2) + "OK\r" : QByteArray();
        })
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        _ok = ::bind(_listener, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(_listener, 1) == 0
              && ::getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        _port = ntohs(a.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~ThreadedDeviceServer()
    {
        ::shutdown(_listener, SHUT_RDWR);
        if (const int p = _peer.load(); p >= 0)
            ::shutdown(p, SHUT_RDWR);
        _thread.join();
        ::close(_listener);
        if (const int p = _peer.load(); p >= 0)
            ::close(p);
    }
    ThreadedDeviceServer(const ThreadedDeviceServer&) = delete;
    ThreadedDeviceServer& operator=(const ThreadedDeviceServer&) = delete;

    bool listening() const { return _ok; }
    QString portName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(_port); }

    // Every request line received so far, in order (without the CR).
    std::vector<QByteArray> requests() const
    {
        std::lock_guard l(_m);
        return _requests;
    }
    // Drops the connection, as a device server that lost power.
    void dropConnection()
    {
        if (const int p = _peer.load(); p >= 0)
            ::shutdown(p, SHUT_RDWR);
    }

private:
    void serve()
    {
        const int fd = ::accept(_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        _peer = fd;
        QByteArray pending;
        char buf[256];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
            pending.append(buf, n);
            for (qsizetype cr; (cr = pending.indexOf('\r')) >= 0;) {
                const QByteArray line = pending.left(cr);
                pending.remove(0, cr + 1);
                {
                    std::lock_guard l(_m);
                    _requests.push_back(line);
                }
                const QByteArray out = _reply(line);
                if (!out.isEmpty() && ::write(fd, out.constData(), size_t(out.size())) != out.size())
                    return;
            }
        }
    }

    Reply _reply;
    int _listener = -1;
    std::atomic<int> _peer{-1};
    quint16 _port = 0;
    bool _ok = false;
    mutable std::mutex _m;
    std::vector<QByteArray> _requests;
    std::thread _thread;
};

} // namespace orvane::test

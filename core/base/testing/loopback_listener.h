#pragma once

// The accepting half of the test peers that stand in for a host: a listening socket whose
// connections are each served on a thread of their own with blocking I/O. The listener tracks
// the descriptors it accepted (and any others its owner adds), so that stopping it shuts them
// down, which ends the blocked reads of the serving threads before they are joined.
//
//   LoopbackListener listener;
//   listener.start(LoopbackListener::unixSocket(path), [&](int fd, std::size_t number) {
//       serve(fd);
//       listener.forget(fd);
//       ::close(fd);
//   });
//
// An owner whose serving threads touch its own members calls stop() first in its destructor.

#include "core/base/bytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

class LoopbackListener {
  public:
    // Runs on the connection's own thread; it closes `fd` (after forget()) when it is done.
    // `number` counts accepted connections from 1.
    using Serve = std::function<void(int fd, std::size_t number)>;
    // Runs on the accepting thread before the connection's thread starts.
    using Accepted = std::function<void(int fd, std::size_t number)>;

    // Blocking reads of a served connection: exactly `count` bytes, false when the connection
    // ends or fails first. `received`, when given, counts every byte read.
    static bool readAll(int fd, std::uint8_t* data, std::size_t count,
                        std::atomic<std::size_t>* received = nullptr) {
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::read(fd, data + done, count - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
            if (received != nullptr)
                *received += static_cast<std::size_t>(n);
        }
        return true;
    }
    // All of `data`, false when the connection fails first; a peer that went away is no SIGPIPE.
    static bool writeAll(int fd, ByteView data) { return writeParts(fd, {data}); }

    // The parts one after another, handed over in one call where the socket takes them all, as
    // a peer writing a whole frame at once does; false when the connection fails first.
    static bool writeParts(int fd, std::initializer_list<ByteView> parts) {
        std::vector<iovec> pieces;
        for (ByteView part : parts)
            if (!part.empty())
                pieces.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
        std::size_t next = 0;
        while (next < pieces.size()) {
            msghdr message{};
            message.msg_iov = pieces.data() + next;
            message.msg_iovlen = pieces.size() - next;
            ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            for (auto left = static_cast<std::size_t>(n); left > 0;) {
                iovec& piece = pieces[next];
                const std::size_t taken = std::min(left, piece.iov_len);
                piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + taken;
                piece.iov_len -= taken;
                left -= taken;
                if (piece.iov_len == 0)
                    ++next;
            }
        }
        return true;
    }

    // A listening Unix socket at `path`; aborts when it cannot be made, as a test cannot go on.
    static int unixSocket(const std::string& path, int backlog = 64) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, backlog) != 0)
            std::abort();
        return fd;
    }

    // A socket connected to the Unix socket at `path`; -1 when nothing listens there.
    static int connectUnix(const std::string& path) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    // A listening TCP socket on 127.0.0.1 at a free port, which is written to `port`.
    static int tcpLoopback(std::uint16_t& port, int backlog = 16) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, backlog) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port = ntohs(address.sin_port);
        return fd;
    }

    // A listening TCP socket on ::1, at `port` when it is not 0 and free, else at a free port,
    // which is written to `port`; -1 when the machine has no IPv6 loopback.
    static int tcpLoopback6(std::uint16_t& port, int backlog = 16) {
        for (std::uint16_t wanted : {port, std::uint16_t{0}}) {
            int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            int only = 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            address.sin6_port = htons(wanted);
            socklen_t length = sizeof(address);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                ::listen(fd, backlog) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
                port = ntohs(address.sin6_port);
                return fd;
            }
            ::close(fd);
        }
        return -1;
    }

    LoopbackListener() = default;
    ~LoopbackListener() { stop(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Takes ownership of the listening descriptor and starts accepting on it.
    void start(int listener, Serve serve, Accepted accepted = {}) {
        listener_ = listener;
        serve_ = std::move(serve);
        accepted_ = std::move(accepted);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    // Stops accepting, shuts every tracked descriptor down and joins the serving threads.
    // Idempotent.
    void stop() {
        if (listener_ < 0)
            return;
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        shutdownAll();
        // The acceptor is gone, so nothing adds to servers_ any more; the serving threads still
        // take mutex_ to forget their descriptors, so it is not held while they are joined.
        for (auto& thread : servers_)
            thread.join();
        servers_.clear();
        ::close(listener_);
        listener_ = -1;
    }

    // Adds a descriptor of the owner's (another socket a connection opened) to the tracked ones.
    void track(int fd) {
        std::lock_guard guard(mutex_);
        open_.push_back(fd);
    }
    // Drops `fd` from the tracked descriptors; call it before closing `fd`.
    void forget(int fd) {
        std::lock_guard guard(mutex_);
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    }
    // Shuts every tracked descriptor down, so each peer sees its connection end.
    void shutdownAll() {
        std::lock_guard guard(mutex_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    // The most recently tracked descriptor that is still open.
    std::optional<int> newest() const {
        std::lock_guard guard(mutex_);
        if (open_.empty())
            return std::nullopt;
        return open_.back();
    }
    std::size_t openCount() const {
        std::lock_guard guard(mutex_);
        return open_.size();
    }
    std::size_t connectionCount() const { return connections_.load(); }

  private:
    void acceptLoop() {
        while (!stopping_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_ || errno != EINTR)
                    return;
                continue;
            }
            std::size_t number = ++connections_;
            track(fd);
            if (accepted_)
                accepted_(fd, number);
            std::lock_guard guard(mutex_);
            servers_.emplace_back([this, fd, number] { serve_(fd, number); });
        }
    }

    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    Serve serve_;
    Accepted accepted_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> servers_;
};

} // namespace pelko::test_support

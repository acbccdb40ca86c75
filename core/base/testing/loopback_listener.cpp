/*
 * Makes Unix and loopback TCP sockets, moves whole buffers over them with blocking calls, and runs
 * an accept loop that gives each connection a thread. The accept loop records a descriptor before
 * its thread starts, and the serving callback is expected to forget it before closing it. The
 * mutex guards the descriptor and thread lists, which the accepting, serving and owning threads
 * share. Stopping relies on order: end the accept loop, shut the tracked descriptors down, then
 * join the threads this wakes.
 */
#include "core/base/testing/loopback_listener.h"

namespace pelko::test_support {

// A count of 0 succeeds without reading. Bytes that came before a failure stay counted in
// received, so another thread can watch partial progress.
bool LoopbackListener::readAll(int fd, std::uint8_t* data, std::size_t count,
                               std::atomic<std::size_t>* received) {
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

bool LoopbackListener::writeParts(int fd, std::initializer_list<ByteView> parts) {
    std::vector<iovec> pieces;
    // An empty part must not become a piece: left over at the end, it would make sendmsg send 0
    // bytes, which reads as a failure below.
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
        // Steps past what the socket took. With pieces of 4 and 10 bytes and n = 6, the first is
        // used up, next becomes 1, and the second starts 2 bytes further on with 8 left.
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

int LoopbackListener::unixSocket(const std::string& path, int backlog) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field holds, so the zero from the initialization still ends the path.
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, backlog) != 0)
        std::abort();
    return fd;
}

int LoopbackListener::connectUnix(const std::string& path) {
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

int LoopbackListener::tcpLoopback(std::uint16_t& port, int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port in address is still 0, so bind picks a free one and getsockname reads back which.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return fd;
}

int LoopbackListener::tcpLoopback6(std::uint16_t& port, int backlog) {
    // The list copies port first. If 5000 is taken, the second turn asks for 0, any free port, on
    // a new socket.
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

// The members are set before the thread starts, because acceptLoop reads them without the lock.
void LoopbackListener::start(int listener, Serve serve, Accepted accepted) {
    listener_ = listener;
    serve_ = std::move(serve);
    accepted_ = std::move(accepted);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void LoopbackListener::stop() {
    if (listener_ < 0)
        return;
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Joined before shutdownAll, so that a connection accepted at the last moment is already
    // tracked and gets shut down too.
    acceptor_.join();
    shutdownAll();
    // The acceptor is gone, so nothing adds to servers_ any more; the serving threads still
    // take mutex_ to forget their descriptors, so it is not held while they are joined.
    for (auto& thread : servers_)
        thread.join();
    servers_.clear();
    ::close(listener_);
    // Marks the listener as stopped, so the destructor's call after an explicit stop() returns at
    // once.
    listener_ = -1;
}

void LoopbackListener::track(int fd) {
    std::lock_guard guard(mutex_);
    open_.push_back(fd);
}

// Once closed, the number can be reused by the system; an entry left here would let shutdownAll
// cut an unrelated descriptor.
void LoopbackListener::forget(int fd) {
    std::lock_guard guard(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
}

// Only shuts down and keeps the entries: closing stays with the serving threads, which may still
// be using these numbers.
void LoopbackListener::shutdownAll() {
    std::lock_guard guard(mutex_);
    for (int fd : open_)
        ::shutdown(fd, SHUT_RDWR);
}

std::optional<int> LoopbackListener::newest() const {
    std::lock_guard guard(mutex_);
    if (open_.empty())
        return std::nullopt;
    // track() appends and forget() keeps the order, so the last entry is the newest one left.
    return open_.back();
}

std::size_t LoopbackListener::openCount() const {
    std::lock_guard guard(mutex_);
    return open_.size();
}

void LoopbackListener::acceptLoop() {
    while (!stopping_) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Only an interrupted accept is retried; any other error ends the loop.
            if (stopping_ || errno != EINTR)
                return;
            continue;
        }
        std::size_t number = ++connections_;
        track(fd);
        // Called without mutex_ held, so the callback may itself use track() or forget().
        if (accepted_)
            accepted_(fd, number);
        std::lock_guard guard(mutex_);
        servers_.emplace_back([this, fd, number] { serve_(fd, number); });
    }
}

} // namespace pelko::test_support

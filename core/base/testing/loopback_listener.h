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
                        std::atomic<std::size_t>* received = nullptr);
    // All of `data`, false when the connection fails first; a peer that went away is no SIGPIPE.
    static bool writeAll(int fd, ByteView data) { return writeParts(fd, {data}); }

    // The parts one after another, handed over in one call where the socket takes them all, as
    // a peer writing a whole frame at once does; false when the connection fails first.
    static bool writeParts(int fd, std::initializer_list<ByteView> parts);

    // A listening Unix socket at `path`; aborts when it cannot be made, as a test cannot go on.
    static int unixSocket(const std::string& path, int backlog = 64);

    // A socket connected to the Unix socket at `path`; -1 when nothing listens there.
    static int connectUnix(const std::string& path);

    // A listening TCP socket on 127.0.0.1 at a free port, which is written to `port`.
    static int tcpLoopback(std::uint16_t& port, int backlog = 16);

    // A listening TCP socket on ::1, at `port` when it is not 0 and free, else at a free port,
    // which is written to `port`; -1 when the machine has no IPv6 loopback.
    static int tcpLoopback6(std::uint16_t& port, int backlog = 16);

    LoopbackListener() = default;
    ~LoopbackListener() { stop(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Takes ownership of the listening descriptor and starts accepting on it.
    void start(int listener, Serve serve, Accepted accepted = {});

    // Stops accepting, shuts every tracked descriptor down and joins the serving threads.
    // Idempotent.
    void stop();

    // Adds a descriptor of the owner's (another socket a connection opened) to the tracked ones.
    void track(int fd);
    // Drops `fd` from the tracked descriptors; call it before closing `fd`.
    void forget(int fd);
    // Shuts every tracked descriptor down, so each peer sees its connection end.
    void shutdownAll();
    // The most recently tracked descriptor that is still open.
    std::optional<int> newest() const;
    std::size_t openCount() const;
    std::size_t connectionCount() const { return connections_.load(); }

  private:
    void acceptLoop();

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

#pragma once

// The stand-in's socket loop on the engine's Asio runtime: it listens on the state folder's
// "host.sock" (0600), drops peers of another user, reads one frame at a time per connection and
// writes the host's answer before it reads the next. A frame's bytes are kept as they arrive, and
// a frame whose first byte came has `frameDeadline` to arrive whole; at most `peers` connections
// are served at once, the others waiting in the listener's backlog.

#include "host-standin/daemon/programs/standin_accept_loop.h"
#include "host-standin/daemon/standin_host.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>

namespace pelko::standin {

struct StandinServerLimits {
    std::chrono::milliseconds frameDeadline{10'000};
    std::size_t peers = 256;
};

class StandinServer {
  public:
    StandinServer(boost::asio::io_context& context, StandinHost& host,
                  std::filesystem::path socketPath, StandinServerLimits limits = {});
    ~StandinServer();

    // Binds and listens, replacing a socket file left by an earlier run (the caller holds the
    // state folder's lock). Throws std::system_error.
    void start();
    // Closes the listener and every connection and removes the socket file.
    void stop();

  private:
    class Connection;

    StandinHost& host_;
    std::filesystem::path socketPath_;
    StandinServerLimits limits_;
    StandinAcceptLoop<boost::asio::local::stream_protocol::acceptor, Connection> loop_;
};

} // namespace pelko::standin

#pragma once

// The stand-in's socket loop on the engine's Asio runtime: it listens on the state folder's
// "host.sock" (0600), drops peers of another user, reads one frame at a time per connection and
// writes the host's answer before it reads the next. A frame's bytes are kept as they arrive; the
// first frame has `frameDeadline` from the accept to arrive whole, every later one from its first
// byte, and every reply as long to be written. At most `peers` connections are served at once: a
// newcomer takes the place of the one idle longest, or waits in the listener's backlog while
// every one is busy with a frame.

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

class StandinServer {
  public:
    StandinServer(boost::asio::io_context& context, StandinHost& host,
                  std::filesystem::path socketPath, StandinServerLimits limits = {});
    ~StandinServer();

    // Binds and listens, replacing a socket file left by an earlier run (the caller holds the
    // state folder's lock); a path too long for a socket or taken by anything else throws
    // std::runtime_error naming it, as does a failure to listen.
    void start();
    // Closes the listener and every connection and removes the socket file.
    void stop();

  private:
    class Connection;

    StandinHost& host_;
    std::filesystem::path socketPath_;
    StandinServerLimits limits_;
    // The socket file is this server's own once bound; only then does stopping remove it.
    bool bound_ = false;
    StandinAcceptLoop<boost::asio::local::stream_protocol::acceptor, Connection> loop_;
};

} // namespace pelko::standin

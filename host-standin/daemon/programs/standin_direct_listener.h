#pragma once

// The stand-in's direct listener for devices: TCP on 127.0.0.1 only. Each connection answers
// the device's Noise handshake (with the secret of the open invitation it names, if any), then
// carries request frames in sealed records to the host, which serves such a connection
// enrollment requests only. Records travel with a 4-byte big-endian length. A record is kept as
// its bytes arrive, never sized to its length before; the handshake's record has the listener's
// deadline from the accept to arrive whole, every later one from its first byte, and every write
// as long to leave. It serves at most as many devices at once as the limits say, as the local
// socket does.

#include "host-standin/daemon/programs/standin_accept_loop.h"
#include "host-standin/daemon/standin_host.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <set>

namespace pelko::standin {

class StandinDirectListener {
  public:
    StandinDirectListener(boost::asio::io_context& context, StandinHost& host,
                          StandinServerLimits limits = {});
    ~StandinDirectListener();

    // Listens on 127.0.0.1:`port` (0: a free port) and returns the port. Throws
    // std::system_error.
    std::uint16_t start(std::uint16_t port);
    // Closes the listener and every connection.
    void stop();

  private:
    class Connection;

    StandinHost& host_;
    StandinServerLimits limits_;
    StandinAcceptLoop<boost::asio::ip::tcp::acceptor, Connection> loop_;
};

} // namespace pelko::standin

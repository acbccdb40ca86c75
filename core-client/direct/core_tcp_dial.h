#pragma once

// One connected TCP socket to a host name or address within a time budget. The resolved
// addresses alternate between the two families; an attempt starts every 250 ms, and at once
// when the one before it fails; the first to connect wins and every other socket is closed.
// Nothing is sent: the socket comes back as a CoreSocketIO.
//
//   auto stream = co_await CoreTCPDial::connect(std::chrono::seconds(3), "192.0.2.1", 7000);

#include "core-client/frame_connection/core_socket_io.h"

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelko {

struct CoreTCPDial {
    CoreTCPDial() = delete;

    static constexpr std::chrono::milliseconds kAttemptSpacing{250};

    // CoreConnectionError networkUnavailable when nothing resolves, every attempt fails or the
    // budget passes; pelko::Cancelled when the caller is cancelled. No socket stays open.
    static async::Awaitable<std::shared_ptr<CoreSocketIO>>
    connect(std::chrono::milliseconds budget, std::string address, std::uint16_t port);

    // The first address's family, then the other one, in turn, each in its own order.
    static std::vector<async::asio::ip::tcp::endpoint>
    interleave(const std::vector<async::asio::ip::tcp::endpoint>& addresses);
};

} // namespace pelko

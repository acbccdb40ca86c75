#pragma once

// One connected TCP socket to a host within a time budget. The addresses come from a function
// (the resolver, or a list a caller injects) called once on the blocking pool; they alternate
// between the two families, an attempt starts every 250 ms and at once when the one before it
// fails, the first to connect wins and every other socket is shut down and closed. Resolution,
// attempts and the budget timer all run on the blocking pool; the caller's task only waits.
// Nothing is sent: the socket comes back as a CoreSocketIO.
//
//   auto stream = co_await CoreTCPDial::connect(std::chrono::seconds(3), [] {
//       return CoreTCPDial::resolve("192.0.2.1", 7000);
//   });

#include "core-client/frame_connection/core_socket_io.h"

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelko {

// One resolved socket address, passed unchanged to connect.
struct CoreTCPDialAddress {
    int family = 0;
    int socketType = 0;
    int proto = 0;
    Bytes bytes; // the socket address structure with its length

    static CoreTCPDialAddress of(const async::asio::ip::tcp::endpoint& endpoint);
    friend bool operator==(const CoreTCPDialAddress&, const CoreTCPDialAddress&) = default;
};

struct CoreTCPDialOptions {
    // Between the starts of two attempts.
    std::chrono::milliseconds spacing{250};
    // Where resolution, attempts and timers run; empty: a pool the dials share.
    async::asio::any_io_executor blocking = {};
    // Told of each attempt as it starts, on the pool's thread (diagnostics).
    std::function<void(const CoreTCPDialAddress&)> onAttempt = {};
};

struct CoreTCPDial {
    CoreTCPDial() = delete;
    using Options = CoreTCPDialOptions;

    using Address = CoreTCPDialAddress;
    // Nothing when resolution failed.
    using Addresses = std::function<std::optional<std::vector<Address>>()>;

    static constexpr std::chrono::milliseconds kAttemptSpacing{250};

    // CoreConnectionError networkUnavailable when nothing resolves, every attempt fails or the
    // budget passes (resolution included); pelko::Cancelled at once when the caller is
    // cancelled. Every socket but the winner's is shut down and closed by its own attempt.
    static async::Awaitable<std::shared_ptr<CoreSocketIO>>
    connect(std::chrono::milliseconds budget, Addresses addresses, Options options = {});
    static async::Awaitable<std::shared_ptr<CoreSocketIO>> connect(std::chrono::milliseconds budget,
                                                                   std::string address,
                                                                   std::uint16_t port,
                                                                   Options options = {});

    // The system resolver for stream sockets over TCP, in its order; blocking.
    static std::optional<std::vector<Address>> resolve(const std::string& address,
                                                       std::uint16_t port);

    // The first address's family, then the other one, in turn, each in its own order.
    static std::vector<Address> dialOrder(std::span<const Address> addresses);
    static std::vector<async::asio::ip::tcp::endpoint>
    interleave(const std::vector<async::asio::ip::tcp::endpoint>& addresses);
};

} // namespace pelko

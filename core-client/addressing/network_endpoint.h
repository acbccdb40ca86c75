#pragma once

// Where a host listens: an address and a port, with the one validation rule for addresses.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

class CoreNetworkEndpoint {
  public:
    // The validating constructor: the address is 1 to 253 bytes of UTF-8 without whitespace and
    // without "/", "?", "#", "@", "[", "]" or NUL (a listed character followed by a combining
    // mark is another character); the port is not 0. Throws CoreConnectionError invalidProfile.
    // An IPv6 address is given bare, without brackets.
    CoreNetworkEndpoint(std::string address, std::uint16_t port);
    static CoreNetworkEndpoint validate(std::string address, std::uint16_t port) {
        return CoreNetworkEndpoint(std::move(address), port);
    }

    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }

    // {"address": ..., "port": ...}
    boost::json::value toJSON() const;
    static CoreNetworkEndpoint fromJSON(const boost::json::value& value,
                                        std::string_view path = {});

    friend bool operator==(const CoreNetworkEndpoint&, const CoreNetworkEndpoint&) = default;

  private:
    std::string address_;
    std::uint16_t port_;
};

} // namespace pelko

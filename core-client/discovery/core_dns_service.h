#pragma once

// The platform's DNS Service Discovery, as small as the browser over it needs: one shared
// connection, browse, resolve (without address lookup) and an address lookup of a target
// host, whose adds and removes arrive as replies. Every call is made, and every reply
// delivered, on the one serial executor given to connect(); a request is ended by release()
// and all of them by disconnect().

#include "core/async/engine.h"
#include "core/base/bytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelko {

class CoreDnsService {
  public:
    // Names one running request; 0 is none.
    using Request = std::uint64_t;
    // The interface index of a reply that no interface carried: the local machine itself.
    static constexpr std::uint32_t localOnlyInterface = 0xFFFFFFFFu;

    struct BrowseReply {
        Request request = 0;
        bool failed = false;
        bool add = false; // false: the instance went away
        std::uint32_t interfaceIndex = 0;
        std::optional<std::string> name, type, domain;
    };
    struct ResolveReply {
        Request request = 0;
        bool failed = false;
        std::uint32_t interfaceIndex = 0;
        std::optional<std::string> target;
        std::uint16_t port = 0; // host order
        std::optional<Bytes> txt;
    };
    struct Address {
        int family = 0; // AF_INET or AF_INET6; anything else has no text
        std::array<std::uint8_t, 16> bytes{};
    };
    struct AddressReply {
        Request request = 0;
        bool failed = false;
        bool add = false;
        std::uint32_t interfaceIndex = 0;
        std::optional<Address> address;
    };
    using Reply = std::variant<BrowseReply, ResolveReply, AddressReply>;
    using Replies = std::function<void(const Reply&)>;

    virtual ~CoreDnsService() = default;

    // Opens the shared connection; its replies reach `replies` on `executor`. False on failure.
    virtual bool connect(async::Strand executor, Replies replies) = 0;
    // Ends the connection and every request on it.
    virtual void disconnect() = 0;
    // Each answers 0 when the request could not be started.
    virtual Request browse(std::string_view type, std::string_view domain) = 0;
    virtual Request resolve(std::uint32_t interfaceIndex, std::string_view name,
                            std::string_view type, std::string_view domain) = 0;
    virtual Request lookUpAddresses(std::uint32_t interfaceIndex, std::string_view host) = 0;
    virtual void release(Request request) = 0;
};

} // namespace pelko

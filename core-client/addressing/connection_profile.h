#pragma once

// How the engine knows and reaches a host: a saved host profile and its connection, which is
// the local socket, a direct host or a relay host.

#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/relay_host.h"
#include "core/base/uuid.h"

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelko {

class CoreConnectionProfile {
  public:
    struct LocalSocket {
        std::string path;
        friend bool operator==(const LocalSocket&, const LocalSocket&) = default;
    };
    using Value = std::variant<LocalSocket, CoreDirectHost, CoreRelayHost>;

    static CoreConnectionProfile localSocket(std::string path) {
        return CoreConnectionProfile(LocalSocket{std::move(path)});
    }
    static CoreConnectionProfile direct(CoreDirectHost host) {
        return CoreConnectionProfile(std::move(host));
    }
    static CoreConnectionProfile relay(CoreRelayHost host) {
        return CoreConnectionProfile(std::move(host));
    }

    const Value& value() const { return value_; }
    const LocalSocket* asLocalSocket() const { return std::get_if<LocalSocket>(&value_); }
    const CoreDirectHost* asDirect() const { return std::get_if<CoreDirectHost>(&value_); }
    const CoreRelayHost* asRelay() const { return std::get_if<CoreRelayHost>(&value_); }

    // The socket path, or the direct or relay host's link: an identity key, never parsed back.
    std::string link() const;
    // The direct or relay host's; nothing for a local socket.
    std::optional<Uuid> credentialReference() const;

    // What authenticating a direct or relay host needs, taken from its record.
    struct TrustPin {
        CoreIdentity host;
        Bytes key;
        Uuid reference;
        std::optional<CoreTrustContext> trust;
    };
    // The direct or relay host's pin; nothing for a local socket.
    std::optional<TrustPin> trustPin() const;
    // The trust context the direct or relay host was saved with; a local socket pins none.
    std::optional<CoreTrustContext> trust() const;

    bool sameConnection(const CoreConnectionProfile& other) const { return value_ == other.value_; }
    friend bool operator==(const CoreConnectionProfile& a, const CoreConnectionProfile& b) {
        return a.sameConnection(b);
    }

    // {"localSocket": {"path": ...}}, {"direct": {"_0": ...}} or {"relay": {"_0": ...}}.
    boost::json::value toJSON() const;
    // Of the outer keys only the three case keys count; other than exactly one is the JSON
    // layer's wrongType error "Invalid number of keys found, expected one." at the outer path.
    static CoreConnectionProfile fromJSON(const boost::json::value& value,
                                          std::string_view path = {});

  private:
    explicit CoreConnectionProfile(Value value) : value_(std::move(value)) {}

    Value value_;
};

struct CoreHostProfile {
    Uuid id;
    std::string name;
    CoreConnectionProfile connection;

    // The same id and connection; the names may differ.
    bool isSameHost(const CoreHostProfile& other) const {
        return id == other.id && connection.sameConnection(other.connection);
    }

    boost::json::value toJSON() const;
    static CoreHostProfile fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreHostProfile&, const CoreHostProfile&) = default;
};

} // namespace pelko

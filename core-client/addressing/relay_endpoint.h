#pragma once

// The address of one host's mailbox on a relay service: base URL, 16-byte route and the
// route's version, with the epoch and key a self-certifying route is derived from.

#include "core/base/bytes.h"
#include "core/base/error.h"

#include <boost/json/fwd.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreRelayVersionErrorCase { unsupported };

// A saved endpoint names a version this build does not implement.
class CoreRelayVersionError final : public CaseError<CoreRelayVersionErrorCase> {
  public:
    using Case = CoreRelayVersionErrorCase;
    CoreRelayVersionError() : CaseError(Case::unsupported) {}

    std::string errorDescription() const;
    std::string description() const override { return errorDescription(); }
    std::string_view domain() const override { return "CoreRelayVersionError"; }

    friend bool operator==(const CoreRelayVersionError&, const CoreRelayVersionError&) {
        return true;
    }
};

class CoreRelayEndpoint {
  public:
    // A relay route's version; travels alone as its raw number.
    enum class Version : std::uint8_t { legacy = 1, selfCertifying = 2 };

    static std::optional<Version> version(std::uint8_t raw) {
        if (raw == 1)
            return Version::legacy;
        if (raw == 2)
            return Version::selfCertifying;
        return std::nullopt;
    }

    // The URL has a host, an absolute text of at most 1,800 bytes, no user, password, query or
    // fragment (not even empty ones) and the scheme "https", or "http" to exactly "127.0.0.1" or
    // "[::1]"; the route has 16 bytes. Throws CoreConnectionError invalidProfile.
    static void validate(std::string_view url, ByteView route);

    // A legacy endpoint. Throws invalidProfile.
    CoreRelayEndpoint(std::string_view url, Bytes route);
    // A self-certifying endpoint: also a 32-byte key from which, with the epoch, the route is
    // derived. Throws invalidProfile.
    CoreRelayEndpoint(std::string_view url, Bytes route, std::uint32_t epoch, Bytes authPublicKey);

    // The URL's absolute text.
    const std::string& url() const { return url_; }
    const Bytes& route() const { return route_; }
    Version version() const { return version_; }
    const std::optional<std::uint32_t>& epoch() const { return epoch_; }
    const std::optional<Bytes>& authPublicKey() const { return authPublicKey_; }

    // The base without leading or trailing "/", then "/v", the version, "/r/", the route in
    // hexadecimal, "/" and the call path as given. Throws invalidProfile when that is no URL.
    boost::urls::url callURL(std::string_view path) const;
    // "#pelko-relay-v1/" route, or "#pelko-relay-v2/" epoch "/" route "/" key, after the URL
    // unchanged. Display text and identity key; nothing reads it back.
    std::string link() const;

    bool sameEndpoint(const CoreRelayEndpoint& other) const;
    friend bool operator==(const CoreRelayEndpoint& a, const CoreRelayEndpoint& b) {
        return a.sameEndpoint(b);
    }

    // Legacy: {"url", "route"}; self-certifying: {"version": 2, "v2": {"url", "route",
    // "epoch", "authPublicKey"}}.
    boost::json::value toJSON() const;
    // A "version" other than absent, 1 or 2 throws CoreRelayVersionError before anything else;
    // a mixed shape and every rule above throw invalidProfile.
    static CoreRelayEndpoint fromJSON(const boost::json::value& value, std::string_view path = {});

  private:
    std::string url_;
    Bytes route_;
    Version version_;
    std::optional<std::uint32_t> epoch_;
    std::optional<Bytes> authPublicKey_;
};

} // namespace pelko

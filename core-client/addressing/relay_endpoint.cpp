#include "core-client/addressing/relay_endpoint.h"

#include "core-client/addressing/connection_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/platform/strings_table.h"
#include "core/relay/core_relay_egress.h"

#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

namespace pelko {
namespace {

constexpr std::size_t kMaxURLBytes = 1800;

constexpr platform::LocalizedText kUnsupported{
    "g.3a0ff0369a240047d890",
    "This Relay connection uses an unsupported version. Update Pelko; the saved connection "
    "remains unchanged.",
    "CoreRelayProfile: errorDescription."};

// Checks the route of a self-certifying endpoint against the one its key and epoch derive.
void checkDerived(ByteView route, std::uint32_t epoch, ByteView key) {
    if (key.size() != 32)
        throwInvalidProfile();
    Bytes derived;
    try {
        derived = CoreRelayEgress::routeV2(key, epoch);
    } catch (const NoiseError&) {
        throwInvalidProfile();
    }
    if (!std::equal(derived.begin(), derived.end(), route.begin(), route.end()))
        throwInvalidProfile();
}

} // namespace

std::string CoreRelayVersionError::errorDescription() const {
    return platform::localized(kUnsupported);
}

void CoreRelayEndpoint::validate(std::string_view url, ByteView route) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        throwInvalidProfile();
    const auto& u = *parsed;
    if (!u.has_authority() || u.encoded_host().empty())
        throwInvalidProfile();
    if (route.size() != 16)
        throwInvalidProfile();
    if (url.size() > kMaxURLBytes)
        throwInvalidProfile();
    if (u.has_userinfo() || u.has_password() || u.has_query() || u.has_fragment())
        throwInvalidProfile();
    const auto scheme = u.scheme();
    if (scheme == "https")
        return;
    const auto host = u.encoded_host();
    if (scheme == "http" && (host == "127.0.0.1" || host == "[::1]"))
        return;
    throwInvalidProfile();
}

CoreRelayEndpoint::CoreRelayEndpoint(std::string_view url, Bytes route)
    : url_(url), route_(std::move(route)), version_(Version::legacy) {
    validate(url_, route_);
}

CoreRelayEndpoint::CoreRelayEndpoint(std::string_view url, Bytes route, std::uint32_t epoch,
                                     Bytes authPublicKey)
    : url_(url), route_(std::move(route)), version_(Version::selfCertifying), epoch_(epoch),
      authPublicKey_(std::move(authPublicKey)) {
    validate(url_, route_);
    checkDerived(route_, epoch, *authPublicKey_);
}

boost::urls::url CoreRelayEndpoint::callURL(std::string_view path) const {
    std::string_view base = url_;
    while (!base.empty() && base.front() == '/')
        base.remove_prefix(1);
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    std::string text(base);
    text += "/v";
    text += std::to_string(static_cast<unsigned>(version_));
    text += "/r/";
    text += coreHexString(route_);
    text += '/';
    text += path;
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed)
        throwInvalidProfile();
    return boost::urls::url(*parsed);
}

std::string CoreRelayEndpoint::link() const {
    if (version_ == Version::legacy)
        return url_ + "#pelko-relay-v1/" + coreHexString(route_);
    return url_ + "#pelko-relay-v2/" + std::to_string(*epoch_) + "/" + coreHexString(route_) + "/" +
           coreHexString(*authPublicKey_);
}

bool CoreRelayEndpoint::sameEndpoint(const CoreRelayEndpoint& other) const {
    return url_ == other.url_ && route_ == other.route_ && version_ == other.version_ &&
           epoch_ == other.epoch_ && authPublicKey_ == other.authPublicKey_;
}

boost::json::value CoreRelayEndpoint::toJSON() const {
    boost::json::object o;
    if (version_ == Version::legacy) {
        o["url"] = url_;
        o["route"] = json::fromBytes(route_);
        return o;
    }
    boost::json::object upgraded;
    upgraded["url"] = url_;
    upgraded["route"] = json::fromBytes(route_);
    upgraded["epoch"] = *epoch_;
    upgraded["authPublicKey"] = json::fromBytes(*authPublicKey_);
    o["version"] = 2;
    o["v2"] = std::move(upgraded);
    return o;
}

CoreRelayEndpoint CoreRelayEndpoint::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader r(value, path);
    auto version = r.optionalInteger<std::int64_t>("version");
    if (version && *version != 1 && *version != 2)
        throw CoreRelayVersionError();
    if (version == 2) {
        if (r.contains("url") || r.contains("route"))
            throwInvalidProfile();
        auto upgraded = r.object("v2");
        auto url = upgraded.string("url");
        auto route = upgraded.bytes("route");
        auto epoch = upgraded.integer<std::uint32_t>("epoch");
        auto key = upgraded.bytes("authPublicKey");
        return CoreRelayEndpoint(url, std::move(route), epoch, std::move(key));
    }
    if (r.contains("v2"))
        throwInvalidProfile();
    auto url = r.string("url");
    return CoreRelayEndpoint(url, r.bytes("route"));
}

} // namespace pelko

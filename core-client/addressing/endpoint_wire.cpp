#include "core-client/addressing/endpoint_wire.h"

#include "core-client/addressing/connection_error.h"
#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"

#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

namespace pelko {
namespace {

constexpr EnumNames<CoreRelayFailure, 7> kFailures{{
    {CoreRelayFailure::none, "none"},
    {CoreRelayFailure::challenge, "challenge"},
    {CoreRelayFailure::authentication, "authentication"},
    {CoreRelayFailure::tls, "tls"},
    {CoreRelayFailure::timeout, "timeout"},
    {CoreRelayFailure::protocol, "protocol"},
    {CoreRelayFailure::network, "network"},
}};

} // namespace

std::string_view rawValue(CoreRelayFailure failure) {
    return enumName(failure, kFailures);
}

std::optional<CoreRelayFailure> relayFailure(std::string_view raw) {
    return enumFromName(raw, kFailures);
}

boost::json::value CoreEndpointWire::toJSON() const {
    boost::json::object o;
    o["version"] = version;
    o["address"] = address;
    o["port"] = port;
    return o;
}

CoreEndpointWire CoreEndpointWire::fromJSON(const boost::json::value& value,
                                            std::string_view path) {
    json::ObjectReader r(value, path);
    return {r.integer<std::int64_t>("version"), r.string("address"),
            r.integer<std::uint16_t>("port")};
}

boost::json::value CoreRelayEndpointWire::toJSON() const {
    boost::json::object o;
    if (copyDetected)
        o["copy_detected"] = *copyDetected;
    o["version"] = version;
    o["url"] = url;
    o["route"] = route;
    if (ready)
        o["ready"] = *ready;
    if (failure)
        o["failure"] = rawValue(*failure);
    if (epoch)
        o["epoch"] = *epoch;
    if (authPublicKey)
        o["auth_public_key"] = *authPublicKey;
    return o;
}

CoreRelayEndpointWire CoreRelayEndpointWire::fromJSON(const boost::json::value& value,
                                                      std::string_view path) {
    json::ObjectReader r(value, path);
    CoreRelayEndpointWire wire;
    wire.version = r.integer<std::int64_t>("version");
    wire.url = r.string("url");
    wire.route = r.string("route");
    wire.ready = r.optionalBoolean("ready");
    wire.copyDetected = r.optionalBoolean("copy_detected");
    wire.failure = r.optionalRaw("failure", kFailures);
    wire.epoch = r.optionalInteger<std::uint32_t>("epoch");
    wire.authPublicKey = r.optionalString("auth_public_key");
    return wire;
}

CoreRelayEndpoint CoreRelayEndpointWire::endpoint() const {
    if (!boost::urls::parse_uri_reference(url))
        throwInvalidProfile();
    auto routeBytes = coreDataFromHex(route);
    if (!routeBytes)
        throwInvalidProfile();
    if (version == 1) {
        if (epoch || authPublicKey)
            throwInvalidProfile();
        return CoreRelayEndpoint(url, std::move(*routeBytes));
    }
    if (version == 2) {
        if (!epoch || !authPublicKey)
            throwInvalidProfile();
        auto key = coreDataFromHex(*authPublicKey);
        if (!key)
            throwInvalidProfile();
        return CoreRelayEndpoint(url, std::move(*routeBytes), *epoch, std::move(*key));
    }
    throw CoreRelayVersionError();
}

CoreRelayEndpointWire CoreRelayEndpointWire::of(const CoreRelayEndpoint& endpoint) {
    CoreRelayEndpointWire wire;
    wire.version = static_cast<std::int64_t>(endpoint.version());
    wire.url = endpoint.url();
    wire.route = coreHexString(endpoint.route());
    wire.epoch = endpoint.epoch();
    if (endpoint.authPublicKey())
        wire.authPublicKey = coreHexString(*endpoint.authPublicKey());
    return wire;
}

} // namespace pelko

/*
 * Builds a relay host, writes it as JSON and reads it back. Reading ends in the constructor, so a
 * stored host passes the same key and trust checks as one built in code. Whether a trust context
 * is present decides the JSON shape. The direct address stays outside that choice, at the top
 * level in both shapes.
 */
#include "core-client/addressing/relay_host.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/host_keys.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <array>
#include <boost/json/value.hpp>

namespace pelko {
namespace {

// A missing "direct" and an explicit null both mean no direct address; anything else has to
// convert, and its errors reach the caller.
std::optional<CoreNetworkEndpoint> readDirect(const json::ObjectReader& r) {
    const auto* direct = r.find("direct");
    if (!direct || direct->is_null())
        return std::nullopt;
    return CoreNetworkEndpoint::fromJSON(*direct, r.pathOf("direct"));
}

} // namespace

CoreRelayHost::CoreRelayHost(CoreRelayEndpoint endpoint, CoreIdentity hostID, Bytes hostPublicKey,
                             Uuid credentialReference, std::optional<CoreTrustContext> trust,
                             std::optional<CoreNetworkEndpoint> direct)
    : endpoint_(std::move(endpoint)), hostID_(hostID), hostPublicKey_(std::move(hostPublicKey)),
      credentialReference_(credentialReference), trust_(std::move(trust)),
      direct_(std::move(direct)) {
    // The checks read the members, because the key and trust parameters have already been moved
    // from.
    if (hostPublicKey_.size() != 32)
        throwInvalidProfile();
    if (trust_) {
        if (!coreTrustMatches(*trust_, hostID_, hostPublicKey_))
            throwInvalidProfile();
        // The rule runs one way: a self-certifying endpoint may come without trust, but a legacy
        // endpoint may not come with it.
        if (endpoint_.version() != CoreRelayEndpoint::Version::selfCertifying)
            throwInvalidProfile();
    }
}

std::string CoreRelayHost::link() const {
    auto text = endpoint_.link();
    if (trust_)
        text += coreTrustFragment(*trust_);
    return text;
}

boost::json::value CoreRelayHost::toJSON() const {
    boost::json::object o;
    if (!trust_) {
        addressing::writeHostKeys(o, *this);
    } else {
        boost::json::object generation;
        addressing::writeHostKeys(generation, *this);
        generation["trust"] = trust_->toJSON();
        o["version"] = 2;
        o["generation"] = std::move(generation);
    }
    if (direct_)
        o["direct"] = direct_->toJSON();
    return o;
}

CoreRelayHost CoreRelayHost::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    const bool flat = addressing::readsFlat(r);
    // Read from the outer reader, before the shape selects the one for the remaining keys.
    auto direct = readDirect(r);
    const json::ObjectReader host = flat ? r : r.object("generation");
    auto endpoint = CoreRelayEndpoint::fromJSON(host.value("endpoint"), host.pathOf("endpoint"));
    auto hostID = CoreIdentity::fromJSON(host.value("hostID"), host.pathOf("hostID"));
    auto key = host.bytes("hostPublicKey");
    auto reference = host.uuid("credentialReference");
    std::optional<CoreTrustContext> trust;
    // Trust is read in the nested shape alone, so a host read flat is written flat again.
    if (!flat)
        trust = CoreTrustContext::fromJSON(host.value("trust"), host.pathOf("trust"));
    return CoreRelayHost(std::move(endpoint), hostID, std::move(key), reference, std::move(trust),
                         std::move(direct));
}

} // namespace pelko

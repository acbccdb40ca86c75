#include "core-client/addressing/relay_host.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/direct_host.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <array>
#include <boost/json/value.hpp>

namespace pelko {
namespace {

[[noreturn]] void invalid() {
    throw CoreConnectionError(CoreConnectionError::Case::invalidProfile);
}

constexpr std::array<std::string_view, 4> kHostKeys{"endpoint", "hostID", "hostPublicKey",
                                                    "credentialReference"};

void writeHostKeys(boost::json::object& o, const CoreRelayHost& host) {
    o["endpoint"] = host.endpoint().toJSON();
    o["hostID"] = host.hostID().toJSON();
    o["hostPublicKey"] = json::fromBytes(host.hostPublicKey());
    o["credentialReference"] = json::fromUuid(host.credentialReference());
}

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
    if (hostPublicKey_.size() != 32)
        invalid();
    if (trust_) {
        if (!coreTrustMatches(*trust_, hostID_, hostPublicKey_))
            invalid();
        if (endpoint_.version() != CoreRelayEndpoint::Version::selfCertifying)
            invalid();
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
        writeHostKeys(o, *this);
    } else {
        boost::json::object generation;
        writeHostKeys(generation, *this);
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
    auto version = r.optionalInteger<std::int64_t>("version");
    const bool flat = !version || *version == 1;
    if (!flat && *version != 2)
        invalid();
    if (flat && r.contains("generation"))
        invalid();
    if (!flat) {
        for (auto key : kHostKeys) {
            if (r.contains(key))
                invalid();
        }
    }
    auto direct = readDirect(r);
    const json::ObjectReader host = flat ? r : r.object("generation");
    auto endpoint = CoreRelayEndpoint::fromJSON(host.value("endpoint"), host.pathOf("endpoint"));
    auto hostID = CoreIdentity::fromJSON(host.value("hostID"), host.pathOf("hostID"));
    auto key = host.bytes("hostPublicKey");
    auto reference = host.uuid("credentialReference");
    std::optional<CoreTrustContext> trust;
    if (!flat)
        trust = CoreTrustContext::fromJSON(host.value("trust"), host.pathOf("trust"));
    return CoreRelayHost(std::move(endpoint), hostID, std::move(key), reference, std::move(trust),
                         std::move(direct));
}

} // namespace pelko

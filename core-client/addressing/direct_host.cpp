#include "core-client/addressing/direct_host.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/host_keys.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <algorithm>
#include <array>
#include <boost/json/value.hpp>

namespace pelko {
namespace {

CoreDirectHost readHostKeys(const json::ObjectReader& r, bool withTrust) {
    auto endpoint = CoreNetworkEndpoint::fromJSON(r.value("endpoint"), r.pathOf("endpoint"));
    auto hostID = CoreIdentity::fromJSON(r.value("hostID"), r.pathOf("hostID"));
    auto key = r.bytes("hostPublicKey");
    auto reference = r.uuid("credentialReference");
    std::optional<CoreTrustContext> trust;
    if (withTrust)
        trust = CoreTrustContext::fromJSON(r.value("trust"), r.pathOf("trust"));
    return CoreDirectHost(std::move(endpoint), hostID, std::move(key), reference, std::move(trust));
}

} // namespace

bool coreTrustMatches(const CoreTrustContext& trust, const CoreIdentity& hostID,
                      ByteView hostPublicKey) {
    return trust.host == hostID &&
           std::equal(trust.candidate.publicKey.begin(), trust.candidate.publicKey.end(),
                      hostPublicKey.begin(), hostPublicKey.end());
}

std::string coreTrustFragment(const CoreTrustContext& trust) {
    return "#pelko-trust-v2/" + coreHexString(trust.candidate.id) + "/" +
           std::to_string(trust.candidate.serial) + "/" + coreHexString(trust.digest);
}

CoreDirectHost::CoreDirectHost(CoreNetworkEndpoint endpoint, CoreIdentity hostID,
                               Bytes hostPublicKey, Uuid credentialReference,
                               std::optional<CoreTrustContext> trust)
    : endpoint_(std::move(endpoint)), hostID_(hostID), hostPublicKey_(std::move(hostPublicKey)),
      credentialReference_(credentialReference), trust_(std::move(trust)) {
    if (hostPublicKey_.size() != 32)
        throwInvalidProfile();
    if (trust_ && !coreTrustMatches(*trust_, hostID_, hostPublicKey_))
        throwInvalidProfile();
}

std::string CoreDirectHost::addressText() const {
    return addressText(endpoint_);
}

std::string CoreDirectHost::addressText(const CoreNetworkEndpoint& endpoint) {
    const auto& address = endpoint.address();
    std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
    return "pelko-direct-v1://" + host + ":" + std::to_string(endpoint.port());
}

std::string CoreDirectHost::link() const {
    auto text = addressText();
    if (trust_)
        text += coreTrustFragment(*trust_);
    return text;
}

boost::json::value CoreDirectHost::toJSON() const {
    boost::json::object o;
    if (!trust_) {
        addressing::writeHostKeys(o, *this);
        return o;
    }
    boost::json::object generation;
    addressing::writeHostKeys(generation, *this);
    generation["trust"] = trust_->toJSON();
    o["version"] = 2;
    o["generation"] = std::move(generation);
    return o;
}

CoreDirectHost CoreDirectHost::fromJSON(const boost::json::value& value, std::string_view path) {
    json::ObjectReader r(value, path);
    if (addressing::readsFlat(r))
        return readHostKeys(r, false);
    return readHostKeys(r.object("generation"), true);
}

} // namespace pelko

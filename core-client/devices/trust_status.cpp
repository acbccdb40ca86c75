/*
 * Converts a host's trust report between JSON and a status value, then tests that value against a
 * profile's pin. Parsing reads the context and the status fields from one shared object, and
 * writing adds the same fields back to the context's object. Pin checks run from the profile
 * through verifyPin to proves, which compares contexts before the context judges the reported
 * generation, stage and revision.
 */
#include "core-client/devices/trust_status.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/connection_profile.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <limits>

namespace pelko {
namespace {

using Stage = CoreTrustContext::Stage;
using Kind = CoreTrustGeneration::Kind;

constexpr EnumNames<Stage, 3> kStages{{
    {Stage::published, "published"},
    {Stage::retiring, "retiring"},
    {Stage::retired, "retired"},
}};

// Only the one spelling a host writes: upper-case digits would name the same bytes twice.
Bytes readGenerationID(const std::string& text) {
    auto id = coreDataFromHex(text);
    // Re-encoding exposes a second spelling: "0A" decodes to the byte 10 but comes back as "0a",
    // so the text differs and is refused.
    if (!id || id->size() != 16 || coreHexString(*id) != text)
        throw LocalCoreError::wrongResponse();
    return std::move(*id);
}

} // namespace

CoreTrustStatus CoreTrustStatus::fromJSON(const boost::json::value& value, std::string_view path) {
    CoreTrustStatus status;
    status.context = CoreTrustContext::fromJSON(value, path);
    json::ObjectReader r(value, path);
    auto stage = enumFromName(r.string("stage"), kStages);
    if (!stage)
        throw LocalCoreError::wrongResponse();
    status.stage = *stage;
    auto generation = r.object("authenticated_generation");
    auto kind = CoreTrustGeneration::kindFrom(generation.integer<std::uint32_t>("kind"));
    if (!kind)
        throw LocalCoreError::wrongResponse();
    status.authenticatedKind = *kind;
    status.authenticatedID = readGenerationID(generation.string("id"));
    status.authenticatedSerial = generation.integer<std::uint32_t>("serial");
    // Read as signed so that a negative value is still visible here; after the cast, -1 would pass
    // as 2^64 - 1.
    const auto revision = r.integer<std::int64_t>("grant_revision");
    if (revision < 0)
        throw LocalCoreError::wrongResponse();
    status.grantRevision = static_cast<std::uint64_t>(revision);
    return status;
}

boost::json::value CoreTrustStatus::toJSON() const {
    auto value = context.toJSON();
    // A reference into `value`, so the keys added below are part of what is returned.
    auto& o = value.as_object();
    o["stage"] = enumName(stage, kStages);
    o["authenticated_generation"] = boost::json::object{
        {"kind", static_cast<std::uint32_t>(authenticatedKind)},
        {"id", coreHexString(authenticatedID)},
        {"serial", authenticatedSerial},
    };
    o["grant_revision"] = grantRevision;
    return value;
}

bool CoreTrustStatus::verifyPin(const CoreHostProfile& profile) const {
    const auto pin = profile.connection.trustPin();
    if (!pin)
        throw CoreConnectionError(CoreConnectionError::Case::invalidProfile);
    return proves(pin->trust, pin->host, pin->key);
}

bool CoreTrustStatus::proves(const std::optional<CoreTrustContext>& trust, const CoreIdentity& host,
                             const Bytes& key) const {
    // An empty optional never equals a context, so a missing pin fails here too. Past this line
    // the reported context is the pinned one, which is why its own digest can be used below.
    if (trust != context)
        throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
    // The report names only kind, id and serial; the key comes from the caller's pin.
    const CoreTrustGeneration authenticated(authenticatedKind, authenticatedID, authenticatedSerial,
                                            key);
    return context.checkStatus(host.data(), authenticated, context.digest, stage, grantRevision);
}

} // namespace pelko

#pragma once

// The trust status a host writes under "trust" for the rotation a TrustRecordBuilder describes,
// for tests of the replies that carry one.
//
//   test_support::TrustRecordBuilder record;
//   boost::json::object trust = test_support::trustStatusJSON(record, "retiring");
//   trust = test_support::trustStatusJSON(record, "published",
//   test_support::Authenticated::previous);

#include "core/bytes/byte_helpers.h"
#include "core/trust/core_trust_context.h"
#include "native/testing/trust_record_builder.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

namespace pelko::test_support {

// Which generation of the rotation the host says it authenticates with.
enum class Authenticated { candidate, previous };

inline boost::json::object trustStatusJSON(const TrustRecordBuilder& record,
                                           const std::string& stage = "published",
                                           Authenticated authenticated = Authenticated::candidate,
                                           std::uint64_t grantRevision = 1) {
    boost::json::object o = CoreTrustContext::fromCanonical(record.build()).toJSON().as_object();
    const bool candidate = authenticated == Authenticated::candidate;
    const Bytes id(16, candidate ? record.candidateId : record.previousId);
    o["stage"] = stage;
    o["authenticated_generation"] = {
        {"kind", candidate ? record.candidateKind : record.previousKind},
        {"id", coreHexString(id)},
        {"serial", candidate ? record.candidateSerial : record.previousSerial},
    };
    o["grant_revision"] = grantRevision;
    return o;
}

} // namespace pelko::test_support

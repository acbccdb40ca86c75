#pragma once

// Rotation of a stopped host's identity key in generations, one operation at a time:
//
//   trust-generation status|retirement-review|abandon --state-dir D --operation-id OP
//   trust-generation prepare --state-dir D --operation-id OP --host H --public-key K
//                    --reason proactive|suspected_compromise
//   trust-generation publish --state-dir D --operation-id OP --review-digest DIGEST
//   trust-generation retire --state-dir D --operation-id OP --retirement-id R
//                    --review-digest INVENTORY --grant-revision N
//
// `prepare` makes the candidate key at once (unless held "key_pending"), so its operation is
// "claimed" with the 160-byte review record as its context (recovery "prepared"); `publish` makes
// the candidate available ("publication_unconfirmed" while it runs, then "available"), so a server
// answers requests selecting it; `retire` fences and revokes the previous generation's devices
// ("retirement_fence_unconfirmed", then "retirement_unconfirmed") and replaces the host's key with
// the candidate and its own grants ("retired", no longer active); `abandon` ends an operation
// whose key is still pending ("abandoned"). Every answer is the operation's
// status readout, except `retirement-review`, which lists the grants that retiring affects, the
// previous generation's and the candidate's. Operations are kept in `D/trust-generations.json`; a
// repeated step answers the state it reached, and one cut short is completed by the same step.

#include "host-standin/daemon/standin_options.h"
#include "host-standin/daemon/standin_trust_file.h"

#include <cstddef>
#include <optional>
#include <string>

namespace pelko::standin {

// Runs the verb of `options` (a "trust-generation" line the grammar accepted). Test hooks: `hold`
// keeps a prepared operation "key_pending", recovery "candidate_missing", without a key;
// `stopAfter` kills the process once that many steps of publish or retire are saved.
std::string runTrustGeneration(const DaemonOptions& options, bool hold,
                               std::optional<std::size_t> stopAfter);

} // namespace pelko::standin

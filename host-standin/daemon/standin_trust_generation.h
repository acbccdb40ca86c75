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
// "claimed" with the 160-byte
// review record as its context (recovery "prepared"); `publish` makes the candidate available
// ("available"); `retire` replaces the host's key with the candidate and revokes the previous
// generation's devices ("retired", no longer active); `abandon` ends an unpublished operation
// ("abandoned", its context and candidate discarded). Every answer is the operation's status
// readout, except `retirement-review`, which lists the grants that retiring affects. Operations
// are kept in `D/trust-generations.json`; a repeated step answers the state it reached.

#include "host-standin/daemon/standin_options.h"

#include <filesystem>
#include <string>

namespace pelko::standin {

inline constexpr const char* kTrustGenerationFile = "trust-generations.json";

// Runs the verb of `options` (a "trust-generation" line the grammar accepted); `hold` (a test
// hook) keeps a prepared operation "key_pending", recovery "candidate_missing", without a key.
std::string runTrustGeneration(const DaemonOptions& options, bool hold);

} // namespace pelko::standin

#pragma once

// A reviewed approval of a session's request, for the tests that store and read decisions.

#include "core-storage/decisions/reviewed_decisions.h"

namespace pelko::storage::testing {

inline CoreReviewedDecision sampleApproval(const CoreSessionTarget& target,
                                           const Uuid& id = Uuid::random()) {
    CoreReviewedDecision d;
    d.id = id;
    d.target = target;
    d.requestID = "req";
    d.provider = "codex";
    d.requestKind = "approval";
    d.action = CoreReviewedDecision::Action::approve;
    d.input = toBytes("{\"cmd\":\"ls\",\"pelkoReview\":{\"complete\":true}}");
    d.sequence = 3;
    d.confirm = "yes";
    return d;
}

} // namespace pelko::storage::testing

#pragma once

// A reviewed approval of a session's request and the command reserved for a decision, for the
// tests and benchmarks that store and read decisions.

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

// The command reserved for `d`: its id, session and method, uncertain with nothing written.
inline CorePendingCommand decisionCommand(const CoreReviewedDecision& d) {
    CorePendingCommand c;
    c.id = d.id;
    c.host = d.target.host;
    c.target = d.target;
    c.operation = CoreReviewedDecision::operation(d.action);
    c.digest = Bytes(32, 0xAB);
    c.lifecycle = CoreCommand(CoreCommand::State::uncertain, 0, 10);
    return c;
}

} // namespace pelko::storage::testing

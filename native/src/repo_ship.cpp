// The host's reply to "repo.ship": how far the shipping command got and, once the host ran it,
// what the step did.
#include "common.h"
#include "json_input_internal.h"
#include "repo_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>

namespace {

using namespace pelko::native;

// Read before the step, because the receipt decides whether a "ship" object is expected and which
// step states it may hold.
constexpr NamedEntry kReceipts[] = {
    {"pending", PELKO_REPO_RECEIPT_PENDING},
    {"dispatched", PELKO_REPO_RECEIPT_DISPATCHED},
    {"failed", PELKO_REPO_RECEIPT_FAILED},
    {"uncertain", PELKO_REPO_RECEIPT_UNCERTAIN},
};

// These are the words the request writes for an action, so a renamed action has to change in both
// tables.
constexpr NamedEntry kActions[] = {
    {"commit", PELKO_REPO_SHIP_COMMIT},
    {"push", PELKO_REPO_SHIP_PUSH},
    {"pr_create", PELKO_REPO_SHIP_PR_CREATE},
    {"pr_merge", PELKO_REPO_SHIP_PR_MERGE},
    {"checks_rerun", PELKO_REPO_SHIP_CHECKS_RERUN},
};

// Each step state with the receipt it can only come with.
struct StepState {
    // readStepState looks up the name and then demands that the receipt already read from the
    // reply equals the one stored here.
    const char* name;
    std::int32_t state;
    std::uint32_t receipt;
};

// Refused and failed share one receipt, so the receipt alone cannot tell them apart. A pending
// receipt has no row, since readShip finishes that case before a step is read.
constexpr StepState kStepStates[] = {
    {"done", PELKO_REPO_STEP_DONE, PELKO_REPO_RECEIPT_DISPATCHED},
    {"refused", PELKO_REPO_STEP_REFUSED, PELKO_REPO_RECEIPT_FAILED},
    {"failed", PELKO_REPO_STEP_FAILED, PELKO_REPO_RECEIPT_FAILED},
    {"unconfirmed", PELKO_REPO_STEP_UNCONFIRMED, PELKO_REPO_RECEIPT_UNCERTAIN},
};

// The numbers reach the caller as the reply's failure value, so existing ones must keep their
// meaning. A name not listed here does not spoil the reply; readStep reports it as
// PELKO_SHIP_FAILURE_OTHER.
constexpr NamedEntry kFailures[] = {
    {"NotGitRepository", 1}, {"NothingToCommit", 2},
    {"HookRejected", 3},     {"DetachedHead", 4},
    {"NoRemote", 5},         {"PushRejected", 6},
    {"AuthMissing", 7},      {"NetworkUnavailable", 8},
    {"ForgeUnavailable", 9}, {"ForgeAuthMissing", 10},
    {"NoPullRequest", 11},   {"PullRequestExists", 12},
    {"ChecksFailing", 13},   {"NothingToRerun", 14},
    {"MergeConflicts", 15},  {"ConfirmationRequired", PELKO_SHIP_FAILURE_CONFIRMATION_REQUIRED},
    {"RepoBusy", 17},        {"RepoTimeout", 18},
    {"RepoChanged", 19},     {"ReviewIncomplete", 20},
    {"IdentityMissing", 21},
};

// A record with no step: what a refusal and a pending command give.
pelko_repo_ship_reply emptyShip() {
    pelko_repo_ship_reply r{};
    // Zero would be a valid action, the commit, so -1 marks that there is none. The texts not set
    // below, such as sha and branch, keep the null data of the zeroed record.
    r.action = -1;
    r.state = -1;
    r.pull_request_url = repo_or_empty(r.pull_request_url);
    r.detail = repo_or_empty(r.detail);
    r.risk.reason = repo_or_empty(r.risk.reason);
    r.risk.action = repo_or_empty(r.risk.action);
    return r;
}

// The state is stored as soon as its name matches, even if the receipt disagrees. "done" with a
// failed receipt sets it and still returns false, so callers must go by the result.
bool readStepState(const pelko_json_value* value, std::uint32_t receipt, std::int32_t* state) {
    if (value == nullptr || value->kind != PELKO_JSON_STRING)
        return false;
    for (const StepState& entry : kStepStates) {
        if (text_equals(value->text, value->length, entry.name)) {
            *state = entry.state;
            return entry.receipt == receipt;
        }
    }
    return false;
}

bool readPullRequest(const pelko_json_value* ship, pelko_repo_ship_reply* r) {
    const pelko_json_value* pr = json_member(ship, "pr");
    // A step without a pull request is normal and leaves has_pull_request at 0.
    if (pr == nullptr)
        return true;
    // Starting below zero makes a missing number fail the same test as a negative one. The test
    // also means the later conversion to unsigned cannot wrap.
    std::int64_t number = -1;
    if (pr->kind != PELKO_JSON_OBJECT || !repo_optional_count(pr, "number", &number) ||
        number < 0 || !repo_https_url(pr, "url", &r->pull_request_url)) {
        return false;
    }
    // Set only after number and address have both passed, so the flag never announces a half-read
    // pull request.
    r->has_pull_request = 1;
    r->pull_request_number = static_cast<std::uint64_t>(number);
    return true;
}

// Needs r->receipt to be set already, since the step's state is checked against it.
RepoOutcome readStep(const pelko_json_value* ship, pelko_repo_ship_reply* r) {
    std::uint32_t action = 0;
    pelko_native_bytes error{nullptr, 0};
    if (ship == nullptr || ship->kind != PELKO_JSON_OBJECT ||
        !repo_enum(kActions, json_member(ship, "action"), &action) ||
        !readStepState(json_member(ship, "state"), r->receipt, &r->state) ||
        !repo_optional_text(ship, "error", 64, &error)) {
        return RepoOutcome::malformed;
    }
    r->action = static_cast<std::int32_t>(action);
    // The error name is looked up whenever one is given, whatever the state.
    if (error.data != nullptr) {
        const NamedEntry entry = table_find(kFailures, error.data, usize(error.length));
        r->failure = entry.name != nullptr ? entry.value : PELKO_SHIP_FAILURE_OTHER;
    } else if (r->state != PELKO_REPO_STEP_DONE) {
        // A step that is not done has to name its error; "refused" without one is a broken reply.
        return RepoOutcome::malformed;
    }
    if (!repo_optional_text(ship, "sha", 64, &r->sha) ||
        !repo_optional_text(ship, "branch", 255, &r->branch) ||
        !repo_optional_text(ship, "remote", 255, &r->remote) ||
        !repo_optional_text(ship, "url", 2048, &r->url) ||
        !repo_optional_text(ship, "detail", PELKO_REPO_DETAIL_MAX, &r->detail) ||
        !repo_risk_read(ship, "risk", &r->risk) || !readPullRequest(ship, r)) {
        return RepoOutcome::malformed;
    }
    // The host asks for a confirmation only of a step it rates destructive; anything else would
    // leave the owner a prompt with nothing to confirm.
    if (r->failure == PELKO_SHIP_FAILURE_CONFIRMATION_REQUIRED && r->risk.destructive == 0)
        return RepoOutcome::malformed;
    // Done after the optional reads, which may have left these without data. The sha, branch,
    // remote and url are not treated this way, so null there still means the host sent none.
    r->detail = repo_or_empty(r->detail);
    r->risk.reason = repo_or_empty(r->risk.reason);
    r->risk.action = repo_or_empty(r->risk.action);
    return RepoOutcome::ok;
}

// Checks that the reply belongs to this command and this target before it trusts the receipt or
// the step.
RepoOutcome readShip(const pelko_json_value* root, const pelko_target* target,
                     const std::uint8_t* command_id, std::size_t command_id_len,
                     pelko_repo_ship_reply* r) {
    const pelko_json_value* state = json_member(root, "state");
    // A command the host does not know has no target or command id to check.
    if (state != nullptr && state->kind == PELKO_JSON_STRING &&
        text_equals(state->text, state->length, "not_found")) {
        return RepoOutcome::malformed;
    }
    const pelko_json_value* command = json_member(root, "command_id");
    // Lengths are compared first, so memcmp never reads past the shorter id. It is skipped for
    // length 0, where command_id may be null and memcmp must not be given a null pointer.
    if (command == nullptr || command->kind != PELKO_JSON_STRING ||
        command->length != command_id_len ||
        (command_id_len != 0 && std::memcmp(command->text, command_id, command_id_len) != 0)) {
        return RepoOutcome::malformed;
    }
    const RepoOutcome targeted = repo_target_of(root, target);
    // Passed on unchanged, so the caller can tell a target problem from a malformed reply.
    if (targeted != RepoOutcome::ok)
        return targeted;
    if (!repo_enum(kReceipts, state, &r->receipt))
        return RepoOutcome::malformed;
    const pelko_json_value* ship = json_member(root, "ship");
    // A pending command has done nothing yet, so a "ship" object beside it contradicts the
    // receipt. With the other receipts the object is required, and readStep refuses a missing one.
    if (r->receipt == PELKO_REPO_RECEIPT_PENDING)
        return ship == nullptr ? RepoOutcome::ok : RepoOutcome::malformed;
    return readStep(ship, r);
}

} // namespace

extern "C" pelko_status pelko_repo_ship_read(const pelko_target* target, const uint8_t* request_id,
                                             size_t request_id_len, const uint8_t* command_id,
                                             size_t command_id_len, const uint8_t* reply,
                                             size_t reply_len, void* scratch, size_t scratch_len,
                                             pelko_repo_ship_reply* out) {
    RepoReading reading;
    // Starting as malformed covers a null target or a bad command id range: the envelope is then
    // not read, and the common finish still produces the result.
    RepoOutcome outcome = RepoOutcome::malformed;
    if (target != nullptr && range_ok(command_id, command_id_len)) {
        outcome = repo_read_envelope(request_id, request_id_len, reply, reply_len, scratch,
                                     scratch_len, out, sizeof *out, &reading);
    }
    // The callback captures target and the command id by reference, so it may only run during this
    // call. It ignores the arena because this reply has no lists to build.
    return repo_read_finish(outcome, reading, out, emptyShip(),
                            [&](Arena&, const pelko_json_value* root, pelko_repo_ship_reply* r) {
                                return readShip(root, target, command_id, command_id_len, r);
                            });
}

#pragma once

// Reviewed decisions (answers, approvals and denials of a host's requests) and the decision
// journal that keeps them in `reviewed_decisions`: each decision is recorded before anything is
// sent, claimed for its request, sealed once with its command's digest, and paged back with the
// receipt of its command.

#include "core-storage/decisions/core_decision_error.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {

struct CoreDecisionAnswer {
    std::string question;
    std::string text;
    std::optional<std::vector<std::string>> selections;

    friend bool operator==(const CoreDecisionAnswer&, const CoreDecisionAnswer&) = default;
};

struct CoreReviewedDecision {
    enum class Action : std::uint8_t { answer, approve, deny };

    Uuid id;
    CoreSessionTarget target;
    std::string requestID;
    std::string provider;
    std::string requestKind;
    Action action = Action::answer;
    Bytes input;
    std::vector<CoreDecisionAnswer> answers;
    std::uint64_t sequence = 0;
    bool reviewingRejection = false;
    std::optional<std::string> confirm;

    // Unchecked, for decoding and for building one field by field before `reviewRequest`.
    CoreReviewedDecision() = default;
    // Builds the decision and checks it; the check's error is thrown and no value results.
    CoreReviewedDecision(Uuid id, CoreSessionTarget target, std::string requestID,
                         std::string provider, std::string requestKind, Action action, Bytes input,
                         std::vector<CoreDecisionAnswer> answers, std::uint64_t sequence,
                         bool reviewingRejection, std::optional<std::string> confirm);

    // Returns when the decision may be sent: it answers every question of the request once (and
    // none that asks for a secret), approves only a complete approval request, or denies.
    // CoreDecisionError otherwise; a malformed input is the JSON layer's error.
    void reviewRequest() const;

    // "session." followed by the action's raw value.
    static std::string operation(Action action);

    // Decoding does not check.
    static CoreReviewedDecision decode(ByteView record);
    Bytes encode() const;

    friend bool operator==(const CoreReviewedDecision&, const CoreReviewedDecision&) = default;
};

struct CoreDecisionRecovery {
    CoreReviewedDecision review;
    std::optional<CorePendingCommand> receipt;
    std::uint64_t order = 0;

    friend bool operator==(const CoreDecisionRecovery&, const CoreDecisionRecovery&) = default;
};

// Records newest first.
struct CoreDecisionPage {
    std::vector<CoreDecisionRecovery> records;
    bool hasOlder = false;
    bool hasNewer = false;

    friend bool operator==(const CoreDecisionPage&, const CoreDecisionPage&) = default;
};

namespace decision_storage {

// Looks a stored client command up by its key.
using CommandLookup = std::function<std::optional<CorePendingCommand>(ByteView key)>;

enum class Direction : std::uint8_t { below, above };

// Keeps `decision`, which the caller has checked, and makes it its request's claim. Runs inside the
// caller's write transaction: `attempted` for a decision already kept; then `settled` runs, which
// throws while a decision command sent outside the journal may be in flight; then `unresolved`
// unless the request's claimed decision has no command, failed before writing a byte, or was
// dispatched and rejected before this decision reviewed a newer sequence of the request.
void recordReviewedDecision(CoreSQLite& database, const CoreReviewedDecision& decision,
                            const CommandLookup& commandOf, const std::function<void()>& settled);

// Writes the digest of the reserved `command` on `decision`, once. Runs inside the caller's
// write transaction. `changed` unless the command is the decision's freshly reserved one, the
// decision and the command are stored as given and the decision is still its request's claim;
// `attempted` when the digest is already written.
void recordDecisionDigest(CoreSQLite& database, const CorePendingCommand& command,
                          const CoreReviewedDecision& decision, const CommandLookup& commandOf);

// The checked decision kept under `id`, or none. Runs inside the caller's scope.
std::optional<CoreReviewedDecision> reviewedDecision(CoreSQLite& database, const Uuid& id);
// The decision the request's claim names, or none. Runs inside the caller's scope.
std::optional<CoreReviewedDecision>
claimedDecision(CoreSQLite& database, const CoreSessionTarget& target, std::string_view requestID);
bool isDecisionClaimed(CoreSQLite& database, const CoreSessionTarget& target,
                       std::string_view requestID);
// Whether the session has a decision ordered below or above `order`.
bool hasDecisionBeyond(CoreSQLite& database, const CoreSessionTarget& target, std::uint64_t order,
                       Direction direction);

// At most 128 decisions of `target` (and about 1 MiB of records) below `before` or above
// `after`; both bounds at once, or one above 2^63 - 1, is `invalidValue`. Every decision is
// checked again as it is read. Runs on the caller's connection inside its scope.
CoreDecisionPage reviewedDecisionPage(CoreSQLite& database, const CoreSessionTarget& target,
                                      std::optional<std::uint64_t> before,
                                      std::optional<std::uint64_t> after,
                                      const CommandLookup& commandOf);

} // namespace decision_storage

} // namespace pelko::storage

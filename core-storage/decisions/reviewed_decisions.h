#pragma once

// Reviewed decisions (answers, approvals and denials of a host's requests) as the decision
// journal keeps them in `reviewed_decisions`, and the reader of one page of a session's
// decisions with the receipt of each decision's command.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

    // "session." followed by the action's raw value.
    static std::string operation(Action action);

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

namespace CoreDecisionStorage {

// Looks a stored client command up by its key.
using CommandLookup = std::function<std::optional<CorePendingCommand>(ByteView key)>;

// At most 128 decisions of `target` (and about 1 MiB of records) below `before` or above
// `after`; both bounds at once, or one above 2^63 - 1, is `invalidValue`. Runs on the caller's
// connection inside its scope.
CoreDecisionPage reviewedDecisionPage(CoreSQLite& database, const CoreSessionTarget& target,
                                      std::optional<std::uint64_t> before,
                                      std::optional<std::uint64_t> after,
                                      const CommandLookup& commandOf);

} // namespace CoreDecisionStorage

} // namespace pelko::storage

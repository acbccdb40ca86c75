#pragma once

// Narration claims: the read-aloud state of each message of a turn being read, the section it
// covers and the reader that owns it. Every change is a compare-and-set against the claim the
// writer last saw, so two readers never read the same response at once.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/uuid.h"
#include "core/voice/narration_policy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {

struct CoreNarrationRecord {
    static constexpr std::size_t kLongestText = 2'048;

    CoreNarrationPolicy policy;
    std::string text;
    Uuid owner;

    CoreNarrationSegment segment() const { return {policy.start, policy.end, text}; }

    friend bool operator==(const CoreNarrationRecord&, const CoreNarrationRecord&) = default;
};

// A turn with claims; `order` is the largest row id among them.
struct CoreNarrationTurn {
    Uuid id;
    std::uint64_t order = 0;
    friend bool operator==(const CoreNarrationTurn&, const CoreNarrationTurn&) = default;
};

namespace narration_claims {

inline constexpr std::size_t kMostClaimsPerTurn = 64;
inline constexpr std::size_t kTurnsPerPage = 32;

// The turn's claims in the order their messages were first claimed, each policy rebuilt from
// its stored state. More than 64 rows, or a message, text or owner that does not decode, is
// CoreNarrationError `invalid`; the policy's own refusals pass through. Inside the caller's
// scope.
std::vector<CoreNarrationRecord> claims(CoreSQLite& database, const CoreSessionTarget& target,
                                        const Uuid& turn);
// Inside the caller's write transaction: `competing` unless the stored claim of the message is
// `expected` (none for a new claim); a new claim on a turn with 64 is `invalid`. The record is
// checked by the caller before the transaction (`check`).
void claim(CoreSQLite& database, const CoreNarrationRecord& record,
           const std::optional<CoreNarrationRecord>& expected);
// `invalid` for a text over 2,048 bytes or not UTF-8, and for a policy that is not the one its
// own state gives for its answer: such a claim would make every read of its turn fail.
void check(const CoreNarrationRecord& record);
// At most 32 turns, newest first, before the cursor's order when one is given; a negative cursor
// is `invalid`.
std::vector<CoreNarrationTurn> turns(CoreSQLite& database, const CoreSessionTarget& target,
                                     std::optional<std::int64_t> before);

} // namespace narration_claims

} // namespace pelko::storage

#pragma once

// Dictation candidates: the text recognised so far in one dictation into a session's composer,
// stored as it grows and applied to the session's draft once it is final.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {

struct CoreDictationCandidate {
    static constexpr std::uint64_t kHighestRevision = 1'000'000;
    static constexpr std::size_t kLongestText = 65'536;

    Uuid id;
    CoreSessionTarget target;
    Bytes baseRevision; // the draft's revision when the dictation began
    std::uint64_t revision = 0;
    std::string text;
    bool isFinal = false;

    // `invalidValue` for a revision over 1,000,000 or a text over 65,536 bytes or not UTF-8.
    void check() const;

    friend bool operator==(const CoreDictationCandidate&, const CoreDictationCandidate&) = default;
};

namespace dictation_candidates {

// Readers run inside the caller's scope. A row whose id or text does not decode is `storage`, a
// target of another length CoreSyncError `invalidTarget`, one that fails its own check
// `invalidValue`.
std::optional<CoreDictationCandidate> candidate(CoreSQLite& database, const Uuid& id);
// The target's candidates, newest first, at most 128.
std::vector<CoreDictationCandidate> candidates(CoreSQLite& database,
                                               const CoreSessionTarget& target);
// Inside the caller's write transaction, after `check`: a candidate only moves forward with its
// counter, may be stored again unchanged, and never changes once final; anything else is
// `draftConflict`.
void save(CoreSQLite& database, const CoreDictationCandidate& candidate);

} // namespace dictation_candidates

} // namespace pelko::storage

#pragma once

// The web-preview review journal: every grant the owner reviewed is kept before anything is
// sent for it, together with each change to send (a mutation: the grant's creation under the
// review's own id, or a revocation under an id of the caller's). A target's claim names its
// newest mutation; only that one may be sent, an older one never attempted is cancelled, and
// the digest of the command that carries a mutation is written once, while the command is
// freshly reserved. After a restart the saved reviews read back newest first with the receipts
// of their commands.
//
//   savePreviewReview(db, review, commandOf);              // in a write transaction
//   recordPreviewDigest(db, review, reserved, commandOf);  // the same, before the send
//   CorePreviewPage page = savedPreviews(db, target, std::nullopt, commandOf);

#include "core-storage/journals/journal_rows.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "core/preview/preview_grant.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelko {

// One saved review as read back, with the state of its latest mutation.
struct CorePreviewSaved {
    CorePreviewReview review;
    // The "preview.create" command kept under the review's id, once one was reserved.
    std::optional<CorePendingCommand> creation;
    Uuid mutationID;
    bool revoking = false;
    bool attempted = false; // its digest is written
    bool cancelled = false;
    // The command kept under `mutationID`, once one was reserved.
    std::optional<CorePendingCommand> receipt;
    std::uint64_t order = 0; // the review's row id

    friend bool operator==(const CorePreviewSaved&, const CorePreviewSaved&) = default;
};

struct CorePreviewPage {
    std::vector<CorePreviewSaved> records; // newest first, at most 16
    // The cursor of the next, older page; none when there is no older review.
    std::optional<std::uint64_t> older;

    friend bool operator==(const CorePreviewPage&, const CorePreviewPage&) = default;
};

namespace storage::preview_storage {

inline constexpr std::size_t kLongestReview = 32'768;
inline constexpr std::size_t kPageSize = 16;

// The review checked and encoded: its own check's error, or CorePreviewError invalid for JSON
// over 32,768 bytes.
Bytes encodedReview(const CorePreviewReview& review);

// Each runs inside the caller's write transaction, which rolls back on any error.
// Keeps the review and its creation mutation as the target's claim, cancelling the claimed
// mutation before it when that was never attempted: changed for a review already kept,
// unresolved while the claimed mutation's command is unsettled or belongs elsewhere.
void savePreviewReview(CoreSQLite& database, const CorePreviewReview& review,
                       const journal::CommandLookup& commandOf);
// Records the revocation `mutationID` of a kept review whose creation was dispatched; unresolved
// otherwise.
void revokePreviewReview(CoreSQLite& database, const CorePreviewReview& review,
                         const Uuid& mutationID, const journal::CommandLookup& commandOf);
// Writes the digest of `command`, reserved just now for the target's claimed mutation; changed
// for anything else.
void recordPreviewDigest(CoreSQLite& database, const CorePreviewReview& review,
                         const CorePendingCommand& command,
                         const journal::CommandLookup& commandOf);
// Cancels a mutation that was never attempted and has no command; unresolved otherwise.
void cancelPreviewMutation(CoreSQLite& database, const Uuid& id,
                           const journal::CommandLookup& commandOf);

// Each runs inside the caller's scope.
// Passes unless the target's claimed mutation is in flight or inconsistent (unresolved).
void checkPreviewClaim(CoreSQLite& database, const CoreSessionTarget& target,
                       const journal::CommandLookup& commandOf);
// The review kept under `id`, checked again; CoreDatabaseError storage for a record that is too
// long or kept under another id.
std::optional<CorePreviewReview> previewReview(CoreSQLite& database, const Uuid& id);
// The review with its latest mutation and receipts; CoreDatabaseError storage for rows that
// contradict each other.
std::optional<CorePreviewSaved> savedPreview(CoreSQLite& database, const Uuid& id,
                                             const journal::CommandLookup& commandOf);
// The target's saved reviews newest first, 16 to a page, older than `before` when given;
// CoreDatabaseError invalidValue for a cursor above 2^63 - 1.
CorePreviewPage savedPreviews(CoreSQLite& database, const CoreSessionTarget& target,
                              std::optional<std::uint64_t> before,
                              const journal::CommandLookup& commandOf);

} // namespace storage::preview_storage

} // namespace pelko

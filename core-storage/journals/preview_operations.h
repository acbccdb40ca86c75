#pragma once

// Web-preview reviews and their journal, in a turn of the client database.

#include "core-storage/journals/preview_journal.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::previews {

// Each write is one transaction of its own; the review's own faults are refused before the
// file is touched. Send order: save the review, reserve "preview.create" under its id (or,
// after a revocation is recorded, "preview.revoke" under the mutation's id), record the
// reserved command's digest before anything of it is written, send.
void savePreviewReview(CoreConversationDatabase& database, const CorePreviewReview& review);
void revokePreviewReview(CoreConversationDatabase& database, const CorePreviewReview& review,
                         const Uuid& mutationID);
void recordPreviewDigest(CoreConversationDatabase& database, const CorePreviewReview& review,
                         const CorePendingCommand& command);
void cancelPreviewMutation(CoreConversationDatabase& database, const Uuid& id);
void checkPreviewClaim(CoreConversationDatabase& database, const CoreSessionTarget& target);
std::optional<CorePreviewReview> previewReview(CoreConversationDatabase& database, const Uuid& id);
std::optional<CorePreviewSaved> savedPreview(CoreConversationDatabase& database, const Uuid& id);
CorePreviewPage savedPreviews(CoreConversationDatabase& database, const CoreSessionTarget& target,
                              std::optional<std::uint64_t> before = std::nullopt);

} // namespace pelko::storage::previews

#pragma once

// Logical drafts, Draft History, submission claims, review holds, transfers, dictation, import
// and narration candidates, in a turn of the client database.

#include "core-storage/drafts/dictation_candidates.h"
#include "core-storage/drafts/draft_import_candidates.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/drafts/draft_transfer_outbox.h"
#include "core-storage/drafts/narration_claims.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::drafts {

// Scoped reads by the draft target, the 16-byte session identifier; another one is
// `invalidValue` before the file is read.
CoreDraftSnapshot draft(CoreConversationDatabase& database, ByteView draftTarget);
std::optional<CoreDraftSnapshot> submittedDraft(CoreConversationDatabase& database,
                                                const CoreSessionTarget& target,
                                                const CorePendingCommand& command);
bool hasReviewHold(CoreConversationDatabase& database, ByteView draftTarget);

// Reads join an open scope or run as a certified read. Each write is one write transaction of
// its own (`storage` while a scope is open); limits are refused with `invalidValue` before
// it begins, and anything decided before it is decided again inside it.
CoreDraftSnapshot draft(CoreConversationDatabase& database, const CoreSessionTarget& target);
std::string draftText(CoreConversationDatabase& database, const CoreSessionTarget& target);
// True when the snapshot became the draft; false when it was kept in Draft History only.
bool saveDraft(CoreConversationDatabase& database, const CoreDraftSnapshot& snapshot,
               const CoreSessionTarget& target,
               const std::optional<CoreDraftSnapshot>& failed = std::nullopt);
// True when the retired revision was the draft, which is then empty under a new revision.
bool retire(CoreConversationDatabase& database, const CoreDraftSnapshot& snapshot,
            const CoreSessionTarget& target);
std::vector<CoreDraftSnapshot> draftVersions(CoreConversationDatabase& database,
                                             const CoreSessionTarget& target);
bool hasReviewHold(CoreConversationDatabase& database, const CoreSessionTarget& target);

// Claims the snapshot for the reserved command `commandID` before any byte of it is written.
void claimDraft(CoreConversationDatabase& database, const Uuid& commandID,
                const CoreSessionTarget& target, const CoreDraftSnapshot& snapshot);
std::optional<CoreDraftSnapshot> submittedDraft(CoreConversationDatabase& database,
                                                const Uuid& commandID,
                                                const CoreSessionTarget& target);
bool hasCommandReviewHold(CoreConversationDatabase& database, const Uuid& commandID,
                          const CoreSessionTarget& target);
// The snapshot that was sent when the command was delivered, else none.
std::optional<CoreDraftSnapshot> settleSubmission(CoreConversationDatabase& database,
                                                  const Uuid& commandID,
                                                  const CoreSessionTarget& target);
// The new empty draft after the held snapshot is archived.
CoreDraftSnapshot archiveHeldDraft(CoreConversationDatabase& database,
                                   const CoreDraftSnapshot& snapshot,
                                   const CoreSessionTarget& target);

void queueDraftTransfer(CoreConversationDatabase& database, const CoreDraftTransferOutgoing& offer);
std::optional<CoreDraftTransferOutgoing> draftTransfer(CoreConversationDatabase& database,
                                                       const Uuid& id);
std::vector<CoreDraftTransferOutgoing> draftTransfers(CoreConversationDatabase& database,
                                                      const CoreSessionTarget& target);

void saveDictationCandidate(CoreConversationDatabase& database,
                            const CoreDictationCandidate& candidate);
std::optional<CoreDictationCandidate> dictationCandidate(CoreConversationDatabase& database,
                                                         const Uuid& id);
std::vector<CoreDictationCandidate> dictationCandidates(CoreConversationDatabase& database,
                                                        const CoreSessionTarget& target);
// Appends a final candidate to the draft it was dictated into, once; the new draft.
CoreDraftSnapshot applyDictationCandidate(CoreConversationDatabase& database,
                                          const CoreDictationCandidate& candidate);

// Import candidates: text and files from outside the composer, staged once after their
// files were hashed, then applied once to the session's draft or dismissed.
std::optional<CoreDraftImportCandidate>
importCandidate(CoreConversationDatabase& database, CoreDraftImportCandidate::Namespace nameSpace,
                const Uuid& id);
// The stored candidate: a stored one of the same content comes back unchanged, whatever its
// state; another one under the same key is `draftConflict`.
CoreDraftImportCandidate stageImportCandidate(CoreConversationDatabase& database,
                                              const CoreDraftImportCandidate& candidate,
                                              const std::vector<Bytes>& files);
CoreDraftImportCandidate rebaseImportCandidate(CoreConversationDatabase& database,
                                               const CoreDraftImportCandidate& candidate,
                                               const CoreDraftSnapshot& draft);
// The session's draft afterwards; an applied candidate gives the draft as it is.
CoreDraftSnapshot applyImportCandidate(CoreConversationDatabase& database,
                                       const CoreDraftImportCandidate& candidate,
                                       CoreDraftImportCandidate::Mode mode);
void dismissImportCandidate(CoreConversationDatabase& database,
                            const CoreDraftImportCandidate& candidate);
CoreDraftImportPage importCandidatePage(CoreConversationDatabase& database,
                                        const std::optional<CoreSessionTarget>& target,
                                        std::optional<std::uint64_t> before);
// The candidate of a reply typed into an authenticated notice, made once per notice and
// text; the same reply again gives the stored one back in whatever state it is.
CoreDraftImportCandidate notificationReplyCandidate(CoreConversationDatabase& database,
                                                    std::string_view text, std::string_view sealed,
                                                    const CorePushNotice& notice);

std::vector<CoreNarrationRecord> narrationClaims(CoreConversationDatabase& database,
                                                 const CoreSessionTarget& target, const Uuid& turn);
void claimNarration(CoreConversationDatabase& database, const CoreNarrationRecord& record,
                    const std::optional<CoreNarrationRecord>& expected);
std::vector<CoreNarrationTurn> narrationTurns(CoreConversationDatabase& database,
                                              const CoreSessionTarget& target,
                                              std::optional<std::int64_t> before);

} // namespace pelko::storage::drafts

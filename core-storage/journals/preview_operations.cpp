// The web-preview review journal in the database's turns and scopes.

#include "core-storage/journals/preview_operations.h"

#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage::previews {

namespace {

// The journal finds a mutation's command among the client's stored commands.
journal::CommandLookup commandsOf(CoreConversationDatabase& database) {
    // The lambda holds the database by reference, so a lookup must not outlive it. The callers
    // below build a new one for each journal call.
    return [&database](ByteView key) { return commands::pendingCommand(database, key); };
}

} // namespace

void savePreviewReview(CoreConversationDatabase& d, const CorePreviewReview& review) {
    d.assertOnStrand();
    // The encoded bytes are dropped. The call is made for its throw, so a review that cannot be
    // encoded is refused before a write transaction is opened.
    preview_storage::encodedReview(review);
    d.writeTransaction(
        [&] { preview_storage::savePreviewReview(d.database(), review, commandsOf(d)); });
}

void revokePreviewReview(CoreConversationDatabase& d, const CorePreviewReview& review,
                         const Uuid& mutationID) {
    d.assertOnStrand();
    // The lookup reads the client's commands inside the same transaction as the journal rows, so
    // the command that is judged and the rows that are written belong to one state.
    d.writeTransaction([&] {
        preview_storage::revokePreviewReview(d.database(), review, mutationID, commandsOf(d));
    });
}

void recordPreviewDigest(CoreConversationDatabase& d, const CorePreviewReview& review,
                         const CorePendingCommand& command) {
    d.assertOnStrand();
    d.writeTransaction([&] {
        preview_storage::recordPreviewDigest(d.database(), review, command, commandsOf(d));
    });
}

void cancelPreviewMutation(CoreConversationDatabase& d, const Uuid& id) {
    d.assertOnStrand();
    d.writeTransaction(
        [&] { preview_storage::cancelPreviewMutation(d.database(), id, commandsOf(d)); });
}

void checkPreviewClaim(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    d.assertOnStrand();
    // The check returns nothing, so a refusal can reach the caller only as an exception thrown out
    // of the read scope.
    d.readInScope([&] { preview_storage::checkPreviewClaim(d.database(), target, commandsOf(d)); });
}

std::optional<CorePreviewReview> previewReview(CoreConversationDatabase& d, const Uuid& id) {
    d.assertOnStrand();
    // No lookup is passed here: the review is read back without asking for the client's commands.
    return d.readInScope([&] { return preview_storage::previewReview(d.database(), id); });
}

std::optional<CorePreviewSaved> savedPreview(CoreConversationDatabase& d, const Uuid& id) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return preview_storage::savedPreview(d.database(), id, commandsOf(d)); });
}

CorePreviewPage savedPreviews(CoreConversationDatabase& d, const CoreSessionTarget& target,
                              std::optional<std::uint64_t> before) {
    d.assertOnStrand();
    return d.readInScope([&] {
        return preview_storage::savedPreviews(d.database(), target, before, commandsOf(d));
    });
}

} // namespace pelko::storage::previews

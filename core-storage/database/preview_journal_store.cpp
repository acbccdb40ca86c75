// The web-preview review journal in the database's turns and scopes.

#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage {

namespace previews = CorePreviewStorage;

namespace {

// The journal finds a mutation's command among the client's stored commands.
journal::CommandLookup commandsOf(CoreConversationDatabase& database) {
    // The lookup holds the database by reference and must not outlive it. The methods below build
    // it as an argument inside their scope or transaction, so it is used up within the same turn.
    return [&database](ByteView key) { return database.pendingCommand(key); };
}

} // namespace

void CoreConversationDatabase::savePreviewReview(const CorePreviewReview& review) {
    assertOnStrand();
    // The encoded bytes are not kept. The call comes first so that a review it throws on fails
    // before a write transaction is opened.
    previews::encodedReview(review);
    writeTransaction([&] { previews::savePreviewReview(*database_, review, commandsOf(*this)); });
}

void CoreConversationDatabase::revokePreviewReview(const CorePreviewReview& review,
                                                   const Uuid& mutationID) {
    assertOnStrand();
    writeTransaction(
        [&] { previews::revokePreviewReview(*database_, review, mutationID, commandsOf(*this)); });
}

// The command is handed over by the caller, yet the lookup goes along too, so the journal can also
// consult what is stored.
void CoreConversationDatabase::recordPreviewDigest(const CorePreviewReview& review,
                                                   const CorePendingCommand& command) {
    assertOnStrand();
    writeTransaction(
        [&] { previews::recordPreviewDigest(*database_, review, command, commandsOf(*this)); });
}

void CoreConversationDatabase::cancelPreviewMutation(const Uuid& id) {
    assertOnStrand();
    writeTransaction([&] { previews::cancelPreviewMutation(*database_, id, commandsOf(*this)); });
}

// Nothing is returned, so a refusal can reach the caller only as an exception thrown out of the
// read scope.
void CoreConversationDatabase::checkPreviewClaim(const CoreSessionTarget& target) {
    assertOnStrand();
    readInScope([&] { previews::checkPreviewClaim(*database_, target, commandsOf(*this)); });
}

// Reads the review by its id alone. savedPreview below takes the same id but also needs the
// command lookup.
std::optional<CorePreviewReview> CoreConversationDatabase::previewReview(const Uuid& id) {
    assertOnStrand();
    return readInScope([&] { return previews::previewReview(*database_, id); });
}

std::optional<CorePreviewSaved> CoreConversationDatabase::savedPreview(const Uuid& id) {
    assertOnStrand();
    return readInScope([&] { return previews::savedPreview(*database_, id, commandsOf(*this)); });
}

// `before` is passed on unchanged, even when it has no value, so the journal storage settles where
// such a page starts.
CorePreviewPage CoreConversationDatabase::savedPreviews(const CoreSessionTarget& target,
                                                        std::optional<std::uint64_t> before) {
    assertOnStrand();
    return readInScope(
        [&] { return previews::savedPreviews(*database_, target, before, commandsOf(*this)); });
}

} // namespace pelko::storage

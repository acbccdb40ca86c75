// Saved session records, attention dismissals and the guarded command lookup; the statements are
// the overview storage's.

#include "core-storage/commands/saved_session_operations.h"

#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/history/overview_storage.h"

namespace pelko::storage::saved_sessions {

// Gives the saved session, dismissal and command lookups their place in the database: each
// function asserts the strand, opens a read scope or write transaction, and leaves the work to
// overview_storage or commands. Input checks and page building come before a write transaction is
// opened. The dismissal functions form a sequence: reserveAttentionDismissal records an entry, and
// confirmAttentionDismissal later takes that entry back.
std::optional<Bytes> savedSessionRecord(CoreConversationDatabase& d,
                                        const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope(
        [&] { return overview_storage::savedSessionRecord(d.database(), target); });
}

std::vector<Bytes> savedSessionWindow(CoreConversationDatabase& d, const CoreIdentity& host) {
    d.assertOnStrand();
    return d.readInScope([&] { return overview_storage::savedSessionWindow(d.database(), host); });
}

void saveSessionPage(CoreConversationDatabase& d, std::span<const CoreOverviewEntry> entries) {
    d.assertOnStrand();
    const auto page = overview_storage::sessionPage(entries);
    // The comparison runs in a read scope that has ended before the write begins. Saving the same
    // page twice therefore writes only the first time.
    const bool unchanged = d.readInScope(
        [&] { return overview_storage::changedSessions(d.database(), page).empty(); });
    if (!unchanged)
        d.advisoryWriteTransaction([&] { overview_storage::saveSessions(d.database(), page); });
}

std::optional<CoreAttentionDismissal>
attentionDismissal(CoreConversationDatabase& d, const CoreIdentity& host, std::uint64_t id) {
    d.assertOnStrand();
    return d.readInScope([&] { return overview_storage::dismissal(d.database(), host, id); });
}

std::uint64_t attentionDismissalCount(CoreConversationDatabase& d, const CoreIdentity& host) {
    d.assertOnStrand();
    return d.readInScope([&] { return overview_storage::dismissalCount(d.database(), host); });
}

std::vector<CoreAttentionDismissal>
attentionDismissals(CoreConversationDatabase& d, const CoreIdentity& host, std::uint64_t offset) {
    d.assertOnStrand();
    return d.readInScope([&] { return overview_storage::dismissals(d.database(), host, offset); });
}

CoreAttentionDismissal reserveAttentionDismissal(CoreConversationDatabase& d,
                                                 const CoreSessionTarget& target, std::uint64_t id,
                                                 const Uuid& commandID,
                                                 const std::optional<Bytes>& notice) {
    d.assertOnStrand();
    // Checked before the transaction, so an invalid id or notice opens none.
    overview_storage::checkDismissal(id, notice);
    // Returns what recordDismissal gives back, which may carry an earlier command id than the one
    // passed in. Callers must go on with the returned value.
    return d.writeTransaction([&] {
        return overview_storage::recordDismissal(d.database(), target, id, commandID, notice);
    });
}

void confirmAttentionDismissal(CoreConversationDatabase& d,
                               const CoreAttentionDismissal& dismissal) {
    d.assertOnStrand();
    d.writeTransaction([&] { overview_storage::confirmDismissal(d.database(), dismissal); });
}

std::optional<CorePendingCommand> savedCommand(CoreConversationDatabase& d, const Uuid& id,
                                               const std::optional<CoreIdentity>& host) {
    d.assertOnStrand();
    auto command = d.readInScope([&] { return commands::pendingCommand(d, keys::command(id)); });
    // The host test needs both a stored command and a given host. An unknown id returns empty even
    // when a host is given, and without a host the command is returned whoever owns it.
    if (command && host && command->host != *host)
        rows::failIdentityMismatch();
    return command;
}

} // namespace pelko::storage::saved_sessions

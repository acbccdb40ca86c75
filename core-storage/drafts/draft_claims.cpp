/*
 * Ties one draft revision to one send command and later completes or releases that tie according
 * to how the command ended. claimDraft writes a claim row and a copy of the text under the
 * command's key; settleSubmission reads that copy back, compares it with the session's current
 * draft and then retires it, frees it or puts a hold on the session. A hold makes claimDraft
 * refuse the session until settling or archiveHeldDraft removes it. Claims and holds name the
 * draft by the session's bytes, while the submitted text is stored under the whole target.
 */
#include "core-storage/drafts/draft_claims.h"

#include "core-storage/drafts/draft_rows.h"

#include <algorithm>

namespace pelko::storage::draft_claims {

namespace {

using Value = CoreSQLiteValue;
using State = CoreCommand::State;
namespace drafts = draft_storage;

// A conflicting row is skipped without an error, so running this statement does not prove that the
// claim was won; claimDraft reads the claimant back to find out.
constexpr const char* kClaim =
    "INSERT OR IGNORE INTO draft_submission_claims(target,revision,command) VALUES(?,?,?)";
constexpr const char* kClaimant =
    "SELECT command FROM draft_submission_claims WHERE target=? AND revision=?";
constexpr const char* kSubmit =
    "INSERT OR IGNORE INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)";
constexpr const char* kHold =
    "INSERT OR IGNORE INTO draft_review_holds(command,target) VALUES(?,?)";
constexpr const char* kDeleteSubmitted = "DELETE FROM submitted_drafts WHERE command=?";
constexpr const char* kDeleteClaim = "DELETE FROM draft_submission_claims WHERE command=?";
constexpr const char* kDeleteCommandHolds = "DELETE FROM draft_review_holds WHERE command=?";
constexpr const char* kDeleteSessionHolds = "DELETE FROM draft_review_holds WHERE target=?";

[[noreturn]] void fail(CoreDraftSubmissionErrorCase c) {
    throw CoreDraftSubmissionError(c);
}

// Whether the command is the target's and its draft may be claimed: a message or input,
// reserved and with nothing written yet.
bool claimable(const std::optional<CorePendingCommand>& command, const CoreSessionTarget& target) {
    return command && command->target == target &&
           (command->operation == "session.message" || command->operation == "session.input") &&
           command->lifecycle.state == State::uncertain && command->lifecycle.written == 0;
}

// The command's claimant of the revision, or none.
std::optional<Bytes> claimant(CoreSQLite& database, ByteView draftTarget, ByteView revision) {
    // Declared before the statement and so destroyed after it, on the early return too.
    draft_rows::Finished finished{database};
    auto statement =
        database.prepare(kClaimant, {Value::bytes(draftTarget), Value::bytes(revision)});
    if (!database.step(statement))
        return std::nullopt;
    return database.columnBytes(statement, 0);
}

// Still the session's current draft, text and revision.
bool isCurrent(CoreSQLite& database, ByteView draftTarget, const CoreDraftSnapshot& snapshot) {
    return drafts::draft(database, draftTarget) == snapshot;
}

} // namespace

void claimDraft(CoreSQLite& database, const Command& command, const CoreSessionTarget& target,
                const CoreDraftSnapshot& snapshot) {
    if (!claimable(command.stored, target))
        throw CoreDatabaseError(CoreDatabaseErrorCase::incompatible);
    const Bytes session = target.session.data();
    // Tested before the snapshot is compared, so a held session reports the hold even when the
    // caller's snapshot is also stale.
    if (drafts::hasReviewHold(database, session))
        fail(CoreDraftSubmissionErrorCase::reviewRequired);
    if (!isCurrent(database, session, snapshot) ||
        drafts::isRetired(database, session, snapshot.revision))
        fail(CoreDraftSubmissionErrorCase::changed);
    draft_rows::write(
        database, kClaim,
        {Value::bytes(session), Value::bytes(snapshot.revision), Value::bytes(command.key)});
    // Tells a repeat from a lost claim. If command A holds revision r1, A claiming r1 again finds
    // itself and passes, while B finds A and fails. If A's insert for r2 was ignored because A
    // already holds r1, r2 has no claimant and the call fails as well.
    const auto holder = claimant(database, session, snapshot.revision);
    if (!holder ||
        !std::equal(holder->begin(), holder->end(), command.key.begin(), command.key.end()))
        fail(CoreDraftSubmissionErrorCase::alreadySubmitted);
    draft_rows::write(database, kSubmit,
                      {Value::bytes(command.key), Value::bytes(target.data()),
                       Value::bytes(snapshot.revision), Value::text(snapshot.text)});
    // This insert may also have been skipped, so the stored text is compared with the snapshot.
    // The claim row is already written here, which is why a failure must be undone by the caller's
    // transaction.
    const auto submitted = drafts::submittedDraft(database, target, command.key);
    if (!submitted || *submitted != snapshot)
        throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
}

std::optional<CoreDraftSnapshot> settleSubmission(CoreSQLite& database, const Command& command,
                                                  const CoreSessionTarget& target) {
    if (!command.stored || command.stored->target != target)
        return std::nullopt;
    const Bytes session = target.session.data();
    const CoreCommand& lifecycle = command.stored->lifecycle;
    const bool delivered = lifecycle.state == State::dispatched;
    // A failure after some bytes were written, say written = 12, counts as neither delivered nor
    // unwritten: the claim and text stay, and the revision cannot be claimed by another command.
    const bool unwritten = lifecycle.state == State::failed && lifecycle.written == 0;

    if (lifecycle.state == State::partial) {
        const auto submitted = drafts::submittedDraft(database, target, command.key);
        // A draft edited since the send no longer equals the submitted snapshot and is not held.
        // The claim and submitted text are kept, so a later settle of the same command can still
        // find them.
        if (submitted && isCurrent(database, session, *submitted) &&
            !drafts::isRetired(database, session, submitted->revision))
            draft_rows::write(database, kHold, {Value::bytes(command.key), Value::bytes(session)});
        return std::nullopt;
    }
    if (!delivered && !unwritten)
        return std::nullopt;

    std::optional<CoreDraftSnapshot> sent;
    if (const auto submitted = drafts::submittedDraft(database, target, command.key)) {
        if (delivered) {
            drafts::addDraftVersion(database, session, *submitted);
            drafts::retireRevision(database, session, submitted->revision);
            // If the user has typed on since the send, the newer draft stays as it is; only the
            // sent revision is retired.
            if (isCurrent(database, session, *submitted))
                drafts::upsertLogicalDraft(database, session, submitted->successor({}));
            sent = submitted;
        }
        // With the text row gone, settling a delivered command a second time finds nothing and
        // returns none, so the sent snapshot is reported once.
        draft_rows::write(database, kDeleteSubmitted, {Value::bytes(command.key)});
        draft_rows::write(database, kDeleteClaim, {Value::bytes(command.key)});
    }
    // An unwritten failure releases its holds even when no submitted text was found; a delivered
    // command does so only when its text was found.
    if (unwritten || sent)
        draft_rows::write(database, kDeleteCommandHolds, {Value::bytes(command.key)});
    return sent;
}

void archiveHeldDraft(CoreSQLite& database, const CoreDraftSnapshot& snapshot,
                      const CoreDraftSnapshot& empty, const CoreSessionTarget& target) {
    const Bytes session = target.session.data();
    if (!isCurrent(database, session, snapshot) || !drafts::hasReviewHold(database, session))
        fail(CoreDraftSubmissionErrorCase::changed);
    drafts::addDraftVersion(database, session, snapshot);
    drafts::retireRevision(database, session, snapshot.revision);
    drafts::upsertLogicalDraft(database, session, empty);
    // Deleted by session and not by command, because claimDraft asks about the session as a whole
    // and one leftover hold would keep blocking it.
    draft_rows::write(database, kDeleteSessionHolds, {Value::bytes(session)});
}

} // namespace pelko::storage::draft_claims

// The actor's operations on draft import candidates and notification replies; the statements
// are the draft storage's and the asset cache's.

#include "core-storage/assets/asset_content.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_submission_error.h"
#include "core/attachments/asset_error.h"
#include "core/platform/strings_table.h"

namespace pelko::storage {

namespace {

using Candidate = CoreDraftImportCandidate;

// Localized once, while the candidate is being built, so sourceLabel holds finished text and not
// this key.
constexpr platform::LocalizedText kNotificationReplyLabel{
    "g.d7314e09a68fcd1fe2ff", "Notification reply",
    "CoreConversationDatabase: notificationReplyCandidate. Says that a text waiting for a "
    "session's draft was typed as a reply into a notification."};

[[noreturn]] void fail(CoreDatabaseErrorCase c) {
    throw CoreDatabaseError(c);
}

// The draft text a candidate makes of the current one.
std::string compose(const std::string& draft, const Candidate& candidate, Candidate::Mode mode) {
    const std::string& offered = candidate.text;
    // Replacing with an empty text keeps the draft: a candidate that brings only attachments must
    // not erase what the user wrote.
    if (mode == Candidate::Mode::replace)
        return offered.empty() ? draft : offered;
    if (draft.empty())
        return offered;
    if (offered.empty())
        return draft;
    // The newline stands only between two texts that both have content: "a" and "b" give "a\nb",
    // while an empty draft and "b" give just "b".
    return draft + "\n" + offered;
}

// The stored candidate must be the caller's copy, still in review.
Candidate storedInReview(CoreSQLite& database, const Candidate& given) {
    const auto stored = CoreDraftImports::candidate(database, given.nameSpace, given.id);
    // The whole record is compared, so a copy from before a rebase is refused as well. Once both
    // are equal, the state of `given` speaks for the stored one.
    if (!stored || *stored != given || given.state != Candidate::State::review)
        fail(CoreDatabaseErrorCase::draftConflict);
    return *stored;
}

} // namespace

std::optional<Candidate> CoreConversationDatabase::importCandidate(Candidate::Namespace nameSpace,
                                                                   const Uuid& id) {
    assertOnStrand();
    return readInScope([&] { return CoreDraftImports::candidate(*database_, nameSpace, id); });
}

// Stores a new candidate with its files, where files[i] belongs to attachments[i]. The call can be
// repeated: an id already stored with the same content returns the stored record, and different
// content under that id is a conflict.
Candidate CoreConversationDatabase::stageImportCandidate(const Candidate& candidate,
                                                         const std::vector<Bytes>& files) {
    assertOnStrand();
    candidate.validate();
    // sameContent is looser than ==, so repeating the call after the candidate was applied still
    // finds a match. The stored record is returned with its present state, which may differ from
    // the argument's.
    const auto sameOrConflict = [&](const Candidate& stored) {
        if (!stored.sameContent(candidate))
            fail(CoreDatabaseErrorCase::draftConflict);
        return stored;
    };
    // This comes before the state and size tests and the hashing, so a repeated call costs one
    // read and opens no write transaction.
    if (const auto stored = importCandidate(candidate.nameSpace, candidate.id))
        return sameOrConflict(*stored);

    if (candidate.state != Candidate::State::review || files.size() != candidate.attachments.size())
        fail(CoreDatabaseErrorCase::invalidValue);
    // The sum is kept in 64 bits and tested before any hashing, so an oversized batch is refused
    // cheaply. A total of exactly kMostFileBytes still passes.
    std::uint64_t total = 0;
    for (const auto& file : files)
        total += file.size();
    if (total > Candidate::kMostFileBytes)
        fail(CoreDatabaseErrorCase::invalidValue);
    // Hashed before the transaction, so the file stays unlocked while 32 MiB are read.
    for (std::size_t i = 0; i < files.size(); ++i)
        CoreAssetContent::verifyAssetData(files[i], candidate.attachments[i]);

    return writeTransaction([&] {
        // The first lookup ended before the hashing began, and another writer may have stored the
        // same id since. Only this second look, inside the transaction, decides whether to insert.
        if (const auto stored =
                CoreDraftImports::candidate(*database_, candidate.nameSpace, candidate.id))
            return sameOrConflict(*stored);
        CoreDraftImports::write(*database_, candidate);
        for (std::size_t i = 0; i < files.size(); ++i)
            CoreDraftImports::addFile(*database_, candidate, candidate.attachments[i].assetID(),
                                      files[i]);
        // The offered text also enters the draft's versions under its own staged revision.
        // Dismissing the candidate doesn't take that version out again.
        CoreDraftStorage::addDraftVersion(
            *database_, keys::session(candidate.target),
            CoreDraftSnapshot{candidate.text, candidate.stagedRevision(), {}});
        return candidate;
    });
}

// Moves a candidate onto the draft the caller has in hand, because applyImportCandidate refuses
// one whose base revision is no longer current. If it was staged at revision A and the draft is
// now at B, passing B's snapshot makes it applicable again. The caller must go on with the
// returned record, as its old copy no longer equals the stored one.
Candidate CoreConversationDatabase::rebaseImportCandidate(const Candidate& candidate,
                                                          const CoreDraftSnapshot& draft) {
    assertOnStrand();
    return writeTransaction([&] {
        Candidate stored = storedInReview(*database_, candidate);
        const auto current = CoreDraftStorage::draft(*database_, keys::session(candidate.target));
        // Text and revision must both match, so the candidate is never rebased onto a draft the
        // caller hasn't seen.
        if (current.text != draft.text || current.revision != draft.revision)
            fail(CoreDatabaseErrorCase::draftConflict);
        stored.baseRevision = draft.revision;
        CoreDraftImports::write(*database_, stored);
        return stored;
    });
}

CoreDraftSnapshot CoreConversationDatabase::applyImportCandidate(const Candidate& candidate,
                                                                 Candidate::Mode mode) {
    assertOnStrand();
    // Cached files are private bytes: written under the cache's lease like every cache write.
    std::unique_ptr<CorePrivacyLease> lease;
    // The lease is taken before the transaction and declared outside it, so it is released only
    // after the transaction has ended. A candidate without attachments writes no cached files and
    // needs none.
    if (!candidate.attachments.empty())
        lease = acquireAssetCacheLease();
    return writeTransaction([&] {
        const auto stored =
            CoreDraftImports::candidate(*database_, candidate.nameSpace, candidate.id);
        // Content is compared first and the whole record only further down. A caller repeating the
        // call still holds the copy in review, which differs from the stored one in its state once
        // the first call went through.
        if (!stored || !stored->sameContent(candidate))
            fail(CoreDatabaseErrorCase::draftConflict);
        const Bytes session = keys::session(candidate.target);
        const CoreDraftSnapshot current = CoreDraftStorage::draft(*database_, session);
        // A repeated call must not add the text twice. It returns the draft as it is now, which
        // may have been edited since the candidate was applied.
        if (stored->state == Candidate::State::applied)
            return current;
        // This stops a dismissed candidate and a copy that went stale through a rebase.
        if (stored->state != Candidate::State::review || *stored != candidate)
            fail(CoreDatabaseErrorCase::draftConflict);
        // The draft must still be the one the candidate was based on, with no review hold and a
        // revision that wasn't sent. A caller that gets this conflict because the draft moved can
        // rebase and try again.
        if (current.revision != candidate.baseRevision ||
            CoreDraftStorage::hasReviewHold(*database_, session) ||
            CoreDraftImports::revisionSent(*database_, session, current.revision))
            fail(CoreDatabaseErrorCase::draftConflict);
        // A claimed revision has its own error type, so the caller can tell a submission that
        // needs review from a draft that merely changed.
        if (CoreDraftImports::revisionClaimed(*database_, session, current.revision))
            throw CoreDraftSubmissionError(CoreDraftSubmissionErrorCase::reviewRequired);
        std::string composed = compose(current.text, candidate, mode);
        // The limit applies to the joined text in bytes, newline included. Two texts that each fit
        // can therefore fail together when appended.
        if (composed.size() > Candidate::kLongestText)
            fail(CoreDatabaseErrorCase::invalidValue);

        for (const auto& attachment : candidate.attachments) {
            const auto file = CoreDraftImports::file(*database_, candidate, attachment.assetID());
            if (!file)
                throw CoreAssetError(CoreAssetErrorCase::notFound);
            // The bytes are verified again although staging did so, because these are the ones
            // read back from the database and about to be marked as verified.
            CoreAssetContent::verifyAssetData(*file, attachment);
            CoreAssetContent::markAssetVerified(*database_, *file, attachment);
            // An asset record already present for this ID and target is never overwritten; the
            // whole application fails instead.
            if (CoreAssetStorage::assetRecord(*database_, attachment.assetID(),
                                              attachment.target()))
                throw CoreAssetError(CoreAssetErrorCase::storageConflict);
            CoreAssetStorage::upsertAssetRecord(*database_,
                                                CoreAssetRecord::describing(attachment));
        }

        // The current draft is kept as a version before the upsert puts its successor in place. In
        // replace mode this preserves the text that would otherwise be lost.
        CoreDraftStorage::addDraftVersion(*database_, session, current);
        CoreDraftSnapshot next = current.successor(std::move(composed));
        CoreDraftStorage::upsertLogicalDraft(*database_, session, next);
        Candidate applied = *stored;
        // The applied state is written in the same transaction as the new draft. Were they
        // separate, a crash between them could let a retry append the text again.
        applied.state = Candidate::State::applied;
        CoreDraftImports::write(*database_, applied);
        // The candidate's own copies go last, after the loop above has read them for the asset
        // cache.
        CoreDraftImports::dropFiles(*database_, applied);
        return next;
    });
}

void CoreConversationDatabase::dismissImportCandidate(const Candidate& candidate) {
    assertOnStrand();
    writeTransaction([&] {
        // Dismissing needs a candidate in review, so a second dismissal is a conflict and not a
        // silent success, unlike a repeated application.
        Candidate dismissed = storedInReview(*database_, candidate);
        dismissed.state = Candidate::State::dismissed;
        CoreDraftImports::write(*database_, dismissed);
        CoreDraftImports::dropFiles(*database_, dismissed);
    });
}

CoreDraftImportPage
CoreConversationDatabase::importCandidatePage(const std::optional<CoreSessionTarget>& target,
                                              std::optional<std::uint64_t> before) {
    assertOnStrand();
    // Leaving `before` out is allowed, but zero is refused before anything is read.
    if (before && *before == 0)
        fail(CoreDatabaseErrorCase::invalidValue);
    return readInScope([&] { return CoreDraftImports::page(*database_, target, before); });
}

// Turns a reply typed into a notification into a candidate for the session's draft. The id is
// derived from the sealed notice and the text, so handling the same reply twice leads to the same
// candidate and stores it once.
Candidate CoreConversationDatabase::notificationReplyCandidate(std::string_view text,
                                                               std::string_view sealed,
                                                               const CorePushNotice& notice) {
    assertOnStrand();
    if (text.empty() || text.size() > Candidate::kLongestText)
        fail(CoreDatabaseErrorCase::invalidValue);
    const auto evidence = CoreNotificationReplyEvidence::of(std::string(sealed), notice);
    evidence.validate();
    const Uuid id = CoreNotificationReplyEvidence::replyCandidateID(sealed, text);

    if (const auto stored = importCandidate(Candidate::Namespace::notification, id)) {
        // Only the target, text and evidence are compared. The base revision may have moved
        // through a rebase, and the label may have been localized differently, without it being
        // another reply.
        if (stored->target != notice.target || stored->text != text ||
            stored->notification != evidence)
            fail(CoreDatabaseErrorCase::draftConflict);
        // The caller may now let the notice go: the candidate it found must survive a crash.
        if (!metadataScope_)
            database_->certifyDurable();
        return *stored;
    }
    Candidate candidate;
    candidate.nameSpace = Candidate::Namespace::notification;
    candidate.id = id;
    candidate.target = notice.target;
    candidate.text = std::string(text);
    candidate.sourceLabel = platform::localized(kNotificationReplyLabel);
    // Read before staging opens its transaction. If the draft changes afterwards, applying reports
    // a conflict until the candidate is rebased.
    candidate.baseRevision = draft(notice.target).revision;
    // The time comes from the notice and not from the clock, so building the candidate again
    // yields the same value.
    candidate.createdAt = json::Date::fromUnixSeconds(static_cast<double>(notice.issuedAt));
    candidate.notification = evidence;
    // There are no attachments, so the empty file list passes the count check. Staging looks the
    // id up again in its own transaction.
    return stageImportCandidate(candidate, {});
}

} // namespace pelko::storage

// Operations in a turn of the client database on draft import candidates and notification replies;
// the statements are the draft storage's and the asset cache's.

#include "core-storage/assets/asset_content.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/drafts/draft_submission_error.h"
#include "core/attachments/asset_error.h"
#include "core/platform/strings_table.h"

namespace pelko::storage::drafts {

namespace {

using Candidate = CoreDraftImportCandidate;

constexpr platform::LocalizedText kNotificationReplyLabel{
    "g.d7314e09a68fcd1fe2ff", "Notification reply",
    "CoreConversationDatabase: notificationReplyCandidate. Says that a text waiting for a "
    "session's draft was typed as a reply into a notification."};

[[noreturn]] void fail(CoreDatabaseErrorCase c) {
    throw CoreDatabaseError(c);
}

// The draft text a candidate makes of the current one.
std::string compose(const std::string& draft, const Candidate& candidate, Candidate::Mode mode) {
    // With draft "a" and offered text "b", append gives "a\nb" and replace gives "b". A candidate
    // that carries only files leaves the draft's text alone in both modes, so replacing with it
    // does not erase what was typed.
    const std::string& offered = candidate.text;
    if (mode == Candidate::Mode::replace)
        return offered.empty() ? draft : offered;
    if (draft.empty())
        return offered;
    if (offered.empty())
        return draft;
    return draft + "\n" + offered;
}

// The stored candidate must be the caller's copy, still in review.
Candidate storedInReview(CoreSQLite& database, const Candidate& given) {
    // Compares every field, including baseRevision, so a copy taken before a rebase is refused.
    // Once the two are equal, testing the given state also covers the stored one.
    const auto stored = draft_imports::candidate(database, given.nameSpace, given.id);
    if (!stored || *stored != given || given.state != Candidate::State::review)
        fail(CoreDatabaseErrorCase::draftConflict);
    return *stored;
}

} // namespace

std::optional<Candidate> importCandidate(CoreConversationDatabase& d,
                                         Candidate::Namespace nameSpace, const Uuid& id) {
    d.assertOnStrand();
    return d.readInScope([&] { return draft_imports::candidate(d.database(), nameSpace, id); });
}

Candidate stageImportCandidate(CoreConversationDatabase& d, const Candidate& candidate,
                               const std::vector<Bytes>& files) {
    d.assertOnStrand();
    candidate.validate();
    // Hands back the stored candidate and not the offered one, so a repeated offer shows the
    // caller its present state, for example already applied or dismissed.
    const auto sameOrConflict = [&](const Candidate& stored) {
        if (!stored.sameContent(candidate))
            fail(CoreDatabaseErrorCase::draftConflict);
        return stored;
    };
    // Comes before the state and file checks: an offer already stored is answered without looking
    // at the files passed along.
    if (const auto stored = importCandidate(d, candidate.nameSpace, candidate.id))
        return sameOrConflict(*stored);

    // Files and attachments are paired by position, so the counts must agree before the loops
    // below index both.
    if (candidate.state != Candidate::State::review || files.size() != candidate.attachments.size())
        fail(CoreDatabaseErrorCase::invalidValue);
    std::uint64_t total = 0;
    for (const auto& file : files)
        total += file.size();
    if (total > Candidate::kMostFileBytes)
        fail(CoreDatabaseErrorCase::invalidValue);
    // Hashed before the transaction, so the file stays unlocked while 32 MiB are read.
    for (std::size_t i = 0; i < files.size(); ++i)
        asset_content::verifyAssetData(files[i], candidate.attachments[i]);

    return d.writeTransaction([&] {
        // Looked up again because the first search ran outside this transaction; a candidate
        // stored in between is compared and not overwritten.
        if (const auto stored =
                draft_imports::candidate(d.database(), candidate.nameSpace, candidate.id))
            return sameOrConflict(*stored);
        draft_imports::write(d.database(), candidate);
        for (std::size_t i = 0; i < files.size(); ++i)
            draft_imports::addFile(d.database(), candidate, candidate.attachments[i].assetID(),
                                   files[i]);
        // Puts the offered text into Draft History at staging, under a revision derived from the
        // candidate's key. The text therefore stays there if the candidate is later dismissed.
        draft_storage::addDraftVersion(
            d.database(), keys::session(candidate.target),
            CoreDraftSnapshot{candidate.text, candidate.stagedRevision(), {}});
        return candidate;
    });
}

Candidate rebaseImportCandidate(CoreConversationDatabase& d, const Candidate& candidate,
                                const CoreDraftSnapshot& draft) {
    d.assertOnStrand();
    return d.writeTransaction([&] {
        Candidate stored = storedInReview(d.database(), candidate);
        // The caller's draft must still be the current one in text and revision, otherwise the
        // candidate would be based on something the user no longer sees.
        const auto current = draft_storage::draft(d.database(), keys::session(candidate.target));
        if (current.text != draft.text || current.revision != draft.revision)
            fail(CoreDatabaseErrorCase::draftConflict);
        stored.baseRevision = draft.revision;
        draft_imports::write(d.database(), stored);
        // The caller must go on with this returned copy: applying or dismissing with the old one
        // fails, since its baseRevision no longer matches.
        return stored;
    });
}

CoreDraftSnapshot applyImportCandidate(CoreConversationDatabase& d, const Candidate& candidate,
                                       Candidate::Mode mode) {
    d.assertOnStrand();
    // Cached files are private bytes: written under the cache's lease like every cache write.
    std::unique_ptr<CorePrivacyLease> lease;
    // Taken before the transaction starts and held by a variable outside it, so the lease is still
    // held when the transaction ends. A candidate with text only needs none.
    if (!candidate.attachments.empty())
        lease = assets::acquireAssetCacheLease(d);
    return d.writeTransaction([&] {
        const auto stored =
            draft_imports::candidate(d.database(), candidate.nameSpace, candidate.id);
        // Content alone is compared first, so a repeated apply whose copy still says review gets
        // past this point and receives the current draft with nothing written. Full equality is
        // demanded only after the applied case has returned.
        if (!stored || !stored->sameContent(candidate))
            fail(CoreDatabaseErrorCase::draftConflict);
        const Bytes session = keys::session(candidate.target);
        const CoreDraftSnapshot current = draft_storage::draft(d.database(), session);
        if (stored->state == Candidate::State::applied)
            return current;
        if (stored->state != Candidate::State::review || *stored != candidate)
            fail(CoreDatabaseErrorCase::draftConflict);
        // The draft must be the very revision the candidate was based on; after any edit the
        // caller has to rebase first. A held or already sent revision is refused with the same
        // error.
        if (current.revision != candidate.baseRevision ||
            draft_storage::hasReviewHold(d.database(), session) ||
            draft_imports::revisionSent(d.database(), session, current.revision))
            fail(CoreDatabaseErrorCase::draftConflict);
        // The revision is claimed but not yet retired, so its send is unsettled. Changing the
        // draft now would mix the import into that outcome.
        if (draft_imports::revisionClaimed(d.database(), session, current.revision))
            throw CoreDraftSubmissionError(CoreDraftSubmissionErrorCase::reviewRequired);
        std::string composed = compose(current.text, candidate, mode);
        // The limit applies to the joined text: a draft of 40,000 bytes and an offer of 30,000
        // make 70,001 with the newline and are refused, though each fits alone.
        if (composed.size() > Candidate::kLongestText)
            fail(CoreDatabaseErrorCase::invalidValue);

        for (const auto& attachment : candidate.attachments) {
            const auto file = draft_imports::file(d.database(), candidate, attachment.assetID());
            if (!file)
                throw CoreAssetError(CoreAssetErrorCase::notFound);
            // The stored bytes are checked against the descriptor again, not taken on the strength
            // of the check made at staging, before they are marked verified.
            asset_content::verifyAssetData(*file, attachment);
            asset_content::markAssetVerified(d.database(), *file, attachment);
            // An asset already on record for this target stops the apply and is not overwritten.
            if (asset_storage::assetRecord(d.database(), attachment.assetID(), attachment.target()))
                throw CoreAssetError(CoreAssetErrorCase::storageConflict);
            asset_storage::upsertAssetRecord(d.database(), CoreAssetRecord::describing(attachment));
        }

        // Saves the old text to history before the upsert replaces it, so the earlier draft can
        // still be found even in replace mode.
        draft_storage::addDraftVersion(d.database(), session, current);
        CoreDraftSnapshot next = current.successor(std::move(composed));
        draft_storage::upsertLogicalDraft(d.database(), session, next);
        // Only the file bytes are dropped; the record stays, marked applied, which is how a
        // repeated apply is recognised. Both happen in the transaction that changes the draft.
        Candidate applied = *stored;
        applied.state = Candidate::State::applied;
        draft_imports::write(d.database(), applied);
        draft_imports::dropFiles(d.database(), applied);
        return next;
    });
}

void dismissImportCandidate(CoreConversationDatabase& d, const Candidate& candidate) {
    d.assertOnStrand();
    d.writeTransaction([&] {
        // Unlike applying, dismissing is not repeatable: a second call finds the stored state
        // changed and fails with draftConflict.
        Candidate dismissed = storedInReview(d.database(), candidate);
        dismissed.state = Candidate::State::dismissed;
        draft_imports::write(d.database(), dismissed);
        draft_imports::dropFiles(d.database(), dismissed);
    });
}

CoreDraftImportPage importCandidatePage(CoreConversationDatabase& d,
                                        const std::optional<CoreSessionTarget>& target,
                                        std::optional<std::uint64_t> before) {
    d.assertOnStrand();
    if (before && *before == 0)
        fail(CoreDatabaseErrorCase::invalidValue);
    return d.readInScope([&] { return draft_imports::page(d.database(), target, before); });
}

Candidate notificationReplyCandidate(CoreConversationDatabase& d, std::string_view text,
                                     std::string_view sealed, const CorePushNotice& notice) {
    d.assertOnStrand();
    if (text.empty() || text.size() > Candidate::kLongestText)
        fail(CoreDatabaseErrorCase::invalidValue);
    const auto evidence = CoreNotificationReplyEvidence::of(std::string(sealed), notice);
    evidence.validate();
    // The id depends on the notice and the text, so sending the same reply again finds the earlier
    // candidate, while a different reply to the same notice becomes its own.
    const Uuid id = CoreNotificationReplyEvidence::replyCandidateID(sealed, text);

    if (const auto stored = importCandidate(d, Candidate::Namespace::notification, id)) {
        // The source label is left out of this comparison because it is localized and may differ
        // after a change of language.
        if (stored->target != notice.target || stored->text != text ||
            stored->notification != evidence)
            fail(CoreDatabaseErrorCase::draftConflict);
        // The caller may now let the notice go: the candidate it found must survive a crash.
        if (!d.metadataScope())
            d.database().certifyDurable();
        return *stored;
    }
    Candidate candidate;
    candidate.nameSpace = Candidate::Namespace::notification;
    candidate.id = id;
    candidate.target = notice.target;
    candidate.text = std::string(text);
    candidate.sourceLabel = platform::localized(kNotificationReplyLabel);
    // Based on the draft as it is now, so the reply can be applied without a rebase unless the
    // draft's revision changes first.
    candidate.baseRevision = draft(d, notice.target).revision;
    // Taken from the notice and not from the clock, so building the same reply twice gives the
    // same date and sameContent still matches.
    candidate.createdAt = json::Date::fromUnixSeconds(static_cast<double>(notice.issuedAt));
    candidate.notification = evidence;
    return stageImportCandidate(d, candidate, {});
}

} // namespace pelko::storage::drafts

/*
 * Follows an offered draft import through its life: staged with its files, then applied to the
 * session's draft, rebased or dismissed, listed page by page, or made from a reply to a
 * notification. The fixture's helpers run each storage call in a turn of its own, so a test sees
 * what a finished turn left behind. A candidate is tied to a draft by its base revision, and
 * applying one still in review fails once that draft has moved on. Refusals are often paired with
 * row counts or the change counter, to show that nothing was half done. Where a state has no short
 * path to it, the rows are edited with SQL.
 */
#include "core-storage/assets/asset_operations.h"
#include "core-storage/assets/asset_records.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/draft_import_candidates.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/drafts/draft_submission_error.h"
#include "core/attachments/asset_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/push/core_push_crypto.h"
#include "core/push/core_push_error.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace pelko::storage::testing {
namespace {

using Candidate = CoreDraftImportCandidate;
using Namespace = Candidate::Namespace;
using State = Candidate::State;
using Mode = Candidate::Mode;
using DB = CoreConversationDatabase;
using DBCase = CoreDatabaseErrorCase;
using AssetCase = CoreAssetErrorCase;

// The helpers share the session `at`. An offer made here has an empty base revision, which fits a
// session without a stored draft; a test that calls edit first has to copy the draft's revision
// into the candidate, or the apply conflicts.
class DraftImportTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);

    static Bytes fileOf(std::size_t size, std::uint8_t fill) { return Bytes(size, fill); }

    // The descriptor is computed from the bytes themselves, so it fits exactly the file passed in.
    // A test gets a mismatch by staging other bytes under it, or a clash by reusing the asset
    // number.
    CoreAssetDescriptor describe(ByteView file, std::uint8_t asset,
                                 const CoreSessionTarget& owner) const {
        return CoreAssetDescriptor::hashing(file, owner, identity(asset), "notes.txt",
                                            "text/plain");
    }

    Candidate offer(std::string text, std::vector<CoreAssetDescriptor> attachments = {},
                    Namespace space = Namespace::share) const {
        // A random id gives each offer a key of its own, so staging two offers with the same text
        // makes two rows. The quarter second in the date has an exact binary form, which lets a
        // stored copy compare equal.
        Candidate c;
        c.nameSpace = space;
        c.id = Uuid::random();
        c.target = at;
        c.text = std::move(text);
        c.sourceLabel = "Shared from Files";
        c.baseRevision = {};
        c.attachments = std::move(attachments);
        c.createdAt = json::Date{800'000'000.25};
        return c;
    }

    Candidate stage(const Candidate& c, const std::vector<Bytes>& files = {}) {
        // Files are matched to the candidate's attachments, one file for one attachment. The
        // result is the stored candidate, which can differ from the argument when the key was
        // staged before.
        return turn([&](DB& d) { return drafts::stageImportCandidate(d, c, files); });
    }
    std::optional<Candidate> stored(const Candidate& c) {
        return turn([&](DB& d) { return drafts::importCandidate(d, c.nameSpace, c.id); });
    }
    CoreDraftSnapshot apply(const Candidate& c, Mode mode = Mode::append) {
        // The copy passed in matters as well as the stored row: a copy read before a rebase is
        // refused, although its key is still found.
        return turn([&](DB& d) { return drafts::applyImportCandidate(d, c, mode); });
    }
    CoreDraftSnapshot current() {
        return turn([&](DB& d) { return drafts::draft(d, at); });
    }
    // Makes `text` the session's draft under a fresh revision.
    CoreDraftSnapshot edit(std::string text) {
        // Continuing the current draft is what makes the save acceptable; a snapshot not derived
        // from the stored revision would be refused and only end up in the history.
        const auto next = current().successor(std::move(text));
        EXPECT_TRUE(turn([&](DB& d) { return drafts::saveDraft(d, next, at); }));
        return next;
    }
    // The changes this connection has made so far; unchanged means nothing was written.
    std::uint64_t changes() { return count("SELECT total_changes()"); }
    std::uint64_t rows(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }
};

TEST_F(DraftImportTest, ValidationRefusesEachBrokenRuleBeforeAnythingIsWritten) {
    const Bytes file = fileOf(10, 7);
    // `mine` and `again` have the same asset id over different bytes, so a duplicate is a matter
    // of the id and not of the content. `foreign` differs from `at` in the second number of its
    // target, which makes it another session.
    const auto mine = describe(file, 1, at);
    const auto again = describe(fileOf(11, 8), 1, at);
    const auto foreign = describe(file, 2, target(1, 9, 3));
    CoreNotificationReplyEvidence evidence{"AAAA", Bytes(32, 1), 1, 1};

    // Evidence and namespace have to agree in both directions: `share` carries evidence it may not
    // have, and `bare` lacks the evidence a notification needs.
    auto share = offer("text");
    share.notification = evidence;
    auto bare = offer("reply", {}, Namespace::notification);
    auto longLabel = offer("text");
    longLabel.sourceLabel = std::string(241, 'l');
    auto longBase = offer("text");
    longBase.baseRevision = Bytes(129, 'r');
    std::vector<CoreAssetDescriptor> nine;
    // The ids run from 10 to 18, so the nine descriptors do not clash with one another and the id
    // rule is not what refuses them.
    for (std::uint8_t i = 0; i < 9; ++i)
        nine.push_back(describe(file, static_cast<std::uint8_t>(10 + i), at));

    struct Case {
        const char* why;
        Candidate candidate;
    } cases[] = {
        {"no text and no files", offer("")},
        {"65,537 bytes of text", offer(std::string(65'537, 't'))},
        {"a source label of 241 bytes", longLabel},
        {"a base revision of 129 bytes", longBase},
        {"nine attachments", offer("text", nine)},
        {"one asset id twice", offer("text", {mine, again})},
        {"another session's attachment", offer("text", {foreign})},
        {"a notification without evidence", bare},
        {"evidence on a shared text", share},
    };
    // Taken after the candidates are built and before the first attempt, so the one comparison
    // after the loop covers the nine refusals together.
    const auto before = changes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectError<CoreDatabaseError>([&] { stage(c.candidate, {}); }, DBCase::invalidValue);
    }
    EXPECT_EQ(changes(), before);

    // Empty text carried by one file is an offer.
    const auto onlyFile = offer("", {mine});
    EXPECT_EQ(stage(onlyFile, {file}), onlyFile);
    EXPECT_EQ(stored(onlyFile), onlyFile);
}

TEST_F(DraftImportTest, StagingIsOncePerKeyAndKeepsTheTextUnderItsOwnRevision) {
    const auto first = offer("offered", {}, Namespace::transfer);
    // The stored candidate comes back equal to the offer, so staging by itself alters none of the
    // fields that the comparison covers.
    EXPECT_EQ(stage(first), first);
    EXPECT_EQ(rows("draft_import_candidates"), 1u);

    // The staged text is in Draft History under "transfer" and the id, with no separator.
    const auto versions = turn([&](DB& d) { return drafts::draftVersions(d, at); });
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].revision, toBytes("transfer" + first.id.string()));
    // Eight bytes for "transfer" and 36 for the id in text form, 44 in all. The fixed length of
    // the id is what lets the two parts stand together without a separator.
    EXPECT_EQ(versions[0].revision.size(), 8u + 36u);
    EXPECT_EQ(versions[0].text, "offered");

    // The same offer again comes back stored and writes nothing, whatever its base revision.
    auto rebased = first;
    rebased.baseRevision = toBytes("elsewhere");
    const auto before = changes();
    // The result equals `first` and not `rebased`: the base revision already stored wins over the
    // one in the repeated offer. A sender can therefore repeat an offer without undoing a rebase.
    EXPECT_EQ(stage(rebased), first);
    EXPECT_EQ(changes(), before);

    // The key is the same but the content is not, so this is no repetition. Returning the stored
    // row here would silently drop the new text.
    auto other = first;
    other.text = "another text";
    expectError<CoreDatabaseError>([&] { stage(other); }, DBCase::draftConflict);

    // Once applied, the same offer comes back applied.
    apply(first);
    const auto applied = stage(first);
    EXPECT_EQ(applied.state, State::applied);
    // The states differ by now, review against applied, so the two are compared by content alone.
    EXPECT_TRUE(applied.sameContent(first));
}

TEST_F(DraftImportTest, FilesMustMatchTheirAttachmentsBeforeStaging) {
    const Bytes file = fileOf(64, 3);
    const auto descriptor = describe(file, 1, at);
    const auto c = offer("with a file", {descriptor});
    Bytes flipped = file;
    // One bit changes and the length stays 64, so a comparison of sizes would miss it and the hash
    // has to catch it.
    flipped[5] ^= 1;
    auto applied = c;
    applied.state = State::applied;

    // The first three refusals concern the form of the call: no file for one attachment, two files
    // for one attachment, and a copy that claims to be applied already. The two after them have
    // the right count but the wrong bytes, hence the other error type.
    expectError<CoreDatabaseError>([&] { stage(c, {}); }, DBCase::invalidValue);
    expectError<CoreDatabaseError>([&] { stage(c, {file, file}); }, DBCase::invalidValue);
    expectError<CoreDatabaseError>([&] { stage(applied, {file}); }, DBCase::invalidValue);
    expectError<CoreAssetError>([&] { stage(c, {fileOf(63, 3)}); }, AssetCase::integrity);
    expectError<CoreAssetError>([&] { stage(c, {flipped}); }, AssetCase::integrity);
    EXPECT_EQ(rows("draft_import_candidates"), 0u);

    // More than 32 MiB in all is refused before any file is hashed.
    const Bytes large = fileOf(33'554'433, 1);
    const auto big = offer("large", {describe(large, 2, at)});
    expectError<CoreDatabaseError>([&] { stage(big, {large}); }, DBCase::invalidValue);

    stage(c, {file});
    EXPECT_EQ(rows("draft_import_files"), 1u);
}

TEST_F(DraftImportTest, ApplyingComposesTheDraftAndRenewsItsRevision) {
    // The line feed is put in only between two texts that are both non-empty: "a" and "b" give
    // "a\nb", while "" and "b" give "b". An empty offer leaves the draft's text alone even in
    // replace mode, so an offer of files cannot wipe what was typed.
    struct Case {
        const char* why;
        std::string draft;
        std::string offered;
        Mode mode;
        std::string expected;
    } cases[] = {
        {"append to nothing", "", "b", Mode::append, "b"},
        {"append to a draft", "a", "b", Mode::append, "a\nb"},
        {"append nothing", "a", "", Mode::append, "a"},
        {"replace", "a", "b", Mode::replace, "b"},
        {"replace with nothing", "a", "", Mode::replace, "a"},
    };
    // The counter serves as the fill byte and then as the asset id, and moves on after each case.
    // The cases share one session, and this keeps their files and asset records apart.
    std::uint8_t asset = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Sets the starting text of the case over whatever the case before it left as the draft.
        const auto draft = edit(c.draft);
        const Bytes file = fileOf(20, asset);
        const auto descriptor = describe(file, asset++, at);
        // The attachment is needed by the cases that offer no text, since a candidate with neither
        // text nor files would be refused at staging.
        auto candidate = offer(c.offered, {descriptor});
        candidate.baseRevision = draft.revision;
        stage(candidate, {file});

        const auto next = apply(candidate, c.mode);
        EXPECT_EQ(next.text, c.expected);
        // Holds for "append nothing" too, where the text stays "a": the attachment alone changes
        // the draft, so its revision has to change as well.
        EXPECT_NE(next.revision, draft.revision);
        // Checked on the returned snapshot, because comparing snapshots leaves `previous` out and
        // a draft read back has its own revision there.
        EXPECT_EQ(next.previous, draft.revision);
        EXPECT_EQ(current(), next);
        // The file is a verified attachment of the session now, and no longer a file row.
        const auto record = turn([&](DB& d) {
            return assets::assetRecord(d, descriptor.assetID(), descriptor.target());
        });
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, CoreAssetRecord::describing(descriptor));
        EXPECT_EQ(turn([&](DB& d) { return assets::cachedAssetContent(d, descriptor); }), file);
        EXPECT_EQ(rows("draft_import_files"), 0u);
        // The candidate's row outlives the apply. It is what lets a repeated offer or a repeated
        // apply be recognised.
        EXPECT_EQ(stored(candidate)->state, State::applied);
        // The draft it replaced is kept in Draft History.
        const auto versions = turn([&](DB& d) { return drafts::draftVersions(d, at); });
        EXPECT_TRUE(std::find(versions.begin(), versions.end(), draft) != versions.end() ||
                    draft.revision.empty());
    }
}

TEST_F(DraftImportTest, ASecondApplyChangesNothingAndLeavesTheCacheAlone) {
    const Bytes file = fileOf(30, 9);
    const auto descriptor = describe(file, 4, at);
    const auto c = offer("once", {descriptor});
    stage(c, {file});
    const auto first = apply(c);
    // The cached file goes, as a clearing would leave it; a second apply must not put it back.
    exec("DELETE FROM client_asset_content");
    // Read after the DELETE, which counts as a change itself.
    const auto before = changes();
    // `c` still says review and its empty base revision no longer fits the current draft, yet no
    // conflict follows. The stored state has to be looked at before the base revision for a
    // repeated apply to give the first result again.
    EXPECT_EQ(apply(c), first);
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(rows("client_asset_content"), 0u);
}

TEST_F(DraftImportTest, AnEditedDraftConflictsUntilTheCandidateIsRebased) {
    const auto c = offer("late");
    stage(c);
    // The candidate was staged against a session without a draft, so its base revision is empty.
    // This save gives the session a real revision, and the two no longer agree.
    const auto edited = edit("typed meanwhile");
    expectError<CoreDatabaseError>([&] { apply(c); }, DBCase::draftConflict);
    // A rebase onto a draft that is not the current one conflicts too.
    expectError<CoreDatabaseError>(
        [&] {
            turn([&](DB& d) { return drafts::rebaseImportCandidate(d, c, CoreDraftSnapshot{}); });
        },
        DBCase::draftConflict);

    const auto rebased = turn([&](DB& d) { return drafts::rebaseImportCandidate(d, c, edited); });
    // The rebase changes the stored candidate and not the draft; its text is joined to the draft
    // only by the apply below.
    EXPECT_EQ(rebased.baseRevision, edited.revision);
    EXPECT_EQ(stored(c), rebased);
    // The copy read before the rebase is stale now.
    expectError<CoreDatabaseError>([&] { apply(c); }, DBCase::draftConflict);
    // Both texts survive, the typed one first, since append puts the offer after the draft.
    EXPECT_EQ(apply(rebased).text, "typed meanwhile\nlate");
}

TEST_F(DraftImportTest, AClaimedRevisionNeedsReviewAndARetiredOneConflicts) {
    const auto draft = edit("about to be sent");
    auto c = offer("more");
    c.baseRevision = draft.revision;
    stage(c);
    // Claims, retirements and holds are filed under the session key, so the rows written by hand
    // below must use it to be found.
    const Bytes session = keys::session(at);
    // No command "C1" has been reserved. The claim row by itself is enough to stop the apply,
    // which shows that the claim is not resolved through its command.
    exec("INSERT INTO draft_submission_claims(target,revision,command) VALUES(?,?,?)",
         {rows::blob(session), rows::blob(draft.revision), rows::blob(toBytes("C1"))});
    expectError<CoreDraftSubmissionError>([&] { apply(c); },
                                          CoreDraftSubmissionErrorCase::reviewRequired);
    exec("INSERT INTO retired_drafts(target,revision) VALUES(?,?)",
         {rows::blob(session), rows::blob(draft.revision)});
    // The claim is still there, so both rules apply to this revision and the retirement wins. With
    // the order of the checks turned round, this would ask for a review instead.
    expectError<CoreDatabaseError>([&] { apply(c); }, DBCase::draftConflict);
    // Both tables are emptied so that the hold inserted next is the sole reason for the last
    // refusal.
    exec("DELETE FROM retired_drafts");
    exec("DELETE FROM draft_submission_claims");
    exec("INSERT INTO draft_review_holds(command,target) VALUES(?,?)",
         {rows::blob(toBytes("C2")), rows::blob(session)});
    expectError<CoreDatabaseError>([&] { apply(c); }, DBCase::draftConflict);
    // After three refusals the draft is the one typed at the start and the candidate is still
    // open, so it can be applied once the obstacle is gone.
    EXPECT_EQ(current(), draft);
    EXPECT_EQ(stored(c)->state, State::review);
}

TEST_F(DraftImportTest, AnOverlongComposedTextChangesNothing) {
    const auto draft = edit(std::string(32'768, 'a'));
    const Bytes file = fileOf(12, 5);
    // The file is there to show that the refusal comes before the attachment is moved: its file
    // row must remain and no asset record may appear.
    auto c = offer(std::string(32'768, 'b'), {describe(file, 6, at)});
    c.baseRevision = draft.revision;
    stage(c, {file});
    const auto before = changes();
    // 32,768 + a line feed + 32,768 = 65,537 bytes.
    expectError<CoreDatabaseError>([&] { apply(c, Mode::append); }, DBCase::invalidValue);
    EXPECT_EQ(changes(), before);
    EXPECT_EQ(current(), draft);
    EXPECT_EQ(stored(c), c);
    EXPECT_EQ(rows("draft_import_files"), 1u);
    EXPECT_EQ(rows("client_assets"), 0u);
    // Replacing fits.
    EXPECT_EQ(apply(c, Mode::replace).text, c.text);
}

TEST_F(DraftImportTest, DismissingEndsAReviewOnlyOnce) {
    const Bytes file = fileOf(8, 2);
    const auto c = offer("not wanted", {describe(file, 3, at)});
    stage(c, {file});
    // Dismissing drops the stored files but keeps the candidate's row, so the decision is
    // remembered under its key.
    turn([&](DB& d) { drafts::dismissImportCandidate(d, c); });
    EXPECT_EQ(stored(c)->state, State::dismissed);
    EXPECT_EQ(rows("draft_import_files"), 0u);
    auto dismissed = c;
    dismissed.state = State::dismissed;
    // One copy still says review and the other tells the truth. Both are refused, so a caller
    // gains nothing by passing an old copy: the stored state counts.
    for (const auto& copy : {c, dismissed}) {
        expectError<CoreDatabaseError>([&] { apply(copy); }, DBCase::draftConflict);
        expectError<CoreDatabaseError>(
            [&] { turn([&](DB& d) { drafts::dismissImportCandidate(d, copy); }); },
            DBCase::draftConflict);
    }

    const auto applied = offer("wanted");
    stage(applied);
    apply(applied);
    // An applied candidate cannot be dismissed afterwards, whichever state the caller's copy
    // shows; its text is in the draft already.
    expectError<CoreDatabaseError>(
        [&] { turn([&](DB& d) { drafts::dismissImportCandidate(d, applied); }); },
        DBCase::draftConflict);
    auto appliedCopy = applied;
    appliedCopy.state = State::applied;
    expectError<CoreDatabaseError>(
        [&] { turn([&](DB& d) { drafts::dismissImportCandidate(d, appliedCopy); }); },
        DBCase::draftConflict);
}

TEST_F(DraftImportTest, AStoredRecordUnderAnotherKeyIsStorage) {
    stage(offer("moved"));
    const Uuid elsewhere = Uuid::random();
    // Changes the key column alone, while the encoded record keeps the id it was staged with. The
    // lookup by the new id finds the row and has to notice that the two disagree.
    exec("UPDATE draft_import_candidates SET id=?",
         {rows::blob(std::string_view(elsewhere.string()))});
    const auto read = [&] {
        turn([&](DB& d) { return drafts::importCandidate(d, Namespace::share, elsewhere); });
    };
    expectError<CoreDatabaseError>(read, DBCase::storage);
    // Now the record itself is no whole candidate. Damaged content gives the same error as a
    // misplaced record, instead of looking like an absent candidate.
    exec("UPDATE draft_import_candidates SET record=X'7B7D'");
    expectError<CoreDatabaseError>(read, DBCase::storage);
}

// ---- Pages -----------------------------------------------------------------------------------

class DraftImportPageTest : public DraftImportTest {
  protected:
    // Without a filter the page covers the candidates of all sessions. `before` is a rowid and
    // excludes the row it names, so the cursor of one page can be passed on unchanged to get the
    // next.
    CoreDraftImportPage page(std::optional<CoreSessionTarget> filter,
                             std::optional<std::uint64_t> before) {
        return turn([&](DB& d) { return drafts::importCandidatePage(d, filter, before); });
    }
    std::uint64_t rowidOf(const Candidate& c) {
        // The id is stored as a blob, and SQLite does not treat a blob as equal to a text of the
        // same bytes; without the cast no row would match.
        return count("SELECT rowid FROM draft_import_candidates WHERE CAST(id AS TEXT)='" +
                     c.id.string() + "'");
    }
    // The result is in staging order, oldest first, while pages run newest first; the tests below
    // index it with that in mind.
    std::vector<Candidate> stageMany(std::size_t n, const std::string& text = "t") {
        std::vector<Candidate> staged;
        for (std::size_t i = 0; i < n; ++i)
            staged.push_back(stage(offer(text + std::to_string(i))));
        return staged;
    }
};

TEST_F(DraftImportPageTest, ThirtyTwoFitOnePageAndAThirtyThirdCarriesTheCursor) {
    EXPECT_EQ(page(std::nullopt, std::nullopt), CoreDraftImportPage{});
    // A full page with nothing behind it has to end without a cursor, or a reader would fetch one
    // empty page more.
    auto staged = stageMany(32);
    auto full = page(std::nullopt, std::nullopt);
    ASSERT_EQ(full.items.size(), 32u);
    EXPECT_FALSE(full.nextBefore);
    EXPECT_EQ(full.items.front(), staged.back());

    staged.push_back(stage(offer("newest")));
    full = page(std::nullopt, std::nullopt);
    ASSERT_EQ(full.items.size(), 32u);
    ASSERT_TRUE(full.nextBefore);
    // With 33 rows the page holds staged[32] down to staged[1]. The cursor is the last row shown,
    // so the next page starts below it and holds staged[0].
    EXPECT_EQ(*full.nextBefore, rowidOf(staged[1])); // the 32nd newest
    const auto rest = page(std::nullopt, full.nextBefore);
    ASSERT_EQ(rest.items.size(), 1u);
    EXPECT_EQ(rest.items[0], staged[0]);
    EXPECT_FALSE(rest.nextBefore);
}

TEST_F(DraftImportPageTest, LargeRecordsComeOnePerPage) {
    // Each control character is written as six bytes: about 300,000 bytes per record.
    std::vector<Candidate> staged;
    for (int i = 0; i < 3; ++i)
        staged.push_back(stage(offer(std::string(49'900, '\x01'))));
    // The text alone takes 49,900 * 6 = 299,400 bytes, which leaves 600 for the other fields. The
    // two assertions pin the record size, because the expectation of one row per page rests on it.
    const auto length = count("SELECT MAX(length(record)) FROM draft_import_candidates");
    ASSERT_GT(length, 262'144u);
    ASSERT_LE(length, 300'000u);
    std::optional<std::uint64_t> before;
    // Walks from the newest record to the oldest with the cursor of the page before. The last page
    // gives no cursor, which is why `before` ends up empty.
    for (int i = 2; i >= 0; --i) {
        const auto one = page(std::nullopt, before);
        ASSERT_EQ(one.items.size(), 1u);
        EXPECT_EQ(one.items[0], staged[i]);
        if (i > 0) {
            ASSERT_TRUE(one.nextBefore);
            EXPECT_EQ(*one.nextBefore, rowidOf(staged[i]));
        }
        before = one.nextBefore;
    }
    EXPECT_FALSE(before);
}

TEST_F(DraftImportPageTest, BeforeMustBePositiveAndATargetFiltersTheRows) {
    stageMany(3);
    expectError<CoreDatabaseError>([&] { page(std::nullopt, 0); }, DBCase::invalidValue);
    // 1 is a valid cursor, but no rowid in this table lies below it, so the page is empty and not
    // an error.
    EXPECT_EQ(page(std::nullopt, 1), CoreDraftImportPage{});

    const CoreSessionTarget other = target(1, 7, 3);
    std::vector<Candidate> theirs;
    // The 34 rows lie between rows of the other session. With rowids counted from 1 they take 4 to
    // 37, so the first page ends at theirs[2], rowid 6, and two remain. The cursor is a rowid of
    // the whole table, not a position within the filter.
    for (int i = 0; i < 34; ++i) {
        auto c = offer("theirs");
        c.target = other;
        theirs.push_back(stage(c));
    }
    stageMany(2);
    const auto first = page(other, std::nullopt);
    ASSERT_EQ(first.items.size(), 32u);
    for (const auto& item : first.items)
        EXPECT_EQ(item.target, other);
    ASSERT_TRUE(first.nextBefore);
    EXPECT_EQ(*first.nextBefore, rowidOf(theirs[2]));
    const auto next = page(other, first.nextBefore);
    ASSERT_EQ(next.items.size(), 2u);
    EXPECT_EQ(next.items[0], theirs[1]);
    EXPECT_EQ(next.items[1], theirs[0]);
    EXPECT_FALSE(next.nextBefore);

    // A row filed under the target whose record names another is storage.
    exec("UPDATE draft_import_candidates SET target=? WHERE rowid=?",
         {rows::blob(other.data()), rows::integer(rowidOf(stage(offer("mine"))))});
    expectError<CoreDatabaseError>([&] { page(other, std::nullopt); }, DBCase::storage);
}

// ---- Notification replies --------------------------------------------------------------------

class NotificationReplyTest : public DraftImportTest {
  protected:
    // The order of these two members matters: they are initialised as declared, and `sealed` is
    // made from `notice`. `notice` in turn uses `at`, which the base class has set by then.
    CorePushNotice notice = makeNotice();
    std::string sealed = sealedOf(notice);

    CorePushNotice makeNotice() const {
        std::array<std::uint8_t, 32> dedup{};
        dedup.fill(0x5A);
        return CorePushNotice(at, 41, 7, 1'700'000'000, 1'700'000'600,
                              CorePushNotice::Kind::question, "codex", "site", dedup);
    }
    static std::string sealedOf(const CorePushNotice& n) {
        // Key and nonce are fixed so that the record is the same in each run. The ids computed
        // from it can then be repeated, and so can the base64 check further down.
        const Bytes key(32, 0x11);
        const Bytes nonce(24, 0x22);
        return coreBase64URLEncode(CorePushCrypto::seal(n, key, identity(0x33), nonce));
    }
    Candidate reply(std::string_view text, std::string_view record, const CorePushNotice& n) {
        // Record and notice are passed separately, which lets a test pair a good record with a
        // notice that does not belong to it.
        return turn([&](DB& d) { return drafts::notificationReplyCandidate(d, text, record, n); });
    }
    Candidate reply(std::string_view text) { return reply(text, sealed, notice); }

    // The id computed apart from the code under test.
    Uuid expectedID(std::string_view text) const {
        // The zero bytes mark where one part ends. Without them "ab" with "c" and "a" with "bc"
        // would hash alike, and two different replies could share an id.
        std::string input = "pelko-notification-reply-v1";
        input.push_back('\0');
        input += sealed;
        input.push_back('\0');
        input += text;
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(input.data()),
                           input.size());
        Uuid::Octets octets{};
        // SHA-256 gives 32 bytes and the id takes the first 16 of them.
        std::copy_n(digest.begin(), octets.size(), octets.begin());
        return Uuid(octets);
    }
};

TEST_F(NotificationReplyTest, AReplyIsOneCandidatePerNoticeAndText) {
    const auto draft = edit("composer text");
    const auto first = reply("yes, go ahead");
    EXPECT_EQ(first.id, expectedID("yes, go ahead"));
    EXPECT_EQ(first.nameSpace, Namespace::notification);
    EXPECT_EQ(first.target, at);
    // The base is the draft current at the time of the reply, so later typing turns up as a
    // conflict when the reply is applied.
    EXPECT_EQ(first.baseRevision, draft.revision);
    EXPECT_EQ(first.sourceLabel, "Notification reply");
    EXPECT_EQ(first.state, State::review);
    // The date comes from the notice and not from the clock. A repeated reply is therefore equal
    // to the first in this field too.
    EXPECT_EQ(first.createdAt, json::Date::fromUnixSeconds(1'700'000'000));
    ASSERT_TRUE(first.notification);
    EXPECT_EQ(first.notification->sealed, sealed);
    EXPECT_EQ(first.notification->noticeID, Bytes(32, 0x5A));
    EXPECT_EQ(first.notification->attentionID, 41u);
    EXPECT_EQ(first.notification->sequence, 7u);
    EXPECT_EQ(current(), draft); // the composer's draft is left alone

    EXPECT_EQ(reply("yes, go ahead"), first);
    EXPECT_EQ(rows("draft_import_candidates"), 1u);
    // The text is part of the hashed id, so a different answer to the same notice is a second
    // candidate and does not overwrite the first.
    const auto second = reply("no, stop");
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(rows("draft_import_candidates"), 2u);

    // A dismissed reply comes back as it is.
    turn([&](DB& d) { drafts::dismissImportCandidate(d, second); });
    const auto again = reply("no, stop");
    EXPECT_EQ(again.state, State::dismissed);
    EXPECT_EQ(rows("draft_import_candidates"), 2u);

    // Another notice that names the same sealed record is not the same evidence.
    auto changed = notice;
    // The id is made from the sealed record and the text, so the changed sequence still leads to
    // the stored candidate. There the evidence differs, and that is a conflict.
    changed.sequence = 8;
    expectError<CoreDatabaseError>([&] { reply("yes, go ahead", sealed, changed); },
                                   DBCase::draftConflict);
}

TEST_F(NotificationReplyTest, TextsAndEvidenceOutOfFormAreRefused) {
    std::string padded = sealed + "=";
    std::string standard = sealed;
    // Base64url and standard base64 differ in two characters of the alphabet. A record containing
    // neither would come out unchanged, and its case would then be a valid one; the assertion
    // below guards against that.
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    ASSERT_NE(standard, sealed) << "the record has no character that differs in base64";
    auto noAttention = notice;
    noAttention.attentionID = 0;
    auto noSequence = notice;
    noSequence.sequence = 0;

    // Each row breaks one rule and is otherwise in form. The 409-byte record is filled up with
    // 'A', a valid base64url character, so its alphabet is not at fault; the subtraction needs a
    // sealed record no longer than that.
    struct Case {
        const char* why;
        std::string text;
        std::string record;
        CorePushNotice notice;
    } cases[] = {
        {"an empty text", "", sealed, notice},
        {"65,537 bytes of text", std::string(65'537, 'r'), sealed, notice},
        {"padded base64url", "text", padded, notice},
        {"standard base64", "text", standard, notice},
        {"409 bytes", "text", sealed + std::string(409 - sealed.size(), 'A'), notice},
        {"a zero attention id", "text", sealed, noAttention},
        {"a zero sequence", "text", sealed, noSequence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectError<CoreDatabaseError>([&] { reply(c.text, c.record, c.notice); },
                                       DBCase::invalidValue);
    }
    // The largest text that is accepted, one byte below the refused case, so the limit itself is
    // allowed.
    EXPECT_EQ(reply(std::string(65'536, 'r')).text.size(), 65'536u);

    // A notice id of another length than 32 bytes, and bytes that are not a notice record.
    auto evidence = CoreNotificationReplyEvidence::of(sealed, notice);
    EXPECT_NO_THROW(evidence.validate());
    // Leaves 31 bytes. The same evidence passed just before, so the length is the one thing that
    // can have caused the refusal.
    evidence.noticeID.pop_back();
    expectError<CoreDatabaseError>([&] { evidence.validate(); }, DBCase::invalidValue);
    // Proper base64url, a 32-byte notice id and numbers above zero: the form is right, and the
    // failure comes from opening the record. That is why the error is one of the push code and not
    // of the database.
    const CoreNotificationReplyEvidence garbage{coreBase64URLEncode(Bytes(200, 0)), Bytes(32, 1), 1,
                                                1};
    EXPECT_THROW(garbage.validate(), CorePushError);
}

} // namespace
} // namespace pelko::storage::testing

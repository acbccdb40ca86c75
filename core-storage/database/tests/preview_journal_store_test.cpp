/*
 * Drives the stored life of a preview review and checks what the database holds along the way.
 * Saving a review also creates a mutation under the review's own id and makes it the claim on the
 * review's target; a command is then stored under that id, its digest is recorded, and the command
 * settles. After a dispatched creation, a revocation becomes the review's current mutation under a
 * new id. The helpers run one operation per turn, so steps build on stored state, and a refusal
 * must also leave the tables unchanged.
 */
#include "core-storage/database/testing/journal_fixture.h"
#include "core-storage/journals/preview_journal.h"
#include "core-storage/journals/preview_operations.h"
#include "core/json/json_writer.h"
#include "core/preview/preview_error.h"
#include "core/preview/testing/preview_fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pelko::storage {
namespace {

using namespace testing;
using test_support::errorCaseOf;
using test_support::previewReview;
using Case = CorePreviewErrorCase;
using State = CoreCommand::State;

class PreviewJournalTest : public JournalTest {
  protected:
    // A valid review of the fixture's target under a fresh id.
    static CorePreviewReview review() {
        // The id doubles as the id of the creation mutation, and a second save under one id is
        // refused, so tests that save several reviews need a new one each time.
        CorePreviewReview r = previewReview();
        r.id = Uuid::random();
        return r;
    }
    static CorePreviewReview reviewOf(const CoreSessionTarget& of) {
        CorePreviewReview r = review();
        r.scope.target = of;
        return r;
    }
    // The command reserved just now under `id` for `r`: uncertain, nothing written or counted.
    static CorePendingCommand reserved(const CorePreviewReview& r, const Uuid& id,
                                       const std::string& operation = "preview.create") {
        CorePendingCommand c = command(r.scope.target.host, r.scope.target, operation, 0);
        // The command must carry the id of the claimed mutation: the review's own id for a
        // creation, the revocation's id for a revocation.
        c.id = id;
        // A fixed digest lets a test flip one bit to get a command that differs from the stored
        // one.
        c.digest = Bytes(32, 0xCD);
        return c;
    }

    // `c` is a copy, so the caller's command keeps its reserved state while the stored one moves
    // on.
    void settle(CorePendingCommand c, State state) {
        c.lifecycle.state = state;
        put(c);
    }
    // `body` fails with `expected` and every table is as it was.
    template <class Error = CorePreviewError, class ErrorCase = Case, class Body>
    void expectRefused(Body body, ErrorCase expected, const std::string& why) {
        expectRefusedUnchanged<Error>(body, expected, why);
    }

    void save(const CorePreviewReview& r) {
        turn([&](CoreConversationDatabase& d) { previews::savePreviewReview(d, r); });
    }
    // Needs the review saved and `c` stored first, as the digest is refused unless the stored
    // command matches the one passed in.
    void seal(const CorePreviewReview& r, const CorePendingCommand& c) {
        turn([&](CoreConversationDatabase& d) { previews::recordPreviewDigest(d, r, c); });
    }
    void revoke(const CorePreviewReview& r, const Uuid& mutation) {
        turn([&](CoreConversationDatabase& d) { previews::revokePreviewReview(d, r, mutation); });
    }
    void cancel(const Uuid& mutation) {
        turn([&](CoreConversationDatabase& d) { previews::cancelPreviewMutation(d, mutation); });
    }
    std::optional<CorePreviewSaved> saved(const Uuid& id) {
        return turn([&](CoreConversationDatabase& d) { return previews::savedPreview(d, id); });
    }
    // Without `before` this is the newest page; otherwise pass the `older` value of the page read
    // last.
    CorePreviewPage page(const CoreSessionTarget& of, std::optional<std::uint64_t> before) {
        return turn(
            [&](CoreConversationDatabase& d) { return previews::savedPreviews(d, of, before); });
    }
    // Saved, its creation reserved, sealed and dispatched.
    CorePendingCommand created(const CorePreviewReview& r) {
        save(r);
        const auto c = reserved(r, r.id);
        put(c);
        seal(r, c);
        settle(c, State::dispatched);
        return c;
    }
};

TEST_F(PreviewJournalTest, AReviewIsSavedOnceWithItsCreationAsTheTargetsClaim) {
    const auto first = review();
    save(first);
    // Even an identical review is refused under a stored id, so repeating a save is an error and
    // not a no-op.
    expectRefused([&](auto& d) { previews::savePreviewReview(d, first); }, Case::changed,
                  "saved twice");
    EXPECT_EQ(
        turn([&](CoreConversationDatabase& d) { return previews::previewReview(d, first.id); }),
        first);

    const auto s = saved(first.id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->review, first);
    // The first mutation is the creation, under the review's id. No command is stored yet, so both
    // `creation` and `receipt` are empty.
    EXPECT_EQ(s->mutationID, first.id);
    EXPECT_FALSE(s->revoking || s->attempted || s->cancelled);
    EXPECT_FALSE(s->creation || s->receipt);
    EXPECT_FALSE(saved(Uuid::random()));

    auto broken = review();
    // The rest of the fixture is valid, so the lifetime alone causes the refusal, which is
    // `invalid` and not the `changed` of a conflict.
    broken.scope.lifetime = 59;
    expectRefused([&](auto& d) { previews::savePreviewReview(d, broken); }, Case::invalid,
                  "a review that fails its own check");
}

TEST_F(PreviewJournalTest, ANewerReviewCancelsAnUnattemptedCreationAndWaitsForAnUnsettledOne) {
    const auto a = review();
    const auto b = review();
    save(a);
    // Both reviews share the fixture's target, so saving b moves the claim. a has no command,
    // which is why its creation is cancelled instead of blocking the save.
    save(b);
    const auto first = saved(a.id);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->cancelled);
    EXPECT_FALSE(first->attempted);
    // The claim names b's creation: a's command may never be sealed.
    const auto commandA = reserved(a, a.id);
    // Storing the command works even though a is cancelled; the claim is checked when the digest
    // is recorded.
    put(commandA);
    expectRefused([&](auto& d) { previews::recordPreviewDigest(d, a, commandA); }, Case::changed,
                  "the digest of a replaced creation");

    struct Row {
        const char* why;
        std::optional<State> state; // none: the claimed creation has no command yet
        bool saves;
    } rows[] = {
        {"no command", std::nullopt, true},     {"draft", State::draft, false},
        {"pending", State::pending, false},     {"partial", State::partial, false},
        {"uncertain", State::uncertain, false}, {"dispatched", State::dispatched, true},
        {"failed", State::failed, true},
    };
    // Each row gets its own target, from 0x40 for the first to 0x46 for the last, so an unresolved
    // claim left by one row cannot block the next.
    std::uint8_t session = 0x40;
    for (const auto& row : rows) {
        const auto of = target(0x11, session++, 1);
        const auto earlier = reviewOf(of);
        save(earlier);
        if (row.state) {
            const auto c = reserved(earlier, earlier.id);
            put(c);
            // The digest has to be recorded while the command is freshly reserved; a command
            // already settled as pending, for instance, would be refused.
            seal(earlier, c);
            settle(c, *row.state);
        }
        const auto later = reviewOf(of);
        if (row.saves) {
            save(later);
            // The earlier creation ends up either cancelled or attempted, not both: with no
            // command it reads cancelled and unattempted, while a failed one reads attempted and
            // uncancelled.
            EXPECT_EQ(saved(earlier.id)->cancelled, !row.state) << row.why;
            EXPECT_EQ(saved(earlier.id)->attempted, row.state.has_value()) << row.why;
        } else {
            expectRefused([&](auto& d) { previews::savePreviewReview(d, later); }, Case::unresolved,
                          row.why);
            // The claim check gives the same answer from the target alone, before there is a new
            // review to save.
            expectRefused([&](auto& d) { previews::checkPreviewClaim(d, of); }, Case::unresolved,
                          row.why);
        }
    }
}

TEST_F(PreviewJournalTest, TheDigestIsWrittenOnceForTheClaimedFreshlyReservedCommand) {
    const auto r = review();
    save(r);
    const auto fresh = reserved(r, r.id);

    struct Row {
        const char* why;
        std::function<void(CorePreviewReview&, CorePendingCommand&)> change;
        bool storeChanged; // the stored command is the changed one
    } rows[] = {
        {"another review", [](auto& rv, auto&) { rv.labels.agent = "Other"; }, false},
        // A command whose host is not its target's cannot even be stored.
        {"another host", [](auto&, auto& c) { c.host = identity(0x99); }, false},
        {"another target", [](auto&, auto& c) { c.target->incarnation = identity(0x98); }, true},
        {"no target", [](auto&, auto& c) { c.target.reset(); }, true},
        {"already written", [](auto&, auto& c) { c.lifecycle.written = 1; }, true},
        {"counted bytes", [](auto&, auto& c) { c.lifecycle.total = 5; }, true},
        {"pending", [](auto&, auto& c) { c.lifecycle.state = State::pending; }, true},
        {"stored otherwise", [](auto&, auto& c) { c.digest[0] ^= 1; }, false},
        {"another operation", [](auto&, auto& c) { c.operation = "preview.revoke"; }, true},
        {"another mutation", [](auto&, auto& c) { c.id = Uuid::random(); }, true},
    };
    // A refusal leaves the claim unsealed, so the rows can share one review and the seal after the
    // loop still succeeds.
    for (const auto& row : rows) {
        auto rv = r;
        auto c = fresh;
        row.change(rv, c);
        // With the changed command stored, the passed and stored ones agree, so the changed field
        // itself must cause the refusal. With `fresh` stored, the disagreement with what is stored
        // is tested: one flipped digest bit is enough.
        put(row.storeChanged ? c : fresh);
        expectRefused([&](auto& d) { previews::recordPreviewDigest(d, rv, c); }, Case::changed,
                      row.why);
    }
    // The "another operation" row left a changed command under r.id and the last row wrote under a
    // different id, so the fresh one has to be put back.
    put(fresh);
    seal(r, fresh);
    EXPECT_TRUE(saved(r.id)->attempted);
    expectRefused([&](auto& d) { previews::recordPreviewDigest(d, r, fresh); }, Case::changed,
                  "the digest twice");

    // A cancelled mutation is never sealed.
    const auto other = reviewOf(target(0x11, 0x50, 1));
    save(other);
    cancel(other.id);
    const auto late = reserved(other, other.id);
    put(late);
    expectRefused([&](auto& d) { previews::recordPreviewDigest(d, other, late); }, Case::changed,
                  "a cancelled mutation");
}

TEST_F(PreviewJournalTest, ARevocationFollowsOnlyADispatchedCreation) {
    const auto r = review();
    save(r);
    const Uuid revocation = Uuid::random();
    // The three refusals share one code though their causes differ: no command, a command still
    // uncertain, and a review that does not equal the stored one.
    expectRefused([&](auto& d) { previews::revokePreviewReview(d, r, revocation); },
                  Case::unresolved, "no creation command");
    const auto c = reserved(r, r.id);
    put(c);
    seal(r, c);
    expectRefused([&](auto& d) { previews::revokePreviewReview(d, r, revocation); },
                  Case::unresolved, "creation not dispatched");
    settle(c, State::dispatched);
    // The id is the same and one label differs, so this shows that the content is compared as well
    // as the id.
    auto changed = r;
    changed.labels.host = "Elsewhere";
    expectRefused([&](auto& d) { previews::revokePreviewReview(d, changed, revocation); },
                  Case::unresolved, "a review kept otherwise");

    revoke(r, revocation);
    const auto s = saved(r.id);
    // The review now points at the revocation, which starts unattempted although the creation was
    // sealed. The creation's command stays reachable through `creation`.
    EXPECT_EQ(s->mutationID, revocation);
    EXPECT_TRUE(s->revoking);
    EXPECT_FALSE(s->attempted);
    ASSERT_TRUE(s->creation);
    EXPECT_EQ(s->creation->id, r.id);
    // The id matches the current mutation, so the operation name is what causes the refusal.
    const auto wrongKind = reserved(r, revocation, "preview.create");
    put(wrongKind);
    expectRefused([&](auto& d) { previews::recordPreviewDigest(d, r, wrongKind); }, Case::changed,
                  "a creation command for a revocation");
    const auto revoking = reserved(r, revocation, "preview.revoke");
    // Takes the place of the creation command stored under the same id.
    put(revoking);
    seal(r, revoking);
    EXPECT_TRUE(saved(r.id)->attempted);
    // `receipt` is the command of the current mutation, here the revocation and no longer the
    // creation.
    EXPECT_EQ(saved(r.id)->receipt, revoking);
}

TEST_F(PreviewJournalTest, OnlyAnUnattemptedMutationWithoutACommandIsCancelled) {
    const auto r = review();
    save(r);
    cancel(r.id);
    // Repeating a cancel is accepted, so a caller may retry it.
    cancel(r.id);
    EXPECT_TRUE(saved(r.id)->cancelled);
    expectRefused([&](auto& d) { previews::cancelPreviewMutation(d, Uuid::random()); },
                  Case::unresolved, "no such mutation");

    const auto other = reviewOf(target(0x11, 0x60, 1));
    save(other);
    const auto c = reserved(other, other.id);
    put(c);
    // A stored command is enough to block the cancel, even before its digest is recorded.
    expectRefused([&](auto& d) { previews::cancelPreviewMutation(d, other.id); }, Case::unresolved,
                  "a mutation with a command");
    seal(other, c);
    expectRefused([&](auto& d) { previews::cancelPreviewMutation(d, other.id); }, Case::unresolved,
                  "an attempted mutation");
}

TEST_F(PreviewJournalTest, AnEncodedReviewOfUpTo32768BytesIsSaved) {
    // Control characters are written as six-byte escapes, so the labels at their limits fill
    // most of the record; the path takes the rest byte for byte.
    auto sized = [](std::size_t total) {
        auto r = review();
        // These 4,608 control characters at six bytes each take 27,648 bytes, leaving 5,120 of the
        // 32,768 for the path and the rest of the record.
        r.labels = {std::string(256, '\x01'), std::string(4096, '\x01'), std::string(256, '\x01')};
        r.scope.path = "/";
        // Measured with the one-character path in place. Each added 'a' encodes as one byte, so
        // total - base of them land on the total exactly; base must stay below total because the
        // subtraction is unsigned.
        const std::size_t base = json::writeBytes(r.toJSON()).size();
        EXPECT_LT(base, total);
        r.scope.path += std::string(total - base, 'a');
        EXPECT_EQ(json::writeBytes(r.toJSON()).size(), total);
        return r;
    };
    const auto exact = sized(32'768);
    save(exact);
    EXPECT_EQ(
        turn([&](CoreConversationDatabase& d) { return previews::previewReview(d, exact.id); }),
        exact);
    expectRefused([&](auto& d) { previews::savePreviewReview(d, sized(32'769)); }, Case::invalid,
                  "one byte more");
}

TEST_F(PreviewJournalTest, PagesHold16ReviewsNewestFirst) {
    // One page exactly full and one review too many: the pair shows that `older` is set by a
    // further review and not merely by a full page.
    for (std::size_t count : {16u, 17u}) {
        const auto of = target(0x11, static_cast<std::uint8_t>(0x70 + count), 1);
        std::vector<Uuid> ids;
        for (std::size_t i = 0; i < count; ++i) {
            const auto r = reviewOf(of);
            ids.push_back(r.id);
            // Each save cancels the unattempted creation before it, yet the cancelled reviews
            // still count in the pages.
            save(r);
        }
        const auto first = page(of, std::nullopt);
        ASSERT_EQ(first.records.size(), 16u);
        // `ids` runs oldest first, so it is read from the end: with 17 saved, records[0] is
        // ids[16] and records[15] is ids[1], which leaves ids[0] for the second page.
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(first.records[i].review.id, ids[count - 1 - i]);
        if (count == 16) {
            EXPECT_FALSE(first.older);
            continue;
        }
        ASSERT_TRUE(first.older);
        // The cursor is the order of the last record given and is exclusive, so the next page
        // starts just below it without repeating a record.
        EXPECT_EQ(*first.older, first.records.back().order);
        const auto rest = page(of, first.older);
        ASSERT_EQ(rest.records.size(), 1u);
        EXPECT_EQ(rest.records[0].review.id, ids[0]);
        EXPECT_FALSE(rest.older);
    }
    EXPECT_TRUE(page(target(0x11, 0x7F, 1), std::nullopt).records.empty());
    expectRefused<CoreDatabaseError>(
        [&](auto& d) {
            // This is 2^63, one more than a signed 64-bit row id can hold, and it is refused as a
            // bad value instead of giving an empty or wrong page.
            previews::savedPreviews(d, target(0x11, 0x70, 1), 9'223'372'036'854'775'808ULL);
        },
        CoreDatabaseErrorCase::invalidValue, "a cursor above the largest row id");
}

TEST_F(PreviewJournalTest, IdsAreKeptAsUpperCaseTextAndNoOtherFormIsFound) {
    const auto r = review();
    save(r);
    const std::string upper = r.id.string();
    EXPECT_EQ(upper.size(), 36u);
    EXPECT_TRUE(std::none_of(upper.begin(), upper.end(), [](char c) { return std::islower(c); }));
    // SQLite never treats a text and a blob as equal, so the text is cast to match the blob key.
    // For a blob, length() counts bytes.
    EXPECT_EQ(count("SELECT count(*) FROM preview_reviews WHERE id=CAST('" + upper +
                    "' AS BLOB) AND length(id)=36"),
              1u);
    // `review=id` holds because the creation mutation takes the review's id.
    EXPECT_EQ(count("SELECT count(*) FROM preview_mutations WHERE id=CAST('" + upper +
                    "' AS BLOB) AND review=id"),
              1u);

    // The same review keyed by its lower-case text is another row, which no operation finds.
    const auto lower = review();
    std::string text = lower.id.string();
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    // Written straight into the table, past the save operation. Target and record are encoded from
    // a valid review, so the case of the key is what hides the row from previewReview.
    exec("INSERT INTO preview_reviews(id,target,record) VALUES(?,?,?)",
         {rows::blob(toBytes(text)), rows::blob(lower.scope.target.data()),
          rows::blob(json::writeBytes(lower.toJSON()))});
    EXPECT_FALSE(
        turn([&](CoreConversationDatabase& d) { return previews::previewReview(d, lower.id); }));
    EXPECT_FALSE(saved(lower.id));
}

} // namespace
} // namespace pelko::storage

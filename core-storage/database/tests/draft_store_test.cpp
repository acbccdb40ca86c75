/*
 * Checks how a session's draft is stored, and how it is tied to the command that sends it. A save
 * is accepted if it continues the stored revision; a refused one goes to Draft History instead of
 * being lost. Before sending, a command claims the revision it was given, and settling later reads
 * the command's stored state to retire the draft, free it or put it on hold for review. The claim
 * tests build on the store fixture and move commands between states by rewriting their records, so
 * no real delivery takes place.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/drafts/draft_storage.h"
#include "core-storage/drafts/draft_submission_error.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko::storage::testing {
namespace {

using Snapshot = CoreDraftSnapshot;
using Submission = CoreDraftSubmissionErrorCase;
using DraftStoreState = CoreCommand::State;

class DraftStoreTest : public DatabaseTest {
  protected:
    // Not constant on purpose: the helpers read it at each call, and the test of the outcomes
    // points it at a new session for every case.
    CoreSessionTarget at = target(1, 2, 3);

    Snapshot current() {
        return turn([&](CoreConversationDatabase& d) { return drafts::draft(d, at); });
    }
    // False means that the draft was not taken as the current one; the call does not throw for
    // that. `failed` names an earlier save that did not reach the file, so that a draft built on
    // it can still be placed.
    bool save(const Snapshot& s, std::optional<Snapshot> failed = std::nullopt) {
        return turn(
            [&](CoreConversationDatabase& d) { return drafts::saveDraft(d, s, at, failed); });
    }
    // True if this call emptied the current draft. Retiring a revision that is not current returns
    // false but still marks it.
    bool retire(const Snapshot& s) {
        return turn([&](CoreConversationDatabase& d) { return drafts::retire(d, s, at); });
    }
    std::vector<Snapshot> versions() {
        // Newest first, so the front is the version filed last.
        return turn([&](CoreConversationDatabase& d) { return drafts::draftVersions(d, at); });
    }
    std::uint64_t rows(const std::string& table) { return count("SELECT COUNT(*) FROM " + table); }
};

TEST_F(DraftStoreTest, SavesAreAcceptedOnlyWhenTheyContinueTheStoredRevision) {
    // Each step runs on the state the steps before it left.
    const Snapshot first = Snapshot::fresh("one");
    EXPECT_EQ(current(), Snapshot{});
    EXPECT_TRUE(versions().empty());
    EXPECT_TRUE(save(first));
    EXPECT_FALSE(save(Snapshot::fresh("rival"))) << "a fresh draft over a stored one";
    EXPECT_EQ(current(), first);

    const Snapshot read = current();
    // A draft read from the store names itself as its predecessor. Saving it back unchanged
    // therefore counts as continuing the stored revision.
    EXPECT_EQ(read.previous, read.revision);
    EXPECT_TRUE(save(read)) << "the snapshot just read";
    const Snapshot second = read.successor("two");
    EXPECT_TRUE(save(second));

    // `second` and `stale` both come from `read`. Once `second` is stored, the predecessor of
    // `stale` is no longer the current revision, and it loses.
    const Snapshot stale = read.successor("stale");
    EXPECT_FALSE(save(stale));
    EXPECT_EQ(current(), second);
    ASSERT_FALSE(versions().empty());
    EXPECT_EQ(versions().front(), stale);
    // Holds for versions as it does for drafts. The comparison above does not show it, since
    // equality leaves `previous` out.
    EXPECT_EQ(versions().front().previous, stale.revision);

    // A save of A failed (never reached the file); B made on top of A continues what A did.
    const Snapshot failed = current().successor("three");
    const Snapshot onTop = failed.successor("three and more");
    EXPECT_TRUE(save(onTop, failed));
    EXPECT_EQ(current(), onTop);
    // The predecessor of "y" is "x", which is neither stored nor the failed revision, so naming a
    // failure does not help here.
    EXPECT_FALSE(save(onTop.successor("x").successor("y"), failed)) << "unrelated to the failure";

    // The stored draft itself, whatever it claims to come from, is accepted again; its revision
    // with another text is not.
    const Snapshot again{onTop.text, onTop.revision, toBytes("unrelated")};
    EXPECT_TRUE(save(again));
    EXPECT_FALSE(save(Snapshot{"other text", onTop.revision, toBytes("unrelated")}));
    EXPECT_EQ(current(), onTop);
}

TEST_F(DraftStoreTest, WithNoStoredDraftOnlyAFreshOrEmptyDraftIsAccepted) {
    // A predecessor is named but nothing is stored, so there is nothing this draft could continue.
    EXPECT_FALSE(save(Snapshot{"t", toBytes("B"), toBytes("A")}));
    EXPECT_TRUE(save(Snapshot{}));
    EXPECT_EQ(current(), Snapshot{});
    // Storing the empty snapshot before this did not create a revision that a fresh draft would
    // have to continue.
    EXPECT_TRUE(save(Snapshot::fresh("t")));
}

TEST_F(DraftStoreTest, ASaveOverAStoredTextThatIsNotUTF8IsAStorageErrorAndChangesNothing) {
    const Snapshot first = Snapshot::fresh("one");
    ASSERT_TRUE(save(first));
    // The byte FF occurs nowhere in valid UTF-8, so the stored text cannot be read as a string.
    exec("UPDATE logical_drafts SET text=X'FF'");
    expectError<CoreDatabaseError>([&] { save(first.successor("two")); },
                                   CoreDatabaseErrorCase::storage);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logical_drafts WHERE text=X'FF'"), 1u);
    // An ordinary refusal would file the losing text here. An error must leave no trace, neither
    // in the draft nor in the history.
    EXPECT_EQ(rows("draft_versions"), 0u);
}

TEST_F(DraftStoreTest, RetiredRevisionsNeverBecomeCurrentAgain) {
    const Snapshot sent = Snapshot::fresh("sent");
    ASSERT_TRUE(save(sent));
    const Snapshot other = sent.successor("not current");
    EXPECT_FALSE(retire(other)) << "retiring another revision only marks it";
    EXPECT_EQ(current(), sent);
    // By its predecessor this draft would be accepted, as it continues `sent`. The mark set by the
    // retirement alone keeps it out.
    EXPECT_FALSE(save(other)) << "a retired revision that continues the draft";
    EXPECT_EQ(versions().front(), other);

    EXPECT_TRUE(retire(sent));
    // Retiring the current draft leaves an empty text under a new revision, not an absent draft.
    // Anything built on the sent revision is then out of date.
    const Snapshot emptied = current();
    EXPECT_EQ(emptied.text, "");
    EXPECT_EQ(emptied.revision.size(), 36u);
    EXPECT_NE(emptied.revision, sent.revision);
    EXPECT_FALSE(retire(sent)) << "twice";
    EXPECT_EQ(current(), emptied);
    // One row for `other` and one for `sent`; the second retirement of `sent` added none.
    EXPECT_EQ(rows("retired_drafts"), 2u);
    EXPECT_FALSE(save(sent));
    EXPECT_EQ(current(), emptied);
}

TEST_F(DraftStoreTest, DraftHistoryKeepsTheFirstTextOfARevisionAndThe128Newest) {
    const Snapshot base = Snapshot::fresh("base");
    ASSERT_TRUE(save(base));
    // Loser and winner start from the same base, and the winner is saved first, which is what
    // makes the loser's save fail.
    Snapshot loser = base.successor("first");
    ASSERT_TRUE(save(base.successor("winner")));
    EXPECT_FALSE(save(loser));
    // The revision stays the same while the text changes. History is keyed by revision, so the
    // second attempt must not overwrite the text that is already filed.
    loser.text = "second";
    EXPECT_FALSE(save(loser));
    EXPECT_EQ(versions().front().text, "first");

    // Each successor has a revision of its own, so 130 versions numbered 0 to 129 are added. With
    // 128 kept, 129 down to 2 remain, and older ones such as "first" have dropped out.
    for (int i = 0; i < 130; ++i)
        EXPECT_FALSE(save(base.successor("lost " + std::to_string(i))));
    const auto list = versions();
    ASSERT_EQ(list.size(), 128u);
    EXPECT_EQ(list.front().text, "lost 129");
    EXPECT_EQ(list.back().text, "lost 2");
}

TEST_F(DraftStoreTest, SnapshotsCompareTextAndRevisionAndRebaseOnlyOverTheFailedRevision) {
    const Snapshot a{"t", toBytes("A"), toBytes("P")};
    EXPECT_EQ(a, (Snapshot{"t", toBytes("A"), toBytes("other")}));
    EXPECT_NE(a, (Snapshot{"u", toBytes("A"), toBytes("P")}));
    const Snapshot failed{"f", toBytes("F"), toBytes("BASE")};
    // The four cases in turn: a draft made on top of the failed revision F takes over F's
    // predecessor; so does a draft that is F itself, tried again; one that has nothing to do with
    // F keeps its own; and without a failure nothing changes.
    EXPECT_EQ((Snapshot{"t", toBytes("B"), toBytes("F")}).rebased(failed).previous,
              toBytes("BASE"));
    EXPECT_EQ((Snapshot{"t", toBytes("F"), toBytes("X")}).rebased(failed).previous,
              toBytes("BASE"));
    EXPECT_EQ((Snapshot{"t", toBytes("B"), toBytes("X")}).rebased(failed).previous, toBytes("X"));
    EXPECT_EQ((Snapshot{"t", toBytes("B"), toBytes("F")}).rebased(std::nullopt).previous,
              toBytes("F"));
    const Snapshot fresh = Snapshot::fresh("x");
    EXPECT_TRUE(Uuid::parse(std::string(fresh.revision.begin(), fresh.revision.end())));
    // Parsing and printing gives the same characters back, so the revision is already in the
    // canonical text form of a UUID.
    EXPECT_EQ(std::string(fresh.revision.begin(), fresh.revision.end()),
              Uuid::parse(std::string(fresh.revision.begin(), fresh.revision.end()))->string());
    EXPECT_TRUE(fresh.previous.empty());
}

TEST_F(DraftStoreTest, ASaveOfAnotherConnectionInBetweenWins) {
    ASSERT_TRUE(save(Snapshot::fresh("shared")));
    const Snapshot read = current();
    // A second connection to the same database. Both drafts start from `read`, and this one is
    // stored first.
    auto other = open();
    const Snapshot theirs = read.successor("theirs");
    EXPECT_TRUE(await(
        other->run([&](CoreConversationDatabase& d) { return drafts::saveDraft(d, theirs, at); })));
    const Snapshot mine = read.successor("mine");
    // The check has to use the revision in the file at the time of the save, not one remembered by
    // this connection, or it would overwrite the other's text.
    EXPECT_FALSE(save(mine));
    EXPECT_EQ(current(), theirs);
    EXPECT_EQ(versions().front(), mine);
}

TEST_F(DraftStoreTest, TheDraftIsTheSessionsWhateverIncarnationAndWritesRefuseAnOpenScope) {
    ASSERT_TRUE(save(Snapshot::fresh("session text")));
    // The target differs from `at` in its first and third numbers and still finds the draft, while
    // a change of the second number below finds none. The second number is thus what selects the
    // draft.
    EXPECT_EQ(
        turn([&](CoreConversationDatabase& d) { return drafts::draftText(d, target(9, 2, 8)); }),
        "session text");
    EXPECT_EQ(
        turn([&](CoreConversationDatabase& d) { return drafts::draftText(d, target(1, 3, 3)); }),
        "");
    turn([&](CoreConversationDatabase& d) {
        // Inside an open scope the writes are refused, though the read in the retire line works.
        // The errors are caught within the scope, so the scope itself ends normally.
        d.readInScope([&] {
            expectError<CoreDatabaseError>([&] { drafts::saveDraft(d, Snapshot::fresh("x"), at); },
                                           CoreDatabaseErrorCase::storage);
            expectError<CoreDatabaseError>([&] { drafts::retire(d, drafts::draft(d, at), at); },
                                           CoreDatabaseErrorCase::storage);
        });
    });
    exec("UPDATE logical_drafts SET text=X'FF'");
    expectError<CoreDatabaseError>([&] { current(); }, CoreDatabaseErrorCase::storage);
}

// ---- Claims and holds --------------------------------------------------------------------------

class DraftClaimTest : public DraftStoreTest {
  protected:
    CorePendingCommand reserve(std::string operation = "session.message",
                               std::optional<CoreSessionTarget> of = std::nullopt) {
        // `of` overrides the target of the command alone; the host stays that of `at`. The command
        // is stored as well, because claims look it up by its id.
        auto c = command(at.host, of ? of : at, std::move(operation));
        EXPECT_TRUE(
            turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
        return c;
    }
    // Puts the stored command in a state directly, whatever path led there.
    void moveTo(CorePendingCommand& c, DraftStoreState state, std::uint64_t written) {
        // The caller's copy is changed along with the stored record, so a later move starts from
        // the same command that the store holds.
        c.lifecycle.state = state;
        c.lifecycle.written = written;
        exec("UPDATE client_commands SET record=? WHERE id=?",
             {rows::blob(keys::encode(c)), rows::blob(keys::command(c.id))});
    }
    void claim(const CorePendingCommand& c, const Snapshot& s) {
        turn([&](CoreConversationDatabase& d) { drafts::claimDraft(d, c.id, at, s); });
    }
    std::optional<Snapshot> settle(const CorePendingCommand& c) {
        // Returns the submitted draft when the command turned out delivered, and nothing
        // otherwise.
        return turn(
            [&](CoreConversationDatabase& d) { return drafts::settleSubmission(d, c.id, at); });
    }
    bool held() {
        return turn([&](CoreConversationDatabase& d) { return drafts::hasReviewHold(d, at); });
    }
    std::optional<Submission> claimRefusal(const CorePendingCommand& c, const Snapshot& s) {
        return test_support::errorCaseOf<CoreDraftSubmissionError>([&] { claim(c, s); });
    }
    Snapshot typed(std::string text) {
        // Returns the draft as read back and not as saved, which is the form a sender has in hand
        // when it claims.
        EXPECT_TRUE(save(current().successor(std::move(text))));
        return current();
    }
};

TEST_F(DraftClaimTest, TheReadDraftIsClaimedOnceForItsCommand) {
    const Snapshot draft = typed("hello");
    const auto sent = reserve();
    claim(sent, draft);
    // Repeating the same claim is harmless, so a sender that does not know whether its first
    // attempt got through can make it again.
    claim(sent, draft);
    EXPECT_EQ(rows("draft_submission_claims"), 1u);
    EXPECT_EQ(
        turn([&](CoreConversationDatabase& d) { return drafts::submittedDraft(d, sent.id, at); }),
        draft);

    EXPECT_EQ(claimRefusal(reserve(), draft), Submission::alreadySubmitted) << "another command";
    // Saving over a claimed draft is allowed. The claim belongs to the old revision and does not
    // move on to the new text.
    const Snapshot next = typed("hello again");
    EXPECT_EQ(claimRefusal(sent, next), Submission::alreadySubmitted) << "another revision";
    // The old revision is claimed and also out of date. The answer is `changed`, so the comparison
    // with the current draft comes before the look at the claims.
    EXPECT_EQ(claimRefusal(reserve(), draft), Submission::changed) << "no longer current";
    // The revision is the current one but the text is not: both have to match, or a command could
    // send something other than what is stored.
    EXPECT_EQ(claimRefusal(reserve(), Snapshot{"other", next.revision, {}}), Submission::changed);
    EXPECT_EQ(rows("draft_submission_claims"), 1u);
    EXPECT_EQ(rows("submitted_drafts"), 1u);
}

TEST_F(DraftClaimTest, OnlyAReservedUnwrittenMessageOrInputOfTheTargetMayClaim) {
    const Snapshot draft = typed("text");
    auto written = reserve();
    moveTo(written, DraftStoreState::uncertain, 1);
    auto dispatched = reserve("session.input");
    moveTo(dispatched, DraftStoreState::dispatched, 10);
    // One reason for each: an operation that carries no draft, a target that differs in its third
    // number, a command already partly written, one already dispatched, and one that was never
    // reserved. The second is refused although that target would read the same draft.
    const CorePendingCommand cases[] = {reserve("session.approve"),
                                        reserve("session.message", target(1, 2, 4)), written,
                                        dispatched, command(at.host, at, "session.message")};
    for (const auto& c : cases) {
        expectError<CoreDatabaseError>([&] { claim(c, draft); },
                                       CoreDatabaseErrorCase::incompatible);
    }
    // Succeeds after the five refusals, so none of them left a claim behind on this draft.
    claim(reserve("session.input"), draft);
}

TEST_F(DraftClaimTest, SettlingFollowsTheCommandsOutcome) {
    // Delivery retires the sent revision, and the draft is emptied unless something newer was
    // typed. A failure with nothing written frees the claim; once something was written the claim
    // stays, since part of the text may have gone out. A partial delivery adds a hold, but only
    // while the partly sent text is still the current draft.
    struct Case {
        const char* why;
        DraftStoreState state;
        std::uint64_t written;
        bool typeOnAfterClaim;
        bool returnsSent;
        bool draftEmptied;
        bool claimStays;
        bool holds;
    } cases[] = {
        {"delivered", DraftStoreState::dispatched, 10, false, true, true, false, false},
        {"delivered after more typing", DraftStoreState::dispatched, 10, true, true, false, false,
         false},
        {"failed before writing", DraftStoreState::failed, 0, false, false, false, false, false},
        {"failed after writing", DraftStoreState::failed, 3, false, false, false, true, false},
        {"partly delivered", DraftStoreState::partial, 3, false, false, false, true, true},
        {"partly delivered after more typing", DraftStoreState::partial, 3, true, false, false,
         true, false},
        {"still uncertain", DraftStoreState::uncertain, 0, false, false, false, true, false},
        {"pending", DraftStoreState::pending, 0, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The index comes from the position in the array, so the cases use sessions 20 to 27. A
        // hold or a claim left by one case cannot reach the next.
        at = target(1, static_cast<std::uint8_t>(20 + (&c - cases)), 3);
        const Snapshot draft = typed("to send");
        auto sent = reserve();
        claim(sent, draft);
        const Snapshot after = c.typeOnAfterClaim ? typed("to send, and more") : draft;
        moveTo(sent, c.state, c.written);
        const auto result = settle(sent);
        EXPECT_EQ(result.has_value(), c.returnsSent);
        if (c.returnsSent) {
            EXPECT_EQ(*result, draft);
            EXPECT_EQ(versions().front(), draft);
            // A delivered revision must not be sent twice: even a new command is turned away,
            // because the revision is no longer current.
            expectError<CoreDraftSubmissionError>([&] { claim(reserve(), draft); },
                                                  Submission::changed);
        }
        if (c.draftEmptied) {
            EXPECT_EQ(current().text, "");
            // Read back from the store, the emptied draft names itself as its predecessor like
            // other drafts that were read.
            EXPECT_EQ(current().previous, current().revision);
        } else {
            EXPECT_EQ(current(), after);
        }
        // Whether the claim remains is seen from outside, by asking for the draft submitted with
        // this command.
        const bool claimed = turn([&](CoreConversationDatabase& d) {
                                 return drafts::submittedDraft(d, sent.id, at);
                             }).has_value();
        EXPECT_EQ(claimed, c.claimStays);
        EXPECT_EQ(held(), c.holds);
    }
}

TEST_F(DraftClaimTest, AFailedUnwrittenCommandFreesTheRevisionForANewOne) {
    const Snapshot draft = typed("retry me");
    auto first = reserve();
    claim(first, draft);
    moveTo(first, DraftStoreState::failed, 0);
    EXPECT_FALSE(settle(first));
    // A refused claim would throw and fail the test, so no expectation is needed. The text could
    // not be tried again if the failed command kept its claim.
    claim(reserve(), draft);
}

TEST_F(DraftClaimTest, AHoldRefusesClaimsUntilASettleOrAnArchive) {
    const Snapshot draft = typed("maybe sent");
    auto partial = reserve();
    claim(partial, draft);
    moveTo(partial, DraftStoreState::partial, 4);
    EXPECT_FALSE(settle(partial));
    EXPECT_TRUE(held());
    EXPECT_TRUE(turn([&](CoreConversationDatabase& d) {
        return drafts::hasCommandReviewHold(d, partial.id, at);
    }));
    // The revision is also claimed by the partial command, yet the answer is `reviewRequired`: the
    // hold is reported ahead of the existing claim.
    EXPECT_EQ(claimRefusal(reserve(), draft), Submission::reviewRequired);

    // Released by the command turning out delivered.
    moveTo(partial, DraftStoreState::dispatched, 10);
    EXPECT_EQ(settle(partial), draft);
    EXPECT_FALSE(held());

    // Released by an archive, which refuses a draft that changed since it was read.
    const Snapshot second = typed("maybe sent too");
    auto again = reserve();
    claim(again, second);
    moveTo(again, DraftStoreState::partial, 1);
    settle(again);
    ASSERT_TRUE(held());
    // This successor is never saved, so it stands for an edit that the store does not know.
    const Snapshot changed = second.successor("edited");
    expectError<CoreDraftSubmissionError>(
        [&] {
            turn([&](CoreConversationDatabase& d) { drafts::archiveHeldDraft(d, changed, at); });
        },
        Submission::changed);
    const Snapshot empty =
        turn([&](CoreConversationDatabase& d) { return drafts::archiveHeldDraft(d, second, at); });
    EXPECT_EQ(current(), empty);
    EXPECT_EQ(empty.text, "");
    // The returned snapshot shows what it replaced; the same draft read back would name itself
    // here, and the comparison above does not cover that field.
    EXPECT_EQ(empty.previous, second.revision);
    EXPECT_FALSE(held());
    EXPECT_EQ(versions().front(), second);
    // The held command's claim stays; its revision is retired.
    EXPECT_TRUE(
        turn([&](CoreConversationDatabase& d) { return drafts::submittedDraft(d, again.id, at); }));
    EXPECT_EQ(claimRefusal(reserve(), second), Submission::changed);
    // `empty` is the current draft, but the hold is gone, so there is nothing left to archive.
    // This shares the error case of a changed draft.
    expectError<CoreDraftSubmissionError>(
        [&] { turn([&](CoreConversationDatabase& d) { drafts::archiveHeldDraft(d, empty, at); }); },
        Submission::changed);
}

TEST_F(DraftClaimTest, SettlingACommandWithNeitherRowWritesNothing) {
    // Delivered, but no draft was claimed for it. Settling must not take the session's present
    // text for the one that was sent.
    auto unrelated = reserve();
    moveTo(unrelated, DraftStoreState::dispatched, 10);
    typed("untouched");
    const auto before = current();
    const auto changes =
        turn([](CoreConversationDatabase& d) { return d.database().dataVersion(); });
    EXPECT_FALSE(settle(unrelated));
    EXPECT_EQ(current(), before);
    EXPECT_EQ(turn([](CoreConversationDatabase& d) { return d.database().dataVersion(); }),
              changes);
    EXPECT_EQ(rows("retired_drafts"), 0u);
}

TEST_F(DraftClaimTest, ARecordedSubmissionOfAnotherTextIsAConflict) {
    const Snapshot draft = typed("claimed");
    const auto sent = reserve();
    // The row has the right command and revision and differs in the text alone. Accepting the
    // claim would leave a record of something that was not sent.
    exec("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
         {rows::blob(keys::command(sent.id)), rows::blob(at.data()), rows::blob(draft.revision),
          rows::blob(toBytes("another text"))});
    expectError<CoreDatabaseError>([&] { claim(sent, draft); },
                                   CoreDatabaseErrorCase::draftConflict);
    // The refused claim leaves no claim row, so the revision is not blocked by an attempt that
    // failed.
    EXPECT_EQ(rows("draft_submission_claims"), 0u);
}

TEST(CoreDraftSubmissionError, EachCaseHasItsText) {
    EXPECT_EQ(CoreDraftSubmissionError(Submission::changed).description(),
              "Another edit is current. Your text remains in Draft History.");
    EXPECT_EQ(CoreDraftSubmissionError(Submission::reviewRequired).descriptionKey(),
              "g.31587832f0058c4fc004");
    EXPECT_EQ(CoreDraftSubmissionError(Submission::alreadySubmitted).description(),
              "This draft revision was already submitted. Check its saved receipt.");
}

} // namespace
} // namespace pelko::storage::testing

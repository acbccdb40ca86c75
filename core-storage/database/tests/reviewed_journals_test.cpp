/*
 * Checks the journals that hold reviewed approvals, denials and configuration changes before their
 * commands are sent. A review is recorded first and claims its request or session, then its
 * command is reserved, and last the command's digest is sealed to the review, once. Whether a
 * later review may take over the claim depends on how far the claimed one's command got. Refusals
 * are tested both for their error case and for leaving the stored data unchanged, and paging is
 * tested on rows inserted directly.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/database/testing/journal_fixture.h"
#include "core-storage/decisions/decision_operations.h"
#include "core-storage/decisions/testing/decision_samples.h"
#include "core-storage/journals/acp_configuration_operations.h"
#include "core-storage/journals/testing/acp_reviews.h"

#include <gtest/gtest.h>

namespace pelko::storage {
namespace {

using namespace testing;
using test_support::errorCaseOf;
using ACPCase = CoreACPConfigurationError::Case;
using DecisionCase = CoreDecisionErrorCase;
using State = CoreCommand::State;

class ReviewedJournalsTest : public JournalTest {
  protected:
    const CoreSessionTarget at = target(0xA1, 1, 1);

    // An approval of `request` that passes the decision check.
    CoreReviewedDecision decision(const CoreSessionTarget& of, const std::string& request = "req",
                                  std::uint64_t sequence = 3, bool reviewingRejection = false) {
        // Each call gives a decision with a new id, so two decisions for the same request are
        // separate records that compete for one claim.
        CoreReviewedDecision d = sampleApproval(of);
        d.requestID = request;
        d.sequence = sequence;
        d.reviewingRejection = reviewingRejection;
        return d;
    }
    // The command reserved for `d`: uncertain, nothing written.
    CorePendingCommand commandFor(const CoreReviewedDecision& d) { return decisionCommand(d); }
    void reserve(const CorePendingCommand& c) { put(c); }
    // Takes the command by value: the stored record under the same id changes, while the caller's
    // copy keeps its fresh state.
    void settle(CorePendingCommand c, State state, std::uint64_t written = 0) {
        c.lifecycle.state = state;
        c.lifecycle.written = written;
        put(c);
    }
    void record(const CoreReviewedDecision& decision) {
        turn([&](CoreConversationDatabase& d) { decisions::recordReviewedDecision(d, decision); });
    }
    // Succeeds only when the decision has been recorded, still holds the claim, and the command
    // has been reserved exactly as passed.
    void seal(const CorePendingCommand& c, const CoreReviewedDecision& decision) {
        turn([&](CoreConversationDatabase& d) { decisions::recordDecisionDigest(d, c, decision); });
    }
    std::optional<CoreReviewedDecision> claimed(const CoreSessionTarget& of,
                                                const std::string& request = "req") {
        return turn([&](CoreConversationDatabase& d) {
            return decisions::claimedDecision(d, of, request);
        });
    }
    // The bounds are the order values of records from earlier pages, both exclusive. With neither
    // set, the newest page is returned.
    CoreDecisionPage page(const CoreSessionTarget& of, std::optional<std::uint64_t> before,
                          std::optional<std::uint64_t> after) {
        return turn([&](CoreConversationDatabase& d) {
            return decisions::reviewedDecisionPage(d, of, before, after);
        });
    }
    // Decisions put in directly, in one transaction, oldest first.
    void insertDecisions(const std::vector<CoreReviewedDecision>& decisions) {
        // Goes around recordReviewedDecision, so nothing is checked and no claim is made. That
        // allows many decisions in one session, and even an invalid one, to be stored for the page
        // tests.
        turn([&](CoreConversationDatabase& d) {
            d.writeTransaction([&] {
                for (const auto& one : decisions)
                    rows::execute(d.database(),
                                  "INSERT INTO reviewed_decisions(command,target,request,record) "
                                  "VALUES(?,?,?,?)",
                                  {rows::blob(keys::command(one.id)), rows::blob(one.target.data()),
                                   rows::blob(one.requestID), rows::blob(one.encode())});
            });
        });
    }
};

TEST_F(ReviewedJournalsTest, ADecisionIsRecordedOnceAndClaimedForItsRequest) {
    const auto first = decision(at);
    record(first);
    EXPECT_EQ(
        turn([&](CoreConversationDatabase& d) { return decisions::reviewedDecision(d, first.id); }),
        first);
    EXPECT_EQ(claimed(at), first);
    EXPECT_TRUE(turn(
        [&](CoreConversationDatabase& d) { return decisions::isDecisionClaimed(d, at, "req"); }));
    EXPECT_FALSE(turn(
        [&](CoreConversationDatabase& d) { return decisions::isDecisionClaimed(d, at, "other"); }));
    EXPECT_FALSE(claimed(at, "other"));

    // Even an identical decision is refused the second time; recording is not idempotent, and the
    // caller is told that it was attempted.
    expectRefusedUnchanged<CoreDecisionError>(
        [&](CoreConversationDatabase& d) { decisions::recordReviewedDecision(d, first); },
        DecisionCase::attempted, "recorded twice");
    // The request "other" is unclaimed, so sequence 0 is the only thing that can cause the
    // refusal.
    auto unchecked = decision(at, "other");
    unchecked.sequence = 0;
    expectRefusedUnchanged<CoreDecisionError>(
        [&](CoreConversationDatabase& d) { decisions::recordReviewedDecision(d, unchecked); },
        DecisionCase::invalidReview, "a decision that fails its check");
}

// A later decision takes over the claim in three cases: the claimed one has no command, its
// command failed with 0 bytes written, or it was dispatched and the later decision reviews a
// rejection at a higher sequence. In any other state listed here the first decision may still take
// effect, and a second one could act twice.
TEST_F(ReviewedJournalsTest, ANewDecisionWaitsUntilTheClaimedOneSurelyDidNotArrive) {
    struct Row {
        const char* why;
        std::optional<State> claimedState; // none: the claimed decision has no command
        std::uint64_t written;
        bool reviewingRejection;
        std::uint64_t laterSequence; // the claimed decision's is 3
        bool recorded;
    } rows[] = {
        {"no command", std::nullopt, 0, false, 3, true},
        {"failed before writing", State::failed, 0, false, 3, true},
        {"failed after writing", State::failed, 5, false, 3, false},
        {"dispatched, rejected, newer sequence", State::dispatched, 10, true, 4, true},
        {"dispatched, rejected, same sequence", State::dispatched, 10, true, 3, false},
        {"dispatched, not rejected", State::dispatched, 10, false, 4, false},
        {"draft", State::draft, 0, true, 4, false},
        {"pending", State::pending, 0, true, 4, false},
        {"partial", State::partial, 4, true, 4, false},
        {"uncertain", State::uncertain, 0, true, 4, false},
    };
    std::uint8_t session = 10;
    for (const auto& row : rows) {
        // Every row uses a session of its own, so a claim or an unresolved command from one row
        // cannot block the next.
        const auto of = target(0xA1, session++, 1);
        const auto earlier = decision(of);
        record(earlier);
        // The order matters: the decision is recorded, its command is reserved as uncertain, and
        // only then is it moved to the row's state.
        if (row.claimedState) {
            const auto c = commandFor(earlier);
            reserve(c);
            settle(c, *row.claimedState, row.written);
        }
        // It uses the same request as the earlier decision, with a new id. Sequence 4 against the
        // claimed 3 counts as newer; 3 against 3 does not.
        const auto later = decision(of, "req", row.laterSequence, row.reviewingRejection);
        if (row.recorded) {
            record(later);
            EXPECT_EQ(claimed(of), later) << row.why;
        } else {
            expectRefusedUnchanged<CoreDecisionError>(
                [&](CoreConversationDatabase& d) { decisions::recordReviewedDecision(d, later); },
                DecisionCase::unresolved, row.why);
            EXPECT_EQ(claimed(of), earlier) << row.why;
        }
    }
}

TEST_F(ReviewedJournalsTest, ADecisionCommandSentOutsideTheJournalBlocksTheSession) {
    // This approval command has no reviewed decision behind it. While it is pending, it blocks new
    // decisions for the same target.
    auto outside = command(at.host, at, "session.approve");
    reserve(outside);
    settle(outside, State::pending);
    expectRefusedUnchanged<CoreDecisionError>(
        [&](CoreConversationDatabase& d) { decisions::recordReviewedDecision(d, decision(at)); },
        DecisionCase::unresolved, "a pending approval without a reviewed row");
    record(decision(target(0xA1, 1, 2))); // another incarnation is not blocked

    // A changed command waits for the index to catch up before anything is decided.
    auto changed = outside;
    // A failed command would no longer block, but the plain UPDATE changes the record without
    // updating the receipt index. The decision is then refused with an index error, because the
    // index no longer matches the stored command.
    changed.lifecycle.state = State::failed;
    exec("UPDATE client_commands SET record=? WHERE id=?",
         {rows::blob(keys::encode(changed)), rows::blob(keys::command(changed.id))});
    // EXPECT_THROW checks only the error, so the whole dump is compared to show that the refused
    // attempt wrote nothing.
    const std::string before = dump();
    EXPECT_THROW(record(decision(at)), CoreReceiptIndexError);
    EXPECT_EQ(dump(), before);
    // Brings the index up to date with the changed command. After that the failed state is seen
    // and the same kind of decision is accepted.
    await(receipts::prepareReceiptIndex(*db_, at.host));
    record(decision(at));
}

TEST_F(ReviewedJournalsTest, TheDigestIsSealedOnceForTheClaimedDecisionsFreshCommand) {
    const auto d = decision(at);
    record(d);
    const auto c = commandFor(d);
    reserve(c);
    // Each row changes one thing in an otherwise valid pair. The changes touch only the values
    // passed in, never the stored rows, so several of them are caught by comparison with what was
    // recorded or reserved.
    struct Row {
        const char* why;
        std::function<void(CorePendingCommand&, CoreReviewedDecision&)> change;
    } rows[] = {
        {"bytes written", [](auto& c, auto&) { c.lifecycle.written = 1; }},
        {"dispatched", [](auto& c, auto&) { c.lifecycle.state = State::dispatched; }},
        {"pending", [](auto& c, auto&) { c.lifecycle.state = State::pending; }},
        {"a deny command for an approval", [](auto& c, auto&) { c.operation = "session.deny"; }},
        {"another id", [](auto& c, auto&) { c.id = Uuid::random(); }},
        {"another session", [](auto& c, auto&) { c.target = target(0xA1, 9, 1); }},
        {"no session", [](auto& c, auto&) { c.target.reset(); }},
        {"a decision that differs from the stored one",
         [](auto&, auto& v) { v.confirm = "other"; }},
        {"a command that differs from the stored one",
         [](auto& c, auto&) { c.digest = Bytes(32, 1); }},
    };
    for (const auto& row : rows) {
        // Fresh copies for every row, so that one change does not carry over and hide the effect
        // of the next.
        auto changedCommand = c;
        auto changedDecision = d;
        row.change(changedCommand, changedDecision);
        expectRefusedUnchanged<CoreDecisionError>(
            [&](CoreConversationDatabase& db) {
                decisions::recordDecisionDigest(db, changedCommand, changedDecision);
            },
            DecisionCase::changed, row.why);
    }
    // The unchanged pair is accepted after all those refusals, which shows that none of them used
    // up the single seal.
    seal(c, d);
    const auto sealed = page(at, std::nullopt, std::nullopt);
    ASSERT_EQ(sealed.records.size(), 1u);
    EXPECT_EQ(sealed.records[0].receipt, c);
    // A repeated seal gives attempted and not changed, so a caller can tell a repeat from a
    // mismatch.
    expectRefusedUnchanged<CoreDecisionError>(
        [&](CoreConversationDatabase& db) { decisions::recordDecisionDigest(db, c, d); },
        DecisionCase::attempted, "sealed twice");

    // An approve command cannot seal a denial, even one recorded under its id.
    auto denial = decision(at, "other");
    denial.action = CoreReviewedDecision::Action::deny;
    denial.confirm.reset();
    // Accepted although the command for "req" is still stored as uncertain, because that command
    // belongs to another request's claim.
    record(denial);
    auto approving = commandFor(denial);
    // The id, target and digest still belong to the denial, and the command is reserved in this
    // form, so it equals its stored row. Only the operation contradicts the decision's action.
    approving.operation = "session.approve";
    reserve(approving);
    expectRefusedUnchanged<CoreDecisionError>(
        [&](CoreConversationDatabase& db) {
            decisions::recordDecisionDigest(db, approving, denial);
        },
        DecisionCase::changed, "an approve command for a denial");
}

TEST_F(ReviewedJournalsTest, AReplacedDecisionNeverGetsItsDigest) {
    const auto replaced = decision(at);
    record(replaced);
    const auto newer = decision(at);
    // Takes over the claim, which is possible because no command has been reserved for the first
    // decision yet.
    record(newer);
    // The replaced decision is still stored and its command is well formed. The seal fails only
    // because the claim now holds the newer id, which keeps a superseded approval from getting a
    // digest.
    const auto c = commandFor(replaced);
    reserve(c);
    expectRefusedUnchanged<CoreDecisionError>(
        [&](CoreConversationDatabase& db) { decisions::recordDecisionDigest(db, c, replaced); },
        DecisionCase::changed, "the claim names the newer decision");
}

TEST_F(ReviewedJournalsTest, PagesListTheNewestFirstWithinTheirLimits) {
    std::vector<CoreReviewedDecision> stored;
    // 300 decisions fill two pages of 128 and leave 44 for the third: indexes 299 to 172, 171 to
    // 44, and 43 to 0.
    for (int i = 0; i < 300; ++i)
        stored.push_back(decision(at, "req-" + std::to_string(i)));
    insertDecisions(stored);
    auto ids = [](const CoreDecisionPage& p) {
        std::vector<Uuid> out;
        for (const auto& r : p.records)
            out.push_back(r.review.id);
        return out;
    };
    // Decisions `from` down to `to` of the stored ones, newest first.
    auto expected = [&](std::size_t from, std::size_t to) {
        std::vector<Uuid> out;
        // The index starts one above the first element and is lowered inside the test, so the
        // unsigned count can reach 0 without wrapping in the body: expected(43, 0) starts at 44
        // and visits 43 down to 0.
        for (std::size_t i = from + 1; i-- > to;)
            out.push_back(stored[i].id);
        return out;
    };
    const auto newest =
        turn([&](CoreConversationDatabase& d) { return decisions::latestDecisionPage(d, at); });
    EXPECT_EQ(ids(newest), expected(299, 172));
    EXPECT_TRUE(newest.hasOlder);
    EXPECT_FALSE(newest.hasNewer);
    EXPECT_EQ(newest, page(at, std::nullopt, std::nullopt));
    // The last record of a page is its oldest, and its order is the exclusive bound for the next
    // older page, so no decision is repeated or skipped.
    const auto older = page(at, newest.records.back().order, std::nullopt);
    EXPECT_EQ(ids(older), expected(171, 44));
    EXPECT_TRUE(older.hasOlder);
    EXPECT_TRUE(older.hasNewer);
    const auto oldest = page(at, older.records.back().order, std::nullopt);
    EXPECT_EQ(ids(oldest), expected(43, 0));
    EXPECT_FALSE(oldest.hasOlder);
    // Reading upwards takes the records nearest to the bound, not the newest ones: above index 43
    // come 44 to 171, and 172 to 299 wait for a further page.
    const auto above = page(at, std::nullopt, oldest.records.front().order);
    EXPECT_EQ(ids(above), expected(171, 44)) << "the 128 just above, newest first";

    const auto empty = page(target(0xA1, 7, 7), std::nullopt, std::nullopt);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_FALSE(empty.hasOlder);
    EXPECT_FALSE(empty.hasNewer);

    // A first record over the page's byte budget is taken, and alone.
    const auto of = target(0xA1, 8, 8);
    auto large = decision(of, "large");
    large.input =
        toBytes(R"({"pelkoReview":{"complete":true},"pad":")" + std::string(900'000, 'x') + "\"}");
    // The large decision goes in last and is thus the newest, so the page meets it first. With the
    // order reversed, the small one would be the first record and this case would not be tested.
    insertDecisions({decision(of, "small"), large});
    // Guards the test itself: the 900,000 characters of padding must really encode to more than
    // 1,200,000 bytes, otherwise the page might hold both decisions.
    ASSERT_GT(large.encode().size(), 1'200'000u);
    const auto alone = page(of, std::nullopt, std::nullopt);
    EXPECT_EQ(ids(alone), std::vector<Uuid>{large.id});
    // The small decision was left out for size and not for count, and the page must still report
    // that something older exists.
    EXPECT_TRUE(alone.hasOlder);

    // Every decision read back is checked again.
    auto unchecked = decision(target(0xA1, 9, 9));
    // The direct insert stores this provider without a check, so the error has to come from
    // reading the page.
    unchecked.provider = "terminal";
    insertDecisions({unchecked});
    EXPECT_EQ(
        errorCaseOf<CoreDecisionError>([&] { page(unchecked.target, std::nullopt, std::nullopt); }),
        DecisionCase::invalidReview);
}

TEST_F(ReviewedJournalsTest, ARefusedConfigurationChangeLeavesEveryTableAsItWas) {
    auto mismatched = acpReview(at);
    // Changes the revision in the change alone, so that the review no longer agrees with itself.
    mismatched.change.revision = "r2";
    // Refused before the file is touched: inside an open transaction any database work would
    // be a storage failure instead.
    for (const auto& review : {mismatched, acpReview(at, "r1", 131'072)}) {
        expectRefusedUnchanged<CoreACPConfigurationError>(
            [&](CoreConversationDatabase& d) {
                // The outer transaction makes the order of checks visible: a changed error here
                // means that the review was refused before any database work began.
                d.writeTransaction(
                    [&] { acp_configurations::recordReviewedACPConfiguration(d, review); });
            },
            ACPCase::changed, "a review refused on its own");
    }

    const auto first = acpReview(at);
    turn([&](CoreConversationDatabase& d) {
        acp_configurations::recordReviewedACPConfiguration(d, first);
    });
    expectRefusedUnchanged<CoreACPConfigurationError>(
        [&](CoreConversationDatabase& d) {
            acp_configurations::recordReviewedACPConfiguration(d, first);
        },
        ACPCase::attempted, "recorded twice");
    const auto c = acpCommand(first);
    // With this command reserved and uncertain, the next review for the same target is refused
    // even though it has its own id.
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); }));
    expectRefusedUnchanged<CoreACPConfigurationError>(
        [&](CoreConversationDatabase& d) {
            acp_configurations::recordReviewedACPConfiguration(d, acpReview(at));
        },
        ACPCase::uncertain, "the claimed change's command is uncertain");
    // A copy is altered and the stored command keeps 0 bytes written, so the seal with the
    // original command still succeeds below.
    auto written = c;
    written.lifecycle.written = 1;
    expectRefusedUnchanged<CoreACPConfigurationError>(
        [&](CoreConversationDatabase& d) {
            acp_configurations::recordACPConfigurationDigest(d, written, first);
        },
        ACPCase::changed, "a command with bytes written");
    turn([&](CoreConversationDatabase& d) {
        acp_configurations::recordACPConfigurationDigest(d, c, first);
    });
    expectRefusedUnchanged<CoreACPConfigurationError>(
        [&](CoreConversationDatabase& d) {
            acp_configurations::recordACPConfigurationDigest(d, c, first);
        },
        ACPCase::attempted, "sealed twice");
    // After the refused attempts, the claim and the stored review must both still be those of the
    // first change.
    EXPECT_EQ(turn([&](CoreConversationDatabase& d) {
                  return acp_configurations::reviewedACPClaim(d, at);
              }),
              first.id);
    EXPECT_EQ(turn([&](CoreConversationDatabase& d) {
                  return acp_configurations::reviewedACPConfiguration(d, first.id);
              }),
              first);

    // The status is built around an oversized snapshot only, and it must be refused as a whole,
    // not saved in part.
    CoreACPConfigurationStatus huge;
    huge.state.snapshot = acpSnapshot("r3", 393'216);
    expectRefusedUnchanged<CoreACPConfigurationError>(
        [&](CoreConversationDatabase& d) { acp_configurations::saveACPConfiguration(d, huge, at); },
        ACPCase::changed, "a status over its limit");
}

} // namespace
} // namespace pelko::storage

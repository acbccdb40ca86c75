/*
 * The tests read drafts, reviewed decisions and pending commands through the conversation database
 * and check where these stores meet. Decision rows are inserted with plain SQL, commands are
 * reserved through their own function, and the decision page has to bring the two together by
 * command id.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/decisions/decision_operations.h"
#include "core-storage/decisions/testing/decision_samples.h"
#include "core-storage/drafts/draft_operations.h"
#include "core-storage/drafts/draft_storage.h"
#include "core/json/json_error.h"

namespace pelko::storage::testing {
namespace {

class NeighbourReadersTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);

    // The key goes through `keys::command` here and in the update, so that both statements address
    // the same row.
    void storeDecision(const CoreReviewedDecision& d, std::optional<Bytes> digest = std::nullopt) {
        exec("INSERT INTO reviewed_decisions(command,target,request,record) VALUES(?,?,?,?)",
             {rows::blob(keys::command(d.id)), rows::blob(d.target.data()), rows::blob(d.requestID),
              rows::blob(d.encode())});
        if (digest) {
            exec("UPDATE reviewed_decisions SET digest=? WHERE command=?",
                 {rows::blob(*digest), rows::blob(keys::command(d.id))});
        }
    }

    CoreDecisionPage decisions(std::optional<std::uint64_t> before,
                               std::optional<std::uint64_t> after) {
        return turn([&](CoreConversationDatabase& db) {
            return decisions::reviewedDecisionPage(db, at, before, after);
        });
    }
};

// The readers themselves are tested with their stores; these check what the database adds: the
// draft target's length, and the decision page's lookup of commands in the metadata.
TEST_F(NeighbourReadersTest, DraftTargetMustBeTheSessionIdentifier) {
    // The session's bytes alone are the accepted key; `at.data()`, the whole target, is refused
    // below.
    Bytes session = at.session.data();
    turn([&](CoreConversationDatabase& d) {
        // A session without a draft gives an empty snapshot, not an error.
        EXPECT_EQ(drafts::draft(d, session), CoreDraftSnapshot{});
        EXPECT_FALSE(drafts::hasReviewHold(d, session));
        expectError<CoreDatabaseError>([&] { drafts::draft(d, at.data()); },
                                       CoreDatabaseErrorCase::invalidValue);
        expectError<CoreDatabaseError>([&] { drafts::hasReviewHold(d, at.data()); },
                                       CoreDatabaseErrorCase::invalidValue);
    });
}

TEST_F(NeighbourReadersTest, DecisionPageFindsTheReceiptOfAReservedCommand) {
    std::vector<CoreReviewedDecision> stored;
    for (int i = 0; i < 2; ++i) {
        stored.push_back(sampleApproval(at));
        storeDecision(stored.back());
    }
    auto sent = command(at.host, at, "session.approve");
    // Taking the first decision's id makes the command and that decision share a key; the second
    // decision stays without a command.
    sent.id = stored[0].id;
    ASSERT_TRUE(
        turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, sent); }));
    exec("UPDATE reviewed_decisions SET digest=? WHERE command=?",
         {rows::blob(sent.digest), rows::blob(keys::command(sent.id))});

    const auto page = decisions(std::nullopt, std::nullopt);
    ASSERT_EQ(page.records.size(), 2u);
    // The page lists the newest decision first, so `stored[0]` is found at index 1.
    EXPECT_EQ(page.records[1].receipt, sent);
    EXPECT_FALSE(page.records[0].receipt);
}

TEST_F(NeighbourReadersTest, UndecodableStoredCommandFailsTheListAndStaysStored) {
    // A sound command sits beside the broken one to show that a single bad row fails the whole
    // list and is not skipped.
    auto good = command(at.host, at, "session.message");
    ASSERT_TRUE(
        turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, good); }));
    // The record parses as JSON, but its id is a number, so the failure comes from decoding and
    // arrives as a `JsonError`.
    exec("INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
         {rows::blob(std::string_view("BROKEN")), rows::blob(at.host.data()),
          rows::blob(std::string_view("{\"id\":1}"))});
    EXPECT_THROW(
        turn([&](CoreConversationDatabase& d) { return commands::pendingCommands(d, at.host); }),
        json::JsonError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_commands"), 2u);
}

} // namespace
} // namespace pelko::storage::testing

#include "core-storage/database/storage_keys.h"
#include "core-storage/database/tests/database_fixture.h"
#include "core/json/json_error.h"

namespace pelko::storage::testing {
namespace {

class NeighbourReadersTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);

    CoreReviewedDecision decision(const Uuid& id) {
        CoreReviewedDecision d;
        d.id = id;
        d.target = at;
        d.requestID = "req";
        d.provider = "codex";
        d.requestKind = "approval";
        d.action = CoreReviewedDecision::Action::approve;
        d.input = toBytes("{\"cmd\":\"ls\"}");
        d.sequence = 3;
        d.confirm = "yes";
        return d;
    }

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
            return db.reviewedDecisionPage(at, before, after);
        });
    }
};

TEST_F(NeighbourReadersTest, DraftsReadAsTheirOwnBase) {
    Bytes session = at.session.data();
    turn([&](CoreConversationDatabase& d) {
        EXPECT_EQ(d.draft(session), CoreDraftSnapshot{});
        EXPECT_FALSE(d.hasReviewHold(session));
        expectError<CoreDatabaseError>([&] { d.draft(at.data()); },
                                       CoreDatabaseErrorCase::invalidValue);
    });
    exec("INSERT INTO logical_drafts(target,text,revision) VALUES(?,?,?)",
         {rows::blob(session), rows::blob(std::string_view("hé")),
          rows::blob(std::string_view("R1"))});
    auto snapshot = turn([&](CoreConversationDatabase& d) { return d.draft(session); });
    EXPECT_EQ(snapshot.text, "hé");
    EXPECT_EQ(snapshot.revision, toBytes("R1"));
    EXPECT_EQ(snapshot.previous, toBytes("R1"));

    exec("UPDATE logical_drafts SET text=X'C328'");
    expectError<CoreDatabaseError>(
        [&] { turn([&](CoreConversationDatabase& d) { return d.draft(session); }); },
        CoreDatabaseErrorCase::storage);
}

TEST_F(NeighbourReadersTest, SubmittedDraftOfAnotherTargetIsAConflict) {
    auto c = command(at.host, at, "session.message");
    exec("INSERT INTO submitted_drafts(command,target,revision,text) VALUES(?,?,?,?)",
         {rows::blob(keys::command(c.id)), rows::blob(target(1, 2, 4).data()),
          rows::blob(std::string_view("R")), rows::blob(std::string_view("t"))});
    expectError<CoreDatabaseError>(
        [&] { turn([&](CoreConversationDatabase& d) { return d.submittedDraft(at, c); }); },
        CoreDatabaseErrorCase::draftConflict);
    auto other = command(at.host, at, "session.message");
    EXPECT_FALSE(turn([&](CoreConversationDatabase& d) { return d.submittedDraft(at, other); }));
}

TEST_F(NeighbourReadersTest, AssetRecordsRoundTripInRowidOrder) {
    CoreAssetRecord first;
    first.assetID = identity(9);
    first.target = at;
    first.source = "/tmp/a.png";
    first.descriptor = boost::json::object{{"name", "a.png"}};
    first.discardedAt = json::Date{12.5};
    CoreAssetRecord second;
    second.assetID = identity(8);
    second.target = at;
    for (const auto& record : {first, second}) {
        exec("INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
             {rows::blob(at.data()), rows::blob(record.assetID.data()),
              rows::blob(record.encode())});
    }
    auto records = turn([&](CoreConversationDatabase& d) { return d.assetRecords(at); });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], first);
    EXPECT_EQ(records[1], second);
    EXPECT_TRUE(
        turn([&](CoreConversationDatabase& d) { return d.assetRecords(target(1, 2, 4)); }).empty());
}

TEST_F(NeighbourReadersTest, DecisionPagesWithReceiptsAndBounds) {
    std::vector<CoreReviewedDecision> stored;
    for (int i = 0; i < 3; ++i) {
        stored.push_back(decision(Uuid::random()));
        storeDecision(stored.back());
    }
    // The first decision was sent: its command is reserved and the row carries its digest.
    auto sent = command(at.host, at, "session.approve");
    sent.id = stored[0].id;
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return d.reserveCommand(sent); }));
    exec("UPDATE reviewed_decisions SET digest=? WHERE command=?",
         {rows::blob(sent.digest), rows::blob(keys::command(sent.id))});

    auto newest = decisions(std::nullopt, std::nullopt);
    ASSERT_EQ(newest.records.size(), 3u);
    EXPECT_EQ(newest.records[0].review, stored[2]);
    EXPECT_EQ(newest.records[2].receipt, sent);
    EXPECT_FALSE(newest.records[0].receipt);
    EXPECT_FALSE(newest.hasOlder);
    EXPECT_FALSE(newest.hasNewer);

    auto older = decisions(newest.records[0].order, std::nullopt);
    ASSERT_EQ(older.records.size(), 2u);
    EXPECT_TRUE(older.hasNewer);
    auto newer = decisions(std::nullopt, newest.records[2].order);
    ASSERT_EQ(newer.records.size(), 2u);
    EXPECT_EQ(newer.records[0].review, stored[2]) << "newest first after an ascending read";
    EXPECT_TRUE(newer.hasOlder);

    expectError<CoreDatabaseError>([&] { decisions(1, 2); }, CoreDatabaseErrorCase::invalidValue);
}

TEST_F(NeighbourReadersTest, DecisionWhoseDigestHasNoCommandIsRefused) {
    storeDecision(decision(Uuid::random()), Bytes(32, 5));
    expectError<CoreDatabaseError>([&] { decisions(std::nullopt, std::nullopt); },
                                   CoreDatabaseErrorCase::storage);
}

TEST_F(NeighbourReadersTest, UndecodableStoredCommandFailsTheListAndStaysStored) {
    auto good = command(at.host, at, "session.message");
    ASSERT_TRUE(turn([&](CoreConversationDatabase& d) { return d.reserveCommand(good); }));
    exec("INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
         {rows::blob(std::string_view("BROKEN")), rows::blob(at.host.data()),
          rows::blob(std::string_view("{\"id\":1}"))});
    EXPECT_THROW(turn([&](CoreConversationDatabase& d) { return d.pendingCommands(at.host); }),
                 json::JsonError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_commands"), 2u);
}

} // namespace
} // namespace pelko::storage::testing

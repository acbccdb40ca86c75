/*
 * Exercises checkSubscriptionReply, which reads the first frame after a subscribe request. It
 * returns true when a pruned history moved the cursor, false when the subscription can simply go
 * on, and throws a LocalCoreError otherwise. The fixture builds reply frames for one fixed request
 * and runs the check against a real database and a scripted replica. The tests then compare three
 * things: the outcome as text, the stored cursor and the number of recoveries.
 */
#include "core-client/local_client/local_core_subscription_reply.h"
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/replica/testing/scripted_replica.h"
#include "core-storage/database/testing/database_turn.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/temp_dir.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using test_support::runCoroutine;

// Differs in the first byte and is zero elsewhere, so equal arguments give equal identities.
CoreIdentity identity(std::uint8_t first) {
    std::array<std::uint8_t, 16> raw{};
    raw[0] = first;
    return CoreIdentity(raw);
}

Bytes bodyOf(const boost::json::object& object) {
    const std::string text = boost::json::serialize(object);
    return Bytes(text.begin(), text.end());
}

class SubscriptionReplyTest : public testing::Test {
  protected:
    // The database works on pool_ while the coroutines are driven on io_, so its work does not
    // depend on the thread that runs the test.
    void SetUp() override {
        database_ =
            storage::testing::openDatabase(pool_.get_executor(), folder_.path() / "client.sqlite");
    }

    // "ok", "false", "true", or the LocalCoreError's case and text.
    std::string check(const LocalCoreFrame& frame, std::uint64_t after = 0) {
        // Hands out the fixture's own replica, so recoveries made by the check can be counted
        // afterwards.
        CoreReplicaSource source = [replica = replica_] { return replica; };
        try {
            bool pruned = runCoroutine(io_, [&] {
                return checkSubscriptionReply(frame, request_, target_, after, *database_, source);
            });
            return pruned ? "true" : "false";
        } catch (const LocalCoreError& e) {
            // A refusal appends the host's code, as in "host:Busy"; an error without one is its
            // case alone, as in "wrongResponse". Other exception types are not caught and fail the
            // test.
            return std::string(rawValue(e.kind())) +
                   (e.refusalCode().empty() ? "" : ":" + e.refusalCode());
        }
    }
    // Returns nullopt when no cursor is stored for the target, which differs from a stored 0.
    std::optional<std::uint64_t> cursor() {
        return runCoroutine(io_, [&] { return storage::replica::cursor(*database_, target_); });
    }
    // Puts the same request id into the body and the correlation, so a frame matches the request
    // unless a test changes it afterwards.
    LocalCoreFrame reply(boost::json::object body, std::uint32_t kind = LocalCoreFrame::response) {
        body["id"] = request_.string();
        LocalCoreFrame frame;
        frame.kind = kind;
        frame.correlation = request_.octets();
        frame.body = bodyOf(body);
        return frame;
    }

    // Members are destroyed in reverse order, so the fixture's database handle is released before
    // the pool it runs on and the folder that holds its file.
    test_support::TempDir folder_{"pelko-subscription"};
    asio::io_context io_;
    asio::thread_pool pool_{2};
    std::shared_ptr<storage::CoreConversationDatabase> database_;
    std::shared_ptr<test_support::ScriptedReplica> replica_ =
        std::make_shared<test_support::ScriptedReplica>();
    Uuid request_ = Uuid::random();
    CoreSessionTarget target_{identity(1), identity(2), identity(3)};
};

TEST_F(SubscriptionReplyTest, RepliesThatAreNotAPrunedHistoryWriteNothing) {
    // Shares the first two identities with target_ and differs in the third, so a comparison that
    // left the third out would wrongly accept it.
    CoreSessionTarget otherIncarnation{identity(1), identity(2), identity(4)};
    // Leaves out one part at a time. If an incomplete reply were applied after all, its 40 would
    // appear as the stored cursor.
    auto pruned = [](std::optional<CoreSessionTarget> target, bool withReset) {
        boost::json::object body{{"ok", false}, {"error", "HistoryPruned"}};
        if (target)
            body["target"] = LocalCoreTarget(*target).toJSON();
        if (withReset)
            body["reset_after"] = 40;
        return body;
    };
    LocalCoreFrame otherRequest = reply({{"ok", true}});
    // Only the correlation is changed. The body still names this request, so the refusal comes
    // from the frame's header.
    otherRequest.correlation = Uuid::random().octets();
    struct Case {
        const char* name;
        LocalCoreFrame frame;
        std::string outcome;
    } cases[] = {
        {"another request's frame", otherRequest, "wrongResponse"},
        {"an event frame first", reply({{"ok", false}, {"error", "Busy"}}, 3), "false"},
        {"success", reply({{"ok", true}}), "false"},
        {"refused", reply({{"ok", false}, {"error", "Busy"}}), "host:Busy"},
        {"refused without a text", reply({{"ok", false}}), "host:Unknown"},
        {"pruned without a resume point", reply(pruned(target_, false)), "host:HistoryPruned"},
        {"pruned without a target", reply(pruned(std::nullopt, true)), "host:HistoryPruned"},
        {"pruned for another incarnation", reply(pruned(otherIncarnation, true)),
         "host:HistoryPruned"},
    };
    // The event frame carries a refusal in its body yet gives "false", which shows that its kind
    // is looked at before its body is read as a reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.frame), c.outcome);
        // The rows share one database, so a write by any of them would also be noticed in those
        // that follow.
        EXPECT_EQ(cursor(), std::nullopt);
        EXPECT_EQ(replica_->recoveries(), 0);
    }
}

TEST_F(SubscriptionReplyTest, APrunedHistoryMovesTheCursorAndRecoversTheReplica) {
    boost::json::object body{{"ok", false},
                             {"error", "HistoryPruned"},
                             {"reset_after", 40},
                             {"target", LocalCoreTarget(target_).toJSON()}};
    // `after` is 0 by default, so resuming at 40 is progress and the reply is accepted.
    EXPECT_EQ(check(reply(body)), "true");
    EXPECT_EQ(cursor(), 40u);
    EXPECT_EQ(replica_->recoveries(), 1);
}

TEST_F(SubscriptionReplyTest, APruningThatMovesNothingPastTheRequestEndsTheSubscription) {
    // The host resumes where the request already asked from, or below it: subscribing again would
    // bring the same answer forever.
    auto pruned = [this](std::uint64_t resetAfter) {
        return reply({{"ok", false},
                      {"error", "HistoryPruned"},
                      {"reset_after", resetAfter},
                      {"target", LocalCoreTarget(target_).toJSON()}});
    };
    // Stores cursor 40 first, so the rows below start from a known value that a wrong write would
    // change.
    EXPECT_EQ(check(pruned(40)), "true");
    ASSERT_EQ(cursor(), 40u);
    struct Case {
        const char* name;
        std::uint64_t resetAfter;
        std::uint64_t after;
        std::string outcome;
    } cases[] = {
        {"resumes at the request's cursor", 40, 40, "host:HistoryPruned"},
        {"resumes below the request's cursor", 30, 40, "host:HistoryPruned"},
        {"resumes past the request's cursor", 45, 40, "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each row, because they share the database and replica and an accepted row
        // moves both the cursor and the count.
        const auto before = cursor();
        const int recoveries = replica_->recoveries();
        EXPECT_EQ(check(pruned(c.resetAfter), c.after), c.outcome);
        const bool moved = c.outcome == "true";
        // For a resume point of 30 the cursor must stay at 40: it is never moved back. The last
        // row goes past the request, 45 > 40, and moves it to 45.
        EXPECT_EQ(cursor(), moved ? std::optional<std::uint64_t>(c.resetAfter) : before);
        // Recovery goes together with a moved cursor; a refused pruning must not touch the
        // replica.
        EXPECT_EQ(replica_->recoveries(), recoveries + (moved ? 1 : 0));
    }
}

} // namespace
} // namespace pelko

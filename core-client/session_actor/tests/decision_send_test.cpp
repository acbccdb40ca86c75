/*
 * Sends reviewed decisions through `sendDecision` and checks both what the host receives and what
 * the store keeps. A decision of another incarnation is refused before any request. Otherwise the
 * host's pending requests are read through "session.status", and the command goes out only while
 * the reviewed request is still listed unchanged; a decision that goes through has been checked
 * twice. The `pending` helper scripts those reads, which lets a test change the request between
 * the two checks.
 */
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/decisions/decision_operations.h"
#include "core-storage/decisions/testing/decision_samples.h"

#include <atomic>
#include <functional>

namespace pelko {
namespace {

using storage::CoreReviewedDecision;
using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using Action = CoreReviewedDecision::Action;
namespace analytics = analytics_contract;

// The defaults describe the request that `sampleApproval` was made for: a pending approval with
// the id "req". A test overrides one argument to make the request differ in a single respect.
boost::json::object pendingRequest(boost::json::value input, std::string state = "pending",
                                   std::string kind = "approval", std::string id = "req") {
    return {{"id", std::move(id)},
            {"kind", std::move(kind)},
            {"input", std::move(input)},
            {"state", std::move(state)}};
}

boost::json::value reviewedInput() {
    return boost::json::parse(R"({"cmd":"ls","pelkoReview":{"complete":true}})");
}

class DecisionSendTest : public ReservedCommandFixture {
  protected:
    // Leaves the host in the state where a sample approval succeeds: one matching request is
    // pending, and the commands are answered with a total of 0 bytes.
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        session_ = std::make_shared<CoreSession>(target(), client_);
        for (const char* op : {"session.approve", "session.deny", "session.answer"})
            host_.on(op, [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
        pending({pendingRequest(reviewedInput())});
    }
    void TearDown() override {
        session_.reset();
        ReservedCommandFixture::TearDown();
    }
    // The host's status lists `requests`; `after` replaces them from the second read on.
    void pending(boost::json::array requests, std::optional<boost::json::array> after = {}) {
        // The counter is shared so that copies of the handler keep counting together. Each call to
        // `pending` starts a new one at 0, which makes the next status read a first read again.
        auto reads = std::make_shared<std::atomic<int>>(0);
        host_.on("session.status", [requests, after, reads](const FakeHost::Request& r) {
            // The count is raised after it is compared: the first read sees 0 and gets `requests`,
            // the second sees 1 and gets `after`. Without `after`, later reads get `requests` as
            // well.
            const bool later = (*reads)++ > 0 && after;
            return FakeHost::status(r, {{"pending_requests", later ? *after : requests}});
        });
    }
    // Turns the result of a send into a string that rows can compare. The prefix keeps the two
    // error types apart, since their case numbers may coincide.
    std::string outcome(const CoreReviewedDecision& decision) {
        try {
            run([&] { return session_->sendDecision(decision); });
        } catch (const storage::CoreDecisionError& e) {
            return "decision:" + std::to_string(static_cast<int>(e.errorCase()));
        } catch (const CoreSessionError& e) {
            return "session:" + std::to_string(static_cast<int>(e.errorCase()));
        } catch (...) {
            return test_support::outcomeOf(std::current_exception());
        }
        return "ok";
    }
    std::optional<CoreReviewedDecision> saved(const Uuid& id) {
        return run([&] {
            return database_->run([&](storage::CoreConversationDatabase& d) {
                return storage::decisions::reviewedDecision(d, id);
            });
        });
    }
    // Whether the decision carries its command's digest.
    bool sealed(const Uuid& id) {
        return run([&] {
            return database_->run([&](storage::CoreConversationDatabase& d) {
                auto& sql = d.database();
                // The query gives 1 when a digest is set and 0 when the column is null. With no
                // row at all `step` finds nothing, so `sealed` is false for a missing decision
                // too; tests that care also check `saved`.
                auto statement =
                    sql.prepare("SELECT digest IS NOT NULL FROM reviewed_decisions WHERE command=?",
                                {storage::CoreSQLiteValue::bytes(storage::keys::command(id))});
                const bool found = sql.step(statement) && sql.columnUInt64(statement, 0) == 1;
                sql.releaseSharedLock();
                return found;
            });
        });
    }
    std::size_t sent(const char* op) { return host_.requestCount(op); }

    std::shared_ptr<CoreSession> session_;
};

// Built from the enum in the same way as `outcome` builds its strings, so renumbering the cases
// does not break the comparison.
const std::string kChanged =
    "decision:" + std::to_string(static_cast<int>(storage::CoreDecisionErrorCase::changed));
const std::string kWrongTarget =
    "session:" + std::to_string(static_cast<int>(CoreSessionError::Case::wrongTarget));

TEST_F(DecisionSendTest, AnApprovalIsSavedCheckedSentOnceAndSealed) {
    const auto decision = storage::testing::sampleApproval(target());
    EXPECT_EQ(outcome(decision), "ok");
    ASSERT_EQ(sent("session.approve"), 1u);
    // The decision's own id serves as the command id, which is what later lets
    // `stored(decision.id)` find the command of a decision.
    const boost::json::object expected{
        {"id", decision.id.string()},         {"op", "session.approve"},
        {"command_id", decision.id.string()}, {"target", FakeHost::target("b", "c")},
        {"provider_request_id", "req"},       {"confirm", "yes"}};
    EXPECT_EQ(host_.requestsOf("session.approve").back().body, expected);
    EXPECT_EQ(saved(decision.id), decision);
    EXPECT_TRUE(sealed(decision.id));
    // Once before saving and once inside the reservation.
    EXPECT_EQ(sent("session.status"), 2u);
    auto all = events();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const auto& e) { return e.kind == analytics::Event::approvalUsed; }),
              1);
}

// The target is compared first: the host sees no request whatever, not even a hello, and the
// decision is not saved.
TEST_F(DecisionSendTest, ADecisionOfAnotherIncarnationTouchesNothing) {
    const auto decision = storage::testing::sampleApproval(target('e'));
    EXPECT_EQ(outcome(decision), kWrongTarget);
    EXPECT_FALSE(saved(decision.id));
    EXPECT_EQ(host_.requests().size(), 0u);
}

// Every row but the last alters what the host lists and expects `changed`, with no command sent.
// Two identical entries are refused although each would match alone. Inputs are compared as JSON
// values, so the order of an array counts and the order of an object's keys does not.
TEST_F(DecisionSendTest, AnyChangeOfThePendingRequestStopsTheSendAndKeepsTheDecision) {
    const auto listedTwice =
        boost::json::array{pendingRequest(reviewedInput()), pendingRequest(reviewedInput())};
    const auto reordered = boost::json::parse(R"({"pelkoReview":{"complete":true},"cmd":"ls"})");
    struct Row {
        const char* why;
        boost::json::array listed;
        std::string input; // the reviewed input, when not the sample's
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"listed twice", listedTwice, "", kChanged},
        {"not listed", {}, "", kChanged},
        {"answered meanwhile", {pendingRequest(reviewedInput(), "answered")}, "", kChanged},
        {"of another kind", {pendingRequest(reviewedInput(), "pending", "question")}, "", kChanged},
        {"an array in another order",
         {pendingRequest(
             boost::json::parse(R"({"cmd":["b","a"],"pelkoReview":{"complete":true}})"))},
         R"({"cmd":["a","b"],"pelkoReview":{"complete":true}})",
         kChanged},
        // Last: a decision sent for the request keeps later ones of it from being saved.
        {"the same object in another key order", {pendingRequest(reordered)}, "", "ok"},
    };
    for (const auto& row : rows) {
        pending(row.listed);
        auto decision = storage::testing::sampleApproval(target());
        if (!row.input.empty())
            decision.input = toBytes(row.input);
        // Requests add up across the rows, so each row compares against the count it started with.
        const std::size_t before = sent("session.approve");
        EXPECT_EQ(outcome(decision), row.expected) << row.why;
        EXPECT_EQ(sent("session.approve"), before + (row.expected == "ok" ? 1 : 0)) << row.why;
        EXPECT_EQ(saved(decision.id), decision) << row.why << ": the decision stays saved";
    }
}

TEST_F(DecisionSendTest, ADenialCarriesNeitherReasonNorConfirmation) {
    auto decision = storage::testing::sampleApproval(target());
    decision.action = Action::deny;
    // A confirmation is set on purpose, to show that a denial drops it instead of passing it on.
    decision.confirm = "yes";
    EXPECT_EQ(outcome(decision), "ok");
    const auto body = host_.requestsOf("session.deny").back().body;
    for (const char* key : {"confirm", "data", "for_session", "veto_only"})
        EXPECT_FALSE(body.contains(key)) << key;
    EXPECT_EQ(body.at("provider_request_id"), "req");
}

TEST_F(DecisionSendTest, ARequestChangedBeforeTheFirstByteIsNeverSentOrSealed) {
    // The first read shows the reviewed request; the one inside the reservation an answered one.
    pending({pendingRequest(reviewedInput())},
            boost::json::array{pendingRequest(reviewedInput(), "answered")});
    const auto decision = storage::testing::sampleApproval(target());
    EXPECT_EQ(outcome(decision), kChanged);
    EXPECT_EQ(sent("session.approve"), 0u);
    // Two reads show that the first check passed and the second one stopped the send.
    EXPECT_EQ(sent("session.status"), 2u);
    EXPECT_FALSE(sealed(decision.id));
    EXPECT_EQ(saved(decision.id), decision);
    // The second read takes place inside the reservation, so a command already exists when it
    // fails. It ends as failed with 0 bytes written, while the decision stays saved without a
    // digest.
    auto command = stored(decision.id);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->lifecycle.state, CoreCommand::State::failed);
    EXPECT_EQ(command->lifecycle.written, 0u);
}

} // namespace
} // namespace pelko

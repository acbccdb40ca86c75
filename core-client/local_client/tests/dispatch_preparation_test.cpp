/*
 * Checks how long a prepared dispatch stays usable. prepare() ties a preparation to the current
 * connection and target; checkGeneration, or sendRequest when it is given the preparation, then
 * refuses with DispatchConnectionChanged once either no longer fits. A refused send must not reach
 * the host.
 */
#include "core-client/local_client/testing/reserved_command_fixture.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

using DispatchPreparationTest = ReservedCommandFixture;

TEST_F(DispatchPreparationTest, HoldsRightAfterTheStatusReadForTheSameTarget) {
    auto preparation = prepare();
    EXPECT_EQ(
        failureOf([&] { run([&] { return client_->checkGeneration(preparation, target()); }); }),
        "ok");
    EXPECT_EQ(preparation.generation, state().generation);
}

// Each row brings about one reason for refusal, so no check can hide behind another.
TEST_F(DispatchPreparationTest, EachCheckRefusesOnItsOwn) {
    struct Row {
        const char* why;
        // Changes the client or the preparation, then returns the target the request names.
        std::function<std::optional<CoreSessionTarget>(LocalCoreDispatchPreparation&)> change;
    } rows[] = {
        {"a disconnect and a new connection under a new generation",
         [this](LocalCoreDispatchPreparation&) {
             run([&] { return client_->disconnect(); });
             run([&] { return client_->connect(); });
             return std::optional(target());
         }},
        {"the socket reopened under the same generation",
         [this](LocalCoreDispatchPreparation&) {
             // Dropping the connection in place of an answer makes the request fail, which
             // failureOf absorbs. The connect that follows opens a new socket while the generation
             // stays the same.
             host_.on("session.list", [](const FakeHost::Request&) { return FakeHost::drop(); });
             failureOf([&] {
                 run([&] {
                     return client_->sendRequest(LocalCoreRequest("session.list", Uuid::random()));
                 });
             });
             run([&] { return client_->connect(); });
             return std::optional(target());
         }},
        {"another incarnation of the session",
         [](LocalCoreDispatchPreparation&) { return std::optional(target('d')); }},
        {"no target",
         [](LocalCoreDispatchPreparation&) { return std::optional<CoreSessionTarget>(); }},
        {"another host",
         [](LocalCoreDispatchPreparation& p) {
             // The preparation is changed and its own target is then requested, so the two agree
             // with each other. Only the host is wrong.
             p.target.host = identity('e');
             return std::optional(p.target);
         }},
    };
    for (auto& row : rows) {
        // Prepared anew for each row, because earlier rows have replaced the connection.
        auto preparation = prepare();
        const Uuid generation = state().generation;
        auto requested = row.change(preparation);
        // The row is picked by the words in `why`; rewording that text would silently skip this
        // check.
        if (std::string(row.why).find("same generation") != std::string::npos) {
            EXPECT_EQ(state().generation, generation) << row.why;
        }
        EXPECT_EQ(failureOf([&] {
                      run([&] { return client_->checkGeneration(preparation, requested); });
                  }),
                  "refused:DispatchConnectionChanged")
            << row.why;
    }
}

TEST_F(DispatchPreparationTest, AStalePreparationSendsNothing) {
    auto preparation = prepare();
    run([&] { return client_->disconnect(); });
    // Whether the send expects the current generation or the one the preparation captured (as a
    // reserved command does), the refusal says nothing was sent.
    for (std::optional<Uuid> expected :
         {std::optional<Uuid>(), std::optional(preparation.generation)}) {
        auto request = command("session.input");
        EXPECT_EQ(
            failureOf([&] {
                run([&] { return client_->sendRequest(request, expected, false, preparation); });
            }),
            "refused:DispatchConnectionChanged")
            << (expected ? "the preparation's generation" : "the current generation");
    }
    // Neither attempt may have reached the host, which is what the refusal tells the caller.
    EXPECT_EQ(host_.requestCount("session.input"), 0u);
}

} // namespace
} // namespace pelko

/*
 * Checks saveRecovering and its retry delays with a scripted replica and a virtual clock. The
 * replica's answers are queued first, then the save runs, and the outcome is compared with what
 * the replica recorded. The table test moves the clock by hand, so waits of over a second cost no
 * real time and each save gets an exact time. Together the cases fix the rule that a failed save
 * is followed by a recovery, and that a storage conflict leads to another save.
 */
#include "core-client/replica/core_replica_saving.h"
#include "core-client/replica/testing/scripted_replica.h"
#include "core-client/replica/testing/sync_outcome.h"
#include "core/async/task.h"
#include "core/async/testing/run_coroutine.h"
#include "core/errors/sync_error.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::ScriptedReplica;
constexpr auto replicaSavingOutcomeOf = test_support::syncOutcomeOf;

std::exception_ptr syncError(CoreSyncErrorCase errorCase) {
    return std::make_exception_ptr(CoreSyncError(errorCase));
}

// The delay for retry n is 10ms times 2^n, capped: retry 5 gives 10 * 32 = 320, and retries 6 and
// 7 stay there.
TEST(ReplicaSavingTest, RetryDelaysDoubleUpTo320Milliseconds) {
    std::vector<std::chrono::milliseconds> expected{10ms,  20ms,  40ms,  80ms,
                                                    160ms, 320ms, 320ms, 320ms};
    // Eight retries after the first attempt, whatever the constant says.
    EXPECT_EQ(kReplicaSaveRetries, 8);
    for (int retry = 0; retry < 8; ++retry)
        EXPECT_EQ(replicaSaveRetryDelay(retry), expected[static_cast<std::size_t>(retry)]);
}

TEST(ReplicaSavingTest, FailedSavesRecoverAndOnlyConflictsAreRetried) {
    struct Case {
        const char* name;
        int conflicts;
        std::exception_ptr last; // none: the save then succeeds
        std::size_t saves;
        int recoveries;
        // Virtual time of each save since the start, a running sum of the delays: 0, 10, 10+20=30,
        // 30+40=70.
        std::vector<std::chrono::milliseconds> savedAfter;
        std::string outcome;
    };
    const auto conflict = syncError(CoreSyncErrorCase::storageConflict);
    Case cases[] = {
        {"three conflicts then success", 3, nullptr, 4, 3, {0ms, 10ms, 30ms, 70ms}, "ok"},
        {"conflicts throughout",
         8,
         conflict,
         9,
         9,
         {0ms, 10ms, 30ms, 70ms, 150ms, 310ms, 630ms, 950ms, 1270ms},
         "storageConflict"},
        {"another error", 0, syncError(CoreSyncErrorCase::busy), 1, 1, {0ms}, "busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        async::VirtualClock clock;
        auto replica = std::make_shared<ScriptedReplica>();
        for (int i = 0; i < c.conflicts; ++i)
            replica->failSave(conflict);
        // Comes after the conflicts because answers are used in script order.
        if (c.last)
            replica->failSave(c.last);
        else
            replica->answerSave({});
        CoreReplicaSource source = [replica] { return replica; };
        auto save = [&]() { return saveRecovering(source, clock, {Bytes{1}}, CoreIdentity()); };
        auto task = async::spawnTask(io.get_executor(), async::emptyContext(), save);
        const auto started = clock.now();
        std::vector<std::chrono::milliseconds> savedAfter;
        // 2000 steps of 1ms leave room for the longest case, whose last save comes at 1270ms, and
        // still end the loop if the task hangs.
        for (int step = 0; step <= 2000 && !task.isDone(); ++step) {
            // A poll that runs out of work stops the io_context, and a stopped one runs nothing
            // until it is restarted.
            io.restart();
            io.poll();
            // The clock has not moved since the poll, so saves seen now began at this very
            // millisecond.
            while (savedAfter.size() < replica->saves().size())
                savedAfter.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started));
            if (!task.isDone())
                clock.advance(1ms);
        }
        ASSERT_TRUE(task.isDone());
        std::exception_ptr error;
        try {
            test_support::runCoroutine(io, [&] { return task.result(); });
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(replicaSavingOutcomeOf(error), c.outcome);
        EXPECT_EQ(replica->saves().size(), c.saves);
        EXPECT_EQ(replica->recoveries(), c.recoveries);
        EXPECT_EQ(savedAfter, c.savedAfter);
    }
}

// The conflict alone would allow a retry, but the failed recovery ends the call: one save, and the
// recovery's error comes out.
TEST(ReplicaSavingTest, AFailingRecoveryReplacesTheSaveError) {
    boost::asio::io_context io;
    async::VirtualClock clock;
    auto replica = std::make_shared<ScriptedReplica>();
    replica->failSave(syncError(CoreSyncErrorCase::storageConflict));
    replica->failRecover(syncError(CoreSyncErrorCase::storageUncertain));
    CoreReplicaSource source = [replica] { return replica; };
    std::exception_ptr error;
    try {
        test_support::runCoroutine(
            io, [&] { return saveRecovering(source, clock, {Bytes{1}}, CoreIdentity()); });
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_EQ(replicaSavingOutcomeOf(error), "storageUncertain");
    EXPECT_EQ(replica->saves().size(), 1u);
}

} // namespace
} // namespace pelko

/*
 * Checks the scripted replica that the saving tests rely on. One failure and one answer are
 * queued, then a save, a recovery and a second save run in turn. The two saves must use up the
 * script in order, and both must be recorded with their arguments.
 */
#include "core-client/replica/testing/scripted_replica.h"
#include "core/async/testing/run_coroutine.h"
#include "core/errors/sync_error.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::runCoroutine;

TEST(ScriptedReplicaTest, SavesAnswerInScriptOrderAndAreRecorded) {
    boost::asio::io_context io;
    test_support::ScriptedReplica replica;
    replica.failSave(std::make_exception_ptr(CoreSyncError(CoreSyncErrorCase::storageConflict)));
    CoreReplicaGroup group;
    storage::CoreSessionEvent event;
    // A distinctive value, so the group returned later can be recognised as the scripted one.
    event.sequence = 7;
    group.events.push_back(event);
    replica.answerSave(group);

    CoreIdentity host;
    host.bytes[0] = 9;
    std::vector<Bytes> frames{Bytes{1, 2}};
    try {
        runCoroutine(io, [&] { return replica.save(frames, host); });
        ADD_FAILURE() << "the scripted conflict was not thrown";
    } catch (const CoreSyncError& e) {
        EXPECT_EQ(e.errorCase(), CoreSyncErrorCase::storageConflict);
    }
    // A recovery with nothing scripted succeeds and leaves the queued save answer in place.
    runCoroutine(io, [&] { return replica.recover(); });
    auto saved = runCoroutine(io, [&] { return replica.save(frames, host); });
    ASSERT_EQ(saved.events.size(), 1u);
    EXPECT_EQ(saved.events[0].sequence, 7u);
    EXPECT_EQ(replica.recoveries(), 1);
    // The save that threw counts too; the assertion also guards the index below.
    ASSERT_EQ(replica.saves().size(), 2u);
    EXPECT_EQ(replica.saves()[1].frames, frames);
    EXPECT_EQ(replica.saves()[1].host, host);
}

} // namespace
} // namespace pelko

// A process killed at any point while saving groups loses no saved event and stores none twice:
// after reopening the file, the replica recovers to the saved cursors and saving follows on.
#include "core-client/replica/core_replica_actor.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/replica/replica_operations.h"
#include "core/base/testing/quiet_fork.h"
#include "native/testing/event_batch_builder.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelko {
namespace {

using storage::testing::identity;

const CoreIdentity kReplicaCrashHost = identity(7);

CoreSessionTarget replicaCrashAt(std::uint8_t session) {
    return storage::testing::target(7, session, 1);
}

const std::vector<CoreSessionTarget> kTargets{replicaCrashAt(1), replicaCrashAt(2),
                                              replicaCrashAt(3)};

// The body of event `sequence`: its bytes depend on the sequence, so a stored event can be told
// from another.
Bytes replicaCrashBatch(const CoreSessionTarget& target, std::uint64_t from, std::uint64_t to) {
    std::vector<test_support::BatchEvent> events;
    for (std::uint64_t s = from; s <= to; ++s)
        events.push_back({target.native(), s, static_cast<std::uint32_t>(100 + s % 200), 1,
                          static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s * 7)});
    return test_support::eventBatch(events);
}

template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// Saves groups until killed: each group repeats the last saved event of a target and adds a few,
// for every target in turn. Writes one byte to `ready` after its first group.
[[noreturn]] void saveUntilKilled(const std::filesystem::path& file, int ready) {
    boost::asio::thread_pool pool(2);
    auto db = storage::testing::openDatabase(pool.get_executor(), file);
    auto replica =
        CoreReplicaActor::make(pool.get_executor(), CoreReplicaStorage::overDatabase(db));
    for (const auto& t : kTargets)
        await(pool, replica->track(t));
    for (std::uint64_t round = 0;; ++round) {
        std::vector<Bytes> frames;
        for (const auto& t : kTargets) {
            const std::uint64_t cursor = await(pool, replica->cursor(t));
            const std::uint64_t from = cursor == 0 ? 1 : cursor;
            frames.push_back(replicaCrashBatch(t, from, cursor + 1 + round % 5));
        }
        await(pool, replica->save(std::move(frames), kReplicaCrashHost));
        if (round == 0 && ::write(ready, "r", 1) != 1)
            ::_exit(4);
    }
}

class ReplicaCrashTest : public storage::testing::DatabaseTest {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a forked child that starts threads cannot run under ThreadSanitizer";
#endif
        DatabaseTest::SetUp();
    }

    // Forks the saving child, waits for its first group, then kills it after `delay`.
    void killSavingChild(std::chrono::microseconds delay) {
        db_.reset(); // a connection never crosses a fork
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = test_support::forkWhenQuiet();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            try {
                saveUntilKilled(file(), pipeEnds[1]);
            } catch (...) {
                // The child is killed while saving; what it ends with is never read.
            }
            ::_exit(3);
        }
        ::close(pipeEnds[1]);
        char signal = 0;
        const bool started = ::read(pipeEnds[0], &signal, 1) == 1;
        ::close(pipeEnds[0]);
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "the child saved no group (status " << status << ")";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        db_ = open();
    }
};

TEST_F(ReplicaCrashTest, AKilledSaverLosesNothingAndStoresNothingTwice) {
    std::mt19937 random(20261228);
    std::uniform_int_distribution<int> delays(0, 40'000);
    std::uint64_t total = 0;
    for (int round = 0; round < 8; ++round) {
        const std::chrono::microseconds delay(delays(random));
        SCOPED_TRACE("kill after " + std::to_string(delay.count()) + " µs");
        ASSERT_NO_FATAL_FAILURE(killSavingChild(delay));

        auto replica =
            CoreReplicaActor::make(pool_.get_executor(), CoreReplicaStorage::overDatabase(db_));
        for (const auto& t : kTargets)
            await(replica->track(t));
        await(replica->recover());
        std::uint64_t saved = 0;
        for (const auto& t : kTargets) {
            const std::uint64_t cursor = await(replica->cursor(t));
            EXPECT_EQ(await(storage::replica::cursor(*db_, t)).value_or(0), cursor);
            // Every event up to the cursor, once, with the body it was sent with.
            std::vector<storage::CoreSessionEvent> events;
            for (std::uint64_t after = 0; after < cursor;) {
                auto page = await(storage::replica::savedPage(*db_, t, after, std::nullopt, 128));
                ASSERT_FALSE(page.events.empty());
                events.insert(events.end(), page.events.begin(), page.events.end());
                after = page.events.back().sequence;
            }
            ASSERT_EQ(events.size(), cursor);
            for (std::size_t i = 0; i < events.size(); ++i) {
                const std::uint64_t s = i + 1;
                ASSERT_EQ(events[i],
                          CoreConversationReplica::decodeEvents(replicaCrashBatch(t, s, s))[0])
                    << s;
            }
            saved += cursor;
        }
        EXPECT_GE(saved, total) << "saved events went missing";
        total = saved;
        // The replica follows on from what the file holds.
        const auto t = kTargets[0];
        const std::uint64_t cursor = await(replica->cursor(t));
        const auto group =
            await(replica->save({replicaCrashBatch(t, cursor, cursor + 1)}, kReplicaCrashHost));
        EXPECT_EQ(group.events.size(), 1u);
    }
    EXPECT_GT(total, 0u);
}

} // namespace
} // namespace pelko

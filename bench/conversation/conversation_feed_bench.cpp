// What a conversation feed adds to its state, over a real client database file (on tmpfs) with
// 1,000 saved message lines of 1 to 4 KiB: a refresh of an open conversation through the feed
// (a tracked read: a task of its own, the checks after its wait) against the same catch-up asked
// of a state directly, and reopening a warm conversation from a pool (the planner, a lease, a
// feed and its release) against opening a feed with a state of its own. Both are reported as
// multiples of their baselines.
#include "bench/support/goal_summary.h"
#include "bench/support/scratch_folder.h"
#include "core-client/conversation/core_conversation_feed.h"
#include "core-client/conversation/core_conversation_pool.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/replica/replica_operations.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <string>

namespace {

using pelko::Bytes;
using pelko::CoreConversationFeed;
using pelko::CoreConversationPool;
using pelko::CoreConversationState;
using pelko::CoreIdentity;
using pelko::CoreSessionTarget;
using pelko::storage::CoreConversationDatabase;
using pelko::storage::CoreSessionEvent;

// Must be a multiple of 500: the fixture saves pages of 500, and the checks below expect the
// cursor to end exactly here.
constexpr std::uint64_t kEvents = 1000;

// Runs the operation on the pool and blocks the calling thread until it ends, rethrowing its
// exception if it failed. Every timed iteration makes one such call, so both sides of each
// comparison pay for the same hand-over.
template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// Fixed identities, so the saved events, the cursors, the session and the states all name the same
// conversation.
CoreSessionTarget followed() {
    std::array<std::uint8_t, 16> host{}, id{}, incarnation{};
    host.fill(1);
    id.fill(7);
    incarnation.fill(3);
    return CoreSessionTarget(CoreIdentity(host), CoreIdentity(id), CoreIdentity(incarnation));
}

CoreSessionEvent messageEvent(std::uint64_t sequence) {
    static constexpr char kWords[] = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    std::string text;
    // Varies the text between 1,024 and 4,095 characters, the same on each run: sequence 1 gives
    // 1,024 + 977 = 2,001, sequence 4 gives 1,024 + 836 = 1,860. One character is added at a time,
    // so the length is met exactly, and none of them needs escaping in JSON.
    const std::size_t length = 1024 + (sequence * 977) % 3072;
    for (std::size_t i = 0; text.size() < length; ++i)
        text += kWords[(i * 7 + sequence) % (sizeof kWords - 1)];
    const std::string line = R"({"version":1,"provider":"claude","kind":"message","event_id":"m)" +
                             std::to_string(sequence) + R"(","role":"assistant","text":")" + text +
                             "\"}\n";
    std::array<std::uint8_t, 16> message{};
    // The sequence goes into the first 8 bytes, highest byte first, so each event has its own
    // identity: 258 leaves 1 and 2 in bytes 6 and 7.
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    message[15] = 0x5a;
    return CoreSessionEvent{followed(), sequence, CoreIdentity(message), 5,
                            Bytes(line.begin(), line.end())};
}

// Members are destroyed in reverse order, so the pointers to the feed, the states and the database
// are let go before the thread pool whose executor they were given, and the folder goes last.
struct Fixture {
    pelko::bench::ScratchFolder folder{"conversation-feed"};
    boost::asio::thread_pool pool{2};
    std::shared_ptr<CoreConversationDatabase> database;
    std::shared_ptr<pelko::async::Clock> clock = std::make_shared<pelko::async::SystemClock>();
    std::shared_ptr<pelko::CoreSession> session;
    // Open and caught up, one through a feed and one on its own.
    std::shared_ptr<CoreConversationFeed> feed;
    std::shared_ptr<CoreConversationState> state;
    std::shared_ptr<CoreConversationPool> conversations;

    Fixture() {
        database = await(pool, CoreConversationDatabase::open(pool.get_executor(),
                                                              folder.path() / "client.sqlite"));
        for (std::uint64_t from = 0; from < kEvents; from += 500) {
            pelko::storage::CoreReplicaPage page;
            for (std::uint64_t s = from + 1; s <= from + 500; ++s)
                page.events.push_back(messageEvent(s));
            // The pages join without a gap: events 1 to 500 move the cursor from 0 to 500, then
            // 501 to 1,000 move it from 500 to 1,000.
            page.cursors.push_back({followed(), from, from + 500});
            if (await(pool, pelko::storage::replica::persist(*database, page)) !=
                pelko::storage::CoreStorageOutcome::committed)
                std::abort();
        }
        // The client never connects: nothing measured here reaches the host.
        auto client = pelko::LocalCoreClient::forSocketPath(
            pool.get_executor(), (folder.path() / "host.sock").string(), database);
        session = std::make_shared<pelko::CoreSession>(followed(), client);
        feed = CoreConversationFeed::make(pool.get_executor(), session,
                                          CoreConversationFeed::kControllerInterval, clock);
        // Caught up here, off the clock, and nothing is saved afterwards, so the timed refreshes
        // find no new events.
        await(pool, feed->refresh());
        state = CoreConversationState::make(pool.get_executor(), followed(), database, clock);
        await(pool, state->catchUp({}, 0, true));
        conversations = CoreConversationPool::make(pool.get_executor(),
                                                   pelko::CoreResidency::Profile::desktop, clock);
        // Opened and released once so that the pool already has a state for this session; this is
        // the single admission BM_WarmReopen allows.
        auto warm = conversations->feed(session);
        await(pool, warm->release());
    }
};

// Built on the first call, which each benchmark makes before its timing loop, and shared by all of
// them.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FeedRefresh(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto update = await(f.pool, f.feed->refresh());
        if (update.snapshot.cursor != kEvents)
            state.SkipWithError("the feed is not caught up");
    }
}

void BM_StateCatchUp(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto update = await(f.pool, f.state->catchUp({}, 0, true));
        if (update.snapshot.cursor != kEvents)
            state.SkipWithError("the state is not caught up");
    }
}

void BM_WarmReopen(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto feed = f.conversations->feed(f.session);
        await(f.pool, feed->release());
    }
    // The fixture's own opening accounts for the one admission, so a higher count means a reopen
    // did not find the warm state.
    if (f.conversations->statistics().admissions != 1)
        state.SkipWithError("a reopen made a state");
}

void BM_ColdOpen(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // Neither this nor the warm case refreshes, so both time just the opening and the release.
        auto feed = CoreConversationFeed::make(f.pool.get_executor(), f.session,
                                               CoreConversationFeed::kControllerInterval, f.clock);
        await(f.pool, feed->release());
    }
}

// The work runs on pool threads while the benchmark's own thread waits, so that thread's processor
// time would miss it; wall time counts it.
BENCHMARK(BM_FeedRefresh)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StateCatchUp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WarmReopen)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ColdOpen)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::report("BM_FeedRefresh", "BM_StateCatchUp"),
                                       Goal::report("BM_WarmReopen", "BM_ColdOpen")});
}

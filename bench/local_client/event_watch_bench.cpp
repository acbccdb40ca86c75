// A session's events streamed from the fake host through the client's event watch into the
// replica on a real database file (WAL, synchronous=FULL): 256 frames of 32 events with 430-byte
// bodies per run, not showing and showing (each event then also decoded at receipt, saves
// grouped by the gather). The host ends each run's subscription by pruning where the run ends,
// so the last group is saved at once, and the watch's resubscription announces that everything
// was saved. Beside it, in the same run, a baseline does the same work without the pump: the
// same frames read over the same Unix socket and frame reader (decoded at receipt too when
// showing), committed through a replica of its own in exactly the groups the pump formed in its
// previous run (the same number of durable commits), each checked to have saved every event.
// Reported: frames per second and the 99th percentile of "receive_to_save" (the pump's signpost
// interval, the baseline's own save of a group). Goal: the pump at least 0.8 of the baseline.

#include "bench/support/goal_summary.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-client/replica/core_replica_actor.h"
#include "core-client/replica/testing/forwarding_replica.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/testing/run_coroutine.h"
#include "core/platform/signposter.h"
#include "native/testing/event_batch_builder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <optional>

namespace {

using namespace pelko;
using test_support::FakeHost;
using test_support::runCoroutine;
namespace asio = boost::asio;

constexpr std::uint64_t kFrames = 256;
constexpr std::uint32_t kEventsPerFrame = 32;
constexpr std::uint32_t kBody = 430;
constexpr std::uint64_t kLastSequence = kFrames * kEventsPerFrame;

CoreIdentity hostIdentity() {
    return CoreIdentity::fromHex(FakeHost::hostIdentity());
}

// The events of one run, for a session of its own, numbered from 1.
std::vector<Bytes> framesFor(const CoreSessionTarget& target) {
    const pelko_target native = target.native();
    std::vector<Bytes> frames;
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        std::vector<test_support::BatchEvent> events;
        for (std::uint32_t i = 1; i <= kEventsPerFrame; ++i) {
            const std::uint64_t sequence = f * kEventsPerFrame + i;
            events.push_back({native, sequence, kBody, 1, static_cast<std::uint8_t>(sequence),
                              static_cast<std::uint8_t>(sequence * 3)});
        }
        frames.emplace_back(test_support::eventBatch(events));
    }
    return frames;
}

double percentile99(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(0.99 * static_cast<double>(values.size() - 1));
    return values[at];
}

// The client's replica, passing every call through and noting the size of each saved group.
class GroupNotingReplica final : public test_support::ForwardingReplica {
  public:
    using ForwardingReplica::ForwardingReplica;
    std::vector<std::size_t> takeGroups() { return std::exchange(groups_, {}); }

    async::Awaitable<CoreReplicaGroup> save(std::vector<Bytes> frames, CoreIdentity host) override {
        groups_.push_back(frames.size());
        return inner().save(std::move(frames), host);
    }

  private:
    std::vector<std::size_t> groups_;
};

struct Rig {
    FakeHost host;
    test_support::TempDir folder{"pelko-bench-watch"};
    asio::io_context io;
    asio::thread_pool pool{2};
    std::shared_ptr<storage::CoreConversationDatabase> database;
    std::shared_ptr<LocalCoreClient> client;
    std::shared_ptr<GroupNotingReplica> replica;
    std::shared_ptr<CoreReplicaActor> baselineReplica;
    // The groups of the pump's last run, per mode, which the baseline replays.
    std::vector<std::size_t> groups[2];
    std::uint32_t sessions = 0;

    // What the host pushes on the next subscription that starts from 0: set outside the timed
    // region.
    std::mutex lock;
    std::vector<Bytes> next;
    bool endByPruning = true;

    Rig() {
        host.keepRequests(false);
        host.on("session.subscribe", [this](const FakeHost::Request& r) {
            std::vector<LocalCoreFrame> frames;
            auto* after = r.body.if_contains("after");
            if (after && after->is_number() && after->to_number<std::uint64_t>() == 0) {
                std::lock_guard guard(lock);
                for (auto& body : next)
                    frames.push_back(FakeHost::eventFrame(r, std::move(body)));
                next.clear();
                if (endByPruning)
                    frames.push_back(
                        FakeHost::prunedFrame(r, kLastSequence, FakeHost::targetOf(r).as_object()));
            }
            return FakeHost::subscribed(r, std::move(frames), {{"target", FakeHost::targetOf(r)}});
        });
        database = runCoroutine(io, [&] {
            return storage::CoreConversationDatabase::open(pool.get_executor(),
                                                           folder.path() / "client.sqlite");
        });
        client = LocalCoreClient::forSocketPath(io.get_executor(), host.path(), database);
        auto inner =
            CoreReplicaActor::make(io.get_executor(), CoreReplicaStorage::overDatabase(database));
        replica = std::make_shared<GroupNotingReplica>(inner);
        client->useReplicaFactory([this](auto) { return replica; });
        baselineReplica =
            CoreReplicaActor::make(io.get_executor(), CoreReplicaStorage::overDatabase(database));
    }
    ~Rig() {
        runCoroutine(io, [&] { return client->disconnect(); });
    }

    CoreSessionTarget freshTarget() {
        std::array<std::uint8_t, 16> session{};
        session.fill(0x10);
        ++sessions;
        session[15] = static_cast<std::uint8_t>(sessions);
        session[14] = static_cast<std::uint8_t>(sessions >> 8);
        std::array<std::uint8_t, 16> incarnation{};
        incarnation.fill(3);
        return CoreSessionTarget(hostIdentity(), CoreIdentity(session), CoreIdentity(incarnation));
    }
    void prepare(const CoreSessionTarget& target, bool endByPruning) {
        auto frames = framesFor(target);
        std::lock_guard guard(lock);
        next = std::move(frames);
        this->endByPruning = endByPruning;
    }
};

Rig& rig() {
    static Rig shared;
    return shared;
}

// Streams one run through the watch: done once the resubscription after the host's end
// announces itself, when every frame of the run was saved.
async::Awaitable<void> streamOnce(LocalCoreClient& client, CoreSessionTarget target, bool showing) {
    auto stream =
        co_await local_client::session_events::watchSessionEvents(client, target, true, showing);
    // The stream keeps only its newest element: the empty one after events is the last.
    bool sawEvents = false;
    for (;;) {
        auto next = co_await stream->next();
        if (!next)
            throw std::runtime_error("the watch ended early");
        if (!next->empty())
            sawEvents = true;
        else if (sawEvents)
            break;
    }
    co_await client.stopWatching();
}

// One run through the watch, untimed: the groups it formed, or none when it did not save every
// event.
std::optional<std::vector<std::size_t>> pumpOnce(Rig& r, bool showing) {
    const CoreSessionTarget target = r.freshTarget();
    r.prepare(target, true);
    r.replica->takeGroups();
    runCoroutine(r.io, [&] { return streamOnce(*r.client, target, showing); });
    auto groups = r.replica->takeGroups();
    const auto cursor =
        runCoroutine(r.io, [&] { return pelko::storage::replica::cursor(*r.database, target); });
    if (cursor != kLastSequence)
        return std::nullopt;
    return groups;
}

void PumpStream(benchmark::State& state) {
    Rig& r = rig();
    const bool showing = state.range(0) != 0;
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scoped(recorder);
    std::vector<std::size_t> groups;
    for (auto _ : state) {
        state.PauseTiming();
        const CoreSessionTarget target = r.freshTarget();
        r.prepare(target, true);
        r.replica->takeGroups();
        state.ResumeTiming();
        runCoroutine(r.io, [&] { return streamOnce(*r.client, target, showing); });
        state.PauseTiming();
        groups = r.replica->takeGroups();
        const auto cursor = runCoroutine(
            r.io, [&] { return pelko::storage::replica::cursor(*r.database, target); });
        if (cursor != kLastSequence) {
            state.SkipWithError("the pump did not save every event");
            break;
        }
        state.ResumeTiming();
    }
    r.groups[showing ? 1 : 0] = groups;
    std::vector<double> intervals;
    for (const auto& record : recorder->records())
        if (record.name == "receive_to_save")
            intervals.push_back(
                static_cast<double>(record.endNanoseconds - record.beginNanoseconds) / 1e6);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                  benchmark::Counter::kIsRate);
    state.counters["groups"] = static_cast<double>(groups.size());
    state.counters["p99_receive_to_save_ms"] = percentile99(intervals);
}

// The same frames over a connection of its own, saved in the pump's groups.
async::Awaitable<std::vector<double>> plainOnce(Rig& r, CoreSessionTarget target, bool showing,
                                                const std::vector<std::size_t>& groups) {
    auto connection = co_await r.client->connector()->connect();
    co_await r.baselineReplica->track(target);
    const Uuid request = Uuid::random();
    LocalCoreRequest subscribe("session.subscribe", request);
    subscribe.target = LocalCoreTarget(target);
    subscribe.after = 0;
    LocalCoreFrame reply = co_await connection->request(subscribe, request);
    LocalCoreClient::decodeResponse(reply, request);
    std::vector<double> saves;
    std::uint64_t saved = 0;
    for (std::size_t size : groups) {
        std::vector<Bytes> group;
        for (std::size_t i = 0; i < size; ++i) {
            LocalCoreFrame frame = co_await connection->receive();
            if (frame.kind != 3 || !frame.correlates(request))
                throw std::runtime_error("not an event frame of the subscription");
            if (showing)
                benchmark::DoNotOptimize(CoreConversationReplica::decodeEvents(frame.body));
            group.push_back(std::move(frame.body));
        }
        const auto begun = std::chrono::steady_clock::now();
        CoreReplicaGroup done = co_await r.baselineReplica->save(std::move(group), hostIdentity());
        saves.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun)
                .count());
        if (done.rejection)
            std::rethrow_exception(done.rejection);
        saved += done.events.size();
    }
    connection->shutdown();
    co_await connection->close();
    co_await r.baselineReplica->untrack(target);
    if (saved != kLastSequence)
        throw std::runtime_error("the baseline did not save every event");
    co_return saves;
}

void PlainStream(benchmark::State& state) {
    Rig& r = rig();
    const bool showing = state.range(0) != 0;
    // The groups of the pump's last run in this mode; one untimed run first when it has not run.
    if (r.groups[showing ? 1 : 0].empty())
        r.groups[showing ? 1 : 0] = pumpOnce(r, showing).value_or(std::vector<std::size_t>{});
    const std::vector<std::size_t> groups = r.groups[showing ? 1 : 0];
    std::size_t frames = 0;
    for (std::size_t size : groups)
        frames += size;
    if (frames != kFrames) {
        state.SkipWithError("the pump's groups are not known");
        return;
    }
    std::vector<double> intervals;
    for (auto _ : state) {
        state.PauseTiming();
        const CoreSessionTarget target = r.freshTarget();
        r.prepare(target, false);
        state.ResumeTiming();
        try {
            auto saves = runCoroutine(r.io, [&] { return plainOnce(r, target, showing, groups); });
            intervals.insert(intervals.end(), saves.begin(), saves.end());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                  benchmark::Counter::kIsRate);
    state.counters["groups"] = static_cast<double>(groups.size());
    state.counters["p99_receive_to_save_ms"] = percentile99(intervals);
}

BENCHMARK(PumpStream)->Arg(0)->Arg(1)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainStream)->Arg(0)->Arg(1)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::atLeast("PumpStream/0", "PlainStream/0", 0.8),
                                       Goal::atLeast("PumpStream/1", "PlainStream/1", 0.8)});
}

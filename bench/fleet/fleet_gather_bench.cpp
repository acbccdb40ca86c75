// Gathering 8 hosts × 50 sessions × 2,000 events from history hosts on Unix sockets into a real
// client database, through the fleet receiver, beside a baseline doing the same work by hand: one
// host after another, the same "session.sync" requests (binary replies) over the same kind of
// socket, each reply read with pelko_fleet_page_read, and the same groups of up to 32 batches
// committed through the replica (one durable commit per group, as the receiver makes). The
// baseline checks that every session reached its head. Goal: the receiver at least 0.8 of the
// baseline's rate; both report events per second.
#include "bench/support/goal_summary.h"
#include "core-client/fleet/core_fleet_receiver.h"
#include "core-client/fleet/testing/history_host.h"
#include "core-client/frame_connection/local_core_socket.h"
#include "core-client/replica/core_replica_actor.h"
#include "core-client/replica/core_replica_storage.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/testing/run_coroutine.h"

#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <memory>
#include <pelko/fleet.h>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using pelko::Bytes;
using pelko::CoreFleetPage;
using pelko::test_support::HistoryHost;
using pelko::test_support::runCoroutine;

constexpr int kHosts = 8;
constexpr int kSessionCount = 50;
constexpr std::uint64_t kEvents = 2000;
// 32 events of 304 body bytes fill a batch of 12,292 bytes: a full page.
constexpr std::uint64_t kPageEvents = 32;
constexpr std::uint32_t kBody = 304;

// Session identities are hexadecimal digits repeated: 50 sessions spread over incarnations, so
// that every one is distinct.
void addSessions(HistoryHost& host) {
    for (int s = 0; s < kSessionCount; ++s)
        host.addSession("0123456789abcdef"[s % 16], kEvents, "0123456789abcdef"[s / 16]);
}

struct Store {
    pelko::test_support::TempDir folder{"pelko-fleet-bench"};
    asio::io_context io;
    asio::thread_pool pool{2};
    std::shared_ptr<pelko::storage::CoreConversationDatabase> database;
    Store() {
        database = runCoroutine(io, [&] {
            return pelko::storage::CoreConversationDatabase::open(pool.get_executor(),
                                                                  folder.path() / "c.sqlite");
        });
    }
    bool complete(const std::vector<std::unique_ptr<HistoryHost>>& hosts) {
        for (const auto& host : hosts) {
            for (const auto& session : host->sessions()) {
                auto cursor = runCoroutine(
                    io, [&] { return pelko::storage::replica::cursor(*database, session.target); });
                if (cursor.value_or(0) != kEvents)
                    return false;
            }
        }
        return true;
    }
};

std::vector<std::unique_ptr<HistoryHost>>& hosts() {
    static auto* made = [] {
        auto* list = new std::vector<std::unique_ptr<HistoryHost>>();
        for (int h = 0; h < kHosts; ++h) {
            auto host = std::make_unique<HistoryHost>(static_cast<char>('1' + h),
                                                      std::vector<std::string>{"sync_binary_v1"});
            host->pageShape(kPageEvents, kBody);
            host->fake().keepRequests(false);
            addSessions(*host);
            list->push_back(std::move(host));
        }
        return list;
    }();
    return *made;
}

// Ends an iteration: the store goes once the work left on its executor has run; a store that
// falls short of the heads stops the benchmark with an error.
bool ended(benchmark::State& state, std::unique_ptr<Store>& store, bool complete) {
    store->io.restart();
    store->io.poll();
    store.reset();
    state.ResumeTiming();
    if (!complete)
        state.SkipWithError("a session did not reach its head");
    return complete;
}

void countEvents(benchmark::State& state) {
    state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                            kHosts * kSessionCount * kEvents,
                                                        benchmark::Counter::kIsRate);
}

void BM_Receiver(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        std::vector<std::shared_ptr<pelko::LocalCoreClient>> clients;
        for (auto& host : hosts()) {
            clients.push_back(pelko::LocalCoreClient::forSocketPath(store->io.get_executor(),
                                                                    host->path(), store->database));
            runCoroutine(store->io, [&] { return clients.back()->connect(); });
        }
        auto receiver = pelko::CoreFleetReceiver::make(store->io.get_executor(), {});
        state.ResumeTiming();
        for (std::size_t h = 0; h < clients.size(); ++h)
            runCoroutine(store->io,
                         [&] { return receiver->offer(hosts()[h]->sessions(), clients[h]); });
        runCoroutine(store->io, [&] { return receiver->waitUntilIdle(); });
        state.PauseTiming();
        const bool complete = store->complete(hosts());
        runCoroutine(store->io, [&] { return receiver->stop(); });
        for (auto& client : clients)
            runCoroutine(store->io, [&] { return client->disconnect(); });
        receiver.reset();
        clients.clear();
        if (!ended(state, store, complete))
            break;
    }
    countEvents(state);
}

// One session read to its head by hand over `socket`, committed group by group.
pelko::async::Awaitable<void> readSession(pelko::CoreFrameConnection& socket,
                                          pelko::CoreReplicaActor& replica,
                                          pelko::CoreSessionTarget target) {
    std::uint64_t cursor = 0;
    Bytes scratch(PELKO_FLEET_SCRATCH);
    Bytes output(PELKO_REPLICA_MAX_BATCH);
    const pelko_target native = target.native();
    auto page =
        [&](std::uint64_t after) -> pelko::async::Awaitable<std::pair<Bytes, std::uint64_t>> {
        const pelko::Uuid id = pelko::Uuid::random();
        pelko::LocalCoreRequest request("session.sync", id);
        request.target = pelko::LocalCoreTarget(target);
        request.after = after;
        request.binarySync = true;
        pelko::LocalCoreFrame frame = co_await socket.request(request, id);
        const std::string idText = id.string();
        pelko_fleet_page result{};
        if (pelko_fleet_page_read(frame.body.data(), frame.body.size(),
                                  reinterpret_cast<const std::uint8_t*>(idText.data()),
                                  idText.size(), &native, after, scratch.data(), scratch.size(),
                                  output.data(), output.size(), &result) != PELKO_OK)
            throw std::runtime_error("page refused");
        co_return std::make_pair(Bytes(output.begin(), output.begin() + result.length),
                                 result.cursor);
    };
    while (cursor < kEvents) {
        auto current = co_await page(cursor);
        std::vector<Bytes> batches;
        while (current.first.size() >= CoreFleetPage::fullPage && batches.size() < 31) {
            auto next = co_await page(current.second);
            batches.push_back(std::move(current.first));
            current = std::move(next);
        }
        if (!current.first.empty())
            batches.push_back(std::move(current.first));
        co_await replica.track(target);
        co_await replica.save(std::move(batches), target.host);
        co_await replica.untrack(target);
        cursor = current.second;
    }
}

void BM_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        auto replica = pelko::CoreReplicaActor::make(
            store->io.get_executor(), pelko::CoreReplicaStorage::overDatabase(store->database));
        std::vector<std::shared_ptr<pelko::LocalCoreSocket>> sockets;
        for (auto& host : hosts())
            sockets.push_back(runCoroutine(
                store->io, [&] { return pelko::LocalCoreSocket::open(host->path()); }));
        state.ResumeTiming();
        for (std::size_t h = 0; h < sockets.size(); ++h) {
            for (const auto& session : hosts()[h]->sessions())
                runCoroutine(store->io,
                             [&] { return readSession(*sockets[h], *replica, session.target); });
        }
        state.PauseTiming();
        const bool complete = store->complete(hosts());
        for (auto& socket : sockets)
            runCoroutine(store->io, [&] { return socket->close(); });
        replica.reset();
        sockets.clear();
        if (!ended(state, store, complete))
            break;
    }
    countEvents(state);
}

BENCHMARK(BM_Receiver)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::atLeast("BM_Receiver", "BM_Baseline", 0.8)});
}

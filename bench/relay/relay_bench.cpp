// A relay hub on the real clocks against the loopback relay stand-in, for 1 and 32 sessions in
// both modes (argument 0: HTTP, 1: websocket).
//
// Rate: each round, every session submits one frame and the round ends when every writer has
// returned. Beside it, a round of the length the pacing rules allow (one batch of up to 32
// frames per 50 ms over a websocket, one per 250-ms pace slot over HTTP). Goal: 32 sessions
// reach 0.9 of that rate.
//
// Batch cost: one round's submit to accept, less the time the hub spent in its pacing waits
// (p50 and p99 as counters); each round starts 20 ms before its spacing or pace slot is free, so
// its frames leave as one batch. Beside it a bare Beast client sending
// the same batch bodies to the same stand-in: a POST and its reply over a connection of its own
// (the stand-in closes every HTTP connection after its reply, so no connection can be kept), or
// one message written on one kept websocket. Goal: within 1.3 times the baseline.
#include "bench/support/goal_summary.h"
#include "core-client/relay/core_relay_hub.h"
#include "core-client/relay/testing/relay_standin.h"
#include "core/async/clock.h"
#include "core/async/task.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelko;
using namespace std::chrono_literals;
namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

const Bytes kRoute(16, 0xab);
const Bytes kToken(32, 7);

Bytes frameFor(std::uint8_t session, std::uint64_t counter) {
    Bytes frame{1};
    frame.insert(frame.end(), 8, session);
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>(counter >> shift));
    frame.insert(frame.end(), 64, 0x5a);
    return frame;
}

Bytes batchBody(int sessions, std::uint64_t counter) {
    Bytes body;
    for (int i = 0; i < sessions; ++i) {
        const Bytes record =
            CoreRelayEgress::frameRecord(frameFor(static_cast<std::uint8_t>(i), counter));
        body.insert(body.end(), record.begin(), record.end());
    }
    return body;
}

std::chrono::milliseconds allowedRound(bool websocket) {
    return websocket ? 50ms : 250ms;
}

// How long before its spacing or pace slot comes free a timed round starts: time enough for every
// frame to be queued first on a busy machine, so they leave as one batch. A frame that found the
// slot free would leave alone, and the rest would wait out a whole spacing behind it.
constexpr auto kLead = 20ms;

// One hub with its channels open, driven from the benchmark's thread.
struct HubRig {
    explicit HubRig(bool websocket, int sessions)
        : sessions(sessions), http(std::make_shared<CoreRelayHTTP>(io.get_executor())) {
        CoreRelayHub::Injection injection;
        injection.egressClock = CoreRelayClock::continuous(async::BootClock::shared());
        injection.waitUntil = [this](async::Clock::TimePoint at) { return timedWait(this, at); };
        hub = CoreRelayHub::make(io.get_executor(), CoreRelayEndpoint(relay.base(), kRoute), kToken,
                                 websocket ? CoreRelayMode::websocket : CoreRelayMode::http, http,
                                 std::move(injection));
        for (int i = 0; i < sessions; ++i) {
            auto open = [this, i] {
                return hub->openChannel(Bytes(8, static_cast<std::uint8_t>(i)));
            };
            auto task = async::spawnTask(io.get_executor(), async::emptyContext(), open);
            runUntil([&] { return task.isDone(); });
        }
    }
    ~HubRig() {
        auto end = [this] { return hub->fail(std::make_exception_ptr(Cancelled())); };
        auto task = async::spawnTask(io.get_executor(), async::emptyContext(), end);
        runUntil([&] { return task.isDone(); });
        auto tasks = hub->liveTasks();
        hub.reset();
        runUntil([&] { return tasks->load() == 0; });
    }
    // Runs whatever is ready at once, and waits for more only when nothing is.
    template <class Done> void runUntil(Done done) {
        io.restart();
        while (!done()) {
            if (io.poll() == 0 && !done())
                io.run_one_for(10ms);
        }
    }
    // Every session submits one frame; returns once every writer has. The writers are bare
    // coroutines, so that the round measures the hub rather than the making of tasks.
    void round(std::uint64_t counter) {
        int returned = 0;
        for (int i = 0; i < sessions; ++i)
            async::asio::co_spawn(io, write(this, i, counter, &returned), async::asio::detached);
        runUntil([&] { return returned == sessions; });
        if (hub->lifetime()->isClosed())
            throw std::runtime_error("the hub failed");
    }
    static async::Awaitable<void> write(HubRig* rig, int session, std::uint64_t counter,
                                        int* returned) {
        try {
            co_await rig->hub->submit(frameFor(static_cast<std::uint8_t>(session), counter),
                                      Bytes(8, static_cast<std::uint8_t>(session)));
        } catch (...) {
            // A failed hub is seen once the round is over.
        }
        ++*returned;
    }

    using Instant = std::chrono::steady_clock::time_point;
    static async::Awaitable<void> timedWait(HubRig* rig, async::Clock::TimePoint at) {
        const Instant begin = std::chrono::steady_clock::now();
        try {
            co_await async::BootClock::shared().sleepUntil(at);
        } catch (...) {
            throw;
        }
        rig->waits.emplace_back(begin, std::chrono::steady_clock::now());
    }
    // The part of [from, to] that some pacing wait covered.
    std::chrono::duration<double> waitedWithin(Instant from, Instant to) const {
        std::vector<std::pair<Instant, Instant>> clipped;
        for (const auto& [begin, end] : waits) {
            if (end > from && begin < to)
                clipped.emplace_back(std::max(begin, from), std::min(end, to));
        }
        std::sort(clipped.begin(), clipped.end());
        std::chrono::duration<double> covered{0};
        Instant reached = from;
        for (const auto& [begin, end] : clipped) {
            if (end <= reached)
                continue;
            covered += end - std::max(begin, reached);
            reached = end;
        }
        return covered;
    }

    int sessions;
    std::vector<std::pair<Instant, Instant>> waits;
    test_support::RelayStandIn relay{kRoute, kToken};
    boost::asio::io_context io;
    std::shared_ptr<CoreRelayHTTP> http;
    std::shared_ptr<CoreRelayHub> hub;
};

void setPercentiles(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_HubFrames(benchmark::State& state) {
    const bool websocket = state.range(0) == 1;
    const int sessions = static_cast<int>(state.range(1));
    HubRig rig(websocket, sessions);
    std::uint64_t counter = 0;
    rig.round(++counter); // the first batch waits out the scheduler's start
    for (auto _ : state)
        rig.round(++counter);
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * sessions), benchmark::Counter::kIsRate);
}

// The rate the pacing rules allow: one round per batch interval.
void BM_PacedRate(benchmark::State& state) {
    const bool websocket = state.range(0) == 1;
    for (auto _ : state)
        std::this_thread::sleep_for(allowedRound(websocket));
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * state.range(1)), benchmark::Counter::kIsRate);
}

void BM_HubBatch(benchmark::State& state) {
    const bool websocket = state.range(0) == 1;
    const int sessions = static_cast<int>(state.range(1));
    HubRig rig(websocket, sessions);
    std::uint64_t counter = 0;
    rig.round(++counter);
    std::vector<double> ms;
    for (auto _ : state) {
        // Outside the measure: until shortly before the spacing or the pace slot comes free.
        const auto until = std::chrono::steady_clock::now() + allowedRound(websocket) - kLead;
        rig.runUntil([&] { return std::chrono::steady_clock::now() >= until; });
        const auto started = std::chrono::steady_clock::now();
        rig.round(++counter);
        const auto ended = std::chrono::steady_clock::now();
        const std::chrono::duration<double> took =
            (ended - started) - rig.waitedWithin(started, ended);
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1'000);
    }
    setPercentiles(state, std::move(ms));
}

void BM_BeastBatch(benchmark::State& state) {
    const bool websocket = state.range(0) == 1;
    const int sessions = static_cast<int>(state.range(1));
    test_support::RelayStandIn relay(kRoute, kToken);
    const std::string target = "/v1/r/" + relay.routeHex() + "/";
    const std::string authorization = "Pelko-Mailbox " + coreBase64URLEncode(kToken);
    const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), relay.server().port());
    boost::asio::io_context io;
    std::unique_ptr<beast::websocket::stream<tcp::socket>> socket;
    if (websocket) {
        socket = std::make_unique<beast::websocket::stream<tcp::socket>>(io);
        socket->next_layer().connect(endpoint);
        socket->set_option(
            beast::websocket::stream_base::decorator([&](beast::websocket::request_type& request) {
                request.set(beast::http::field::authorization, authorization);
            }));
        socket->handshake("127.0.0.1", target + "ws");
        socket->binary(true);
    }
    std::uint64_t counter = 0;
    std::size_t sent = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        std::this_thread::sleep_for(allowedRound(websocket) - kLead); // as the hub's rounds
        Bytes body = batchBody(sessions, ++counter);
        const auto started = std::chrono::steady_clock::now();
        if (websocket) {
            Bytes message{1};
            message.insert(message.end(), body.begin(), body.end());
            socket->write(boost::asio::buffer(message));
        } else {
            tcp::socket connection(io);
            connection.connect(endpoint);
            beast::http::request<beast::http::vector_body<std::uint8_t>> request{
                beast::http::verb::post, target + "send?hold=0", 11};
            request.set(beast::http::field::host, "127.0.0.1");
            request.set(beast::http::field::authorization, authorization);
            request.set(beast::http::field::content_type, "application/vnd.pelko.frames");
            request.body() = std::move(body);
            request.prepare_payload();
            beast::http::write(connection, request);
            beast::flat_buffer buffer;
            beast::http::response<beast::http::vector_body<std::uint8_t>> response;
            beast::http::read(connection, buffer, response);
            if (response.result_int() != 202) {
                state.SkipWithError("the stand-in refused the batch");
                break;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1'000);
        sent += static_cast<std::size_t>(sessions);
    }
    if (websocket) {
        // The baseline's own check: the stand-in has every frame it wrote.
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (relay.fromDevice().size() < sent && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        boost::system::error_code ignored;
        socket->close(beast::websocket::close_code::normal, ignored);
    }
    if (relay.fromDevice().size() != sent)
        state.SkipWithError("the stand-in did not receive every frame");
    setPercentiles(state, std::move(ms));
}

BENCHMARK(BM_HubFrames)
    ->ArgsProduct({{0, 1}, {1, 32}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PacedRate)
    ->ArgsProduct({{0, 1}, {1, 32}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HubBatch)
    ->ArgsProduct({{0, 1}, {1, 32}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_BeastBatch)
    ->ArgsProduct({{0, 1}, {1, 32}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (const char* mode : {"0", "1"}) {
        const std::string rate = std::string(mode) + "/32";
        goals.push_back(Goal::atLeast("BM_HubFrames/" + rate, "BM_PacedRate/" + rate, 0.9));
        const std::string one = std::string(mode) + "/1";
        goals.push_back(Goal::report("BM_HubFrames/" + one, "BM_PacedRate/" + one));
        const std::string batch = std::string(mode) + "/32";
        goals.push_back(Goal::within("BM_HubBatch/" + batch, "BM_BeastBatch/" + batch, 1.3));
        const std::string single = std::string(mode) + "/1";
        goals.push_back(Goal::report("BM_HubBatch/" + single, "BM_BeastBatch/" + single));
    }
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}

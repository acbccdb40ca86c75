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
// its frames leave as one batch. Beside it the same round in bare Boost: as many coroutines as
// sessions hand their prepared frames to one strand, which writes them as one batch body and
// resumes every writer with the batch's outcome; the round checks that each writer was resumed
// once and all with the one outcome, success. Over a websocket the batch is one message on one
// kept websocket, read all the while as the hub's is; over HTTP it is one POST and its reply,
// judged as the hub must (202 and the host's connection id, pinned by the first reply), over a
// connection of its own: the stand-in closes every HTTP connection after its reply, so no
// connection can be kept. Goal: within 1.3 times that baseline. The bare Beast write of one
// prepared batch body (no writers, no strand) is reported beside both.
#include "bench/support/goal_summary.h"
#include "core-client/relay/core_relay_hub.h"
#include "core-client/relay/testing/relay_standin.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/relay/core_relay_reply.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>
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

// One round's frames, one per session, made before the round starts.
std::vector<Bytes> framesFor(int sessions, std::uint64_t counter) {
    std::vector<Bytes> frames;
    for (int i = 0; i < sessions; ++i)
        frames.push_back(frameFor(static_cast<std::uint8_t>(i), counter));
    return frames;
}

Bytes batchBody(int sessions, std::uint64_t counter) {
    Bytes body;
    for (const Bytes& frame : framesFor(sessions, counter))
        CoreRelayEgress::appendFrameRecord(body, frame);
    return body;
}

std::chrono::milliseconds allowedRound(bool websocket) {
    return websocket ? 50ms : 250ms;
}

// How long before its spacing or pace slot comes free a timed round starts: time enough for every
// frame to be queued first on a busy machine, so they leave as one batch. A frame that found the
// slot free would leave alone, and the rest would wait out a whole spacing behind it.
constexpr auto kLead = 20ms;

// Runs whatever is ready at once, and waits for more only when nothing is.
template <class Done> void runUntil(boost::asio::io_context& io, Done done) {
    io.restart();
    while (!done()) {
        if (io.poll() == 0 && !done())
            io.run_one_for(10ms);
    }
}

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
    template <class Done> void runUntil(Done done) { ::runUntil(io, std::move(done)); }
    // Every session submits its frame; returns once every writer has. The writers are bare
    // coroutines, so that the round measures the hub rather than the making of tasks.
    void round(std::vector<Bytes> frames) {
        int returned = 0;
        for (int i = 0; i < sessions; ++i)
            async::asio::co_spawn(
                io, write(this, i, std::move(frames[static_cast<std::size_t>(i)]), &returned),
                async::asio::detached);
        runUntil([&] { return returned == sessions; });
        if (hub->lifetime()->isClosed())
            throw std::runtime_error("the hub failed");
    }
    static async::Awaitable<void> write(HubRig* rig, int session, Bytes frame, int* returned) {
        try {
            co_await rig->hub->submit(std::move(frame),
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
    rig.round(framesFor(sessions, ++counter)); // the first batch waits out the scheduler's start
    for (auto _ : state)
        rig.round(framesFor(sessions, ++counter));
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
    rig.round(framesFor(sessions, ++counter));
    std::vector<double> ms;
    for (auto _ : state) {
        // Outside the measure: until shortly before the spacing or the pace slot comes free.
        const auto until = std::chrono::steady_clock::now() + allowedRound(websocket) - kLead;
        rig.runUntil([&] { return std::chrono::steady_clock::now() >= until; });
        std::vector<Bytes> frames = framesFor(sessions, ++counter);
        const auto started = std::chrono::steady_clock::now();
        rig.round(std::move(frames));
        const auto ended = std::chrono::steady_clock::now();
        const std::chrono::duration<double> took =
            (ended - started) - rig.waitedWithin(started, ended);
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1'000);
    }
    setPercentiles(state, std::move(ms));
}

// The hub's batch in bare Boost: as many coroutines as sessions hand their prepared frames to
// one strand, which writes them as one batch once the round's frames are all there and resumes
// every writer with the outcome. Over a websocket the strand keeps one socket, with a read
// always waiting on it; over HTTP each batch is a POST on a connection of its own (the stand-in
// closes it after the reply), judged as the hub judges its send replies.
class StrandBatchRig {
  public:
    using Outcome = boost::system::error_code;

    StrandBatchRig(bool websocket, int sessions)
        : websocket_(websocket), sessions_(sessions), target_("/v1/r/" + relay_.routeHex() + "/"),
          authorization_("Pelko-Mailbox " + coreBase64URLEncode(kToken)),
          host_("127.0.0.1:" + std::to_string(relay_.server().port())),
          endpoint_(boost::asio::ip::make_address("127.0.0.1"), relay_.server().port()) {
        if (!websocket)
            return;
        socket_.emplace(strand_);
        socket_->next_layer().connect(endpoint_);
        socket_->set_option(beast::websocket::stream_base::decorator(
            [this](beast::websocket::request_type& request) { setHeaders(request); }));
        socket_->handshake(host_, target_ + "ws");
        socket_->binary(true);
        socket_->read_message_max(1'048'577);
        reading_ = true;
        boost::asio::post(strand_, [this] { read(); });
    }
    ~StrandBatchRig() {
        if (!socket_)
            return;
        boost::asio::post(strand_, [this] {
            socket_->async_close(beast::websocket::close_code::normal,
                                 [](boost::system::error_code) {});
        });
        runUntil(io_, [this] { return !reading_; });
    }

    // Hands each frame to the strand from a writer of its own; returns once every writer has
    // been resumed. False unless they were resumed with one outcome, success, and the strand
    // carried them in one batch.
    bool round(std::vector<Bytes> frames) {
        const std::size_t writers = frames.size();
        outcomes_.clear();
        const std::size_t batches = batches_;
        for (Bytes& frame : frames)
            boost::asio::co_spawn(io_, write(this, std::move(frame)), boost::asio::detached);
        runUntil(io_, [&] { return outcomes_.size() >= writers; });
        sent_ += writers;
        return outcomes_.size() == writers && batches_ == batches + 1 &&
               std::all_of(outcomes_.begin(), outcomes_.end(),
                           [](const Outcome& outcome) { return !outcome; });
    }

    // Whether the stand-in has every frame the strand wrote, once the last of them arrived.
    bool delivered() {
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (relay_.fromDevice().size() < sent_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return relay_.fromDevice().size() == sent_;
    }

  private:
    using Resume = boost::asio::any_completion_handler<void(Outcome)>;
    struct Writer {
        Bytes frame;
        Resume resume;
    };

    static boost::asio::awaitable<void> write(StrandBatchRig* rig, Bytes frame) {
        auto initiate = [rig, &frame](auto handler) {
            boost::asio::post(rig->strand_, [rig, frame = std::move(frame),
                                             resume = Resume(std::move(handler))]() mutable {
                rig->hand(std::move(frame), std::move(resume));
            });
        };
        Outcome outcome;
        try {
            co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                                 void(Outcome)>(initiate,
                                                                boost::asio::use_awaitable);
        } catch (const boost::system::system_error& e) {
            outcome = e.code();
        }
        rig->outcomes_.push_back(outcome);
    }

    // On the strand.
    void hand(Bytes frame, Resume resume) {
        waiting_.push_back({std::move(frame), std::move(resume)});
        if (static_cast<int>(waiting_.size()) == sessions_)
            boost::asio::co_spawn(strand_, carry(this, std::exchange(waiting_, {})),
                                  boost::asio::detached);
    }

    // On the strand: one batch body, built once at its final size, and its outcome to every
    // writer, each on its own executor.
    static boost::asio::awaitable<void> carry(StrandBatchRig* rig, std::vector<Writer> writers) {
        ++rig->batches_;
        std::size_t bytes = rig->websocket_ ? 1 : 0;
        for (const Writer& writer : writers)
            bytes += writer.frame.size() + 4;
        Bytes body;
        body.reserve(bytes);
        if (rig->websocket_)
            body.push_back(1);
        for (const Writer& writer : writers)
            CoreRelayEgress::appendFrameRecord(body, writer.frame);
        const Outcome outcome = rig->websocket_ ? co_await rig->writeMessage(std::move(body))
                                                : co_await rig->postBatch(std::move(body));
        for (Writer& writer : writers) {
            boost::asio::post(rig->io_, [resume = std::move(writer.resume), outcome]() mutable {
                std::move(resume)(outcome);
            });
        }
    }

    boost::asio::awaitable<Outcome> writeMessage(Bytes message) {
        auto [error, written] = co_await socket_->async_write(
            boost::asio::buffer(message), boost::asio::as_tuple(boost::asio::use_awaitable));
        (void)written;
        co_return error;
    }

    boost::asio::awaitable<Outcome> postBatch(Bytes body) {
        namespace http = beast::http;
        const auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
        beast::tcp_stream stream(strand_);
        stream.expires_after(60s);
        auto [connected] = co_await stream.async_connect(endpoint_, token);
        if (connected)
            co_return connected;
        http::request<http::vector_body<std::uint8_t>> request{http::verb::post,
                                                               target_ + "send?hold=0", 11};
        request.set(http::field::host, host_);
        request.set(http::field::connection, "close");
        setHeaders(request);
        if (hostConnection_)
            request.set("Pelko-Host-Connection", *hostConnection_);
        request.body() = std::move(body);
        request.prepare_payload();
        auto [wrote, written] = co_await http::async_write(stream, request, token);
        (void)written;
        if (wrote)
            co_return wrote;
        beast::flat_buffer buffer;
        http::response_parser<http::vector_body<std::uint8_t>> parser;
        parser.body_limit(1'048'576);
        auto [read, taken] = co_await http::async_read(stream, buffer, parser, token);
        (void)taken;
        if (read)
            co_return read;
        boost::system::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        const auto& response = parser.get();
        std::optional<std::string> host;
        if (const auto found = response.find("Pelko-Host-Connection"); found != response.end())
            host = std::string(found->value());
        const Outcome refused =
            boost::system::errc::make_error_code(boost::system::errc::protocol_error);
        if (response.result_int() != 202 || !CoreRelayReply::isHostConnection(host) ||
            (hostConnection_ && *hostConnection_ != *host))
            co_return refused;
        hostConnection_ = host;
        co_return Outcome{};
    }

    template <class Message> void setHeaders(Message& message) const {
        message.set(beast::http::field::authorization, authorization_);
        message.set(beast::http::field::content_type, "application/vnd.pelko.frames");
        message.set(beast::http::field::accept_encoding, "identity");
    }

    // On the strand: the read the hub keeps waiting on its websocket, until the socket ends.
    void read() {
        socket_->async_read(readBuffer_, [this](boost::system::error_code error, std::size_t) {
            readBuffer_.clear();
            if (error) {
                reading_ = false;
                return;
            }
            read();
        });
    }

    test_support::RelayStandIn relay_{kRoute, kToken};
    const bool websocket_;
    const int sessions_;
    const std::string target_;
    const std::string authorization_;
    const std::string host_;
    const tcp::endpoint endpoint_;
    boost::asio::io_context io_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_{io_.get_executor()};
    std::optional<beast::websocket::stream<tcp::socket>> socket_;
    beast::flat_buffer readBuffer_;
    bool reading_ = false;
    std::optional<std::string> hostConnection_;
    std::vector<Writer> waiting_;
    std::size_t batches_ = 0;
    std::size_t sent_ = 0;
    std::vector<Outcome> outcomes_;
};

void BM_StrandBatch(benchmark::State& state) {
    const bool websocket = state.range(0) == 1;
    const int sessions = static_cast<int>(state.range(1));
    StrandBatchRig rig(websocket, sessions);
    std::uint64_t counter = 0;
    // As the hub's first round: this one also pins the host's connection id.
    if (!rig.round(framesFor(sessions, ++counter))) {
        state.SkipWithError("the first batch failed");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        std::this_thread::sleep_for(allowedRound(websocket) - kLead); // as the hub's rounds
        std::vector<Bytes> frames = framesFor(sessions, ++counter);
        const auto started = std::chrono::steady_clock::now();
        const bool resumed = rig.round(std::move(frames));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1'000);
        if (!resumed) {
            state.SkipWithError("the writers were not resumed with one outcome, success");
            break;
        }
    }
    if (!rig.delivered())
        state.SkipWithError("the stand-in did not receive every frame");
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
BENCHMARK(BM_StrandBatch)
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
        const std::string many = std::string(mode) + "/32";
        const std::string one = std::string(mode) + "/1";
        goals.push_back(Goal::atLeast("BM_HubFrames/" + many, "BM_PacedRate/" + many, 0.9));
        goals.push_back(Goal::report("BM_HubFrames/" + one, "BM_PacedRate/" + one));
        goals.push_back(Goal::within("BM_HubBatch/" + many, "BM_StrandBatch/" + many, 1.3));
        goals.push_back(Goal::report("BM_HubBatch/" + many, "BM_BeastBatch/" + many));
        goals.push_back(Goal::report("BM_HubBatch/" + one, "BM_StrandBatch/" + one));
        goals.push_back(Goal::report("BM_HubBatch/" + one, "BM_BeastBatch/" + one));
    }
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}

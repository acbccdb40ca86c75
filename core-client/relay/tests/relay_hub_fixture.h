/*
 * Runs a relay hub over real loopback connections on an event loop that the test turns by hand.
 * makeHub hands the hub wrappers that note a call or wait, hold or fail it if the test asked for
 * that, and then pass it on to the real transport or the virtual clock. Coroutines begun with
 * start or run move on only while pumpUntil or pumpFor polls io, and the hub's deadlines pass only
 * when the test advances the clock. makeHub must come before open, submit, read or counters, and
 * the destructor ends a hub that is still held.
 */
#pragma once

// A relay hub against the relay stand-in on 127.0.0.1, its clocks on a virtual clock that the
// test moves, its transport watched: every HTTP call and websocket send is stamped with the
// virtual time it started at, sends can be held at a gate, pings counted or failed.

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_hub.h"
#include "core-client/relay/testing/relay_standin.h"
#include "core/async/one_shot.h"
#include "core/async/testing/run_coroutine.h"
#include "core/errors/noise_error.h"

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace pelko::test_support {

using namespace std::chrono_literals;

// Session ids are 8 bytes long, so different values of n give different sessions.
inline Bytes sessionOf(std::uint8_t n) {
    return Bytes(8, n);
}

// A data frame of `session` with a 16-byte body of `tag`.
inline Bytes frameFor(const Bytes& session, std::uint64_t counter, std::uint8_t tag) {
    // Layout: the byte 1, the session, the counter as 8 bytes with the highest first, then the
    // body. An 8-byte session gives 1 + 8 + 8 + 16 = 33 bytes, and counter 258 is written as six
    // zero bytes, 1, 2.
    Bytes frame{1};
    frame.insert(frame.end(), session.begin(), session.end());
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>(counter >> shift));
    frame.insert(frame.end(), 16, tag);
    return frame;
}

// What an error is, in a word: a relay failure's case name, "local:<case>", a connection
// error's case, "noise:<case>", "cancelled" or "other".
inline std::string kindOf(const std::exception_ptr& error) {
    // rethrow_exception must not be given a null pointer, so the absence of an error is answered
    // first.
    if (!error)
        return "none";
    try {
        std::rethrow_exception(error);
    } catch (const CoreRelayConnectionFailure& e) {
        return std::string(CoreRelayConnectionFailure::name(e.errorCase()));
    } catch (const LocalCoreError& e) {
        switch (e.errorCase()) {
        case LocalCoreError::Case::disconnected:
            return "local:disconnected";
        case LocalCoreError::Case::wrongResponse:
            return "local:wrongResponse";
        case LocalCoreError::Case::invalidEnvelope:
            return "local:invalidEnvelope";
        case LocalCoreError::Case::timedOut:
            return "local:timedOut";
        // Cases without a word of their own share this one. A test that has to tell another case
        // apart needs a branch for it above.
        default:
            return "local:other";
        }
    } catch (const CoreConnectionError& e) {
        switch (e.errorCase()) {
        case CoreConnectionError::Case::credentialUnavailable:
            return "credentialUnavailable";
        case CoreConnectionError::Case::hostIdentityChanged:
            return "hostIdentityChanged";
        case CoreConnectionError::Case::invitationExpired:
            return "invitationExpired";
        default:
            return "connection:other";
        }
    } catch (const NoiseError& e) {
        return "noise:" + std::string(NoiseError::name(e.errorCase()));
    } catch (const Cancelled&) {
        return "cancelled";
    } catch (...) {
        return "other";
    }
}

class RelayHubFixture {
  public:
    struct Call {
        async::Clock::TimePoint at;
        std::string method;
        std::string path; // after the route
    };
    // One wait the hub asked for: the virtual time of asking and the time it waits for. Asked at
    // 250 ms for 300 ms, delay() is 50 ms; it is zero or negative when that time has already come.
    struct Wait {
        async::Clock::TimePoint from;
        async::Clock::TimePoint until;
        std::chrono::milliseconds delay() const {
            return std::chrono::duration_cast<std::chrono::milliseconds>(until - from);
        }
    };

    RelayHubFixture() = default;
    // The running receiver holds its hub: a test that leaves it running ends it here.
    ~RelayHubFixture() {
        // The order matters: the counter is fetched while the hub still exists, the hub is failed
        // and that task pumped to its end, then the reference is dropped. The last pump runs until
        // no hub task is left, since those tasks call back into this fixture.
        if (hub) {
            auto tasks = hub->liveTasks();
            auto ending =
                start<void>([this] { return hub->fail(std::make_exception_ptr(Cancelled())); });
            pumpUntil([&] { return ending.isDone(); });
            hub.reset();
            pumpUntil([&] { return tasks->load() == 0; });
        }
        if (http)
            http->close();
        // Completions caused by closing the transport run here, while the members they may use are
        // still alive.
        pumpFor(10ms);
    }

    // Replaces http and hub with new ones. The injected functions capture this fixture by pointer,
    // so the hub and its tasks must not outlive it.
    std::shared_ptr<CoreRelayHub> makeHub(CoreRelayMode mode) {
        http = std::make_shared<CoreRelayHTTP>(io.get_executor());
        CoreRelayHub::Injection injection;
        injection.egressClock = CoreRelayClock::continuous(clock);
        injection.waitUntil = [this](async::Clock::TimePoint at) { return recordWait(this, at); };
        injection.httpRequest = [this](CoreRelayHTTPRequest request) {
            return perform(this, std::move(request));
        };
        injection.socketFactory = [this](CoreRelayHTTPRequest request) {
            return watchedSocket(std::move(request));
        };
        // Wall time and uptime both come from the virtual clock, so times connected with failures
        // follow the test's clock as well.
        injection.failureTime = CoreRelaySocket::Time{
            [this] { return clock.wallNow(); }, [this] { return coreUptimeMilliseconds(clock); }};
        hub = CoreRelayHub::make(io.get_executor(), CoreRelayEndpoint(relay.base(), route), token,
                                 mode, http, std::move(injection));
        return hub;
    }

    // ---- Running ---------------------------------------------------------------------------
    template <class Done> bool pumpUntil(Done done, std::chrono::milliseconds limit = 10s) {
        // The limit is real time, unlike the hub's deadlines: a condition that needs the virtual
        // clock to move is never met by waiting. False means the limit ran out, so callers have to
        // check the result.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            // An io_context that has run out of work is stopped, and poll() would then return at
            // once without running later handlers. Restarting it before each poll avoids that.
            io.restart();
            if (io.poll() == 0)
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Pumps for a span of real time, with the virtual clock left alone. It suits checks that
    // something does not happen, for which there is no condition to wait on.
    void pumpFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            io.restart();
            if (io.poll() == 0)
                std::this_thread::sleep_for(1ms);
        }
    }
    // Returns the handle at once, so a test can look at a task midway, hold several or never await
    // one. The task makes progress as io is pumped.
    template <class T> async::TaskHandle<T> start(std::function<async::Awaitable<T>()> make) {
        return async::spawnTask(io.get_executor(), async::emptyContext(), std::move(make));
    }
    // The task's error once it has ended ("none" when it succeeded).
    template <class T> std::string outcomeOf(const async::TaskHandle<T>& task) {
        // A task that does not end within pumpUntil's 10 seconds gives this text instead of
        // blocking the test.
        if (!pumpUntil([&] { return task.isDone(); }))
            return "still running";
        std::exception_ptr error;
        try {
            // Awaiting the result inside a coroutine that returns nothing drops the value, so one
            // body serves every T, void included. Only the error is of interest.
            runCoroutine(io, [&]() -> async::Awaitable<void> { co_await task.result(); });
        } catch (...) {
            error = std::current_exception();
        }
        return kindOf(error);
    }
    template <class T> T run(std::function<async::Awaitable<T>()> make) {
        // Waits for the end first, with the time limit, and only then takes the result, which
        // rethrows the task's error into the test.
        auto task = start<T>(std::move(make));
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return runCoroutine(io, [&] { return task.result(); });
    }
    // T cannot be deduced from a lambda, so this overload is what lets tests write run([&] { ...
    // }) for work without a result.
    void run(std::function<async::Awaitable<void>()> make) {
        auto task = start<void>(std::move(make));
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        runCoroutine(io, [&] { return task.result(); });
    }

    std::shared_ptr<CoreRelayInbox> open(const Bytes& session) {
        return run<std::shared_ptr<CoreRelayInbox>>(
            [this, session] { return hub->openChannel(session); });
    }
    // Every frame gets counter 1; the tag tells them apart. The handle is returned unawaited, so a
    // test can look at a submit while its send is held at the gate.
    async::TaskHandle<void> submit(const Bytes& session, std::uint8_t tag) {
        return start<void>(
            [this, session, tag] { return hub->submit(frameFor(session, 1, tag), session); });
    }
    async::TaskHandle<Bytes> read(const std::shared_ptr<CoreRelayInbox>& inbox) {
        return start<Bytes>([inbox] { return inbox->next(); });
    }
    // Asks the hub through a coroutine and so pumps io, which may let other pending work run
    // before the numbers come back.
    CoreRelayHub::Counters counters() {
        return run<CoreRelayHub::Counters>([this] { return hub->counters(); });
    }
    std::string failure() { return kindOf(hub->lifetime()->failure()); }
    bool closed() const { return hub->lifetime()->isClosed(); }

    // Moves the virtual clock on to `elapsed` after the hub's epoch (0 is when it was made).
    void advanceTo(std::chrono::milliseconds elapsed) {
        // Time only moves forward: with the clock at 300 ms, advanceTo(250ms) does nothing.
        const auto target = epoch + elapsed;
        if (target > clock.now())
            clock.advance(target - clock.now());
    }
    std::chrono::milliseconds elapsed(async::Clock::TimePoint at) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - epoch);
    }
    // Copies the matching calls in the order they started, under the lock, so the result does not
    // change when later calls are recorded.
    std::vector<Call> callsOf(const std::string& method) const {
        std::lock_guard guard(lock);
        std::vector<Call> out;
        for (const auto& call : calls)
            if (call.method == method)
                out.push_back(call);
        return out;
    }

    // Declaration order matters from here on: epoch reads clock, and relay is built from route and
    // token. Destruction goes the other way, so hub and http go before io.
    async::VirtualClock clock;
    const async::Clock::TimePoint epoch = clock.now();
    const Bytes route = Bytes(16, 0xab);
    const Bytes token = Bytes(32, 7);
    RelayStandIn relay{route, token};
    boost::asio::io_context io;
    std::shared_ptr<CoreRelayHTTP> http;
    std::shared_ptr<CoreRelayHub> hub;

    // Guards calls only. The waits, the ping count and the switches below are used without it, so
    // they belong to the thread that runs io.
    mutable std::mutex lock;
    std::vector<Call> calls;                        // HTTP calls and websocket sends ("WS")
    std::vector<Wait> waits;                        // every wait of the hub through waitUntil
    std::shared_ptr<async::OneShot<bool>> sendGate; // holds sends until resumed
    bool slowNextCall = false; // the next HTTP call takes 1.2 s of the virtual clock
    int pings = 0;
    // Stays set until a test clears it, so every ping from then on fails, whereas slowNextCall
    // clears itself after one call.
    std::exception_ptr pingFailure;

  private:
    static async::Awaitable<void> recordWait(RelayHubFixture* self, async::Clock::TimePoint at) {
        // Noted before the sleep begins, so a test can wait for the entry to appear and then
        // advance the clock to exactly its deadline.
        self->waits.push_back({self->clock.now(), at});
        co_await self->clock.sleepUntil(at);
    }

    void record(std::string method, const std::string& url) {
        // Skips "/r/", the route's 16 bytes as 32 characters and the slash after it, 36 in all, so
        // ".../r/<route>/recv?after=0" becomes "recv?after=0". A URL without "/r/" is kept whole;
        // one that ends before those 36 characters makes substr throw.
        const auto at = url.find("/r/");
        std::string path = at == std::string::npos ? url : url.substr(at + 3 + 32 + 1);
        std::lock_guard guard(lock);
        calls.push_back({clock.now(), std::move(method), std::move(path)});
    }

    static async::Awaitable<CoreRelayHTTPResponse> perform(RelayHubFixture* self,
                                                           CoreRelayHTTPRequest request) {
        // Recorded ahead of the gate, so a held send carries the time it started and not the time
        // it was let go.
        self->record(request.method, request.url);
        if (request.method == "POST" && self->sendGate) {
            // A copy of the pointer, because the test may clear or replace sendGate while this
            // call is still waiting on it. Only POST calls are held; polls go through.
            auto gate = self->sendGate;
            co_await gate->wait();
        }
        auto http = self->http;
        CoreRelayHTTPResponse response =
            co_await http->request(std::move(request), CoreRelayHub::kReplyLimit);
        // The reply is already here, but the clock jumps before the hub receives it, so the hub
        // sees a call that took at least 1,200 ms. exchange clears the flag, so the next call is
        // not slowed.
        if (std::exchange(self->slowNextCall, false))
            self->clock.advance(1200ms);
        co_return response;
    }

    static async::Awaitable<void> gatedSend(RelayHubFixture* self, CoreRelaySocket socket,
                                            Bytes message) {
        self->record("WS", "");
        if (self->sendGate) {
            auto gate = self->sendGate;
            co_await gate->wait();
        }
        co_await socket.send(std::move(message));
    }

    static async::Awaitable<void> countedPing(RelayHubFixture* self, CoreRelaySocket socket) {
        // Counted before the failure is thrown, so a failing ping counts too.
        ++self->pings;
        if (self->pingFailure)
            std::rethrow_exception(self->pingFailure);
        co_await socket.ping();
    }

    CoreRelaySocket watchedSocket(CoreRelayHTTPRequest request) {
        auto [task, ping] = http->openWebSocket(std::move(request));
        CoreRelaySocket real = CoreRelaySocket::websocket(task, ping);
        // A copy with only send and ping replaced; the remaining operations stay those of the real
        // socket. The wrappers capture real, since calling through watched would lead back into
        // themselves.
        CoreRelaySocket watched = real;
        watched.send = [this, real](Bytes message) {
            return gatedSend(this, real, std::move(message));
        };
        watched.ping = [this, real] { return countedPing(this, real); };
        return watched;
    }
};

} // namespace pelko::test_support

#pragma once

// The actor that carries up to 32 relay channels between this device and one host over one
// mailbox of the relay: it receives the mailbox by HTTP long polling or over one websocket and
// routes each frame to its channel's inbox, sends the channels' frames in batches of the egress
// scheduler (one POST or one websocket message each), pins the relay's connection id for the
// host, paces requests, backs off on empty polls, pings the websocket, and fails once: its
// first error ends every channel, read and send.
//
//   auto hub = CoreRelayHub::make(executor, endpoint, token, CoreRelayMode::http, http);
//   auto inbox = co_await hub->openChannel(session);   // starts receiving on first use
//   co_await hub->submit(frame, session);              // returns once the relay took its batch
//   co_await hub->beginClosing(session);
//   co_await hub->release(session);                    // the last one waits out the teardown
//
// Of its own tasks only the running receiver holds the hub; every other task enters it weakly
// for each step. Dropping the last reference cancels the tasks and closes the transport without
// waiting for them.

#include "core-client/addressing/relay_endpoint.h"
#include "core-client/addressing/relay_host.h"
#include "core-client/relay/core_relay_batch.h"
#include "core-client/relay/core_relay_clock.h"
#include "core-client/relay/core_relay_inbox.h"
#include "core-client/relay/core_relay_send.h"
#include "core-client/relay/core_relay_socket.h"
#include "core/async/actor.h"
#include "core/async/task.h"
#include "core/base/bytes.h"
#include "core/http/relay_http.h"
#include "core/relay/core_relay_connection_failure.h"
#include "core/relay/core_relay_egress.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace pelko {

class CoreRelayHub final : public async::Actor<CoreRelayHub> {
  public:
    static constexpr std::size_t kMaxChannels = 32;
    static constexpr std::int64_t kReplyLimit = 1'048'576;
    static constexpr std::chrono::seconds kRequestTimeout{60};
    static constexpr std::chrono::seconds kHeartbeat{30};
    static constexpr std::uint64_t kQuickEmpty = 999'999'999;

    // Whether the hub has failed, and with what: readable without entering the hub. Only the
    // hub's fail() closes it.
    class Lifetime {
      public:
        bool isClosed() const;
        // LocalCoreError disconnected until the hub fails.
        std::exception_ptr failure() const;

      private:
        friend class CoreRelayHub;
        Lifetime();
        bool close(std::exception_ptr error);

        mutable std::mutex lock_;
        bool value_ = false;
        std::exception_ptr failure_;
    };

    struct ClosingChannel {
        bool activeSend = false; // a frame of the session was in flight when it began to close
        bool expired = false;    // its connection's close deadline has passed
    };

    using HTTPRequest =
        std::function<async::Awaitable<CoreRelayHTTPResponse>(CoreRelayHTTPRequest)>;
    using SocketFactory = std::function<CoreRelaySocket(CoreRelayHTTPRequest)>;
    using WaitUntil = std::function<async::Awaitable<void>(async::Clock::TimePoint)>;

    // What tests put in place of the transport and the clocks; the defaults are the transport
    // itself, the boot clock, a wait on the egress clock and the system's date and uptime.
    struct Injection {
        HTTPRequest httpRequest;
        SocketFactory socketFactory;
        WaitUntil waitUntil;
        std::optional<CoreRelayClock> egressClock;
        std::optional<CoreRelaySocket::Time> failureTime;
    };

    static std::shared_ptr<CoreRelayHub>
    make(const async::asio::any_io_executor& executor, CoreRelayEndpoint endpoint, Bytes token,
         CoreRelayMode mode, std::shared_ptr<CoreRelayHTTP> http, Injection injection = {});
    ~CoreRelayHub();

    const std::shared_ptr<Lifetime>& lifetime() const { return lifetime_; }
    CoreRelayMode mode() const { return mode_; }

    // Registers a channel and returns its inbox; starts receiving on first use. The hub's
    // failure once it has failed; LocalCoreError disconnected for a 33rd channel or a session
    // that has one.
    async::Awaitable<std::shared_ptr<CoreRelayInbox>> openChannel(Bytes session);
    // The session's connection has begun to close.
    async::Awaitable<void> beginClosing(Bytes session);
    // That connection's close deadline has passed.
    async::Awaitable<void> expireClosing(Bytes session);
    // Removes the channel for good; the release that ends the hub returns once its transport
    // has shut down.
    async::Awaitable<void> release(Bytes session);
    // Carries one relay frame of the session to the relay in a batch; returns when the relay
    // accepted the batch. NoiseError outOfOrder while the session has a frame outstanding.
    async::Awaitable<void> submit(Bytes frame, Bytes session);

    // Fails the queued (not yet admitted) sends of a session, or of every session.
    async::Awaitable<void> failQueued(std::optional<Bytes> session, std::exception_ptr error);
    // Ends the hub with `error` unless it has failed already.
    async::Awaitable<void> fail(std::exception_ptr error);

    struct Counters {
        std::size_t channels = 0;
        std::size_t closing = 0;
        std::size_t outgoing = 0;
        std::size_t batches = 0;
        std::size_t activeSends = 0;
        std::uint64_t cursor = 0;
        std::uint64_t quickEmpties = 0;
        std::optional<std::string> hostConnection;
        bool receiving = false;
        bool sending = false;
        bool allChannelsClosing = false;
    };
    async::Awaitable<Counters> counters();
    // The hub's tasks that have not ended yet; it outlives the hub.
    std::shared_ptr<const std::atomic<int>> liveTasks() const { return liveTasks_; }

  private:
    struct TicketOrder {
        bool operator()(const CoreRelayEgress::Ticket& a, const CoreRelayEgress::Ticket& b) const {
            return std::tie(a.id, a.owner) < std::tie(b.id, b.owner);
        }
    };
    using Weak = std::weak_ptr<CoreRelayHub>;
    using Outgoing = std::map<CoreRelayEgress::Ticket, std::shared_ptr<CoreRelaySend>, TicketOrder>;

    CoreRelayHub(const async::asio::any_io_executor& executor, CoreRelayEndpoint endpoint,
                 Bytes token, CoreRelayMode mode, std::shared_ptr<CoreRelayHTTP> http,
                 Injection injection);

    // Keeps the count of the hub's running tasks.
    struct Counted {
        std::shared_ptr<std::atomic<int>> count;
        explicit Counted(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) { ++*count; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        ~Counted() { --*count; }
    };

    // Starts `body()` on `strand` as a counted task of the hub. The body never runs inline: it
    // starts behind a post, after its handle has been stored.
    template <class Body>
    static async::TaskHandle<void> startTaskOn(const async::Strand& strand,
                                               std::shared_ptr<std::atomic<int>> count, Body body) {
        auto counted = [count = std::move(count),
                        body = std::move(body)]() mutable -> async::Awaitable<void> {
            Counted running(count);
            co_await async::asio::post(co_await async::asio::this_coro::executor,
                                       async::asio::use_awaitable);
            co_await body();
        };
        return async::spawnTask(strand, async::emptyContext(), std::move(counted));
    }
    template <class Body> async::TaskHandle<void> startTask(Body body) {
        return startTaskOn(strand(), liveTasks_, std::move(body));
    }

    // ---- Receiving, requests, closing and failure (on the strand) -------------------------
    bool isClosed() const { return lifetime_->isClosed(); }
    [[noreturn]] void throwFailure() const;
    bool allChannelsClosing() const;
    void finishIfIdle(std::exception_ptr error);
    void failNow(std::exception_ptr error);
    void dropChannel(const Bytes& session, std::exception_ptr error);
    void requireChannel(const Bytes& session, bool cancelled) const;
    CoreRelayHTTPRequest makeRequest(const std::string& path) const;
    // The request as it goes out, with the pinned host connection.
    CoreRelayHTTPRequest prepareExchange(CoreRelayHTTPRequest request) const;
    HTTPRequest performer() const;
    // Checks and pins the host connection of a success reply.
    void judgeExchange(const CoreRelayHTTPResponse& response);
    void acceptSendReply(const CoreRelayHTTPResponse& response);
    CoreRelayConnectionFailure failureFrom(const CoreRelayHTTPResponse& response) const;
    void deliver(const std::vector<Bytes>& frames);
    void openSocket();
    void startReceiving();
    async::Awaitable<void> receiveLoop();
    async::Awaitable<void> receiveSocketMessage();
    async::Clock::TimePoint instantOf(std::uint64_t nanoseconds) const;

    static async::Awaitable<CoreRelayHTTPResponse> exchange(Weak weak,
                                                            CoreRelayHTTPRequest request);
    static async::Awaitable<void> pace(Weak weak);
    // `message` is the batch body, led by the websocket kind byte 1 in websocket mode.
    static async::Awaitable<void> sendBody(Weak weak, Bytes message);
    static async::Awaitable<void> heartbeatLoop(Weak weak, CoreRelayClock clock);

    // ---- Sending (core_relay_hub_sending.cpp) ------------------------------------------------
    CoreRelayEgress& ensureEgress();
    // On the strand: queues a submitted frame, or gives its writer the reason it cannot be.
    void queueSubmission(const std::shared_ptr<CoreRelaySend>& send,
                         const async::TaskContext& context);
    void startSender();
    // One pass of the sender on the strand: the wait it must await next (and whether it is a
    // pace wait), or nothing once the sender leaves.
    std::optional<std::pair<async::TaskHandle<void>, bool>> senderStep();
    void senderWoke(std::exception_ptr error, bool paced);
    void dispatchBatch();
    CoreRelayEgress::Plan takeBatch(std::vector<std::shared_ptr<CoreRelaySend>>& cancelled);
    void finishBatch(const CoreRelayEgress::Plan& plan, std::exception_ptr error);
    // What the writers of a finished batch get: the hub's failure once it has closed, success,
    // a cancellation when every writer gave up (their channels then go), or else the mapped
    // error, with which the hub fails.
    struct BatchOutcome {
        std::exception_ptr error;
        bool allCancelled = false;
    };
    BatchOutcome batchOutcome(std::exception_ptr error,
                              const std::vector<std::shared_ptr<CoreRelaySend>>& sends);
    void cancelSubmission(const std::shared_ptr<CoreRelaySend>& send);
    void failQueuedTicket(const CoreRelayEgress::Ticket& ticket, std::exception_ptr error);
    void failQueuedNow(const std::optional<Bytes>& session, std::exception_ptr error);
    static async::Awaitable<void> senderLoop(Weak weak);
    static async::Awaitable<void> sendBatch(Weak weak, CoreRelayEgress::Plan plan);

    std::shared_ptr<Lifetime> lifetime_;
    const CoreRelayEndpoint endpoint_;
    const Bytes token_;
    const CoreRelayMode mode_;
    std::shared_ptr<CoreRelayHTTP> http_;
    HTTPRequest httpRequest_;
    SocketFactory socketFactory_;
    WaitUntil waitUntil_;
    std::optional<CoreRelaySocket> socket_;
    std::map<Bytes, std::shared_ptr<CoreRelayInbox>> channels_;
    std::map<Bytes, int> activeSends_;
    std::map<Bytes, ClosingChannel> closingChannels_;
    std::optional<async::TaskHandle<void>> receiver_;
    std::optional<async::TaskHandle<void>> heartbeat_;
    std::optional<async::TaskHandle<void>> draining_;
    std::uint64_t cursor_ = 0;
    std::uint64_t quickEmpties_ = 0;
    std::optional<std::string> hostConnection_;
    CoreRelayClock egressClock_;
    CoreRelaySocket::Time failureTime_;
    std::unique_ptr<CoreRelayEgress> egress_;
    Outgoing outgoing_;
    std::optional<async::TaskHandle<void>> sender_;
    std::uint64_t senderGeneration_ = 0;
    std::optional<async::TaskHandle<void>> sendWait_;
    std::map<CoreRelayEgress::Ticket, CoreRelayBatch, TicketOrder> batches_;
    std::shared_ptr<std::atomic<int>> liveTasks_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace pelko

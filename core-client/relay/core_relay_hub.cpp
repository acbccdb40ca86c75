// The hub's fields, receiving, mailbox requests, closing and failure.
#include "core-client/relay/core_relay_hub.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/async/failure_of.h"
#include "core/async/task_group.h"
#include "core/bytes/byte_helpers.h"
#include "core/channel/relay_channel.h"
#include "core/http/relay_websocket.h"
#include "core/relay/core_relay_reply.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <limits>

namespace pelko {

namespace asio = async::asio;
using async::Awaitable;
using Failure = CoreRelayConnectionFailure;

namespace {

constexpr std::uint64_t kTooLate = std::uint64_t{1} << 63;
constexpr std::uint64_t kMs = 1'000'000;

std::exception_ptr disconnected() {
    return std::make_exception_ptr(LocalCoreError::disconnected());
}

Awaitable<bool> isCancelledNow() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return async::cancellationRequested(state);
}

} // namespace

// ---- Lifetime -------------------------------------------------------------------------------

CoreRelayHub::Lifetime::Lifetime() : failure_(disconnected()) {}

bool CoreRelayHub::Lifetime::isClosed() const {
    std::lock_guard guard(lock_);
    return value_;
}

std::exception_ptr CoreRelayHub::Lifetime::failure() const {
    std::lock_guard guard(lock_);
    return failure_;
}

bool CoreRelayHub::Lifetime::close(std::exception_ptr error) {
    std::lock_guard guard(lock_);
    if (value_)
        return false;
    value_ = true;
    failure_ = std::move(error);
    return true;
}

// ---- Making and ending ----------------------------------------------------------------------

std::shared_ptr<CoreRelayHub>
CoreRelayHub::make(const asio::any_io_executor& executor, CoreRelayEndpoint endpoint, Bytes token,
                   CoreRelayMode mode, std::shared_ptr<CoreRelayHTTP> http, Injection injection) {
    return std::shared_ptr<CoreRelayHub>(new CoreRelayHub(executor, std::move(endpoint),
                                                          std::move(token), mode, std::move(http),
                                                          std::move(injection)));
}

CoreRelayHub::CoreRelayHub(const asio::any_io_executor& executor, CoreRelayEndpoint endpoint,
                           Bytes token, CoreRelayMode mode, std::shared_ptr<CoreRelayHTTP> http,
                           Injection injection)
    : Actor(executor), lifetime_(new Lifetime()), endpoint_(std::move(endpoint)),
      token_(std::move(token)), mode_(mode), http_(std::move(http)),
      httpRequest_(std::move(injection.httpRequest)),
      socketFactory_(std::move(injection.socketFactory)),
      egressClock_(injection.egressClock.value_or(CoreRelayClock::continuous())),
      failureTime_(injection.failureTime.value_or(CoreRelaySocket::Time::system())) {
    waitUntil_ = injection.waitUntil
                     ? std::move(injection.waitUntil)
                     : WaitUntil([clock = egressClock_](async::Clock::TimePoint at) {
                           return clock.sleepUntil(at);
                       });
}

CoreRelayHub::~CoreRelayHub() {
    // Nothing here waits: the tasks see the hub gone at their next step and end.
    if (sendWait_)
        sendWait_->cancel();
    for (auto& [ticket, batch] : batches_)
        batch.operation.cancel();
    for (auto* task : {&receiver_, &heartbeat_, &sender_})
        if (*task)
            (*task)->cancel();
    if (socket_)
        socket_->close();
    if (http_)
        http_->close();
    for (auto& [ticket, send] : outgoing_)
        send->finish(disconnected());
    for (auto& [session, inbox] : channels_)
        inbox->fail(disconnected());
}

// ---- Operations -----------------------------------------------------------------------------

Awaitable<std::shared_ptr<CoreRelayInbox>> CoreRelayHub::openChannel(Bytes session) {
    auto body = [this,
                 session = std::move(session)]() -> Awaitable<std::shared_ptr<CoreRelayInbox>> {
        if (isClosed())
            throwFailure();
        if (channels_.size() >= kMaxChannels || channels_.contains(session))
            throw LocalCoreError::disconnected();
        auto inbox = CoreRelayInbox::make();
        channels_.emplace(session, inbox);
        if (!receiver_) {
            if (mode_ == CoreRelayMode::websocket)
                openSocket();
            startReceiving();
        }
        co_return inbox;
    };
    co_return co_await hop(body);
}

Awaitable<void> CoreRelayHub::beginClosing(Bytes session) {
    auto body = [this, session = std::move(session)](CoreRelayHub&) {
        if (!channels_.contains(session) || isClosed())
            return;
        ClosingChannel& record = closingChannels_[session];
        const auto active = activeSends_.find(session);
        record.activeSend =
            record.activeSend || (active != activeSends_.end() && active->second > 0);
        finishIfIdle(disconnected());
    };
    co_await turn(body);
}

Awaitable<void> CoreRelayHub::expireClosing(Bytes session) {
    auto body = [this, session = std::move(session)](CoreRelayHub&) {
        const auto found = closingChannels_.find(session);
        if (found == closingChannels_.end())
            return;
        found->second.expired = true;
        finishIfIdle(disconnected());
    };
    co_await turn(body);
}

Awaitable<void> CoreRelayHub::release(Bytes session) {
    auto body = [this, session = std::move(session)]() -> Awaitable<void> {
        closingChannels_.erase(session);
        if (const auto found = channels_.find(session); found != channels_.end()) {
            auto inbox = found->second;
            channels_.erase(found);
            inbox->fail(disconnected());
        }
        failQueuedNow(session, disconnected());
        finishIfIdle(disconnected());
        if (isClosed() && draining_) {
            const auto draining = *draining_;
            co_await draining.result();
        }
    };
    co_await hop(body);
}

Awaitable<void> CoreRelayHub::failQueued(std::optional<Bytes> session, std::exception_ptr error) {
    auto body = [this, session = std::move(session), error](CoreRelayHub&) {
        failQueuedNow(session, error);
    };
    co_await turn(body);
}

Awaitable<void> CoreRelayHub::fail(std::exception_ptr error) {
    auto body = [this, error](CoreRelayHub&) { failNow(error); };
    co_await turn(body);
}

Awaitable<CoreRelayHub::Counters> CoreRelayHub::counters() {
    auto body = [this](CoreRelayHub&) {
        Counters counters;
        counters.channels = channels_.size();
        counters.closing = closingChannels_.size();
        counters.outgoing = outgoing_.size();
        counters.batches = batches_.size();
        counters.activeSends = activeSends_.size();
        counters.cursor = cursor_;
        counters.quickEmpties = quickEmpties_;
        counters.hostConnection = hostConnection_;
        counters.receiving = receiver_.has_value() && !receiver_->isDone();
        counters.sending = sender_.has_value() && !sender_->isDone();
        counters.allChannelsClosing = allChannelsClosing();
        return counters;
    };
    co_return co_await turn(body);
}

// ---- Closing and failure --------------------------------------------------------------------

void CoreRelayHub::throwFailure() const {
    std::rethrow_exception(lifetime_->failure());
}

bool CoreRelayHub::allChannelsClosing() const {
    if (channels_.empty())
        return false;
    return std::all_of(channels_.begin(), channels_.end(),
                       [&](const auto& entry) { return closingChannels_.contains(entry.first); });
}

void CoreRelayHub::finishIfIdle(std::exception_ptr error) {
    assertOnStrand();
    if (channels_.empty()) {
        failNow(std::move(error));
        return;
    }
    const bool stuck =
        std::any_of(closingChannels_.begin(), closingChannels_.end(), [](const auto& entry) {
            return entry.second.activeSend || entry.second.expired;
        });
    if (allChannelsClosing() && stuck)
        failNow(std::move(error));
}

void CoreRelayHub::dropChannel(const Bytes& session, std::exception_ptr error) {
    closingChannels_.erase(session);
    if (const auto found = channels_.find(session); found != channels_.end()) {
        auto inbox = found->second;
        channels_.erase(found);
        inbox->fail(error);
    }
    failQueuedNow(session, error);
    finishIfIdle(error);
}

void CoreRelayHub::failNow(std::exception_ptr error) {
    assertOnStrand();
    if (!lifetime_->close(error))
        return; // the first failure stays
    failQueuedNow(std::nullopt, error);
    if (sendWait_)
        sendWait_->cancel();
    // The draining task waits for these, holding the tasks and the transport, never the hub.
    auto ending = std::make_shared<async::TaskGroup>();
    for (auto& [ticket, batch] : batches_) {
        ending->add(batch.operation);
        batch.operation.cancel();
    }
    auto channels = std::move(channels_);
    channels_.clear();
    closingChannels_.clear();
    for (auto& [session, inbox] : channels)
        inbox->fail(error);
    std::optional<async::TaskHandle<void>> receiver = std::exchange(receiver_, std::nullopt);
    std::optional<async::TaskHandle<void>> heartbeat = std::exchange(heartbeat_, std::nullopt);
    for (auto* task : {&receiver, &heartbeat})
        if (*task) {
            (*task)->cancel();
            ending->add(**task);
        }
    if (sender_)
        ending->add(*sender_);
    if (socket_) {
        socket_->close();
        socket_.reset();
    }
    if (http_)
        http_->close();
    // Their failures are not taken: each task hands its own error on (a batch's to its callers,
    // the receiver's, heartbeat's and sender's into the hub's failure), so what is left is only
    // to see them end before the transport goes.
    auto draining = [ending, http = http_]() -> Awaitable<void> {
        co_await ending->ended();
        if (http)
            co_await http->closeAndWait();
    };
    draining_ = startTask(std::move(draining));
}

// ---- Requests -------------------------------------------------------------------------------

CoreRelayHTTPRequest CoreRelayHub::makeRequest(const std::string& path) const {
    CoreRelayHTTPRequest request;
    request.method = "GET";
    request.url = std::string(endpoint_.callURL(path).buffer());
    request.timeout = kRequestTimeout;
    request.headers = {{"Authorization", "Pelko-Mailbox " + coreBase64URLEncode(token_)},
                       {"Content-Type", "application/vnd.pelko.frames"},
                       {"Accept-Encoding", "identity"}};
    return request;
}

CoreRelayHTTPRequest CoreRelayHub::prepareExchange(CoreRelayHTTPRequest request) const {
    if (hostConnection_)
        request.headers.emplace_back("Pelko-Host-Connection", *hostConnection_);
    return request;
}

CoreRelayHub::HTTPRequest CoreRelayHub::performer() const {
    if (httpRequest_)
        return httpRequest_;
    return [http = http_](CoreRelayHTTPRequest request) {
        return http->request(std::move(request), kReplyLimit);
    };
}

void CoreRelayHub::judgeExchange(const CoreRelayHTTPResponse& response) {
    if (response.status != 200 && response.status != 202 && response.status != 204)
        return;
    if (!CoreRelayReply::isHostConnection(response.hostConnection))
        throw Failure(Failure::Case::invalidBackendResponse);
    if (hostConnection_ && *hostConnection_ != *response.hostConnection)
        throw Failure(Failure::Case::backendRestarting);
    hostConnection_ = response.hostConnection;
}

CoreRelayConnectionFailure CoreRelayHub::failureFrom(const CoreRelayHTTPResponse& response) const {
    return Failure::fromResponse(response.status, response.body, response.retryAfter,
                                 failureTime_.now(), failureTime_.uptimeMilliseconds());
}

void CoreRelayHub::acceptSendReply(const CoreRelayHTTPResponse& response) {
    if (response.status == 202)
        return;
    if (response.status == 200) {
        deliver(CoreRelayEgress::frames(response.body));
        return;
    }
    throw failureFrom(response);
}

Awaitable<CoreRelayHTTPResponse> CoreRelayHub::exchange(Weak weak, CoreRelayHTTPRequest request) {
    HTTPRequest perform;
    {
        auto hub = weak.lock();
        if (!hub)
            throw Cancelled();
        request = hub->prepareExchange(std::move(request));
        perform = hub->performer();
    }
    CoreRelayHTTPResponse response = co_await perform(std::move(request));
    auto hub = weak.lock();
    if (!hub)
        throw Cancelled();
    hub->judgeExchange(response);
    co_return response;
}

async::Clock::TimePoint CoreRelayHub::instantOf(std::uint64_t nanoseconds) const {
    const auto room = async::Clock::TimePoint::max() - egressClock_.epoch;
    const auto offset = async::Clock::Duration(static_cast<std::int64_t>(
        std::min<std::uint64_t>(nanoseconds, std::numeric_limits<std::int64_t>::max())));
    return offset > room ? async::Clock::TimePoint::max() : egressClock_.epoch + offset;
}

Awaitable<void> CoreRelayHub::pace(Weak weak) {
    async::Clock::TimePoint instant;
    WaitUntil wait;
    std::shared_ptr<Lifetime> lifetime;
    {
        auto hub = weak.lock();
        if (!hub)
            throw Cancelled();
        const std::uint64_t now = hub->egressClock_.elapsedNanoseconds();
        const std::uint64_t slot = hub->ensureEgress().reserveSlot(now);
        if (slot >= kTooLate)
            throw LocalCoreError::invalidEnvelope();
        instant = hub->instantOf(slot);
        wait = hub->waitUntil_;
        lifetime = hub->lifetime_;
    }
    co_await wait(instant);
    if (lifetime->isClosed())
        std::rethrow_exception(lifetime->failure());
}

Awaitable<void> CoreRelayHub::sendBody(Weak weak, Bytes message) {
    const bool cancelled = co_await isCancelledNow();
    std::shared_ptr<Lifetime> lifetime;
    {
        auto hub = weak.lock();
        if (!hub || cancelled)
            throw Cancelled();
        lifetime = hub->lifetime_;
        if (hub->isClosed())
            hub->throwFailure();
        if (hub->mode_ == CoreRelayMode::websocket) {
            if (!hub->socket_)
                hub->throwFailure();
            auto send = hub->socket_->send;
            hub.reset();
            co_await send(std::move(message));
        } else {
            auto request = hub->makeRequest("send?hold=0");
            request.method = "POST";
            request.body = std::move(message);
            hub.reset();
            const CoreRelayHTTPResponse response = co_await exchange(weak, std::move(request));
            auto again = weak.lock();
            if (!again)
                throw Cancelled();
            again->acceptSendReply(response);
        }
    }
    if (lifetime->isClosed())
        std::rethrow_exception(lifetime->failure());
}

// ---- Receiving ------------------------------------------------------------------------------

void CoreRelayHub::openSocket() {
    CoreRelayHTTPRequest request = makeRequest("ws");
    boost::urls::url url = endpoint_.callURL("ws"); // invalidProfile when it cannot be built
    url.set_scheme(url.scheme() == "https" ? "wss" : "ws");
    request.url = std::string(url.buffer());
    if (socketFactory_) {
        socket_ = socketFactory_(std::move(request));
    } else {
        if (http_->isClosed())
            throw LocalCoreError::disconnected();
        try {
            auto [task, ping] = http_->openWebSocket(std::move(request));
            socket_ = CoreRelaySocket::websocket(std::move(task), std::move(ping));
        } catch (const CoreRelayHTTPError& e) {
            if (e.errorCase() == CoreRelayHTTPErrorCase::closed)
                throw LocalCoreError::disconnected();
            throw;
        }
    }
    auto beat = [weak = weak_from_this(), clock = egressClock_]() {
        return heartbeatLoop(weak, clock);
    };
    heartbeat_ = startTask(std::move(beat));
}

void CoreRelayHub::startReceiving() {
    auto receive = [weak = weak_from_this()]() -> Awaitable<void> {
        // The running loop holds the hub; it ends once the hub has failed.
        auto hub = weak.lock();
        if (!hub)
            co_return;
        co_await hub->receiveLoop();
    };
    receiver_ = startTask(std::move(receive));
}

Awaitable<void> CoreRelayHub::receiveLoop() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    const Weak weak = weak_from_this();
    while (!async::cancellationRequested(state) && !isClosed()) {
        std::exception_ptr error;
        try {
            if (mode_ == CoreRelayMode::websocket) {
                co_await receiveSocketMessage();
                continue;
            }
            const std::uint64_t started = egressClock_.elapsedNanoseconds();
            const auto request =
                makeRequest("recv?after=" + std::to_string(cursor_) + "&wait=25000");
            co_await pace(weak);
            const CoreRelayHTTPResponse response = co_await exchange(weak, request);
            if (response.status == 204) {
                const std::uint64_t now = egressClock_.elapsedNanoseconds();
                quickEmpties_ = now - std::min(now, started) <= kQuickEmpty ? quickEmpties_ + 1 : 0;
                const std::uint64_t doublings =
                    std::min<std::uint64_t>(quickEmpties_ > 0 ? quickEmpties_ - 1 : 0, 6);
                const std::uint64_t delay =
                    std::min<std::uint64_t>(50 * kMs << doublings, 2'000 * kMs);
                if (now >= kTooLate - delay)
                    throw LocalCoreError::invalidEnvelope();
                co_await waitUntil_(instantOf(now + delay));
                continue;
            }
            quickEmpties_ = 0;
            if (response.status != 200)
                throw failureFrom(response);
            const auto sequence = CoreRelayReply::sequenceAbove(response.sequence, cursor_);
            if (!sequence)
                throw LocalCoreError::wrongResponse();
            deliver(CoreRelayEgress::frames(response.body));
            cursor_ = *sequence;
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            failNow(relayTransportFailure(error));
            co_return;
        }
    }
}

Awaitable<void> CoreRelayHub::receiveSocketMessage() {
    if (!socket_)
        throwFailure();
    auto receive = socket_->receive;
    const Bytes message = co_await receive();
    if (message.empty())
        throw Failure(Failure::Case::invalidBackendResponse);
    const ByteView rest = ByteView(message).subspan(1);
    switch (message[0]) {
    case 1:
        deliver(CoreRelayEgress::frames(rest));
        co_return;
    case 2:
        throw Failure::fromErrorMessage(rest);
    default:
        throw Failure(Failure::Case::invalidBackendResponse);
    }
}

Awaitable<void> CoreRelayHub::heartbeatLoop(Weak weak, CoreRelayClock clock) {
    using async::CancellationIs;
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    while (!async::cancellationRequested(state)) {
        auto sleep = [&clock] { return clock.sleepUntil(clock.read() + kHeartbeat); };
        auto sleeping = async::failureOf(sleep, CancellationIs::returned);
        std::exception_ptr error = co_await std::move(sleeping);
        std::function<Awaitable<void>()> ping;
        if (!error) {
            auto hub = weak.lock();
            if (!hub)
                continue;
            if (!hub->socket_ || hub->isClosed()) {
                hub->failNow(disconnected());
                co_return;
            }
            ping = hub->socket_->ping;
        }
        if (!error) {
            auto pinging = async::failureOf(ping, CancellationIs::returned);
            error = co_await std::move(pinging);
        }
        if (error) {
            if (auto hub = weak.lock())
                hub->failNow(relayTransportFailure(error));
            co_return;
        }
    }
}

void CoreRelayHub::deliver(const std::vector<Bytes>& frames) {
    assertOnStrand();
    if (isClosed())
        return;
    for (const Bytes& frame : frames) {
        const RelayChannel::Frame parsed = RelayChannel::Frame::parsing(frame);
        if (parsed.counter == RelayChannel::emptyFrameCounter)
            continue;
        const auto found = channels_.find(parsed.sessionID);
        if (found == channels_.end())
            continue;
        try {
            found->second->push(frame);
        } catch (const Failure& e) {
            if (e.errorCase() != Failure::Case::receiveBufferFull)
                throw;
            dropChannel(parsed.sessionID, std::current_exception());
        }
    }
}

void CoreRelayHub::requireChannel(const Bytes& session, bool cancelled) const {
    if (isClosed())
        throwFailure();
    if (!channels_.contains(session))
        throw LocalCoreError::disconnected();
    if (cancelled)
        throw Cancelled();
}

} // namespace pelko

/*
 * Carries whole frames over one relay session: an outgoing frame is sealed into records that go to
 * the hub, and records arriving in the inbox are opened until one yields a frame. Sends, receives
 * and requests pass through withGate, which holds a gate, runs the work as a cancellable operation
 * and shuts the connection down when it fails. Where both gates are needed, the read gate is taken
 * before the write gate. Closing runs in a separate task that owns copies of what it uses, so it
 * can outlive the connection.
 */
#include "core-client/relay/core_relay_connection.h"

#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_hub.h"
#include "core/async/cancellation.h"
#include "core/async/first_of.h"
#include "core/async/ignore_outcome.h"
#include "core/channel/core_remote_client.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/pelko_log.h"
#include "core/relay/core_relay_connection_failure.h"

#include <boost/asio/this_coro.hpp>

namespace pelko {

namespace asio = async::asio;
using Stage = runtime_timing::Stage;
using Layer = CoreTimingTrace::Layer;
using Direction = CoreTimingTrace::Direction;

// hub_ and the channel functions stay empty here; closeSession allows for that by doing nothing in
// its task when there is no hub.
CoreRelayConnection::CoreRelayConnection(const async::asio::any_io_executor& executor,
                                         std::shared_ptr<CoreRelayInbox> inbox,
                                         CoreRelayCloseClock clock)
    : executor_(executor), inbox_(std::move(inbox)),
      closing_(std::make_unique<CoreRelayClosing>(std::move(clock))) {}

// Each function holds its own share of the client, so the copy of makeCloseRecord taken by the
// closing task keeps the client alive after the connection is gone.
CoreRelayChannel CoreRelayChannel::of(std::shared_ptr<CoreRemoteClient> client) {
    return {[client](ByteView envelope) { return client->seal(envelope); },
            [client](ByteView record) { return client->receive(record); },
            [client] { return client->makeCloseRecord(); }};
}

CoreRelayConnection::CoreRelayConnection(const async::asio::any_io_executor& executor,
                                         Bytes devicePublicKey, std::shared_ptr<CoreRelayHub> hub,
                                         Bytes session, std::shared_ptr<CoreRelayInbox> inbox,
                                         std::shared_ptr<CoreRemoteClient> client,
                                         CoreRelayConnectionOptions options)
    : CoreRelayConnection(executor, std::move(devicePublicKey), std::move(hub), std::move(session),
                          std::move(inbox), CoreRelayChannel::of(std::move(client)),
                          std::move(options)) {}

CoreRelayConnection::CoreRelayConnection(const async::asio::any_io_executor& executor,
                                         Bytes devicePublicKey, std::shared_ptr<CoreRelayHub> hub,
                                         Bytes session, std::shared_ptr<CoreRelayInbox> inbox,
                                         CoreRelayChannel channel,
                                         CoreRelayConnectionOptions options)
    : executor_(executor), devicePublicKey_(std::move(devicePublicKey)), hub_(std::move(hub)),
      session_(std::move(session)), inbox_(std::move(inbox)), channel_(std::move(channel)),
      options_(std::move(options)),
      closing_(std::make_unique<CoreRelayClosing>(options_.closeClock)) {}

CoreRelayConnection::~CoreRelayConnection() {
    // The closing task keeps what it needs; a connection nobody closed still lets its session go.
    if (hub_)
        closeSession();
}

// The deadline comes first because the task reads it when it is created. A later call repeats the
// steps on the operations, inbox and gates, but gets the first deadline and the first task; its
// own `finish` is dropped.
async::TaskHandle<void> CoreRelayConnection::close(CoreRelayClosing::Body finish) {
    closing_->setDeadlineOnce(kCloseGrace);
    operations_->close();
    inbox_->fail(std::make_exception_ptr(LocalCoreError::disconnected()));
    reads_->close();
    writes_->close();
    return closing_->task(executor_, std::move(finish));
}

async::TaskHandle<void> CoreRelayConnection::closeSession() {
    // Captures members by value and not `this`: the destructor also starts this task, which then
    // runs after the members are destroyed.
    auto finish = [executor = executor_, hub = hub_, session = session_, operations = operations_,
                   closeRecord = channel_.makeCloseRecord,
                   clock = closing_->clock()](std::uint64_t deadline) -> async::Awaitable<void> {
        if (hub)
            co_await finishClosing(executor, hub, session, operations, closeRecord, clock,
                                   deadline);
    };
    return close(std::move(finish));
}

void CoreRelayConnection::shutdown() noexcept {
    closeSession();
}

async::Awaitable<void> CoreRelayConnection::close() {
    co_await closeSession().result();
}

async::Awaitable<void> CoreRelayConnection::finishClosing(
    async::asio::any_io_executor executor, std::shared_ptr<CoreRelayHub> hub, Bytes session,
    std::shared_ptr<CoreRelayOperations> operations, std::function<Bytes()> makeCloseRecord,
    CoreRelayCloseClock clock, std::uint64_t deadline) {
    // The watcher runs beside the closing from the start, because the wait for idle operations
    // below has no time limit of its own.
    auto watch = [clock, deadline, hub, session]() -> async::Awaitable<void> {
        co_await clock.waitUntil(deadline);
        co_await hub->expireClosing(session);
    };
    auto watcher = async::spawnTask(executor, async::emptyContext(), watch);
    // A hub that has failed has no session left to close.
    co_await async::ignoreOutcome(hub->beginClosing(session));
    co_await operations->waitUntilIdle();
    // With a close at 5000 the deadline is 6000: operations idle at 5300 leave 700 ms for the
    // farewell, while at 6000 or later it is skipped and the session goes straight to release.
    if (!hub->lifetime()->isClosed() && clock.now() < deadline) {
        std::optional<Bytes> record;
        try {
            record = makeCloseRecord();
        } catch (...) {
            // Without a farewell record the session is released all the same.
            pelko_log::logFailure(pelko_log::relay(), "relay close record",
                                  std::current_exception());
        }
        if (record && clock.now() < deadline) {
            auto submit = [&]() -> async::Awaitable<std::monostate> {
                co_await async::throwIfCancelled();
                co_await hub->submit(*record, session);
                co_await async::throwIfCancelled();
                co_return std::monostate{};
            };
            auto expire = [&]() -> async::Awaitable<std::monostate> {
                co_await clock.waitUntil(deadline);
                throw LocalCoreError::timedOut();
            };
            try {
                co_await async::firstOf(submit(), expire());
            } catch (...) {
                // The farewell is a courtesy: the session is released all the same.
            }
        }
    }
    try {
        co_await hub->release(session);
    } catch (...) {
        // Nothing is left to undo: a hub that cannot release the session has failed or gone.
        pelko_log::logFailure(pelko_log::relay(), "relay session release",
                              std::current_exception());
    }
    // Without the cancel, the wait below would last until the deadline even when the release was
    // quick.
    watcher.cancel();
    // The watcher only expires the closing; once the session is released its outcome is moot.
    co_await watcher.ended();
}

// Runs `body` with `gate` held and returns its value. An exception, cancellation included, closes
// the whole connection and not just this call, since a frame may be half written or a reply still
// unread at that point; the caller gets the original exception.
template <class T, class Body>
async::Awaitable<T> CoreRelayConnection::withGate(std::shared_ptr<CoreRelayGate> gate, Body body) {
    std::exception_ptr failure;
    try {
        co_await gate->acquire();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        shutdown();
        std::rethrow_exception(failure);
    }
    try {
        T value = co_await operations_->run(executor_, std::move(body));
        gate->release();
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    gate->release();
    shutdown();
    std::rethrow_exception(failure);
}

// The caller must hold the write gate: a frame may become several records, and another writer
// between them would mix two frames. All records are sealed before the first is submitted, and a
// cancellation at the check in the loop can leave a frame partly sent; withGate then closes the
// connection.
async::Awaitable<std::monostate> CoreRelayConnection::sendFrame(Bytes encoded) {
    const async::TaskContextPtr context = co_await async::currentContext();
    const std::vector<Bytes> records =
        CoreTimingSpan::measure(*context, Stage::frameSeal, [&] { return channel_.seal(encoded); });
    for (const Bytes& record : records) {
        CoreTimingCollector::countBytes(*context, Layer::encryptedRecord, Direction::sent,
                                        record.size());
        co_await async::throwIfCancelled();
        co_await hub_->submit(record, session_);
    }
    co_return std::monostate{};
}

// The caller must hold the read gate. One record may carry a reply to send, an envelope, both or
// neither; without an envelope the loop goes on to the next record, so a record that only needs
// answering does not end the wait.
async::Awaitable<LocalCoreFrame> CoreRelayConnection::nextFrame() {
    const async::TaskContextPtr context = co_await async::currentContext();
    for (;;) {
        Bytes record = co_await inbox_->next();
        CoreTimingCollector::countBytes(*context, Layer::encryptedRecord, Direction::received,
                                        record.size());
        CoreRemoteClient::Received received = CoreTimingSpan::measure(
            *context, Stage::frameOpen, [&] { return channel_.receive(record); });
        if (received.flow.kind == CoreRemoteClient::Flow::Kind::busy)
            throw CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::hostBusy);
        if (received.flow.kind == CoreRemoteClient::Flow::Kind::closed)
            throw LocalCoreError::disconnected();
        if (received.reply) {
            // The read gate is held already: taking the write gate second keeps the gate order.
            co_await writes_->acquire();
            // Kept aside so that the write gate is released before the failure leaves; the
            // withGate holding the read gate then closes the connection.
            std::exception_ptr failure;
            try {
                co_await hub_->submit(*received.reply, session_);
            } catch (...) {
                failure = std::current_exception();
            }
            writes_->release();
            if (failure)
                std::rethrow_exception(failure);
        }
        if (received.envelope) {
            CoreTimingCollector::countBytes(*context, Layer::envelope, Direction::received,
                                            received.envelope->size());
            co_return LocalCoreFrame::fromBytes(*received.envelope);
        }
    }
}

// Takes the read gate, then the write gate just for sending, so another send can go out while the
// reply is awaited but no other reader can take the frame that follows.
async::Awaitable<LocalCoreFrame> CoreRelayConnection::request(const LocalCoreRequest& request,
                                                              const Uuid& id) {
    const async::TaskContextPtr context = co_await requestContext(id);
    Bytes encoded =
        encodeCountedFrame(*context, LocalCoreFrame::forRequest(id, request.encodedBody()));
    auto self = shared_from_this();
    auto exchange = [self, encoded = std::move(encoded)]() -> async::Awaitable<LocalCoreFrame> {
        co_await async::throwIfCancelled();
        auto inside = [self, encoded]() -> async::Awaitable<LocalCoreFrame> {
            // sendFrame takes its bytes by value, so the coroutine has its own copy and does not
            // depend on this lambda.
            auto write = [self, encoded]() { return self->sendFrame(encoded); };
            co_await self->withGate<std::monostate>(self->writes_, write);
            co_return co_await self->nextFrame();
        };
        LocalCoreFrame frame = co_await self->withGate<LocalCoreFrame>(self->reads_, inside);
        co_await async::throwIfCancelled();
        co_return frame;
    };
    // Time spent waiting for the read gate counts too: with the default 10 s, 4 s behind another
    // reader leave 6 s for sending and the reply. When the timer wins, the exchange is cancelled
    // and withGate closes the connection.
    auto timer = [clock = options_.raceClock,
                  timeout = options_.requestTimeout]() -> async::Awaitable<LocalCoreFrame> {
        co_await clock->sleep(timeout);
        throw LocalCoreError::timedOut();
    };
    co_return co_await async::withContext(context, async::firstOf(exchange(), timer()));
}

async::Awaitable<void> CoreRelayConnection::send(LocalCoreFrame frame) {
    const async::TaskContextPtr context = co_await async::currentContext();
    Bytes encoded = encodeCountedFrame(*context, frame);
    auto self = shared_from_this();
    auto write = [self, encoded = std::move(encoded)]() { return self->sendFrame(encoded); };
    co_await withGate<std::monostate>(writes_, write);
}

// Waits without a time limit; closing ends the wait by failing the inbox and cancelling the
// operation.
async::Awaitable<LocalCoreFrame> CoreRelayConnection::receive() {
    auto self = shared_from_this();
    auto next = [self]() { return self->nextFrame(); };
    co_return co_await withGate<LocalCoreFrame>(reads_, next);
}

} // namespace pelko

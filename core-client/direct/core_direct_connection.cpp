#include "core-client/direct/core_direct_connection.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/direct/core_tcp_dial.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/channel/core_direct_wire.h"
#include "core/diagnostics/core_timing_call.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/errors/noise_error.h"

#include <algorithm>
#include <array>
#include <sodium.h>
#include <span>

namespace pelko {

namespace asio = async::asio;
using Stage = runtime_timing::Stage;

namespace {

CoreSocketIO::Deadline deadlineAfter(std::chrono::milliseconds timeout) {
    return CoreSocketIO::Clock::now() + timeout;
}

std::unique_ptr<CoreRemoteClient>
makeChannel(const CoreDirectHost& host, const NoiseKeyPair& keyPair,
            const std::optional<CoreEnrollmentInvitation>& invitation) {
    std::optional<CoreRemoteClient::Invitation> secret;
    if (invitation)
        secret = CoreRemoteClient::Invitation{invitation->invitationID(), invitation->secret()};
    std::optional<CoreRemoteClient::PinnedGeneration> pinned;
    if (host.trust())
        pinned = CoreRemoteClient::PinnedGeneration{host.trust()->candidate.id,
                                                    host.trust()->candidate.serial};
    const Bytes id = host.hostID().data();
    // A fresh session id per connection: the channel's records refuse an all-zero one.
    Bytes session(8);
    do {
        randombytes_buf(session.data(), session.size());
    } while (std::all_of(session.begin(), session.end(), [](std::uint8_t b) { return b == 0; }));
    return std::make_unique<CoreRemoteClient>(std::nullopt, keyPair.privateKey,
                                              host.hostPublicKey(), id, session, std::move(secret),
                                              std::move(pinned));
}

using Layer = CoreTimingTrace::Layer;
using Direction = CoreTimingTrace::Direction;
constexpr std::size_t kFramingBytes = 4;

// The 4-byte big-endian length of a record; NoiseError malformed for one the stream cannot carry.
void putRecordLength(std::span<std::uint8_t, kFramingBytes> prefix, std::size_t length) {
    if (length > CoreDirectConnection::kMaxRecord)
        throw NoiseError(NoiseError::Case::malformed);
    const auto n = static_cast<std::uint32_t>(length);
    prefix[0] = static_cast<std::uint8_t>(n >> 24);
    prefix[1] = static_cast<std::uint8_t>(n >> 16);
    prefix[2] = static_cast<std::uint8_t>(n >> 8);
    prefix[3] = static_cast<std::uint8_t>(n);
    CoreDirectWire::recordLength(prefix);
}

// One length-prefixed record; its bytes are counted under `layer`, the prefix as framing.
async::Awaitable<Bytes> readRecord(const async::TaskContext& context, CoreSocketIO& stream,
                                   CoreSocketIO::Deadline deadline, Layer layer) {
    std::array<std::uint8_t, kFramingBytes> prefix{};
    co_await stream.readInto(prefix, deadline);
    CoreTimingCollector::countBytes(context, Layer::directFraming, Direction::received,
                                    kFramingBytes);
    const std::uint32_t length = CoreDirectWire::recordLength(prefix);
    Bytes record(length);
    co_await stream.readInto(record, deadline);
    CoreTimingCollector::countBytes(context, layer, Direction::received, record.size());
    co_return record;
}

// A record about to be written, with its length prefix; the record's bytes are counted under
// `layer` now, the prefix once written (countFramingSent).
Bytes framedForSending(const async::TaskContext& context, const Bytes& record, Layer layer) {
    CoreTimingCollector::countBytes(context, layer, Direction::sent, record.size());
    return CoreDirectConnection::framed(record);
}

// Writes the length prefix into the first kFramingBytes of `record`, which the channel left free
// when it sealed, and counts the record's bytes as framedForSending does.
void frameInPlace(const async::TaskContext& context, Bytes& record, Layer layer) {
    const std::size_t length = record.size() - kFramingBytes;
    CoreTimingCollector::countBytes(context, layer, Direction::sent, length);
    putRecordLength(std::span<std::uint8_t, kFramingBytes>(record.data(), kFramingBytes), length);
}

void countFramingSent(const async::TaskContext& context) {
    CoreTimingCollector::countBytes(context, Layer::directFraming, Direction::sent, kFramingBytes);
}

template <class Body>
asio::awaitable<typename std::invoke_result_t<Body&>::value_type>
runTimedOnStream(CoreSocketIO& stream, bool readQueue, Body& body) {
    auto entered = [&body]() {
        return CoreTimingCall::runBoundaryAsync(runtime_timing::Boundary::socket, body());
    };
    auto queued = [&]() {
        return readQueue ? stream.onReadQueue(entered) : stream.onWriteQueue(entered);
    };
    co_return co_await CoreTimingCall::submit(runtime_timing::Boundary::socket, queued());
}

// The socket runner: `body` alone on the stream's read queue (or its write queue). Untimed (no
// collector in `context`) it goes straight onto the queue; with a collector it is one timed call
// at the socket boundary: admitted when queued, its body from the queue's turn to the body's
// end, resumed when the caller goes on.
template <class Body>
asio::awaitable<typename std::invoke_result_t<Body&>::value_type>
runOnStream(const async::TaskContext& context, CoreSocketIO& stream, bool readQueue, Body& body) {
    if (!context.collector)
        return readQueue ? stream.onReadQueue(body) : stream.onWriteQueue(body);
    return runTimedOnStream(stream, readQueue, body);
}

} // namespace

const platform::Signposter& CoreDirectConnection::signposter() {
    static const platform::Signposter instance("ai.vornhale.pelko", "core-direct");
    return instance;
}

Bytes CoreDirectConnection::framed(ByteView record) {
    Bytes out(kFramingBytes);
    putRecordLength(std::span<std::uint8_t, kFramingBytes>(out.data(), kFramingBytes),
                    record.size());
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

CoreDirectConnection::CoreDirectConnection(std::shared_ptr<CoreSocketIO> stream,
                                           std::unique_ptr<CoreRemoteClient> client,
                                           Bytes devicePublicKey, CoreDirectOptions options)
    : stream_(std::move(stream)), client_(std::move(client)),
      devicePublicKey_(std::move(devicePublicKey)), options_(options) {}

CoreDirectConnection::~CoreDirectConnection() {
    stream_->shutdown();
}

asio::awaitable<std::shared_ptr<CoreDirectConnection>>
CoreDirectConnection::open(CoreDirectHost host, NoiseKeyPair keyPair,
                           std::optional<CoreEnrollmentInvitation> invitation,
                           CoreDirectOptions options) {
    // Ends exactly once, on whichever way out comes first.
    platform::SignpostScope interval(signposter(), "direct_connect");
    if (invitation)
        invitation->verify(host);
    auto resolveHost = [address = host.endpoint().address(), port = host.endpoint().port()] {
        return CoreTCPDial::resolve(address, port);
    };
    auto dial = CoreTCPDial::connect(options.dialBudget, resolveHost, options.dial);
    std::shared_ptr<CoreSocketIO> stream =
        co_await CoreTimingSpan::measureAsync(Stage::connectionSetup, std::move(dial));
    std::exception_ptr failure;
    try {
        co_await async::throwIfCancelled();
        auto connection = co_await handshake(stream, host, keyPair, invitation, options);
        interval.end();
        co_return connection;
    } catch (...) {
        failure = async::normalizedError(std::current_exception());
    }
    // A cancelled caller still waits for the drain: the socket is gone before the error leaves.
    co_await asio::this_coro::reset_cancellation_state();
    co_await stream->closeAndWait();
    interval.end();
    std::rethrow_exception(failure);
}

asio::awaitable<std::shared_ptr<CoreDirectConnection>> CoreDirectConnection::handshake(
    std::shared_ptr<CoreSocketIO> stream, const CoreDirectHost& host, const NoiseKeyPair& keyPair,
    const std::optional<CoreEnrollmentInvitation>& invitation, CoreDirectOptions options) {
    auto client = makeChannel(host, keyPair, invitation);
    CoreRemoteClient& channel = *client;
    bool awaitingAnswer = false;
    auto exchange = [&stream, &channel, &awaitingAnswer, options]() -> asio::awaitable<void> {
        const CoreSocketIO::Deadline deadline = deadlineAfter(options.exchangeTimeout);
        const Bytes first = channel.makeHandshakeRecord();
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        const async::TaskContext& context = *async::contextOf(executor);
        const Bytes framedFirst = framedForSending(context, first, Layer::handshakeRecord);
        co_await stream->write(framedFirst, deadline);
        countFramingSent(context);
        awaitingAnswer = true;
        Bytes answer = co_await readRecord(context, *stream, deadline, Layer::handshakeRecord);
        awaitingAnswer = false;
        if (channel.finishHandshake(answer))
            throw NoiseError(NoiseError::Case::decryptionFailed); // no mailbox token here
    };
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    try {
        co_await CoreTimingSpan::measureAsync(
            Stage::encryptionHandshake,
            runOnStream(*async::contextOf(executor), *stream, true, exchange));
    } catch (const LocalCoreError& error) {
        if (!awaitingAnswer || error.errorCase() != LocalCoreError::Case::disconnected)
            throw;
        // A socket that a cancellation ended says nothing about the host: the caller gave up.
        if (async::cancellationRequested(state))
            throw Cancelled();
        // A host that hangs up instead of answering does not know this device.
        throw CoreConnectionError(CoreConnectionError::Case::pairingNotRecognized);
    }
    co_return std::make_shared<CoreDirectConnection>(std::move(stream), std::move(client),
                                                     keyPair.publicKey, options);
}

template <class Body>
auto CoreDirectConnection::guarded(const async::TaskContext& context, Queue queue, Body& body)
    -> async::Awaitable<typename std::invoke_result_t<Body&>::value_type> {
    if (stream_->isClosed())
        throw LocalCoreError::disconnected();
    try {
        co_return co_await runOnStream(context, *stream_, queue == Queue::read, body);
    } catch (...) {
        stream_->shutdown();
        throw;
    }
}

asio::awaitable<void> CoreDirectConnection::writeRecords(const Bytes& encoded,
                                                         CoreSocketIO::Deadline deadline) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const async::TaskContext& context = *async::contextOf(executor);
    // Sealed with room for the length prefix, so no record is copied again to be framed.
    std::vector<Bytes> records = CoreTimingSpan::measure(
        context, Stage::frameSeal, [&] { return client_->seal(encoded, kFramingBytes); });
    for (Bytes& record : records) {
        frameInPlace(context, record, Layer::encryptedRecord);
        co_await stream_->write(record, deadline);
        countFramingSent(context);
    }
}

asio::awaitable<LocalCoreFrame> CoreDirectConnection::readFrame(CoreSocketIO::Deadline deadline) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const async::TaskContext& context = *async::contextOf(executor);
    for (;;) {
        Bytes record = co_await readRecord(context, *stream_, deadline, Layer::encryptedRecord);
        CoreRemoteClient::Received received;
        try {
            received = CoreTimingSpan::measure(context, Stage::frameOpen,
                                               [&] { return client_->receive(record); });
        } catch (const NoiseError&) {
            // A record that does not open leaves the channel as it was: drop it, read on. One
            // that ended the channel (on this road a host's busy or closing notice is no chunk)
            // ends the connection as a flow other than open does.
            if (client_->isOpen())
                continue;
            throw LocalCoreError::disconnected();
        }
        if (received.flow.kind != CoreRemoteClient::Flow::Kind::open)
            throw LocalCoreError::disconnected();
        if (received.envelope) {
            CoreTimingCollector::countBytes(context, Layer::envelope, Direction::received,
                                            received.envelope->size());
            co_return LocalCoreFrame::fromBytes(*received.envelope);
        }
    }
}

asio::awaitable<LocalCoreFrame> CoreDirectConnection::request(const LocalCoreRequest& request,
                                                              const Uuid& id) {
    // Held until the exchange has ended, so the bodies below capture only `this`.
    const auto self = shared_from_this();
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const async::TaskContextPtr& caller = async::contextOf(executor);
    // The correlation is read only by timing: without a collector there is nothing to bind.
    async::TaskContextPtr context = caller;
    if (caller->collector)
        context = co_await requestContext(id);
    Bytes encoded =
        encodeCountedFrame(*context, LocalCoreFrame::forRequest(id, request.encodedBody()));
    auto exchange = [this, &encoded]() -> asio::awaitable<LocalCoreFrame> {
        const CoreSocketIO::Deadline deadline = deadlineAfter(options_.exchangeTimeout);
        // Sealing and writing share the write queue, so records go out in the order sealed.
        auto write = [this, &encoded, deadline]() { return writeRecords(encoded, deadline); };
        co_await stream_->onWriteQueue(write);
        co_return co_await readFrame(deadline);
    };
    if (!caller->collector)
        co_return co_await guarded(*caller, Queue::read, exchange);
    co_return co_await async::withContext(context, guarded(*context, Queue::read, exchange));
}

asio::awaitable<void> CoreDirectConnection::send(LocalCoreFrame frame) {
    const auto self = shared_from_this();
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const async::TaskContext& context = *async::contextOf(executor);
    Bytes encoded = encodeCountedFrame(context, frame);
    auto write = [this, &encoded, deadline = deadlineAfter(options_.exchangeTimeout)]() {
        return writeRecords(encoded, deadline);
    };
    co_await guarded(context, Queue::write, write);
}

asio::awaitable<LocalCoreFrame> CoreDirectConnection::receive() {
    const auto self = shared_from_this();
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto next = [this]() { return readFrame(std::nullopt); };
    co_return co_await guarded(*async::contextOf(executor), Queue::read, next);
}

void CoreDirectConnection::shutdown() noexcept {
    CoreRemoteClient* channel = client_.get();
    // The channel outlives the farewell: the stream's write queue runs before the drain.
    auto keep = shared_from_this();
    stream_->closeAfterSending([keep, channel]() { return framed(channel->makeCloseRecord()); },
                               options_.farewellTimeout);
}

asio::awaitable<void> CoreDirectConnection::close() {
    shutdown();
    co_await stream_->closeAndWait();
}

} // namespace pelko

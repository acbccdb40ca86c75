/*
 * Opens a relay connection to a host within a time limit. connect fetches the device's credential
 * and races establish against a timer; establish prepares one handshake record and sends it along
 * one of two routes. Without an invitation it goes through the pool's hub and the answer comes
 * from the inbox; with one, it goes by HTTP in pair, and the hub is asked for after the host's
 * answer has been checked. Both routes end with the client, session and inbox in a new connection,
 * and a handshake that fails after the hub has opened the session releases it first.
 */
#include "core-client/relay/core_relay_connector.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_hub.h"
#include "core-client/relay/core_relay_pool.h"
#include "core-client/relay/core_relay_socket.h"
#include "core/async/cancellation.h"
#include "core/async/first_of.h"
#include "core/bytes/byte_helpers.h"
#include "core/channel/core_remote_client.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/pelko_log.h"
#include "core/errors/noise_error.h"
#include "core/json/json_reader.h"
#include "core/relay/core_relay_connection_failure.h"
#include "core/relay/core_relay_egress.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <sodium.h>

namespace pelko {

namespace asio = async::asio;
using Layer = CoreTimingTrace::Layer;
using Direction = CoreTimingTrace::Direction;

namespace {

// 8 random bytes; the channel's records refuse an all-zero session id.
Bytes newSession() {
    Bytes session(8);
    do {
        randombytes_buf(session.data(), session.size());
    } while (std::all_of(session.begin(), session.end(), [](std::uint8_t b) { return b == 0; }));
    return session;
}

// The relay's error code in the body of a refused "pair"; nothing when the body says none.
std::optional<std::string> routingFailureCode(const Bytes& body) {
    // The code serves pair's retry alone, so an unreadable body means no retry.
    try {
        const auto root =
            json::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        return json::ObjectReader(root, "").optionalString("error");
    } catch (...) {
        // A body that is not the relay's JSON names no code: the status alone then decides.
        return std::nullopt;
    }
}

// Releases the session at the hub in a task of its own, which a cancelled caller cannot stop,
// and waits for it. The caller resets its cancellation state first: a cancelled coroutine's
// next co_await of a coroutine throws before that coroutine runs.
async::Awaitable<void> releaseAfterFailure(std::shared_ptr<CoreRelayHub> hub, Bytes session) {
    auto release = [hub, session]() { return hub->release(session); };
    auto task =
        async::spawnTask(co_await asio::this_coro::executor, async::emptyContext(), release);
    co_await task.ended();
    // The caller goes on to report its own failure; a failed release is only logged.
    if (const auto failure = task.failure())
        pelko_log::logFailure(pelko_log::relay(), "relay session release", failure);
}

} // namespace

// The credential is fetched before the race starts, so the time it takes does not count against
// connectTimeout.
async::Awaitable<std::shared_ptr<CoreFrameConnection>> CoreRelayConnector::connect() {
    CoreDeviceCredential credential =
        co_await credentials()->credential(host().credentialReference());
    co_await async::throwIfCancelled();
    // `credential` is captured by reference and lives in this coroutine's frame, while establish
    // takes its own copy of the key pair.
    auto establishing = [this,
                         &credential]() -> async::Awaitable<std::shared_ptr<CoreFrameConnection>> {
        co_return co_await establish(credential.keyPair);
    };
    auto timer = [clock = options_.clock, timeout = options_.connectTimeout]()
        -> async::Awaitable<std::shared_ptr<CoreFrameConnection>> {
        co_await clock->sleep(timeout);
        throw LocalCoreError::timedOut();
    };
    co_return co_await async::firstOf(establishing(), timer());
}

async::Awaitable<std::shared_ptr<CoreRelayConnection>>
CoreRelayConnector::establish(NoiseKeyPair keyPair) const {
    const CoreRelayHost& relayHost = host();
    const std::optional<CoreEnrollmentInvitation> invited = invitation();
    if (invited)
        invited->verify(relayHost, options_.clock->wallNow());
    // The same id must reach the client, the hub and the connection: the client is built with it,
    // and the hub is given it with each submit and release.
    const Bytes session = newSession();
    std::optional<CoreRemoteClient::Invitation> secret;
    if (invited)
        secret = CoreRemoteClient::Invitation{invited->invitationID(), invited->secret()};
    std::optional<CoreRemoteClient::PinnedGeneration> pinned;
    if (relayHost.trust())
        pinned = CoreRemoteClient::PinnedGeneration{relayHost.trust()->candidate.id,
                                                    relayHost.trust()->candidate.serial};
    auto client = std::make_shared<CoreRemoteClient>(
        ByteView(relayHost.endpoint().route()), keyPair.privateKey, relayHost.hostPublicKey(),
        relayHost.hostID().data(), session, std::move(secret), std::move(pinned));
    // Made once, before the route is chosen; either the hub or pair sends these bytes.
    const Bytes first = client->makeHandshakeRecord();
    const async::TaskContextPtr context = co_await async::currentContext();
    CoreTimingCollector::countBytes(*context, Layer::handshakeRecord, Direction::sent,
                                    first.size());
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<CoreRelayPool> pool =
        options_.pool ? options_.pool : CoreRelayPool::shared(executor);
    const Uuid reference = relayHost.credentialReference();

    auto handshake = [&]() -> async::Awaitable<CoreRelayPool::Opened> {
        if (!invited) {
            const std::optional<Bytes> saved = co_await credentials()->mailboxToken(reference);
            CoreRelayPool::Opened opened =
                co_await pool->hub(relayHost, keyPair.publicKey, saved, session, mode_);
            // A catch block cannot co_await, so the failure is kept and the session is released
            // after it.
            std::exception_ptr failure;
            try {
                co_await opened.hub->submit(first, session);
                const Bytes answer = co_await opened.inbox->next();
                const std::optional<Bytes> yielded = client->finishHandshake(answer);
                // Both sides are optionals: a saved token must come back unchanged, and with none
                // saved the answer must yield none. Saved A with yielded B, or nothing saved with
                // yielded B, ends in hostIdentityChanged.
                if (yielded != saved)
                    throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
                co_await async::throwIfCancelled();
                CoreTimingCollector::countBytes(*context, Layer::handshakeRecord,
                                                Direction::received, answer.size());
                co_return opened;
            } catch (...) {
                failure = async::normalizedError(std::current_exception());
            }
            co_await asio::this_coro::reset_cancellation_state();
            co_await releaseAfterFailure(opened.hub, session);
            std::rethrow_exception(failure);
        }
        // No hub holds the session yet, so failures from here to the pool call have nothing to
        // release.
        const Bytes body = co_await pair(first);
        const std::vector<Bytes> frames = CoreRelayEgress::frames(body);
        // One frame is the handshake answer alone, two add a flow record; no frames at all, or
        // three, are refused.
        if (frames.empty() || frames.size() > 2)
            throw NoiseError(NoiseError::Case::malformed);
        const std::optional<Bytes> yielded = client->finishHandshake(frames[0]);
        // Pairing has to yield a token, unlike the route above, where none is accepted if none was
        // saved.
        if (!yielded)
            throw NoiseError(NoiseError::Case::decryptionFailed);
        // The second frame is opened only now, since finishHandshake has to run on frames[0]
        // first. This branch always throws: busy becomes hostBusy, and another kind of flow
        // becomes malformed.
        if (frames.size() == 2) {
            // A flow record beside the answer: the host cannot take this device now.
            if (client->receive(frames[1]).flow.kind == CoreRemoteClient::Flow::Kind::busy)
                throw CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::hostBusy);
            throw NoiseError(NoiseError::Case::malformed);
        }
        // Saved before the hub is asked for, so that a later failure keeps the pairing.
        co_await credentials()->storeMailboxToken(*yielded, reference);
        CoreRelayPool::Opened opened =
            co_await pool->hub(relayHost, keyPair.publicKey, yielded, session, mode_);
        // throwIfCancelled would leave the session open at the hub, so the state is read by hand
        // and the session released before Cancelled is thrown.
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (async::cancellationRequested(state)) {
            co_await asio::this_coro::reset_cancellation_state();
            co_await releaseAfterFailure(opened.hub, session);
            throw Cancelled();
        }
        CoreTimingCollector::countBytes(*context, Layer::handshakeRecord, Direction::received,
                                        frames[0].size());
        co_return opened;
    };
    // The measured span covers the hub or HTTP work too, not just the cryptography.
    CoreRelayPool::Opened opened = co_await CoreTimingSpan::measureAsync(
        runtime_timing::Stage::encryptionHandshake, handshake());
    co_return std::make_shared<CoreRelayConnection>(executor, keyPair.publicKey, opened.hub,
                                                    session, opened.inbox, std::move(client),
                                                    options_.connection);
}

// Posts the handshake record to the relay and returns the body of a 200 answer. The HTTP object
// belongs to this call and is closed on success and on failure.
async::Awaitable<Bytes> CoreRelayConnector::pair(Bytes record) const {
    const std::optional<CoreEnrollmentInvitation> invited = invitation();
    // A missing invitation, or a secret of any length but 32 bytes, is refused before a request is
    // built.
    if (!invited || invited->secret().size() != 32)
        throw NoiseError(NoiseError::Case::malformed);
    CoreRelayHTTPRequest request;
    request.method = "POST";
    request.url = std::string(host().endpoint().callURL("pair").buffer());
    request.timeout = kPairTimeout;
    request.body = std::move(record);
    // Identity encoding asks for the body uncompressed, as the caller splits its bytes into frames
    // directly.
    request.headers = {
        {"Authorization",
         "Pelko-Pair " + coreBase64URLEncode(CoreRelayEgress::pairingKey(invited->secret()))},
        {"Content-Type", "application/octet-stream"},
        {"Accept-Encoding", "identity"}};
    auto http =
        std::make_shared<CoreRelayHTTP>(co_await asio::this_coro::executor, options_.pairing);
    std::exception_ptr failure;
    try {
        // At most three requests, each with the same record: a 403 with unknown-mailbox waits 100
        // ms after the first and 200 ms after the second, and a third such answer is thrown like
        // any other refusal.
        for (int retries = 0;; ++retries) {
            CoreRelayHTTPResponse response;
            std::exception_ptr transport;
            try {
                response = co_await http->request(request, kPairReplyLimit);
            } catch (...) {
                // Transport errors are not retried; they are converted and leave through the outer
                // catch, which lets http be closed.
                transport = relayTransportFailure(async::normalizedError(std::current_exception()));
            }
            if (transport)
                std::rethrow_exception(transport);
            if (response.status == 200) {
                http->close();
                co_return std::move(response.body);
            }
            if (response.status == 403 && retries < 2 &&
                routingFailureCode(response.body) == "unknown-mailbox") {
                co_await options_.clock->sleep(std::chrono::milliseconds(100 * (retries + 1)));
                continue;
            }
            throw CoreRelayConnectionFailure::fromResponse(
                response.status, response.body, response.retryAfter, options_.clock->wallNow(),
                coreUptimeMilliseconds(*options_.clock));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    http->close();
    std::rethrow_exception(failure);
}

} // namespace pelko

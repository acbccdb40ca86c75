/*
 * Wraps a websocket and its ping in four closures and turns what they throw into the engine's
 * errors. Send, receive and ping each start a free coroutine that holds the shared Websocket and
 * runs its work through judged(), which catches an error and throws what failure() makes of it.
 * failure() looks at the upgrade's answer first and falls back to relayTransportFailure(). Close
 * skips this path and cancels the task directly.
 */
#include "core-client/relay/core_relay_socket.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/async/clock.h"
#include "core/http/relay_http.h"
#include "core/relay/core_relay_connection_failure.h"

namespace pelko {

// `error` must not be null, since rethrowing a null exception pointer is undefined.
std::exception_ptr relayTransportFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoreRelayHTTPError& e) {
        using Case = CoreRelayHTTPErrorCase;
        switch (e.errorCase()) {
        case Case::closed:
            return std::make_exception_ptr(LocalCoreError::disconnected());
        case Case::tooLarge:
            return std::make_exception_ptr(LocalCoreError::invalidEnvelope());
        case Case::invalidURL:
            return error;
        case Case::connectionFailed:
        case Case::timedOut:
        case Case::badResponse:
            // A recorded cause decides, whichever of the three cases it is. Without one, timedOut
            // becomes connectionTimedOut, while connectionFailed and badResponse become
            // networkUnavailable.
            if (e.cause())
                return CoreRelayConnectionFailure::mapTransportError(e.cause());
            return std::make_exception_ptr(CoreRelayConnectionFailure(
                e.errorCase() == Case::timedOut
                    ? CoreRelayConnectionFailure::Case::connectionTimedOut
                    : CoreRelayConnectionFailure::Case::networkUnavailable));
        }
        return error;
    } catch (...) {
        return CoreRelayConnectionFailure::mapTransportError(async::normalizedError(error));
    }
}

CoreRelaySocket::Time CoreRelaySocket::Time::system() {
    return {[] { return async::SystemClock::shared().wallNow(); },
            [] { return coreUptimeMilliseconds(); }};
}

namespace {

struct Websocket {
    std::shared_ptr<CoreRelayWebSocket> task;
    std::shared_ptr<CoreRelayPing> ping;
    // Read when a refused upgrade is reported, not when the socket is made, so Retry-After is
    // judged from the time of that failure.
    CoreRelaySocket::Time time;

    // A refused upgrade outweighs whatever error it caused.
    std::exception_ptr failure(std::exception_ptr error) const {
        // Status 400 is the lowest that counts as a refusal; 399 or less, or no answer, leaves the
        // error to the transport mapping.
        if (auto answer = task->response(); answer && answer->status > 399) {
            return std::make_exception_ptr(CoreRelayConnectionFailure::fromResponse(
                answer->status, {}, answer->retryAfter, time.now(), time.uptimeMilliseconds()));
        }
        return relayTransportFailure(std::move(error));
    }

    template <class T> async::Awaitable<T> judged(async::Awaitable<T> work) const {
        std::exception_ptr error;
        try {
            co_return co_await std::move(work);
        } catch (...) {
            error = std::current_exception();
        }
        std::rethrow_exception(failure(std::move(error)));
    }
};

// Free coroutines own their socket, so a call outlives the closures that started it.
async::Awaitable<void> sendOn(std::shared_ptr<Websocket> socket, Bytes message) {
    co_await socket->judged(socket->task->send(std::move(message)));
}

async::Awaitable<Bytes> receiveOn(std::shared_ptr<Websocket> socket) {
    auto message = co_await socket->judged(socket->task->receive());
    // judged() covers only what receive() throws, so the error for a text message goes through
    // failure() here, where a refused upgrade still outweighs it.
    if (message.text)
        std::rethrow_exception(socket->failure(std::make_exception_ptr(
            CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::invalidBackendResponse))));
    co_return std::move(message.data);
}

async::Awaitable<void> pingOn(std::shared_ptr<Websocket> socket) {
    // A local of the coroutine, so it lives until the ping has ended.
    auto sender = [task = socket->task](CoreRelayPing::PongHandler pong) {
        task->sendPing(std::move(pong));
    };
    co_await socket->judged(socket->ping->send(sender));
}

} // namespace

CoreRelaySocket CoreRelaySocket::websocket(std::shared_ptr<CoreRelayWebSocket> task,
                                           std::shared_ptr<CoreRelayPing> ping, Time time) {
    // `task` is copied here because the close closure takes the original below.
    auto shared = std::make_shared<Websocket>(Websocket{task, std::move(ping), std::move(time)});
    return CoreRelaySocket{
        [shared](Bytes message) { return sendOn(shared, std::move(message)); },
        [shared] { return receiveOn(shared); },
        [shared] { return pingOn(shared); },
        [task = std::move(task)] { task->cancel(); },
    };
}

} // namespace pelko

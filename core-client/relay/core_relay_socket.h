#pragma once

// The transport-neutral websocket face of a relay hub, and the failures of the relay transport
// in the engine's words: a closed client or socket is LocalCoreError disconnected, a body or
// message past its limit invalidEnvelope, network and TLS errors the relay failure of their
// kind. A websocket whose upgrade the relay refused (status 400 or above) fails every call with
// the relay failure of that answer and its Retry-After value instead.
//
//   auto [task, ping] = http.openWebSocket(request);
//   CoreRelaySocket socket = CoreRelaySocket::websocket(task, ping);
//   co_await socket.send(frame);
//   Bytes message = co_await socket.receive();   // a text message: invalidBackendResponse

#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/http/relay_ping.h"
#include "core/http/relay_websocket.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace pelko {

// The error a failure of the relay transport is thrown as; cancellation and errors of other
// kinds come back unchanged.
std::exception_ptr relayTransportFailure(std::exception_ptr error);

struct CoreRelaySocket {
    std::function<async::Awaitable<void>(Bytes)> send;
    std::function<async::Awaitable<Bytes>()> receive;
    std::function<async::Awaitable<void>()> ping;
    std::function<void()> close;

    // The date and uptime a refused upgrade's Retry-After is judged against.
    struct Time {
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<std::uint64_t()> uptimeMilliseconds;
        static Time system();
    };

    static CoreRelaySocket websocket(std::shared_ptr<CoreRelayWebSocket> task,
                                     std::shared_ptr<CoreRelayPing> ping,
                                     Time time = Time::system());
};

} // namespace pelko

#pragma once

// One websocket of the relay client, opened at once and connected by a task of the client's
// own: sends wait for the upgrade, messages are read all the time (so that pongs are seen) and
// kept until received. Messages are capped at 1,048,577 bytes (1 MiB and the kind byte).
//
//   auto [socket, ping] = http.openWebSocket(request);   // `closed` once the client closed
//   co_await socket->send(frame);
//   CoreRelayWebSocket::Message m = co_await socket->receive();
//   co_await ping->send([socket](auto pong) { socket->sendPing(std::move(pong)); });
//   socket->cancel();
//
// When the socket ends, its ping record fails with the socket's error (`closed` when it ended
// without one). A refused upgrade keeps the relay's answer for the caller to judge.

#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/http/relay_http.h"
#include "core/http/relay_ping.h"

#include <exception>
#include <memory>
#include <optional>

namespace pelko {

class CoreRelayWebSocket {
  public:
    static constexpr std::size_t kMaxMessage = 1'048'577;

    struct Message {
        bool text = false;
        Bytes data;
    };

    virtual ~CoreRelayWebSocket() = default;

    // One binary message.
    virtual async::Awaitable<void> send(Bytes message) = 0;
    // The next message; the socket's error once it has ended and nothing is left. One receiver
    // at a time.
    virtual async::Awaitable<Message> receive() = 0;
    // Sends a ping; `pong` is called once, when its pong arrives or the socket ends.
    virtual void sendPing(CoreRelayPing::PongHandler pong) = 0;
    // Ends the socket; waiting calls get pelko::Cancelled.
    virtual void cancel() = 0;
    // The answer to the upgrade when it was not a websocket (status, headers, no body).
    virtual std::optional<CoreRelayHTTPResponse> response() const = 0;
};

} // namespace pelko

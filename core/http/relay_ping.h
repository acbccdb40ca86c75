#pragma once

// The one ping of a relay websocket that may await its pong. A second ping while one waits is
// refused with `closed`; once the socket has failed, every ping, the waiting one included, gets
// that first failure, and a pong that comes late is ignored.
//
//   co_await ping->send([socket](auto pong) { socket->sendPing(std::move(pong)); });
//   ping->fail(std::make_exception_ptr(error));   // the socket ended

#include "core/async/completion.h"
#include "core/async/task_context.h"
#include "core/base/uuid.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace pelko {

class CoreRelayPing : public std::enable_shared_from_this<CoreRelayPing> {
  public:
    // Called once: with nothing when the ping's pong arrived, else with why it did not.
    using PongHandler = std::function<void(std::exception_ptr)>;
    // Sends one ping on the socket and hands it the pong handler.
    using Sender = std::function<void(PongHandler)>;

    static std::shared_ptr<CoreRelayPing> make() {
        return std::shared_ptr<CoreRelayPing>(new CoreRelayPing());
    }
    CoreRelayPing(const CoreRelayPing&) = delete;
    CoreRelayPing& operator=(const CoreRelayPing&) = delete;
    ~CoreRelayPing();

    // Returns when the pong arrives. A cancelled caller gets pelko::Cancelled and its pong, should
    // it come, is ignored; the next ping may start.
    async::Awaitable<void> send(Sender sender);
    // The first failure stays; the waiting ping gets it.
    void fail(std::exception_ptr error);

    bool isWaiting() const;
    bool hasFailed() const;

  private:
    using Waiter = std::unique_ptr<async::detail::Completion<std::monostate>>;

    CoreRelayPing() = default;
    // The refusal of a new ping, or nothing when `id` is now the one awaiting its pong.
    std::exception_ptr begin(const Uuid& id, Waiter& waiter);
    void pong(const Uuid& id, std::exception_ptr error);

    mutable std::mutex lock_;
    std::exception_ptr failure_;
    std::optional<Uuid> current_;
    Waiter waiter_;
};

} // namespace pelko

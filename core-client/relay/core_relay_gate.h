#pragma once

// Lets one caller at a time through: a relay connection has one for its reads and one for its
// writes. Callers that find it taken wait in arrival order; closing refuses every new caller and
// sends the waiting ones away, while the one inside keeps the gate until it leaves.
//
//   co_await gate->acquire(); // disconnected when closed, invalidEnvelope beyond 32 waiting
//   ...
//   gate->release();         // passes the gate straight to the oldest waiter

#include "core/async/completion.h"
#include "core/async/task_context.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace pelko {

class CoreRelayGate : public std::enable_shared_from_this<CoreRelayGate> {
  public:
    static constexpr std::size_t kMaxWaiting = 32;

    static std::shared_ptr<CoreRelayGate> make() {
        return std::shared_ptr<CoreRelayGate>(new CoreRelayGate());
    }
    CoreRelayGate(const CoreRelayGate&) = delete;
    CoreRelayGate& operator=(const CoreRelayGate&) = delete;
    ~CoreRelayGate();

    // A cancelled waiter leaves the queue with pelko::Cancelled; the others keep their places.
    async::Awaitable<void> acquire();
    void release();
    void close();

    bool isClosed() const;
    bool isOccupied() const;
    std::size_t waitingCount() const;

  private:
    using Waiter = std::unique_ptr<async::detail::Completion<std::monostate>>;

    CoreRelayGate() = default;
    void admit(Waiter waiter, const std::shared_ptr<std::uint64_t>& ticket);
    void withdraw(const std::shared_ptr<std::uint64_t>& ticket);

    mutable std::mutex lock_;
    bool occupied_ = false;
    bool closed_ = false;
    // Tickets are written and read under the lock.
    std::uint64_t nextTicket_ = 0;
    // Keyed by arrival, so the map's order is the queue's.
    std::map<std::uint64_t, Waiter> waiting_;
};

} // namespace pelko

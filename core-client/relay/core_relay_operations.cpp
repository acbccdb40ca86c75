#include "core-client/relay/core_relay_operations.h"

#include "core-client/protocol_error/local_core_error.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelko {

namespace asio = async::asio;

CoreRelayOperations::~CoreRelayOperations() {
    for (auto& waiter : waiters_)
        waiter->complete(nullptr, {});
}

Uuid CoreRelayOperations::begin() {
    std::lock_guard guard(lock_);
    if (closed_)
        throw LocalCoreError::disconnected();
    Uuid id = Uuid::random();
    active_.emplace(id, Entry{});
    return id;
}

bool CoreRelayOperations::setCancel(const Uuid& id, std::function<void()> cancel) {
    std::lock_guard guard(lock_);
    auto found = active_.find(id);
    if (found != active_.end())
        found->second.cancel = std::move(cancel);
    return !closed_;
}

void CoreRelayOperations::finish(const Uuid& id) {
    std::vector<Waiter> taken;
    {
        std::lock_guard guard(lock_);
        active_.erase(id);
        if (active_.empty())
            taken.swap(waiters_);
    }
    for (auto& waiter : taken)
        waiter->complete(nullptr, {});
}

void CoreRelayOperations::close() {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        for (const auto& [id, entry] : active_) {
            if (entry.cancel)
                actions.push_back(entry.cancel);
        }
    }
    for (const auto& action : actions)
        action();
}

void CoreRelayOperations::waitOrResume(Waiter waiter) {
    {
        std::lock_guard guard(lock_);
        if (!active_.empty()) {
            waiters_.push_back(std::move(waiter));
            return;
        }
    }
    waiter->complete(nullptr, {});
}

async::Awaitable<void> CoreRelayOperations::waitUntilIdle() {
    auto self = shared_from_this();
    auto initiate = [self](auto handler) {
        // Never failed, and not cancellable: the slot is left alone.
        self->waitOrResume(async::detail::makeCompletion<std::monostate>(std::move(handler)));
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                  void(std::exception_ptr, std::monostate)>(initiate,
                                                                            asio::use_awaitable);
}

bool CoreRelayOperations::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

std::size_t CoreRelayOperations::activeCount() const {
    std::lock_guard guard(lock_);
    return active_.size();
}

} // namespace pelko

#include "core-client/relay/core_relay_gate.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/base/error.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelko {

namespace asio = async::asio;

CoreRelayGate::~CoreRelayGate() {
    for (auto& [ticket, waiter] : waiting_)
        waiter->complete(std::make_exception_ptr(LocalCoreError::disconnected()), {});
}

void CoreRelayGate::admit(Waiter waiter, const std::shared_ptr<std::uint64_t>& ticket) {
    std::exception_ptr error;
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            error = std::make_exception_ptr(LocalCoreError::disconnected());
        } else if (!occupied_) {
            occupied_ = true;
        } else if (waiting_.size() < kMaxWaiting) {
            *ticket = nextTicket_++;
            waiting_.emplace(*ticket, std::move(waiter));
            return;
        } else {
            error = std::make_exception_ptr(LocalCoreError::invalidEnvelope());
        }
    }
    waiter->complete(std::move(error), {});
}

void CoreRelayGate::withdraw(const std::shared_ptr<std::uint64_t>& ticket) {
    Waiter waiter;
    {
        std::lock_guard guard(lock_);
        auto found = waiting_.find(*ticket);
        if (found == waiting_.end())
            return; // already let in or sent away
        waiter = std::move(found->second);
        waiting_.erase(found);
    }
    waiter->complete(std::make_exception_ptr(Cancelled()), {});
}

async::Awaitable<void> CoreRelayGate::acquire() {
    auto self = shared_from_this();
    auto initiate = [self](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Unset until the caller is queued; a cancellation before that finds nothing to take.
        auto ticket = std::make_shared<std::uint64_t>(~std::uint64_t{0});
        if (slot.is_connected()) {
            slot.assign(
                [weak = std::weak_ptr<CoreRelayGate>(self), ticket](asio::cancellation_type) {
                    if (auto gate = weak.lock())
                        gate->withdraw(ticket);
                });
        }
        self->admit(async::detail::makeCompletion<std::monostate>(std::move(handler)), ticket);
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                  void(std::exception_ptr, std::monostate)>(initiate,
                                                                            asio::use_awaitable);
}

void CoreRelayGate::release() {
    Waiter next;
    {
        std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            occupied_ = false;
            return;
        }
        auto oldest = waiting_.begin();
        next = std::move(oldest->second);
        waiting_.erase(oldest);
    }
    // The gate stays occupied: it passes to this caller.
    next->complete(nullptr, {});
}

void CoreRelayGate::close() {
    std::map<std::uint64_t, Waiter> taken;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        taken.swap(waiting_);
    }
    for (auto& [ticket, waiter] : taken)
        waiter->complete(std::make_exception_ptr(LocalCoreError::disconnected()), {});
}

bool CoreRelayGate::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

bool CoreRelayGate::isOccupied() const {
    std::lock_guard guard(lock_);
    return occupied_;
}

std::size_t CoreRelayGate::waitingCount() const {
    std::lock_guard guard(lock_);
    return waiting_.size();
}

} // namespace pelko

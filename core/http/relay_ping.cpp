/*
 * Turns a ping and its pong into one awaitable call. send() registers a completion under a random
 * id through begin, then lets the sender put the ping on the wire; a pong, a cancellation or fail
 * takes the completion out under the lock and answers it, and whichever comes first wins.
 */
#include "core/http/relay_ping.h"

#include "core/base/error.h"
#include "core/http/relay_http.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelko {

namespace asio = async::asio;

// No lock is needed: with the last owner gone, the handlers' weak pointers can no longer reach
// this object.
CoreRelayPing::~CoreRelayPing() {
    if (waiter_)
        waiter_->complete(
            std::make_exception_ptr(CoreRelayHTTPError(CoreRelayHTTPErrorCase::closed)), {});
}

std::exception_ptr CoreRelayPing::begin(const Uuid& id, Waiter& waiter) {
    std::lock_guard guard(lock_);
    // The waiter is moved only on success; when refused it stays with send(), which completes it.
    if (failure_)
        return failure_;
    if (current_)
        return std::make_exception_ptr(CoreRelayHTTPError(CoreRelayHTTPErrorCase::closed));
    current_ = id;
    waiter_ = std::move(waiter);
    return nullptr;
}

void CoreRelayPing::pong(const Uuid& id, std::exception_ptr error) {
    Waiter taken;
    {
        std::lock_guard guard(lock_);
        // An empty current_ differs from any id, so past this test waiter_ is set: the two change
        // together under the lock.
        if (current_ != id)
            return; // the pong of a ping that already failed
        current_.reset();
        taken = std::move(waiter_);
    }
    // Completed outside the lock, which is not recursive: resumed code may ping again.
    taken->complete(std::move(error), {});
}

void CoreRelayPing::fail(std::exception_ptr error) {
    Waiter taken;
    {
        std::lock_guard guard(lock_);
        if (failure_)
            return;
        failure_ = error;
        current_.reset();
        taken = std::move(waiter_);
    }
    if (taken)
        taken->complete(std::move(error), {});
}

async::Awaitable<void> CoreRelayPing::send(Sender sender) {
    auto self = shared_from_this();
    auto initiate = [self, sender = std::move(sender)](auto handler) {
        const Uuid id = Uuid::random();
        // Read first, because the next line moves the handler away.
        auto slot = asio::get_associated_cancellation_slot(handler);
        Waiter waiter = async::detail::makeCompletion<std::monostate>(std::move(handler));
        if (auto refusal = self->begin(id, waiter)) {
            waiter->complete(std::move(refusal), {});
            return;
        }
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<CoreRelayPing>(self), id](asio::cancellation_type) {
                if (auto ping = weak.lock())
                    ping->pong(id, std::make_exception_ptr(Cancelled()));
            });
        }
        sender([weak = std::weak_ptr<CoreRelayPing>(self), id](std::exception_ptr error) {
            if (auto ping = weak.lock())
                ping->pong(id, std::move(error));
        });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                  void(std::exception_ptr, std::monostate)>(initiate,
                                                                            asio::use_awaitable);
}

bool CoreRelayPing::isWaiting() const {
    std::lock_guard guard(lock_);
    return current_.has_value();
}

bool CoreRelayPing::hasFailed() const {
    std::lock_guard guard(lock_);
    return failure_ != nullptr;
}

} // namespace pelko

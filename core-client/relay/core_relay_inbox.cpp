/*
 * Passes received frames to a single reader, straight into its waiting completion or through a
 * bounded queue. next() wraps the reader's handler and gives it to takeOrWait, which answers at
 * once from the failure or the queue, or else parks it in waiter_, where push() or fail() picks it
 * up. It is parked only when no frame is queued, so a waiter and queued frames never exist
 * together.
 */
#include "core-client/relay/core_relay_inbox.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/base/error.h"
#include "core/relay/core_relay_connection_failure.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelko {

namespace asio = async::asio;

CoreRelayInbox::CoreRelayInbox()
    : failure_(std::make_exception_ptr(LocalCoreError::disconnected())) {}

CoreRelayInbox::~CoreRelayInbox() {
    if (waiter_)
        waiter_->complete(std::make_exception_ptr(LocalCoreError::disconnected()), {});
}

void CoreRelayInbox::push(Bytes frame) {
    Waiter waiter;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        if (waiter_) {
            waiter = std::move(waiter_);
        } else {
            const auto size = static_cast<std::int64_t>(frame.size());
            // With 4,194,000 bytes queued a frame of 304 still fits and one of 305 throws; a 65th
            // frame throws whatever its size. The throw leaves the queue as it was and the inbox
            // open. A frame handed to a waiting reader is not measured at all.
            if (frames_.size() >= kMaxFrames || bytes_ + size > kMaxBytes)
                throw CoreRelayConnectionFailure(
                    CoreRelayConnectionFailure::Case::receiveBufferFull);
            bytes_ += size;
            frames_.push_back(std::move(frame));
            return;
        }
    }
    waiter->complete(nullptr, std::move(frame));
}

void CoreRelayInbox::takeOrWait(Waiter waiter) {
    std::exception_ptr error;
    Bytes frame;
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            error = failure_;
        } else if (!frames_.empty()) {
            frame = std::move(frames_.front());
            frames_.pop_front();
            bytes_ -= static_cast<std::int64_t>(frame.size());
        } else if (waiter_) {
            // Only the second reader is refused; the first stays parked.
            error = std::make_exception_ptr(LocalCoreError::invalidEnvelope());
        } else {
            waiter_ = std::move(waiter);
            return;
        }
    }
    waiter->complete(std::move(error), std::move(frame));
}

async::Awaitable<Bytes> CoreRelayInbox::next() {
    // Keeps the inbox alive while the reader waits, since the cancellation below refers to it only
    // weakly.
    auto self = shared_from_this();
    auto initiate = [self](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            // A cancelled reader closes the inbox, which resumes it with `disconnected`.
            slot.assign([weak = std::weak_ptr<CoreRelayInbox>(self)](asio::cancellation_type) {
                if (auto inbox = weak.lock())
                    inbox->close();
            });
        }
        self->takeOrWait(async::detail::makeCompletion<Bytes>(std::move(handler)));
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                            void(std::exception_ptr, Bytes)>(initiate,
                                                                             asio::use_awaitable);
}

void CoreRelayInbox::fail(std::exception_ptr error) {
    Waiter waiter;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        closed_ = true;
        // Copied, since takeOrWait gives the same error to each later reader, while the waiter
        // gets the original.
        failure_ = error;
        frames_.clear();
        bytes_ = 0;
        waiter = std::move(waiter_);
    }
    if (waiter)
        waiter->complete(std::move(error), {});
}

void CoreRelayInbox::close() {
    fail(std::make_exception_ptr(LocalCoreError::disconnected()));
}

bool CoreRelayInbox::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

// Each getter locks on its own, so two calls in a row may describe different moments.
std::size_t CoreRelayInbox::queuedFrames() const {
    std::lock_guard guard(lock_);
    return frames_.size();
}

std::int64_t CoreRelayInbox::queuedBytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

bool CoreRelayInbox::hasWaiter() const {
    std::lock_guard guard(lock_);
    return waiter_ != nullptr;
}

} // namespace pelko

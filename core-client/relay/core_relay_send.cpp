#include "core-client/relay/core_relay_send.h"

#include "core/async/cancellation.h"

#include <boost/asio/bind_cancellation_slot.hpp>

namespace pelko {

using Stage = runtime_timing::Stage;
using Outcome = runtime_timing::Outcome;

std::shared_ptr<CoreRelaySend> CoreRelaySend::make(Bytes session, Bytes frame,
                                                   const async::TaskContext& context) {
    std::shared_ptr<CoreRelaySend> send(new CoreRelaySend());
    send->session_ = std::move(session);
    send->frame_ = std::move(frame);
    send->collector_ = context.collector;
    send->operation_ = context.operation;
    send->correlation_ = context.correlation;
    send->queued_ = CoreTimingSpan::begin(context, Stage::carrierQueue);
    return send;
}

void CoreRelaySend::admit() {
    std::lock_guard guard(cancellation_.lock);
    admitHeld();
}

void CoreRelaySend::admitHeld() {
    cancellation_.admitted = true;
    if (queued_)
        queued_->record(Outcome::success);
    if (collector_ && !submitted_) {
        submitted_.emplace(collector_, operation_, Stage::carrierSubmit, correlation_,
                           *async::emptyContext());
    }
}

void CoreRelaySend::finish(std::exception_ptr error) {
    const Outcome outcome = !error                         ? Outcome::success
                            : async::isCancellation(error) ? Outcome::cancelled
                                                           : Outcome::failure;
    // A span that ended already keeps its first outcome.
    if (queued_)
        queued_->record(outcome);
    if (submitted_)
        submitted_->record(outcome);
    if (error)
        continuation_.fail(std::move(error));
    else
        continuation_.resume(true);
}

void CoreRelaySend::unlockAll(const std::vector<std::shared_ptr<CoreRelaySend>>& sends) {
    for (auto send = sends.rbegin(); send != sends.rend(); ++send)
        (*send)->cancellation_.lock.unlock();
}

async::Awaitable<void> CoreRelaySend::wait() {
    co_await continuation_.wait();
}

async::Awaitable<void> CoreRelaySend::waitAsWriter(std::shared_ptr<CoreRelaySend> send,
                                                   std::function<void()> onCancel) {
    namespace asio = async::asio;
    auto initiate = [send, onCancel = std::move(onCancel)](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign(
                [weak = std::weak_ptr<CoreRelaySend>(send), onCancel](asio::cancellation_type) {
                    auto held = weak.lock();
                    if (!held)
                        return;
                    {
                        std::lock_guard guard(held->cancellation_.lock);
                        if (held->cancellation_.cancelled)
                            return;
                        held->cancellation_.cancelled = true;
                    }
                    onCancel();
                });
        }
        // The outcome alone resumes the writer: its wait carries no cancellation.
        send->continuation_.wait(
            asio::bind_cancellation_slot(asio::cancellation_slot(), std::move(handler)));
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, bool)>(
        initiate, asio::use_awaitable);
}

} // namespace pelko

/*
 * Carries a frame's outcome to the waiting sender, whichever of the two arrives first. finish()
 * and keepWriter() meet under outcomeLock_: the later one finds what the earlier one left and
 * completes the writer. A second lock, in the cancellation state, guards admission. The timing
 * spans follow the send from queue() through admit() to finish().
 */
#include "core-client/relay/core_relay_send.h"

#include "core/async/cancellation.h"

namespace pelko {

using Stage = runtime_timing::Stage;
using Outcome = runtime_timing::Outcome;

std::shared_ptr<CoreRelaySend> CoreRelaySend::make(Bytes session, Bytes frame,
                                                   const async::TaskContext& context) {
    auto send = prepare(std::move(session), std::move(frame));
    send->queue(context);
    return send;
}

std::shared_ptr<CoreRelaySend> CoreRelaySend::prepare(Bytes session, Bytes frame) {
    std::shared_ptr<CoreRelaySend> send(new CoreRelaySend());
    send->session_ = std::move(session);
    send->frame_ = std::move(frame);
    return send;
}

void CoreRelaySend::queue(const async::TaskContext& context) {
    collector_ = context.collector;
    operation_ = context.operation;
    correlation_ = context.correlation;
    queued_ = CoreTimingSpan::begin(context, Stage::carrierQueue);
}

void CoreRelaySend::admit() {
    std::lock_guard guard(cancellation_.lock);
    admitHeld();
}

void CoreRelaySend::admitHeld() {
    cancellation_.admitted = true;
    if (queued_)
        queued_->record(Outcome::success);
    // collector_ is null until queue() sets it, so an untimed send starts no span, and the
    // submitted_ check keeps a repeated call from restarting one.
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
    // A send that fails after admission had its queued span recorded as a success by admitHeld(),
    // so its failure shows only in this span.
    if (submitted_)
        submitted_->record(outcome);
    std::unique_ptr<async::detail::Completion<bool>> writer;
    {
        std::lock_guard guard(outcomeLock_);
        if (finished_)
            return;
        finished_ = true;
        outcome_ = error;
        writer = std::move(writer_);
    }
    // Completed after the lock is released, so nothing the sender does on resuming runs under it.
    if (writer)
        writer->complete(std::move(error), true);
}

// finish() moves the writer out, so a finished send has none left here and is not completed twice.
CoreRelaySend::~CoreRelaySend() {
    if (writer_)
        writer_->complete(std::make_exception_ptr(Cancelled()), false);
}

void CoreRelaySend::keepWriter(std::unique_ptr<async::detail::Completion<bool>> writer) {
    std::exception_ptr outcome;
    {
        std::lock_guard guard(outcomeLock_);
        if (!finished_) {
            writer_ = std::move(writer);
            return;
        }
        outcome = outcome_;
    }
    writer->complete(std::move(outcome), true);
}

// The calling thread must hold each of these locks.
void CoreRelaySend::unlockAll(const std::vector<std::shared_ptr<CoreRelaySend>>& sends) {
    for (auto send = sends.rbegin(); send != sends.rend(); ++send)
        (*send)->cancellation_.lock.unlock();
}

async::Awaitable<void> CoreRelaySend::wait() {
    auto initiate = [this](auto handler) { addWriter(std::move(handler)); };
    co_await async::asio::async_initiate<const async::asio::use_awaitable_t<>,
                                         void(std::exception_ptr, bool)>(
        initiate, async::asio::use_awaitable);
}

} // namespace pelko

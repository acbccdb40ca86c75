// The hub's sending: frames queued as egress tickets, one sender task that plans batches, each
// batch one request body, and the writers of a batch completed together.
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_hub.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/core_timing_collector.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <limits>

namespace pelko {

namespace asio = async::asio;
using async::Awaitable;
using Action = CoreRelayEgress::Action;
using Ticket = CoreRelayEgress::Ticket;

namespace {

std::exception_ptr cancelled() {
    return std::make_exception_ptr(Cancelled());
}

// Takes the send's lock itself, so it is for callers that do not hold it; takeBatch runs with the
// locks held and reads the flags directly.
bool admittedOf(CoreRelaySend& send) {
    std::lock_guard guard(send.cancellation().lock);
    return send.cancellation().admitted;
}

bool cancelledOf(CoreRelaySend& send) {
    std::lock_guard guard(send.cancellation().lock);
    return send.cancellation().cancelled;
}

} // namespace

CoreRelayEgress& CoreRelayHub::ensureEgress() {
    if (!egress_)
        egress_ = std::make_unique<CoreRelayEgress>(0, mode_ == CoreRelayMode::http
                                                           ? CoreRelayEgress::Mode::http
                                                           : CoreRelayEgress::Mode::websocket);
    return *egress_;
}

Awaitable<void> CoreRelayHub::submit(Bytes frame, Bytes session) {
    // The writer hands its frame to the hub and waits for the outcome in one step: one hand-off
    // to the hub's strand, where the frame is queued and the writer's handler kept, and the
    // outcome posted straight back to the writer's executor. A cancellation does not end the
    // wait: it marks the send cancelled and, once the frame is queued, reaches the hub through a
    // task of its own; the writer still gets the send's outcome. A writer that cannot be
    // cancelled needs no way for its cancellation to reach the hub.
    auto send = CoreRelaySend::prepare(std::move(session), std::move(frame));
    // The writer keeps the hub while its frame is out, as it does while queueing it.
    const std::shared_ptr<CoreRelayHub> keep = shared_from_this();
    auto initiate = [&keep, &send](auto handler) {
        if (auto slot = asio::get_associated_cancellation_slot(handler); slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<CoreRelayHub>(keep),
                         held = std::weak_ptr<CoreRelaySend>(send)](asio::cancellation_type) {
                auto cancelled = held.lock();
                if (!cancelled)
                    return;
                bool queued = false;
                {
                    // Setting the mark and reading `queued` under one lock pairs with
                    // queueSubmission, which reads the mark and sets `queued` under the same lock.
                    // Whichever comes first, the other side sees it: the cancellation is either
                    // noticed while queueing or passed on by the task below.
                    std::lock_guard guard(cancelled->cancellation().lock);
                    if (cancelled->cancellation().cancelled)
                        return;
                    cancelled->cancellation().cancelled = true;
                    queued = cancelled->cancellation().queued;
                }
                // Not queued yet: the hub sees the mark as it queues the frame.
                auto hub = weak.lock();
                if (!queued || !hub)
                    return;
                auto cancel = [weak, held]() -> Awaitable<void> {
                    auto hub = weak.lock();
                    auto send = held.lock();
                    if (hub && send)
                        hub->cancelSubmission(send);
                    co_return;
                };
                // `queued` is set before the ticket is in outgoing_, but this task runs on the
                // strand and so only after queueSubmission has returned. cancelSubmission then
                // finds the entry, unless the send has already ended.
                startTaskOn(hub->strand(), hub->liveTasks_, std::move(cancel));
            });
        }
        const asio::any_io_executor caller = asio::get_associated_executor(handler);
        async::TaskContextPtr context = async::contextOf(caller);
        // Counts as work of the writer's executor until the send holds the handler.
        asio::any_io_executor work =
            asio::prefer(caller, asio::execution::outstanding_work.tracked);
        asio::post(keep->strand(),
                   [hub = keep, send = send, context = std::move(context), work = std::move(work),
                    handler = std::move(handler)]() mutable {
                       // The handler must be in the send before queueSubmission runs, because a
                       // refused frame is finished right there.
                       send->addWriter(std::move(handler));
                       work = asio::any_io_executor();
                       hub->queueSubmission(send, *context);
                   });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, bool)>(
        initiate, asio::use_awaitable);
}

void CoreRelayHub::queueSubmission(const std::shared_ptr<CoreRelaySend>& send,
                                   const async::TaskContext& context) {
    assertOnStrand();
    bool cancelled = false;
    {
        std::lock_guard guard(send->cancellation().lock);
        cancelled = send->cancellation().cancelled;
        send->cancellation().queued = !cancelled;
    }
    try {
        // A throw from any step in this try goes to the writer as its outcome, and the sender is
        // not started for it. A cancellation that comes after such a refusal finds no entry in
        // outgoing_ and changes nothing.
        requireChannel(send->session(), cancelled);
        const Ticket ticket = ensureEgress().enqueue(send->session(), send->frame());
        send->queue(context);
        outgoing_.emplace(ticket, send);
    } catch (...) {
        send->finish(std::current_exception());
        return;
    }
    startSender();
}

void CoreRelayHub::startSender() {
    if (sender_ || isClosed() || outgoing_.empty())
        return;
    const std::uint64_t generation = ++senderGeneration_;
    auto run = [weak = weak_from_this(), generation]() -> Awaitable<void> {
        co_await senderLoop(weak);
        // Only the latest sender clears sender_. If sender 1 ends after sender 2 was started, it
        // finds the generation at 2 and leaves its successor's handle in place.
        if (auto hub = weak.lock(); hub && hub->senderGeneration_ == generation)
            hub->sender_.reset();
    };
    sender_ = startTask(std::move(run));
}

Awaitable<void> CoreRelayHub::senderLoop(Weak weak) {
    while (true) {
        std::optional<std::pair<async::TaskHandle<void>, bool>> next;
        {
            // The hub is held only for a planning step, not across the wait below, so a waiting
            // sender does not keep it alive; when it is gone, the loop ends.
            auto hub = weak.lock();
            if (!hub)
                co_return;
            next = hub->senderStep();
        }
        if (!next)
            co_return;
        std::exception_ptr error;
        try {
            co_await next->first.result();
        } catch (...) {
            error = std::current_exception();
        }
        auto hub = weak.lock();
        if (!hub)
            co_return;
        hub->senderWoke(error, next->second);
    }
}

// Gives the task to wait for and whether that wait is pacing, after which senderWoke dispatches,
// or a deadline, after which the sender only plans again. No value ends the sender. Planning here
// passes false and expects no Action::send; takeBatch plans a second time to take the batch.
std::optional<std::pair<async::TaskHandle<void>, bool>> CoreRelayHub::senderStep() {
    assertOnStrand();
    while (!isClosed() && !outgoing_.empty()) {
        try {
            const std::uint64_t now = egressClock_.elapsedNanoseconds();
            const CoreRelayEgress::Plan plan = ensureEgress().plan(now, false);
            switch (plan.action) {
            // Nothing can go out now, so the sender ends instead of polling. The next queued frame
            // or finished batch starts a new one through startSender.
            case Action::idle:
            case Action::blocked:
                return std::nullopt;
            case Action::wait: {
                // The deadline is unsigned, and one above 9,223,372,036,854,775,807 would not fit
                // a signed 64-bit count. It is refused before instantOf gets it, and the catch
                // below turns the throw into a failure of the hub.
                if (plan.deadline >
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    throw LocalCoreError::invalidEnvelope();
                auto waiting = [wait = waitUntil_, instant = instantOf(plan.deadline)]() {
                    return wait(instant);
                };
                sendWait_ = startTask(std::move(waiting));
                return std::make_pair(*sendWait_, false);
            }
            case Action::ready:
                if (mode_ == CoreRelayMode::websocket) {
                    dispatchBatch();
                    // Goes round the while loop, not the switch: over a websocket batch follows
                    // batch until the plan says something other than ready.
                    continue;
                } else {
                    // Over HTTP the batch is not taken yet. Frames queued or cancelled during the
                    // pacing still count, since senderWoke dispatches only when the pacing has
                    // ended.
                    auto pacing = [weak = weak_from_this()]() { return pace(weak); };
                    sendWait_ = startTask(std::move(pacing));
                    return std::make_pair(*sendWait_, true);
                }
            case Action::send:
                throw LocalCoreError::invalidEnvelope();
            }
        } catch (...) {
            failNow(relayTransportFailure(std::current_exception()));
        }
    }
    return std::nullopt;
}

void CoreRelayHub::senderWoke(std::exception_ptr error, bool paced) {
    assertOnStrand();
    sendWait_.reset();
    if (error) {
        // A cancelled wait is a wake-up: the sender plans again.
        if (!async::isCancellation(error))
            failNow(relayTransportFailure(error));
        return;
    }
    if (!paced || isClosed())
        return;
    try {
        dispatchBatch();
    } catch (...) {
        failNow(relayTransportFailure(std::current_exception()));
    }
}

void CoreRelayHub::dispatchBatch() {
    // These references keep each send alive while its lock is held: takeBatch erases withdrawn
    // sends from outgoing_ before unlockAll has released them.
    std::vector<std::shared_ptr<CoreRelaySend>> sends;
    for (auto& [ticket, send] : outgoing_)
        sends.push_back(send);
    // Ascending ticket order, released in reverse: cancelled-while-queued and admitted exclude
    // each other for every send.
    for (auto& send : sends)
        send->cancellation().lock.lock();
    std::vector<std::shared_ptr<CoreRelaySend>> withdrawn;
    CoreRelayEgress::Plan plan;
    std::exception_ptr error;
    try {
        plan = takeBatch(withdrawn);
    } catch (...) {
        // The error is held back until the locks are released and the withdrawn writers have their
        // outcome; thrown at once, it would skip both.
        error = std::current_exception();
    }
    CoreRelaySend::unlockAll(sends);
    for (auto& send : withdrawn)
        send->finish(cancelled());
    if (error)
        std::rethrow_exception(error);
    // The sender planned ready earlier, but takeBatch plans again after dropping cancelled frames.
    // If the only queued frame was cancelled meanwhile, there is nothing to send and no batch to
    // register.
    if (plan.action != Action::send)
        return;
    // One task sends the batch and completes its writers, whatever way the sending ends: one
    // cancelled before it began included, so it starts behind its own post inside the catch
    // rather than through startTask.
    auto operate = [weak = weak_from_this(), plan,
                    count = liveTasks_]() mutable -> Awaitable<void> {
        Counted running(std::move(count));
        std::exception_ptr outcome;
        try {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_await sendBatch(weak, plan);
        } catch (...) {
            outcome = std::current_exception();
        }
        if (auto hub = weak.lock())
            hub->finishBatch(plan, outcome);
    };
    CoreRelayBatch batch;
    batch.tickets = plan.tickets;
    batch.operation = async::spawnTask(strand(), async::emptyContext(), std::move(operate));
    // The task shares this strand and begins with a post, so it cannot reach finishBatch, which
    // erases this entry, before the entry is stored. The tickets in it let cancelSubmission find
    // the batch a frame went into.
    batches_.insert_or_assign(plan.batch, std::move(batch));
}

// Runs with the locks of all outgoing sends held by dispatchBatch, hence the direct reads of the
// flags and admitHeld. Withdrawn sends are only collected here; dispatchBatch finishes them once
// the locks are free.
CoreRelayEgress::Plan
CoreRelayHub::takeBatch(std::vector<std::shared_ptr<CoreRelaySend>>& withdrawn) {
    CoreRelayEgress& egress = ensureEgress();
    for (auto it = outgoing_.begin(); it != outgoing_.end();) {
        auto& flags = it->second->cancellation();
        if (flags.cancelled && !flags.admitted) {
            if (!egress.cancel(it->first))
                throw LocalCoreError::invalidEnvelope();
            withdrawn.push_back(it->second);
            it = outgoing_.erase(it);
        } else {
            ++it;
        }
    }
    CoreRelayEgress::Plan plan = egress.plan(egressClock_.elapsedNanoseconds(), true);
    for (const Ticket& ticket : plan.tickets) {
        const auto found = outgoing_.find(ticket);
        if (found == outgoing_.end())
            throw LocalCoreError::invalidEnvelope();
        // Still under the lock, so a cancellation from another thread lands either before this,
        // and the send was withdrawn above, or after it, and goes through the batch in
        // cancelSubmission.
        found->second->admitHeld();
        ++activeSends_[found->second->session()];
    }
    return plan;
}

Awaitable<void> CoreRelayHub::sendBatch(Weak weak, CoreRelayEgress::Plan plan) {
    Bytes message;
    {
        auto hub = weak.lock();
        if (!hub)
            throw Cancelled();
        // Over a websocket the kind byte leads the body: the message is built once, in place.
        const std::size_t lead = hub->mode_ == CoreRelayMode::websocket ? 1 : 0;
        // Without the clamp a negative count such as -1 would turn into an enormous size in the
        // cast.
        message.reserve(lead + static_cast<std::size_t>(std::max<std::ptrdiff_t>(plan.bytes, 0)));
        message.resize(lead, 1);
        for (const Ticket& ticket : plan.tickets) {
            const auto found = hub->outgoing_.find(ticket);
            if (found == hub->outgoing_.end())
                throw LocalCoreError::invalidEnvelope();
            const CoreRelaySend& send = *found->second;
            const std::size_t before = message.size();
            CoreRelayEgress::appendFrameRecord(message, send.frame());
            if (send.collector() && send.collector()->trace())
                send.collector()->trace()->addBytes(
                    CoreTimingTrace::Layer::relayBatchFraming, CoreTimingTrace::Direction::sent,
                    static_cast<std::int64_t>(message.size() - before - send.frame().size()));
        }
        // The planned byte count leaves out the kind byte. With 300 planned bytes the message must
        // have 301 over a websocket and 300 over HTTP; any other size stops the batch before a
        // byte is sent.
        if (static_cast<std::ptrdiff_t>(message.size() - lead) != plan.bytes)
            throw LocalCoreError::invalidEnvelope();
    }
    co_await sendBody(weak, std::move(message));
}

void CoreRelayHub::finishBatch(const CoreRelayEgress::Plan& plan, std::exception_ptr error) {
    assertOnStrand();
    batches_.erase(plan.batch);
    try {
        // The egress must learn that the batch is over before startSender plans again at the end.
        // A throw here fails the hub, yet the writers below are still completed.
        ensureEgress().complete(plan.batch);
    } catch (...) {
        failNow(std::current_exception());
    }
    std::vector<std::shared_ptr<CoreRelaySend>> collected;
    for (const Ticket& ticket : plan.tickets) {
        if (const auto found = outgoing_.find(ticket); found != outgoing_.end()) {
            collected.push_back(found->second);
            outgoing_.erase(found);
        }
    }
    for (const auto& send : collected) {
        const auto active = activeSends_.find(send->session());
        if (active == activeSends_.end())
            continue;
        // With two sends of one session the count goes 2, 1, 0; only at 0 is a closing channel
        // told that it has no active send left.
        if (--active->second < 1) {
            activeSends_.erase(active);
            if (const auto closing = closingChannels_.find(send->session());
                closing != closingChannels_.end())
                closing->second.activeSend = false;
        }
    }
    const BatchOutcome outcome = batchOutcome(error, collected);
    for (const auto& send : collected) {
        // Its frame may or may not have reached the relay: the channel cannot go on.
        if (outcome.allCancelled)
            dropChannel(send->session(), cancelled());
        send->finish(outcome.error);
    }
    startSender();
}

CoreRelayHub::BatchOutcome
CoreRelayHub::batchOutcome(std::exception_ptr error,
                           const std::vector<std::shared_ptr<CoreRelaySend>>& sends) {
    // A closed hub's own failure wins over the result of the batch, even when the sending
    // succeeded.
    if (isClosed())
        return {lifetime_->failure(), false};
    if (!error)
        return {};
    // One writer that has not given up is enough to make a cancelled sending a failure of the hub.
    // An empty list passes all_of and so does not fail it.
    const std::exception_ptr mapped = relayTransportFailure(error);
    // Only a batch that every writer gave up on ends without failing the hub.
    if (async::isCancellation(mapped) &&
        std::all_of(sends.begin(), sends.end(),
                    [](const auto& send) { return cancelledOf(*send); }))
        return {cancelled(), true};
    failNow(mapped);
    return {mapped, false};
}

void CoreRelayHub::cancelSubmission(const std::shared_ptr<CoreRelaySend>& send) {
    assertOnStrand();
    const auto entry = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const auto& candidate) {
        return candidate.second == send;
    });
    if (entry == outgoing_.end())
        return;
    const Ticket ticket = entry->first;
    if (!admittedOf(*send)) {
        failQueuedTicket(ticket, cancelled());
        return;
    }
    for (auto& [batchTicket, batch] : batches_) {
        if (std::find(batch.tickets.begin(), batch.tickets.end(), ticket) == batch.tickets.end())
            continue;
        for (const Ticket& member : batch.tickets) {
            const auto found = outgoing_.find(member);
            // In a batch of two frames, cancelling the first alone returns here and the sending
            // goes on, its writer getting the batch's outcome. Once the second is cancelled too,
            // that call passes this loop and cancels the operation.
            if (found == outgoing_.end() || !cancelledOf(*found->second))
                return;
        }
        batch.operation.cancel();
        return;
    }
}

void CoreRelayHub::failQueuedTicket(const Ticket& ticket, std::exception_ptr error) {
    assertOnStrand();
    const auto found = outgoing_.find(ticket);
    if (found == outgoing_.end() || admittedOf(*found->second))
        return;
    auto send = found->second;
    std::exception_ptr refusal;
    try {
        if (!ensureEgress().cancel(ticket))
            refusal = std::make_exception_ptr(LocalCoreError::invalidEnvelope());
    } catch (...) {
        refusal = std::current_exception();
    }
    outgoing_.erase(found);
    // A ticket the egress does not give up means the two records disagree: the writer gets that
    // refusal instead of the caller's error, and the hub fails.
    if (refusal) {
        send->finish(refusal);
        failNow(refusal);
    } else {
        send->finish(error);
    }
    const bool queuedLeft = std::any_of(outgoing_.begin(), outgoing_.end(), [](const auto& entry) {
        return !admittedOf(*entry.second);
    });
    // With no queued frame left the wait has no purpose. Cancelling it wakes the sender, which
    // plans again; admitted frames do not count, as finishBatch deals with them.
    if (!queuedLeft && sendWait_)
        sendWait_->cancel();
}

void CoreRelayHub::failQueuedNow(const std::optional<Bytes>& session, std::exception_ptr error) {
    // Tickets are gathered first because failQueuedTicket erases from outgoing_, which would break
    // a running iteration. It looks each ticket up again, so one that has gone meanwhile is
    // skipped. Without a session the queued frames of all sessions are failed.
    std::vector<Ticket> tickets;
    for (const auto& [ticket, send] : outgoing_) {
        if (!admittedOf(*send) && (!session || send->session() == *session))
            tickets.push_back(ticket);
    }
    for (const Ticket& ticket : tickets)
        failQueuedTicket(ticket, error);
}

} // namespace pelko

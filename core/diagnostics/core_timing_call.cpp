/*
 * Gathers the instants of one timed call and turns them into records when the call completes.
 * Construction stamps the submission, enter and end stamp the body, and complete writes the
 * admission, body and resume intervals in one go. When the collector has a store timing and the
 * boundary is a store boundary, the same steps also drive that store timing. The flags only ever
 * go from false to true under the call's lock, so repeated or late steps change nothing.
 */
#include "core/diagnostics/core_timing_call.h"

#include "core/diagnostics/core_timing_collector.h"

namespace pelko {

using runtime_timing::Stage;

CoreTimingCall::CoreTimingCall(std::shared_ptr<CoreTimingCollector> collector,
                               runtime_timing::Operation operation, Boundary boundary,
                               const async::TaskContext& context)
    : boundary_(boundary), collector_(std::move(collector)), operation_(operation),
      correlation_(context.correlation), parentCorrelation_(context.parentCorrelation) {
    if (!collector_) {
        completed_ = true; // nothing to record into: every step is a no-op
        return;
    }
    submitted_ = collector_->now();
    collector_->work().record(CoreWorkCounters::Kind::callsStarted, 1);
    store_ = collector_->store();
    // At other boundaries storeSubmission_ stays empty, which switches off the store work in the
    // later steps. Every store boundary except persist is submitted as a saved read.
    if (store_ && runtime_timing::isStoreBoundary(boundary_)) {
        storeSubmission_ =
            store_->submit(boundary_ == Boundary::persist ? CoreStoreTiming::Kind::persist
                                                          : CoreStoreTiming::Kind::savedRead);
    }
}

std::shared_ptr<CoreTimingCall> CoreTimingCall::make(std::shared_ptr<CoreTimingCollector> collector,
                                                     runtime_timing::Operation operation,
                                                     Boundary boundary,
                                                     const async::TaskContext& context) {
    return std::make_shared<CoreTimingCall>(std::move(collector), operation, boundary, context);
}

void CoreTimingCall::enter(const void* owner) {
    std::lock_guard guard(mutex_);
    enterHoldingLock(owner);
}

void CoreTimingCall::end(Outcome outcome) {
    std::lock_guard guard(mutex_);
    endHoldingLock(outcome);
}

void CoreTimingCall::complete(Outcome outcome) {
    std::lock_guard guard(mutex_);
    completeHoldingLock(outcome);
}

void CoreTimingCall::enterHoldingLock(const void* owner) {
    // A body that starts after the call completed is ignored. Without a collector completed_ is
    // true from the start, so this test also keeps the null collector_ from being used.
    if (entered_ || completed_)
        return;
    entered_ = true;
    bodyStart_ = collector_->now();
    if (store_ && storeSubmission_)
        storeEntry_ = store_->enter(owner, *storeSubmission_);
}

void CoreTimingCall::endHoldingLock(Outcome outcome) {
    if (!entered_ || ended_ || completed_)
        return;
    // The store is told before bodyEnd_ is read, so time spent in exit counts as body, not as
    // resume.
    if (store_ && storeEntry_)
        store_->exit(storeEntry_->serial);
    ended_ = true;
    bodyEnd_ = collector_->now();
    bodyOutcome_ = outcome;
}

void CoreTimingCall::completeHoldingLock(Outcome outcome) {
    if (completed_)
        return;
    completed_ = true;
    collector_->work().record(CoreWorkCounters::Kind::callsReturned, 1);
    // Read before any interval is recorded, so the cost of recording stays out of the resume
    // interval.
    auto completion = collector_->now();
    if (ended_)
        outcome = bodyOutcome_; // the executor's outcome wins
    // Submitted at 100, started at 250, ended at 900 and completed at 1000 gives admission 150,
    // body 650 and resume 100. If the body was never entered, both body instants are empty and all
    // three intervals count as unavailable; if it was entered but not ended, only admission has a
    // duration.
    auto [admission, body, resume] = runtime_timing::stages(boundary_);
    collector_->recordInterval(operation_, admission, outcome, submitted_, bodyStart_, correlation_,
                               parentCorrelation_);
    collector_->recordInterval(operation_, body, outcome, bodyStart_, bodyEnd_, correlation_,
                               parentCorrelation_);
    collector_->recordInterval(operation_, resume, outcome, bodyEnd_, completion, correlation_,
                               parentCorrelation_);
    recordStoreHoldingLock(outcome);
}

void CoreTimingCall::recordStoreHoldingLock(Outcome outcome) {
    if (!store_ || !storeSubmission_)
        return;
    std::optional<std::uint64_t> serial = storeEntry_ ? storeEntry_->serial : std::nullopt;
    store_->complete(*storeSubmission_, entered_, serial);
    // Persist work is filed under replicaPersist whichever operation submitted it; saved reads
    // keep the operation of their call.
    auto operation = storeSubmission_->kind == CoreStoreTiming::Kind::persist
                         ? runtime_timing::Operation::replicaPersist
                         : operation_;
    // A call that never entered has no entry, so its four parts are recorded as unavailable rather
    // than as zero waits.
    CoreStoreTiming::Admission admission =
        storeEntry_ ? storeEntry_->admission : CoreStoreTiming::Admission{};
    // The parts are durations, not clock readings, so each is recorded as an interval from 0: a
    // part of 300 becomes 0 to 300. An absent part leaves both ends empty. The trace receives
    // these same zero-based values.
    auto duration = [&](Stage stage, const std::optional<std::uint64_t>& part) {
        runtime_timing::Instant start = part ? runtime_timing::Instant(0) : std::nullopt;
        collector_->recordInterval(operation, stage, outcome, start, part, correlation_,
                                   parentCorrelation_);
    };
    duration(Stage::storeAdmission, admission.total);
    duration(Stage::storePersistOverlap, admission.persist);
    duration(Stage::storeReadOverlap, admission.read);
    duration(Stage::storeUnattributedAdmission, admission.unattributed);
}

bool CoreTimingCall::isEntered() const {
    std::lock_guard guard(mutex_);
    return entered_;
}

bool CoreTimingCall::isEnded() const {
    std::lock_guard guard(mutex_);
    return ended_;
}

bool CoreTimingCall::isCompleted() const {
    std::lock_guard guard(mutex_);
    return completed_;
}

std::shared_ptr<CoreTimingCall> CoreTimingCall::enterCurrent(const async::TaskContext& context,
                                                             Boundary boundary, const void* owner) {
    // The context may still carry the call of an outer boundary. Comparing boundaries keeps, for
    // example, a socket body from entering a reserve call; it then runs untimed.
    if (!context.collector || !context.call || context.call->boundary() != boundary)
        return nullptr;
    context.call->enter(owner);
    return context.call;
}

} // namespace pelko

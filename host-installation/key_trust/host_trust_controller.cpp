/*
 * Carries out the key view's actions by calling the trust service and turning results and failures
 * into state updates. The public actions check busy, and where they concern a review also that it
 * is listed, then hand a callable to act, which runs it and reads the list again. The busy check
 * and the update that sets busy have no wait on the service between them, so on the one main
 * executor a second action cannot slip in.
 */
#include "host-installation/key_trust/host_trust_controller.h"

#include "core/async/failure_of.h"
#include "core/base/failure_description.h"

namespace pelko {

using async::Awaitable;

// A failed read is stored as the error and not thrown. After an action that also failed, its words
// replace the action's.
Awaitable<void> HostTrustController::refreshRecords() {
    auto rereading = reread(
        [this] { return service_->records(); },
        [](State& s, const std::exception_ptr& failure) { s.error = describeFailure(failure); });
    co_await std::move(rereading);
}

Awaitable<void> HostTrustController::act(std::function<Awaitable<void>()> call) {
    update([](State& s) {
        s.busy = true;
        s.error.reset();
        s.confirmation.reset();
    });
    // The failure arrives as a value, so a failed call still reaches the reread and the update
    // that clears busy; an escaping exception would leave the view busy for good.
    auto calling = async::failureOf(call);
    if (auto failure = co_await std::move(calling))
        update([&](State& s) { s.error = describeFailure(failure); });
    auto refreshing = refreshRecords();
    co_await std::move(refreshing);
    update([](State& s) { s.busy = false; });
}

Awaitable<void> HostTrustController::reload() {
    if (state_.busy)
        co_return;
    update([](State& s) {
        s.busy = true;
        s.confirmation.reset();
    });
    auto refreshing = refreshRecords();
    co_await std::move(refreshing);
    update([](State& s) { s.busy = false; });
}

Awaitable<void> HostTrustController::prepareReview(HostTrustReason reason) {
    if (state_.busy)
        co_return;
    auto acting = act([this, reason]() -> Awaitable<void> {
        auto preparing = service_->prepare(reason);
        co_await std::move(preparing);
    });
    co_await std::move(acting);
}

Awaitable<void> HostTrustController::confirm() {
    // A confirmation whose review changed in the list stays up, stale, and runs nothing.
    if (state_.busy || !state_.confirmation || !listed(state_.confirmation->review))
        co_return;
    // Copied because the first update in act resets state_.confirmation, before the callable reads
    // the review and action.
    const Confirmation confirmed = *state_.confirmation;
    auto acting = act([this, confirmed]() -> Awaitable<void> {
        auto performing = service_->perform(confirmed.review, confirmed.action);
        co_await std::move(performing);
    });
    co_await std::move(acting);
}

Awaitable<void> HostTrustController::checkStatus(HostTrustIntent review) {
    if (state_.busy || !listed(review))
        co_return;
    auto acting = act([this, review]() -> Awaitable<void> {
        auto reading = service_->status(review);
        co_await std::move(reading);
    });
    co_await std::move(acting);
}

Awaitable<void> HostTrustController::reviewRetirement(HostTrustIntent review) {
    if (state_.busy || !listed(review))
        co_return;
    auto acting = act([this, review]() -> Awaitable<void> {
        auto reading = service_->retirementReview(review);
        co_await std::move(reading);
    });
    co_await std::move(acting);
}

Awaitable<void> HostTrustController::dismissReview(HostTrustIntent review) {
    if (state_.busy || !listed(review))
        co_return;
    auto acting = act([this, review]() -> Awaitable<void> {
        auto dismissing = service_->dismiss(review);
        co_await std::move(dismissing);
    });
    co_await std::move(acting);
}

void HostTrustController::requestConfirmation(const HostTrustIntent& review,
                                              HostTrustAction action) {
    if (state_.busy || review.dismissed || !listed(review))
        return;
    update([&](State& s) { s.confirmation = Confirmation{review, action}; });
}

void HostTrustController::dismissConfirmation() {
    // Allowed while busy. It does not stop a confirmed action, which works on its own copy.
    update([](State& s) { s.confirmation.reset(); });
}

void HostTrustController::forgetHost() {
    // busy and the page are left alone, so an action still running ends normally and may set an
    // error of its own.
    update([](State& s) {
        s.confirmation.reset();
        s.error.reset();
    });
}

} // namespace pelko

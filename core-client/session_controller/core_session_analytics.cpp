/*
 * Times responses and reports them, together with cancelled ones, as analytics events. armResponse
 * marks a moment and the conversation as it then stands; reportResponse feeds later updates to the
 * same timing and emits one event for each thing seen. Both read responseClock, since times from
 * two clocks could not be compared.
 */
#include "core-client/session_controller/core_session_controller.h"

namespace pelko {

using async::Awaitable;
namespace analytics = analytics_contract;

const async::Clock& CoreSessionController::responseClock() const {
    if (clock_)
        return *clock_;
    return async::BootClock::shared();
}

void CoreSessionController::armResponse() {
    responseTiming_.arm(responseClock().now(), state_.conversation);
}

void CoreSessionController::reportResponse(const CoreConversationUpdate& update) {
    const auto seen = responseTiming_.observe(update, responseClock().now());
    if (seen.empty())
        return;
    const analytics::Provider provider = analytics::providerNamed(state_.information.provider);
    for (const CoreResponseTiming::Seen& event : seen)
        session_->emitAnalyticsEvent(event.event, event.outcome, event.milliseconds, provider);
}

Awaitable<bool> CoreSessionController::control(CoreSession::Control which) {
    if (!state_.canControl)
        co_return false;
    auto self = shared_from_this();
    const bool sent = co_await performControl(which);
    // A resize interrupts nothing, so it is not reported; other controls are, once sent.
    if (sent && which != CoreSession::Control::resize)
        session_->emitAnalyticsEvent(analytics::Event::responseCancelled,
                                     analytics::Outcome::started, 0, analytics::Provider::unknown);
    co_return sent;
}

} // namespace pelko

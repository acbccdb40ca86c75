#include "core-client/session_controller/core_session_controller.h"

#include <algorithm>
#include <chrono>

namespace pelko {

using async::Awaitable;
namespace analytics = analytics_contract;

namespace {

// The longest answer time reported, ten minutes.
constexpr std::int64_t kLongestResponse = 600'000;

analytics::Outcome completionOutcome(const std::optional<std::string>& phase) {
    if (phase == "finished")
        return analytics::Outcome::succeeded;
    if (phase == "failed")
        return analytics::Outcome::failed;
    if (phase == "interrupted")
        return analytics::Outcome::cancelled;
    return analytics::Outcome::observed;
}

bool isAnswerOutput(const CoreConversationItem& item) {
    return item.role == "assistant" || item.kind == CoreConversationItemKind::reasoning ||
           item.kind == CoreConversationItemKind::toolCall;
}

} // namespace

const async::Clock& CoreSessionController::responseClock() const {
    if (clock_)
        return *clock_;
    return async::BootClock::shared();
}

void CoreSessionController::armResponse() {
    analyticsResponseStart_ = responseClock().now();
    analyticsResponseCursor_ = 0;
    analyticsResponseTurns_.clear();
    if (const auto& published = state_.conversation) {
        analyticsResponseCursor_ = published->snapshot.cursor;
        for (const CoreConversationTurn& turn : published->snapshot.turns)
            analyticsResponseTurns_.insert(turn.id);
    }
    analyticsOutputSeen_ = false;
}

// The measurement ends with the answer's first new turn that ended, or with the next send; a
// send that fails ends it too.
void CoreSessionController::reportResponse(const CoreConversationUpdate& update) {
    if (!analyticsResponseStart_)
        return;
    const CoreConversationSnapshot& snapshot = update.snapshot;
    if (analyticsResponseCursor_ >= snapshot.cursor)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             responseClock().now() - *analyticsResponseStart_)
                             .count();
    const auto milliseconds =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(elapsed, 0, kLongestResponse));
    const analytics::Provider provider = analytics::providerNamed(state_.information.provider);

    if (!analyticsOutputSeen_) {
        const bool answered =
            std::any_of(snapshot.items.begin(), snapshot.items.end(), [&](const auto& item) {
                return item.sequence > analyticsResponseCursor_ && isAnswerOutput(item);
            });
        if (answered) {
            analyticsOutputSeen_ = true;
            session_->emitAnalyticsEvent(analytics::Event::firstOutput,
                                         analytics::Outcome::succeeded, milliseconds, provider);
        }
    }
    for (const CoreConversationTurn& turn : snapshot.turns) {
        if (analyticsResponseTurns_.contains(turn.id) || !turn.endedAt)
            continue;
        session_->emitAnalyticsEvent(analytics::Event::responseCompleted,
                                     completionOutcome(turn.phase), milliseconds, provider);
        analyticsResponseStart_.reset();
        return;
    }
}

Awaitable<bool> CoreSessionController::control(CoreSession::Control which) {
    if (!state_.canControl)
        co_return false;
    auto self = shared_from_this();
    const bool sent = co_await performControl(which);
    if (sent && which != CoreSession::Control::resize)
        session_->emitAnalyticsEvent(analytics::Event::responseCancelled,
                                     analytics::Outcome::started, 0, analytics::Provider::unknown);
    co_return sent;
}

} // namespace pelko

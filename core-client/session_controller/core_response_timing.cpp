/*
 * Turns conversation updates into at most two events for each send: first output and completion.
 * arm() records the start, the cursor and the known turns; observe() measures updates against them
 * and clears start_ at completion, so later updates yield nothing until the next arm().
 */
#include "core-client/session_controller/core_response_timing.h"

#include <algorithm>
#include <chrono>

namespace pelko {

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
    // Reached for a missing phase as well as an unlisted one.
    return analytics::Outcome::observed;
}

bool isAnswerOutput(const CoreConversationItem& item) {
    return item.role == "assistant" || item.kind == CoreConversationItemKind::reasoning ||
           item.kind == CoreConversationItemKind::toolCall;
}

} // namespace

void CoreResponseTiming::arm(async::Clock::TimePoint now,
                             const std::optional<CoreConversationUpdate>& shown) {
    start_ = now;
    cursor_ = 0;
    turns_.clear();
    if (shown) {
        cursor_ = shown->snapshot.cursor;
        for (const CoreConversationTurn& turn : shown->snapshot.turns)
            turns_.insert(turn.id);
    }
    outputSeen_ = false;
}

// The measurement ends with the answer's first new turn that ended, or with the next send.
std::vector<CoreResponseTiming::Seen>
CoreResponseTiming::observe(const CoreConversationUpdate& update, async::Clock::TimePoint now) {
    std::vector<Seen> seen;
    if (!start_)
        return seen;
    const CoreConversationSnapshot& snapshot = update.snapshot;
    // cursor_ stays at its value from the send, so updates that hold nothing newer are skipped.
    if (cursor_ >= snapshot.cursor)
        return seen;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *start_).count();
    // An elapsed 700,000 ms is reported as 600,000 and a negative one as 0, so the cast cannot
    // overflow.
    const auto milliseconds =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(elapsed, 0, kLongestResponse));

    if (!outputSeen_) {
        const bool answered =
            std::any_of(snapshot.items.begin(), snapshot.items.end(), [&](const auto& item) {
                // With a cursor of 40, item 41 counts and item 40 does not.
                return item.sequence > cursor_ && isAnswerOutput(item);
            });
        if (answered) {
            outputSeen_ = true;
            seen.push_back(
                {analytics::Event::firstOutput, analytics::Outcome::succeeded, milliseconds});
        }
    }
    for (const CoreConversationTurn& turn : snapshot.turns) {
        // A turn already known at the send is skipped even if it ends later.
        if (turns_.contains(turn.id) || !turn.endedAt)
            continue;
        // One update may complete both events; they then carry the same time, output first.
        seen.push_back(
            {analytics::Event::responseCompleted, completionOutcome(turn.phase), milliseconds});
        start_.reset();
        break;
    }
    return seen;
}

} // namespace pelko

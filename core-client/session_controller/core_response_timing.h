#pragma once

// How long the host took to answer a send, for the response analytics: armed when a send starts,
// it reads each conversation update until the answer's first new turn that ended, and says which
// events that update completes (its first output, its completion), each with the time since the
// send, within 0 to ten minutes. The next send arms it anew; a failed send ends it.
//
//   timing.arm(clock.now(), state.conversation);
//   for (const auto& seen : timing.observe(update, clock.now())) emit(seen);

#include "core-client/conversation/core_conversation_update.h"
#include "core/analytics/analytics_contract.h"
#include "core/async/clock.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelko {

class CoreResponseTiming {
  public:
    struct Seen {
        analytics_contract::Event event;
        analytics_contract::Outcome outcome;
        std::uint32_t milliseconds = 0;
    };

    // Starts timing the answer to the send that starts at `now`, past what `shown` holds.
    void arm(async::Clock::TimePoint now, const std::optional<CoreConversationUpdate>& shown);
    // Ends the measurement without an event.
    void end() { start_.reset(); }
    // The events `update`, seen at `now`, completes, in the order they are counted.
    std::vector<Seen> observe(const CoreConversationUpdate& update, async::Clock::TimePoint now);

  private:
    // When the send started, the conversation cursor and the turns known then, and whether the
    // answer's first output was seen.
    std::optional<async::Clock::TimePoint> start_;
    std::uint64_t cursor_ = 0;
    std::set<std::string> turns_;
    bool outputSeen_ = false;
};

} // namespace pelko

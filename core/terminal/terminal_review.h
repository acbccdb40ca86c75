#pragma once

// The command review as the engine offers it: bytes about to be typed into a terminal session
// judged by the native review, the first destructive line reported as a `CoreApprovalRisk`.

#include "core/conversation/core_conversation_item.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <pelko/command_review.h>
#include <string_view>

namespace pelko {

// A caseless enumeration: the review keeps nothing between calls.
class CoreTerminalReview final {
  public:
    CoreTerminalReview() = delete;

    // The answer for `input` typed into a fresh line of a session whose project is
    // `projectRoot`. Reason and action are always present, empty when nothing was found. Throws
    // NoiseError malformed when the native review refuses the call (an input over 4,096 bytes).
    static CoreApprovalRisk review(std::string_view input, std::string_view projectRoot);
};

// One terminal session's reviewer: the line not yet submitted, and a paste or escape not yet
// finished, carry from one reviewed input to the next. Neither copied nor moved.
class CoreTerminalReviewer final {
  public:
    CoreTerminalReviewer();
    CoreTerminalReviewer(const CoreTerminalReviewer&) = delete;
    CoreTerminalReviewer& operator=(const CoreTerminalReviewer&) = delete;

    // Judges `input` after everything taken so far. Without a finding the input is taken as
    // typed; with one the reviewer stays as it was. An input the review cannot hold (over 4,096
    // bytes, or with the carried line) is "Too complex to review.", never harmless.
    CoreApprovalRisk review(std::string_view input, std::string_view projectRoot);
    // Takes input the owner let through after a finding, without judging it.
    void typed(std::string_view input, std::string_view projectRoot);

  private:
    std::mutex mutex_;
    alignas(8) std::array<std::uint8_t, PELKO_COMMAND_REVIEWER_SIZE> block_{};
};

} // namespace pelko

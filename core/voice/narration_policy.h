#pragma once

// The read-aloud progress of one assistant answer, carried by its 216-byte narration state, and
// the narration errors with their texts for people.
//
// Only the rebuilding of a policy from stored state is here: the state is decoded and checked,
// bound to the answer it must belong to, and read without changing it. The stored claims of the
// client database are its caller.
//
//   auto policy = CoreNarrationPolicy::request(target, turn, messageID, storedState);
//   if (policy.stage == CoreNarrationPolicy::Stage::uncertain) ...

#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreNarrationErrorCase { invalid, changed, uncertain, stale, competing };

class CoreNarrationError final : public CaseError<CoreNarrationErrorCase> {
  public:
    using Case = CoreNarrationErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreNarrationError"; }
    std::string_view descriptionKey() const;
};

// A stretch of an answer: UTF-8 byte offsets, end exclusive, and the text spoken for it.
struct CoreNarrationSegment {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text;
    friend bool operator==(const CoreNarrationSegment&, const CoreNarrationSegment&) = default;
};

struct CoreNarrationPolicy {
    enum class Stage : std::uint32_t {
        ready = 0,
        claimed = 1,
        completed = 2,
        uncertain = 3,
        acknowledged = 4,
        corrected = 5,
        paused = 6,
    };

    static constexpr std::size_t kStateSize = 216;
    // The longest answer whose offsets a state may hold.
    static constexpr std::uint64_t kLongestAnswer = 524'288;

    CoreSessionTarget target;
    Uuid turn;
    std::string messageID;
    Bytes bytes;
    Stage stage = Stage::ready;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint64_t sequence = 0;
    std::int64_t completedEnd = 0;

    // The policy of the answer (target, turn, message id of 64 hex digits, either case) from its
    // stored state; empty bytes give the answer's fresh state. A message id that is not 32
    // bytes of hex, a state that is not a valid 216-byte state, or a state of another answer is
    // `invalid`.
    static CoreNarrationPolicy request(const CoreSessionTarget& target, const Uuid& turn,
                                       std::string_view messageID, ByteView state);

    friend bool operator==(const CoreNarrationPolicy&, const CoreNarrationPolicy&) = default;
};

} // namespace pelko

#pragma once

// The read-aloud progress of one assistant answer, carried by its 216-byte narration state, and
// the narration errors with their texts for people.
//
// A policy is a value over the native stage machine: every action runs the machine once over the
// policy's bytes and gives the next policy or throws. The stored claims of the client database
// rebuild policies from their bytes; readers drive them with `applying`. Speaking is not here:
// the policy keeps progress only.
//
//   CoreNarrationPolicy policy(target, turn, messageID, storedState);
//   policy = policy.applying(Action::claim, item, segment, Uuid::random());
//   if (policy.stage == CoreNarrationPolicy::Stage::corrected) ...

#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/base/uuid.h"
#include "core/conversation/core_conversation_item.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// An answer cut into the sections a reader speaks; whether anything of it was left out.
struct CoreNarrationProse {
    std::vector<CoreNarrationSegment> segments;
    bool hasOmissions = false;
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

    enum class Action : std::uint32_t {
        observe = 0,
        claim = 1,
        complete = 2,
        recover = 3,
        acknowledge = 4,
        repeatSection = 5,
        inspect = 6,
        stop = 7,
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
    // stored state, read by `inspect`; empty bytes give the answer's fresh state. A message id
    // that is not 32 bytes of hex, a state that is not a valid 216-byte state, or a state of
    // another answer is `invalid`.
    CoreNarrationPolicy(const CoreSessionTarget& target, const Uuid& turn,
                        std::string_view messageID, ByteView state);
    CoreNarrationPolicy() = default;

    // One action over this policy's bytes. `observe`, `claim` and `repeatSection` take the
    // observed item; `claim`, `complete` and `repeatSection` the section and the attempt's
    // generation. A claim the stage does not allow is `uncertain`, a complete, acknowledge or
    // repeat that does not fit is `stale`, every other refusal `invalid`; a changed answer is no
    // error but a policy in stage `corrected`.
    CoreNarrationPolicy applying(Action action,
                                 const std::optional<CoreConversationItem>& observation,
                                 const std::optional<CoreNarrationSegment>& segment,
                                 const Uuid& generation) const;

    // Whether an observed item is this answer: an assistant message of this turn with this id.
    static bool matches(const CoreConversationItem& item, const Uuid& turn,
                        std::string_view messageID);

    friend bool operator==(const CoreNarrationPolicy&, const CoreNarrationPolicy&) = default;
};

} // namespace pelko

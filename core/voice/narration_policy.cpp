/*
 * Drives the native narration stage machine and turns its answers into policy values or errors.
 * Both the constructor, which inspects stored state, and applying go through run, which checks the
 * inputs, fills a request, lets the core write a new state and copies the decoded result beside
 * those bytes. Each policy carries its own state bytes, and they are the input of the next action.
 * The receiver is never modified, so a thrown error leaves the earlier policy usable. Error texts
 * and their keys come from one table indexed by the error case.
 */
#include "core/voice/narration_policy.h"

#include "core/base/hex.h"
#include "core/platform/strings_table.h"

#include <array>
#include <cstring>
#include <pelko/narration.h>

namespace pelko {

namespace {

using platform::LocalizedText;

constexpr std::string_view kComment = "CoreNarrationPolicy: errorDescription.";

// Indexed by case.
constexpr std::array<LocalizedText, 5> kTexts{{
    {"g.05dffd3ae16f470c38d3", "This answer cannot be read aloud safely. Review its text.",
     kComment},
    {"g.090aecef8984ccb21f94",
     "The agent revised text already attempted aloud. Review the correction on screen.", kComment},
    {"g.10c3430b94309841ad31",
     "Playback may have stopped partway through this section. Review it before continuing.",
     kComment},
    {"g.33ffd4e2c7abe32815f3", "This speech attempt is no longer current.", kComment},
    {"g.c4da239a9b909b4149eb", "Another readback owns this response. Close it before continuing.",
     kComment},
}};

// Marked noreturn so that callers can end a branch or a switch default with it and need no return
// or break afterwards.
[[noreturn]] void failInvalid() {
    throw CoreNarrationError(CoreNarrationErrorCase::invalid);
}

// Turns 64 hex digits into 32 bytes, high digit first: "1f" gives 1 * 16 + 15 = 31.
std::array<std::uint8_t, 32> messageBytes(std::string_view messageID) {
    std::array<std::uint8_t, 32> bytes{};
    // Checked before the loop, which reads up to index 63.
    if (messageID.size() != 64)
        failInvalid();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigitValue(messageID[2 * i]);
        const int low = hexDigitValue(messageID[2 * i + 1]);
        // A negative digit value marks a character that is not hex; it has to be caught before the
        // arithmetic below hides it in a byte.
        if (high < 0 || low < 0)
            failInvalid();
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

pelko_native_bytes narrationBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<std::ptrdiff_t>(text.size())};
}

// Runs one request of the answer over `state` and gives the next policy.
CoreNarrationPolicy
run(const CoreSessionTarget& target, const Uuid& turn, std::string_view messageID, ByteView state,
    CoreNarrationPolicy::Action action, const std::optional<CoreConversationItem>& observation,
    const std::optional<CoreNarrationSegment>& segment, const Uuid& generation) {
    const auto message = messageBytes(messageID);
    // The request's offsets are unsigned, so -1 would arrive there as an enormous position. It is
    // refused before the cast.
    if (segment && (segment->start < 0 || segment->end < 0))
        failInvalid();
    pelko_narration_request request{};
    // Held in a local so the bytes stay alive for the copy. The copy length is the native field's
    // size, so the encoded target must supply at least that many bytes.
    const Bytes targetBytes = target.data();
    std::memcpy(&request.target, targetBytes.data(), sizeof request.target);
    std::memcpy(request.turn, turn.octets().data(), 16);
    std::memcpy(request.message, message.data(), 32);
    std::memcpy(request.generation, generation.octets().data(), 16);
    // Without an observation these fields keep the zeros from request{}. The text is lent, not
    // copied, and stays valid because the caller's item outlives the call.
    if (observation) {
        request.observation = narrationBytes(observation->text);
        request.observation_sequence = observation->sequence;
        // A mismatch is passed on as 0 instead of being refused here, leaving the core to decide
        // what it means for the action.
        request.observation_matches =
            CoreNarrationPolicy::matches(*observation, turn, messageID) ? 1 : 0;
    }
    if (segment) {
        request.section = narrationBytes(segment->text);
        request.section_start = static_cast<std::uint64_t>(segment->start);
        request.section_end = static_cast<std::uint64_t>(segment->end);
    }
    request.action = static_cast<std::uint32_t>(action);

    CoreNarrationPolicy next;
    next.bytes.assign(CoreNarrationPolicy::kStateSize, 0);
    pelko_narration_result result{};
    // Empty state goes in as null with length 0, the form that asks for a fresh state. Output goes
    // to separate bytes in next, so the input state is not overwritten and a refusal simply
    // discards next.
    switch (pelko_narration_apply(&request, state.empty() ? nullptr : state.data(),
                                  static_cast<std::ptrdiff_t>(state.size()), next.bytes.data(),
                                  static_cast<std::ptrdiff_t>(next.bytes.size()), &result)) {
    case PELKO_OK:
        break;
    case PELKO_BUSY:
        throw CoreNarrationError(CoreNarrationErrorCase::uncertain);
    case PELKO_STALE:
        throw CoreNarrationError(CoreNarrationErrorCase::stale);
    default:
        failInvalid();
    }
    // Stages run from 0 to 6 without gaps, so one upper bound is enough: 6 is paused, 7 is
    // refused. A stage added after paused needs this bound moved.
    if (result.stage > static_cast<std::uint32_t>(CoreNarrationPolicy::Stage::paused))
        failInvalid();
    next.target = target;
    next.turn = turn;
    next.messageID = std::string(messageID);
    next.stage = static_cast<CoreNarrationPolicy::Stage>(result.stage);
    // The machine keeps offsets within 524,288, so they fit the signed fields.
    next.start = static_cast<std::int64_t>(result.start);
    next.end = static_cast<std::int64_t>(result.end);
    next.sequence = result.sequence;
    next.completedEnd = static_cast<std::int64_t>(result.completed_end);
    return next;
}

} // namespace

// The table order must follow the error enum: uncertain has value 2 and so takes the third entry.
std::string CoreNarrationError::description() const {
    return platform::localized(kTexts[static_cast<std::size_t>(errorCase())]);
}

std::string_view CoreNarrationError::descriptionKey() const {
    return kTexts[static_cast<std::size_t>(errorCase())].key;
}

bool CoreNarrationPolicy::matches(const CoreConversationItem& item, const Uuid& turn,
                                  std::string_view messageID) {
    // The turnID test also guards the dereference below; an item without a turn never matches.
    if (item.kind != CoreConversationItemKind::message || item.role != "assistant" || !item.turnID)
        return false;
    // Turns are compared as parsed values, and an unparsable one gives false, not an error. The
    // item id is compared as exact text.
    const auto itemTurn = Uuid::parse(*item.turnID);
    return itemTurn && *itemTurn == turn && item.id == messageID;
}

// Delegates to the implicit move or copy constructor with the policy run returns. run itself
// starts from the default constructor, so this does not recurse. The random generation only fills
// a required argument.
CoreNarrationPolicy::CoreNarrationPolicy(const CoreSessionTarget& target, const Uuid& turn,
                                         std::string_view messageID, ByteView state)
    : CoreNarrationPolicy(run(target, turn, messageID, state, Action::inspect, std::nullopt,
                              std::nullopt, Uuid::random())) {}

CoreNarrationPolicy
CoreNarrationPolicy::applying(Action action, const std::optional<CoreConversationItem>& observation,
                              const std::optional<CoreNarrationSegment>& segment,
                              const Uuid& generation) const {
    // Target, turn and message id are carried over unchanged, so a chain of actions stays bound to
    // one answer.
    return run(target, turn, messageID, bytes, action, observation, segment, generation);
}

} // namespace pelko

#include "core/voice/narration_policy.h"

#include "core/base/hex.h"
#include "core/platform/strings_table.h"

#include <algorithm>
#include <array>
#include <optional>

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

[[noreturn]] void failInvalid() {
    throw CoreNarrationError(CoreNarrationErrorCase::invalid);
}

// Offsets of the stored state's fields; numbers are big-endian.
constexpr std::size_t kMessageAt = 64;
constexpr std::size_t kGenerationAt = 96;
constexpr std::size_t kStartAt = 176;
constexpr std::size_t kEndAt = 184;
constexpr std::size_t kSequenceAt = 192;
constexpr std::size_t kCompletedEndAt = 200;
constexpr std::size_t kStageAt = 208;
constexpr std::size_t kVersionAt = 212;
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kStages = 7;

std::uint64_t readNumber(ByteView state, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | state[at + i];
    return value;
}

void writeNumber(Bytes& state, std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i)
        state[at + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool allZero(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::optional<Bytes> messageBytes(std::string_view messageID) {
    if (messageID.size() != 64)
        return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < messageID.size(); i += 2) {
        const int high = hexDigitValue(messageID[i]);
        const int low = hexDigitValue(messageID[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// The answer a state must belong to: host, session, incarnation, turn and message.
Bytes bindingOf(const CoreSessionTarget& target, const Uuid& turn, ByteView message) {
    Bytes binding = target.data();
    binding.insert(binding.end(), turn.octets().begin(), turn.octets().end());
    binding.insert(binding.end(), message.begin(), message.end());
    return binding;
}

// Every identifier of the binding must be set: no 16-byte identity and no message all zero.
bool bindingIsSet(ByteView binding) {
    for (std::size_t at = 0; at < kMessageAt; at += 16) {
        if (allZero(binding.subspan(at, 16)))
            return false;
    }
    return !allZero(binding.subspan(kMessageAt, 32));
}

Bytes freshState(ByteView binding) {
    Bytes state(CoreNarrationPolicy::kStateSize, 0);
    std::copy(binding.begin(), binding.end(), state.begin());
    writeNumber(state, kVersionAt, 4, kVersion);
    return state;
}

// The validity rules of a stored state; digests are not checked when a state is read.
bool stateIsValid(ByteView state) {
    if (state.size() != CoreNarrationPolicy::kStateSize ||
        readNumber(state, kVersionAt, 4) != kVersion || readNumber(state, kStageAt, 4) >= kStages ||
        !bindingIsSet(state.subspan(0, kGenerationAt)))
        return false;
    const std::uint64_t start = readNumber(state, kStartAt, 8);
    const std::uint64_t end = readNumber(state, kEndAt, 8);
    const std::uint64_t completedEnd = readNumber(state, kCompletedEndAt, 8);
    if (start > end || end > CoreNarrationPolicy::kLongestAnswer || completedEnd > end)
        return false;
    return end == 0 ||
           (readNumber(state, kSequenceAt, 8) != 0 && !allZero(state.subspan(kGenerationAt, 16)));
}

} // namespace

std::string CoreNarrationError::description() const {
    return platform::localized(kTexts[static_cast<std::size_t>(errorCase())]);
}

std::string_view CoreNarrationError::descriptionKey() const {
    return kTexts[static_cast<std::size_t>(errorCase())].key;
}

CoreNarrationPolicy CoreNarrationPolicy::request(const CoreSessionTarget& target, const Uuid& turn,
                                                 std::string_view messageID, ByteView state) {
    const auto message = messageBytes(messageID);
    if (!message)
        failInvalid();
    const Bytes binding = bindingOf(target, turn, *message);
    if (!bindingIsSet(binding))
        failInvalid();
    Bytes bytes = state.empty() ? freshState(binding) : Bytes(state.begin(), state.end());
    if (!stateIsValid(bytes) || !std::equal(binding.begin(), binding.end(), bytes.begin()))
        failInvalid();

    CoreNarrationPolicy policy;
    policy.target = target;
    policy.turn = turn;
    policy.messageID = std::string(messageID);
    policy.stage = static_cast<Stage>(readNumber(bytes, kStageAt, 4));
    // Offsets are at most 524,288 (checked above), so they fit the signed fields.
    policy.start = static_cast<std::int64_t>(readNumber(bytes, kStartAt, 8));
    policy.end = static_cast<std::int64_t>(readNumber(bytes, kEndAt, 8));
    policy.sequence = readNumber(bytes, kSequenceAt, 8);
    policy.completedEnd = static_cast<std::int64_t>(readNumber(bytes, kCompletedEndAt, 8));
    policy.bytes = std::move(bytes);
    return policy;
}

} // namespace pelko

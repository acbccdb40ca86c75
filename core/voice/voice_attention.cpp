#include "core/voice/voice_attention.h"

#include "core/voice/voice_policy_error.h"

#include <pelko/voice_policy.h>

namespace pelko {
namespace {

pelko_voice_bytes voiceBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

bool CoreVoiceAttention::mentions(std::string_view text, std::string_view agent,
                                  std::string_view detail, Kind kind) {
    std::uint32_t out = 0;
    CoreVoicePolicyError::check(
        pelko_voice_outcome_mentioned(voiceBytes(text), voiceBytes(agent), voiceBytes(detail),
                                      static_cast<std::uint8_t>(kind), &out));
    return out == 1;
}

bool CoreVoiceAttention::sameFolder(std::string_view path, std::string_view other) {
    std::uint32_t out = 0;
    CoreVoicePolicyError::check(pelko_voice_same_folder(voiceBytes(path), voiceBytes(other), &out));
    return out == 1;
}

} // namespace pelko

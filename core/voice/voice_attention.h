#pragma once

// One moment an agent waits for the owner or ended a turn, as the voice policy's attention keeps
// it; and the two text checks the voice layer uses around it.
//
//   bool told = CoreVoiceAttention::mentions(spoken, "codex", detail, Kind::finished);
//   bool same = CoreVoiceAttention::sameFolder("/home/me/Web", "web");   // true

#include "core/identity/core_identity.h"

#include <cstdint>
#include <string_view>

namespace pelko {

struct CoreVoiceAttention {
    enum class Kind : std::uint32_t { question = 0, approval = 1, failed = 2, finished = 3 };

    CoreSessionTarget target;
    std::uint64_t sequence = 0; // the host's sequence of the event; never 0
    Kind kind = Kind::question;

    // Whether `text` tells of a failed or finished turn of `agent`, as a whole word.
    static bool mentions(std::string_view text, std::string_view agent, std::string_view detail,
                         Kind kind);
    // Whether the last components of two paths are equal, ASCII case folded.
    static bool sameFolder(std::string_view path, std::string_view other);

    friend bool operator==(const CoreVoiceAttention&, const CoreVoiceAttention&) = default;
};

// The four values the voice layer passes with every read; attention is offered only at 1, 1, 0
// and a clear flag.
struct CoreVoiceAttentionGate {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t third = 0;
    bool flag = false;
};

} // namespace pelko

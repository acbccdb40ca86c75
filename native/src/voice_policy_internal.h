// The voice policy's state block, shared by the policy steps, the agent resolution and the
// attention tables that live in it.
#pragma once

#include "common.h"

#include <cstddef>
#include <cstdint>
#include <pelko/voice_policy.h>

namespace pelko::native {

inline constexpr std::uint64_t kVoicePolicyMagic = magic_of("pelkoVC1");

struct VoiceHeldProposal {
    std::uint8_t id[16];
    std::uint32_t tool;
    pelko_target target;
    std::uint8_t arguments_digest[32];
    std::uint8_t context[32];
    std::uint64_t total;
    std::uint8_t principal[16];
    std::uint64_t generation;
    std::uint64_t sequence;
    std::uint64_t expires;
    std::uint32_t command_state;
    std::uint64_t written;
    std::uint64_t command_total;
    std::uint32_t stage;
    std::uint8_t session_id[16];
    std::uint8_t digest[32];
};

struct VoiceSpokenConfirmation {
    std::uint64_t expires;
    std::uint8_t id[16];
    std::uint8_t digest[32];
    std::uint8_t marks[3];
};

struct VoiceAttentionEntry {
    pelko_target target;
    std::uint64_t sequence;
    std::uint32_t kind;
    std::uint32_t spare;
    std::uint8_t quiet;
    std::uint8_t occupied;
};

struct VoiceHighWater {
    std::uint64_t sequence;
    pelko_target target;
    std::uint8_t occupied;
};

struct VoiceAttentionArea {
    VoiceAttentionEntry items[PELKO_VOICE_ATTENTION_ITEMS];
    VoiceHighWater marks[PELKO_VOICE_ATTENTION_TARGETS];
};

struct VoicePolicyFields {
    BlockHeader header;
    std::uint8_t principal[16];
    std::uint64_t generation;
    // Exclusive end: the resolver treats a now_ms equal to this as already expired.
    std::uint64_t deadline;
    std::uint64_t counter;
    std::uint8_t session_id[16];
    std::uint8_t consent[32];
    // Read by the resolver only while bound is nonzero.
    pelko_target bound_target;
    std::uint8_t bound;
    std::uint8_t initialised;
    VoiceHeldProposal slot;
    std::uint8_t present;
    VoiceAttentionArea attention;
    pelko_target attention_target;
    std::uint8_t attention_bound;
    VoiceSpokenConfirmation spoken;
    pelko_voice_diagnostic_ring ring;
    std::uint8_t always_allow;
};

// The fields, then reserved bytes up to the block's fixed size.
struct VoicePolicyState : VoicePolicyFields {
    // A new field takes its bytes from here, so the block keeps its size. The subtraction is
    // unsigned: fields larger than the block would wrap to a huge length instead of going
    // negative, and the build fails.
    std::uint8_t reserved[PELKO_VOICE_POLICY_SIZE - sizeof(VoicePolicyFields)];
};
static_assert(sizeof(VoicePolicyState) == PELKO_VOICE_POLICY_SIZE);
static_assert(alignof(VoicePolicyState) == 8);

// The live block behind a caller's pointer: PELKO_BAD_ARGUMENT for null, PELKO_REFUSED_STATE for
// a foreign or moved block.
inline pelko_status voice_policy_state(const void* state, const VoicePolicyState** out) {
    // out is written only on PELKO_OK, so a caller must test the status before it uses the
    // pointer.
    const pelko_status status = block_check(state, kVoicePolicyMagic);
    if (status == PELKO_OK)
        *out = static_cast<const VoicePolicyState*>(state);
    return status;
}

// True when the range shares no byte with the whole block, reserved bytes included. The resolver
// asks this before it writes its index, so that a result can't land in the state.
inline bool voice_range_outside(const void* data, std::size_t length, const void* state) {
    return !overlaps(data, length, state, PELKO_VOICE_POLICY_SIZE);
}

// Compares every byte, so two targets that differ only in incarnation are different, and two
// all-zero targets are equal.
inline bool same_target(const pelko_target& a, const pelko_target& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One all-zero part is enough to make a target incomplete, even when the other two are set.
inline bool target_complete(const pelko_target& t) {
    return !allZero(t.host, 16) && !allZero(t.session, 16) && !allZero(t.incarnation, 16);
}

} // namespace pelko::native

// The voice turn's state block and the tool-result store inside it, shared by the turn's steps
// and the tool-result writing.
#pragma once

#include "common.h"

#include <cstddef>
#include <cstdint>
#include <pelko/json_input.h>
#include <pelko/voice_turn.h>

namespace pelko::native {

inline constexpr std::uint64_t kVoiceTurnMagic = magic_of("pelkoVT1");

struct VoiceResultEntry {
    std::uint8_t call_id[PELKO_VOICE_TURN_CALL_ID_MAX];
    std::uint64_t call_id_length;
    std::uint8_t name[PELKO_VOICE_TURN_NAME_MAX];
    std::uint64_t name_length;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t key;
    std::uint32_t response;
    std::uint8_t present;
};

struct VoiceResultStore {
    VoiceResultEntry entries[PELKO_VOICE_TURN_RESULTS];
    std::uint64_t count;
    std::uint64_t used;
    std::uint8_t text[PELKO_VOICE_TURN_MESSAGE_AREA];
};

struct VoiceFragmentEntry {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint32_t speaker;
};

struct VoiceFragmentList {
    VoiceFragmentEntry entries[PELKO_VOICE_TURN_FRAGMENTS];
    std::uint32_t count;
    std::uint32_t used;
    std::uint8_t text[PELKO_VOICE_TURN_TEXT_MAX];
};

struct VoiceTranscript {
    std::uint32_t length;
    std::uint8_t text[PELKO_VOICE_TURN_TEXT_MAX];
};

struct VoiceAcceptedCall {
    std::uint8_t call_id[PELKO_VOICE_TURN_CALL_ID_MAX];
    std::uint8_t name[PELKO_VOICE_TURN_NAME_MAX];
    std::uint16_t call_id_length;
    std::uint8_t name_length;
    std::uint64_t key;
};

enum VoiceMode : std::uint8_t { kModeNormal = 0, kModeWarned = 1, kModeConcluding = 2 };

struct VoiceTurnFields {
    BlockHeader header;
    std::uint64_t revision;
    std::uint64_t cutoff;
    std::uint64_t previous_cutoff;
    std::uint32_t accepted_mask;
    std::uint32_t response_counter;
    std::uint32_t repeated_mask;
    std::uint32_t seen_count;
    std::uint16_t request_id_length;
    std::uint16_t previous_id_length;
    std::uint16_t say_length;
    std::uint8_t cutoff_set;
    std::uint8_t previous_cutoff_set;
    std::uint8_t accepted;
    std::uint8_t delivered;
    std::uint8_t pending;
    std::uint8_t mode;
    std::uint8_t confirming;
    std::uint8_t facts;
    std::uint8_t progress_told;
    std::uint8_t held;
    std::uint8_t open;
    std::uint8_t passes;
    std::uint8_t active;
    std::uint8_t request_id[PELKO_VOICE_TURN_ID_MAX];
    std::uint8_t previous_id[PELKO_VOICE_TURN_ID_MAX];
    std::uint8_t say[PELKO_VOICE_TURN_SAY_MAX];
    std::uint8_t seen_lengths[PELKO_VOICE_TURN_IDS];
    std::uint8_t seen[PELKO_VOICE_TURN_IDS][PELKO_VOICE_TURN_ID_MAX];
    VoiceAcceptedCall calls[PELKO_VOICE_TURN_MAX_CALLS];
    VoiceTranscript transcripts[2];
    VoiceFragmentList heard;
    VoiceFragmentList request;
    VoiceResultStore store;
};

// The fields, then reserved bytes up to the block's fixed size.
struct VoiceTurnState : VoiceTurnFields {
    std::uint8_t reserved[PELKO_VOICE_TURN_SIZE - sizeof(VoiceTurnFields)];
};
static_assert(sizeof(VoiceTurnState) == PELKO_VOICE_TURN_SIZE);
static_assert(alignof(VoiceTurnState) == 8);

// Tool results (the message, the store, the read key and the spoken text).

// Writes a call's message in the scratch. With `value` non-null, the result's canonical value is
// left there for the caller (it lives in the scratch until the next use of it).
pelko_status voice_write_result(pelko_native_bytes call_id, pelko_native_bytes name,
                                const std::uint8_t* result, std::size_t result_length,
                                std::uint8_t* scratch, std::size_t scratch_length,
                                pelko_native_bytes* message, const pelko_json_value** value);

// Appends an entry: PELKO_OK, or PELKO_OVER_LIMIT with nothing changed when 64 are held.
pelko_status voice_store_result(VoiceResultStore& store, const std::uint8_t* call_id,
                                std::size_t call_id_length, const std::uint8_t* name,
                                std::size_t name_length, pelko_native_bytes message,
                                std::uint32_t response, std::uint64_t key);

void voice_store_clear(VoiceResultStore& store);

// Whether a present entry has this key; key 0 never matches.
bool voice_store_has_key(const VoiceResultStore& store, std::uint64_t key);

// The say text of a canonical result value: a view into the value, or an empty one.
pelko_native_bytes voice_say_of(const pelko_json_value* value);

} // namespace pelko::native

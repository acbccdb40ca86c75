// The narration stage machine: the 216-byte state of one answer's read-aloud progress, its
// decoding and encoding, and the step that moves it by one request.
#include "caller_ranges.h"
#include "common.h"
#include "json_input_internal.h"

#include <cstring>
#include <pelko/digest.h>
#include <pelko/narration.h>

namespace pelko::native::narration {
namespace {

// Moves the reading of one answer from stage to stage while keeping nothing between calls: the
// caller passes in the encoded state and receives the next one. pelko_narration_apply checks
// pointers, lengths and overlaps, decodes into a local State, lets pelko_narration_step change it
// and encodes it only on PELKO_OK. Actions that depend on the answer text go through observe
// first, which compares the text up to the last claimed end with a stored digest. A claimed
// section is completed, or becomes uncertain when interrupted; it must then be acknowledged, or
// repeated under a new generation, before another can be claimed.
constexpr std::size_t kBindingSize = 96; // host, session, incarnation, turn, message
// The offsets leave no gaps: each is the previous one plus the size of the field there, so 96 + 16
// = 112 and 112 + 32 = 144, and the 4 version bytes at 212 end the record at 216. Encoder and
// decoder share them, so moving one makes states already handed out unreadable.
constexpr std::size_t kGenerationAt = 96;
constexpr std::size_t kPrefixAt = 112;
constexpr std::size_t kSectionAt = 144;
constexpr std::size_t kStartAt = 176;
constexpr std::size_t kEndAt = 184;
constexpr std::size_t kSequenceAt = 192;
constexpr std::size_t kCompletedEndAt = 200;
constexpr std::size_t kStageAt = 208;
constexpr std::size_t kVersionAt = 212;
constexpr std::uint32_t kVersion = 1;
// Valid stage values are 0 to 6.
constexpr std::uint32_t kStages = 7;

// The decoded form, with integers in host order. It is never copied to the caller as a block; the
// codec below moves it field by field.
struct State {
    std::uint8_t binding[kBindingSize];
    std::uint8_t generation[16];
    std::uint8_t prefix_digest[32];
    std::uint8_t section_digest[32];
    // Byte offsets into the answer of the section claimed last. An end of 0 means that nothing has
    // been claimed yet.
    std::uint64_t start;
    std::uint64_t end;
    // The newest observation accepted so far; observe refuses lower numbers.
    std::uint64_t sequence;
    // Trails end while a section is open: after completing 0-120 and claiming 120-300, end is 300
    // and completed_end is still 120.
    std::uint64_t completed_end;
    std::uint32_t stage;
};

bool all_zero(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// None of host, session, incarnation, turn and message is all zero.
bool binding_set(const std::uint8_t* binding) {
    // The four ids of 16 bytes start at 0, 16, 32 and 48; the 32-byte message follows at 64.
    for (std::size_t at = 0; at < 64; at += 16) {
        if (all_zero(binding + at, 16))
            return false;
    }
    return !all_zero(binding + 64, 32);
}

// Big-endian, most significant byte first: 00 00 01 02 with width 4 gives 258. The width must not
// exceed 8, or the leading bytes are shifted out.
std::uint64_t read_big(const std::uint8_t* at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | at[i];
    return value;
}

// Fills from the last byte backwards, so 258 with width 4 becomes 00 00 01 02. Value bits beyond
// the width are dropped.
void write_big(std::uint8_t* at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i)
        at[width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Builds the same 96 bytes that the state stores, so that a single memcmp can tell whether the
// request concerns the same answer.
void binding_of(const pelko_narration_request& request, std::uint8_t* binding) {
    std::memcpy(binding, &request.target, sizeof request.target);
    std::memcpy(binding + 48, request.turn, 16);
    std::memcpy(binding + 64, request.message, 32);
}

// Digests are not checked when a state is read: they are only compared with later text.
bool pelko_narration_state_decode(const std::uint8_t* bytes, std::size_t length, State* state) {
    // The length is tested first, since the version is read from a fixed offset near the end of
    // the record.
    if (length != PELKO_NARRATION_STATE_SIZE || read_big(bytes + kVersionAt, 4) != kVersion)
        return false;
    std::memcpy(state->binding, bytes, kBindingSize);
    std::memcpy(state->generation, bytes + kGenerationAt, 16);
    std::memcpy(state->prefix_digest, bytes + kPrefixAt, 32);
    std::memcpy(state->section_digest, bytes + kSectionAt, 32);
    state->start = read_big(bytes + kStartAt, 8);
    state->end = read_big(bytes + kEndAt, 8);
    state->sequence = read_big(bytes + kSequenceAt, 8);
    state->completed_end = read_big(bytes + kCompletedEndAt, 8);
    state->stage = static_cast<std::uint32_t>(read_big(bytes + kStageAt, 4));
    // Rejects states that the step could not work with: end bounds the hash over the observation,
    // and completed_end may not pass the claimed end.
    if (state->stage >= kStages || !binding_set(state->binding) || state->start > state->end ||
        state->end > PELKO_NARRATION_MAX_ANSWER || state->completed_end > state->end)
        return false;
    // Once a section has been claimed, sequence and generation must be set, because a claim passes
    // observe and the section check first, and both refuse zero values.
    return state->end == 0 || (state->sequence != 0 && !all_zero(state->generation, 16));
}

void pelko_narration_state_encode(const State& state, std::uint8_t* out) {
    std::memcpy(out, state.binding, kBindingSize);
    std::memcpy(out + kGenerationAt, state.generation, 16);
    std::memcpy(out + kPrefixAt, state.prefix_digest, 32);
    std::memcpy(out + kSectionAt, state.section_digest, 32);
    write_big(out + kStartAt, 8, state.start);
    write_big(out + kEndAt, 8, state.end);
    write_big(out + kSequenceAt, 8, state.sequence);
    write_big(out + kCompletedEndAt, 8, state.completed_end);
    write_big(out + kStageAt, 4, state.stage);
    write_big(out + kVersionAt, 4, kVersion);
}

// An empty range is passed as null with length 0, whatever pointer came with it. This happens when
// COMPLETE arrives with an empty section.
void pelko_sha256_digest(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out) {
    (void)pelko_digest_sha256(length == 0 ? nullptr : bytes, static_cast<std::ptrdiff_t>(length),
                              out);
}

std::size_t size_of(const pelko_native_bytes& bytes) {
    return static_cast<std::size_t>(bytes.length);
}

// Shared by claim and repeat_section. The generation must not be all zero, since decode would
// later refuse a state that holds such a value.
bool pelko_narration_section_check(const pelko_narration_request& request) {
    const std::size_t length = size_of(request.section);
    return !all_zero(request.generation, 16) && length >= 1 &&
           length <= PELKO_NARRATION_MAX_SECTION && utf8_valid(request.section.data, length);
}

enum class Observed { fresh, corrected, refused };

// A changed answer under text already attempted aloud ends every observing action in
// `corrected`, keeping the old sequence.
Observed observe(const pelko_narration_request& request, State& state) {
    const std::size_t length = size_of(request.observation);
    // An equal sequence is accepted, so the same observation can be sent again; only an older one
    // is refused. The state is untouched on refusal.
    if (request.observation_matches != 1 || request.observation_sequence == 0 ||
        request.observation_sequence < state.sequence ||
        !utf8_valid(request.observation.data, length))
        return Observed::refused;
    // The answer is now shorter than the part already claimed. This test also keeps the hash below
    // inside the observation.
    if (state.end > length) {
        state.stage = PELKO_NARRATION_CORRECTED;
        return Observed::corrected;
    }
    // Only the first end bytes are compared, so the answer may grow or change behind them. With
    // end 120 and a 300-byte observation, bytes 120 to 299 play no part.
    if (state.end != 0) {
        std::uint8_t digest[32];
        pelko_sha256_digest(request.observation.data, state.end, digest);
        if (std::memcmp(digest, state.prefix_digest, 32) != 0) {
            state.stage = PELKO_NARRATION_CORRECTED;
            return Observed::corrected;
        }
    }
    state.sequence = request.observation_sequence;
    return Observed::fresh;
}

bool section_digest_matches(const pelko_narration_request& request, const State& state) {
    std::uint8_t digest[32];
    pelko_sha256_digest(request.section.data, size_of(request.section), digest);
    return std::memcmp(digest, state.section_digest, 32) == 0;
}

// Opens a new section. observe has already accepted the text, so the offsets can be checked
// against the observation's length.
pelko_status claim(const pelko_narration_request& request, State& state) {
    if (state.stage != PELKO_NARRATION_READY && state.stage != PELKO_NARRATION_COMPLETED &&
        state.stage != PELKO_NARRATION_ACKNOWLEDGED)
        return PELKO_BUSY;
    // Sections advance through the answer in order.
    if (request.section_start < state.end || request.section_end <= request.section_start ||
        request.section_end > size_of(request.observation) ||
        !pelko_narration_section_check(request))
        return PELKO_BAD_ARGUMENT;
    // The section becomes the new end, and the prefix digest covers everything from byte 0 to it,
    // not just this section. For a claim of 120-300 it hashes 300 bytes, which is what the next
    // observe will recompute.
    state.start = request.section_start;
    state.end = request.section_end;
    pelko_sha256_digest(request.observation.data, request.section_end, state.prefix_digest);
    pelko_sha256_digest(request.section.data, size_of(request.section), state.section_digest);
    std::memcpy(state.generation, request.generation, 16);
    state.stage = PELKO_NARRATION_CLAIMED;
    return PELKO_OK;
}

// Reopens an uncertain section for another attempt. start, end and both digests stay as they were;
// only the generation and the stage change.
pelko_status repeat_section(const pelko_narration_request& request, State& state) {
    if (state.stage != PELKO_NARRATION_UNCERTAIN)
        return PELKO_STALE;
    if (!pelko_narration_section_check(request))
        return PELKO_BAD_ARGUMENT;
    // The text must be the one claimed before, but the generation must differ, so that a late
    // COMPLETE from the interrupted attempt no longer matches.
    if (!section_digest_matches(request, state) ||
        std::memcmp(request.generation, state.generation, 16) == 0)
        return PELKO_STALE;
    std::memcpy(state.generation, request.generation, 16);
    state.stage = PELKO_NARRATION_CLAIMED;
    return PELKO_OK;
}

// Works on `state`, a copy; the caller keeps it only on PELKO_OK.
pelko_status pelko_narration_step(const pelko_narration_request& request, bool fresh,
                                  State& state) {
    std::uint8_t binding[kBindingSize];
    binding_of(request, binding);
    if (!binding_set(binding) || size_of(request.observation) > PELKO_NARRATION_MAX_ANSWER ||
        size_of(request.section) > PELKO_NARRATION_MAX_SECTION)
        return PELKO_BAD_ARGUMENT;
    // A first request has no state to compare with, so its binding becomes the state's own;
    // afterwards the binding never changes.
    if (fresh)
        std::memcpy(state.binding, binding, kBindingSize);
    else if (std::memcmp(state.binding, binding, kBindingSize) != 0)
        return PELKO_WRONG_TARGET;

    const std::uint32_t action = request.action;
    // These three actions depend on the current answer text. The others leave the observation
    // aside apart from its size limit.
    if (action == PELKO_NARRATION_OBSERVE || action == PELKO_NARRATION_CLAIM ||
        action == PELKO_NARRATION_REPEAT_SECTION) {
        switch (observe(request, state)) {
        case Observed::refused:
            return PELKO_BAD_ARGUMENT;
        // Reported as PELKO_OK so that the corrected stage is kept and returned; the claim or
        // repeat itself is not carried out. No action leaves this stage again, so only an empty
        // state starts over.
        case Observed::corrected:
            return PELKO_OK;
        case Observed::fresh:
            break;
        }
    }
    switch (action) {
    case PELKO_NARRATION_OBSERVE:
    case PELKO_NARRATION_INSPECT:
        return PELKO_OK;
    case PELKO_NARRATION_CLAIM:
        return claim(request, state);
    case PELKO_NARRATION_COMPLETE:
        // Stage, generation and section text must all match the open claim; a repeated COMPLETE is
        // therefore stale.
        if (state.stage != PELKO_NARRATION_CLAIMED ||
            std::memcmp(request.generation, state.generation, 16) != 0 ||
            !section_digest_matches(request, state))
            return PELKO_STALE;
        state.completed_end = state.end;
        state.stage = PELKO_NARRATION_COMPLETED;
        return PELKO_OK;
    case PELKO_NARRATION_RECOVER:
        // A claim whose outcome is unknown becomes uncertain. In other stages this changes
        // nothing, so it can be sent repeatedly.
        if (state.stage == PELKO_NARRATION_CLAIMED)
            state.stage = PELKO_NARRATION_UNCERTAIN;
        return PELKO_OK;
    case PELKO_NARRATION_ACKNOWLEDGE:
        if (state.stage != PELKO_NARRATION_UNCERTAIN && state.stage != PELKO_NARRATION_PAUSED)
            return PELKO_STALE;
        state.stage = PELKO_NARRATION_ACKNOWLEDGED;
        return PELKO_OK;
    case PELKO_NARRATION_REPEAT_SECTION:
        return repeat_section(request, state);
    case PELKO_NARRATION_STOP:
        // An open claim may have been partly read, so it turns uncertain instead of paused, and a
        // corrected answer stays corrected.
        if (state.stage == PELKO_NARRATION_CLAIMED)
            state.stage = PELKO_NARRATION_UNCERTAIN;
        else if (state.stage != PELKO_NARRATION_CORRECTED)
            state.stage = PELKO_NARRATION_PAUSED;
        return PELKO_OK;
    default:
        return PELKO_BAD_ARGUMENT;
    }
}

} // namespace
} // namespace pelko::native::narration

using namespace pelko::native;
using namespace pelko::native::narration;

extern "C" pelko_status pelko_narration_apply(const pelko_narration_request* request,
                                              const uint8_t* state, ptrdiff_t state_length,
                                              uint8_t* out_state, ptrdiff_t out_capacity,
                                              pelko_narration_result* result) {
    // Negative lengths must be refused here, before the casts to size_t below would turn them into
    // huge values.
    if (request == nullptr || result == nullptr || state_length < 0 || out_capacity < 0 ||
        (out_state == nullptr && out_capacity != 0) || (state == nullptr && state_length != 0) ||
        request->observation.length < 0 || request->section.length < 0 ||
        (request->observation.data == nullptr && request->observation.length != 0) ||
        (request->section.data == nullptr && request->section.length != 0))
        return PELKO_BAD_ARGUMENT;
    if (out_capacity < static_cast<ptrdiff_t>(PELKO_NARRATION_STATE_SIZE))
        return PELKO_OUTPUT_TOO_SMALL;
    const std::size_t state_size = static_cast<std::size_t>(state_length);
    const std::size_t out_size = static_cast<std::size_t>(out_capacity);
    const std::size_t observation_size = static_cast<std::size_t>(request->observation.length);
    const std::size_t section_size = static_cast<std::size_t>(request->section.length);
    if (request->observation_matches > 1 || !range_ok(state, state_size) ||
        !range_ok(out_state, out_size) || !range_ok(request->observation.data, observation_size) ||
        !range_ok(request->section.data, section_size) || request->action > 7)
        return PELKO_BAD_ARGUMENT;
    // Inputs may overlap one another, as they are only read, but neither output may touch an
    // input. The state therefore cannot be updated in place.
    const CallerRange others[] = {{request, sizeof *request},
                                  {state, state_size},
                                  {request->observation.data, observation_size},
                                  {request->section.data, section_size}};
    for (const CallerRange& other : others) {
        if (overlaps(out_state, out_size, other.data, other.length) ||
            overlaps(result, sizeof *result, other.data, other.length))
            return PELKO_BAD_ARGUMENT;
    }
    if (overlaps(out_state, out_size, result, sizeof *result))
        return PELKO_BAD_ARGUMENT;

    // Zero-filled, so a fresh state starts with end 0 and sequence 0. Working on this local keeps
    // both outputs untouched on every error return.
    State next{};
    const bool fresh = state_size == 0;
    if (!fresh && !pelko_narration_state_decode(state, state_size, &next))
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = pelko_narration_step(*request, fresh, next); status != PELKO_OK)
        return status;
    pelko_narration_state_encode(next, out_state);
    *result = {next.start, next.end, next.sequence, next.completed_end, next.stage};
    return PELKO_OK;
}

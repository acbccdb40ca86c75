// The dictation record's limits and step, and the merge of a final dictated text into a draft.
#include "caller_ranges.h"
#include "common.h"
#include "dictation_internal.h"
#include "json_input_internal.h"

#include <cstring>

namespace pelko::native::dictation {

namespace {

bool lower_hex(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Accepts the 8-4-4-4-12 form with lower-case digits; an upper-case digit fails. The length is
// tested first because the loop reads up to 36 bytes.
bool lower_uuid(const pelko_native_bytes& text) {
    if (text.length != 36)
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text.data[i] != '-' : !lower_hex(text.data[i]))
            return false;
    }
    return true;
}

// range_ok runs first, since size_of would turn a negative length into a huge size. A text inside
// the record is refused because pelko_dictation_step writes to the record and could change the
// text with it.
bool text_ok(const pelko_native_bytes& text, const pelko_dictation_context* context) {
    return range_ok(text.data, text.length) &&
           !overlaps(text.data, size_of(text), context, sizeof(*context));
}

bool within(const pelko_native_bytes& text, std::size_t least, std::size_t most) {
    return size_of(text) >= least && size_of(text) <= most;
}

} // namespace

bool context_arguments_ok(const pelko_dictation_context* context) {
    return context != nullptr && text_ok(context->account, context) &&
           text_ok(context->operation, context) && text_ok(context->target, context) &&
           text_ok(context->previous_text, context);
}

// Needs context_arguments_ok first, because lower_uuid reads through the operation's pointer. The
// last bound ties two fields together: with a duration of 1,000 ms, audio_bytes may be at most
// 48,000. A final_sequence of 0 is valid.
bool context_valid(const pelko_dictation_context& c) {
    return within(c.account, 1, 512) && within(c.target, 1, 512) && c.duration >= 1 &&
           c.duration <= kMaxDurationMs && c.final_sequence <= kMaxSequence &&
           lower_uuid(c.operation) && c.flags <= kFlagsMask && c.sequence <= kMaxSequence &&
           c.revision <= kMaxSequence && size_of(c.previous_text) <= kMaxTextBytes &&
           c.audio_bytes <= std::uint64_t{c.duration} * kBytesPerMs;
}

} // namespace pelko::native::dictation

using namespace pelko::native;
using namespace pelko::native::dictation;

// The values fill the struct by position, so their order must follow its fields.
extern "C" pelko_status pelko_dictation_limits(pelko_dictation_limit_values* out) {
    if (out == nullptr)
        return PELKO_BAD_ARGUMENT;
    *out = {kSampleRate,      kChannels,     kFrameBytes, kMaxDurationMs,
            kMaxMessageBytes, kMaxTextBytes, kArenaBytes};
    return PELKO_OK;
}

// Applies one event to the record. The record is validated first and each case finishes its own
// checks before it writes, so a refused event leaves the record as it was.
extern "C" pelko_status pelko_dictation_step(pelko_dictation_context* context, uint32_t event,
                                             uint32_t frame_bytes) {
    if (!context_arguments_ok(context))
        return PELKO_BAD_ARGUMENT;
    if (!context_valid(*context))
        return PELKO_MALFORMED;
    constexpr std::uint32_t kPhase =
        PELKO_DICTATION_LISTENING | PELKO_DICTATION_FINISHING | PELKO_DICTATION_CANCELLED;
    // Listening must be set with finishing and cancelled both clear; other flags are ignored.
    // After a finish or a cancel, more audio and a second finish are therefore refused.
    const bool sending = (context->flags & kPhase) == PELKO_DICTATION_LISTENING;
    switch (event) {
    case PELKO_DICTATION_CHECK:
        return PELKO_OK;
    case PELKO_DICTATION_AUDIO:
        if (!sending)
            return PELKO_REFUSED_STATE;
        // Whole 16-bit samples only.
        if (frame_bytes < 1 || frame_bytes > kFrameBytes || frame_bytes % 2 != 0 ||
            context->sequence >= kMaxSequence ||
            context->audio_bytes + frame_bytes > std::uint64_t{context->duration} * kBytesPerMs)
            return PELKO_OVER_LIMIT;
        // A full frame of 9,600 bytes is 200 ms at 48 bytes per ms, so a duration of 1,000 ms
        // takes five and refuses the sixth. Both updates stay within the limits just tested, which
        // keeps the record valid for the next call.
        context->audio_bytes += frame_bytes;
        context->sequence += 1;
        return PELKO_OK;
    case PELKO_DICTATION_FINISH:
        if (!sending)
            return PELKO_REFUSED_STATE;
        // At least 100 ms of audio.
        if (context->audio_bytes < 100 * kBytesPerMs)
            return PELKO_OVER_LIMIT;
        context->flags |= PELKO_DICTATION_FINISHING;
        // Fixes the number of frames sent. read_status and read_transcript compare the service's
        // final sequence with it.
        context->final_sequence = context->sequence;
        return PELKO_OK;
    case PELKO_DICTATION_CANCEL:
        // Allowed in every phase, and repeating it changes nothing.
        context->flags |= PELKO_DICTATION_CANCELLED;
        return PELKO_OK;
    case PELKO_DICTATION_ACKNOWLEDGE:
        // Zero means that no final sequence was recorded, so there is no result to acknowledge.
        if (context->final_sequence == 0)
            return PELKO_REFUSED_STATE;
        context->flags |= PELKO_DICTATION_ACKNOWLEDGED;
        return PELKO_OK;
    default:
        return PELKO_MALFORMED;
    }
}

// Joins the draft and the dictated text, with a newline between them when neither is empty. out
// and *written are set after all the checks, and PELKO_OUTPUT_TOO_SMALL does not report the size
// needed.
extern "C" pelko_status pelko_dictation_merge(const uint8_t* draft, ptrdiff_t draft_length,
                                              const uint8_t* dictated, ptrdiff_t dictated_length,
                                              const uint8_t* base_revision, ptrdiff_t base_length,
                                              const uint8_t* current_revision,
                                              ptrdiff_t current_length, uint32_t final,
                                              uint8_t* out, ptrdiff_t out_length,
                                              uint64_t* written) {
    if (written == nullptr || final > 1 || !range_ok(draft, draft_length) ||
        !range_ok(dictated, dictated_length) || !range_ok(base_revision, base_length) ||
        !range_ok(current_revision, current_length) || !range_ok(out, out_length))
        return PELKO_BAD_ARGUMENT;
    const std::size_t draft_size = static_cast<std::size_t>(draft_length);
    const std::size_t dictated_size = static_cast<std::size_t>(dictated_length);
    const std::size_t out_size = static_cast<std::size_t>(out_length);
    const CallerRange inputs[] = {
        {draft, draft_size},
        {dictated, dictated_size},
        {base_revision, static_cast<std::size_t>(base_length)},
        {current_revision, static_cast<std::size_t>(current_length)},
        {written, sizeof(*written)},
    };
    // The copies below would destroy an input that shares bytes with out, and storing the count
    // could damage the merged text.
    for (const CallerRange& input : inputs) {
        if (overlaps(out, out_size, input.data, input.length))
            return PELKO_BAD_ARGUMENT;
    }
    if (final != 1 || dictated_size > kMaxTextBytes || !utf8_valid(dictated, dictated_size) ||
        !utf8_valid(draft, draft_size))
        return PELKO_MALFORMED;
    // Revisions are compared as plain bytes, and two empty ones are equal. When they differ, the
    // dictated text is not merged into the draft.
    if (base_length != current_length ||
        (base_length != 0 &&
         std::memcmp(base_revision, current_revision, static_cast<std::size_t>(base_length)) != 0))
        return PELKO_CHANGED;
    const bool separated = draft_size != 0 && dictated_size != 0;
    // A draft of 2 bytes and a dictated text of 5 give 2 + 1 + 5 = 8; with an empty draft the
    // result is the 5 bytes alone.
    const std::size_t merged = draft_size + (separated ? 1 : 0) + dictated_size;
    if (merged > kMaxMergedBytes)
        return PELKO_MALFORMED;
    if (out_size < merged)
        return PELKO_OUTPUT_TOO_SMALL;
    // Empty parts skip memcpy because their pointers may be null.
    if (draft_size != 0)
        std::memcpy(out, draft, draft_size);
    if (separated)
        out[draft_size] = '\n';
    if (dictated_size != 0)
        std::memcpy(out + draft_size + (separated ? 1 : 0), dictated, dictated_size);
    *written = merged;
    return PELKO_OK;
}

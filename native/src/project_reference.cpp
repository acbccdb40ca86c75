/*
 * Puts the reference text of a decoded project reply into a draft, either at the end or at a
 * cursor. Both entries gather their arguments into one record, check it, decode the reply in
 * scratch and hand a list of pieces to a common writer. The insert entry also turns its cursor
 * into a byte offset before decoding and reports where the cursor lands afterwards. The reference
 * stays in scratch until the writer has copied it, so nothing may reuse the arena in between.
 */
#include "common.h"
#include "project_internal.h"
#include "unicode_internal.h"

#include <cstring>

namespace pelko::native {
namespace {

// UTF-16 code units of valid UTF-8 text.
std::uint64_t utf16Length(const std::uint8_t* text, std::size_t length) {
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = text[i];
        // Continuation bytes add nothing. A lead byte from 0xf0 up begins a four-byte character,
        // which needs two UTF-16 units.
        if ((c & 0xc0) != 0x80)
            units += c >= 0xf0 ? 2 : 1;
    }
    return units;
}

// The byte offset of a cursor, or false when it is past the end or inside a character.
bool placeCursor(const std::uint8_t* draft, std::size_t length, std::uint64_t cursor,
                 std::uint32_t unit, std::size_t* byte) {
    if (unit == PELKO_PROJECT_UNIT_UTF8) {
        // The end of the draft is a valid cursor; the length test comes first so that no byte past
        // the end is read.
        if (cursor > length || (cursor < length && (draft[cursor] & 0xc0) == 0x80))
            return false;
        *byte = static_cast<std::size_t>(cursor);
        return true;
    }
    std::uint64_t units = 0;
    std::size_t at = 0;
    // A cursor between the halves of a surrogate pair is overshot: at cursor 1 before a two-unit
    // character, `units` goes from 0 to 2 and the comparison fails. A cursor past the end leaves
    // `units` short.
    while (units < cursor && at < length) {
        units += utf8Next(draft, &at) > 0xffff ? 2 : 1;
    }
    if (units != cursor)
        return false;
    *byte = at;
    return true;
}

// Both entries fill this by position, so a change in field order must be carried into both
// initialisers.
struct ReferenceCall {
    const pelko_project_request* request;
    const std::uint8_t* reply;
    std::ptrdiff_t reply_length;
    const std::uint8_t* draft;
    std::ptrdiff_t draft_length;
    void* scratch;
    std::size_t scratch_length;
    std::uint8_t* output;
    std::size_t output_length;
    std::uint64_t* written;
    std::uint64_t* new_cursor; // insert only
};

// The argument checks both entries share, and the draft's own.
pelko_status callCheck(const ReferenceCall& call) {
    // The null tests come first because the request is read in this same condition and `written`
    // is measured below.
    if (call.request == nullptr || call.written == nullptr || call.reply_length < 0 ||
        call.draft_length < 0 || call.request->query > PELKO_PROJECT_GIT) {
        return PELKO_BAD_ARGUMENT;
    }
    // Six more places: reply, draft, scratch, output, `written` and the optional `new_cursor`.
    CallerRange ranges[kProjectRequestRanges + 6];
    std::size_t count = 0;
    if (!projectRequestRanges(*call.request, ranges, &count))
        return PELKO_BAD_ARGUMENT;
    ranges[count++] = CallerRange{call.reply, usize(call.reply_length)};
    ranges[count++] = CallerRange{call.draft, usize(call.draft_length)};
    ranges[count++] = CallerRange{call.scratch, call.scratch_length};
    ranges[count++] = CallerRange{call.output, call.output_length};
    ranges[count++] = CallerRange{call.written, sizeof *call.written};
    if (call.new_cursor != nullptr)
        ranges[count++] = CallerRange{call.new_cursor, sizeof *call.new_cursor};
    if (!rangesApart(ranges, count))
        return PELKO_BAD_ARGUMENT;
    // The draft must be valid UTF-8 before `placeCursor` walks it and `utf16Length` counts it.
    if (call.request->query != PELKO_PROJECT_REFERENCE ||
        !utf8_valid(call.draft, usize(call.draft_length))) {
        return PELKO_BAD_ARGUMENT;
    }
    return PELKO_OK;
}

// The checked reply's reference, or its status: a host's refusal is 16, and so is a binary file,
// whose bytes the agent could not read as the text the reference promises.
pelko_status decodeReference(const ReferenceCall& call, pelko_native_bytes* reference) {
    Arena arena{static_cast<std::uint8_t*>(call.scratch), call.scratch_length};
    pelko_project_reply reply{};
    if (const pelko_status status =
            projectReplyDecode(*call.request, call.reply, usize(call.reply_length), arena, &reply);
        status != PELKO_OK) {
        return status;
    }
    if (reply.failure != PELKO_PROJECT_FAILURE_NONE || reply.reference.length == 0 ||
        reply.binary != 0) {
        return PELKO_CHANGED;
    }
    *reference = reply.reference;
    return PELKO_OK;
}

// Writes the pieces in order straight into the output, which the reply and draft never overlap.
pelko_status compose(const ReferenceCall& call, const pelko_native_bytes* pieces,
                     std::size_t count) {
    // The total is settled before the first byte is written, so a failure leaves the output as it
    // was. The draft limit is tested ahead of the buffer size, so a larger buffer is not asked for
    // in vain.
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += usize(pieces[i].length);
    if (total > PELKO_PROJECT_DRAFT_MAX)
        return PELKO_OVER_LIMIT;
    if (total > call.output_length)
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // An empty piece may carry a null pointer, which memcpy must not be given.
        if (pieces[i].length != 0)
            std::memcpy(call.output + at, pieces[i].data, usize(pieces[i].length));
        at += usize(pieces[i].length);
    }
    *call.written = total;
    return PELKO_OK;
}

pelko_native_bytes piece(const void* data, std::size_t length) {
    return pelko_native_bytes{static_cast<const std::uint8_t*>(data),
                              static_cast<std::ptrdiff_t>(length)};
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_project_reference_append(const pelko_project_request* request,
                                                       const uint8_t* reply, ptrdiff_t reply_length,
                                                       const uint8_t* draft, ptrdiff_t draft_length,
                                                       void* scratch, size_t scratch_length,
                                                       uint8_t* output, size_t output_length,
                                                       uint64_t* written) {
    const ReferenceCall call{request,        reply,  reply_length,  draft,   draft_length, scratch,
                             scratch_length, output, output_length, written, nullptr};
    // Cleared ahead of the checks so that a failed call reports zero bytes; a null pointer is left
    // for `callCheck` to refuse.
    if (written != nullptr)
        *written = 0;
    if (const pelko_status status = callCheck(call); status != PELKO_OK)
        return status;
    pelko_native_bytes reference{};
    if (const pelko_status status = decodeReference(call, &reference); status != PELKO_OK)
        return status;
    const std::size_t length = usize(draft_length);
    // A blank line separates the two, but an empty draft yields the reference alone.
    const pelko_native_bytes pieces[] = {piece(draft, length), piece("\n\n", length == 0 ? 0 : 2),
                                         reference};
    return compose(call, pieces, 3);
}

extern "C" pelko_status pelko_project_reference_insert(const pelko_project_request* request,
                                                       const uint8_t* reply, ptrdiff_t reply_length,
                                                       const uint8_t* draft, ptrdiff_t draft_length,
                                                       uint64_t cursor, uint32_t unit,
                                                       void* scratch, size_t scratch_length,
                                                       uint8_t* output, size_t output_length,
                                                       uint64_t* written, uint64_t* new_cursor) {
    const ReferenceCall call{request,        reply,  reply_length,  draft,   draft_length, scratch,
                             scratch_length, output, output_length, written, new_cursor};
    if (written != nullptr)
        *written = 0;
    if (new_cursor != nullptr)
        *new_cursor = 0;
    // `callCheck` takes a null `new_cursor` to mean an append, so it has to be refused here. An
    // unknown unit would be treated as UTF-16 by `placeCursor`.
    if (new_cursor == nullptr || unit > PELKO_PROJECT_UNIT_UTF16)
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = callCheck(call); status != PELKO_OK)
        return status;
    const std::size_t length = usize(draft_length);
    std::size_t at = 0;
    if (!placeCursor(draft, length, cursor, unit, &at))
        return PELKO_BAD_ARGUMENT;
    pelko_native_bytes reference{};
    if (const pelko_status status = decodeReference(call, &reference); status != PELKO_OK)
        return status;
    // A space is added only where the reference would touch other text. In `see now` with the
    // cursor at 4, the byte before is a space and the byte after is `n`, so only a trailing space
    // is added. The tests against 0 and `length` guard the reads.
    const bool leading = at != 0 && !referenceSpace(draft[at - 1]);
    const bool trailing = at != length && !referenceSpace(draft[at]);
    const pelko_native_bytes pieces[] = {piece(draft, at), piece(" ", leading ? 1 : 0), reference,
                                         piece(" ", trailing ? 1 : 0),
                                         piece(draft + at, length - at)};
    if (const pelko_status status = compose(call, pieces, 5); status != PELKO_OK)
        return status;
    // The cursor lands behind the reference and before an added trailing space. For UTF-16 the
    // count is taken over the output, so it has to follow a successful `compose`.
    const std::size_t after = at + (leading ? 1 : 0) + usize(reference.length);
    *new_cursor = unit == PELKO_PROJECT_UNIT_UTF8 ? after : utf16Length(output, after);
    return PELKO_OK;
}

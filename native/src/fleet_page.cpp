// Reads a host's answer to a history page request, binary frame or JSON, in caller memory only.
#include "base64_internal.h"
#include "common.h"
#include "identifier_internal.h"
#include "json_input_internal.h"

#include <iterator>
#include <limits>
#include <pelko/fleet.h>
#include <pelko/replica.h>

namespace {

using namespace pelko::native;

// The page record is filled by position at the end of pelko_fleet_page_read, so a change in its
// size stops the build here.
static_assert(sizeof(pelko_fleet_page) == 24);

// Four magic bytes, two single bytes, the 48-byte target and two 8-byte cursors: 4 + 2 + 48 + 8 +
// 8 = 70. The batch starts right after them.
constexpr std::size_t kHeader = 70;
constexpr std::uint8_t kFrameMagic[4] = {'P', 'L', 'K', 'F'};
// Sizes the event array on the stack in checkPage and is handed to the decoder as that array's
// capacity.
constexpr std::uint32_t kMaxEvents = 32;

// The common form both readers fill and checkPage judges. It owns nothing: `batch` points into the
// frame or the scratch memory, so it must be copied out while those are still there.
struct Reply {
    const std::uint8_t* batch = nullptr;
    std::size_t length = 0;
    std::uint64_t next = 0;
    bool pruned = false;
    bool retired = false;
};

// Comparing raw bytes works because three 16-byte identifiers fill the 48-byte target, which
// leaves no padding to differ.
bool targetsEqual(const pelko_target& a, const pelko_target& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

pelko_status readBinary(const std::uint8_t* frame, std::size_t length, const pelko_target& target,
                        std::uint64_t cursor, Reply& reply) {
    // The length is tested first, since every fixed offset read below lies within the first 70
    // bytes. The caller has already matched the magic.
    if (length < kHeader || frame[4] != 1 || frame[5] > 1)
        return PELKO_MALFORMED;
    // The host must echo both the target and the cursor that was asked for, so an answer to an
    // earlier request for another cursor is refused even when the session is right.
    if (std::memcmp(frame + 6, &target, sizeof target) != 0 || loadBe64(frame + 54) != cursor)
        return PELKO_WRONG_TARGET;
    reply.next = loadBe64(frame + 62);
    reply.pruned = frame[5] == 1;
    // No copy is made here. A frame of exactly 70 bytes gives an empty batch, which checkPage
    // accepts or refuses by `next` and `pruned`.
    reply.batch = frame + kHeader;
    reply.length = length - kHeader;
    return PELKO_OK;
}

// A JSON cursor: an integer from 0 to 2^63 - 1.
bool cursorMember(const pelko_json_value* object, const char* name, std::uint64_t& out) {
    // The sign is tested before the cast, without which -1 would turn into 2^64 - 1.
    const auto* value = json_member(object, name);
    if (value == nullptr || value->kind != PELKO_JSON_INTEGER || value->integer < 0)
        return false;
    out = static_cast<std::uint64_t>(value->integer);
    return true;
}

// Accepts null so that the result of a member lookup can be passed straight in; an absent member
// then counts as the wrong kind.
bool isKind(const pelko_json_value* value, std::uint8_t kind) {
    return value != nullptr && value->kind == kind;
}

// The reply's "target": wrong target unless it is there, readable and the requested one, since a
// page that does not say which session it is of cannot be taken as that session's.
pelko_status replyTarget(const pelko_json_value* root, const pelko_target& target) {
    pelko_target named{};
    if (parseTarget(json_member(root, "target"), &named) != 0)
        return PELKO_WRONG_TARGET;
    return targetsEqual(named, target) ? PELKO_OK : PELKO_WRONG_TARGET;
}

pelko_status readJson(Arena& arena, const std::uint8_t* frame, std::size_t length,
                      const std::uint8_t* id, std::size_t id_length, const pelko_target& target,
                      std::uint64_t cursor, Reply& reply) {
    // The checks run from the envelope inwards: the request id, then "ok", then the error or the
    // page itself. The first that fails decides the status.
    const pelko_json_value* root = nullptr;
    if (const std::uint32_t error =
            json_parse_value(arena, frame, length, PELKO_FLEET_MAX_FRAME, &root);
        error != 0) {
        // Exhausted scratch gets its own status because a larger buffer can cure it, while any
        // other parse error lies in the reply.
        return error == PELKO_JSON_SCRATCH_FULL ? PELKO_OUTPUT_TOO_SMALL : PELKO_MALFORMED;
    }
    if (!isKind(root, PELKO_JSON_OBJECT))
        return PELKO_MALFORMED;
    const auto* reply_id = json_member(root, "id");
    // The lengths are compared first, so memcmp stays within both texts, and an empty id skips
    // memcmp altogether.
    if (!isKind(reply_id, PELKO_JSON_STRING) || reply_id->length != id_length ||
        (id_length != 0 && std::memcmp(reply_id->text, id, id_length) != 0)) {
        return PELKO_MALFORMED;
    }
    const auto* ok = json_member(root, "ok");
    if (!isKind(ok, PELKO_JSON_BOOL))
        return PELKO_MALFORMED;
    if (ok->integer == 0) {
        const auto* error = json_member(root, "error");
        if (!isKind(error, PELKO_JSON_STRING))
            return PELKO_MALFORMED;
        // These two errors return before the target check, so they need no "target" member. `next`
        // stays at the cursor and the batch stays empty.
        if (text_equals(error->text, error->length, "WrongTarget") ||
            text_equals(error->text, error->length, "SessionNotFound")) {
            reply.next = cursor;
            reply.retired = true;
            return PELKO_OK;
        }
        if (auto status = replyTarget(root, target); status != PELKO_OK)
            return status;
        // A prune must move the reader forward: with cursor 10, a "reset_after" of 10 is malformed
        // and 11 is accepted.
        if (!text_equals(error->text, error->length, "HistoryPruned") ||
            !cursorMember(root, "reset_after", reply.next) || reply.next <= cursor) {
            return PELKO_MALFORMED;
        }
        reply.pruned = true;
        return PELKO_OK;
    }
    if (auto status = replyTarget(root, target); status != PELKO_OK)
        return status;
    const auto* has_more = json_member(root, "has_more");
    const auto* text = json_member(root, "batch_base64");
    if (!cursorMember(root, "cursor", reply.next) || !isKind(has_more, PELKO_JSON_BOOL) ||
        !isKind(text, PELKO_JSON_STRING) || text->length % 4 != 0) {
        return PELKO_MALFORMED;
    }
    // Padding is counted to size the buffer exactly: "QUI=" has one '=', so 4 / 4 * 3 - 1 = 2
    // bytes. The multiple-of-four test above keeps the subtraction from going below zero, as empty
    // text has no padding.
    std::size_t padding = 0;
    while (padding < 2 && padding < text->length && text->text[text->length - 1 - padding] == '=')
        ++padding;
    const std::size_t decoded = text->length / 4 * 3 - padding;
    if (decoded > PELKO_REPLICA_MAX_BATCH)
        return PELKO_MALFORMED;
    auto* bytes = static_cast<std::uint8_t*>(arena.take(decoded, 1));
    // A null pointer is a failure only when bytes were asked for; an empty batch needs none.
    if (bytes == nullptr && decoded != 0)
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t count = 0;
    if (base64Decode(text->text, text->length, bytes, decoded, &count) != 0)
        return PELKO_MALFORMED;
    // An empty page that promises more would leave the cursor where it is, and a caller following
    // it would ask for the same page again.
    if (count == 0 && has_more->integer != 0)
        return PELKO_MALFORMED;
    reply.batch = bytes;
    reply.length = count;
    return PELKO_OK;
}

// The events must follow on from the cursor without a gap, all of the requested target, and end
// at the page's next.
pelko_status checkPage(const Reply& reply, const pelko_target& target, std::uint64_t cursor) {
    // A retired reply carries no batch, and readJson has already set its `next`, so there is
    // nothing to compare.
    if (reply.retired)
        return PELKO_OK;
    // Without events, only a prune may move the cursor. From cursor 10, a pruned reply with next
    // 15 passes, while an ordinary empty page must answer 10.
    if (reply.length == 0)
        return (reply.pruned ? reply.next > cursor : reply.next == cursor) ? PELKO_OK
                                                                           : PELKO_MALFORMED;
    // A pruned reply may not carry events. The largest cursor is refused too, because the first
    // expected sequence, cursor + 1, would wrap to zero.
    if (reply.pruned || cursor == std::numeric_limits<std::uint64_t>::max())
        return PELKO_MALFORMED;
    pelko_event events[kMaxEvents];
    std::uint32_t count = 0;
    if (pelko_stream_decode(reply.batch, reply.length, events, kMaxEvents, &count) != PELKO_OK ||
        count == 0) {
        return PELKO_MALFORMED;
    }
    // From cursor 7 the events must be 8, 9, 10 and so on. A batch of 8 and 10 fails at its second
    // event, and a batch of 8 and 9 needs a `next` of 9.
    std::uint64_t expected = cursor;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!targetsEqual(events[i].target, target) || events[i].sequence != expected + 1)
            return PELKO_MALFORMED;
        expected = events[i].sequence;
    }
    return reply.next == expected ? PELKO_OK : PELKO_MALFORMED;
}

} // namespace

extern "C" pelko_status pelko_fleet_page_read(const uint8_t* frame, size_t frame_length,
                                              const uint8_t* id, size_t id_length,
                                              const pelko_target* target, uint64_t cursor,
                                              uint8_t* scratch, size_t scratch_length,
                                              uint8_t* output, size_t capacity,
                                              pelko_fleet_page* page) {
    // `output` and `page` are written only after every check has passed, but the scratch may be
    // changed even when the call fails.
    if (target == nullptr || page == nullptr || !range_ok(frame, frame_length) ||
        !range_ok(id, id_length) || !range_ok(scratch, scratch_length) ||
        !range_ok(output, capacity)) {
        return PELKO_BAD_ARGUMENT;
    }
    const struct {
        const void* data;
        std::size_t length;
    } ranges[] = {{frame, frame_length},     {id, id_length},    {target, sizeof *target},
                  {scratch, scratch_length}, {output, capacity}, {page, sizeof *page}};
    // Each pair of the six ranges is tested once, inputs against inputs included. Scratch is
    // written while the frame, id and target are still being read, so shared memory would corrupt
    // the checks.
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        for (std::size_t j = i + 1; j < std::size(ranges); ++j) {
            if (overlaps(ranges[i].data, ranges[i].length, ranges[j].data, ranges[j].length))
                return PELKO_BAD_ARGUMENT;
        }
    }
    if (frame_length > PELKO_FLEET_MAX_FRAME)
        return PELKO_MALFORMED;
    Reply reply;
    pelko_status status = PELKO_OK;
    // A frame shorter than four bytes, or one without the magic, goes to the JSON reader.
    if (frame_length >= 4 && std::memcmp(frame, kFrameMagic, 4) == 0) {
        status = readBinary(frame, frame_length, *target, cursor, reply);
    } else {
        // The arena object ends with this block, but the decoded batch lies in the caller's
        // scratch and lasts until the copy below.
        Arena arena{scratch, scratch_length};
        status = readJson(arena, frame, frame_length, id, id_length, *target, cursor, reply);
    }
    if (status == PELKO_OK)
        status = checkPage(reply, *target, cursor);
    if (status != PELKO_OK)
        return status;
    // Capacity is judged last, so a bad page is reported as such even when the output is also too
    // small.
    if (reply.length > capacity)
        return PELKO_OUTPUT_TOO_SMALL;
    // An empty reply may have a null `batch`, which must not reach memcpy.
    if (reply.length != 0)
        std::memcpy(output, reply.batch, reply.length);
    *page = {reply.next, reply.length, reply.pruned ? 1u : 0u, reply.retired ? 1u : 0u};
    return PELKO_OK;
}

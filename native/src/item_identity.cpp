/*
 * Derives a 32-byte SHA-256 identity for the item an event belongs to, so that separate records
 * about one thing hash to the same value. The projection function picks the best naming the event
 * offers, from explicit ids down to the record itself, and hands the chosen parts to the digest
 * function, which frames and hashes them in order. Streamed deltas without an id of their own take
 * their identity from the caller's cache, so events of one stream have to arrive in order with the
 * same cache.
 */
#include "common.h"
#include "event_line_internal.h"

#include <pelko/digest.h>
#include <pelko/event_item.h>

namespace pelko::native {
namespace {

// Indexed by the numeric event kind. The words themselves are hashed, so reordering or rewording
// an entry changes the identity of items already stored under it.
constexpr const char* kKindWords[] = {
    "session",   "turn",    "message",  "reasoning", "tool_call",          "tool_result",
    "file_edit", "command", "question", "approval",  "approval_cancelled", "status",
    "control",
};
constexpr const char* kProviderWords[] = {"claude", "acp", "codex", "opencode", "terminal"};
constexpr const char* kRoleWords[] = {"user", "assistant"};

// The result only points at the word, which has to outlive the digest call; the literals used here
// do.
pelko_native_bytes word_part(const char* word) {
    return pelko_native_bytes{reinterpret_cast<const std::uint8_t*>(word),
                              static_cast<std::ptrdiff_t>(std::strlen(word))};
}

pelko_native_bytes text_part(const pelko_event_text& text) {
    return pelko_native_bytes{text.data, static_cast<std::ptrdiff_t>(text.length)};
}

// A kind beyond the table falls back to one common word instead of reading past the end, so such
// kinds are not told apart by this part.
pelko_native_bytes kind_part(std::uint8_t kind) {
    return word_part(kind < sizeof kKindWords / sizeof kKindWords[0] ? kKindWords[kind] : "");
}

pelko_native_bytes provider_part(std::uint8_t provider) {
    // The bound 5 is the size of kProviderWords and has to change together with it.
    return word_part(provider < 5 ? kProviderWords[provider] : "");
}

// An absent role and one outside the table give the same part.
pelko_native_bytes role_part(const pelko_event_word& role) {
    return word_part(role.present && role.value < 2 ? kRoleWords[role.value] : "");
}

bool streamed(std::uint8_t kind) {
    return kind == PELKO_KIND_MESSAGE || kind == PELKO_KIND_REASONING;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Hashes the label, then each part as an 8-byte length followed by its bytes. Both the order and
// the number of parts matter to the result.
extern "C" void pelko_item_digest(uint8_t output[32], const pelko_native_bytes* parts,
                                  size_t count) {
    static constexpr char kLabel[] = "pelko.conversation.item.v1";
    pelko_sha256_context context;
    pelko_sha256_init(&context);
    // The label goes in without its terminating zero and separates these digests from other uses
    // of SHA-256.
    pelko_sha256_update(&context, reinterpret_cast<const std::uint8_t*>(kLabel), sizeof kLabel - 1);
    for (std::size_t i = 0; i < count; ++i) {
        // Every part carries its length, so "a" "bc" and "ab" "c" never meet.
        const auto length = parts[i].length < 0 ? std::size_t{0} : usize(parts[i].length);
        // Big-endian, so the prefix does not depend on the host's byte order: a part of 3 bytes is
        // preceded by seven zero bytes and a 3. A negative length has been taken as 0 above.
        std::uint8_t prefix[8];
        storeBe64(prefix, length);
        pelko_sha256_update(&context, prefix, sizeof prefix);
        // An empty part may have a null pointer, so only its length is hashed.
        if (length != 0)
            pelko_sha256_update(&context, parts[i].data, length);
    }
    pelko_sha256_final(&context, output);
}

// The branches run from the most specific naming to the least, and the first match wins, so their
// order is part of the identity. The cache is kept only by the delta branch.
extern "C" void pelko_projection_item_identity(uint8_t output[32], const pelko_target* target,
                                               const pelko_normalized_event* event,
                                               const uint8_t record_id[16], uint64_t position,
                                               pelko_delta_identity_cache* cache) {
    // The target is hashed as raw object bytes, so two targets match only if all of their bytes
    // do.
    const pelko_native_bytes t{reinterpret_cast<const std::uint8_t*>(target),
                               static_cast<std::ptrdiff_t>(sizeof *target)};
    const pelko_native_bytes turn = text_part(event->turn_id);
    const pelko_native_bytes kind = kind_part(event->kind);
    const pelko_native_bytes parent = text_part(event->parent_tool_id);
    const pelko_native_bytes record{record_id, 16};
    std::uint8_t ordinal_bytes[8];
    // The block index, when given, replaces the position: index 2 at position 40 hashes as 2.
    storeBe64(ordinal_bytes, event->has_block_index ? event->block_index : position);
    const pelko_native_bytes ordinal{ordinal_bytes, 8};

    if (streamed(event->kind) && event->content_id.present) {
        const pelko_native_bytes parts[] = {t,
                                            turn,
                                            provider_part(event->provider),
                                            kind,
                                            role_part(event->role),
                                            parent,
                                            text_part(event->content_id)};
        pelko_item_digest(output, parts, 7);
    } else if (event->kind == PELKO_KIND_QUESTION || event->kind == PELKO_KIND_APPROVAL) {
        // The kind is left out, so a question and an approval with the same request id in a turn
        // share one identity.
        const pelko_native_bytes parts[] = {t, turn, word_part("request"),
                                            text_part(event->request_id)};
        pelko_item_digest(output, parts, 4);
    } else if (event->tool_id.present) {
        // A call and its result carry the same tool id; this word keeps them two items, while
        // other kinds with that id join the call.
        const char* side = event->kind == PELKO_KIND_TOOL_RESULT ? "result" : "tool";
        const pelko_native_bytes parts[] = {t,
                                            turn,
                                            provider_part(event->provider),
                                            parent,
                                            word_part(side),
                                            text_part(event->tool_id)};
        pelko_item_digest(output, parts, 6);
    } else if (event->kind == PELKO_KIND_TURN && event->name.present &&
               text_equals(event->name.data, event->name.length, "pelko-turn-state")) {
        // A fixed word stands in for the kind, which keeps this item apart from the turn's own
        // item below.
        const pelko_native_bytes parts[] = {t, turn, word_part("pelko-turn-state")};
        pelko_item_digest(output, parts, 3);
    } else if (event->kind == PELKO_KIND_SESSION || event->kind == PELKO_KIND_TURN) {
        const pelko_native_bytes parts[] = {t, turn, kind};
        pelko_item_digest(output, parts, 3);
    } else if (streamed(event->kind) && event->delta != 0) {
        // The base names the stream a delta belongs to, without anything that differs from one
        // delta to the next.
        std::uint8_t base[32];
        const pelko_native_bytes base_parts[] = {t, turn, kind, role_part(event->role), parent};
        pelko_item_digest(base, base_parts, 5);
        const pelko_native_bytes base_part{base, 32};
        if (event->message_id.present) {
            const pelko_native_bytes parts[] = {base_part, text_part(event->message_id), ordinal};
            pelko_item_digest(output, parts, 3);
        } else if (cache->valid && bytes_equal(cache->base, 32, base, 32)) {
            // Same stream as the previous delta: the identity is carried on, whatever this
            // record's id or position.
            std::memcpy(output, cache->identity, 32);
        } else {
            // The first delta of a run names the item by its own record, and the ones after it
            // inherit that through the cache.
            const pelko_native_bytes parts[] = {base_part, record, ordinal};
            pelko_item_digest(output, parts, 3);
        }
        cache->valid = 1;
        std::memcpy(cache->base, base, 32);
        std::memcpy(cache->identity, output, 32);
        // Skips the reset below, which ends the run for other events. Deltas in records 1 and 2
        // share an identity; after a tool call, a delta in record 3 starts a new one.
        return;
    } else {
        // Prefers the event id, then the message id, and falls back to the record, which makes the
        // item unique to that record.
        const pelko_native_bytes x = event->event_id.present     ? text_part(event->event_id)
                                     : event->message_id.present ? text_part(event->message_id)
                                                                 : record;
        const pelko_native_bytes parts[] = {t, turn, kind, x, ordinal};
        pelko_item_digest(output, parts, 5);
    }
    *cache = pelko_delta_identity_cache{};
}

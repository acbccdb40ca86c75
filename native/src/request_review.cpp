// The review of one pending request in a session's status reply: found by its provider request
// id, shown still pending, and digested over the core's own compact re-encoding of its entry, so
// that any later change to the entry is seen.
#include "common.h"
#include "json_canonical_internal.h"
#include "json_parser.h"
#include "json_writer.h"
#include "questions_internal.h"

#include <algorithm>
#include <pelko/digest.h>
#include <pelko/identifier.h>

namespace pelko::native {
namespace {

constexpr std::size_t kMaxEncoding = 262144;
constexpr std::size_t kStackEncoding = 512;
// The part of the free scratch lent to the re-encoding while the reply is read.
constexpr std::size_t kEncodingShare = 8;

const char* const kProviderNames[] = {"claude", "acp", "codex", "opencode"};

// A value written compactly in the order held; a full writer is caught by its caller.
void encode_value(JsonWriter& writer, const pelko_json_value* value) {
    (void)pelko_projection_validate_item(writer, value);
}

// Most entries fit the stack buffer; a longer one is written again into the scratch.
pelko_status request_encode_digest(Arena& arena, const pelko_json_value* entry,
                                   std::uint8_t* digest) {
    std::uint8_t small[kStackEncoding];
    JsonWriter first(small, sizeof small);
    encode_value(first, entry);
    if (!first.failed())
        return pelko_digest_sha256(first.data(), static_cast<std::ptrdiff_t>(first.length()),
                                   digest);
    const std::size_t mark = arena.used;
    const std::size_t free = arena.size - arena.used;
    const std::size_t capacity = free < kMaxEncoding ? free : kMaxEncoding;
    auto* buffer = static_cast<std::uint8_t*>(arena.take(capacity, 1));
    if (buffer == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    JsonWriter writer(buffer, capacity);
    encode_value(writer, entry);
    pelko_status status = PELKO_OK;
    if (writer.failed())
        status = capacity == kMaxEncoding ? PELKO_OVER_LIMIT : PELKO_OUTPUT_TOO_SMALL;
    else
        status = pelko_digest_sha256(writer.data(), static_cast<std::ptrdiff_t>(writer.length()),
                                     digest);
    arena.used = mark;
    return status;
}

pelko_status request_kind_read(const pelko_json_value* entry, std::uint32_t* kind) {
    Text word;
    if (!string_of(json_member(entry, "kind"), &word))
        return PELKO_BAD_ARGUMENT;
    if (text_equals(word.data, word.length, "question"))
        *kind = PELKO_REQUEST_KIND_QUESTION;
    else if (text_equals(word.data, word.length, "approval"))
        *kind = PELKO_REQUEST_KIND_APPROVAL;
    else
        return PELKO_BAD_ARGUMENT;
    return PELKO_OK;
}

bool nonempty(const pelko_json_value* value, std::uint32_t kind) {
    return value != nullptr && value->kind == kind && value->count > 0;
}

bool lengths_ok(std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t c) {
    return a >= 0 && b >= 0 && c >= 0;
}

// What review reads of a status reply. A long session's reply is mostly earlier entries the
// review never looks at, so only "ok", "target" and "provider" of the top-level object (the
// first of each name, as a lookup finds them) and the entry under review are built; every other
// value is checked as the full parse checks it, without scratch or copies.
struct ReplyRead {
    bool object = false; // the reply is an object at all
    const pelko_json_value* ok = nullptr;
    const pelko_json_value* target = nullptr;
    const pelko_json_value* provider = nullptr;
    bool pending_seen = false;
    bool pending_array = false;
    bool entry_refused = false; // an entry that is no object or has no string "id"
    std::uint32_t matches = 0;
    const pelko_json_value* entry = nullptr; // the first entry with the id under review
    // The entry's compact re-encoding, written as it was built; null when no buffer was lent or
    // it ran out, and the tree is then written instead.
    JsonWriter* encoding = nullptr;
};

constexpr std::uint32_t kTopDepth = 1;
constexpr std::uint32_t kEntryDepth = 3;

// One entry, its opening brace taken. It is built until its first "id" shows it is another
// request; from there on it is only checked, and what was built is given back to the arena.
bool read_entry(JsonParser& parser, Arena& arena, Text id, ReplyRead* read, JsonWriter* echo) {
    if (parser.too_deep(kEntryDepth))
        return false;
    const std::size_t mark = arena.used;
    pelko_json_value* object = parser.new_node(PELKO_JSON_OBJECT);
    if (object == nullptr)
        return false;
    // Only the first entry with the id is ever digested.
    if (read->matches != 0)
        echo = nullptr;
    if (echo != nullptr) {
        *echo = JsonWriter(echo->buffer(), echo->capacity());
        echo->beginObject();
        parser.echo(echo);
    }
    const pelko_json_value** tail = &object->child;
    bool id_seen = false;
    bool building = true;
    bool closed = parser.take('}');
    while (!closed) {
        const std::size_t member_mark = arena.used;
        const std::uint8_t* name = nullptr;
        std::size_t name_length = 0;
        if (!parser.member_name(&name, &name_length))
            return false;
        if (!building) {
            arena.used = member_mark;
            if (parser.value<false>(kEntryDepth) == nullptr)
                return false;
        } else {
            auto* member = const_cast<pelko_json_value*>(parser.value<true>(kEntryDepth));
            if (member == nullptr)
                return false;
            member->name = name;
            member->name_length = name_length;
            *tail = member;
            tail = &member->next;
            ++object->count;
            if (!id_seen && text_equals(name, name_length, "id")) {
                id_seen = true;
                Text found;
                if (!string_of(member, &found)) {
                    read->entry_refused = true;
                    building = false;
                } else if (found.length != id.length ||
                           std::memcmp(found.data, id.data, id.length) != 0) {
                    building = false;
                }
                if (!building) {
                    parser.echo(nullptr);
                    arena.used = mark;
                }
            }
        }
        if (!parser.after_item('}', &closed))
            return false;
    }
    parser.echo(nullptr);
    if (!id_seen)
        read->entry_refused = true;
    if (!building || !id_seen || ++read->matches > 1) {
        arena.used = mark;
        return true;
    }
    read->entry = object;
    if (echo != nullptr) {
        echo->endObject();
        if (!echo->failed())
            read->encoding = echo;
    }
    return true;
}

bool read_pending(JsonParser& parser, Arena& arena, Text id, ReplyRead* read, JsonWriter* echo) {
    if (parser.take(']'))
        return true;
    for (bool closed = false; !closed;) {
        if (parser.take('{')) {
            if (!read_entry(parser, arena, id, read, echo))
                return false;
        } else {
            read->entry_refused = true;
            if (parser.value<false>(kEntryDepth - 1) == nullptr)
                return false;
        }
        if (!parser.after_item(']', &closed))
            return false;
    }
    return true;
}

bool read_reply(JsonParser& parser, Arena& arena, Text id, ReplyRead* read, JsonWriter* echo) {
    if (!parser.take('{'))
        return parser.value<false>(0) != nullptr && parser.finish();
    read->object = true;
    for (bool closed = parser.take('}'); !closed;) {
        const std::size_t mark = arena.used;
        const std::uint8_t* name = nullptr;
        std::size_t name_length = 0;
        if (!parser.member_name(&name, &name_length))
            return false;
        const pelko_json_value** kept = nullptr;
        if (text_equals(name, name_length, "ok"))
            kept = &read->ok;
        else if (text_equals(name, name_length, "target"))
            kept = &read->target;
        else if (text_equals(name, name_length, "provider"))
            kept = &read->provider;
        if (kept != nullptr && *kept == nullptr) {
            *kept = parser.value<true>(kTopDepth);
            if (*kept == nullptr)
                return false;
        } else {
            arena.used = mark;
            if (!read->pending_seen && text_equals(name, name_length, "pending_requests")) {
                read->pending_seen = true;
                if (parser.take('[')) {
                    read->pending_array = true;
                    if (!read_pending(parser, arena, id, read, echo))
                        return false;
                } else if (parser.value<false>(kTopDepth) == nullptr) {
                    return false;
                }
            } else if (parser.value<false>(kTopDepth) == nullptr) {
                return false;
            }
        }
        if (!parser.after_item('}', &closed))
            return false;
    }
    return parser.finish();
}

} // namespace

pelko_status request_review_reread(Arena& arena, const pelko_request_review& review, Text id,
                                   Text reply, RequestRead* read) {
    if (const pelko_status status =
            request_review_read(arena, review.target, review.provider, id, reply, read);
        status != PELKO_OK) {
        return status;
    }
    if (read->kind != review.kind || std::memcmp(read->digest, review.digest, 32) != 0)
        return PELKO_CHANGED;
    return PELKO_OK;
}

bool request_id_check(Text id) {
    return text_check(id, 256, false);
}

bool request_approvable(std::uint32_t provider, const pelko_json_value* input) {
    if (!nonempty(input, PELKO_JSON_OBJECT))
        return false;
    switch (provider) {
    case PELKO_AGENT_CLAUDE:
        return true;
    case PELKO_AGENT_CODEX: {
        const pelko_json_value* complete =
            json_member(json_member(input, "pelkoReview"), "complete");
        return complete != nullptr && complete->kind == PELKO_JSON_BOOL && complete->integer != 0;
    }
    case PELKO_AGENT_OPENCODE:
        return nonempty(json_member(input, "patterns"), PELKO_JSON_ARRAY);
    case PELKO_AGENT_ACP: {
        const pelko_json_value* call = json_member(input, "toolCall");
        if (call == nullptr || call->kind != PELKO_JSON_OBJECT)
            return false;
        return nonempty(json_member(call, "rawInput"), PELKO_JSON_OBJECT) ||
               nonempty(json_member(call, "content"), PELKO_JSON_ARRAY);
    }
    default:
        return false;
    }
}

pelko_status request_review_read(Arena& arena, const pelko_target& target, std::uint32_t provider,
                                 Text id, Text reply, RequestRead* out) {
    if (provider > PELKO_AGENT_OPENCODE)
        return PELKO_BAD_ARGUMENT;
    if (reply.length > PELKO_REVIEW_MAX_REPLY)
        return PELKO_OVER_LIMIT;
    if (!request_id_check(id))
        return PELKO_BAD_ARGUMENT;
    // The entry is re-encoded as it is built, into the end of the scratch, which the tree does
    // not reach while it is lent. Should the tree need that room after all, the reply is read
    // again with the whole scratch, and the tree written after.
    const std::size_t mark = arena.used;
    const std::size_t whole = arena.size;
    std::size_t lent = std::min(kMaxEncoding, (whole - mark) / kEncodingShare);
    ReplyRead reply_read;
    JsonWriter echo(nullptr, 0);
    for (;;) {
        arena.size = whole - lent;
        echo = JsonWriter(arena.base + arena.size, lent);
        reply_read = ReplyRead{};
        const std::uint32_t error = json_parse_walk(
            arena, reply.data, reply.length, PELKO_JSON_MAX_INPUT, [&](JsonParser& parser) {
                return read_reply(parser, arena, id, &reply_read, lent != 0 ? &echo : nullptr);
            });
        if (error == PELKO_JSON_SCRATCH_FULL && lent != 0) {
            arena.used = mark;
            lent = 0;
            continue;
        }
        if (const pelko_status status = family_json_status(error); status != PELKO_OK) {
            arena.size = whole;
            return status;
        }
        break;
    }
    // Given back before any return; the encoding there is read before anything is taken again.
    arena.size = whole;
    if (!reply_read.object)
        return PELKO_BAD_ARGUMENT;
    const pelko_json_value* ok = reply_read.ok;
    if (ok == nullptr || ok->kind != PELKO_JSON_BOOL || ok->integer == 0)
        return PELKO_BAD_ARGUMENT;
    pelko_target found;
    if (reply_read.target == nullptr || pelko_parse_target(reply_read.target, &found) != PELKO_OK)
        return PELKO_BAD_ARGUMENT;
    if (pelko_target_equal(&found, &target) == 0)
        return PELKO_WRONG_TARGET;
    Text name;
    if (!string_of(reply_read.provider, &name))
        return PELKO_BAD_ARGUMENT;
    if (!text_equals(name.data, name.length, kProviderNames[provider]))
        return PELKO_WRONG_TARGET;
    // Every entry is walked: one that is no object or has no string id, or a second entry with
    // the id under review, refuses the reply wherever it stands.
    if (!reply_read.pending_array || reply_read.entry_refused || reply_read.matches > 1)
        return PELKO_BAD_ARGUMENT;
    const pelko_json_value* entry = reply_read.entry;
    if (entry == nullptr)
        return PELKO_CHANGED;
    Text state;
    if (!string_of(json_member(entry, "state"), &state))
        return PELKO_BAD_ARGUMENT;
    if (!text_equals(state.data, state.length, "pending"))
        return PELKO_CHANGED;
    RequestRead read;
    if (const pelko_status status = request_kind_read(entry, &read.kind); status != PELKO_OK)
        return status;
    read.input = json_member(entry, "input");
    if (read.input == nullptr || read.input->kind != PELKO_JSON_OBJECT)
        return PELKO_BAD_ARGUMENT;
    read.entry = entry;
    if (const JsonWriter* encoding = reply_read.encoding) {
        if (const pelko_status status = pelko_digest_sha256(
                encoding->data(), static_cast<std::ptrdiff_t>(encoding->length()), read.digest);
            status != PELKO_OK) {
            return status;
        }
    } else if (const pelko_status status = request_encode_digest(arena, entry, read.digest);
               status != PELKO_OK) {
        return status;
    }
    *out = read;
    return PELKO_OK;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_request_review_prepare(const pelko_target* target, uint32_t provider,
                                                     const uint8_t* request_id,
                                                     ptrdiff_t request_id_length,
                                                     const uint8_t* reply, ptrdiff_t reply_length,
                                                     void* scratch, ptrdiff_t scratch_length,
                                                     pelko_request_review* out) {
    if (target == nullptr || out == nullptr || provider > PELKO_AGENT_OPENCODE ||
        !lengths_ok(request_id_length, reply_length, scratch_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    // The target and the id are only read, so only the output and the scratch must stand apart.
    const Region output[] = {{out, sizeof *out}, {scratch, usize(scratch_length)}};
    const Region inputs[] = {{target, sizeof *target},
                             {request_id, usize(request_id_length)},
                             {reply, usize(reply_length)}};
    if (!regions_ok(output))
        return PELKO_BAD_ARGUMENT;
    for (const Region& written : output) {
        for (const Region& read : inputs) {
            if (!range_ok(read.data, read.length) ||
                overlaps(written.data, written.length, read.data, read.length)) {
                return PELKO_BAD_ARGUMENT;
            }
        }
    }
    Arena arena{static_cast<std::uint8_t*>(scratch), usize(scratch_length)};
    RequestRead read;
    if (const pelko_status status =
            request_review_read(arena, *target, provider, {request_id, usize(request_id_length)},
                                {reply, usize(reply_length)}, &read);
        status != PELKO_OK) {
        return status;
    }
    pelko_request_review review;
    std::memset(&review, 0, sizeof review);
    review.target = *target;
    review.provider = provider;
    review.kind = read.kind;
    review.can_approve =
        read.kind == PELKO_REQUEST_KIND_APPROVAL && request_approvable(provider, read.input) ? 1
                                                                                             : 0;
    std::memcpy(review.digest, read.digest, 32);
    *out = review;
    return PELKO_OK;
}

extern "C" pelko_status pelko_request_review_questions(const pelko_request_review* review,
                                                       const uint8_t* request_id,
                                                       ptrdiff_t request_id_length,
                                                       const uint8_t* reply, ptrdiff_t reply_length,
                                                       void* scratch, ptrdiff_t scratch_length,
                                                       pelko_voice_question_list* out) {
    if (review == nullptr || out == nullptr ||
        !lengths_ok(request_id_length, reply_length, scratch_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const Region regions[] = {{review, sizeof *review},
                              {request_id, usize(request_id_length)},
                              {reply, usize(reply_length)},
                              {scratch, usize(scratch_length)},
                              {out, sizeof *out}};
    if (!regions_ok(regions) || review->provider > PELKO_AGENT_OPENCODE)
        return PELKO_BAD_ARGUMENT;
    Arena arena{static_cast<std::uint8_t*>(scratch), usize(scratch_length)};
    RequestRead read;
    if (const pelko_status status =
            request_review_reread(arena, *review, {request_id, usize(request_id_length)},
                                  {reply, usize(reply_length)}, &read);
        status != PELKO_OK) {
        return status;
    }
    pelko_voice_question_list exported{nullptr, 0};
    if (read.kind == PELKO_REQUEST_KIND_QUESTION) {
        QuestionList list;
        if (const pelko_status status =
                question_list_read(arena, review->provider, read.input, &list);
            status != PELKO_OK) {
            return status;
        }
        if (const pelko_status status = question_list_export(arena, list, &exported);
            status != PELKO_OK) {
            return status;
        }
    }
    *out = exported;
    return PELKO_OK;
}

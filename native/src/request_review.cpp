// The review of one pending request in a session's status reply: found by its provider request
// id, shown still pending, and digested over the core's own compact re-encoding of its entry, so
// that any later change to the entry is seen.
#include "common.h"
#include "json_canonical_internal.h"
#include "json_writer.h"
#include "questions_internal.h"

#include <pelko/digest.h>
#include <pelko/identifier.h>

namespace pelko::native {
namespace {

constexpr std::size_t kMaxEncoding = 262144;
constexpr std::size_t kStackEncoding = 512;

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
    const pelko_json_value* root = nullptr;
    if (const pelko_status status = family_parse(arena, reply.data, reply.length, &root);
        status != PELKO_OK) {
        return status;
    }
    const pelko_json_value* ok = json_member(root, "ok");
    if (ok == nullptr || ok->kind != PELKO_JSON_BOOL || ok->integer == 0)
        return PELKO_BAD_ARGUMENT;
    const pelko_json_value* target_value = json_member(root, "target");
    pelko_target found;
    if (target_value == nullptr || pelko_parse_target(target_value, &found) != PELKO_OK)
        return PELKO_BAD_ARGUMENT;
    if (pelko_target_equal(&found, &target) == 0)
        return PELKO_WRONG_TARGET;
    Text name;
    if (!string_of(json_member(root, "provider"), &name))
        return PELKO_BAD_ARGUMENT;
    if (!text_equals(name.data, name.length, kProviderNames[provider]))
        return PELKO_WRONG_TARGET;
    const pelko_json_value* pending = json_member(root, "pending_requests");
    if (pending == nullptr || pending->kind != PELKO_JSON_ARRAY)
        return PELKO_BAD_ARGUMENT;
    const pelko_json_value* entry = nullptr;
    for (const pelko_json_value* candidate = pending->child; candidate != nullptr;
         candidate = candidate->next) {
        Text candidate_id;
        if (candidate->kind != PELKO_JSON_OBJECT ||
            !string_of(json_member(candidate, "id"), &candidate_id)) {
            return PELKO_BAD_ARGUMENT;
        }
        if (candidate_id.length != id.length ||
            (id.length > 0 && std::memcmp(candidate_id.data, id.data, id.length) != 0)) {
            continue;
        }
        if (entry != nullptr)
            return PELKO_BAD_ARGUMENT;
        entry = candidate;
    }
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
    if (const pelko_status status = request_encode_digest(arena, entry, read.digest);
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

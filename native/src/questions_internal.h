// The question, review and decision family's shared pieces: texts checked against their limits,
// question records carved from the caller's scratch, and the reading of one request entry.
#pragma once

#include "common.h"
#include "json_input_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/questions.h>

namespace pelko::native {

struct Text {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

struct QuestionFlags {
    bool secret = false;
    bool multiple = false;
    bool custom = false;
};

struct QuestionOption {
    Text label;
    Text description;
};

struct QuestionRecord {
    Text answer_key;
    Text title;
    Text header;
    QuestionFlags flags;
    const QuestionOption* options = nullptr;
    std::size_t option_count = 0;
};

struct QuestionList {
    const QuestionRecord* records = nullptr;
    std::size_t count = 0;
};

// At most `maximum` bytes (and at least 1 unless `empty_allowed`), no NUL byte, valid UTF-8.
bool text_check(Text text, std::size_t maximum, bool empty_allowed);
// The text of a string value; null for any other kind.
bool string_of(const pelko_json_value* value, Text* text);

// The parse every entry of the family makes: 1 MiB at most, an object at the top; the JSON
// step's errors as statuses (1, 2 or 6).
pelko_status family_parse(Arena& arena, const std::uint8_t* text, std::size_t length,
                          const pelko_json_value** root);
// The JSON step's error (0 for none) as the family's status.
pelko_status family_json_status(std::uint32_t error);

// A document with a repeated member name anywhere is refused (1), so that no reader where the
// last name wins can read it otherwise; 2 when the scratch runs out.
pelko_status repeated_members_status(Arena& arena, const pelko_json_value* value);

// The flag rules by provider; false refuses the payload.
bool question_flags_claude(const pelko_json_value* entry, QuestionFlags* flags);
bool question_flags_codex(const pelko_json_value* payload, const pelko_json_value* entry,
                          QuestionFlags* flags);
bool question_flags_opencode(const pelko_json_value* entry, QuestionFlags* flags);

pelko_status question_list_read(Arena& arena, std::uint32_t provider,
                                const pelko_json_value* payload, QuestionList* out);
pelko_status question_list_export(Arena& arena, QuestionList list, pelko_voice_question_list* out);

struct RequestRead {
    const pelko_json_value* entry = nullptr;
    const pelko_json_value* input = nullptr;
    std::uint32_t kind = 0;
    std::uint8_t digest[32] = {};
};

bool request_id_check(Text id);
// The request `id` of a status reply for the target and provider, with the digest of its entry.
pelko_status request_review_read(Arena& arena, const pelko_target& target, std::uint32_t provider,
                                 Text id, Text reply, RequestRead* out);
// The request read again for a review: 16 when its kind or digest is not the review's.
pelko_status request_review_reread(Arena& arena, const pelko_request_review& review, Text id,
                                   Text reply, RequestRead* read);
bool request_approvable(std::uint32_t provider, const pelko_json_value* input);

// Every region of a call: none may be handed twice, and none may wrap.
struct Region {
    const void* data;
    std::size_t length;
};
template <std::size_t N> bool regions_ok(const Region (&regions)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!range_ok(regions[i].data, regions[i].length))
            return false;
        for (std::size_t k = i + 1; k < N; ++k) {
            if (overlaps(regions[i].data, regions[i].length, regions[k].data, regions[k].length))
                return false;
        }
    }
    return true;
}

// The host command code of an op name, or -1 for a name outside the table.
std::int32_t command_op_lookup(Text op);

struct DecisionAnswer {
    Text key;
    Text text;
    const pelko_json_value* selections = nullptr; // an array of 1 to 32 strings, or null
};

struct DecisionAnswers {
    const DecisionAnswer* answers = nullptr;
    std::size_t count = 0;
};

pelko_status decision_answers_read(Arena& arena, const pelko_json_value* value,
                                   DecisionAnswers* out);
// `answers` or `data` (exactly one non-null) against the questions of the request's input.
pelko_status decision_answers_check(std::uint32_t provider, const pelko_json_value* input,
                                    const DecisionAnswers* answers, const Text* data);

} // namespace pelko::native

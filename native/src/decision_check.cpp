// The check of an answer, approval or denial command against a reviewed request: the same
// session and request, still pending and unchanged, an operation that fits the request's kind,
// and answers that fit its questions under the provider's rules.
#include "json_member.h"
#include "questions_internal.h"

#include <pelko/identifier.h>

namespace pelko::native {
namespace {

constexpr std::size_t kMaxText = PELKO_QUESTION_MAX_TEXT_BYTES;
constexpr std::uint32_t kMaxCount = PELKO_QUESTION_MAX_COUNT;
// The switch in pelko_request_review_check works on these codes, which repeat the values of
// session.answer, session.approve and session.deny in kOperations. Renumbering one there means
// changing it here too.
constexpr std::int32_t kAnswer = 5;
constexpr std::int32_t kApprove = 6;
constexpr std::int32_t kDeny = 7;

// The host commands by name; two pairs of names share a code.
const NamedEntry kOperations[] = {
    {"session.start", 0},
    {"session.input", 1},
    {"session.message", 2},
    {"session.interrupt", 3},
    {"session.stop", 4},
    {"session.answer", 5},
    {"session.approve", 6},
    {"session.deny", 7},
    {"attention.handled", 8},
    {"session.kill", 9},
    {"session.resize", 10},
    {"session.resume", 11},
    {"session.configure", 12},
    {"session.permission", 12},
    {"host.accounts.configure", 13},
    {"host.accounts.login", 14},
    {"host.accounts.code", 14},
    {"host.accounts.disconnect", 15},
    {"host.accounts.cancel", 16},
    {"notification.configure", 17},
    {"host.rename", 18},
    {"host.pause", 19},
    {"host.storage.reset", 20},
    {"device.enroll", 21},
    {"repo.ship", 22},
    {"session.unqueue", 23},
    {"grant.create", 24},
    {"grant.revoke", 25},
    {"repo.approve_hooks", 26},
};
// The build stops when an entry is added or removed without changing this count. The length bounds
// in command_op_lookup follow from the names in the table, so they need a look at the same time.
static_assert(sizeof kOperations / sizeof kOperations[0] == 29);

// Compares bytes, with no case folding or Unicode normalisation. Two empty texts are equal without
// a memcmp, because their pointers may be null.
bool equal_text(Text a, Text b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

// The limit counts bytes, not characters. An empty text fails, which is how an answer with neither
// text nor selections gets refused.
bool answer_text_ok(Text text) {
    return text.length >= 1 && text.length <= kMaxText && utf8_valid(text.data, text.length);
}

bool has_member(const pelko_json_value* object, const char* name) {
    return json_member(object, name) != nullptr;
}

// A text equal to the "label" of an option; false also for "options" of any form but an array.
bool option_label_matches(const pelko_json_value* question, Text text) {
    const pelko_json_value* options = json_member(question, "options");
    if (options == nullptr || options->kind != PELKO_JSON_ARRAY)
        return false;
    for (const pelko_json_value* option = options->child; option != nullptr;
         option = option->next) {
        // Options that are not objects or have no string label are passed over, so one odd entry
        // does not hide a match in a later one.
        Text label;
        if (option->kind == PELKO_JSON_OBJECT && string_of(json_member(option, "label"), &label) &&
            equal_text(label, text)) {
            return true;
        }
    }
    return false;
}

// Selections, when given, are 1 to 32 distinct strings.
bool selections_distinct(const pelko_json_value* selections) {
    // Compares each pair once. The work stays small because decision_answers_read caps the array
    // at kMaxCount entries.
    for (const pelko_json_value* a = selections->child; a != nullptr; a = a->next) {
        for (const pelko_json_value* b = a->next; b != nullptr; b = b->next) {
            if (equal_text({a->text, a->length}, {b->text, b->length}))
                return false;
        }
    }
    return true;
}

// Takes a free text or a list of selections; beside selections the text must be empty. Unlike
// opencode_rule, it does not compare the selections with the option labels: they have to be
// distinct, valid texts that fit together within kMaxText.
pelko_status claude_rule(const pelko_json_value* question, Text text,
                         const pelko_json_value* selections) {
    QuestionFlags flags;
    if (!question_flags_claude(question, &flags))
        return PELKO_BAD_ARGUMENT;
    // Tested before the answer itself, so a secret question gives PELKO_UNAVAILABLE even when the
    // text is empty or too long.
    if (flags.secret)
        return PELKO_UNAVAILABLE;
    if (selections == nullptr)
        return answer_text_ok(text) ? PELKO_OK : PELKO_BAD_ARGUMENT;
    if (text.length != 0 || (selections->count > 1 && !flags.multiple) ||
        !selections_distinct(selections)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Measures the selections as one text with two bytes between neighbours: "Red" and "Blue" give
    // 3 + 4 + 2 = 9. Each may fit within kMaxText while the sum does not, so the total has its own
    // check.
    std::size_t joined = 0;
    for (const pelko_json_value* s = selections->child; s != nullptr; s = s->next) {
        if (!answer_text_ok({s->text, s->length}))
            return PELKO_BAD_ARGUMENT;
        joined += s->length + (s == selections->child ? 0 : 2);
    }
    return joined <= kMaxText ? PELKO_OK : PELKO_BAD_ARGUMENT;
}

// Checks one text, whether it came from the answer's text or from a selection. A question with the
// custom flag takes a valid text as it is; otherwise the text must equal an option label byte for
// byte.
bool answer_match_opencode(const pelko_json_value* question, Text text) {
    if (!answer_text_ok(text))
        return false;
    QuestionFlags flags;
    if (!question_flags_opencode(question, &flags))
        return false;
    return flags.custom || option_label_matches(question, text);
}

// A plain text goes straight to answer_match_opencode, which reads the flags itself. With
// selections the text must be empty, and more than one needs the multiple flag. One selection that
// does not match refuses the whole answer.
pelko_status opencode_rule(const pelko_json_value* question, Text text,
                           const pelko_json_value* selections) {
    if (selections == nullptr)
        return answer_match_opencode(question, text) ? PELKO_OK : PELKO_BAD_ARGUMENT;
    QuestionFlags flags;
    if (text.length != 0 || !question_flags_opencode(question, &flags) ||
        (selections->count > 1 && !flags.multiple) || !selections_distinct(selections)) {
        return PELKO_BAD_ARGUMENT;
    }
    for (const pelko_json_value* s = selections->child; s != nullptr; s = s->next) {
        if (!answer_match_opencode(question, {s->text, s->length}))
            return PELKO_BAD_ARGUMENT;
    }
    return PELKO_OK;
}

// plain_rule has already checked the text's length and encoding. A custom question, or one where
// the lookup of options finds nothing, takes the text as it is; otherwise it must be the label of
// an option.
pelko_status answer_match_codex(const pelko_json_value* input, const pelko_json_value* question,
                                Text text) {
    QuestionFlags flags;
    if (!question_flags_codex(input, question, &flags))
        return PELKO_BAD_ARGUMENT;
    if (flags.secret)
        return PELKO_UNAVAILABLE;
    if (flags.custom || jsonField(question, "options") == nullptr)
        return PELKO_OK;
    return option_label_matches(question, text) ? PELKO_OK : PELKO_BAD_ARGUMENT;
}

pelko_status plain_rule(const pelko_json_value* input, const pelko_json_value* question, Text text,
                        const pelko_json_value* selections) {
    // A single selection takes the place of the text, so both forms meet the same checks below:
    // selections of just "Yes" are judged like the text "Yes". Two selections are refused.
    if (selections != nullptr) {
        if (text.length != 0 || selections->count != 1)
            return PELKO_BAD_ARGUMENT;
        text = {selections->child->text, selections->child->length};
    }
    if (!answer_text_ok(text))
        return PELKO_BAD_ARGUMENT;
    // Without this member a valid text is enough, and the question's options are not consulted.
    if (has_member(input, "pelkoQuestionMode"))
        return answer_match_codex(input, question, text);
    return PELKO_OK;
}

// The provider decides first: for PELKO_AGENT_CLAUDE the marker members of the input are not
// looked at. For the others the input chooses the rule, and pelkoOpenCodeQuestion takes precedence
// over pelkoQuestionMode.
pelko_status judge(std::uint32_t provider, const pelko_json_value* input,
                   const pelko_json_value* question, Text text,
                   const pelko_json_value* selections) {
    if (provider == PELKO_AGENT_CLAUDE)
        return claude_rule(question, text, selections);
    if (has_member(input, "pelkoOpenCodeQuestion"))
        return opencode_rule(question, text, selections);
    return plain_rule(input, question, text, selections);
}

// An id takes precedence over the question's text as the key. An id that is present but not a
// string refuses the question; there is no fallback to the text in that case.
pelko_status question_key(const pelko_json_value* question, Text* key) {
    if (question->kind != PELKO_JSON_OBJECT)
        return PELKO_BAD_ARGUMENT;
    const pelko_json_value* id = json_member(question, "id");
    const bool read =
        id != nullptr ? string_of(id, key) : string_of(json_member(question, "question"), key);
    return read ? PELKO_OK : PELKO_BAD_ARGUMENT;
}

} // namespace

// Gives the code of a command name, or -1 for an unknown one, which ends in the default case of
// the switch below. The bounds are the table's shortest and longest names, "repo.ship" with 9
// bytes and "host.accounts.disconnect" with 24. A new name outside them is not found until they
// are widened.
std::int32_t command_op_lookup(Text op) {
    if (op.length < 9 || op.length > 24)
        return -1;
    const NamedEntry found = table_find(kOperations, op.data, op.length);
    return found.name == nullptr ? -1 : static_cast<std::int32_t>(found.value);
}

// Checks the form of the answers and copies them into an arena array; whether they fit the
// questions is left to decision_answers_check. *out is set after the last entry passes, so a
// failure leaves it unchanged. Selections are pointed to, not copied, so the parsed command must
// live as long as the answers.
pelko_status decision_answers_read(Arena& arena, const pelko_json_value* value,
                                   DecisionAnswers* out) {
    if (value == nullptr || value->kind != PELKO_JSON_ARRAY || value->count < 1 ||
        value->count > kMaxCount) {
        return PELKO_BAD_ARGUMENT;
    }
    auto* answers = static_cast<DecisionAnswer*>(
        arena.take(sizeof(DecisionAnswer) * value->count, alignof(DecisionAnswer)));
    if (answers == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t n = 0;
    for (const pelko_json_value* entry = value->child; entry != nullptr; entry = entry->next) {
        if (entry->kind != PELKO_JSON_OBJECT)
            return PELKO_BAD_ARGUMENT;
        // An unknown member refuses the entry instead of being ignored, so a misspelt "selection"
        // cannot pass as an answer that made no selections.
        for (const pelko_json_value* m = entry->child; m != nullptr; m = m->next) {
            if (!text_equals(m->name, m->name_length, "question") &&
                !text_equals(m->name, m->name_length, "text") &&
                !text_equals(m->name, m->name_length, "selections")) {
                return PELKO_BAD_ARGUMENT;
            }
        }
        DecisionAnswer answer;
        if (!string_of(json_member(entry, "question"), &answer.key))
            return PELKO_BAD_ARGUMENT;
        if (const pelko_json_value* text = json_member(entry, "text")) {
            if (!string_of(text, &answer.text))
                return PELKO_BAD_ARGUMENT;
        }
        if (const pelko_json_value* selections = jsonField(entry, "selections")) {
            if (selections->kind != PELKO_JSON_ARRAY || selections->count < 1 ||
                selections->count > kMaxCount) {
                return PELKO_BAD_ARGUMENT;
            }
            // The provider rules read the text and length of a selection without testing its kind,
            // so they rely on this loop.
            for (const pelko_json_value* s = selections->child; s != nullptr; s = s->next) {
                if (s->kind != PELKO_JSON_STRING)
                    return PELKO_BAD_ARGUMENT;
            }
            answer.selections = selections;
        }
        answers[n++] = answer;
    }
    *out = {answers, n};
    return PELKO_OK;
}

// Pairs the questions with their answers in question order and returns the status of the first
// failure. A secret question early in the list can therefore give PELKO_UNAVAILABLE before a bad
// later answer is seen.
pelko_status decision_answers_check(std::uint32_t provider, const pelko_json_value* input,
                                    const DecisionAnswers* answers, const Text* data) {
    const pelko_json_value* questions = json_member(input, "questions");
    if (questions == nullptr || questions->kind != PELKO_JSON_ARRAY || questions->count < 1 ||
        questions->count > kMaxCount) {
        return PELKO_BAD_ARGUMENT;
    }
    // True when both or neither are given: an answer comes as a list or as one data text, so
    // exactly one pointer must be set.
    if ((answers == nullptr) == (data == nullptr))
        return PELKO_BAD_ARGUMENT;
    // Equal counts, unique question keys and exactly one answer per key make a one-to-one pairing,
    // so no answer is left over. For questions A and B, the answers A and C fail because B finds
    // nothing, and A and A fail because A is found twice.
    if (answers != nullptr && answers->count != questions->count)
        return PELKO_BAD_ARGUMENT;
    // A data text carries no key, so it can belong only to a sole question.
    if (data != nullptr && questions->count != 1)
        return PELKO_BAD_ARGUMENT;
    // Has room for every key because the question count was limited to kMaxCount above.
    Text keys[kMaxCount];
    std::size_t n = 0;
    for (const pelko_json_value* question = questions->child; question != nullptr;
         question = question->next) {
        Text key;
        if (const pelko_status status = question_key(question, &key); status != PELKO_OK)
            return status;
        for (std::size_t i = 0; i < n; ++i) {
            if (equal_text(keys[i], key))
                return PELKO_BAD_ARGUMENT;
        }
        keys[n++] = key;
        Text text = data != nullptr ? *data : Text{};
        const pelko_json_value* selections = nullptr;
        if (answers != nullptr) {
            const DecisionAnswer* named = nullptr;
            for (std::size_t i = 0; i < answers->count; ++i) {
                if (!equal_text(answers->answers[i].key, key))
                    continue;
                // The search goes on after a match so that a second answer with the same key is
                // caught.
                if (named != nullptr)
                    return PELKO_BAD_ARGUMENT;
                named = &answers->answers[i];
            }
            if (named == nullptr)
                return PELKO_BAD_ARGUMENT;
            text = named->text;
            selections = named->selections;
        }
        if (const pelko_status status = judge(provider, input, question, text, selections);
            status != PELKO_OK) {
            return status;
        }
    }
    return PELKO_OK;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_request_review_check(const pelko_request_review* review,
                                                   const uint8_t* request_id,
                                                   ptrdiff_t request_id_length,
                                                   const uint8_t* reply, ptrdiff_t reply_length,
                                                   const uint8_t* command, ptrdiff_t command_length,
                                                   void* scratch, ptrdiff_t scratch_length) {
    // Negative lengths are refused before usize turns them into unsigned sizes.
    if (review == nullptr || request_id_length < 0 || reply_length < 0 || command_length < 0 ||
        scratch_length < 0) {
        return PELKO_BAD_ARGUMENT;
    }
    // The arena writes into scratch while the review, id, reply and command are still needed, so
    // scratch may not share bytes with them. The four inputs are not compared with one another.
    const Region written{scratch, usize(scratch_length)};
    const Region read[] = {{review, sizeof *review},
                           {request_id, usize(request_id_length)},
                           {reply, usize(reply_length)},
                           {command, usize(command_length)}};
    if (!range_ok(written.data, written.length))
        return PELKO_BAD_ARGUMENT;
    for (const Region& region : read) {
        if (!range_ok(region.data, region.length) ||
            overlaps(written.data, written.length, region.data, region.length)) {
            return PELKO_BAD_ARGUMENT;
        }
    }
    if (review->provider > PELKO_AGENT_OPENCODE)
        return PELKO_BAD_ARGUMENT;
    Arena arena{static_cast<std::uint8_t*>(scratch), usize(scratch_length)};
    const Text id{request_id, usize(request_id_length)};
    RequestRead request;
    if (const pelko_status status =
            request_review_reread(arena, *review, id, {reply, usize(reply_length)}, &request);
        status != PELKO_OK) {
        return status;
    }
    const pelko_json_value* root = nullptr;
    if (const pelko_status status = family_parse(arena, command, usize(command_length), &root);
        status != PELKO_OK) {
        return status;
    }
    // Comes before the first member lookup, so a command with two "target" or two "op" members is
    // refused and no lookup has to choose between them.
    if (const pelko_status status = repeated_members_status(arena, root); status != PELKO_OK)
        return status;
    const pelko_json_value* target_value = json_member(root, "target");
    pelko_target target;
    if (target_value == nullptr || pelko_parse_target(target_value, &target) != PELKO_OK)
        return PELKO_BAD_ARGUMENT;
    // The target is compared before the request id. A command that differs in both gives
    // PELKO_WRONG_TARGET; one with the right target but another request id gives PELKO_CHANGED.
    if (pelko_target_equal(&target, &review->target) == 0)
        return PELKO_WRONG_TARGET;
    Text command_id;
    if (!string_of(json_member(root, "provider_request_id"), &command_id))
        return PELKO_BAD_ARGUMENT;
    if (!equal_text(command_id, id))
        return PELKO_CHANGED;
    Text op;
    if (!string_of(json_member(root, "op"), &op))
        return PELKO_BAD_ARGUMENT;
    switch (command_op_lookup(op)) {
    case kAnswer: {
        if (request.kind != PELKO_REQUEST_KIND_QUESTION)
            return PELKO_BAD_ARGUMENT;
        if (const pelko_status status = repeated_members_status(arena, request.input);
            status != PELKO_OK)
            return status;
        DecisionAnswers answers;
        // Null stands for a member that was not given. decision_answers_check depends on this to
        // require exactly one of answers and data.
        const DecisionAnswers* given = nullptr;
        if (const pelko_json_value* value = jsonField(root, "answers")) {
            if (const pelko_status status = decision_answers_read(arena, value, &answers);
                status != PELKO_OK) {
                return status;
            }
            given = &answers;
        }
        Text data;
        const Text* data_given = nullptr;
        if (const pelko_json_value* value = jsonField(root, "data")) {
            if (!string_of(value, &data))
                return PELKO_BAD_ARGUMENT;
            data_given = &data;
        }
        return decision_answers_check(review->provider, request.input, given, data_given);
    }
    // Approving a request of another kind gives PELKO_UNAVAILABLE, while answering a request that
    // is not a question gives PELKO_BAD_ARGUMENT.
    case kApprove:
        return request.kind == PELKO_REQUEST_KIND_APPROVAL && review->can_approve == 1 &&
                       request_approvable(review->provider, request.input)
                   ? PELKO_OK
                   : PELKO_UNAVAILABLE;
    // A denial needs no more than the matching target and request id checked above, whatever the
    // request's kind.
    case kDeny:
        return PELKO_OK;
    default:
        return PELKO_BAD_ARGUMENT;
    }
}

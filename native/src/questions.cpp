// Question payloads of every agent provider read into provider-neutral question records.
#include "common.h"
#include "json_member.h"
#include "questions_internal.h"

namespace pelko::native {
namespace {

// Reads a provider's JSON question payload into neutral records and exports them as the public
// structs. The entry point checks the caller's memory, then runs parse, read and export in turn,
// all drawing on one Arena over the caller's scratch. Texts are carried as pointer and length and
// are not copied here, so the result is usable only while the memory behind it stays alive and
// unchanged. A failure at any step ends the call before the caller's list is written.
constexpr std::size_t kMaxText = PELKO_QUESTION_MAX_TEXT_BYTES;
constexpr std::size_t kMaxHeader = 256;
constexpr std::size_t kMaxLabel = 4096;
// This caps both the questions in a payload and the options in a question, which also bounds the
// sizes asked of the arena.
constexpr std::uint32_t kMaxCount = PELKO_QUESTION_MAX_COUNT;

// An absent or null flag reads as `otherwise`; any other form but a boolean refuses.
bool optional_flag(const pelko_json_value* entry, const char* name, bool otherwise, bool* flag) {
    const pelko_json_value* value = jsonField(entry, name);
    if (value == nullptr) {
        *flag = otherwise;
        return true;
    }
    if (value->kind != PELKO_JSON_BOOL)
        return false;
    *flag = value->integer != 0;
    return true;
}

// Accepting null lets a member lookup be passed straight in, so a missing member and one of the
// wrong kind fail alike.
bool is_kind(const pelko_json_value* value, std::uint32_t kind) {
    return value != nullptr && value->kind == kind;
}

// Absent, null and empty options all succeed and leave the record with a null pointer and a count
// of zero. Otherwise the record is filled in only after every option has passed.
pelko_status read_options(Arena& arena, const pelko_json_value* entry, QuestionRecord* record) {
    const pelko_json_value* options = jsonField(entry, "options");
    if (options == nullptr)
        return PELKO_OK;
    if (options->kind != PELKO_JSON_ARRAY || options->count > kMaxCount)
        return PELKO_BAD_ARGUMENT;
    if (options->count == 0)
        return PELKO_OK;
    // Room is taken for options->count entries while the loop follows child and next, so the two
    // must describe the same array.
    auto* out = static_cast<QuestionOption*>(
        arena.take(sizeof(QuestionOption) * options->count, alignof(QuestionOption)));
    if (out == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t n = 0;
    for (const pelko_json_value* option = options->child; option != nullptr;
         option = option->next) {
        if (option->kind != PELKO_JSON_OBJECT)
            return PELKO_BAD_ARGUMENT;
        // A new value for each option keeps the description of one from carrying over to the next
        // when that has none.
        QuestionOption parsed;
        // The label is required and may not be empty, while a description may be missing, null or
        // empty.
        if (!string_of(json_member(option, "label"), &parsed.label) ||
            !text_check(parsed.label, kMaxLabel, false)) {
            return PELKO_BAD_ARGUMENT;
        }
        if (const pelko_json_value* description = jsonField(option, "description")) {
            if (!string_of(description, &parsed.description) ||
                !text_check(parsed.description, kMaxText, true)) {
                return PELKO_BAD_ARGUMENT;
            }
        }
        out[n++] = parsed;
    }
    record->options = out;
    record->option_count = n;
    return PELKO_OK;
}

// Bytes are compared without case folding or Unicode normalisation, so "Yes" and "yes" are
// different keys. The length test keeps memcmp away from the null data of an empty text.
bool equal_text(Text a, Text b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

// `earlier` holds the `count` entries read before this one, whose answer keys it must not repeat.
pelko_status read_entry(Arena& arena, std::uint32_t provider, const pelko_json_value* payload,
                        const pelko_json_value* entry, const QuestionRecord* earlier,
                        std::size_t count, QuestionRecord* record) {
    if (entry->kind != PELKO_JSON_OBJECT)
        return PELKO_BAD_ARGUMENT;
    if (!string_of(json_member(entry, "question"), &record->title) ||
        !text_check(record->title, kMaxText, false)) {
        return PELKO_BAD_ARGUMENT;
    }
    // The title serves as the answer key unless an id replaces it. Two entries titled "Proceed?"
    // without ids therefore collide and the payload is refused, while ids "a" and "b" let both
    // through.
    record->answer_key = record->title;
    if (const pelko_json_value* id = jsonField(entry, "id")) {
        if (!string_of(id, &record->answer_key))
            return PELKO_BAD_ARGUMENT;
    }
    // An id has not been checked yet at this point, and an empty one is refused here.
    if (!text_check(record->answer_key, kMaxText, false))
        return PELKO_BAD_ARGUMENT;
    // Before the flags, header and options: a repeated key is refused whatever the rest needs.
    for (std::size_t i = 0; i < count; ++i) {
        if (equal_text(earlier[i].answer_key, record->answer_key))
            return PELKO_BAD_ARGUMENT;
    }
    // This stays false for a provider without a case below, so a new provider is refused until its
    // flag rules are added.
    bool flags_read = false;
    switch (provider) {
    case PELKO_AGENT_CLAUDE:
        flags_read = question_flags_claude(entry, &record->flags);
        break;
    case PELKO_AGENT_CODEX:
        flags_read = question_flags_codex(payload, entry, &record->flags);
        break;
    case PELKO_AGENT_OPENCODE:
        flags_read = question_flags_opencode(entry, &record->flags);
        break;
    default:
        break;
    }
    if (!flags_read)
        return PELKO_BAD_ARGUMENT;
    if (const pelko_json_value* header = jsonField(entry, "header")) {
        if (!string_of(header, &record->header) || !text_check(record->header, kMaxHeader, true))
            return PELKO_BAD_ARGUMENT;
    }
    // Options come last, so an entry refused for its key, flags or header takes no arena room for
    // them.
    return read_options(arena, entry, record);
}

// The result points at the same bytes as the Text; nothing is duplicated.
pelko_native_bytes bytes_of(Text text) {
    return {text.data, static_cast<std::ptrdiff_t>(text.length)};
}

} // namespace

// The limit counts bytes, not characters: a maximum of 256 holds 128 two-byte characters. The
// length is tested first, so an overlong text is refused without being scanned.
bool text_check(Text text, std::size_t maximum, bool empty_allowed) {
    if (text.length > maximum || (text.length == 0 && !empty_allowed))
        return false;
    if (text.length > 0 && std::memchr(text.data, 0, text.length) != nullptr)
        return false;
    return utf8_valid(text.data, text.length);
}

// On false the target keeps its old value, which lets read_entry preset the answer key. On true it
// points at the parsed value's own bytes.
bool string_of(const pelko_json_value* value, Text* text) {
    if (!is_kind(value, PELKO_JSON_STRING))
        return false;
    *text = {value->text, value->length};
    return true;
}

// Running out of scratch keeps its own status, so a caller can tell a buffer that is too small
// from bad JSON. Errors not listed here all become a bad argument.
pelko_status family_json_status(std::uint32_t error) {
    switch (error) {
    case 0:
        return PELKO_OK;
    case PELKO_JSON_BAD_SIZE:
        return PELKO_OVER_LIMIT;
    case PELKO_JSON_SCRATCH_FULL:
        return PELKO_OUTPUT_TOO_SMALL;
    default:
        return PELKO_BAD_ARGUMENT;
    }
}

pelko_status family_parse(Arena& arena, const std::uint8_t* text, std::size_t length,
                          const pelko_json_value** root) {
    const pelko_json_value* value = nullptr;
    if (const pelko_status status =
            family_json_status(json_parse_value(arena, text, length, PELKO_JSON_MAX_INPUT, &value));
        status != PELKO_OK) {
        return status;
    }
    // A valid document such as [] is still refused, because the readers look up members by name.
    // The root is written only on success.
    if (value->kind != PELKO_JSON_OBJECT)
        return PELKO_BAD_ARGUMENT;
    *root = value;
    return PELKO_OK;
}

// Scratch exhaustion is reported apart from a repeat, since the search itself draws on the arena.
pelko_status repeated_members_status(Arena& arena, const pelko_json_value* value) {
    switch (json_repeated_member(arena, value)) {
    case 0:
        return PELKO_OK;
    case PELKO_JSON_SCRATCH_FULL:
        return PELKO_OUTPUT_TOO_SMALL;
    default:
        return PELKO_BAD_ARGUMENT;
    }
}

// A free answer is allowed whatever the entry says; only the other two flags are read from it.
bool question_flags_claude(const pelko_json_value* entry, QuestionFlags* flags) {
    flags->custom = true;
    return optional_flag(entry, "isSecret", false, &flags->secret) &&
           optional_flag(entry, "multiSelect", false, &flags->multiple);
}

bool question_flags_codex(const pelko_json_value* payload, const pelko_json_value* entry,
                          QuestionFlags* flags) {
    Text mode;
    // The mode sits on the payload rather than the entry, so it applies to all of its questions. A
    // missing mode, or one other than "followup" or "tool", refuses the payload.
    if (!string_of(json_member(payload, "pelkoQuestionMode"), &mode))
        return false;
    const bool followup = text_equals(mode.data, mode.length, "followup");
    if (!followup && !text_equals(mode.data, mode.length, "tool"))
        return false;
    bool other = false;
    // isOther is read in both modes, so a malformed value is refused even where a followup would
    // not need it.
    if (!optional_flag(entry, "isSecret", false, &flags->secret) ||
        !optional_flag(entry, "isOther", false, &other)) {
        return false;
    }
    flags->multiple = false;
    // In tool mode, a question with options and no isOther takes no free answer. Without options,
    // or with null ones, it does, since there is nothing to pick.
    flags->custom = followup || other || jsonField(entry, "options") == nullptr;
    return true;
}

// A missing isOther allows a free answer here, the reverse of its default for codex. The secret
// flag is false whatever the entry holds.
bool question_flags_opencode(const pelko_json_value* entry, QuestionFlags* flags) {
    flags->secret = false;
    return optional_flag(entry, "multiSelect", false, &flags->multiple) &&
           optional_flag(entry, "isOther", true, &flags->custom);
}

pelko_status question_list_read(Arena& arena, std::uint32_t provider,
                                const pelko_json_value* payload, QuestionList* out) {
    // The provider is refused before the payload is looked at.
    if (provider > PELKO_AGENT_OPENCODE || provider == PELKO_AGENT_ACP)
        return PELKO_BAD_ARGUMENT;
    if (!is_kind(payload, PELKO_JSON_OBJECT))
        return PELKO_BAD_ARGUMENT;
    // This has to run before the lookup below; otherwise a payload with two "questions" members
    // could be read by whichever one the lookup finds.
    if (const pelko_status status = repeated_members_status(arena, payload); status != PELKO_OK)
        return status;
    const pelko_json_value* questions = json_member(payload, "questions");
    if (!is_kind(questions, PELKO_JSON_ARRAY) || questions->count < 1 ||
        questions->count > kMaxCount) {
        return PELKO_BAD_ARGUMENT;
    }
    // The whole array is taken before any entry is read, because read_options draws on the same
    // arena and the records must stay contiguous.
    auto* records = static_cast<QuestionRecord*>(
        arena.take(sizeof(QuestionRecord) * questions->count, alignof(QuestionRecord)));
    if (records == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t n = 0;
    for (const pelko_json_value* entry = questions->child; entry != nullptr; entry = entry->next) {
        QuestionRecord record;
        // Passing n limits the key comparison to the slots already filled: the third entry is
        // compared with records 0 and 1, and the raw memory after them is not read.
        if (const pelko_status status =
                read_entry(arena, provider, payload, entry, records, n, &record);
            status != PELKO_OK) {
            return status;
        }
        records[n++] = record;
    }
    *out = {records, n};
    return PELKO_OK;
}

pelko_status question_list_export(Arena& arena, QuestionList list, pelko_voice_question_list* out) {
    // An empty list still asks for room for one, so a zero-size request does not arise and null
    // can be read as lack of room.
    auto* questions = static_cast<pelko_voice_question*>(
        arena.take(sizeof(pelko_voice_question) * (list.count == 0 ? 1 : list.count),
                   alignof(pelko_voice_question)));
    if (questions == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    for (std::size_t i = 0; i < list.count; ++i) {
        const QuestionRecord& record = list.records[i];
        // This stays null for a question without options, matching its count of zero.
        pelko_voice_question_option* options = nullptr;
        if (record.option_count > 0) {
            options = static_cast<pelko_voice_question_option*>(
                arena.take(sizeof(pelko_voice_question_option) * record.option_count,
                           alignof(pelko_voice_question_option)));
            if (options == nullptr)
                return PELKO_OUTPUT_TOO_SMALL;
            for (std::size_t k = 0; k < record.option_count; ++k) {
                options[k] = {bytes_of(record.options[k].label),
                              bytes_of(record.options[k].description)};
            }
        }
        // The values are matched to fields by position. Key, title and header have the same type,
        // so swapping them would compile and quietly mislabel the texts.
        questions[i] = {bytes_of(record.answer_key),
                        bytes_of(record.title),
                        bytes_of(record.header),
                        record.flags.secret ? 1u : 0u,
                        record.flags.multiple ? 1u : 0u,
                        record.flags.custom ? 1u : 0u,
                        PELKO_QUESTION_MAX_TEXT_BYTES,
                        options,
                        record.option_count};
    }
    *out = {questions, list.count};
    return PELKO_OK;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_voice_questions_read(uint32_t provider, const uint8_t* input,
                                                   ptrdiff_t input_length, void* scratch,
                                                   ptrdiff_t scratch_length,
                                                   pelko_voice_question_list* out) {
    // The lengths are signed, so range_ok has to accept them before usize converts them below.
    if (provider > PELKO_AGENT_OPENCODE || out == nullptr || !range_ok(input, input_length) ||
        !range_ok(scratch, scratch_length) || !range_ok(out, sizeof *out)) {
        return PELKO_BAD_ARGUMENT;
    }
    const std::size_t in = usize(input_length);
    const std::size_t room = usize(scratch_length);
    // The three regions must be apart: arena writes into the input would change the text being
    // parsed, and writing the list could damage what it points to.
    if (overlaps(scratch, room, input, in) || overlaps(out, sizeof *out, input, in) ||
        overlaps(out, sizeof *out, scratch, room)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (in > PELKO_QUESTION_MAX_INPUT)
        return PELKO_OVER_LIMIT;
    // The parsed tree, the records and the exported structs all come from this arena, so the
    // scratch must hold all three and outlive the caller's use of the list.
    Arena arena{static_cast<std::uint8_t*>(scratch), room};
    const pelko_json_value* payload = nullptr;
    if (const pelko_status status = family_parse(arena, input, in, &payload); status != PELKO_OK)
        return status;
    QuestionList list;
    if (const pelko_status status = question_list_read(arena, provider, payload, &list);
        status != PELKO_OK) {
        return status;
    }
    // Exporting into a local leaves the caller's list as it was if the arena runs out partway.
    pelko_voice_question_list exported;
    if (const pelko_status status = question_list_export(arena, list, &exported);
        status != PELKO_OK) {
        return status;
    }
    *out = exported;
    return PELKO_OK;
}

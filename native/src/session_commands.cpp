/*
 * Turns a JSON text into an array of command records and a code for the list's source. The entry
 * point checks the caller's ranges, parses the text into a tree built in the scratch memory, picks
 * the list object out of it and validates every command into records that also lie in scratch. One
 * copy then moves the whole list to the caller, so a bad command leaves the caller's array
 * untouched. Record texts are addresses taken from the parsed values, so the input and the scratch
 * memory must outlive the use of the records.
 */
#include "common.h"
#include "json_input_internal.h"

#include <pelko/session_commands.h>

namespace {

using namespace pelko::native;

// A record is three address-and-length pairs without padding. With 8-byte pointers that makes 48
// bytes, description at 16 and hint at 32.
static_assert(sizeof(pelko_native_bytes) == 2 * sizeof(void*));
static_assert(sizeof(pelko_session_command) == 3 * sizeof(pelko_native_bytes));
static_assert(offsetof(pelko_session_command, description) == sizeof(pelko_native_bytes));
static_assert(offsetof(pelko_session_command, hint) == 2 * sizeof(pelko_native_bytes));
static_assert(alignof(pelko_session_command) == alignof(void*));

// Absent texts point here, so a record never carries a null address.
constexpr std::uint8_t kEmpty[1] = {0};

// The two failures stay apart because they reach the caller as different statuses: scratchFull can
// be cured by more memory, malformed cannot.
enum class Read : std::uint8_t { ok, malformed, scratchFull };

// Accepts null, so the result of a member lookup can be passed in unchecked.
bool isObject(const pelko_json_value* value) {
    return value != nullptr && value->kind == PELKO_JSON_OBJECT;
}

bool isNull(const pelko_json_value* value) {
    return value == nullptr || value->kind == PELKO_JSON_NULL;
}

bool nameByte(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '_';
}

// Drops one leading slash before checking, so "/a:b" gives "a:b", while "/" is refused as empty
// and "//a" because a slash is no name byte. The length limit applies to what remains after the
// slash. On refusal out is left as it was.
bool readName(const pelko_json_value* value, pelko_native_bytes& out) {
    if (value == nullptr || value->kind != PELKO_JSON_STRING)
        return false;
    const std::uint8_t* text = value->text;
    std::size_t length = value->length;
    if (length > 0 && text[0] == '/') {
        ++text;
        --length;
    }
    if (length == 0 || length > PELKO_SESSION_COMMAND_NAME_MAX)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!nameByte(text[i]))
            return false;
    }
    out = {text, static_cast<std::ptrdiff_t>(length)};
    return true;
}

// Absent or null is the empty text; anything but a string, or a longer one, is refused.
bool readOptionalText(const pelko_json_value* value, std::size_t max, pelko_native_bytes& out) {
    if (isNull(value)) {
        out = {kEmpty, 0};
        return true;
    }
    if (value->kind != PELKO_JSON_STRING || value->length > max)
        return false;
    // An empty string gets the same address as an absent one, so the two cannot be told apart in
    // the record.
    out = {value->length == 0 ? kEmpty : value->text, static_cast<std::ptrdiff_t>(value->length)};
    return true;
}

// The list object: the top-level "commands" when not null, else "data"."pelkoCommands" when
// "data" is not null, else the top-level "pelkoCommands". Null when the text holds no list.
const pelko_json_value* findList(const pelko_json_value* root) {
    const pelko_json_value* commands = json_member(root, "commands");
    // Only null falls through to the other places. A "commands" of the wrong kind is returned as
    // it is, and readList then refuses it as malformed.
    if (!isNull(commands))
        return commands;
    const pelko_json_value* data = json_member(root, "data");
    // A non-null "data" rules out the top level even when it holds no list:
    // {"data":{},"pelkoCommands":{}} yields null. A "data" that is no object counts as no list
    // too, not as malformed.
    const pelko_json_value* holder = isNull(data) ? root : data;
    if (!isObject(holder))
        return nullptr;
    const pelko_json_value* list = json_member(holder, "pelkoCommands");
    return isNull(list) ? nullptr : list;
}

// The outputs may be partly filled when this fails, so the caller must use them only after
// Read::ok. An empty array succeeds with the source set and records still null.
Read readList(Arena& arena, const pelko_json_value* list, std::uint32_t& source,
              pelko_session_command*& records, std::uint32_t& count) {
    if (!isObject(list))
        return Read::malformed;
    const pelko_json_value* sourceValue = json_member(list, "source");
    if (sourceValue == nullptr || sourceValue->kind != PELKO_JSON_STRING)
        return Read::malformed;
    if (text_equals(sourceValue->text, sourceValue->length, "acp")) {
        source = PELKO_SESSION_COMMANDS_ACP;
    } else if (text_equals(sourceValue->text, sourceValue->length, "claude")) {
        source = PELKO_SESSION_COMMANDS_CLAUDE;
    } else {
        return Read::malformed;
    }
    const pelko_json_value* array = json_member(list, "commands");
    // The count is limited before it sizes the allocation below.
    if (array == nullptr || array->kind != PELKO_JSON_ARRAY ||
        array->count > PELKO_SESSION_COMMANDS_MAX) {
        return Read::malformed;
    }
    count = array->count;
    if (count == 0)
        return Read::ok;
    // The records are built apart so that the caller's array is written only for a whole list.
    records = static_cast<pelko_session_command*>(
        arena.take(count * sizeof(pelko_session_command), alignof(pelko_session_command)));
    if (records == nullptr)
        return Read::scratchFull;
    // The walk follows the links and gives i no bound of its own, so it relies on array->count
    // being the number of linked children.
    std::uint32_t i = 0;
    for (const pelko_json_value* command = array->child; command != nullptr;
         command = command->next, ++i) {
        pelko_session_command& record = records[i];
        // The order matters: members are looked up only once the command is known to be an object.
        if (!isObject(command) || !readName(json_member(command, "name"), record.name) ||
            !readOptionalText(json_member(command, "description"),
                              PELKO_SESSION_COMMAND_DESCRIPTION_MAX, record.description) ||
            !readOptionalText(json_member(command, "hint"), PELKO_SESSION_COMMAND_HINT_MAX,
                              record.hint)) {
            return Read::malformed;
        }
    }
    return Read::ok;
}

} // namespace

extern "C" pelko_status pelko_session_commands_parse(const uint8_t* text, ptrdiff_t text_length,
                                                     void* scratch, size_t scratch_length,
                                                     uint32_t* source,
                                                     pelko_session_command* records, uint32_t room,
                                                     uint32_t* count) {
    // These two are checked first because they are reset next; every later failure then leaves the
    // caller with no list and a count of 0.
    if (source == nullptr || count == nullptr)
        return PELKO_BAD_ARGUMENT;
    *count = 0;
    *source = PELKO_SESSION_COMMANDS_NO_LIST;
    // The arena writes to scratch while the text is still being read, so the two must not share
    // bytes.
    if (!range_ok(text, text_length) || !range_ok(scratch, scratch_length) ||
        overlaps(text, usize(text_length), scratch, scratch_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const std::size_t recordsSize = std::size_t{room} * sizeof(pelko_session_command);
    // A null array passes here, since a text with no list or an empty one needs none; it is
    // refused below once there are records to copy.
    if (records != nullptr && (!range_ok(records, recordsSize) ||
                               overlaps(records, recordsSize, scratch, scratch_length) ||
                               overlaps(records, recordsSize, text, usize(text_length)))) {
        return PELKO_BAD_ARGUMENT;
    }
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    const pelko_json_value* root = nullptr;
    switch (json_parse_value(arena, text, usize(text_length), PELKO_JSON_MAX_INPUT, &root)) {
    case 0:
        break;
    case PELKO_JSON_SCRATCH_FULL:
        return PELKO_OUTPUT_TOO_SMALL;
    default:
        return PELKO_MALFORMED;
    }
    if (!isObject(root))
        return PELKO_MALFORMED;
    // No list is a success that keeps the "no list" source, which is how a caller tells it from an
    // empty list, whose source is set.
    const pelko_json_value* list = findList(root);
    if (list == nullptr)
        return PELKO_OK;
    std::uint32_t readSource = PELKO_SESSION_COMMANDS_NO_LIST;
    pelko_session_command* built = nullptr;
    std::uint32_t builtCount = 0;
    switch (readList(arena, list, readSource, built, builtCount)) {
    case Read::ok:
        break;
    case Read::scratchFull:
        return PELKO_OUTPUT_TOO_SMALL;
    case Read::malformed:
        return PELKO_MALFORMED;
    }
    // The needed count is not reported; it stays 0. As this comes first, a null array with room 0
    // and one command gives "too small", not "bad argument".
    if (builtCount > room)
        return PELKO_OUTPUT_TOO_SMALL;
    if (builtCount > 0) {
        if (records == nullptr)
            return PELKO_BAD_ARGUMENT;
        // The copy cannot overlap: built lies in scratch, and the caller's array was checked
        // against scratch for room records, at least as many as are copied.
        std::memcpy(records, built, builtCount * sizeof(pelko_session_command));
    }
    *source = readSource;
    *count = builtCount;
    return PELKO_OK;
}

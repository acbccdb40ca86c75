// The JSON value tree and the shared parsing step for native readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/json_input.h>

struct pelko_json_value {
    std::uint8_t kind;
    std::uint32_t count;      // elements or members
    std::int64_t integer;     // integer value, or 0/1 for a boolean
    const std::uint8_t* text; // decoded string, or the number's own text
    std::size_t length;
    const std::uint8_t* name; // member name when the value sits in an object
    std::size_t name_length;
    const pelko_json_value* child;
    const pelko_json_value* next;
};

namespace pelko::native {

// A bump region over caller memory; everything taken is given back when the call returns.
struct Arena {
    std::uint8_t* base;
    std::size_t size;
    std::size_t used = 0;

    void* take(std::size_t bytes, std::size_t align) {
        const auto at = reinterpret_cast<std::uintptr_t>(base) + used;
        const std::size_t pad = (align - at % align) % align;
        if (pad > size - used || bytes > size - used - pad)
            return nullptr;
        used += pad;
        void* out = base + used;
        used += bytes;
        return out;
    }
};

// Why a quick scan refused a text before it was parsed.
enum class NestingScan : std::uint8_t { ok, tooDeep, unbalanced };

// One pass outside strings: '[' '{' open, ']' '}' close; a backslash in a string escapes the
// next byte. Unbalanced openings at the end are left to the parser.
// With `closers_floor_at_zero` a closer with nothing open is let pass (the depth stays 0) and
// only depth past the limit refuses.
NestingScan scan_nesting(const std::uint8_t* text, std::size_t length, std::uint32_t max_depth,
                         bool closers_floor_at_zero = false);

bool utf8_valid(const std::uint8_t* text, std::size_t length);

// The parsing step with the reader's own size limit; answers an internal error (0 success).
// The top level may be any value; callers that need an object check it.
std::uint32_t json_parse_value(Arena& arena, const std::uint8_t* text, std::size_t length,
                               std::size_t max_length, const pelko_json_value** root);

// The parsing step of session event lines and other readers that tell their refusals apart: a
// syntax failure is PELKO_JSON_INCOMPLETE when the text ended inside a value and
// PELKO_JSON_SYNTAX_AT otherwise, and a member name repeated in any object of the tree is
// PELKO_JSON_REPEATED_MEMBER. Every node and text is drawn from `arena`.
std::uint32_t json_parse_line(Arena& arena, const std::uint8_t* text, std::size_t length,
                              std::size_t max_length, const pelko_json_value** root);

// The same step for a caller that made its own nesting scan: no size limit, `max_depth` levels.
std::uint32_t json_parse_deep(Arena& arena, const std::uint8_t* text, std::size_t length,
                              std::uint32_t max_depth, const pelko_json_value** root);

// The first member named exactly `name`, or null.
const pelko_json_value* json_member(const pelko_json_value* object, const std::uint8_t* name,
                                    std::size_t length);
inline const pelko_json_value* json_member(const pelko_json_value* object, const char* name) {
    return json_member(object, reinterpret_cast<const std::uint8_t*>(name), std::strlen(name));
}

// Two runs of `n` bytes alike, without a call for the short runs member names are: two words
// that may overlap, each read inside the runs.
inline bool json_bytes_equal(const void* a_bytes, const void* b_bytes, std::size_t n) {
    const auto* a = static_cast<const std::uint8_t*>(a_bytes);
    const auto* b = static_cast<const std::uint8_t*>(b_bytes);
    if (n > 16)
        return std::memcmp(a, b, n) == 0;
    if (n >= 8) {
        std::uint64_t a_head, a_tail, b_head, b_tail;
        std::memcpy(&a_head, a, 8);
        std::memcpy(&a_tail, a + n - 8, 8);
        std::memcpy(&b_head, b, 8);
        std::memcpy(&b_tail, b + n - 8, 8);
        return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
    }
    if (n >= 4) {
        std::uint32_t a_head, a_tail, b_head, b_tail;
        std::memcpy(&a_head, a, 4);
        std::memcpy(&a_tail, a + n - 4, 4);
        std::memcpy(&b_head, b, 4);
        std::memcpy(&b_tail, b + n - 4, 4);
        return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
    }
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

inline bool text_equals(const std::uint8_t* a, std::size_t a_length, const char* b) {
    const std::size_t b_length = std::strlen(b);
    return a_length == b_length && json_bytes_equal(a, b, a_length);
}

// A row of a table of named entries.
struct NamedEntry {
    const char* name = nullptr; // null for the empty entry
    std::uint32_t value = 0;
};

// The first entry whose name equals the given bytes exactly, or the empty entry.
template <std::size_t N>
NamedEntry table_find(const NamedEntry (&table)[N], const std::uint8_t* name, std::size_t length) {
    for (const auto& entry : table) {
        // The first byte turns most entries away before their length is taken.
        if (entry.name == nullptr ||
            static_cast<std::uint8_t>(entry.name[0]) != (length != 0 ? name[0] : 0)) {
            continue;
        }
        if (text_equals(name, length, entry.name))
            return entry;
    }
    return {};
}

// The value of the table entry named by a JSON string; false for any other value or name.
template <std::size_t N>
bool table_value_of(const NamedEntry (&table)[N], const pelko_json_value* value,
                    std::uint32_t* out) {
    if (value == nullptr || value->kind != PELKO_JSON_STRING)
        return false;
    const NamedEntry entry = table_find(table, value->text, value->length);
    if (entry.name == nullptr)
        return false;
    *out = entry.value;
    return true;
}

bool identifier_valid(const std::uint8_t* text, std::size_t length);

} // namespace pelko::native

namespace pelko::native {

// Whether any object in the tree holds two members of the same name. Large objects are sorted by
// name in scratch borrowed from the arena and given back, so the check stays n log n; a reader
// that refuses repeated names cannot be read differently by a reader where the last one wins.
// Answers 0 (none), 1 (a repeated name) or PELKO_JSON_SCRATCH_FULL.
std::uint32_t json_repeated_member(Arena& arena, const pelko_json_value* value);

// Objects of at most this many members are checked for a repeated name without scratch.
constexpr std::uint32_t kJsonPairwiseMembers = 16;

// One of 64 marks of a member name, by its length and first byte: two names alike have the same
// mark, so names whose marks all differ hold no repeat.
inline std::uint64_t json_name_mark(const std::uint8_t* name, std::size_t length) {
    const std::size_t first = length != 0 ? name[0] : 0;
    return std::uint64_t{1} << ((length + 8 * first) & 63);
}

// Whether an object of at most kJsonPairwiseMembers members holds a name twice (its own members
// only, not those of the values inside).
bool json_small_object_repeats(const pelko_json_value* object);

// The same for an object of any size (0 or 1), a large one sorted in scratch borrowed from
// `arena` and given back; PELKO_JSON_SCRATCH_FULL when that does not fit.
std::uint32_t json_object_repeats(Arena& arena, const pelko_json_value* object);

} // namespace pelko::native

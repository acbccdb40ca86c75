#include "common.h"
#include "json_input_internal.h"
#include "json_parser.h"
#include "json_string_run.h"
#include "utf8_state.h"

#include <algorithm>
#include <cstring>

namespace pelko::native {

NestingScan scan_nesting(const std::uint8_t* text, std::size_t length, std::uint32_t max_depth,
                         bool closers_floor_at_zero) {
    std::uint32_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (in_string)
            i += json_string_run(text + i, text + length, false);
        if (i == length)
            break;
        const std::uint8_t c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_depth)
                return NestingScan::tooDeep;
            break;
        case ']':
        case '}':
            if (depth != 0)
                --depth;
            else if (!closers_floor_at_zero)
                return NestingScan::unbalanced;
            break;
        default:
            break;
        }
    }
    return NestingScan::ok;
}

bool utf8_valid(const std::uint8_t* text, std::size_t length) {
    std::size_t i = 0;
    std::uint8_t state = kUtf8Accept;
    while (i < length) {
        // Runs of ASCII, the common case, sixty-four and then eight bytes at a time; only
        // between whole characters.
        if (state == kUtf8Accept) {
#if defined(__SSE2__)
            while (length - i >= 64) {
                const auto* block = reinterpret_cast<const __m128i*>(text + i);
                const __m128i any = _mm_or_si128(
                    _mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                    _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
                if (_mm_movemask_epi8(any) != 0)
                    break;
                i += 64;
            }
#endif
            while (length - i >= 8) {
                std::uint64_t word;
                std::memcpy(&word, text + i, sizeof word);
                if ((word & 0x8080808080808080ull) != 0)
                    break;
                i += 8;
            }
            // The last few bytes of a text of eight or more (most names and values are short)
            // as the word that ends the text; a character before `i` it shares may be read as
            // not ASCII, and the bytes then go one by one as before.
            if (i != length && length - i < 8 && length >= 8) {
                std::uint64_t word;
                std::memcpy(&word, text + length - 8, sizeof word);
                if ((word & 0x8080808080808080ull) == 0)
                    return true;
            }
            while (i != length && length - i < 8 && text[i] < 0x80)
                ++i;
            if (i == length)
                return true;
        }
        // Then byte by byte up to the next ASCII byte after a whole character.
        for (; i < length; ++i) {
            state = utf8_step(state, text[i]);
            if (state == kUtf8Reject)
                return false;
            if (state == kUtf8Accept && text[i] < 0x80) {
                ++i;
                break;
            }
        }
    }
    return state == kUtf8Accept;
}

// The checks before any parse: size and UTF-8, in that order. The nesting is checked by the
// parser as it descends, so a document it reads is known not too deep; only one it refuses is
// scanned for its nesting, so that a too-deep or unbalanced document is reported as such
// whatever else is wrong with it.
std::uint32_t json_before_parse(const std::uint8_t* text, std::size_t length,
                                std::size_t max_length) {
    if (length < 1 || length > max_length)
        return PELKO_JSON_BAD_SIZE;
    if (!utf8_valid(text, length))
        return PELKO_JSON_NOT_UTF8;
    return 0;
}

std::uint32_t json_nesting_first(const std::uint8_t* text, std::size_t length,
                                 std::uint32_t error) {
    if (error == 0)
        return 0;
    const std::uint32_t nesting = pelko_json_depth_ok(text, length);
    return nesting != 0 ? nesting : error;
}

std::uint32_t json_parse_value(Arena& arena, const std::uint8_t* text, std::size_t length,
                               std::size_t max_length, const pelko_json_value** root) {
    if (const std::uint32_t refused = json_before_parse(text, length, max_length); refused != 0)
        return refused;
    JsonParser parser(arena, text, length);
    return json_nesting_first(text, length, parser.run(root));
}

std::uint32_t json_parse_line(Arena& arena, const std::uint8_t* text, std::size_t length,
                              std::size_t max_length, const pelko_json_value** root) {
    if (const std::uint32_t refused = json_before_parse(text, length, max_length); refused != 0)
        return refused;
    JsonParser parser(arena, text, length);
    parser.note_repeated_names();
    const std::uint32_t error = json_nesting_first(text, length, parser.run(root));
    if (error == PELKO_JSON_SYNTAX)
        return parser.incomplete() ? PELKO_JSON_INCOMPLETE : PELKO_JSON_SYNTAX_AT;
    if (error != 0)
        return error;
    // Every object was checked as it closed. The walk after the parse borrows scratch for each
    // large object above everything the parse took; when the largest fits there, no object
    // could have run out and the answer is the one the parse found. Otherwise the walk answers,
    // telling a repeat and a lack of scratch in the order it meets them.
    if (parser.names_checked()) {
        const std::size_t mark = arena.used;
        const bool fits = parser.largest_object() == 0 ||
                          arena.take(sizeof(const pelko_json_value*) * parser.largest_object(),
                                     alignof(void*)) != nullptr;
        arena.used = mark;
        if (fits)
            return parser.repeated_name() ? PELKO_JSON_REPEATED_MEMBER : 0;
    }
    switch (json_repeated_member(arena, *root)) {
    case 0:
        return 0;
    case 1:
        return PELKO_JSON_REPEATED_MEMBER;
    default:
        return PELKO_JSON_SCRATCH_FULL;
    }
}

std::uint32_t json_parse_deep(Arena& arena, const std::uint8_t* text, std::size_t length,
                              std::uint32_t max_depth, const pelko_json_value** root) {
    if (length < 1)
        return PELKO_JSON_BAD_SIZE;
    if (!utf8_valid(text, length))
        return PELKO_JSON_NOT_UTF8;
    JsonParser parser(arena, text, length, max_depth);
    return parser.run(root);
}

const pelko_json_value* json_member(const pelko_json_value* object, const std::uint8_t* name,
                                    std::size_t length) {
    if (object == nullptr || object->kind != PELKO_JSON_OBJECT)
        return nullptr;
    for (const pelko_json_value* m = object->child; m != nullptr; m = m->next) {
        if (m->name_length == length && json_bytes_equal(m->name, name, length)) {
            return m;
        }
    }
    return nullptr;
}

bool identifier_valid(const std::uint8_t* text, std::size_t length) {
    if (length < 1 || length > 64)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" size_t pelko_json_scratch_bound(size_t length) {
    // At most one node per input byte, strings never longer than their raw text, plus padding.
    // Numbers keep a copy of their text too, hence two bytes of text per input byte at most.
    return length * (sizeof(pelko_json_value) + 2) + 2 * alignof(pelko_json_value);
}

extern "C" uint32_t pelko_json_parse(void* scratch, size_t scratch_length, const uint8_t* text,
                                     ptrdiff_t length, const pelko_json_value** root) {
    if (root == nullptr || !range_ok(text, length) || !range_ok(scratch, scratch_length)) {
        return PELKO_JSON_BAD_ARGUMENT;
    }
    if (overlaps(text, usize(length), scratch, scratch_length) ||
        overlaps(root, sizeof *root, scratch, scratch_length)) {
        return PELKO_JSON_BAD_ARGUMENT;
    }
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    const pelko_json_value* value = nullptr;
    const std::uint32_t error =
        json_parse_value(arena, text, usize(length), PELKO_JSON_MAX_INPUT, &value);
    if (error != 0)
        return error;
    if (value->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    *root = value;
    return 0;
}

extern "C" uint32_t pelko_json_object_member(const pelko_json_value* object, const uint8_t* name,
                                             ptrdiff_t name_length,
                                             const pelko_json_value** member) {
    if (member == nullptr || !range_ok(name, name_length))
        return PELKO_JSON_BAD_ARGUMENT;
    if (object == nullptr || object->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    const pelko_json_value* found = json_member(object, name, usize(name_length));
    if (found == nullptr)
        return PELKO_JSON_MISSING;
    *member = found;
    return 0;
}

extern "C" uint32_t pelko_json_string_member(const pelko_json_value* object, const uint8_t* name,
                                             ptrdiff_t name_length, const uint8_t** text,
                                             ptrdiff_t* text_length) {
    if (text == nullptr || text_length == nullptr)
        return PELKO_JSON_BAD_ARGUMENT;
    const pelko_json_value* member = nullptr;
    if (auto error = pelko_json_object_member(object, name, name_length, &member); error != 0) {
        return error;
    }
    if (member->kind != PELKO_JSON_STRING)
        return PELKO_JSON_NOT_STRING;
    *text = member->text;
    *text_length = static_cast<ptrdiff_t>(member->length);
    return 0;
}

extern "C" uint32_t pelko_json_kind(const pelko_json_value* value) {
    return value == nullptr ? PELKO_JSON_NULL : value->kind;
}

extern "C" uint32_t pelko_json_count(const pelko_json_value* value) {
    return value == nullptr ? 0 : value->count;
}

extern "C" const pelko_json_value* pelko_json_first(const pelko_json_value* value) {
    return value == nullptr ? nullptr : value->child;
}

extern "C" const pelko_json_value* pelko_json_next(const pelko_json_value* child) {
    return child == nullptr ? nullptr : child->next;
}

extern "C" const uint8_t* pelko_json_text(const pelko_json_value* value, ptrdiff_t* length) {
    if (value == nullptr || value->text == nullptr) {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    if (length != nullptr)
        *length = static_cast<ptrdiff_t>(value->length);
    return value->text;
}

extern "C" const uint8_t* pelko_json_name(const pelko_json_value* child, ptrdiff_t* length) {
    if (child == nullptr || child->name == nullptr) {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    if (length != nullptr)
        *length = static_cast<ptrdiff_t>(child->name_length);
    return child->name;
}

extern "C" int64_t pelko_json_integer(const pelko_json_value* value) {
    if (value == nullptr)
        return 0;
    return value->kind == PELKO_JSON_INTEGER || value->kind == PELKO_JSON_BOOL ? value->integer : 0;
}

extern "C" pelko_status pelko_identifier_valid(const uint8_t* text, ptrdiff_t length,
                                               uint8_t* valid) {
    if (valid == nullptr || !range_ok(text, length))
        return PELKO_BAD_ARGUMENT;
    *valid = identifier_valid(text, usize(length)) ? 1 : 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_utf8_valid(const uint8_t* text, ptrdiff_t length, uint8_t* valid) {
    if (!input_and_output_ok(text, length, valid, 1))
        return PELKO_BAD_ARGUMENT;
    *valid = utf8_valid(text, usize(length)) ? 1 : 0;
    return PELKO_OK;
}

extern "C" uint32_t pelko_json_depth_ok(const uint8_t* text, size_t length) {
    if (!range_ok(text, length))
        return PELKO_JSON_BAD_ARGUMENT;
    switch (scan_nesting(text, length, PELKO_JSON_MAX_DEPTH)) {
    case NestingScan::tooDeep:
        return PELKO_JSON_TOO_DEEP;
    case NestingScan::unbalanced:
        return PELKO_JSON_UNBALANCED;
    case NestingScan::ok:
        break;
    }
    return 0;
}

namespace pelko::native {
namespace {

bool sameName(const pelko_json_value* a, const pelko_json_value* b) {
    return a->name_length == b->name_length && json_bytes_equal(a->name, b->name, a->name_length);
}

} // namespace

bool json_small_object_repeats(const pelko_json_value* object) {
    // One pass noting each name's mark: a name is compared with the earlier ones only when its
    // mark was seen before, in most objects never.
    const pelko_json_value* seen[kJsonPairwiseMembers];
    std::uint64_t marks = 0;
    std::size_t n = 0;
    for (const pelko_json_value* m = object->child; m != nullptr && n < kJsonPairwiseMembers;
         m = m->next) {
        const std::uint64_t mark = json_name_mark(m->name, m->name_length);
        if ((marks & mark) != 0) {
            for (std::size_t i = 0; i < n; ++i) {
                if (sameName(seen[i], m))
                    return true;
            }
        }
        marks |= mark;
        seen[n++] = m;
    }
    return false;
}

namespace {

bool nameLess(const pelko_json_value* a, const pelko_json_value* b) {
    const std::size_t n = a->name_length < b->name_length ? a->name_length : b->name_length;
    const int order = n == 0 ? 0 : std::memcmp(a->name, b->name, n);
    return order != 0 ? order < 0 : a->name_length < b->name_length;
}

} // namespace

std::uint32_t json_object_repeats(Arena& arena, const pelko_json_value* object) {
    if (object->count <= kJsonPairwiseMembers)
        return json_small_object_repeats(object) ? 1 : 0;
    const std::size_t mark = arena.used;
    auto** members = static_cast<const pelko_json_value**>(
        arena.take(sizeof(const pelko_json_value*) * object->count, alignof(void*)));
    if (members == nullptr)
        return PELKO_JSON_SCRATCH_FULL;
    std::size_t n = 0;
    for (const pelko_json_value* m = object->child; m != nullptr; m = m->next)
        members[n++] = m;
    std::sort(members, members + n, nameLess);
    std::uint32_t found = 0;
    for (std::size_t i = 1; i < n && found == 0; ++i) {
        if (sameName(members[i - 1], members[i]))
            found = 1;
    }
    arena.used = mark;
    return found;
}

std::uint32_t json_repeated_member(Arena& arena, const pelko_json_value* value) {
    if (value == nullptr)
        return 0;
    if (value->kind == PELKO_JSON_OBJECT) {
        if (const std::uint32_t found = json_object_repeats(arena, value); found != 0)
            return found;
    }
    if (value->kind == PELKO_JSON_OBJECT || value->kind == PELKO_JSON_ARRAY) {
        // Only containers hold names: a call for every string and number of a long list of
        // small objects would cost more than the check of their names.
        for (const pelko_json_value* child = value->child; child != nullptr; child = child->next) {
            if (child->kind != PELKO_JSON_OBJECT && child->kind != PELKO_JSON_ARRAY)
                continue;
            if (const std::uint32_t found = json_repeated_member(arena, child); found != 0)
                return found;
        }
    }
    return 0;
}

} // namespace pelko::native

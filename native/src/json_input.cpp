#include "common.h"
#include "json_input_internal.h"
#include "json_string_run.h"
#include "utf8_state.h"

#include <algorithm>
#include <cstring>

namespace pelko::native {
namespace {

constexpr std::uint32_t kSyntax = PELKO_JSON_SYNTAX;

class Parser {
  public:
    Parser(Arena& arena, const std::uint8_t* text, std::size_t length,
           std::uint32_t max_depth = PELKO_JSON_MAX_DEPTH)
        : arena_(arena), at_(text), end_(text + length), max_depth_(max_depth) {}

    std::uint32_t run(const pelko_json_value** root) {
        skip_space();
        const pelko_json_value* value = parse_value(0);
        if (value == nullptr)
            return error_;
        skip_space();
        if (at_ != end_) {
            incomplete_ = false;
            return kSyntax;
        }
        *root = value;
        return 0;
    }
    bool incomplete() const { return incomplete_; }

  private:
    pelko_json_value* fail(std::uint32_t error) {
        error_ = error;
        return nullptr;
    }

    // A syntax failure where the text ran out is told apart from one at a byte out of place, so
    // a reader can say whether more text could have completed the value.
    pelko_json_value* fail_syntax() {
        incomplete_ = at_ == end_;
        return fail(kSyntax);
    }

    pelko_json_value* node(std::uint8_t kind) {
        void* memory = arena_.take(sizeof(pelko_json_value), alignof(pelko_json_value));
        if (memory == nullptr)
            return fail(PELKO_JSON_SCRATCH_FULL);
        auto* value = static_cast<pelko_json_value*>(memory);
        *value = pelko_json_value{kind, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr};
        return value;
    }

    void skip_space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    bool literal(const char* word) {
        const std::size_t n = std::strlen(word);
        // A failed literal notes whether the text ran out within the word.
        const auto left = static_cast<std::size_t>(end_ - at_);
        if (left < n || std::memcmp(at_, word, n) != 0) {
            incomplete_ = left < n && std::memcmp(at_, word, left) == 0;
            return false;
        }
        at_ += n;
        return true;
    }

    pelko_json_value* parse_value(std::uint32_t depth) {
        if (at_ == end_)
            return fail_syntax();
        switch (*at_) {
        case '{':
            return parse_object(depth + 1);
        case '[':
            return parse_array(depth + 1);
        case '"': {
            pelko_json_value* value = node(PELKO_JSON_STRING);
            if (value == nullptr)
                return nullptr;
            if (!parse_string(&value->text, &value->length))
                return nullptr;
            return value;
        }
        case 't':
        case 'f': {
            const bool truth = *at_ == 't';
            if (!literal(truth ? "true" : "false"))
                return fail(kSyntax);
            pelko_json_value* value = node(PELKO_JSON_BOOL);
            if (value != nullptr)
                value->integer = truth ? 1 : 0;
            return value;
        }
        case 'n':
            if (!literal("null"))
                return fail(kSyntax);
            return node(PELKO_JSON_NULL);
        default:
            return parse_number();
        }
    }

    // Children are linked in order through `next`; `tail` is the last link to fill.
    pelko_json_value* parse_array(std::uint32_t depth) {
        if (depth > max_depth_)
            return fail(PELKO_JSON_TOO_DEEP);
        pelko_json_value* array = node(PELKO_JSON_ARRAY);
        if (array == nullptr)
            return nullptr;
        ++at_;
        skip_space();
        if (at_ != end_ && *at_ == ']') {
            ++at_;
            return array;
        }
        const pelko_json_value** tail = &array->child;
        for (;;) {
            skip_space();
            pelko_json_value* element = parse_value(depth);
            if (element == nullptr)
                return nullptr;
            *tail = element;
            tail = &element->next;
            ++array->count;
            skip_space();
            if (at_ == end_)
                return fail_syntax();
            if (*at_ == ']') {
                ++at_;
                return array;
            }
            if (*at_ != ',')
                return fail_syntax();
            ++at_;
        }
    }

    pelko_json_value* parse_object(std::uint32_t depth) {
        if (depth > max_depth_)
            return fail(PELKO_JSON_TOO_DEEP);
        pelko_json_value* object = node(PELKO_JSON_OBJECT);
        if (object == nullptr)
            return nullptr;
        ++at_;
        skip_space();
        if (at_ != end_ && *at_ == '}') {
            ++at_;
            return object;
        }
        const pelko_json_value** tail = &object->child;
        for (;;) {
            skip_space();
            if (at_ == end_ || *at_ != '"')
                return fail_syntax();
            const std::uint8_t* name = nullptr;
            std::size_t name_length = 0;
            if (!parse_string(&name, &name_length))
                return nullptr;
            skip_space();
            if (at_ == end_ || *at_ != ':')
                return fail_syntax();
            ++at_;
            skip_space();
            pelko_json_value* member = parse_value(depth);
            if (member == nullptr)
                return nullptr;
            member->name = name;
            member->name_length = name_length;
            *tail = member;
            tail = &member->next;
            ++object->count;
            skip_space();
            if (at_ == end_)
                return fail_syntax();
            if (*at_ == '}') {
                ++at_;
                return object;
            }
            if (*at_ != ',')
                return fail_syntax();
            ++at_;
        }
    }

    bool read_hex4(std::uint32_t* unit) {
        if (end_ - at_ < 4)
            return false;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(at_[i]);
            if (digit < 0)
                return false;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        at_ += 4;
        *unit = value;
        return true;
    }

    static std::size_t put_utf8(std::uint8_t* out, std::uint32_t cp) {
        if (cp < 0x80) {
            out[0] = static_cast<std::uint8_t>(cp);
            return 1;
        }
        if (cp < 0x800) {
            out[0] = static_cast<std::uint8_t>(0xc0 | cp >> 6);
            out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3f));
            return 2;
        }
        if (cp < 0x10000) {
            out[0] = static_cast<std::uint8_t>(0xe0 | cp >> 12);
            out[1] = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3f));
            out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3f));
            return 3;
        }
        out[0] = static_cast<std::uint8_t>(0xf0 | cp >> 18);
        out[1] = static_cast<std::uint8_t>(0x80 | (cp >> 12 & 0x3f));
        out[2] = static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3f));
        out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3f));
        return 4;
    }

    // Decodes a string into the scratch. The decoded form is never longer than the raw one
    // (an escape of n bytes gives at most n bytes), so the raw length is reserved first.
    bool parse_string(const std::uint8_t** text, std::size_t* length) {
        ++at_; // opening quote
        // Most strings hold no escape and no control byte: one scan then finds their end, and
        // they are copied whole.
        if (const std::size_t plain = json_string_run(at_, end_, true);
            plain != static_cast<std::size_t>(end_ - at_) && at_[plain] == '"') {
            auto* out = static_cast<std::uint8_t*>(arena_.take(plain, 1));
            if (out == nullptr && plain != 0)
                return fail(PELKO_JSON_SCRATCH_FULL), false;
            if (plain != 0)
                std::memcpy(out, at_, plain);
            at_ += plain + 1;
            *text = out;
            *length = plain;
            return true;
        }
        const std::uint8_t* close = at_;
        for (;;) {
            close += json_string_run(close, end_, false);
            if (close == end_ || *close == '"')
                break;
            // A backslash: the byte after it never closes the string.
            if (++close == end_)
                break;
            ++close;
        }
        if (close == end_) {
            incomplete_ = true;
            return fail(kSyntax), false;
        }
        const auto raw = static_cast<std::size_t>(close - at_);
        auto* out = static_cast<std::uint8_t*>(arena_.take(raw, 1));
        if (out == nullptr && raw != 0)
            return fail(PELKO_JSON_SCRATCH_FULL), false;
        std::size_t n = 0;
        while (at_ != close) {
            const std::size_t run = json_string_run(at_, close, true);
            if (run != 0) {
                std::memcpy(out + n, at_, run);
                n += run;
                at_ += run;
                if (at_ == close)
                    break;
            }
            // What stopped the run is a control byte or a backslash: an unescaped quote
            // before `close` cannot be.
            if (*at_ < 0x20)
                return fail(kSyntax), false;
            ++at_;
            const std::uint8_t e = *at_++;
            switch (e) {
            case '"':
                out[n++] = '"';
                break;
            case '\\':
                out[n++] = '\\';
                break;
            case '/':
                out[n++] = '/';
                break;
            case 'b':
                out[n++] = '\b';
                break;
            case 'f':
                out[n++] = '\f';
                break;
            case 'n':
                out[n++] = '\n';
                break;
            case 'r':
                out[n++] = '\r';
                break;
            case 't':
                out[n++] = '\t';
                break;
            case 'u': {
                std::uint32_t unit = 0;
                if (close - at_ < 4 || !read_hex4(&unit))
                    return fail(kSyntax), false;
                if (unit >= 0xdc00 && unit <= 0xdfff)
                    return fail(kSyntax), false;
                if (unit >= 0xd800 && unit <= 0xdbff) {
                    std::uint32_t low = 0;
                    if (close - at_ < 6 || at_[0] != '\\' || at_[1] != 'u') {
                        return fail(kSyntax), false;
                    }
                    at_ += 2;
                    if (!read_hex4(&low) || low < 0xdc00 || low > 0xdfff) {
                        return fail(kSyntax), false;
                    }
                    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                }
                n += put_utf8(out + n, unit);
                break;
            }
            default:
                return fail(kSyntax), false;
            }
        }
        at_ = close + 1;
        *text = out;
        *length = n;
        return true;
    }

    static bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

    pelko_json_value* parse_number() {
        const std::uint8_t* start = at_;
        bool negative = false;
        if (at_ != end_ && *at_ == '-') {
            negative = true;
            ++at_;
        }
        if (at_ == end_ || !digit(*at_))
            return fail_syntax();
        const std::uint8_t* digits = at_;
        if (*at_ == '0') {
            ++at_;
        } else {
            while (at_ != end_ && digit(*at_))
                ++at_;
        }
        const std::uint8_t* digits_end = at_;
        bool integral = true;
        if (at_ != end_ && *at_ == '.') {
            integral = false;
            ++at_;
            if (at_ == end_ || !digit(*at_))
                return fail_syntax();
            while (at_ != end_ && digit(*at_))
                ++at_;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            integral = false;
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-'))
                ++at_;
            if (at_ == end_ || !digit(*at_))
                return fail_syntax();
            while (at_ != end_ && digit(*at_))
                ++at_;
        }
        pelko_json_value* value = node(PELKO_JSON_FLOAT);
        if (value == nullptr)
            return nullptr;
        // The number's text is kept in the scratch like every string, so it lives as long as
        // the value tree rather than as long as the caller's input.
        const auto text_length = static_cast<std::size_t>(at_ - start);
        auto* text = static_cast<std::uint8_t*>(arena_.take(text_length, 1));
        if (text == nullptr)
            return fail(PELKO_JSON_SCRATCH_FULL);
        std::memcpy(text, start, text_length);
        value->text = text;
        value->length = text_length;
        if (!integral)
            return value;
        // Magnitude up to 2^63 for negatives, 2^63 - 1 otherwise; beyond that the digits stay.
        const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : INT64_MAX;
        std::uint64_t magnitude = 0;
        for (const std::uint8_t* d = digits; d != digits_end; ++d) {
            const std::uint64_t v = static_cast<std::uint64_t>(*d - '0');
            if (magnitude > (limit - v) / 10) {
                value->kind = PELKO_JSON_BIG_INTEGER;
                return value;
            }
            magnitude = magnitude * 10 + v;
        }
        value->kind = PELKO_JSON_INTEGER;
        value->integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                                  : static_cast<std::int64_t>(magnitude);
        return value;
    }

    Arena& arena_;
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint32_t max_depth_;
    std::uint32_t error_ = kSyntax;
    bool incomplete_ = false;
};

} // namespace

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

namespace {

// The checks before any parse: size and UTF-8, in that order. The nesting is checked by the
// parser as it descends, so a document it reads is known not too deep; only one it refuses is
// scanned for its nesting, so that a too-deep or unbalanced document is reported as such
// whatever else is wrong with it.
std::uint32_t before_parse(const std::uint8_t* text, std::size_t length, std::size_t max_length) {
    if (length < 1 || length > max_length)
        return PELKO_JSON_BAD_SIZE;
    if (!utf8_valid(text, length))
        return PELKO_JSON_NOT_UTF8;
    return 0;
}

std::uint32_t nesting_first(const std::uint8_t* text, std::size_t length, std::uint32_t error) {
    if (error == 0)
        return 0;
    const std::uint32_t nesting = pelko_json_depth_ok(text, length);
    return nesting != 0 ? nesting : error;
}

} // namespace

std::uint32_t json_parse_value(Arena& arena, const std::uint8_t* text, std::size_t length,
                               std::size_t max_length, const pelko_json_value** root) {
    if (const std::uint32_t refused = before_parse(text, length, max_length); refused != 0)
        return refused;
    Parser parser(arena, text, length);
    return nesting_first(text, length, parser.run(root));
}

std::uint32_t json_parse_line(Arena& arena, const std::uint8_t* text, std::size_t length,
                              std::size_t max_length, const pelko_json_value** root) {
    if (const std::uint32_t refused = before_parse(text, length, max_length); refused != 0)
        return refused;
    Parser parser(arena, text, length);
    const std::uint32_t error = nesting_first(text, length, parser.run(root));
    if (error == kSyntax)
        return parser.incomplete() ? PELKO_JSON_INCOMPLETE : PELKO_JSON_SYNTAX_AT;
    if (error != 0)
        return error;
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
    Parser parser(arena, text, length, max_depth);
    return parser.run(root);
}

const pelko_json_value* json_member(const pelko_json_value* object, const std::uint8_t* name,
                                    std::size_t length) {
    if (object == nullptr || object->kind != PELKO_JSON_OBJECT)
        return nullptr;
    for (const pelko_json_value* m = object->child; m != nullptr; m = m->next) {
        if (m->name_length == length && (length == 0 || std::memcmp(m->name, name, length) == 0)) {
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

bool nameLess(const pelko_json_value* a, const pelko_json_value* b) {
    const std::size_t n = a->name_length < b->name_length ? a->name_length : b->name_length;
    const int order = n == 0 ? 0 : std::memcmp(a->name, b->name, n);
    return order != 0 ? order < 0 : a->name_length < b->name_length;
}

bool sameName(const pelko_json_value* a, const pelko_json_value* b) {
    return a->name_length == b->name_length &&
           (a->name_length == 0 || std::memcmp(a->name, b->name, a->name_length) == 0);
}

std::uint32_t objectRepeats(Arena& arena, const pelko_json_value* object) {
    constexpr std::uint32_t kPairwise = 16;
    if (object->count <= kPairwise) {
        for (const pelko_json_value* a = object->child; a != nullptr; a = a->next) {
            for (const pelko_json_value* b = a->next; b != nullptr; b = b->next) {
                if (sameName(a, b))
                    return 1;
            }
        }
        return 0;
    }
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

} // namespace

std::uint32_t json_repeated_member(Arena& arena, const pelko_json_value* value) {
    if (value == nullptr)
        return 0;
    if (value->kind == PELKO_JSON_OBJECT) {
        if (const std::uint32_t found = objectRepeats(arena, value); found != 0)
            return found;
    }
    if (value->kind == PELKO_JSON_OBJECT || value->kind == PELKO_JSON_ARRAY) {
        for (const pelko_json_value* child = value->child; child != nullptr; child = child->next) {
            if (const std::uint32_t found = json_repeated_member(arena, child); found != 0)
                return found;
        }
    }
    return 0;
}

} // namespace pelko::native

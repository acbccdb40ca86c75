// The JSON parser of the native readers: a document read into a tree of values drawn from a bump
// arena, or only checked where a reader does not need the values, so that the parts it skips cost
// it no scratch and no copies but are refused exactly as a full parse refuses them.
#pragma once

#include "common.h"
#include "json_input_internal.h"
#include "json_string_run.h"
#include "json_writer.h"

#include <cstring>

namespace pelko::native {

class JsonParser {
  public:
    static constexpr std::uint32_t kSyntax = PELKO_JSON_SYNTAX;

    JsonParser(Arena& arena, const std::uint8_t* text, std::size_t length,
               std::uint32_t max_depth = PELKO_JSON_MAX_DEPTH)
        : arena_(arena), texts_(arena), at_(text), end_(text + length), max_depth_(max_depth) {}

    // A parser that keeps its tree apart from its texts: the nodes are drawn from `nodes`, a
    // string without escapes and a number's text are read in place (they point into the
    // document), and only a string with an escape is decoded, into `texts`. What it builds then
    // lives as long as the document and both arenas.
    JsonParser(Arena& nodes, Arena& texts, const std::uint8_t* text, std::size_t length,
               std::uint32_t max_depth = PELKO_JSON_MAX_DEPTH)
        : arena_(nodes), texts_(texts), in_place_(true), at_(text), end_(text + length),
          max_depth_(max_depth) {}

    std::uint32_t run(const pelko_json_value** root) {
        skip_space();
        const pelko_json_value* value = parse_value<true>(0);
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

    // Check each object for a repeated name as it is closed, while its members are still in
    // cache, rather than in a walk of the tree after the parse. The parse itself goes on as
    // before: a repeat is only noted. An object of more than kJsonPairwiseMembers members is
    // sorted in scratch borrowed from the arena; `names_checked` is false when that ran out.
    void note_repeated_names() { note_repeats_ = true; }
    bool repeated_name() const { return repeated_name_; }
    bool names_checked() const { return names_checked_; }
    // The most members of an object checked with scratch (0 when none was).
    std::uint32_t largest_object() const { return largest_object_; }
    std::uint32_t error() const { return error_; }

    // The steps of a reader that walks the document itself, building only the values it keeps.
    // `value<false>` checks a value as the full parse would and answers a non-null pointer that
    // must not be read; it takes nothing from the arena unless a string holds an escape.
    template <bool Build> const pelko_json_value* value(std::uint32_t depth) {
        skip_space();
        return parse_value<Build>(depth);
    }
    // The next byte after any space is `c`, then passed.
    bool take(std::uint8_t c) {
        skip_space();
        if (at_ == end_ || *at_ != c)
            return false;
        ++at_;
        return true;
    }
    // An object or array opened at `depth` (as `value` counts it) deeper than the limit.
    bool too_deep(std::uint32_t depth) {
        if (depth <= max_depth_)
            return false;
        fail(PELKO_JSON_TOO_DEEP);
        return true;
    }
    // A member's name and its colon; the name is drawn from the arena (or read in place).
    bool member_name(const std::uint8_t** name, std::size_t* length) {
        skip_space();
        if (at_ == end_ || *at_ != '"')
            return fail_syntax(), false;
        if (!parse_string<true>(name, length))
            return false;
        if (echo_ != nullptr)
            echo_key(*name, *length);
        if (!take(':'))
            return fail_syntax(), false;
        return true;
    }
    // After an element or member: true with `closed` at `close`, true at a comma, else a
    // syntax failure.
    bool after_item(std::uint8_t close, bool* closed) {
        skip_space();
        if (at_ == end_)
            return fail_syntax(), false;
        *closed = *at_ == close;
        if (*closed || *at_ == ',') {
            ++at_;
            return true;
        }
        return fail_syntax(), false;
    }
    // While set, every value built (and every name `member_name` reads) is also written to
    // `writer`, compactly as JsonWriter::value writes the tree, so that a reader can have the
    // re-encoding of what it builds without walking the tree again.
    void echo(JsonWriter* writer) { echo_ = writer; }

    // An empty node of `kind` from the arena, for a reader that links its own children.
    pelko_json_value* new_node(std::uint8_t kind) { return node<true>(kind); }
    // Nothing but space is left.
    bool finish() {
        skip_space();
        if (at_ == end_)
            return true;
        incomplete_ = false;
        fail(kSyntax);
        return false;
    }

  private:
    void echo_key(const std::uint8_t* name, std::size_t length) {
        last_plain_ ? echo_->plainKey(name, length) : echo_->key(name, length);
    }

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

    template <bool Build> pelko_json_value* node(std::uint8_t kind) {
        if constexpr (!Build) {
            (void)kind;
            return &skipped_;
        }
        void* memory = arena_.take(sizeof(pelko_json_value), alignof(pelko_json_value));
        if (memory == nullptr)
            return fail(PELKO_JSON_SCRATCH_FULL);
        auto* value = static_cast<pelko_json_value*>(memory);
        *value = pelko_json_value{kind, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr};
        return value;
    }

    void skip_space() {
        // Compact text has no space between tokens: one test passes every byte above the space.
        if (at_ != end_ && *at_ > ' ')
            return;
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    template <std::size_t N> bool literal(const char (&word)[N]) {
        constexpr std::size_t n = N - 1;
        // A failed literal notes whether the text ran out within the word.
        const auto left = static_cast<std::size_t>(end_ - at_);
        if (left < n || std::memcmp(at_, word, n) != 0) {
            incomplete_ = left < n && std::memcmp(at_, word, left) == 0;
            return false;
        }
        at_ += n;
        return true;
    }

    template <bool Build> pelko_json_value* parse_value(std::uint32_t depth) {
        if (at_ != end_ && *at_ == '{')
            return parse_object<Build>(depth + 1);
        if (at_ != end_ && *at_ == '[')
            return parse_array<Build>(depth + 1);
        return parse_scalar<Build>();
    }

    // An element's or a member's value: a scalar is read in the loop of its container, without
    // a call for each, as most values of a document of many small objects are.
    template <bool Build>
    [[gnu::always_inline]] pelko_json_value* parse_item_value(std::uint32_t depth) {
        if (at_ != end_ && (*at_ == '{' || *at_ == '['))
            return parse_value<Build>(depth);
        return parse_scalar<Build>();
    }

    // Any value but an object or an array.
    template <bool Build> [[gnu::always_inline]] pelko_json_value* parse_scalar() {
        if (at_ == end_)
            return fail_syntax();
        switch (*at_) {
        case '"': {
            pelko_json_value* value = node<Build>(PELKO_JSON_STRING);
            if (value == nullptr)
                return nullptr;
            if (!parse_string<Build>(&value->text, &value->length))
                return nullptr;
            if (Build && echo_ != nullptr) {
                last_plain_ ? echo_->plainString(value->text, value->length)
                            : echo_->string(value->text, value->length);
            }
            return value;
        }
        case 't':
        case 'f': {
            const bool truth = *at_ == 't';
            if (!(truth ? literal("true") : literal("false")))
                return fail(kSyntax);
            pelko_json_value* value = node<Build>(PELKO_JSON_BOOL);
            if (value != nullptr)
                value->integer = truth ? 1 : 0;
            if (Build && echo_ != nullptr)
                echo_->boolean(truth);
            return value;
        }
        case 'n':
            if (!literal("null"))
                return fail(kSyntax);
            if (Build && echo_ != nullptr)
                echo_->null();
            return node<Build>(PELKO_JSON_NULL);
        default:
            return parse_number<Build>();
        }
    }

    // Children are linked in order through `next`; `tail` is the last link to fill.
    template <bool Build> pelko_json_value* parse_array(std::uint32_t depth) {
        if (depth > max_depth_)
            return fail(PELKO_JSON_TOO_DEEP);
        pelko_json_value* array = node<Build>(PELKO_JSON_ARRAY);
        if (array == nullptr)
            return nullptr;
        if (Build && echo_ != nullptr)
            echo_->beginArray();
        ++at_;
        skip_space();
        if (at_ != end_ && *at_ == ']') {
            ++at_;
            if (Build && echo_ != nullptr)
                echo_->endArray();
            return array;
        }
        const pelko_json_value** tail = &array->child;
        for (;;) {
            skip_space();
            pelko_json_value* element = parse_item_value<Build>(depth);
            if (element == nullptr)
                return nullptr;
            if constexpr (Build) {
                *tail = element;
                tail = &element->next;
                ++array->count;
            }
            if (at_ == end_ || (*at_ != ',' && *at_ != ']')) {
                skip_space();
                if (at_ == end_)
                    return fail_syntax();
            }
            if (*at_ == ']') {
                ++at_;
                if (Build && echo_ != nullptr)
                    echo_->endArray();
                return array;
            }
            if (*at_ != ',')
                return fail_syntax();
            ++at_;
        }
    }

    template <bool Build> pelko_json_value* parse_object(std::uint32_t depth) {
        if (depth > max_depth_)
            return fail(PELKO_JSON_TOO_DEEP);
        pelko_json_value* object = node<Build>(PELKO_JSON_OBJECT);
        if (object == nullptr)
            return nullptr;
        if (Build && echo_ != nullptr)
            echo_->beginObject();
        ++at_;
        skip_space();
        if (at_ != end_ && *at_ == '}') {
            ++at_;
            if (Build && echo_ != nullptr)
                echo_->endObject();
            return object;
        }
        const pelko_json_value** tail = &object->child;
        // The marks of the names read so far: only an object where two names share one is
        // checked for a repeat when it closes (or one too large to know by marks).
        std::uint64_t marks = 0;
        bool marks_shared = false;
        for (;;) {
            if (at_ == end_ || *at_ != '"') {
                skip_space();
                if (at_ == end_ || *at_ != '"')
                    return fail_syntax();
            }
            const std::uint8_t* name = nullptr;
            std::size_t name_length = 0;
            if (!parse_string<Build>(&name, &name_length))
                return nullptr;
            if (Build && echo_ != nullptr)
                echo_key(name, name_length);
            if (Build && note_repeats_) {
                const std::uint64_t mark = json_name_mark(name, name_length);
                marks_shared |= (marks & mark) != 0;
                marks |= mark;
            }
            // Compact text has the colon right after the name.
            if (at_ == end_ || *at_ != ':') {
                skip_space();
                if (at_ == end_ || *at_ != ':')
                    return fail_syntax();
            }
            ++at_;
            skip_space();
            pelko_json_value* member = parse_item_value<Build>(depth);
            if (member == nullptr)
                return nullptr;
            if constexpr (Build) {
                member->name = name;
                member->name_length = name_length;
                *tail = member;
                tail = &member->next;
                ++object->count;
            }
            if (at_ == end_ || (*at_ != ',' && *at_ != '}')) {
                skip_space();
                if (at_ == end_)
                    return fail_syntax();
            }
            if (*at_ == '}') {
                ++at_;
                if (Build && echo_ != nullptr)
                    echo_->endObject();
                if (Build && note_repeats_ &&
                    (marks_shared || object->count > kJsonPairwiseMembers)) {
                    note_repeats(object);
                }
                return object;
            }
            if (*at_ != ',')
                return fail_syntax();
            ++at_;
        }
    }

    void note_repeats(const pelko_json_value* object) {
        if (object->count <= kJsonPairwiseMembers) {
            if (!repeated_name_ && json_small_object_repeats(object))
                repeated_name_ = true;
            return;
        }
        if (object->count > largest_object_)
            largest_object_ = object->count;
        if (repeated_name_)
            return;
        switch (json_object_repeats(arena_, object)) {
        case 0:
            break;
        case 1:
            repeated_name_ = true;
            break;
        default:
            names_checked_ = false;
            break;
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
    // Only checked when not `Keep`: a plain string is then not copied, and an escaped one is
    // decoded and given back to the arena.
    // The plain case is read where the string is met, without a call: a document of many small
    // objects is mostly short names and values.
    template <bool Keep>
    [[gnu::always_inline]] bool parse_string(const std::uint8_t** text, std::size_t* length) {
        ++at_; // opening quote
        // Most strings hold no escape and no control byte: one scan then finds their end, and
        // they are copied whole.
        if (const std::size_t plain = json_string_run(at_, end_, true);
            plain != static_cast<std::size_t>(end_ - at_) && at_[plain] == '"') {
            last_plain_ = true;
            if constexpr (!Keep) {
                at_ += plain + 1;
                return true;
            }
            if (in_place_) {
                *text = at_;
                *length = plain;
                at_ += plain + 1;
                return true;
            }
            auto* out = static_cast<std::uint8_t*>(texts_.take(plain, 1));
            if (out == nullptr && plain != 0)
                return fail(PELKO_JSON_SCRATCH_FULL), false;
            json_copy_run(out, at_, plain);
            at_ += plain + 1;
            *text = out;
            *length = plain;
            return true;
        }
        return parse_escaped<Keep>(text, length);
    }

    // The rest of a string that holds an escape or a control byte, from after its opening quote.
    template <bool Keep>
    [[gnu::noinline]] bool parse_escaped(const std::uint8_t** text, std::size_t* length) {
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
        last_plain_ = false;
        const auto raw = static_cast<std::size_t>(close - at_);
        const std::size_t mark = texts_.used;
        auto* out = static_cast<std::uint8_t*>(texts_.take(raw, 1));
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
        if constexpr (!Keep) {
            texts_.used = mark;
            return true;
        }
        *text = out;
        *length = n;
        return true;
    }

    static bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

    template <bool Build> [[gnu::always_inline]] pelko_json_value* parse_number() {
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
        if constexpr (!Build)
            return &skipped_;
        pelko_json_value* value = node<true>(PELKO_JSON_FLOAT);
        if (value == nullptr)
            return nullptr;
        // The number's text is kept in the scratch like every string, so it lives as long as
        // the value tree rather than as long as the caller's input (unless texts are read in
        // place).
        const auto text_length = static_cast<std::size_t>(at_ - start);
        const std::uint8_t* text = start;
        if (!in_place_) {
            auto* copy = static_cast<std::uint8_t*>(texts_.take(text_length, 1));
            if (copy == nullptr)
                return fail(PELKO_JSON_SCRATCH_FULL);
            json_copy_run(copy, start, text_length);
            text = copy;
        }
        value->text = text;
        value->length = text_length;
        if (echo_ != nullptr)
            echo_->numberText(text, text_length);
        if (!integral)
            return value;
        // Magnitude up to 2^63 for negatives, 2^63 - 1 otherwise; beyond that the digits stay.
        std::uint64_t magnitude = 0;
        if (digits_end - digits <= 18) {
            // Eighteen digits cannot reach 2^63.
            for (const std::uint8_t* d = digits; d != digits_end; ++d)
                magnitude = magnitude * 10 + static_cast<std::uint64_t>(*d - '0');
            value->kind = PELKO_JSON_INTEGER;
            value->integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                                      : static_cast<std::int64_t>(magnitude);
            return value;
        }
        const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : INT64_MAX;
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

    Arena& arena_; // the nodes
    Arena& texts_; // decoded strings (and, unless in place, every string and number text)
    bool in_place_ = false;
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint32_t max_depth_;
    std::uint32_t error_ = kSyntax;
    bool incomplete_ = false;
    // What a skipped value answers: written by nobody, read by nobody.
    pelko_json_value skipped_{};
    JsonWriter* echo_ = nullptr;
    bool last_plain_ = false; // the last string held nothing to escape
    bool note_repeats_ = false;
    bool repeated_name_ = false;
    bool names_checked_ = true;
    std::uint32_t largest_object_ = 0;
};

// The checks before any parse (size, then UTF-8) and the rule that a refused document too deep
// or unbalanced is reported as such, shared by every parse of json_input.cpp.
std::uint32_t json_before_parse(const std::uint8_t* text, std::size_t length,
                                std::size_t max_length);
std::uint32_t json_nesting_first(const std::uint8_t* text, std::size_t length, std::uint32_t error);

// A parse whose reader walks the document itself over `parser` (`walk` answers false once the
// parser failed), with the checks and errors of json_parse_value.
template <typename Walk>
std::uint32_t json_parse_walk(Arena& arena, const std::uint8_t* text, std::size_t length,
                              std::size_t max_length, Walk&& walk) {
    if (const std::uint32_t refused = json_before_parse(text, length, max_length); refused != 0)
        return refused;
    JsonParser parser(arena, text, length);
    return json_nesting_first(text, length, walk(parser) ? 0 : parser.error());
}

// The same walk over a parser whose nodes come from `nodes` and whose texts are read in place,
// escaped strings decoded into `texts`.
template <typename Walk>
std::uint32_t json_parse_walk(Arena& nodes, Arena& texts, const std::uint8_t* text,
                              std::size_t length, std::size_t max_length, Walk&& walk) {
    if (const std::uint32_t refused = json_before_parse(text, length, max_length); refused != 0)
        return refused;
    JsonParser parser(nodes, texts, text, length);
    return json_nesting_first(text, length, walk(parser) ? 0 : parser.error());
}

} // namespace pelko::native

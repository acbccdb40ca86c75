#include "core/json/json_writer.h"

#include "core/base/hex.h"
#include "core/base/utf8.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelko::json {
namespace {

// Where a value sits, as a chain through the values around it; its text is built only for an
// error, so writing a document makes no path strings.
struct Place {
    const Place* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool keyed = false;

    std::string text() const {
        if (!parent)
            return {};
        const std::string above = parent->text();
        return keyed ? joinKey(above, key) : joinIndex(above, index);
    }
};

class Writer {
  public:
    Writer(std::string& out, const WriteOptions& options, std::span<const TextInPlace> inPlace = {})
        : out_(out), options_(options), inPlace_(inPlace) {}

    void value(const boost::json::value& v, const Place& path, int depth) {
        for (const auto& text : inPlace_) {
            if (text.at == &v) {
                string(text.text, path);
                return;
            }
        }
        switch (v.kind()) {
        case boost::json::kind::null:
            out_ += "null";
            break;
        case boost::json::kind::bool_:
            out_ += v.get_bool() ? "true" : "false";
            break;
        case boost::json::kind::int64:
            integer(v.get_int64());
            break;
        case boost::json::kind::uint64:
            integer(v.get_uint64());
            break;
        case boost::json::kind::double_:
            real(v.get_double(), path);
            break;
        case boost::json::kind::string:
            string(v.get_string(), path);
            break;
        case boost::json::kind::array:
            array(v.get_array(), path, depth);
            break;
        case boost::json::kind::object:
            object(v.get_object(), path, depth);
            break;
        }
    }

  private:
    template <class T> void integer(T n) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
        out_.append(buffer, result.ptr);
    }

    void real(double d, const Place& path) {
        if (!std::isfinite(d))
            throw JsonError(JsonErrorCase::unencodable, path.text(), "not finite");
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        out_.append(buffer, result.ptr);
    }

    void string(std::string_view s, const Place& path) {
        if (!appendValidString(out_, s, options_.escapeSlash))
            throw JsonError(JsonErrorCase::unencodable, path.text(), "invalid UTF-8");
    }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void array(const boost::json::array& a, const Place& path, int depth) {
        if (a.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i)
                out_ += ',';
            if (options_.pretty)
                newline(depth + 1);
            value(a[i], Place{&path, {}, i, false}, depth + 1);
        }
        if (options_.pretty)
            newline(depth);
        out_ += ']';
    }

    void object(const boost::json::object& o, const Place& path, int depth) {
        if (o.empty()) {
            out_ += "{}";
            return;
        }
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(o.size());
        for (const auto& member : o)
            members.push_back(&member);
        if (options_.sortedKeys)
            std::sort(members.begin(), members.end(), [](auto* a, auto* b) {
                return std::string_view(a->key()) < std::string_view(b->key());
            });
        out_ += '{';
        bool first = true;
        for (const auto* member : members) {
            if (!first)
                out_ += ',';
            first = false;
            if (options_.pretty)
                newline(depth + 1);
            const Place child{&path, member->key(), 0, true};
            string(member->key(), child);
            out_ += options_.pretty ? " : " : ":";
            value(member->value(), child, depth + 1);
        }
        if (options_.pretty)
            newline(depth);
        out_ += '}';
    }

    std::string& out_;
    const WriteOptions& options_;
    std::span<const TextInPlace> inPlace_;
};

} // namespace

namespace {

// 1 for the bytes a string literal must escape, 2 for "/", which only some formats escape.
constexpr std::array<std::uint8_t, 256> kEscapes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 1;
    table['"'] = 1;
    table['\\'] = 1;
    table['/'] = 2;
    return table;
}();

// Whether any of the eight bytes of `word` needs an escape: below 0x20, '"', '\\', or '/' when
// slashes are escaped. Exact for the word as a whole.
bool wordNeedsEscape(std::uint64_t word, bool escapeSlash) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::uint64_t found = (word - kOnes * 0x20) & ~word & kHigh; // a byte below 0x20
    found |= hasZeroByte(word ^ (kOnes * '"'));
    found |= hasZeroByte(word ^ (kOnes * '\\'));
    if (escapeSlash)
        found |= hasZeroByte(word ^ (kOnes * '/'));
    return found != 0;
}

} // namespace

namespace {

// The string literal's loop. With `Validating`, each run of bytes above 0x7f is checked as UTF-8
// on the way (the runs hold whole characters, and ASCII needs no check), so a long text is read
// once; false, with `out` as it was, for a text that is not UTF-8.
template <bool Validating>
bool appendText(std::string& out, std::string_view text, bool escapeSlash) {
    const std::size_t before = out.size();
    // Most texts need few escapes: room for all of it at once spares a long text its regrowth.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const std::uint8_t escaped = escapeSlash ? 3 : 1;
    const char* data = text.data();
    const std::size_t size = text.size();
    // Runs of bytes that need no escape are copied whole; whole words of them are skipped at once.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < size) {
#if defined(__SSE2__)
        // Sixteen bytes at a time where the processor has the vector instructions.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i slash = _mm_set1_epi8(escapeSlash ? '/' : '"');
        // An unsigned byte below 0x20 is, with its top bit flipped, a signed one below -96.
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i control = _mm_set1_epi8(static_cast<char>(0xa0));
        const auto load = [data](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        };
        const auto needs = [&](__m128i block) {
            return _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                _mm_or_si128(_mm_cmpeq_epi8(block, slash),
                             _mm_cmplt_epi8(_mm_xor_si128(block, flip), control)));
        };
        // Four blocks per test: long texts are mostly plain. The top bits of the blocks
        // themselves are their bytes above 0x7f.
        while (size - i >= 64) {
            const __m128i a = load(i), b = load(i + 16), c = load(i + 32), d = load(i + 48);
            const __m128i found =
                _mm_or_si128(_mm_or_si128(needs(a), needs(b)), _mm_or_si128(needs(c), needs(d)));
            const int high =
                Validating ? _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))
                           : 0;
            if ((_mm_movemask_epi8(found) | high) != 0)
                break;
            i += 64;
        }
        while (size - i >= 16) {
            const __m128i block = load(i);
            if ((_mm_movemask_epi8(needs(block)) | (Validating ? _mm_movemask_epi8(block) : 0)) !=
                0)
                break;
            i += 16;
        }
#endif
        while (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            if (wordNeedsEscape(word, escapeSlash) ||
                (Validating && (word & 0x8080808080808080ull) != 0))
                break;
            i += 8;
        }
        for (const std::size_t stop = std::min(size, i + 8); i < stop;) {
            const auto c = static_cast<unsigned char>(data[i]);
            if (Validating && c > 0x7f) {
                // Copied as they are; only checked.
                std::size_t end = i + 1;
                while (end<size&& static_cast<unsigned char>(data[end])> 0x7f)
                    ++end;
                if (!isValidUTF8(text.substr(i, end - i))) {
                    out.resize(before);
                    return false;
                }
                i = end;
                break;
            }
            if ((kEscapes[c] & escaped) == 0) {
                ++i;
                continue;
            }
            out.append(data + run, i - run);
            run = i + 1;
            ++i;
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '/':
                out += "\\/";
                break;
            default:
                out += "\\u00";
                out += kLowerHexDigits[c >> 4];
                out += kLowerHexDigits[c & 15];
            }
        }
    }
    out.append(data + run, size - run);
    out += '"';
    return true;
}

} // namespace

bool appendValidString(std::string& out, std::string_view text, bool escapeSlash) {
    return appendText<true>(out, text, escapeSlash);
}

void appendString(std::string& out, std::string_view text, bool escapeSlash) {
    appendText<false>(out, text, escapeSlash);
}

std::string write(const boost::json::value& value, const WriteOptions& options) {
    std::string out;
    Writer(out, options).value(value, Place{}, 0);
    return out;
}

void writeTo(std::string& out, const boost::json::value& value, const WriteOptions& options) {
    Writer(out, options).value(value, {}, 0);
}

void writeTo(std::string& out, const boost::json::value& value, const WriteOptions& options,
             std::span<const TextInPlace> inPlace) {
    Writer(out, options, inPlace).value(value, {}, 0);
}

Bytes writeBytes(const boost::json::value& value, const WriteOptions& options) {
    return toBytes(write(value, options));
}

} // namespace pelko::json

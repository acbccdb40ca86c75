#include "core/json/json_member_scan.h"

#include "core/json/json_error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstring>
#include <string>

namespace pelko::json {
namespace {

using boost::json::string_view;
using boost::system::error_code;

// Follows the nesting depth and keeps only the wanted member's value at depth 1.
class MemberHandler {
  public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    explicit MemberHandler(std::span<const std::string_view> keys)
        : found(keys.size()), keys_(keys), wanted_(keys.size()) {}

    std::vector<std::optional<boost::json::value>> found;
    bool topIsObject = false;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) {
        if (depth_ == 0)
            topIsObject = true;
        else
            take(boost::json::object());
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }
    bool on_array_begin(error_code&) {
        take(boost::json::array());
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }
    bool on_key_part(string_view part, std::size_t, error_code&) {
        if (depth_ == 1)
            keyText_.append(part.data(), part.size());
        return true;
    }
    bool on_key(string_view part, std::size_t, error_code&) {
        if (depth_ == 1) {
            keyText_.append(part.data(), part.size());
            wanted_ = std::find(keys_.begin(), keys_.end(), keyText_) - keys_.begin();
            keyText_.clear();
        }
        return true;
    }
    bool on_string_part(string_view part, std::size_t, error_code&) {
        if (depth_ == 1 && wanted())
            text_.append(part.data(), part.size());
        return true;
    }
    bool on_string(string_view part, std::size_t, error_code&) {
        if (depth_ == 1 && wanted()) {
            text_.append(part.data(), part.size());
            take(boost::json::string(text_));
            text_.clear();
        }
        return true;
    }
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t n, string_view, error_code&) { return take(n); }
    bool on_uint64(std::uint64_t n, string_view, error_code&) { return take(n); }
    bool on_double(double n, string_view, error_code&) { return take(n); }
    bool on_bool(bool b, error_code&) { return take(b); }
    bool on_null(error_code&) { return take(nullptr); }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

  private:
    // A value at depth 1 right after the wanted key is the member's.
    bool take(boost::json::value value) {
        if (depth_ == 1 && wanted()) {
            found[wanted_] = std::move(value);
            wanted_ = keys_.size();
        }
        return true;
    }
    bool wanted() const { return wanted_ < keys_.size(); }

    std::span<const std::string_view> keys_;
    std::string keyText_;
    std::string text_;
    std::size_t depth_ = 0;
    // The index of the key whose value comes next; keys_.size() for none.
    std::size_t wanted_;
};

[[noreturn]] void malformed() {
    throw JsonError(JsonErrorCase::malformed, {}, "not a JSON document");
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The high bit of each byte of `word` equal to `byte`; a wrong bit can only follow a right one,
// so the lowest set bit is exact.
constexpr std::uint64_t bytesEqual(std::uint64_t word, std::uint8_t byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}

// The place of the quote that closes a string whose text starts at `from`, or `n` when no quote
// does; an escape's second byte never closes it. Short strings (most names) are passed a word at
// a time; past their first sixteen bytes the next quote is found with memchr, and a quote after
// an odd run of backslashes is escaped.
std::size_t closingQuote(const char* text, std::size_t from, std::size_t n) {
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (int words = 0; words < 2 && n - i >= 8; ++words) {
            std::uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            const std::uint64_t stops = bytesEqual(word, '"') | bytesEqual(word, '\\');
            if (stops != 0) {
                i += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                if (text[i] == '"')
                    return i;
                break; // an escape: found below
            }
            i += 8;
        }
    }
    for (;;) {
        const void* found = i < n ? std::memchr(text + i, '"', n - i) : nullptr;
        if (found == nullptr)
            return n;
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote;
        i = quote + 1;
    }
}

// The bytes the scan stops at outside strings: quotes and structure.
constexpr auto kStops = [] {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {'"', '{', '}', '[', ']', ','})
        stops[c] = true;
    return stops;
}();

boost::json::value parsedValue(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec);
    if (ec)
        malformed();
    return value;
}

// Whether a quoted name (quotes included) is `key` once its escapes are read.
bool sameName(std::string_view quoted, std::string_view key) {
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == std::string_view::npos)
        return inner == key;
    return parsedValue(quoted).as_string() == key;
}

// Reads the value after a member's name, which ends at `from`, into `found`: an object or an
// array only as its kind, left for the caller to walk. Answers where the caller goes on.
std::size_t memberValue(std::string_view text, std::size_t from,
                        std::optional<boost::json::value>& found) {
    const std::size_t n = text.size();
    std::size_t i = from;
    while (i < n && isSpace(text[i]))
        ++i;
    if (i == n || text[i] != ':')
        malformed();
    ++i;
    while (i < n && isSpace(text[i]))
        ++i;
    if (i == n)
        malformed();
    switch (text[i]) {
    case '{':
        found = boost::json::object();
        return i;
    case '[':
        found = boost::json::array();
        return i;
    case '"': {
        const std::size_t close = closingQuote(text.data(), i + 1, n);
        if (close == n)
            malformed();
        found = parsedValue(text.substr(i, close + 1 - i));
        return close + 1;
    }
    default: {
        std::size_t end = i;
        while (end < n && !isSpace(text[end]) && text[end] != ',' && text[end] != '}' &&
               text[end] != ']')
            ++end;
        found = parsedValue(text.substr(i, end - i));
        return end;
    }
    }
}

// The place in `key` of the byte least likely to be common in a document's text, by a rough
// order of letters in names and prose; bytes outside it count as common.
std::size_t rarestByte(std::string_view key) {
    constexpr std::string_view kRareFirst = "qjzxQJZXkvbKVBwygfpWYGFP";
    std::size_t best = 0;
    std::size_t bestRank = kRareFirst.size();
    for (std::size_t i = 0; i < key.size(); ++i) {
        const std::size_t rank = std::min(kRareFirst.find(key[i]), kRareFirst.size());
        if (rank < bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

// Whether `quoted` appears in `text`: memchr to each place of its rarest byte, which is nowhere
// in most documents, until that byte turns out to be common; memmem then takes the rest.
bool contains(std::string_view text, std::string_view quoted, std::size_t rare) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t budget = 64 + text.size() / 512;
    for (const char* from = begin + rare; from < end && budget > 0; --budget) {
        const auto* hit = static_cast<const char*>(
            std::memchr(from, quoted[rare], static_cast<std::size_t>(end - from)));
        if (hit == nullptr)
            return false;
        const char* const start = hit - rare;
        if (static_cast<std::size_t>(end - start) >= quoted.size() &&
            std::memcmp(start, quoted.data(), quoted.size()) == 0)
            return true;
        from = hit + 1;
        if (budget == 1) {
            const char* const rest = hit + 1 - rare;
            return memmem(rest, static_cast<std::size_t>(end - rest), quoted.data(),
                          quoted.size()) != nullptr;
        }
    }
    return false;
}

// Whether any name of the document can be `key`. Without a backslash every name is written as
// its own bytes, so a name equal to `key` appears quoted, byte for byte; when the quoted key is
// nowhere, the walk would find nothing. Both searches run at memchr's speed, far below the walk.
bool mayNameMember(std::string_view text, std::string_view key) {
    if (std::memchr(text.data(), '\\', text.size()) != nullptr)
        return true;
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted.append(1, '"').append(key).append(1, '"');
    return contains(text, quoted, key.empty() ? 0 : rarestByte(key) + 1);
}

} // namespace

std::optional<boost::json::value> acceptedTopLevelMember(std::string_view text,
                                                         std::string_view key) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && isSpace(text[i]))
        ++i;
    if (i == n)
        malformed();
    if (text[i] != '{')
        throw JsonError(JsonErrorCase::wrongType, {}, "expected an object");
    if (!mayNameMember(text, key))
        return std::nullopt;
    std::optional<boost::json::value> found;
    std::size_t depth = 0;
    bool nameNext = false; // the next string at depth 1 is a member's name
    while (i < n) {
        while (i < n && !kStops[static_cast<unsigned char>(text[i])])
            ++i;
        if (i == n)
            break;
        const char c = text[i];
        if (c == '"') {
            const std::size_t close = closingQuote(text.data(), i + 1, n);
            if (close == n)
                malformed();
            if (depth == 1 && nameNext) {
                nameNext = false;
                if (sameName(text.substr(i, close + 1 - i), key)) {
                    // When the name appears twice the last one counts, as for a parsed document.
                    i = memberValue(text, close + 1, found);
                    continue;
                }
            }
            i = close + 1;
            continue;
        }
        switch (c) {
        case '{':
            nameNext = ++depth == 1;
            break;
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (depth == 0)
                malformed();
            --depth;
            break;
        case ',':
            nameNext = nameNext || depth == 1;
            break;
        default:
            break;
        }
        ++i;
    }
    if (depth != 0)
        malformed();
    return found;
}

std::optional<boost::json::value> topLevelMember(std::string_view text, std::string_view key) {
    return std::move(topLevelMembers(text, std::span(&key, 1)).front());
}

std::vector<std::optional<boost::json::value>>
topLevelMembers(std::string_view text, std::span<const std::string_view> keys) {
    boost::json::basic_parser<MemberHandler> parser(boost::json::parse_options{}, keys);
    error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && used != text.size())
        ec = boost::json::error::extra_data;
    if (ec)
        throw JsonError(JsonErrorCase::malformed, {}, ec.message());
    if (!parser.handler().topIsObject)
        throw JsonError(JsonErrorCase::wrongType, {}, "expected an object");
    return std::move(parser.handler().found);
}

} // namespace pelko::json

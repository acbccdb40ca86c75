#include "core/json/json_number_text.h"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace pelko::json {
namespace {

// Tracks the JSON Pointer of the value being parsed and records the text of every number.
class NumberTextHandler {
  public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    std::map<std::string, std::string> texts;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_array_begin(boost::system::error_code&) {
        push(true);
        return true;
    }
    bool on_array_end(std::size_t, boost::system::error_code&) {
        frames_.pop_back();
        return true;
    }
    bool on_object_begin(boost::system::error_code&) {
        push(false);
        return true;
    }
    bool on_object_end(std::size_t, boost::system::error_code&) {
        frames_.pop_back();
        return true;
    }
    bool on_string_part(boost::json::string_view, std::size_t, boost::system::error_code&) {
        return true;
    }
    bool on_string(boost::json::string_view, std::size_t, boost::system::error_code&) {
        element();
        return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key_.append(s.data(), s.size());
        frames_.back().key = std::move(key_);
        key_.clear();
        // A repeated key replaces the earlier value (the last one wins, as in the parsed value),
        // so the texts recorded at or below it go with it.
        forget(pointer());
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t, boost::json::string_view s, boost::system::error_code&) {
        return number(s);
    }
    bool on_uint64(std::uint64_t, boost::json::string_view s, boost::system::error_code&) {
        return number(s);
    }
    bool on_double(double, boost::json::string_view s, boost::system::error_code&) {
        return number(s);
    }
    bool on_bool(bool, boost::system::error_code&) {
        element();
        return true;
    }
    bool on_null(boost::system::error_code&) {
        element();
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

  private:
    struct Frame {
        bool isArray;
        std::size_t count = 0;
        std::string key;
    };

    void push(bool isArray) {
        element();
        frames_.push_back(Frame{isArray, 0, {}});
    }

    // Counts a new element of the enclosing array (its index is count - 1 from here on).
    void element() {
        if (!frames_.empty() && frames_.back().isArray)
            ++frames_.back().count;
    }

    bool number(boost::json::string_view last) {
        element();
        number_.append(last.data(), last.size());
        texts.emplace(pointer(), std::move(number_));
        number_.clear();
        return true;
    }

    void forget(const std::string& at) {
        texts.erase(at);
        // Everything below `at` sorts between "at/" and "at0" ('0' follows '/').
        texts.erase(texts.lower_bound(at + '/'), texts.lower_bound(at + '0'));
    }

    std::string pointer() const {
        std::string out;
        for (const auto& frame : frames_) {
            out += '/';
            if (frame.isArray) {
                out += std::to_string(frame.count - 1);
                continue;
            }
            for (char c : frame.key) {
                if (c == '~')
                    out += "~0";
                else if (c == '/')
                    out += "~1";
                else
                    out += c;
            }
        }
        return out;
    }

    std::vector<Frame> frames_;
    std::string key_;
    std::string number_;
};

std::map<std::string, std::string> numberTextsOf(std::string_view text, ParseOptions options) {
    boost::json::parse_options parse_options;
    parse_options.max_depth = options.maxDepth;
    boost::json::basic_parser<NumberTextHandler> parser(parse_options);
    boost::system::error_code ec;
    parser.write_some(false, text.data(), text.size(), ec);
    if (ec)
        throw JsonError(JsonErrorCase::malformed, {}, ec.message());
    return std::move(parser.handler().texts);
}

bool holdsDouble(const boost::json::value& value) {
    if (value.is_double())
        return true;
    if (const auto* array = value.if_array())
        for (const auto& element : *array)
            if (holdsDouble(element))
                return true;
    if (const auto* object = value.if_object())
        for (const auto& member : *object)
            if (holdsDouble(member.value()))
                return true;
    return false;
}

void appendPointerKey(std::string& pointer, std::string_view key) {
    pointer += '/';
    for (char c : key) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

void roundFromText(boost::json::value& value, std::string& pointer,
                   const std::map<std::string, std::string>& texts) {
    if (value.is_double()) {
        auto found = texts.find(pointer);
        if (found == texts.end())
            return;
        const std::string& digits = found->second;
        double exact = 0;
        auto result = std::from_chars(digits.data(), digits.data() + digits.size(), exact);
        if (result.ec == std::errc() && std::isfinite(exact))
            value = exact;
        return;
    }
    const std::size_t stem = pointer.size();
    if (auto* array = value.if_array()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            pointer += '/';
            pointer += std::to_string(i);
            roundFromText((*array)[i], pointer, texts);
            pointer.resize(stem);
        }
    } else if (auto* object = value.if_object()) {
        for (auto& member : *object) {
            appendPointerKey(pointer, member.key());
            roundFromText(member.value(), pointer, texts);
            pointer.resize(stem);
        }
    }
}

} // namespace

namespace detail {

void roundDoublesExactly(boost::json::value& value, std::string_view text, ParseOptions options) {
    // The walk over the parsed value is far shorter than the text for documents of long
    // strings, and most documents hold no double at all.
    if (!holdsDouble(value) || !mayRoundNumbers(text))
        return;
    const auto texts = numberTextsOf(text, options);
    std::string pointer;
    roundFromText(value, pointer, texts);
}

} // namespace detail

std::optional<std::string_view> NumberTextDocument::numberText(std::string_view pointer) const {
    auto found = numberTexts.find(std::string(pointer));
    if (found == numberTexts.end())
        return std::nullopt;
    return std::string_view(found->second);
}

NumberTextDocument parseKeepingNumberText(std::string_view text, ParseOptions options) {
    NumberTextDocument doc;
    doc.value = parse(text, options); // validates and builds the value; throws on bad text
    doc.numberTexts = numberTextsOf(text, options);
    return doc;
}

bool mayRoundNumbers(std::string_view text) {
    bool inString = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (inString) {
            // Straight to the closing quote, the first one after an even run of backslashes:
            // strings may be long.
            const char* from = text.data() + i;
            const char* end = text.data() + text.size();
            const char* p = from;
            for (;;) {
                const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
                if (!quote)
                    return false;
                const char* run = quote;
                while (run > from && run[-1] == '\\')
                    --run;
                p = quote + 1;
                if ((quote - run) % 2 == 0)
                    break;
            }
            i = static_cast<std::size_t>(p - text.data());
            inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++i;
            continue;
        }
        // One number: count the digits of its significand and of its exponent.
        std::size_t digits = 0;
        std::size_t exponentDigits = 0;
        bool inExponent = false;
        for (; i < text.size(); ++i) {
            const char d = text[i];
            if (d >= '0' && d <= '9')
                ++(inExponent ? exponentDigits : digits);
            else if (d == 'e' || d == 'E')
                inExponent = true;
            else if (d != '.' && d != '-' && d != '+')
                break;
        }
        if (digits > 15 || exponentDigits > 2)
            return true;
    }
    return false;
}

} // namespace pelko::json

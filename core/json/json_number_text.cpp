#include "core/json/json_number_text.h"

#include "core/json/json_parse_events.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace pelko::json {
namespace {

// Tracks the JSON Pointer of the value being parsed and records the text of every number.
class NumberTextHandler : public ParseEvents<NumberTextHandler> {
  public:
    static constexpr bool kKeepsStrings = false;

    std::map<std::string, std::string> texts;

    void onDocumentEnd() {}
    void onArrayBegin() { push(true); }
    void onArrayEnd(std::size_t) { frames_.pop_back(); }
    void onObjectBegin() { push(false); }
    void onObjectEnd(std::size_t) { frames_.pop_back(); }
    void onString(std::string_view) { element(); }
    void onKey(std::string_view key) {
        frames_.back().key = key;
        // A repeated key replaces the earlier value (the last one wins, as in the parsed value),
        // so the texts recorded at or below it go with it.
        forget(pointer());
    }
    bool onNumber(std::string_view text) {
        element();
        texts.emplace(pointer(), text);
        return true;
    }
    void onBool(bool) { element(); }
    void onNull() { element(); }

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

    void forget(const std::string& at) {
        texts.erase(at);
        // Everything below `at` sorts between "at/" and "at0" ('0' follows '/').
        texts.erase(texts.lower_bound(at + '/'), texts.lower_bound(at + '0'));
    }

    std::string pointer() const {
        std::string out;
        for (const auto& frame : frames_) {
            if (frame.isArray)
                out += '/' + std::to_string(frame.count - 1);
            else
                appendPointerToken(out, frame.key);
        }
        return out;
    }

    std::vector<Frame> frames_;
};

std::map<std::string, std::string> numberTextsOf(std::string_view text, ParseOptions options) {
    return readEvents<NumberTextHandler>(text, options).texts;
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
            appendPointerToken(pointer, member.key());
            roundFromText(member.value(), pointer, texts);
            pointer.resize(stem);
        }
    }
}

} // namespace

void appendPointerToken(std::string& pointer, std::string_view key) {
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
        // One number. The parser turns it into a significand m and a power of ten e and gives
        // m * 10^e (or m / 10^-e): one correct rounding only while m is exact (15 digits are)
        // and 10^|e| is a double itself, which holds up to 10^22. Zeros before the first other
        // digit add nothing to m; every fraction digit lowers e.
        std::size_t significant = 0;
        std::size_t fractionDigits = 0;
        std::size_t exponentDigits = 0;
        long exponent = 0;
        bool inFraction = false;
        bool inExponent = false;
        bool negativeExponent = false;
        for (; i < text.size(); ++i) {
            const char d = text[i];
            if (d >= '0' && d <= '9') {
                if (inExponent) {
                    if (++exponentDigits <= 4)
                        exponent = exponent * 10 + (d - '0');
                } else {
                    if (d != '0' || significant > 0)
                        ++significant;
                    if (inFraction)
                        ++fractionDigits;
                }
            } else if (d == '.') {
                inFraction = true;
            } else if (d == 'e' || d == 'E') {
                inExponent = true;
            } else if (d == '-') {
                negativeExponent = inExponent;
            } else if (d != '+') {
                break;
            }
        }
        if (significant > 15 || exponentDigits > 4)
            return true;
        const long power =
            (negativeExponent ? -exponent : exponent) - static_cast<long>(fractionDigits);
        if (power < -22 || power > 22)
            return true;
    }
    return false;
}

} // namespace pelko::json

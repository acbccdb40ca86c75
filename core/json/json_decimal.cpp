/*
 * Turns number text into a sign, a digit string and a power of ten, and turns that back into text,
 * 64-bit integers or a double. Decimal::fromText does all the normalising: the integer and double
 * factories print their argument and parse the result, so equal numbers end up with equal fields
 * whichever way they came in. The conversions out rely on that form, for instance on an empty
 * digit string meaning zero.
 */
#include "core/json/json_decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pelko::json {
namespace {

// Bounds the exponent so that the int64 sums made with it, here and in the conversions, stay far
// from overflow.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000; // 10^15
constexpr std::int64_t kPadding = 20;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Accepts the JSON grammar and nothing around it: a space, a leading '+' or any leftover character
// gives nullopt. "01" fails that way, because the integer part ends after the 0 and the 1 remains.
std::optional<Decimal> Decimal::fromText(std::string_view text) {
    Decimal out;
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        out.negative_ = true;
        ++at;
    }
    // Integer part: "0" or a digit 1-9 followed by digits.
    if (at >= text.size() || !isDigit(text[at]))
        return std::nullopt;
    const std::size_t integerStart = at;
    if (text[at] == '0') {
        ++at;
    } else {
        while (at < text.size() && isDigit(text[at]))
            ++at;
    }
    out.digits_.assign(text.substr(integerStart, at - integerStart));
    std::int64_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        if (at == start)
            return std::nullopt;
        out.digits_.append(text.substr(start, at - start));
        fraction = static_cast<std::int64_t>(at - start);
    }
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negative = text[at++] == '-';
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) {
            // Checked after each digit, so the value before a multiplication is at most 10^15 and
            // the product plus digit at most 10^16 + 9.
            exponent = exponent * 10 + (text[at] - '0');
            if (exponent > kExponentLimit)
                return std::nullopt;
            ++at;
        }
        if (at == start)
            return std::nullopt;
        if (negative)
            exponent = -exponent;
    }
    if (at != text.size())
        return std::nullopt;

    // Normalise: drop leading zeros, move trailing zeros into the exponent.
    std::size_t first = out.digits_.find_first_not_of('0');
    // A fresh Decimal drops the sign and exponent, so "-0", "0.000" and "0e5" all become the same
    // zero.
    if (first == std::string::npos)
        return Decimal();
    std::size_t last = out.digits_.find_last_not_of('0');
    // For "2.500e3" the digits are "2500", fraction is 3 and last is 1: 3 - 3 + (4 - 1 - 1) = 2,
    // giving 25 × 10^2. The tail is cut before the head because last indexes the string with its
    // leading zeros.
    out.exponent_ = exponent - fraction + static_cast<std::int64_t>(out.digits_.size() - 1 - last);
    out.digits_.resize(last + 1);
    out.digits_.erase(0, first);
    // Trailing zeros or a fraction can push an accepted exponent past the limit, as in
    // "10e1000000000000000", so it is tested again.
    if (out.exponent_ > kExponentLimit || out.exponent_ < -kExponentLimit)
        return std::nullopt;
    return out;
}

Decimal Decimal::fromUnsigned(std::uint64_t value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    // Dereferencing is sound: to_chars writes an integer as at most 20 characters of valid number
    // text.
    return *fromText(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

Decimal Decimal::fromSigned(std::int64_t value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return *fromText(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // Scientific form always has the shortest digits; the plain form of a large double writes
    // every digit of its binary value.
    char buffer[32];
    auto end =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific).ptr;
    return fromText(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// By example, digits "25" with exponent 2 give "2500", with -1 "2.5" and with -4 "0.0025". Digits
// "15" with exponent -31 need 29 zeros, so they become "1.5e-30".
void Decimal::appendText(std::string& out) const {
    if (digits_.empty()) {
        out += '0';
        return;
    }
    if (negative_)
        out += '-';
    const auto count = static_cast<std::int64_t>(digits_.size());
    const std::int64_t point = count + exponent_; // digits before the decimal point
    if (exponent_ >= 0 && exponent_ <= kPadding) {
        out += digits_;
        out.append(static_cast<std::size_t>(exponent_), '0');
    } else if (exponent_ < 0 && point > 0) {
        out.append(digits_, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits_, static_cast<std::size_t>(point));
    } else if (exponent_ < 0 && -point <= kPadding) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits_;
    } else {
        out += digits_[0];
        if (count > 1) {
            out += '.';
            out.append(digits_, 1);
        }
        out += 'e';
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof(buffer), point - 1).ptr;
        out.append(buffer, end);
    }
}

std::string Decimal::text() const {
    std::string out;
    appendText(out);
    return out;
}

std::optional<std::uint64_t> Decimal::asUnsigned() const {
    if (digits_.empty())
        return 0;
    // A normalised significand does not end in 0, so a negative exponent means a real fraction.
    // The largest uint64 has 20 digits; the length test also keeps the scaling loop below short.
    if (negative_ || exponent_ < 0 || static_cast<std::int64_t>(digits_.size()) + exponent_ > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits_) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    for (std::int64_t i = 0; i < exponent_; ++i) {
        if (value > std::numeric_limits<std::uint64_t>::max() / 10)
            return std::nullopt;
        value *= 10;
    }
    return value;
}

std::optional<std::int64_t> Decimal::asSigned() const {
    Decimal magnitude = *this;
    magnitude.negative_ = false;
    auto value = magnitude.asUnsigned();
    if (!value)
        return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative_)
        return *value <= kMax ? std::optional<std::int64_t>(static_cast<std::int64_t>(*value))
                              : std::nullopt;
    if (*value > kMax + 1)
        return std::nullopt;
    // The magnitude 2^63 has no positive int64 to negate, so the minimum is returned directly.
    return *value == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(*value);
}

double Decimal::toDouble() const {
    if (digits_.empty())
        return 0.0;
    // Written without a decimal point, as in "-25e-1", because strtod expects the point of the
    // current locale.
    std::string text = negative_ ? "-" : "";
    text += digits_;
    text += 'e';
    text += std::to_string(exponent_);
    return std::strtod(text.c_str(), nullptr);
}

} // namespace pelko::json

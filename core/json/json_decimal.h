#pragma once

// An exact decimal number as a JSON number's text writes it: a sign, a significand of decimal
// digits and a power of ten. Kept normalised (no leading or trailing zeros in the significand),
// so equal numbers have equal fields and 2.50 == 2.5, 1.0 == 1 and -0 == 0.
//
//   auto price = pelko::json::Decimal::fromText("0.10");   // 1 × 10^-1
//   price->text();                                          // "0.1"
//   pelko::json::Decimal::fromUnsigned(18446744073709551615u).text();

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::json {

class Decimal {
  public:
    Decimal() = default; // zero

    // The number a JSON number text spells, exactly; nothing for any other text or for a power
    // of ten beyond ±10^15.
    static std::optional<Decimal> fromText(std::string_view text);
    static Decimal fromUnsigned(std::uint64_t value);
    static Decimal fromSigned(std::int64_t value);
    // The decimal of the shortest text that reads back as `value`; nothing for NaN or infinity.
    static std::optional<Decimal> fromDouble(double value);

    // JSON number text: plain digits ("100", "0.001", "-2.5") unless that would need more than 20
    // padding zeros, then one digit before the point and an exponent ("1.5e-30").
    std::string text() const;
    void appendText(std::string& out) const;

    bool isZero() const { return digits_.empty(); }
    bool isNegative() const { return negative_; }
    // The value as a 64-bit integer when it is one and fits; nothing otherwise.
    std::optional<std::int64_t> asSigned() const;
    std::optional<std::uint64_t> asUnsigned() const;
    // The nearest double (±infinity beyond its range).
    double toDouble() const;

    friend bool operator==(const Decimal&, const Decimal&) = default;

  private:
    bool negative_ = false;
    std::string digits_;        // the significand, no leading or trailing zeros; empty for 0
    std::int64_t exponent_ = 0; // value = significand × 10^exponent
};

} // namespace pelko::json

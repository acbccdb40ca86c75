// Decimal text readers shared by native families.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelko::native {

enum class DecimalError : std::uint8_t { none, invalidCharacter, overflow };

DecimalError parse_unsigned(const std::uint8_t* text, std::size_t length, std::uint64_t max,
                            std::uint64_t* value);

// A signed 64-bit number: "-" gives a negative value, down to -2^63.
DecimalError parseSigned(const std::uint8_t* text, std::size_t length, std::int64_t* value);

// The shared error kind of a result: 0, PELKO_ERROR_INVALID_CHARACTER or PELKO_ERROR_OVERFLOW.
std::uint32_t decimalKind(DecimalError error);

} // namespace pelko::native

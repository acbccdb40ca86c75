// Decimal text readers shared by native families.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelko::native {

enum class DecimalError : std::uint8_t { none, invalidCharacter, overflow };

DecimalError parse_unsigned(const std::uint8_t* text, std::size_t length, std::uint64_t max,
                            std::uint64_t* value);

} // namespace pelko::native

// The method vocabulary for other native families (read retry, command checks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelko::native {

// Finds `name` byte for byte; false for lengths outside 5-28 or an unknown name.
bool method_lookup(const std::uint8_t* name, std::size_t length, std::uint8_t* code);
// Property bits (PELKO_METHOD_*) of a code below 149, 0 otherwise.
std::uint32_t method_properties(std::uint8_t code);

} // namespace pelko::native

// The writing side of canonical JSON: a value held in memory written compactly, and the close of
// an object, both over the one JsonWriter.
#pragma once

#include "json_input_internal.h"
#include "json_writer.h"

#include <cstdint>

namespace pelko::native {

// Writes the value depth first, object members in the order held. 0, or PELKO_JSON_SCRATCH_FULL
// once the writer has no room (the rest of the value is then not visited).
std::uint32_t pelko_projection_validate_item(JsonWriter& writer, const pelko_json_value* value);

// Closes the innermost open object after its last member's value: 0 or PELKO_JSON_SCRATCH_FULL.
std::uint32_t pelko_json_leave(JsonWriter& writer);

// Bytewise unsigned order of two names; a proper prefix comes first.
int json_name_compare(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                      std::size_t b_length);

} // namespace pelko::native

// What the project entries share: the compiled query and its folded substring test, the path
// check and the reply decoding the reference entries build on.
#pragma once

#include "caller_ranges.h"
#include "json_input_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/project.h>

struct pelko_project_query {
    const std::uint32_t* folded;
    const std::uint64_t* failure; // Knuth-Morris-Pratt prefix function of `folded`
    std::size_t length;
};

namespace pelko::native {

// Compiles into the arena: PELKO_OK, PELKO_BAD_ARGUMENT for a refused query or
// PELKO_OUTPUT_TOO_SMALL when the arena runs out.
pelko_status projectQueryCompile(Arena& arena, const std::uint8_t* query, std::size_t length,
                                 const pelko_project_query** compiled);

// Whether the folded query occurs in valid UTF-8 text.
bool projectNameContains(const pelko_project_query& query, const std::uint8_t* text,
                         std::size_t length);

// The request record's own ranges (record, strings, digests) appended to `ranges`; false for a
// null pointer with a length or too many digests.
bool projectRequestRanges(const pelko_project_request& request, CallerRange* ranges,
                          std::size_t* count);
constexpr std::size_t kProjectRequestRanges = 6;

// The decoding behind pelko_project_reply_decode, once the caller's ranges are checked.
pelko_status projectReplyDecode(const pelko_project_request& request, const std::uint8_t* reply,
                                std::size_t reply_length, Arena& arena, pelko_project_reply* out);

// Whether a text is white space for the reference's spacing rule.
constexpr bool referenceSpace(std::uint8_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

} // namespace pelko::native

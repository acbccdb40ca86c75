// Base64 in the native core: unpadded base64url both ways, and padded standard base64 for the
// one reader that receives it. Every decoder is strict, so each byte string has one text.
#pragma once

#include "json_input_internal.h"

#include <cstddef>
#include <cstdint>

namespace pelko::native {

// Bytes held by `length` characters of unpadded text; meaningless for a length of 4n + 1.
constexpr std::size_t base64urlDecodedLength(std::size_t length) {
    return 3 * (length / 4) + (3 * (length % 4)) / 4;
}

// Characters of the unpadded text of `count` bytes.
constexpr std::size_t base64urlEncodedLength(std::size_t count) {
    return (4 * count + 2) / 3;
}

// Decodes into `out`, which holds base64urlDecodedLength(length) bytes. Answers 0,
// PELKO_ERROR_INVALID_VALUE for a length of 4n + 1, PELKO_ERROR_INVALID_CHARACTER for a
// character outside the alphabet ("=" included) and PELKO_ERROR_INVALID_PADDING for non-zero
// unused bits. `out` may be partly written on failure.
std::uint32_t base64urlDecode(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// The same, with the bytes taken from the arena: every failure of the text is
// PELKO_ERROR_INVALID_VALUE, an exhausted arena PELKO_JSON_SCRATCH_FULL.
std::uint32_t base64urlDecodeAlloc(Arena& arena, const std::uint8_t* text, std::size_t length,
                                   const std::uint8_t** bytes, std::size_t* count);

// Writes base64urlEncodedLength(count) characters.
void base64urlEncode(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out);

// Standard alphabet with "=" padding: the length must be a multiple of 4 and `capacity` must
// hold the bytes. Answers 0 with `count` set, PELKO_ERROR_INVALID_CHARACTER,
// PELKO_ERROR_INVALID_PADDING (missing, misplaced or extra padding, non-zero unused bits) or
// PELKO_JSON_SCRATCH_FULL when `capacity` is too small.
std::uint32_t base64Decode(const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                           std::size_t capacity, std::size_t* count);

} // namespace pelko::native

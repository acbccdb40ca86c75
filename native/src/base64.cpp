/*
 * Converts between bytes and base64 text and accepts only one spelling of any byte sequence in
 * each alphabet. Both alphabets are decoded by decodeRun, which relies on its callers to have
 * dealt with length and padding. URL text is unpadded, while standard text must be padded to a
 * multiple of four. Decoding writes as it goes, so after an error the buffer may hold part of a
 * result. Encoding produces the URL form only and needs room supplied by the caller.
 */
#include "base64_internal.h"
#include "common.h"

#include <pelko/base64.h>

namespace pelko::native {
namespace {

enum class Alphabet : std::uint8_t { url, standard };

int sextet(std::uint8_t c, Alphabet alphabet) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == (alphabet == Alphabet::url ? '-' : '+'))
        return 62;
    if (c == (alphabet == Alphabet::url ? '_' : '/'))
        return 63;
    return -1;
}

// Unpadded characters of one alphabet, whose length is not 4n + 1. The unused low bits of the
// last character must be zero, so that no two texts decode to the same bytes.
std::uint32_t decodeRun(const std::uint8_t* text, std::size_t length, Alphabet alphabet,
                        std::uint8_t* out) {
    std::uint32_t pending = 0;
    int bits = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int value = sextet(text[i], alphabet);
        if (value < 0)
            return PELKO_ERROR_INVALID_CHARACTER;
        // pending holds the bits not yet written, at most 12: after 6 and 12 a byte leaves 4, then
        // 10 leaves 2, then 8 leaves 0.
        pending = pending << 6 | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<std::uint8_t>(pending >> bits);
            pending &= (1u << bits) - 1;
        }
    }
    // What remains are the unused low bits. "QQ" gives 16 and 16, so 1040, which writes 65 and
    // leaves 0; "QR" gives 1041, which writes 65 too but leaves 1 and is refused.
    return pending == 0 ? 0 : PELKO_ERROR_INVALID_PADDING;
}

constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

} // namespace

std::uint32_t base64urlDecode(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    if (length % 4 == 1)
        return PELKO_ERROR_INVALID_VALUE;
    return decodeRun(text, length, Alphabet::url, out);
}

std::uint32_t base64urlDecodeAlloc(Arena& arena, const std::uint8_t* text, std::size_t length,
                                   const std::uint8_t** bytes, std::size_t* count) {
    // A single leftover character holds 6 bits, too few for a byte, and decodeRun would drop it
    // without an error if it were 'A'.
    if (length % 4 == 1)
        return PELKO_ERROR_INVALID_VALUE;
    const std::size_t needed = base64urlDecodedLength(length);
    std::uint8_t* out = nullptr;
    if (needed != 0) {
        out = static_cast<std::uint8_t*>(arena.take(needed, 1));
        if (out == nullptr)
            return PELKO_JSON_SCRATCH_FULL;
    }
    // Both decodeRun errors become one value here, unlike in base64urlDecode. The room taken from
    // the arena is not given back.
    if (decodeRun(text, length, Alphabet::url, out) != 0)
        return PELKO_ERROR_INVALID_VALUE;
    *bytes = out;
    *count = needed;
    return 0;
}

void base64urlEncode(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
    std::size_t written = 0;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group =
            std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out[written++] = static_cast<std::uint8_t>(kUrlAlphabet[group >> shift & 0x3f]);
    }
    const std::size_t rest = count - i;
    if (rest == 0)
        return;
    // The missing bytes count as zero, which gives the zero low bits decodeRun demands: the single
    // byte 65 becomes "QQ".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2)
        group |= std::uint32_t{bytes[i + 1]} << 8;
    // One byte needs two characters, two bytes three.
    for (std::size_t k = 0; k <= rest; ++k)
        out[written++] = static_cast<std::uint8_t>(kUrlAlphabet[group >> (18 - 6 * k) & 0x3f]);
}

std::uint32_t base64Decode(const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                           std::size_t capacity, std::size_t* count) {
    if (length % 4 != 0)
        return PELKO_ERROR_INVALID_PADDING;
    std::size_t body = length;
    // Strips at most two signs, so "QQ==" leaves "QQ". "Q===" leaves "Q=", which the loop below
    // refuses as bad padding, not as a bad character. The body can therefore never have length 4n
    // + 1.
    while (body > 0 && length - body < 2 && text[body - 1] == '=')
        --body;
    for (std::size_t i = 0; i < body; ++i) {
        if (text[i] == '=')
            return PELKO_ERROR_INVALID_PADDING;
    }
    const std::size_t needed = base64urlDecodedLength(body);
    if (needed > capacity)
        return PELKO_JSON_SCRATCH_FULL;
    if (const std::uint32_t error = decodeRun(text, body, Alphabet::standard, out); error != 0)
        return error;
    *count = needed;
    return 0;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" uint32_t pelko_base64url_decode_alloc(void* scratch, size_t scratch_length,
                                                 const uint8_t* text, ptrdiff_t length,
                                                 const uint8_t** bytes, ptrdiff_t* count) {
    if (bytes == nullptr || count == nullptr || !range_ok(text, length) ||
        !range_ok(scratch, scratch_length) ||
        overlaps(text, usize(length), scratch, scratch_length) ||
        overlaps(bytes, sizeof *bytes, scratch, scratch_length) ||
        overlaps(count, sizeof *count, scratch, scratch_length)) {
        return PELKO_JSON_BAD_ARGUMENT;
    }
    // The result lies in the caller's scratch and lasts only as long as it does. Decoding into
    // locals leaves *bytes and *count unchanged on error.
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    const std::uint8_t* decoded = nullptr;
    std::size_t decoded_count = 0;
    if (const std::uint32_t error =
            base64urlDecodeAlloc(arena, text, usize(length), &decoded, &decoded_count);
        error != 0) {
        return error;
    }
    *bytes = decoded;
    *count = static_cast<ptrdiff_t>(decoded_count);
    return 0;
}

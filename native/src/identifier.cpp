/*
 * Turns hexadecimal text into identifiers, keys and targets of fixed size, and identifiers back
 * into lowercase text. All decoding goes through one length-checked reader that works in a local
 * buffer and copies out only a complete result. The internal functions answer an error kind or a
 * flag, and the exported parsers reduce a failed parse to PELKO_MALFORMED. A target is gathered in
 * a local record first, so a bad later member leaves the caller's record as it was.
 */
#include "common.h"
#include "identifier_internal.h"
#include "json_input_internal.h"
#include "json_member.h"

#include <pelko/identifier.h>

namespace pelko::native {
namespace {

// Fixed-length text only; `out` is written only when every digit is good.
bool readFixed(const std::uint8_t* text, std::size_t length, std::uint8_t* out, std::size_t count,
               bool lower_only) {
    // Large enough for a 32-byte key, the longest field read here. `count` is bounded before it is
    // doubled, so the product cannot overflow.
    std::uint8_t bytes[32];
    if (count > sizeof bytes || length != 2 * count)
        return false;
    if (!(lower_only ? readLowerHex(text, count, bytes) : readHex(text, count, bytes)))
        return false;
    std::memcpy(out, bytes, count);
    return true;
}

std::uint32_t targetMember(const pelko_json_value* object, const char* name, std::uint8_t* out) {
    const std::uint8_t* text = nullptr;
    std::size_t length = 0;
    // A missing or wrongly typed member keeps its own error kind, apart from text that is present
    // but no identifier.
    if (const std::uint32_t error = jsonStringMember(object, name, &text, &length); error != 0)
        return error;
    return identifierParse(text, length, out);
}

} // namespace

// A canonical identifier is its own lowercase rendering, so upper-case digits are refused.
std::uint32_t identifierParse(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    return readFixed(text, length, out, 16, true) ? 0 : PELKO_ERROR_INVALID_IDENTIFIER;
}

std::uint32_t parseTarget(const pelko_json_value* value, pelko_target* target) {
    if (value == nullptr || value->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    pelko_target read{};
    if (const std::uint32_t error = targetMember(value, "host", read.host); error != 0)
        return error;
    if (const std::uint32_t error = targetMember(value, "session", read.session); error != 0)
        return error;
    if (const std::uint32_t error = targetMember(value, "incarnation", read.incarnation);
        error != 0) {
        return error;
    }
    *target = read;
    return 0;
}

bool hexDecodeFixed(const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                    std::size_t count) {
    return readFixed(text, length, out, count, false);
}

std::uint32_t hexKeyDecode(const std::uint8_t* text, std::size_t length, std::uint8_t* key) {
    return hexDecodeFixed(text, length, key, 32) ? 0 : PELKO_ERROR_INVALID_VALUE;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_identifier_parse(const uint8_t* text, ptrdiff_t length,
                                               uint8_t* identifier) {
    if (!input_and_output_ok(text, length, identifier, 16))
        return PELKO_BAD_ARGUMENT;
    return identifierParse(text, usize(length), identifier) == 0 ? PELKO_OK : PELKO_MALFORMED;
}

extern "C" pelko_status pelko_identifier_hex(const uint8_t* identifier, uint8_t* output) {
    // Sixteen bytes become 32 digits, so the output must hold 32 bytes. With shared memory, the
    // first digits written could replace identifier bytes not yet read.
    if (identifier == nullptr || output == nullptr || overlaps(identifier, 16, output, 32)) {
        return PELKO_BAD_ARGUMENT;
    }
    writeLowerHex(identifier, 16, output);
    return PELKO_OK;
}

extern "C" pelko_status pelko_parse_target(const pelko_json_value* value, pelko_target* target) {
    // Only `target` is tested here; a null `value` is answered by parseTarget and comes back as
    // malformed.
    if (target == nullptr)
        return PELKO_BAD_ARGUMENT;
    return parseTarget(value, target) == 0 ? PELKO_OK : PELKO_MALFORMED;
}

extern "C" pelko_status pelko_hex_key_decode(const uint8_t* text, ptrdiff_t length, uint8_t* key) {
    if (!input_and_output_ok(text, length, key, 32))
        return PELKO_BAD_ARGUMENT;
    return hexKeyDecode(text, usize(length), key) == 0 ? PELKO_OK : PELKO_MALFORMED;
}

extern "C" uint8_t pelko_equal_values(const pelko_target* a, const pelko_target* b) {
    // A null pointer equals nothing, not even another null.
    if (a == nullptr || b == nullptr)
        return 0;
    // The three 16-byte identifiers add up to 48, so memcmp meets no padding bytes.
    static_assert(sizeof(pelko_target) == 48);
    return std::memcmp(a, b, sizeof(pelko_target)) == 0 ? 1 : 0;
}

extern "C" uint8_t pelko_target_equal(const pelko_target* a, const pelko_target* b) {
    return pelko_equal_values(a, b);
}

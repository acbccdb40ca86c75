#include "common.h"
#include "json_input_internal.h"

#include <pelko/identifier.h>

namespace {

using namespace pelko::native;

bool parse_identifier(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    if (length != 32)
        return false;
    std::uint8_t bytes[16];
    if (!readLowerHex(text, 16, bytes))
        return false;
    std::memcpy(out, bytes, 16);
    return true;
}

bool read_member(const pelko_json_value* object, const char* name, std::uint8_t* out) {
    const pelko_json_value* member = json_member(object, name);
    if (member == nullptr || member->kind != PELKO_JSON_STRING)
        return false;
    return parse_identifier(member->text, member->length, out);
}

} // namespace

extern "C" pelko_status pelko_identifier_parse(const uint8_t* text, ptrdiff_t length,
                                               uint8_t* identifier) {
    if (!input_and_output_ok(text, length, identifier, 16))
        return PELKO_BAD_ARGUMENT;
    return parse_identifier(text, usize(length), identifier) ? PELKO_OK : PELKO_MALFORMED;
}

extern "C" pelko_status pelko_identifier_hex(const uint8_t* identifier, uint8_t* output) {
    if (identifier == nullptr || output == nullptr || overlaps(identifier, 16, output, 32)) {
        return PELKO_BAD_ARGUMENT;
    }
    writeLowerHex(identifier, 16, output);
    return PELKO_OK;
}

extern "C" pelko_status pelko_parse_target(const pelko_json_value* value, pelko_target* target) {
    if (target == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (value == nullptr || value->kind != PELKO_JSON_OBJECT)
        return PELKO_MALFORMED;
    pelko_target read{};
    if (!read_member(value, "host", read.host) || !read_member(value, "session", read.session) ||
        !read_member(value, "incarnation", read.incarnation)) {
        return PELKO_MALFORMED;
    }
    *target = read;
    return PELKO_OK;
}

extern "C" uint8_t pelko_equal_values(const pelko_target* a, const pelko_target* b) {
    if (a == nullptr || b == nullptr)
        return 0;
    static_assert(sizeof(pelko_target) == 48);
    return std::memcmp(a, b, sizeof(pelko_target)) == 0 ? 1 : 0;
}

extern "C" uint8_t pelko_target_equal(const pelko_target* a, const pelko_target* b) {
    return pelko_equal_values(a, b);
}

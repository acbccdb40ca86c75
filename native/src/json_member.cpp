/*
 * Typed lookups of a parsed object's members, in two families: required ones tell a non-object
 * container, an absent member and a wrong type apart, while optional ones go through `jsonField`,
 * which folds a missing, null or unreachable member into one absent answer. The extern "C"
 * functions check their pointers and ranges first, then delegate to the C++ ones. Nothing is
 * copied: returned text points at the tree's own bytes and lives no longer than they do.
 */
#include "json_member.h"

#include "common.h"
#include "decimal_internal.h"

namespace pelko::native {

std::uint32_t jsonStringMember(const pelko_json_value* object, const std::uint8_t* name,
                               std::size_t name_length, const std::uint8_t** text,
                               std::size_t* length) {
    // Checked here because `json_member` answers null for a bad container too, which would then
    // read as a missing member.
    if (object == nullptr || object->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    const pelko_json_value* member = json_member(object, name, name_length);
    if (member == nullptr)
        return PELKO_JSON_MISSING;
    if (member->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    *text = member->text;
    *length = member->length;
    return 0;
}

// Narrower than its optional counterpart: an integer kept as PELKO_JSON_BIG_INTEGER is refused
// here without trying its text, as is a JSON null. `value` is written only on success.
std::uint32_t jsonIntegerMember(const pelko_json_value* object, const std::uint8_t* name,
                                std::size_t name_length, std::int64_t* value) {
    if (object == nullptr || object->kind != PELKO_JSON_OBJECT)
        return PELKO_JSON_NOT_OBJECT;
    const pelko_json_value* member = json_member(object, name, name_length);
    if (member == nullptr)
        return PELKO_JSON_MISSING;
    if (member->kind != PELKO_JSON_INTEGER)
        return PELKO_ERROR_INVALID_VALUE;
    *value = member->integer;
    return 0;
}

const pelko_json_value* jsonField(const pelko_json_value* object, const std::uint8_t* name,
                                  std::size_t name_length) {
    // `json_member` takes the first match, so {"a":null,"a":2} reads as absent although a later
    // `a` holds a number.
    const pelko_json_value* member = json_member(object, name, name_length);
    return member == nullptr || member->kind == PELKO_JSON_NULL ? nullptr : member;
}

std::uint32_t jsonOptionalStringMember(const pelko_json_value* object, const std::uint8_t* name,
                                       std::size_t name_length, const std::uint8_t** text,
                                       std::size_t* length, bool* present) {
    const pelko_json_value* member = jsonField(object, name, name_length);
    // Absence is a success that sets `present` alone; `text` and `length` keep what the caller
    // had, and on a wrong type `present` is left alone too.
    if (member == nullptr) {
        *present = false;
        return 0;
    }
    if (member->kind != PELKO_JSON_STRING)
        return PELKO_JSON_WRONG_TYPE;
    *text = member->text;
    *length = member->length;
    *present = true;
    return 0;
}

std::uint32_t jsonOptionalIntegerMember(const pelko_json_value* object, const std::uint8_t* name,
                                        std::size_t name_length, std::int64_t* value,
                                        bool* present) {
    const pelko_json_value* member = jsonField(object, name, name_length);
    if (member == nullptr) {
        *present = false;
        return 0;
    }
    // Parsed into a local so that a failed `parseSigned` leaves the caller's `value` as it was.
    // The kind test comes first in the condition, so a string such as "12" is refused without
    // being parsed.
    std::int64_t read = 0;
    if (member->kind == PELKO_JSON_INTEGER) {
        read = member->integer;
    } else if (member->kind != PELKO_JSON_BIG_INTEGER ||
               parseSigned(member->text, member->length, &read) != DecimalError::none) {
        return PELKO_JSON_WRONG_TYPE;
    }
    *value = read;
    *present = true;
    return 0;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" uint32_t pelko_json_integer_member(const pelko_json_value* object, const uint8_t* name,
                                              ptrdiff_t name_length, int64_t* value) {
    if (value == nullptr || !range_ok(name, name_length))
        return PELKO_JSON_BAD_ARGUMENT;
    return jsonIntegerMember(object, name, usize(name_length), value);
}

extern "C" uint32_t pelko_json_optional_string_member(const pelko_json_value* object,
                                                      const uint8_t* name, ptrdiff_t name_length,
                                                      const uint8_t** text, ptrdiff_t* text_length,
                                                      uint32_t* present) {
    if (text == nullptr || text_length == nullptr || present == nullptr ||
        !range_ok(name, name_length)) {
        return PELKO_JSON_BAD_ARGUMENT;
    }
    // These starting values are the answer for an absent member, since the call then sets only
    // `found`: null text, length 0, `present` 0. On an error no output is written.
    const std::uint8_t* read = nullptr;
    std::size_t length = 0;
    bool found = false;
    if (const std::uint32_t error =
            jsonOptionalStringMember(object, name, usize(name_length), &read, &length, &found);
        error != 0) {
        return error;
    }
    *present = found ? 1 : 0;
    *text = found ? read : nullptr;
    *text_length = static_cast<ptrdiff_t>(length);
    return 0;
}

extern "C" uint32_t pelko_json_optional_integer_member(const pelko_json_value* object,
                                                       const uint8_t* name, ptrdiff_t name_length,
                                                       int64_t* value, uint32_t* present) {
    if (value == nullptr || present == nullptr || !range_ok(name, name_length))
        return PELKO_JSON_BAD_ARGUMENT;
    // An absent member gives 0, so only `present` tells {"n":null} (0, absent) from {"n":0} (0,
    // present).
    std::int64_t read = 0;
    bool found = false;
    if (const std::uint32_t error =
            jsonOptionalIntegerMember(object, name, usize(name_length), &read, &found);
        error != 0) {
        return error;
    }
    *present = found ? 1 : 0;
    *value = read;
    return 0;
}

// Answers a member of any kind except null, not only strings, so the caller must check the kind. A
// refused name range gives the same null as an absent member.
extern "C" const pelko_json_value*
pelko_json_string_field(const pelko_json_value* value, const uint8_t* name, ptrdiff_t name_length) {
    if (!range_ok(name, name_length))
        return nullptr;
    return jsonField(value, name, usize(name_length));
}

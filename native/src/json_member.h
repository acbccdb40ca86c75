// Typed members of a parsed JSON object, answering the shared error kinds of json_input.h.
#pragma once

#include "json_input_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelko::native {

// A member's text: PELKO_JSON_NOT_OBJECT, PELKO_JSON_MISSING or PELKO_JSON_WRONG_TYPE.
std::uint32_t jsonStringMember(const pelko_json_value* object, const std::uint8_t* name,
                               std::size_t name_length, const std::uint8_t** text,
                               std::size_t* length);
// A member holding an integer: PELKO_JSON_NOT_OBJECT, PELKO_JSON_MISSING or
// PELKO_ERROR_INVALID_VALUE for every other type.
std::uint32_t jsonIntegerMember(const pelko_json_value* object, const std::uint8_t* name,
                                std::size_t name_length, std::int64_t* value);
// Absent, null or a container that is not an object leave `present` false; any type but a
// string is PELKO_JSON_WRONG_TYPE.
std::uint32_t jsonOptionalStringMember(const pelko_json_value* object, const std::uint8_t* name,
                                       std::size_t name_length, const std::uint8_t** text,
                                       std::size_t* length, bool* present);
// The same for an integer; integer text beyond 64 bits is PELKO_JSON_WRONG_TYPE.
std::uint32_t jsonOptionalIntegerMember(const pelko_json_value* object, const std::uint8_t* name,
                                        std::size_t name_length, std::int64_t* value,
                                        bool* present);
// The member's value, or null when the container is not an object, the name is absent or the
// member is a JSON null.
const pelko_json_value* jsonField(const pelko_json_value* object, const std::uint8_t* name,
                                  std::size_t name_length);

inline const std::uint8_t* nameBytes(const char* name) {
    return reinterpret_cast<const std::uint8_t*>(name);
}

inline std::uint32_t jsonStringMember(const pelko_json_value* object, const char* name,
                                      const std::uint8_t** text, std::size_t* length) {
    return jsonStringMember(object, nameBytes(name), std::strlen(name), text, length);
}
inline std::uint32_t jsonIntegerMember(const pelko_json_value* object, const char* name,
                                       std::int64_t* value) {
    return jsonIntegerMember(object, nameBytes(name), std::strlen(name), value);
}
inline std::uint32_t jsonOptionalStringMember(const pelko_json_value* object, const char* name,
                                              const std::uint8_t** text, std::size_t* length,
                                              bool* present) {
    return jsonOptionalStringMember(object, nameBytes(name), std::strlen(name), text, length,
                                    present);
}
inline std::uint32_t jsonOptionalIntegerMember(const pelko_json_value* object, const char* name,
                                               std::int64_t* value, bool* present) {
    return jsonOptionalIntegerMember(object, nameBytes(name), std::strlen(name), value, present);
}
inline const pelko_json_value* jsonField(const pelko_json_value* object, const char* name) {
    return jsonField(object, nameBytes(name), std::strlen(name));
}

} // namespace pelko::native

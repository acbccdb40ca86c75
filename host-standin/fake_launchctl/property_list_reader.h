#pragma once

// Reads the XML property lists the fake launchd loads: dictionaries, arrays, strings, integers
// and booleans, with XML's character references. Other value types, entity declarations and
// CDATA are refused with a FakeCommandFailure (status 1) rather than misread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pelko::standin {

struct PropertyListValue {
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::vector<std::pair<std::string, PropertyListValue>>;
    std::variant<std::string, std::int64_t, bool, Array, Dictionary> value;
};

PropertyListValue parsePropertyList(std::string_view xml);

} // namespace pelko::standin

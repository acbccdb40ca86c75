#pragma once

// A small reader of XML property lists, enough for what system tools print: dictionaries,
// arrays, texts, integers, reals, booleans, data and dates (the last two kept as their text).
//
//   std::optional<PropertyListValue> root = parsePropertyList(bytes);
//   if (root && root->isDictionary()) root->find("images");
//
// Malformed input, or nesting deeper than `kMaxDepth`, gives none.

#include "core/base/bytes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelko {

struct PropertyListValue {
    using Array = std::vector<PropertyListValue>;
    // In document order; a repeated key keeps its first value.
    using Dictionary = std::vector<std::pair<std::string, PropertyListValue>>;
    struct Text {
        std::string value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Other { // integer, real, data or date, as written
        std::string element;
        std::string value;
        friend bool operator==(const Other&, const Other&) = default;
    };

    std::variant<Text, bool, Other, Array, Dictionary> value;

    bool isDictionary() const { return std::holds_alternative<Dictionary>(value); }
    const Array* array() const { return std::get_if<Array>(&value); }
    const std::string* text() const {
        const auto* t = std::get_if<Text>(&value);
        return t ? &t->value : nullptr;
    }
    // The value under `key` of a dictionary; none for a missing key or another kind of value.
    const PropertyListValue* find(std::string_view key) const;
    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;
};

inline constexpr std::size_t kPropertyListMaxDepth = 64;

std::optional<PropertyListValue> parsePropertyList(ByteView bytes);

} // namespace pelko

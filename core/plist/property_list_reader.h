#pragma once

// The one reader of XML property lists: dictionaries, arrays, texts, booleans, and integers,
// reals, data and dates (those four kept as the text written, for the caller to check).
// Character references and CDATA sections are read; a document type with declarations of its
// own is refused rather than skipped, since its entities would change the text.
//
//   std::optional<plist::PropertyListValue> root = plist::parsePropertyList(bytes);
//   if (root && root->isDictionary()) root->find("images");
//
// Malformed input, or nesting deeper than `kPropertyListMaxDepth`, gives none, and fills the
// optional `PropertyListError` with where and why.

#include "core/base/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Its own namespace, since the property-list writer of the host installation has a
// `pelko::PropertyListValue` of another shape, and a program may link both.
namespace pelko::plist {

struct PropertyListValue {
    enum class Kind { text, boolean, other, array, dictionary };

    Kind kind = Kind::text;
    // A text's value; for `other` (integer, real, data or date) the value as written.
    std::string value;
    std::string element; // the element name of `other`
    bool flag = false;
    // The elements of an array, or the values of a dictionary in document order.
    std::vector<PropertyListValue> items;
    std::vector<std::string> keys; // a dictionary's keys, one per item

    static PropertyListValue make(Kind kind) {
        PropertyListValue v;
        v.kind = kind;
        return v;
    }
    static PropertyListValue makeText(std::string text) {
        PropertyListValue v;
        v.value = std::move(text);
        return v;
    }
    static PropertyListValue makeBoolean(bool flag) {
        PropertyListValue v = make(Kind::boolean);
        v.flag = flag;
        return v;
    }
    static PropertyListValue makeOther(std::string element, std::string text) {
        PropertyListValue v = make(Kind::other);
        v.element = std::move(element);
        v.value = std::move(text);
        return v;
    }

    bool isDictionary() const { return kind == Kind::dictionary; }
    const std::vector<PropertyListValue>* array() const {
        return kind == Kind::array ? &items : nullptr;
    }
    const std::string* text() const { return kind == Kind::text ? &value : nullptr; }
    // The value under `key` of a dictionary (the first when repeated); none for a missing key or
    // another kind of value.
    const PropertyListValue* find(std::string_view key) const;
    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;
};

// Containers nested deeper are refused, which bounds the reader's recursion.
inline constexpr std::size_t kPropertyListMaxDepth = 32;

struct PropertyListError {
    std::size_t offset = 0; // the byte at which reading stopped
    std::string reason;
};

std::optional<PropertyListValue> parsePropertyList(ByteView bytes,
                                                   PropertyListError* error = nullptr);

} // namespace pelko::plist

#pragma once

// A small writer of XML property lists: strings, integers, booleans, arrays and dictionaries,
// dictionary keys written in sorted order, tab indentation, nothing variable. Enough for a
// launchd agent definition; equal values give equal bytes.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pelko {

struct PropertyListValue;
using PropertyListArray = std::vector<PropertyListValue>;
using PropertyListDictionary = std::map<std::string, PropertyListValue>;

struct PropertyListValue {
    std::variant<std::string, std::int64_t, bool, PropertyListArray, PropertyListDictionary> value;

    PropertyListValue(std::string text) : value(std::move(text)) {}
    PropertyListValue(const char* text) : value(std::string(text)) {}
    PropertyListValue(std::int64_t number) : value(number) {}
    PropertyListValue(int number) : value(std::int64_t{number}) {}
    PropertyListValue(bool flag) : value(flag) {}
    PropertyListValue(PropertyListArray items) : value(std::move(items)) {}
    PropertyListValue(PropertyListDictionary entries) : value(std::move(entries)) {}
};

// The document: XML declaration, doctype, and the value inside <plist version="1.0">. Throws
// std::invalid_argument for text that XML cannot carry (invalid UTF-8 or a control character
// other than tab, line feed and carriage return).
std::string writePropertyList(const PropertyListValue& root);

} // namespace pelko

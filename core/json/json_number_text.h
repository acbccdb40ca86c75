#pragma once

// Parsing that keeps each number's text exactly as written, for formats that compare or
// re-emit numbers digit for digit (Boost.JSON's values only keep int64/uint64/double).
//
//   auto doc = pelko::json::parseKeepingNumberText(R"({"a":[1.50,2]})");
//   doc.value                         // the usual boost::json::value
//   doc.numberText("/a/0")            // "1.50"  (JSON Pointer, RFC 6901)

#include "core/json/json_reader.h"

#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::json {

struct NumberTextDocument {
    boost::json::value value;
    std::map<std::string, std::string> numberTexts; // JSON Pointer -> text as written

    std::optional<std::string_view> numberText(std::string_view pointer) const;
};

NumberTextDocument parseKeepingNumberText(std::string_view text, ParseOptions options = {});

// Appends "/" and `key` as a JSON Pointer writes it ("~" as "~0", "/" as "~1"): the pointer of
// a member, from its object's pointer.
void appendPointerToken(std::string& pointer, std::string_view key);

// False when every number of a JSON text has at most 15 significant digits and a power of ten
// (its exponent less its fraction digits) within ±22: the parser reads each such number as its
// nearest double, so the text need not be kept. Scans the bytes only (strings are skipped); true is
// the safe answer.
bool mayRoundNumbers(std::string_view text);

namespace detail {
// Boost.JSON's parser may land one step off the nearest double for numbers of 16 or more
// digits or a power of ten beyond ±22; `parse` calls this to give each double the correctly rounded
// value of its text, so that the shortest text the writer gives reads back as the identical value.
void roundDoublesExactly(boost::json::value& value, std::string_view text, ParseOptions options);
} // namespace detail

} // namespace pelko::json

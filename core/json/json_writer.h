#pragma once

// The one JSON writer. Build a boost::json::value (object members in the order they should
// appear when keys are not sorted) and write it with the options the format asks for:
//
//   boost::json::object o;
//   o["id"] = pelko::json::fromUuid(id);
//   o["created_at"] = pelko::json::fromDate(createdAt);
//   std::string file = pelko::json::write(o, pelko::json::WriteOptions::prettySorted());
//   std::string wire = pelko::json::write(o);                        // compact, "/" escaped
//
// Layout: compact has no whitespace at all; pretty indents by two spaces, one member or element
// per line, with " : " between key and value; empty containers are "{}" and "[]".
// Strings: '"' and '\\' escaped, \b \f \n \r \t, other control characters as \u00xx, "/" as
// "\/" unless escapeSlash is off, everything else as UTF-8. Doubles use the shortest text that
// reads back as the identical value ("1", "0.1", "1e+20"). NaN, infinity and invalid UTF-8
// throw JsonError(unencodable).

#include "core/base/bytes.h"

#include <boost/json/value.hpp>
#include <span>
#include <string>
#include <string_view>

namespace pelko::json {

struct WriteOptions {
    bool pretty = false;
    bool sortedKeys = false; // byte-wise ascending, at every level
    bool escapeSlash = true;

    static WriteOptions compact() { return {}; }
    static WriteOptions sorted() { return {false, true, true}; }
    static WriteOptions prettySorted() { return {true, true, true}; }
    WriteOptions withoutEscapingSlashes() const {
        WriteOptions copy = *this;
        copy.escapeSlash = false;
        return copy;
    }
};

std::string write(const boost::json::value& value, const WriteOptions& options = {});
// Appends the same text to `out`, e.g. behind a header already in the buffer.
void writeTo(std::string& out, const boost::json::value& value, const WriteOptions& options = {});
Bytes writeBytes(const boost::json::value& value, const WriteOptions& options = {});

// A text written as the string at `at`, a value of the tree being written that stands in for
// it (its own content is not read): a long text is written from where it is instead of being
// copied into the tree first.
struct TextInPlace {
    const boost::json::value* at = nullptr;
    std::string_view text;
};
// writeTo, with the texts of `inPlace` written at their places; the same bytes (and errors) as
// writing a tree that holds those strings.
void writeTo(std::string& out, const boost::json::value& value, const WriteOptions& options,
             std::span<const TextInPlace> inPlace);

// Appends one JSON string literal (quotes included) with the writer's escaping.
void appendString(std::string& out, std::string_view text, bool escapeSlash = true);
// The same for a text checked as UTF-8 on the way: false, with `out` unchanged, when it is not.
bool appendValidString(std::string& out, std::string_view text, bool escapeSlash = true);

} // namespace pelko::json

#pragma once

// The error of the JSON layer. Readers throw it with the path of the offending key
// ("items[2].name"); an area catches it and turns it into its own error, e.g.
//
//   try { return decodeRecord(text); }
//   catch (const pelko::json::JsonError& e) { throw MyAreaError::invalidValue(e.path()); }
//
// or with pelko::json::translating(body, factory) below.

#include "core/base/error.h"

#include <string>
#include <string_view>
#include <utility>

namespace pelko::json {

enum class JsonErrorCase {
    malformed = 1, // not JSON text at all
    missingKey,    // a required key is absent (a null is not a missing key)
    wrongType,     // present, but of another JSON kind (null included)
    outOfRange,    // an integer outside its C++ type, a fraction where an integer belongs, or a
                   // number beyond the range of a double
    invalidValue,  // right kind, wrong content (bad base64, bad UUID, unknown raw value)
    unencodable,   // the writer met a value it cannot write (NaN, infinity, invalid UTF-8)
};

class JsonError final : public CaseError<JsonErrorCase> {
  public:
    JsonError(JsonErrorCase c, std::string path, std::string detail = {})
        : CaseError(c), path_(std::move(path)), detail_(std::move(detail)) {}

    // Full path of the value, e.g. "target.session" or "items[3]"; empty for the root.
    const std::string& path() const { return path_; }
    // The last key of the path ("session" for "target.session"); empty when the path ends in
    // an array index or is the root.
    std::string key() const;
    const std::string& detail() const { return detail_; }

    std::string description() const override;
    std::string_view domain() const override { return "pelko.json"; }

  private:
    std::string path_;
    std::string detail_;
};

// Runs `body`; a JsonError escaping it is handed to `factory`, whose result is thrown instead.
template <class Body, class Factory> decltype(auto) translating(Body&& body, Factory&& factory) {
    try {
        return std::forward<Body>(body)();
    } catch (const JsonError& error) {
        throw std::forward<Factory>(factory)(error);
    }
}

} // namespace pelko::json

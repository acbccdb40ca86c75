#pragma once

// The body of a listing page whose entries are JSON values the client keeps without reading
// them (cards, grants): numbers keep their texts wherever a double could lose digits.
//
//   json::ExactBody page = json::ExactBody::parse(reply.body);
//   json::ObjectReader reader(page.document.value);
//   auto cards = page.elements(reader.array("cards"), "cards");

#include "core/base/bytes.h"
#include "core/json/json_exact_value.h"
#include "core/json/json_number_text.h"

#include <boost/json/array.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::json {

struct ExactBody {
    NumberTextDocument document;
    bool exact = false;

    static ExactBody parse(ByteView body);
    // The elements of `array`, the top-level member `key` of the body.
    std::vector<ExactValue> elements(const boost::json::array& array, std::string_view key) const;
    // `values` as a compact JSON array, each object with its keys sorted.
    static void appendArray(std::string& out, const std::vector<ExactValue>& values);
};

} // namespace pelko::json

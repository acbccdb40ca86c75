#pragma once

// What a record writes after reading `text` with its own fromJSON, for tests that hold a record to
// its exact keys:
//
//   EXPECT_EQ(jsonRoundTrip<CoreProgramStatus>(text), text);
//   expectJsonRoundTrips({{"status", jsonRoundTrip<CoreProgramStatus>, text}, ...});

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pelko::test_support {

template <class T> std::string jsonRoundTrip(std::string_view text) {
    return json::write(T::fromJSON(json::parse(text), "").toJSON());
}

struct JsonRoundTripRow {
    std::string_view name;
    std::string (*roundTrip)(std::string_view);
    std::string_view text;
};

// Every row's text must come back byte for byte.
inline void expectJsonRoundTrips(std::initializer_list<JsonRoundTripRow> rows) {
    for (const auto& row : rows)
        EXPECT_EQ(row.roundTrip(row.text), row.text) << row.name;
}

} // namespace pelko::test_support

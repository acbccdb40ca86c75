#pragma once

// Checks that hold a record to its JSON coding: what it writes after reading `text` with its own
// fromJSON, and how it refuses text it must not accept.
//
//   EXPECT_EQ(jsonRoundTrip<CoreProgramStatus>(text), text);
//   expectJsonRoundTrips({{"status", jsonRoundTrip<CoreProgramStatus>, text}, ...});
//   expectJsonRefusal<CoreProgramStatus>(R"({"id":1})", JsonErrorCase::wrongType, "id");

#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pelko::test_support {

template <class T> T jsonDecode(std::string_view text) {
    return T::fromJSON(json::parse(text), "");
}

template <class T> std::string jsonRoundTrip(std::string_view text) {
    return json::write(jsonDecode<T>(text).toJSON());
}

// Reading `text` as a T must fail with `error` at `path`.
template <class T>
void expectJsonRefusal(std::string_view text, json::JsonErrorCase error, std::string_view path) {
    SCOPED_TRACE(std::string(text));
    try {
        jsonDecode<T>(text);
        ADD_FAILURE() << "decoded";
    } catch (const json::JsonError& e) {
        EXPECT_EQ(e.errorCase(), error);
        EXPECT_EQ(e.path(), path);
    }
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

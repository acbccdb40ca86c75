/*
 * Checks that a parsed body keeps the texts of its numbers only where a double could change them,
 * and that its array elements come out the same way in either case. Each body goes through
 * parsing, element extraction and appending as one array.
 */
#include "core/json/json_exact_body.h"
#include "core/json/json_reader.h"

#include <gtest/gtest.h>

namespace pelko::json {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::vector<ExactValue> elementsOf(std::string_view body) {
    const ExactBody page = ExactBody::parse(bytesOf(body));
    ObjectReader reader(page.document.value);
    return page.elements(reader.array("cards"), "cards");
}

std::string arrayText(const std::vector<ExactValue>& values) {
    std::string out;
    ExactBody::appendArray(out, values);
    return out;
}

// A page whose numbers would round as doubles keeps their texts; one whose numbers are safe is
// read plainly and gives the same values.
TEST(ExactBodyTest, KeepsNumbersExactOnlyWhereADoubleCouldLoseThem) {
    // 2.50 needs no exact reading because 2.5 fits a double. 18446744073709551617 is 2^64 + 1,
    // beyond 64 bits, and the 17 digits of 0.30000000000000004 also count as exact. Keys come out
    // sorted in both modes.
    const struct {
        std::string_view body;
        bool exact;
        std::string_view array;
    } rows[] = {
        {R"({"cards":[{"b":0.1,"a":18446744073709551617}]})", true,
         R"([{"a":18446744073709551617,"b":0.1}])"},
        {R"({"cards":[0.30000000000000004]})", true, "[0.30000000000000004]"},
        {R"({"cards":[{"n":2.50}],"next":null})", false, R"([{"n":2.5}])"},
        {R"({"cards":[{"z":1,"y":"\/"},[true,null]]})", false, R"([{"y":"\/","z":1},[true,null]])"},
        {R"({"cards":[]})", false, "[]"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ExactBody::parse(bytesOf(row.body)).exact, row.exact) << row.body;
        EXPECT_EQ(arrayText(elementsOf(row.body)), row.array) << row.body;
    }
}

TEST(ExactBodyTest, RefusesABodyThatIsNoJSON) {
    // This body ends inside the array; the next closes the array but leaves the object open.
    EXPECT_THROW(ExactBody::parse(bytesOf(R"({"cards":[1.5)")), JsonError);
    EXPECT_THROW(ExactBody::parse(bytesOf(R"({"cards":[1])")), JsonError);
}

} // namespace
} // namespace pelko::json

#include "core/json/json_error.h"
#include "core/json/json_member_scan.h"
#include "core/json/json_writer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace pelko::json {
namespace {

TEST(JsonMemberScan, FindsTheTopLevelMemberOnly) {
    struct Case {
        const char* text;
        std::optional<std::string> written; // the member as JSON, nullopt when absent
    } cases[] = {
        {R"({})", std::nullopt},
        {R"({"k":true})", "true"},
        {R"({"a":{"k":1},"k":null})", "null"},
        {R"({"a":{"k":1}})", std::nullopt},
        {R"({"a":[{"k":1}],"b":"k"})", std::nullopt},
        {R"({"k":"y\u00e9s"})", "\"y\u00e9s\""},
        {R"({"k":1.5,"z":2})", "1.5"},
        {R"({"k":-3})", "-3"},
        {R"({"k":{"x":1}})", "{}"},
        {R"({"k":[1,2]})", "[]"},
        {R"({"k":1,"k":false})", "false"},
        {R"({"k\u0000":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = topLevelMember(c.text, "k");
        EXPECT_EQ(found ? std::optional<std::string>(write(*found)) : std::nullopt, c.written)
            << c.text;
    }
}

TEST(JsonMemberScan, SeveralMembersInOnePass) {
    const std::string_view keys[] = {"op", "id", "none"};
    const std::string text = R"({"id":"A","data":")" + std::string(100'000, 'd') +
                             R"(","inner":{"op":"no"},"op":"echo","id":"B"})";
    const auto found = topLevelMembers(text, keys);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], boost::json::value("echo"));
    EXPECT_EQ(found[1], boost::json::value("B")); // the last one counts
    EXPECT_FALSE(found[2]);
    EXPECT_TRUE(topLevelMembers("{}", {}).empty());
    EXPECT_THROW((void)topLevelMembers(R"({"op":"x")", keys), JsonError);
}

TEST(JsonMemberScan, Refusals) {
    for (const char* text : {"", "{", R"({"k":tru})", R"({"k":1} x)", R"({"k":1}{})"}) {
        try {
            (void)topLevelMember(text, "k");
            ADD_FAILURE() << text;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.errorCase(), JsonErrorCase::malformed) << text;
        }
    }
    EXPECT_THROW((void)topLevelMember("[1]", "k"), JsonError);
}

} // namespace
} // namespace pelko::json

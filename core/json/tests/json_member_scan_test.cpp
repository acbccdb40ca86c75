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
        const auto accepted = acceptedTopLevelMember(c.text, "k");
        EXPECT_EQ(accepted ? std::optional<std::string>(write(*accepted)) : std::nullopt, c.written)
            << "accepted: " << c.text;
    }
}

TEST(JsonMemberScan, AcceptedDocumentsAnswerAsTheFullScan) {
    // Strings that hold what would be structure outside them, escapes that end in a quote or a
    // backslash, names written with escapes, and runs long enough to pass a word at a time.
    const std::string filler(37, 'f');
    const std::string texts[] = {
        R"({"a":"{\"k\":1,[","k":true})",
        R"({"a":"ends in a backslash\\","k":2})",
        R"({"a":"\\\"k\":3","b":{"k":4}})",
        R"({"\u006b":5})",
        R"({"k\"":6,"k":7})",
        R"({ "a" : [ {"k":8} , "k" ] , "k" : "x\"y" , "z" : -1e3 })",
        "{\n\t\"k\"\r\n:\n null \n}",
        R"({"a":")" + filler + R"(\")" + filler + R"(","k":[{"k":1}],"b":")" + filler +
            R"(\\","c":"k"})",
        R"({"a":")" + filler + "\xc3\xa9" + filler + R"(","k":")" + filler + R"("})",
        R"({"deep":[[[{"k":{"k":[1]}}]]],"k":{"a":"}"},"after":"k"})",
        // Without a backslash: the key only inside longer names and texts, only nested, only as
        // a value, and once at the top after all of those.
        R"({"kk":1,"a":["k ","xk"],"b":{"kx":"k:"}})",
        R"({"a":{"k":1},"b":[{"k":2}]})",
        R"({"a":"k","b":["k"]})",
        R"({"kk":{"k":1},"a":"k","k":3})",
        // The key's byte everywhere, so that the search for it gives way to a plain one, with
        // and without the member after it.
        R"({"a":")" + std::string(5000, 'k') + R"(","k":9})",
        R"({"a":")" + std::string(5000, 'k') + R"(","b":{"k":9}})",
    };
    for (const std::string& text : texts) {
        const auto full = topLevelMember(text, "k");
        const auto accepted = acceptedTopLevelMember(text, "k");
        ASSERT_EQ(full.has_value(), accepted.has_value()) << text;
        if (full) {
            EXPECT_EQ(write(*accepted), write(*full)) << text;
        }
    }
    EXPECT_THROW((void)acceptedTopLevelMember("[1]", "k"), JsonError);
    EXPECT_THROW((void)acceptedTopLevelMember("", "k"), JsonError);
}

TEST(JsonMemberScan, AcceptedScanStaysInsideTextThatIsNotJson) {
    // Only a document already read is meant for it; anything else may throw or answer, but is
    // never read past its end.
    const char* const texts[] = {
        "{",           R"({"k)",         R"({"k":)",
        R"({"k": )",   R"({"k":"abc)",   R"({"k":"\)",
        R"({"a":"\)",  R"({"k":tru})",   R"({"k":1}})",
        R"({"k":1]])", R"({"a":{"k":1)", R"({"a":"\\\\)",
        R"({"\\)",     R"({"k":"\\\")",
    };
    for (const char* text : texts) {
        const std::string copy(text); // its own allocation, so a read past it is seen by ASan
        try {
            (void)acceptedTopLevelMember(copy, "k");
        } catch (const JsonError&) {
        }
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

/*
 * Checks that decoding replies through a shared LocalCoreSessionMemo gives the same sessions or
 * the same failure as decoding without it. The helpers build reply text by hand, so key order and
 * number spelling stay under the test's control. One memo lives through the whole list of steps,
 * so each step meets what the earlier ones left behind, and the order of the steps matters.
 */
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/local_core_session_memo.h"
#include "core-client/protocol/tests/test_support.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::hex;

// The cursor is pasted in unquoted, which lets a caller write "43.0" or "-1" as raw JSON numbers.
// With reversed set, the top-level keys come in the opposite order, while the target's own text
// stays the same.
std::string entry(char session, std::string_view cursor = "0", bool reversed = false) {
    const std::string target = R"({"host":")" + hex('1') + R"(","session":")" +
                               std::string(32, session) + R"(","incarnation":")" + hex('3') +
                               R"("})";
    if (reversed)
        return R"({"cursor":)" + std::string(cursor) +
               R"(,"state":"idle","project":"/p","provider":"claude","target":)" + target + "}";
    return R"({"target":)" + target + R"(,"provider":"claude","project":"/p","state":"idle",)" +
           R"("cursor":)" + std::string(cursor) + "}";
}

std::string reply(const std::vector<std::string>& entries) {
    std::string body = R"({"id":"X","ok":true,"sessions":[)";
    for (std::size_t i = 0; i < entries.size(); ++i)
        body += (i ? "," : "") + entries[i];
    return body + "]}";
}

// Returns the path of a JsonError, "other" for a different exception and "" when the body
// finishes, so two decodes can be compared by one string.
std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const json::JsonError& error) {
        return error.path();
    } catch (...) {
        return "other";
    }
    return "";
}

// Each reply decodes through one memo exactly as it decodes without one, failures included, and
// afterwards the memo keeps as many entries as the last list that decoded had.
TEST(LocalCoreSessionMemoTest, RepliesDecodeAsWithoutTheMemo) {
    struct Step {
        const char* name;
        std::string body;
        // Memo size after the step. A failing list or a reply without a list repeats the previous
        // number, and a repeated entry counts twice.
        std::size_t kept;
    };
    const std::vector<Step> steps = {
        {"first list", reply({entry('a'), entry('b')}), 2},
        {"same list", reply({entry('a'), entry('b')}), 2},
        {"keys in another order, entries swapped, one cursor changed",
         reply({entry('b', "0", true), entry('a', "43")}), 2},
        {"the same, kept", reply({entry('b', "0", true), entry('a', "43")}), 2},
        {"one entry left", reply({entry('a', "43")}), 1},
        // An integer kept earlier does not stand for the same number written as a fraction.
        {"fraction where an integer was", reply({entry('a', "43.0")}), 1},
        {"bad second entry", reply({entry('a', "43"), entry('c', "-1")}), 1},
        {"reply without a list", R"({"id":"X","ok":true})", 1},
        {"the same entry twice", reply({entry('d'), entry('d')}), 2},
        {"a failing list after it", reply({entry('d'), entry('c', "-1")}), 2},
        // The place whose entry the failed list took is not matched by a null.
        {"null where that entry was", reply({"null"}), 2},
        {"empty list", reply({}), 0},
    };
    LocalCoreSessionMemo memo;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string plainFailure =
            failureOf([&] { LocalCoreResponse::decode(asBytes(step.body)); });
        const std::string memoFailure =
            failureOf([&] { LocalCoreResponse::decode(asBytes(step.body), &memo); });
        EXPECT_EQ(memoFailure, plainFailure);
        // A failing body would throw here outside failureOf, so only decodable steps go on. The
        // memo has already taken in this same body, so the second decode through it runs against a
        // matching list.
        if (plainFailure.empty()) {
            auto plain = LocalCoreResponse::decode(asBytes(step.body));
            auto remembered = LocalCoreResponse::decode(asBytes(step.body), &memo);
            EXPECT_EQ(remembered.sessions, plain.sessions);
        }
        EXPECT_EQ(memo.size(), step.kept);
    }
}

} // namespace
} // namespace pelko

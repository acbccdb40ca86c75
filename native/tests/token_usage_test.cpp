/*
 * Builds token usage objects as JSON text, reads them with pelko_projection_read_token_usage and
 * checks the reason and the values. Parts holds a valid object as ready-made member fragments,
 * with() swaps one of them, and object() joins them, so a row differs from the valid object in one
 * fragment. The last test places such an object inside a whole event line to show that its refusal
 * becomes the refusal of the line.
 */
#include "native/tests/event_line_test_support.h"
#include "native/tests/json_test_support.h"

#include <gtest/gtest.h>
#include <optional>
#include <pelko/event_line.h>
#include <string>

namespace {

using pelko::test_support::NormalizedLine;
using pelko::test_support::ParsedJson;
using pelko::test_support::textOf;

// Each field is a complete "key":value fragment, not a bare value. That lets a test change a
// member's type, or drop the member by making its fragment empty.
struct Parts {
    std::string session = R"("native_session":"sess-1")";
    std::string id = R"("native_id":"rec-1")";
    std::string basis = R"("basis":"message")";
    // The total of 1 is far below the other counts, so a reader that compared it with a sum would
    // refuse this otherwise valid object.
    std::string counts = R"("counts":{"input":10,"output":20,"cache_read":3,"cache_write":4,)"
                         R"("reasoning":5,"total":1})";
    // Empty by default, so the object has no model or day unless a test adds one.
    std::string more;
};

std::string object(const Parts& p) {
    std::string text = "{";
    for (const std::string* part : {&p.session, &p.id, &p.basis, &p.counts, &p.more}) {
        if (part->empty())
            continue;
        // A size above 1 means that a member already follows the opening brace, so a comma is due.
        // Testing the size instead of the loop index keeps the commas right when the first
        // fragments are empty.
        text += (text.size() > 1 ? "," : "") + *part;
    }
    return text + "}";
}

// The pointer to member names the fragment to replace. For example, with(&Parts::id, "") leaves
// native_id out, while the other fragments keep their defaults.
Parts with(std::string Parts::*field, std::string value) {
    Parts p;
    p.*field = std::move(value);
    return p;
}

// Empty members give "counts":{}, which is accepted. That differs from dropping the fragment,
// which is refused.
std::string counts(const std::string& members) {
    return R"("counts":{)" + members + "}";
}

TEST(TokenUsage, Cases) {
    constexpr std::uint32_t kBad = PELKO_LINE_INVALID_FIELD;
    struct Row {
        const char* what;
        std::string text;
        std::uint32_t reason;
        // Empty means that has_reasoning must be 0. A count of 0 is a value of its own:
        // "reasoning":0 expects a present 0, but null expects an absent one.
        std::optional<std::uint64_t> reasoning = std::nullopt;
        // Also the value expected when counts has no input member, as in the row with empty
        // counts.
        std::uint64_t input = 0;
    };
    // One byte over the limit for a model; substr(1) gives the 256 bytes that still pass. The
    // native session is refused at 257 as well.
    const std::string long_text(257, 'm');
    // Days follow the Gregorian calendar: 2000 divides by 400 and has a 29 February, while 1900
    // divides by 100 only and has none. The form is fixed too, so 2024-4-01 is refused for its
    // missing zero. For counts, -0 reads as 0 and 2^64-1 is the largest value accepted.
    const Row rows[] = {
        {"every member", object(Parts{}), 0, 5, 10},
        {"counts {}", object(with(&Parts::counts, counts(""))), 0},
        {"no counts", object(with(&Parts::counts, "")), kBad},
        {"counts not an object", object(with(&Parts::counts, R"("counts":[])")), kBad},
        {"reasoning 0", object(with(&Parts::counts, counts(R"("reasoning":0)"))), 0, 0},
        {"reasoning null", object(with(&Parts::counts, counts(R"("reasoning":null)"))), 0},
        {"null input", object(with(&Parts::counts, counts(R"("input":null)"))), kBad},
        {"an empty day", object(with(&Parts::more, R"("day":"")")), 0, 5, 10},
        {"2024-02-29", object(with(&Parts::more, R"("day":"2024-02-29")")), 0, 5, 10},
        {"2000-02-29", object(with(&Parts::more, R"("day":"2000-02-29")")), 0, 5, 10},
        {"0000-12-31", object(with(&Parts::more, R"("day":"0000-12-31")")), 0, 5, 10},
        {"1900-02-29", object(with(&Parts::more, R"("day":"1900-02-29")")), kBad},
        {"2023-02-29", object(with(&Parts::more, R"("day":"2023-02-29")")), kBad},
        {"2024-13-01", object(with(&Parts::more, R"("day":"2024-13-01")")), kBad},
        {"2024-00-10", object(with(&Parts::more, R"("day":"2024-00-10")")), kBad},
        {"2024-04-31", object(with(&Parts::more, R"("day":"2024-04-31")")), kBad},
        {"2024-04-00", object(with(&Parts::more, R"("day":"2024-04-00")")), kBad},
        {"2024-4-01", object(with(&Parts::more, R"("day":"2024-4-01")")), kBad},
        {"2024/04/01", object(with(&Parts::more, R"("day":"2024/04/01")")), kBad},
        {"day as a number", object(with(&Parts::more, R"("day":20240401)")), kBad},
        {"an empty model", object(with(&Parts::more, R"("model":"")")), 0, 5, 10},
        {"a model of 256 bytes",
         object(with(&Parts::more, R"("model":")" + long_text.substr(1) + "\"")), 0, 5, 10},
        {"a model of 257 bytes", object(with(&Parts::more, R"("model":")" + long_text + "\"")),
         kBad},
        {"a model with a tab", object(with(&Parts::more, R"("model":"a\tb")")), kBad},
        {"a model with a newline", object(with(&Parts::more, R"("model":"a\nb")")), kBad},
        {"a model with DEL", object(with(&Parts::more, R"("model":"a\u007fb")")), kBad},
        {"an empty native id", object(with(&Parts::id, R"("native_id":"")")), kBad},
        {"no native id", object(with(&Parts::id, "")), kBad},
        {"a native session of 257 bytes",
         object(with(&Parts::session, R"("native_session":")" + long_text + "\"")), kBad},
        {"basis session_snapshot", object(with(&Parts::basis, R"("basis":"session_snapshot")")), 0,
         5, 10},
        {"basis turn", object(with(&Parts::basis, R"("basis":"turn")")), kBad},
        {"input -0", object(with(&Parts::counts, counts(R"("input":-0)"))), 0},
        {"input -1", object(with(&Parts::counts, counts(R"("input":-1)"))), kBad},
        {"input 1.5", object(with(&Parts::counts, counts(R"("input":1.5)"))), kBad},
        {"input 2^64-1", object(with(&Parts::counts, counts(R"("input":18446744073709551615)"))), 0,
         std::nullopt, UINT64_MAX},
        {"input 2^64", object(with(&Parts::counts, counts(R"("input":18446744073709551616)"))),
         kBad},
        {"input as text", object(with(&Parts::counts, counts(R"("input":"1")"))), kBad},
        {"an extra member", object(with(&Parts::more, R"("cost":null)")), kBad},
        {"an extra count", object(with(&Parts::counts, counts(R"("cached":1)"))), kBad},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ParsedJson parsed(row.text);
        // The text must be valid JSON first, or a refusal below would say nothing about the token
        // usage rules.
        ASSERT_EQ(parsed.error, 0u);
        // No initial value is given, so the check of usage.reason relies on the reader writing it
        // for refusals too.
        pelko_token_usage usage;
        EXPECT_EQ(pelko_projection_read_token_usage(&usage, parsed.root), row.reason);
        EXPECT_EQ(usage.reason, row.reason);
        // The values are compared only for accepted objects; a refusal is judged by its reason
        // alone.
        if (row.reason != 0)
            continue;
        EXPECT_EQ(usage.has_reasoning != 0, row.reasoning.has_value());
        if (row.reasoning.has_value()) {
            EXPECT_EQ(usage.reasoning, *row.reasoning);
        }
        EXPECT_EQ(usage.input, row.input);
    }
}

TEST(TokenUsage, KeepsItsTexts) {
    const ParsedJson parsed(object(with(&Parts::more, R"("model":"gpt","day":"2024-02-29")")));
    pelko_token_usage usage;
    ASSERT_EQ(pelko_projection_read_token_usage(&usage, parsed.root), 0u);
    EXPECT_EQ(textOf(usage.native_session), "sess-1");
    EXPECT_EQ(textOf(usage.native_id), "rec-1");
    EXPECT_EQ(textOf(usage.model), "gpt");
    EXPECT_EQ(textOf(usage.day), "2024-02-29");
    EXPECT_EQ(usage.basis, PELKO_TOKEN_BASIS_MESSAGE);
    EXPECT_EQ(usage.output, 20u);
    EXPECT_EQ(usage.cache_read, 3u);
    EXPECT_EQ(usage.cache_write, 4u);
    // No sum binds the counts: the total is kept as it came.
    EXPECT_EQ(usage.total, 1u);
}

TEST(TokenUsage, ARefusedObjectRefusesItsLine) {
    // Only the day is wrong here: 2023 is not a leap year. The second line has the same envelope
    // with a valid object, which ties the refusal to the token usage.
    const NormalizedLine normalized(
        R"({"version":1,"provider":"claude","kind":"message","token_usage":)" +
        object(with(&Parts::more, R"("day":"2023-02-29")")) + "}");
    EXPECT_EQ(normalized.event.reason, PELKO_LINE_INVALID_FIELD);
    const NormalizedLine accepted(R"({"version":1,"provider":"claude","kind":"message",)"
                                  R"("token_usage":)" +
                                  object(Parts{}) + "}");
    ASSERT_EQ(accepted.event.reason, 0);
    EXPECT_EQ(accepted.event.token_usage.input, 10u);
}

} // namespace

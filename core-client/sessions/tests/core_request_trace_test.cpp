#include "core-client/sessions/core_request_trace.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

Bytes bodyOf(const boost::json::value& value) {
    const std::string text = boost::json::serialize(value);
    return Bytes(text.begin(), text.end());
}

TEST(CoreRequestTraceTest, SeventeenRecordsKeepTheNewestSixteen) {
    CoreRequestTrace trace;
    trace.record("before", Uuid::random(), true);
    trace.complete(Uuid::random(), "Busy", {});
    EXPECT_TRUE(trace.snapshot().entries.empty()) << "nothing is kept before enable";
    EXPECT_FALSE(trace.focus());
    trace.enable();
    for (int i = 0; i < 17; ++i)
        trace.record("op" + std::to_string(i), Uuid::random(), false);
    const auto snapshot = trace.snapshot();
    ASSERT_EQ(snapshot.entries.size(), 16u);
    EXPECT_EQ(snapshot.entries.front().operation, "op1");
    EXPECT_EQ(snapshot.dropped, 1);
}

TEST(CoreRequestTraceTest, CorrelationsAreLowerCaseDigitsAndOnlyTheNewerMatchIsCompleted) {
    CoreRequestTrace trace;
    trace.enable();
    const Uuid id = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9");
    EXPECT_EQ(CoreRequestTrace::correlationText(id), "0a1b2c3d4e5f406182738495a6b7c8d9");
    trace.record("session.input", id, true);
    trace.record("session.input", id, true);
    trace.complete(id, "Busy", bodyOf({{"detail", {{"b", 1}, {"a", "x/y"}}}}));
    const auto entries = trace.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].error);
    EXPECT_EQ(entries[1].error, "Busy");
    EXPECT_EQ(entries[1].detail, R"({"a":"x\/y","b":1})") << "sorted keys";
    EXPECT_EQ(entries[1].correlation, "0a1b2c3d4e5f406182738495a6b7c8d9");
}

TEST(CoreRequestTraceTest, OnlyADetailObjectWithinTheBoundIsKept) {
    // {"a":"…"} is 8 bytes around its text: plain words, which the redaction leaves alone.
    auto sized = [](std::size_t bytes) {
        std::string words;
        while (words.size() < bytes - 8)
            words += "the host was busy ";
        words.resize(bytes - 8);
        return boost::json::value{{"detail", {{"a", words}}}};
    };
    struct Row {
        const char* why;
        std::string body;
        bool kept;
    };
    auto text = [](const boost::json::value& v) { return boost::json::serialize(v); };
    const std::vector<Row> rows = {
        {"a text", text({{"detail", "upstream failed"}}), false},
        {"a number", text({{"detail", 7}}), false},
        {"an array", text({{"detail", {1, 2}}}), false},
        {"no detail", text({{"error", "Busy"}}), false},
        {"not JSON", "{\"detail\":", false},
        {"not an object", text({1, 2}), false},
        {"2,049 bytes", text(sized(2049)), false},
        {"2,048 bytes", text(sized(2048)), true},
    };
    for (const auto& row : rows) {
        auto excerpt = CoreRequestTrace::detailExcerpt(
            ByteView(reinterpret_cast<const std::uint8_t*>(row.body.data()), row.body.size()));
        EXPECT_EQ(excerpt.has_value(), row.kept) << row.why;
        if (excerpt) {
            EXPECT_EQ(excerpt->size(), 2048u);
        }
    }

    // A later failure without a readable detail replaces the one kept.
    CoreRequestTrace trace;
    trace.enable();
    const Uuid id = Uuid::random();
    trace.record("session.list", id, false);
    trace.complete(id, "Busy", bodyOf(sized(100)));
    ASSERT_TRUE(trace.entries()[0].detail);
    trace.complete(id, "Gone", bodyOf({{"detail", "text"}}));
    EXPECT_EQ(trace.entries()[0].error, "Gone");
    EXPECT_FALSE(trace.entries()[0].detail);
}

TEST(CoreRequestTraceTest, SecretsInADetailAreRedactedBeforeItIsKept) {
    const std::string password = "correct-horse-battery-staple-42";
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJl";
    auto excerpt = CoreRequestTrace::detailExcerpt(bodyOf(
        {{"detail",
          {{"password", password}, {"header", "Authorization: Bearer " + token}, {"n", 1}}}}));
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->find(password), std::string::npos) << *excerpt;
    EXPECT_EQ(excerpt->find(token), std::string::npos) << *excerpt;
    EXPECT_NE(excerpt->find("\"n\":1"), std::string::npos) << *excerpt;
}

TEST(CoreRequestTraceTest, FocusPrefersAnErrorThenAMutationThenTheNewest) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    const Uuid c = Uuid::random();
    auto focusOf = [&](bool withA, bool withB) {
        CoreRequestTrace trace;
        trace.enable();
        if (withA)
            trace.record("A", a, true);
        if (withB) {
            trace.record("B", b, false);
            trace.complete(b, "Busy", {});
        }
        trace.record("C", c, false);
        auto focus = trace.focus();
        return focus ? focus->operation : std::string();
    };
    EXPECT_EQ(focusOf(true, true), "B");
    EXPECT_EQ(focusOf(true, false), "A");
    EXPECT_EQ(focusOf(false, false), "C");
}

} // namespace
} // namespace pelko

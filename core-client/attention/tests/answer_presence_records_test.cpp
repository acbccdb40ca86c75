/*
 * Checks the JSON form of answers, presence reports, presence answers and held contact messages.
 * Encoders are compared as whole serialised strings, so key order counts as well as content.
 * Decoders run over tables of inputs in which a row without an expected value must throw a
 * `JsonError`.
 */
#include "core-client/attention/attention_records.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Focus = CorePresenceReport::Focus;
using State = CorePresenceReport::State;

// Serialising gives compact text in insertion order, so a reordered key in an encoder makes these
// comparisons fail.
std::string encoded(const boost::json::object& object) {
    return boost::json::serialize(object);
}

TEST(AnswerRecordTest, SelectionsAreWrittenOnlyWhenPresentAndAnEmptyListIsKept) {
    EXPECT_EQ(encoded(LocalCoreAnswer{"q", "t", std::nullopt}.toJSON()),
              R"({"question":"q","text":"t"})");
    // An empty text and an empty selection list are both values in their own right and must not be
    // dropped like an absent list.
    EXPECT_EQ(encoded(LocalCoreAnswer{"q", "", std::vector<std::string>{}}.toJSON()),
              R"({"question":"q","text":"","selections":[]})");
    EXPECT_EQ(encoded(LocalCoreAnswer{"q", "t", std::vector<std::string>{"a", "b"}}.toJSON()),
              R"({"question":"q","text":"t","selections":["a","b"]})");
}

TEST(AnswerRecordTest, DecodingNeedsQuestionAndTextAndIgnoresOtherKeys) {
    // The second row shows that an empty list decodes to a present, empty value, distinct from the
    // none in the first row. The last two rows have every required key but a value of the wrong
    // type, which must fail and not be skipped.
    struct Row {
        const char* json;
        std::optional<LocalCoreAnswer> expected; // none: fails
    } rows[] = {
        {R"({"question":"q","text":"t"})", LocalCoreAnswer{"q", "t", std::nullopt}},
        {R"({"question":"q","text":"t","selections":[],"extra":1})",
         LocalCoreAnswer{"q", "t", std::vector<std::string>{}}},
        {R"({"question":"q"})", std::nullopt},
        {R"({"text":"t"})", std::nullopt},
        {R"({"question":"q","text":5})", std::nullopt},
        {R"({"question":"q","text":"t","selections":"a"})", std::nullopt},
    };
    for (const auto& row : rows) {
        // Names the failing row's input in the test output, since all rows share the same
        // assertions.
        SCOPED_TRACE(row.json);
        const auto value = json::parse(std::string_view(row.json));
        if (row.expected)
            EXPECT_EQ(LocalCoreAnswer::fromJSON(value), *row.expected);
        else
            EXPECT_THROW(LocalCoreAnswer::fromJSON(value), json::JsonError);
    }
}

TEST(PresenceReportTest, WritesTheFixedKeysInOrderAndOptionalOnesOnlyWhenPresent) {
    CorePresenceReport bare{State::idle,    true,         12,           false,
                            Focus::unknown, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(encoded(bare.toJSON()), R"({"state":"idle","foreground":true,"interaction_age_s":12,)"
                                      R"("alerts_allowed":false,"focus":"unknown"})");

    // Uses the largest 32-bit age and the largest 64-bit probe, so a detour through a signed type
    // or a double would change the digits. The companion bytes 00 and AB must give "00ab": the
    // leading zero is kept and the letters are lowercase.
    CorePresenceReport full{State::locked,     false,
                            4'294'967'295u,    true,
                            Focus::focused,    CoreDeviceKind::linux,
                            Bytes{0x00, 0xAB}, 18'446'744'073'709'551'615u};
    EXPECT_EQ(encoded(full.toJSON()),
              R"({"state":"locked","foreground":false,"interaction_age_s":4294967295,)"
              R"("alerts_allowed":true,"focus":"on","device_kind":"linux","companion":"00ab",)"
              R"("probe":18446744073709551615})");

    // Starts from the report without optional fields, so the companion key can only come from the
    // empty byte string set here. Present but empty is written as an empty text.
    CorePresenceReport empty = bare;
    empty.focus = Focus::unfocused;
    empty.companion = Bytes{};
    EXPECT_EQ(empty.toJSON().at("focus"), "off");
    EXPECT_EQ(empty.toJSON().at("companion"), "");
    EXPECT_NE(empty, bare);
}

TEST(PresenceAnswerTest, ReadsTheFlagAndLimitsFromTheReplysTopLevel) {
    // The list holds 30 and 90, so the row that uses it also checks that the choices keep their
    // order.
    const CoreNotificationLimits limits{60, {30, 90}, 30};
    struct Row {
        const char* why;
        const char* json;
        // A null flag reads as false, but a flag of text fails. Limits may be missing as a whole,
        // yet once the key is there a missing default or an array in place of the object fails the
        // entire answer.
        std::optional<CorePresenceAnswer> expected; // none: fails
    } rows[] = {
        {"only id and ok", R"({"id":"x","ok":true})", CorePresenceAnswer{false, std::nullopt}},
        {"in use", R"({"id":"x","ok":true,"using_now":true})",
         CorePresenceAnswer{true, std::nullopt}},
        {"null flag", R"({"using_now":null})", CorePresenceAnswer{false, std::nullopt}},
        {"a flag of text", R"({"using_now":"yes"})", std::nullopt},
        {"limits",
         R"({"using_now":false,"notification_limits":{"idle_threshold_s":60,)"
         R"("escalation_choices_s":[30,90],"escalation_default_s":30}})",
         CorePresenceAnswer{false, limits}},
        {"limits without a required key",
         R"({"notification_limits":{"idle_threshold_s":60,"escalation_choices_s":[30]}})",
         std::nullopt},
        {"limits of the wrong type", R"({"notification_limits":[]})", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto value = json::parse(std::string_view(row.json));
        if (row.expected)
            EXPECT_EQ(CorePresenceAnswer::fromJSON(value), *row.expected);
        else
            EXPECT_THROW(CorePresenceAnswer::fromJSON(value), json::JsonError);
    }
}

TEST(HeldContactMessageTest, OptionalTextsMayBeAbsentButTruncatedIsRequired) {
    // Ends in a comma so that each case can append its own last keys; "requested_agent" and
    // "confirm" are left out on purpose.
    const std::string base = R"("account":"a","name":"n","envelope":"e","direction":"in",)"
                             R"("verb":"ask","text_preview":"hi",)";
    const auto held = CoreHeldContactMessage::fromJSON(
        json::parse(std::string_view("{" + base + R"("truncated":true,"expires_ms":-1})")), "");
    EXPECT_EQ(held.requestedAgent, std::nullopt);
    EXPECT_EQ(held.confirm, std::nullopt);
    EXPECT_TRUE(held.truncated);
    // The expiry is signed, and a negative value is passed through as it stands.
    EXPECT_EQ(held.expiresMs, -1);
    // The only required key lacking here is "truncated", so the error can come from nothing else.
    EXPECT_THROW(CoreHeldContactMessage::fromJSON(
                     json::parse(std::string_view("{" + base + R"("expires_ms":5})")), ""),
                 json::JsonError);
}

} // namespace
} // namespace pelko

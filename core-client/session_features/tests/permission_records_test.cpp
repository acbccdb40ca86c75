#include "core-client/session_features/permission_records.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <memory>

namespace pelko {
namespace {

using Confirmation = CorePermissionMode::Confirmation;
using Risk = CorePermissionMode::Risk;

TEST(PermissionRecordsTest, AModeIsValidWhenItsTextsFitAndItsConfirmationFitsItsRisk) {
    struct Row {
        std::string id;
        std::string label;
        std::size_t detail;
        Risk risk;
        std::optional<Confirmation> confirmation;
        bool valid;
    } rows[] = {
        {"ask", "Ask", 0, Risk::normal, std::nullopt, true},
        {"ask", "Ask", 0, Risk::normal, Confirmation::simple, false},
        {"ask", "Ask", 0, Risk::normal, Confirmation::named, false},
        {"auto", "Auto", 0, Risk::elevated, std::nullopt, false},
        {"auto", "Auto", 0, Risk::elevated, Confirmation::simple, true},
        {"auto", "Auto", 0, Risk::elevated, Confirmation::named, true},
        {"yolo", "Bypass", 0, Risk::bypass, std::nullopt, false},
        {"yolo", "Bypass", 0, Risk::bypass, Confirmation::simple, false},
        {"yolo", "Bypass", 0, Risk::bypass, Confirmation::named, true},
        {"", "Ask", 0, Risk::normal, std::nullopt, false},
        {std::string(64, 'i'), std::string(64, 'l'), 256, Risk::normal, std::nullopt, true},
        {std::string(65, 'i'), "Ask", 0, Risk::normal, std::nullopt, false},
        {"ask", "", 0, Risk::normal, std::nullopt, false},
        {"ask", std::string(65, 'l'), 0, Risk::normal, std::nullopt, false},
        {"ask", "Ask", 257, Risk::normal, std::nullopt, false},
    };
    for (const auto& row : rows) {
        CorePermissionMode mode{row.id,   row.label,        std::string(row.detail, 'd'),
                                row.risk, row.confirmation, false};
        EXPECT_EQ(mode.isValid(), row.valid) << row.id << " " << row.label.size();
        mode.switchable = true;
        EXPECT_EQ(mode.isValid(), row.valid) << "switchable takes no part";
    }
}

TEST(PermissionRecordsTest, AModeCodesItsConfirmationOnlyWhenPresent) {
    boost::json::object o{{"id", "auto"},       {"label", "Auto"},         {"detail", "Edits"},
                          {"risk", "elevated"}, {"confirmation", "named"}, {"switchable", false}};
    auto mode = CorePermissionMode::fromJSON(o, "mode");
    EXPECT_EQ(mode.confirmation, Confirmation::named);
    EXPECT_EQ(mode.toJSON(), o);
    o.erase("confirmation");
    EXPECT_EQ(CorePermissionMode::fromJSON(o, "mode").toJSON(), o);
    for (const char* key : {"id", "label", "detail", "risk", "switchable"}) {
        auto missing = o;
        missing.erase(key);
        EXPECT_ANY_THROW(CorePermissionMode::fromJSON(missing, "mode")) << key;
    }
    o["confirmation"] = "Named";
    EXPECT_ANY_THROW(CorePermissionMode::fromJSON(o, "mode"));
}

TEST(PermissionRecordsTest, AChallengeHasAThirtyTwoByteTokenAndBoundedTexts) {
    struct Row {
        std::size_t challenge, phrase, mode;
        bool valid;
    } rows[] = {
        {32, 1, 1, true},  {32, 192, 64, true}, {31, 10, 4, false}, {33, 10, 4, false},
        {32, 0, 4, false}, {32, 193, 4, false}, {32, 10, 0, false}, {32, 10, 65, false},
    };
    for (const auto& row : rows) {
        CorePermissionChallenge c{std::string(row.challenge, 'c'), std::string(row.phrase, 'p'),
                                  std::string(row.mode, 'm')};
        EXPECT_EQ(c.isValid(), row.valid) << row.challenge << "/" << row.phrase << "/" << row.mode;
    }
    boost::json::object o{{"challenge", "c"}, {"phrase", "p"}, {"mode", "m"}};
    EXPECT_EQ(CorePermissionChallenge::fromJSON(o, "c").toJSON(), o);
    o.erase("mode");
    EXPECT_ANY_THROW(CorePermissionChallenge::fromJSON(o, "c"));
}

TEST(PermissionRecordsTest, EveryRefusalCodeHasItsKeyAndTextAndNoOtherCodeHasOne) {
    struct Row {
        std::string_view code, key, text;
    };
    // clang-format off
    const Row rows[] = {
        {"PermissionConfirmationRequired", "g.eba953bcba37984ce3db", "This mode needs your confirmation first. Nothing was changed."},
        {"PermissionConfirmationExpired", "g.cb093ab989a4cbddeb37", "That confirmation was already used or has expired. Confirm again; nothing was changed."},
        {"PermissionConfirmationNotNeeded", "g.1493d2d1a4b23a07c09c", "This mode doesn't need a confirmation."},
        {"PermissionSwitchPending", "g.1bf4a7e5b36e388af520", "The agent hasn't answered the last switch yet. Try again once it has."},
        {"PermissionModeStartOnly", "g.c66527b0820a42425cb1", "The agent can only start in this mode. Start a new session to use it."},
        {"PermissionModeUnchanged", "g.4db1f5605d93f0c2affd", "The session already runs in this mode."},
        {"UnsupportedPermissionMode", "g.6735497d07d96201e208", "This agent doesn't offer that mode on this computer."},
        {"PermissionProvenanceUnknown", "g.f82b9c14ce10baa74e43", "This saved session's original permission policy can't be verified. Its history is kept; start a new session with an explicit permission mode."},
        {"PermissionSwitchNeedsResume", "g.0be3b203c8a547ece1b7", "This session started sub-agents, which keep the mode they started in. Stop and resume the session, then switch before it starts another."},
        {"PermissionSwitchSubagentsRunning", "g.66083f3c24c27e5c97d8", "This agent’s sub-agents are still working. Switch the mode when they are done."},
        {"PermissionSwitchTurnRunning", "g.61ab54182181c22939da", "This agent is working. Switch the mode when its turn ends, or interrupt it first."},
    };
    // clang-format on
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const auto& row : rows) {
        const auto refusal = CorePermissionMode::refusal(row.code);
        ASSERT_TRUE(refusal.has_value()) << row.code;
        EXPECT_EQ(refusal->key, row.key) << row.code;
        EXPECT_EQ(refusal->english, row.text) << row.code;
        EXPECT_EQ(platform::localized(*refusal), row.text) << row.code;
        table->set(std::string(row.key), "translated " + std::string(row.code));
    }
    // The sentences are looked up by their keys.
    const platform::ScopedStringsTable scoped(table);
    for (const auto& row : rows)
        EXPECT_EQ(platform::localized(*CorePermissionMode::refusal(row.code)),
                  "translated " + std::string(row.code));
    for (std::string_view code : {"permissionModeUnchanged", "PermissionModeUnchanged ", "",
                                  "OwnerProofRequired", "PermissionDenied"})
        EXPECT_FALSE(CorePermissionMode::refusal(code).has_value()) << code;
}

} // namespace
} // namespace pelko

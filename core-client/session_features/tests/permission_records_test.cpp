#include "core-client/session_features/permission_records.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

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

} // namespace
} // namespace pelko

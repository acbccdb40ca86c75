/*
 * Checks the small value types of the voice code: how status numbers become CoreVoicePolicyError
 * cases, how raw numbers and names become enum values, and how candidates and service session IDs
 * compare and are coded. Conversions share one rule: a number outside its table is an invalid
 * error and isn't mapped to some neighbouring value. Error texts are checked twice, first in
 * English and then with a strings table in place, and that order matters.
 */
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/platform/strings_table.h"
#include "core/voice/voice_policy_error.h"
#include "core/voice/voice_proposal.h"
#include "core/voice/voice_service_session_id.h"

#include <gtest/gtest.h>
#include <memory>

namespace pelko {
namespace {

using VoiceRecordsCase = CoreVoicePolicyError::Case;

// Used for statuses that must throw. If nothing is thrown the failure is recorded first, so the
// value returned afterwards can't hide it, even in rows where invalid is the expected case.
VoiceRecordsCase thrownCase(pelko_status status) {
    try {
        CoreVoicePolicyError::check(status);
    } catch (const CoreVoicePolicyError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "status " << status << " did not throw";
    return VoiceRecordsCase::invalid;
}

// PELKO_OK is the one status here that passes without an error. Several statuses share a case: 2
// and 6 are both limit. Numbers with no case of their own, such as 19 or 0xFFFFFFFF, fall back to
// invalid.
TEST(CoreVoicePolicyErrorTest, StatusesAndTexts) {
    EXPECT_NO_THROW(CoreVoicePolicyError::check(PELKO_OK));
    const struct {
        pelko_status status;
        VoiceRecordsCase expected;
    } rows[] = {
        {1, VoiceRecordsCase::invalid},     {2, VoiceRecordsCase::limit},
        {3, VoiceRecordsCase::invalid},     {4, VoiceRecordsCase::invalid},
        {5, VoiceRecordsCase::invalid},     {6, VoiceRecordsCase::limit},
        {7, VoiceRecordsCase::unavailable}, {8, VoiceRecordsCase::invalid},
        {9, VoiceRecordsCase::invalid},     {10, VoiceRecordsCase::invalid},
        {11, VoiceRecordsCase::invalid},    {12, VoiceRecordsCase::invalid},
        {13, VoiceRecordsCase::clarify},    {14, VoiceRecordsCase::ambiguous},
        {15, VoiceRecordsCase::expired},    {16, VoiceRecordsCase::changedContext},
        {17, VoiceRecordsCase::permission}, {18, VoiceRecordsCase::stale},
        {19, VoiceRecordsCase::invalid},    {0xFFFFFFFF, VoiceRecordsCase::invalid},
    };
    for (const auto& row : rows)
        EXPECT_EQ(thrownCase(row.status), row.expected) << row.status;

    const struct {
        VoiceRecordsCase c;
        std::string_view key, english;
    } texts[] = {
        {VoiceRecordsCase::invalid, "g.6759f9592a821a564c9e",
         "This voice request is invalid. Nothing was sent."},
        {VoiceRecordsCase::unavailable, "g.58d4626d6490e7679c1a",
         "The voice request is no longer available."},
        {VoiceRecordsCase::clarify, "g.2a47a261632554fe4419", "Say which agent you mean."},
        {VoiceRecordsCase::ambiguous, "g.c8a65f6d0e41eb7b2dc6",
         "More than one agent matches. Choose the agent and try again."},
        {VoiceRecordsCase::expired, "g.4107ae5271b4750fbc0b",
         "This review expired. Prepare a new request."},
        {VoiceRecordsCase::changedContext, "g.2bcf78f395fcf1343a04",
         "The agent's question or approval changed. Review the current request."},
        {VoiceRecordsCase::permission, "g.0b1ae50f1da1c1d67c83",
         "This action requires confirmation on this device."},
        {VoiceRecordsCase::stale, "g.2c032cd407892c6dce67",
         "This review was replaced or already handled. Check its saved receipt."},
        {VoiceRecordsCase::limit, "g.401b0d77788c04b150d7",
         "This voice request exceeds the session's limit."},
    };
    auto table = std::make_shared<platform::MemoryStringsTable>();
    // The English texts have to be read before the table is put in place. The same loop fills the
    // table, giving each key a replacement that contains the key, so a text fetched under the
    // wrong key would show.
    for (const auto& row : texts) {
        EXPECT_EQ(CoreVoicePolicyError(row.c).description(), row.english) << row.key;
        table->set(std::string(row.key), "localized " + std::string(row.key));
    }
    // From here to the end of the test, descriptions come from the table. It covers the nine keys,
    // so no English text should be left.
    platform::ScopedStringsTable scoped(table);
    for (const auto& row : texts) {
        EXPECT_EQ(CoreVoicePolicyError(row.c).description(), "localized " + std::string(row.key));
    }
}

TEST(CoreVoiceRecordsTest, RawValuesOutsideTheirTablesAreInvalid) {
    // True if the conversion threw the invalid case. Another case or no exception at all both give
    // false, so either makes the EXPECT_TRUE fail.
    auto invalid = [](auto convert, std::uint32_t raw) {
        try {
            convert(raw);
        } catch (const CoreVoicePolicyError& error) {
            return error.errorCase() == VoiceRecordsCase::invalid;
        }
        return false;
    };
    // Each number is one past the end of its table, and the checks further down use the last valid
    // one: 8 is refused as a tool and 7 is cancel. A value added to an enum moves both.
    EXPECT_TRUE(invalid(voiceToolFromRaw, 8));
    EXPECT_TRUE(invalid(CoreVoiceProposal::stageFromRaw, 4));
    EXPECT_TRUE(invalid(voiceCommandStateFromRaw, 6));
    EXPECT_TRUE(invalid(voiceDecisionFromRaw, 5));
    EXPECT_TRUE(invalid(voiceStopKindFromRaw, 3));
    EXPECT_TRUE(invalid(voiceActionFromRaw, 3));
    EXPECT_EQ(voiceToolFromRaw(7), CoreVoiceTool::cancel);
    EXPECT_EQ(CoreVoiceProposal::stageFromRaw(3), CoreVoiceProposal::Stage::cancelled);
    EXPECT_EQ(voiceCommandStateFromRaw(5), CoreCommand::State::uncertain);
    EXPECT_EQ(voiceDecisionFromRaw(4), CoreVoiceDecisionKind::alwaysAllowHere);
    EXPECT_EQ(voiceStopKindFromRaw(2), CoreVoiceStopKind::stop);
    EXPECT_EQ(voiceActionFromRaw(2), CoreVoiceAction::receiptOnly);
}

// The names stand in the order of the raw values, so the index serves as number, position and name
// at once. Inserting a tool in the middle would shift the numbers after it.
TEST(CoreVoiceRecordsTest, Tools) {
    const char* names[] = {"list_sessions", "read_agent", "history", "send",
                           "start",         "stop",       "answer",  "cancel"};
    // An ASSERT, because the loop below indexes the list up to 7 and must not run if it is
    // shorter.
    ASSERT_EQ(kCoreVoiceToolAllCases.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        auto tool = kCoreVoiceToolAllCases[i];
        EXPECT_EQ(static_cast<std::uint32_t>(tool), i);
        EXPECT_EQ(voiceToolName(tool), names[i]);
        EXPECT_EQ(voiceToolNamed(names[i]), tool);
        // The first three tools, list_sessions, read_agent and history, just read. From send on,
        // at index 3, a tool counts as more than reading.
        EXPECT_EQ(voiceToolReadsOnly(tool), i <= 2) << names[i];
    }
    // Names are matched with their exact case, and an unknown name gives an empty optional where
    // an unknown number throws.
    EXPECT_EQ(voiceToolNamed("List_sessions"), std::nullopt);
}

// The two candidates start out different in the host alone, become equal when it is corrected and
// differ again by the reference. A comparison that skipped either field would fail at one of these
// steps.
TEST(CoreVoiceRecordsTest, CandidatesCompareEveryField) {
    CoreSessionTarget target(CoreIdentity(std::array<std::uint8_t, 16>{1}),
                             CoreIdentity(std::array<std::uint8_t, 16>{2}),
                             CoreIdentity(std::array<std::uint8_t, 16>{3}));
    CoreVoiceCandidate a(target, "a1", {"Ada", "app", "mac"});
    CoreVoiceCandidate b(target, "a1", {"Ada", "app", "mini"});
    EXPECT_NE(a, b);
    b.identity.host = "mac";
    EXPECT_EQ(a, b);
    b.reference = "a2";
    EXPECT_NE(a, b);
}

// The ID is 64 lower-case hex digits. make answers a bad text with an empty optional, while
// fromJSON throws a JsonError; both have to refuse the same texts.
TEST(CoreVoiceServiceSessionIDTest, FormAndCoding) {
    const std::string valid(64, 'a');
    auto id = CoreVoiceServiceSessionID::make(valid);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(json::write(id->toJSON()), R"({"rawValue":")" + valid + R"("})");
    auto back = CoreVoiceServiceSessionID::fromJSON(id->toJSON(), "id");
    EXPECT_EQ(back, *id);

    // One digit short, one too many, upper case, a letter past f, a dash and an empty text. Upper
    // case is refused here and isn't folded to lower case.
    const std::string refused[] = {std::string(63, 'a'),       std::string(65, 'a'),
                                   std::string(64, 'A'),       std::string(63, 'a') + "g",
                                   std::string(63, 'a') + "-", ""};
    for (const auto& text : refused) {
        EXPECT_FALSE(CoreVoiceServiceSessionID::make(text).has_value()) << text;
        boost::json::object coded;
        coded["rawValue"] = text;
        try {
            CoreVoiceServiceSessionID::fromJSON(coded, "id");
            // Reached when fromJSON accepted the text. Without this line a missing exception would
            // pass unnoticed, as the checks in the catch block would never run.
            ADD_FAILURE() << text;
        } catch (const json::JsonError& error) {
            EXPECT_EQ(error.errorCase(), json::JsonErrorCase::invalidValue);
            EXPECT_EQ(error.detail(), "Invalid voice service identifier");
            // The path is the caller's "id" with the member's name added, so the error points to
            // the exact place in a larger document.
            EXPECT_EQ(error.path(), "id.rawValue");
        }
    }
    // The identifier is an object, never a bare string.
    EXPECT_THROW(CoreVoiceServiceSessionID::fromJSON(boost::json::value(valid), "id"),
                 json::JsonError);
}

} // namespace
} // namespace pelko

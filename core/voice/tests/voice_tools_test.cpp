#include "core/base/testing/error_case.h"
#include "core/voice/request_review.h"
#include "core/voice/voice_attention.h"
#include "core/voice/voice_policy_error.h"
#include "core/voice/voice_tools.h"
#include "native/testing/voice_answers_builder.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace pelko {
namespace {

using VoiceToolsCase = CoreVoicePolicyError::Case;

template <class Body> std::optional<VoiceToolsCase> errorOf(Body&& body) {
    return test_support::errorCaseOf<CoreVoicePolicyError>(std::forward<Body>(body));
}

TEST(CoreVoiceToolsTest, DefinitionsAreTheCoresListUnchanged) {
    const Bytes list = coreVoiceToolDefinitions();
    EXPECT_EQ(list.size(), 6253u);
    EXPECT_EQ(std::string(list.begin(), list.begin() + 44),
              "[\n{\"type\":\"function\",\"name\":\"list_sessions\",");
}

TEST(CoreVoiceToolsTest, AnInvocationCarriesEveryFieldAndTheArgumentsUnchanged) {
    const std::string start = R"({"computer":"C1","project":"web","name":"Reviewer",)"
                              R"("prompt":"token ghp_abcdefghijklmnopqrstuvwxyz0123456789",)"
                              R"("model":"m","effort":"high","provider_id":"p","variant":"v"})";
    const auto call = coreVoiceInvocation("start", asBytes(start));
    EXPECT_EQ(call.tool, CoreVoiceTool::start);
    EXPECT_FALSE(call.isRead);
    EXPECT_EQ(call.project, "web");
    EXPECT_EQ(call.name, "Reviewer");
    EXPECT_EQ(call.model, "m");
    EXPECT_EQ(call.effort, "high");
    EXPECT_EQ(call.providerID, "p");
    EXPECT_EQ(call.variant, "v");
    EXPECT_EQ(call.computer, "C1");
    EXPECT_EQ(call.arguments, toBytes(start));
    EXPECT_TRUE(call.secret);

    const auto answer = coreVoiceInvocation(
        "answer", asBytes(R"({"agent":"","answers":[{"question":"k","text":"\u00e9",)"
                          R"("selections":null}]})"));
    EXPECT_EQ(answer.decision, CoreVoiceDecisionKind::answers);
    EXPECT_EQ(toString(answer.answers),
              "[{\"question\":\"k\",\"text\":\"\xc3\xa9\",\"selections\":null}]");
    const auto cancel = coreVoiceInvocation("cancel", asBytes(R"({"task":"Q0000ABCD"})"));
    EXPECT_EQ(cancel.queuedTask, "Q0000ABCD");
    EXPECT_EQ(coreVoiceInvocation("list_sessions", asBytes("{}")).isRead, true);
}

TEST(CoreVoiceToolsTest, RefusalsAreInvalidHoweverLargeTheCall) {
    EXPECT_EQ(errorOf([] { coreVoiceInvocation("sends", asBytes(R"({})")); }),
              VoiceToolsCase::invalid);
    EXPECT_EQ(errorOf([] { coreVoiceInvocation("send", asBytes(R"({"agent":"S1"})")); }),
              VoiceToolsCase::invalid);
    // Eight thousand values in one array are no answers, however many value nodes they take.
    std::string many = R"({"agent":"","answers":[)";
    while (many.size() < 16000)
        many += "1,";
    many.back() = ']';
    many += "}";
    EXPECT_EQ(errorOf([&] { coreVoiceInvocation("answer", asBytes(many)); }),
              VoiceToolsCase::invalid);
}

TEST(CoreVoiceToolsTest, TheLargestAnswersTheListAllowsAreRead) {
    for (const auto form : {test_support::VoiceLabels::plain, test_support::VoiceLabels::escaped}) {
        const auto call = test_support::voiceAnswersCall(32, 32, form);
        const auto answer = coreVoiceInvocation("answer", asBytes(call.arguments));
        EXPECT_EQ(answer.decision, CoreVoiceDecisionKind::answers);
        EXPECT_EQ(toString(answer.answers), call.rewritten);
    }
}

TEST(CoreVoiceToolsTest, NativeViewsAndRecordsConvertOnlyInsideTheirTables) {
    const std::uint8_t byte = 7;
    EXPECT_TRUE(coreVoiceData({&byte, 0}).empty());
    EXPECT_EQ(errorOf([] { coreVoiceData({nullptr, 3}); }), VoiceToolsCase::invalid);

    pelko_voice_proposal record{};
    std::memset(record.target.host, 1, 16);
    record.tool = 7;
    record.stage = 3;
    record.state = 5;
    record.expires_ms = 99;
    record.total = 4;
    const auto p = coreVoiceProposal(record);
    EXPECT_EQ(p.tool, CoreVoiceTool::cancel);
    EXPECT_EQ(p.stage, CoreVoiceProposal::Stage::cancelled);
    EXPECT_EQ(p.state, CoreCommand::State::uncertain);
    EXPECT_EQ(p.expiresMilliseconds, 99u);
    EXPECT_EQ(p.digest.size(), 32u);
    for (auto change : {+[](pelko_voice_proposal& r) { r.tool = 8; },
                        +[](pelko_voice_proposal& r) { r.stage = 4; },
                        +[](pelko_voice_proposal& r) { r.state = 6; }}) {
        auto bad = record;
        change(bad);
        EXPECT_EQ(errorOf([&] { coreVoiceProposal(bad); }), VoiceToolsCase::invalid);
    }
}

TEST(CoreVoiceToolsTest, ReferencesAndTextChecksComeFromTheCore) {
    CoreSessionTarget target;
    target.host.bytes.fill(1);
    const std::string reference = coreVoiceReference(target);
    EXPECT_EQ(reference.size(), 9u);
    EXPECT_EQ(reference[0], 'S');
    EXPECT_EQ(reference.find_first_not_of("0123456789abcdef", 1), std::string::npos);
    EXPECT_TRUE(CoreVoiceAttention::mentions("Codex finished", "codex", "",
                                             CoreVoiceAttention::Kind::finished));
    EXPECT_FALSE(CoreVoiceAttention::mentions("Codex finished", "codex", "",
                                              CoreVoiceAttention::Kind::approval));
    EXPECT_TRUE(CoreVoiceAttention::sameFolder("/a/Web", "web"));
    EXPECT_FALSE(CoreVoiceAttention::sameFolder("/a/Web/", "web"));
}

TEST(CoreVoiceToolsDeathTest, TheBindingsStopTheProgramOffTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"coreVoiceToolDefinitions", [] { coreVoiceToolDefinitions(); }},
        {"coreVoiceInvocation", [] { coreVoiceInvocation("cancel", asBytes(R"({"task":null})")); }},
        {"coreVoiceData",
         [] {
             coreVoiceData({nullptr, 0});
         }},
        {"coreVoiceProposal", [] { coreVoiceProposal(pelko_voice_proposal{}); }},
        {"checkDecision",
         [] {
             CoreRequestReview::checkDecision(asBytes("{}"), "codex", CoreSessionTarget(), "id",
                                              asBytes("{}"));
         }},
        {"pending",
         [] { CoreVoiceQuestion::pending("codex", CoreSessionTarget(), "id", asBytes("{}")); }},
    };
    for (const auto& c : calls) {
        EXPECT_DEATH(
            {
                std::thread other(c.call);
                other.join();
            },
            std::string(c.name) + ".*ran off the main executor");
    }
}

} // namespace
} // namespace pelko

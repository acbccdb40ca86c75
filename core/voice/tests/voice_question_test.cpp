/*
 * Checks how questions and approvals from an agent are read, reviewed and decided. Input passes as
 * bytes into CoreVoiceQuestion or CoreRequestReview, and the outcome is compared with
 * kDatabaseQuestion, a review value or the case of a thrown CoreVoicePolicyError. parse answers a
 * refusal with an empty list, while fromNative, pending, make and checkDecision throw, and
 * thrownCase turns that into a value that tables can hold. The final tests take scratch memory
 * after earlier use and expect it to be zero, so that text from one call can't show up in the
 * next.
 */
#include "core/voice/request_review.h"
#include "core/voice/voice_policy_error.h"
#include "core/voice/voice_question.h"
#include "native/testing/status_reply_builder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using VoiceQuestionCase = CoreVoicePolicyError::Case;
using test_support::decisionCommand;
using test_support::JsonMembers;
using test_support::StatusReplyBuilder;

const CoreSessionTarget kVoiceQuestionTarget(StatusReplyBuilder::target());
const std::string kID = StatusReplyBuilder::kRequestID;

// Several calls pass a temporary string through here. That works because the temporary lives until
// the end of the full expression, which contains the whole call that reads the bytes.
ByteView bytesOf(const std::string& text) {
    return asBytes(text);
}

// An empty optional means that nothing was thrown, so a table can use {} for success. Exceptions
// of another type aren't caught and reach the test framework as a failure.
template <typename Body> std::optional<VoiceQuestionCase> thrownCase(Body body) {
    try {
        body();
    } catch (const CoreVoicePolicyError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// The question expected from realisticQuestionInput(0). Key and title are the same text because
// the claude form answers by the question's wording; the codex test replaces the key and turns
// custom off.
const CoreVoiceQuestion kDatabaseQuestion{
    "Which database should the migration target?",
    "Which database should the migration target?",
    "Database",
    false,
    false,
    true,
    16384,
    {{"SQLite", "Keep the local file"}, {"Postgres", "Use the shared server"}}};

// Names must match to the letter: a capital, a trailing space or an empty name gives no code. The
// codes 0 to 3 are the numbers that the test builders take, so question(2) further down is a codex
// question.
TEST(CoreVoiceQuestionTest, ProviderCodesAreExactNames) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"claude", 0},  {"acp", 1},      {"codex", 2}, {"opencode", 3},
        {"Claude", {}}, {"claude ", {}}, {"", {}},     {"gemini", {}},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(CoreVoiceQuestion::providerCode(name), code) << name;
}

// parse reports a refusal as an empty list and doesn't throw, so a caller can't tell an oversized
// input from a broken one or from a provider without questions.
TEST(CoreVoiceQuestionTest, ParseCopiesEveryFieldAndAnswersRefusalsWithNothing) {
    const std::string claude = test_support::realisticQuestionInput(0);
    EXPECT_EQ(CoreVoiceQuestion::parse("claude", bytesOf(claude)),
              std::vector<CoreVoiceQuestion>{kDatabaseQuestion});
    CoreVoiceQuestion codex = kDatabaseQuestion;
    codex.answerKey = "db_choice";
    codex.custom = false;
    EXPECT_EQ(CoreVoiceQuestion::parse("codex", bytesOf(test_support::realisticQuestionInput(2))),
              std::vector<CoreVoiceQuestion>{codex});
    std::string padded = claude;
    // Spaces after the JSON keep it well formed, so the size, one byte over the maximum, is the
    // one thing wrong with this input.
    padded.resize(PELKO_QUESTION_MAX_INPUT + 1, ' ');
    const std::pair<std::string_view, std::string> refused[] = {
        {"acp", claude}, {"Claude", claude}, {"claude", padded}, {"claude", "{\"questions\":"},
        {"claude", ""},
    };
    for (const auto& [provider, input] : refused)
        EXPECT_TRUE(CoreVoiceQuestion::parse(provider, bytesOf(input)).empty()) << provider;
}

// Starts from a record that is accepted and changes one field at a time; any single value out of
// range must make the whole record invalid.
TEST(CoreVoiceQuestionTest, NativeRecordsOutsideTheLimitsAreInvalid) {
    // Lengths one byte above 4,096, 16,384 and 256. The last string ends in 0xFF, a byte that
    // can't occur in UTF-8.
    static const std::string label(4097, 'l');
    static const std::string key(16385, 'k');
    static const std::string header(257, 'h');
    static const std::string notUTF8 = "a\xff";
    // The result points into the string and doesn't own it, so the string has to outlive the
    // record. The static strings above meet that.
    const auto view = [](const std::string& s) {
        return pelko_native_bytes{reinterpret_cast<const std::uint8_t*>(s.data()),
                                  static_cast<ptrdiff_t>(s.size())};
    };
    static const std::string ok = "ok";
    // There are really 33 entries, so the record that claims 33 options is refused for its count
    // and not for pointing past the array. The good record uses the first two of them.
    pelko_voice_question_option options[33];
    for (auto& option : options)
        option = {view(ok), {nullptr, 0}};
    // A null pointer with length 0 is a valid empty text, as in the header here. The later change
    // to a null pointer with length 3 is refused.
    const pelko_voice_question good{view(ok), view(ok), {nullptr, 0}, 1, 0, 1, 77, options, 2};
    const CoreVoiceQuestion read = CoreVoiceQuestion::fromNative(good);
    EXPECT_TRUE(read.secret);
    EXPECT_TRUE(read.custom);
    EXPECT_EQ(read.maxTextBytes, 77u); // copied as it is
    EXPECT_EQ(read.options.size(), 2u);

    const std::function<void(pelko_voice_question&)> changes[] = {
        [](auto& q) { q.option_count = 33; },
        [](auto& q) { q.options = nullptr; },
        [](auto& q) { q.secret = 2; },
        [](auto& q) { q.multiple = 7; },
        [](auto& q) { q.custom = 2; },
        [&](auto& q) { q.answer_key = view(key); },
        [&](auto& q) { q.title = view(key); },
        [&](auto& q) { q.header = view(header); },
        [&](auto& q) { q.title = view(notUTF8); },
        [](auto& q) {
            q.header = {nullptr, 3};
        },
        [&](auto& q) {
            // Static because the record keeps a pointer to this array after the lambda has
            // returned; a plain local would be gone by the time fromNative reads it.
            static pelko_voice_question_option wide[1];
            wide[0] = {view(label), {nullptr, 0}};
            q.options = wide;
            q.option_count = 1;
        },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Works on a copy, so that one change doesn't carry over into the next.
        pelko_voice_question changed = good;
        changes[i](changed);
        EXPECT_EQ(thrownCase([&] { CoreVoiceQuestion::fromNative(changed); }),
                  VoiceQuestionCase::invalid)
            << "change " << i;
    }
}

// A status reply with an approval is no error here: it gives an empty list. Errors are kept for a
// reply that is refused, names another provider, has changed in the meantime or is too large.
TEST(CoreVoiceQuestionTest, PendingQuestionsOfAStatusReply) {
    const std::string reply = StatusReplyBuilder::question(0).json();
    EXPECT_EQ(CoreVoiceQuestion::pending("claude", kVoiceQuestionTarget, kID, bytesOf(reply)),
              std::vector<CoreVoiceQuestion>{kDatabaseQuestion});
    EXPECT_TRUE(CoreVoiceQuestion::pending("opencode", kVoiceQuestionTarget, kID,
                                           bytesOf(StatusReplyBuilder::approval(3).json()))
                    .empty());
    const struct {
        const char* name;
        std::string provider;
        std::function<void(StatusReplyBuilder&)> change;
        VoiceQuestionCase error;
    } cases[] = {
        {"ok false", "claude", [](auto& b) { b.top.set("ok", "false"); },
         VoiceQuestionCase::invalid},
        {"another provider", "claude", [](auto& b) { b.top.set("provider", "\"codex\""); },
         VoiceQuestionCase::unavailable},
        {"answered", "claude", [](auto& b) { b.request().set("state", "\"answered\""); },
         VoiceQuestionCase::changedContext},
        {"a name without a code", "Claude", [](auto&) {}, VoiceQuestionCase::invalid},
        {"a reply over 2 MiB", "claude",
         [](auto& b) { b.top.set("log", "\"" + std::string(PELKO_REVIEW_MAX_REPLY, 'l') + "\""); },
         VoiceQuestionCase::limit},
    };
    for (const auto& c : cases) {
        StatusReplyBuilder b = StatusReplyBuilder::question(0);
        c.change(b);
        // Named instead of built inside the lambda, so the text stays alive while pending reads it
        // and while the result is compared.
        const std::string changed = b.json();
        EXPECT_EQ(thrownCase([&] {
                      CoreVoiceQuestion::pending(c.provider, kVoiceQuestionTarget, kID,
                                                 bytesOf(changed));
                  }),
                  c.error)
            << c.name;
    }
}

// The flag after the ID selects the kind: true reads the input as questions, false as an approval.
// A review of a question can't be approved, so canApprove is false there.
TEST(CoreRequestReviewTest, ReviewsFromTheRequestsParts) {
    EXPECT_EQ(CoreRequestReview::make("claude", kVoiceQuestionTarget, kID, true,
                                      bytesOf(test_support::realisticQuestionInput(0))),
              (CoreRequestReview{false, {kDatabaseQuestion}}));
    // An approval without enough to show isn't an error; the review comes back with canApprove
    // false. What counts depends on the provider: for claude a tool name is enough, while codex
    // input marked as incomplete isn't.
    const struct {
        std::uint32_t code;
        std::string input;
        bool canApprove;
    } approvals[] = {
        {0, "{}", false},
        {0, R"({"tool_name":"Bash"})", true},
        {2, R"({"pelkoReview":{"complete":false}})", false},
        {2, test_support::realisticApprovalInput(2), true},
        {3, R"({"patterns":[]})", false},
        {3, test_support::realisticApprovalInput(3), true},
        {1, R"({"toolCall":{"rawInput":{},"content":[]}})", false},
        {1, test_support::realisticApprovalInput(1), true},
    };
    for (const auto& c : approvals) {
        const CoreRequestReview review =
            CoreRequestReview::make(test_support::agentProviderName(c.code), kVoiceQuestionTarget,
                                    kID, false, bytesOf(c.input));
        EXPECT_EQ(review, (CoreRequestReview{c.canApprove, {}})) << c.input;
    }
    // Holds input that claude accepts, so the refusals under "acp" and "gemini" come from the
    // provider and not from the text.
    const std::string acp = test_support::realisticQuestionInput(0);
    std::string oversize(PELKO_QUESTION_MAX_INPUT + 1, 'x'); // not JSON: refused before any is
    const struct {
        const char* name;
        std::string provider;
        std::string input;
        VoiceQuestionCase error;
    } refused[] = {
        {"an acp question", "acp", acp, VoiceQuestionCase::invalid},
        {"a name without a code", "gemini", acp, VoiceQuestionCase::invalid},
        {"an input that is no JSON", "claude", "{\"questions\"", VoiceQuestionCase::invalid},
        {"an input over 262,144 bytes", "no such provider", oversize, VoiceQuestionCase::limit},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(thrownCase([&] {
                      CoreRequestReview::make(c.provider, kVoiceQuestionTarget, kID, true,
                                              bytesOf(c.input));
                  }),
                  c.error)
            << c.name;
    }
}

// checkDecision returns normally for an acceptable decision and throws otherwise. The command, the
// provider, the target, the request ID and the current reply all have to fit together, so a
// decision made on an older view of the request is caught.
TEST(CoreRequestReviewTest, DecisionsAgainstTheCurrentReply) {
    const std::string question = StatusReplyBuilder::question(2).json();
    const std::string approval = StatusReplyBuilder::approval(2).json();
    StatusReplyBuilder answeredBuilder = StatusReplyBuilder::question(2);
    answeredBuilder.request().set("state", "\"answered\"");
    const std::string answered = answeredBuilder.json();
    // Without data the member isn't set at all, which is the form used for approve and deny.
    const auto command = [](const char* op, const char* data = nullptr) {
        JsonMembers c = decisionCommand(op);
        if (data != nullptr)
            c.set("data", test_support::quotedText(data));
        return c.json();
    };
    std::string otherTarget =
        decisionCommand("session.deny")
            .set("target", R"({"host":"00000000000000000000000000000001",)"
                           R"("session":"00000000000000000000000000000001",)"
                           R"("incarnation":"00000000000000000000000000000001"})")
            .json();
    // Trailing spaces are valid after JSON, so the command can be stretched to exactly the maximum
    // and still be accepted. One more space makes it 65,537 bytes.
    std::string longest = command("session.deny");
    longest.resize(PELKO_DECISION_MAX_COMMAND, ' ');
    std::string tooLong = longest + " ";
    const struct {
        const char* name;
        std::string provider;
        std::string reply;
        std::string command;
        std::optional<VoiceQuestionCase> error;
    } cases[] = {
        {"an answer by label", "codex", question, command("session.answer", "Postgres"), {}},
        {"an answer by no label", "codex", question, command("session.answer", "MySQL"),
         VoiceQuestionCase::invalid},
        {"an approval", "codex", approval, command("session.approve"), {}},
        {"an approval of a question", "codex", question, command("session.approve"),
         VoiceQuestionCase::permission},
        {"an answer to an approval", "codex", approval, command("session.answer", "yes"),
         VoiceQuestionCase::invalid},
        {"a changed request", "codex", answered, command("session.deny"),
         VoiceQuestionCase::changedContext},
        {"another target", "codex", question, otherTarget, VoiceQuestionCase::unavailable},
        {"a command of 65,536 bytes", "codex", question, longest, {}},
        {"a command of 65,537 bytes", "no such provider", "", tooLong, VoiceQuestionCase::limit},
        {"a name without a code", "Codex", question, command("session.deny"),
         VoiceQuestionCase::invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownCase([&] {
                      CoreRequestReview::checkDecision(bytesOf(c.command), c.provider,
                                                       kVoiceQuestionTarget, kID, bytesOf(c.reply));
                  }),
                  c.error)
            << c.name;
    }
}

// Whether every byte of a scratch is zero.
bool allZero(voice_questions::Scratch& scratch) {
    const auto* bytes = static_cast<const std::uint8_t*>(scratch.data());
    return std::all_of(bytes, bytes + scratch.size(), [](std::uint8_t b) { return b == 0; });
}

// Each row dirties a different part of a scratch, gives it back and takes another. If memory is
// reused, a clearing step that misses the end, the middle or a page boundary would leave bytes
// that allZero finds.
TEST(CoreVoiceScratchTest, EachCallGetsAZeroFilledScratchOfItsSize) {
    const struct {
        const char* name;
        std::size_t from, length;
    } writes[] = {
        {"the first page", 0, 4096},
        {"bytes at both ends", 0, 100},
        {"a stretch in the middle", 1'000'000, 300'000},
        {"the last byte", PELKO_REVIEW_SCRATCH - 1, 1},
        {"the whole scratch", 0, PELKO_REVIEW_SCRATCH},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        {
            // The inner block matters: first is destroyed at its closing brace, before next is
            // taken, so the same memory may be handed out again.
            voice_questions::Scratch first(PELKO_REVIEW_SCRATCH);
            ASSERT_EQ(first.size(), 4'194'304);
            auto* bytes = static_cast<std::uint8_t*>(first.data());
            std::memset(bytes + w.from, 0xA5, w.length);
            // The last byte is written in each row, whatever the row covers. That is what makes
            // "bytes at both ends" true of a row that itself writes bytes 0 to 99.
            bytes[first.size() - 1] = 0x5A;
        }
        voice_questions::Scratch next(PELKO_REVIEW_SCRATCH);
        ASSERT_EQ(next.size(), 4'194'304);
        EXPECT_TRUE(allZero(next));
    }
    // One taken while another is still lent is zero as well.
    voice_questions::Scratch outer(PELKO_REVIEW_SCRATCH);
    // Marks the scratch still in use, so the check on inner would fail if both were given the same
    // memory.
    std::memset(outer.data(), 0xA5, 4096);
    voice_questions::Scratch inner(PELKO_REVIEW_SCRATCH);
    EXPECT_TRUE(allZero(inner));
}

// Repeats the zero check after real work instead of a memset: a decision check and a reading of
// pending questions both run on the reply before the scratch is taken.
TEST(CoreVoiceScratchTest, NothingOfADecisionCheckIsLeftForTheNext) {
    // The agent's question text travels in the reply; none of it may reach the next call.
    StatusReplyBuilder builder = StatusReplyBuilder::question(2);
    const std::string reply = builder.json();
    const std::string command =
        decisionCommand("session.answer").set("data", test_support::quotedText("Postgres")).json();
    CoreRequestReview::checkDecision(bytesOf(command), "codex", kVoiceQuestionTarget, kID,
                                     bytesOf(reply));
    const auto questions =
        CoreVoiceQuestion::pending("codex", kVoiceQuestionTarget, kID, bytesOf(reply));
    // Makes sure that the question text was really read; with an empty list the zero check below
    // would prove little.
    ASSERT_FALSE(questions.empty());
    voice_questions::Scratch next(PELKO_REVIEW_SCRATCH);
    EXPECT_TRUE(allZero(next));
}

} // namespace
} // namespace pelko

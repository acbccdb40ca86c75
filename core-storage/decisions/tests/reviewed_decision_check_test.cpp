/*
 * Builds decisions in memory and checks which of them reviewRequest accepts and how it refuses the
 * others. Two builders give starting values, an answer to two questions and an approval, and the
 * table rows change them to reach one rule at a time. outcomeOf turns the return or the exception
 * into one enum value, so a row is just a name, a decision and an expected outcome. The second
 * test covers the constructor that takes the fields, which runs the check, and the trip through
 * encode and decode, which accepts values the check would refuse.
 */
#include "core-storage/decisions/core_decision_error.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core/json/json_error.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace pelko::storage {
namespace {

using Action = CoreReviewedDecision::Action;
using testing::targetFilled;

// The refusals are kept apart so that a row refused for the wrong reason fails: two arrive as a
// CoreDecisionError with different cases, the third as a json::JsonError.
enum class Outcome { passes, invalidReview, secret, malformedJSON };

// Runs the check only for its effect and drops what it returns. An exception of another type is
// not caught here, so it leaves the test body and fails the whole test, not one row.
Outcome outcomeOf(const CoreReviewedDecision& decision) {
    try {
        decision.reviewRequest();
        return Outcome::passes;
    } catch (const CoreDecisionError& e) {
        if (e.errorCase() == CoreDecisionErrorCase::secret)
            return Outcome::secret;
        // A third error case is reported here, because the value returned below would make it look
        // like an ordinary invalidReview to the table.
        EXPECT_EQ(e.errorCase(), CoreDecisionErrorCase::invalidReview);
        return Outcome::invalidReview;
    } catch (const json::JsonError&) {
        // Reached when the input does not parse, such as {cmd}. Input that parses to the wrong
        // shape, such as a list, is an invalidReview instead.
        return Outcome::malformedJSON;
    }
}

// `count` questions keyed q0, q1, ... and the list of their typed answers.
std::string questions(std::size_t count, const std::string& extra = "") {
    // questions(2) gives {"questions":[{"id":"q0"},{"id":"q1"}]}, and questions(0) gives an empty
    // list.
    std::string text = R"({"questions":[)";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(R"({"id":"q)") + std::to_string(i) + R"("})";
    // `extra` lands between the list and the closing brace, so it has to bring its own leading
    // comma.
    return text + "]" + extra + "}";
}
// Uses the same keys as questions(count), so the two match when called with one count. The
// selections stay absent, which makes each a typed answer.
std::vector<CoreDecisionAnswer> typed(std::size_t count) {
    std::vector<CoreDecisionAnswer> answers;
    for (std::size_t i = 0; i < count; ++i)
        answers.push_back({"q" + std::to_string(i), "yes", std::nullopt});
    return answers;
}

// A decision that passes as it stands, which the first row confirms. Rows that change one field
// can therefore put a refusal down to that field. Changing the two questions or the two answers
// usually means changing the other as well.
CoreReviewedDecision answer() {
    CoreReviewedDecision d;
    d.id = Uuid::random();
    d.target = targetFilled(1, 2, 3);
    d.requestID = "req-1";
    d.provider = "claude";
    d.requestKind = "question";
    d.action = Action::answer;
    d.input = toBytes(questions(2));
    d.answers = typed(2);
    d.sequence = 7;
    return d;
}

// Starts from answer() and so has to clear the answers, since an approval that carries some is
// refused. Whether the result passes depends on the provider and the input given.
CoreReviewedDecision approval(const std::string& provider, const std::string& input) {
    CoreReviewedDecision d = answer();
    d.provider = provider;
    d.requestKind = "approval";
    d.action = Action::approve;
    d.input = toBytes(input);
    d.answers.clear();
    d.confirm = "yes";
    return d;
}

TEST(ReviewedDecisionCheck, Cases) {
    // The rows that use reviews show how the providers differ. For codex the review must be an
    // object whose `complete` is the Boolean true. For claude a missing review passes, and for acp
    // so does `complete` as the string "false". The Boolean false, as here, is refused for all
    // four providers tried.
    const std::string incomplete = R"({"cmd":"ls","pelkoReview":{"complete":false}})";
    // Takes the decision by value and returns the changed copy, so no row can affect another.
    auto with = [](CoreReviewedDecision d, std::function<void(CoreReviewedDecision&)> change) {
        change(d);
        return d;
    };
    // An input of exactly `size` bytes that holds two questions.
    auto padded = [](std::size_t size) {
        // The brace that questions() appends falls inside the pad string, as its first character.
        // The fill leaves out 2 bytes for the closing quote and brace, so the total is head +
        // (size - head - 2) + 2 = size.
        const std::string head = questions(2, R"(,"pad":")");
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    // The expected outcome stands beside the input it belongs to, and the limits come in pairs,
    // one value at the limit and one just past it.
    struct Case {
        const char* name;
        CoreReviewedDecision decision;
        Outcome expected;
    } cases[] = {
        {"two typed answers", answer(), Outcome::passes},
        {"deny of a question",
         with(answer(),
              [](auto& d) {
                  d.action = Action::deny;
                  // A deny may carry no answers, even for a question; the row "deny with answers"
                  // leaves them in and is refused.
                  d.answers.clear();
              }),
         Outcome::passes},
        {"deny of an approval",
         with(approval("codex", R"({"cmd":"ls"})"), [](auto& d) { d.action = Action::deny; }),
         Outcome::passes},
        {"deny with answers", with(answer(), [](auto& d) { d.action = Action::deny; }),
         Outcome::invalidReview},
        {"approval of a question",
         with(answer(),
              [](auto& d) {
                  d.action = Action::approve;
                  // Cleared so that the refusal comes from approving a question and not from
                  // leftover answers.
                  d.answers.clear();
              }),
         Outcome::invalidReview},
        {"approval with answers",
         with(approval("claude", R"({"cmd":"ls"})"), [](auto& d) { d.answers = typed(1); }),
         Outcome::invalidReview},
        {"codex approval without a review", approval("codex", R"({"cmd":"ls"})"),
         Outcome::invalidReview},
        {"codex approval whose review is not an object",
         approval("codex", R"({"pelkoReview":true})"), Outcome::invalidReview},
        {"codex approval complete as the number 1",
         approval("codex", R"({"pelkoReview":{"complete":1}})"), Outcome::invalidReview},
        {"codex approval of a complete review",
         approval("codex", R"({"cmd":"ls","pelkoReview":{"complete":true}})"), Outcome::passes},
        {"claude approval without a review", approval("claude", R"({"cmd":"ls"})"),
         Outcome::passes},
        {"acp approval complete as a string",
         approval("acp", R"({"pelkoReview":{"complete":"false"}})"), Outcome::passes},
        {"codex approval not complete", approval("codex", incomplete), Outcome::invalidReview},
        {"claude approval not complete", approval("claude", incomplete), Outcome::invalidReview},
        {"acp approval not complete", approval("acp", incomplete), Outcome::invalidReview},
        {"opencode approval not complete", approval("opencode", incomplete),
         Outcome::invalidReview},
        {"no questions",
         with(answer(),
              [](auto& d) {
                  d.input = toBytes(questions(0));
                  // With no answers either, the counts agree at 0, so it is the empty list that is
                  // refused.
                  d.answers.clear();
              }),
         Outcome::invalidReview},
        {"32 questions",
         with(answer(),
              [](auto& d) {
                  d.input = toBytes(questions(32));
                  // The answers grow with the questions, because each question needs its own
                  // answer.
                  d.answers = typed(32);
              }),
         Outcome::passes},
        {"33 questions",
         with(answer(),
              [](auto& d) {
                  d.input = toBytes(questions(33));
                  // All 33 questions are answered, so only the limit of 32 is broken.
                  d.answers = typed(33);
              }),
         Outcome::invalidReview},
        {"questions not a list",
         with(answer(), [](auto& d) { d.input = toBytes(R"({"questions":{"id":"q0"}})"); }),
         Outcome::invalidReview},
        // The secret is found before the wrong and missing answers are.
        {"a secret question among wrong answers",
         with(answer(),
              [](auto& d) {
                  d.input = toBytes(R"({"questions":[{"id":"q0"},{"id":"q0","isSecret":true}]})");
                  // This answer is wrong in several ways: it names no listed question, has neither
                  // text nor a selection, and is one answer for two questions. The questions also
                  // share an id. The outcome is still `secret`.
                  d.answers = {{"other", "", std::vector<std::string>{}}};
              }),
         Outcome::secret},
        {"isSecret that is not the Boolean true",
         with(answer(),
              [](auto& d) {
                  // The number 1 does not mark a question as secret. The second question is there
                  // because the two typed answers of answer() still name q0 and q1.
                  d.input = toBytes(R"({"questions":[{"id":"q0","isSecret":1},{"id":"q1"}]})");
              }),
         Outcome::passes},
        {"two questions with one id",
         with(answer(),
              [](auto& d) {
                  d.input = toBytes(R"({"questions":[{"id":"q0"},{"id":"q0"}]})");
                  // Two answers keep the counts equal, so the refusal comes from the repeated key.
                  d.answers = {{"q0", "a", std::nullopt}, {"q0", "b", std::nullopt}};
              }),
         Outcome::invalidReview},
        {"a question keyed by its text",
         with(answer(),
              [](auto& d) {
                  // The id 7 is not a string, so the question's text serves as its key and the
                  // answer must name "Which?". In the next row there is no text to fall back on,
                  // and the question is refused.
                  d.input = toBytes(R"({"questions":[{"id":7,"question":"Which?"},{"id":"q1"}]})");
                  d.answers = {{"Which?", "this", std::nullopt}, {"q1", "yes", std::nullopt}};
              }),
         Outcome::passes},
        {"a question without a key",
         with(answer(),
              [](auto& d) { d.input = toBytes(R"({"questions":[{"id":1},{"id":"q1"}]})"); }),
         Outcome::invalidReview},
        {"one question answered twice",
         with(answer(), [](auto& d) { d.answers[1].question = "q0"; }), Outcome::invalidReview},
        {"an answer too few", with(answer(), [](auto& d) { d.answers.pop_back(); }),
         Outcome::invalidReview},
        {"an empty typed answer", with(answer(), [](auto& d) { d.answers[0].text.clear(); }),
         Outcome::invalidReview},
        {"a typed answer of 16,385 bytes",
         with(answer(), [](auto& d) { d.answers[0].text = std::string(16'385, 'a'); }),
         Outcome::invalidReview},
        {"text with selections",
         with(answer(), [](auto& d) { d.answers[0].selections = std::vector<std::string>{"a"}; }),
         Outcome::invalidReview},
        {"32 selections of 16,384 bytes",
         with(answer(),
              [](auto& d) {
                  // The typed text has to go first, since an answer with both text and selections
                  // is refused.
                  d.answers[0].text.clear();
                  // Both limits are met at once, 32 × 16,384 = 524,288 bytes, so the two hold
                  // separately and no smaller total applies.
                  d.answers[0].selections = std::vector<std::string>(32, std::string(16'384, 's'));
              }),
         Outcome::passes},
        {"33 selections",
         with(answer(),
              [](auto& d) {
                  d.answers[0].text.clear();
                  // One-byte selections keep the length within bounds, so only the count is too
                  // high.
                  d.answers[0].selections = std::vector<std::string>(33, "s");
              }),
         Outcome::invalidReview},
        {"a selection of 16,385 bytes",
         with(answer(),
              [](auto& d) {
                  d.answers[0].text.clear();
                  // A single selection, so only its length is past the limit.
                  d.answers[0].selections = std::vector<std::string>{std::string(16'385, 's')};
              }),
         Outcome::invalidReview},
        {"no selections",
         with(answer(),
              [](auto& d) {
                  d.answers[0].text.clear();
                  // A list that is present but empty does not count as an answer.
                  d.answers[0].selections = std::vector<std::string>{};
              }),
         Outcome::invalidReview},
        {"input of 2,097,152 bytes",
         with(answer(), [&](auto& d) { d.input = toBytes(padded(2'097'152)); }), Outcome::passes},
        {"input of 2,097,153 bytes",
         with(answer(), [&](auto& d) { d.input = toBytes(padded(2'097'153)); }),
         Outcome::invalidReview},
        {"input that is not UTF-8",
         with(answer(),
              [](auto& d) {
                  // The byte 0xFF cannot occur in UTF-8. These bytes are not JSON either, yet the
                  // outcome is invalidReview, so the encoding is what decides.
                  d.input = {'{', 0xFF, '}'};
              }),
         Outcome::invalidReview},
        {"input that is a list", with(approval("claude", "[]"), [](auto&) {}),
         Outcome::invalidReview},
        {"input that is a string", approval("claude", R"("ls")"), Outcome::invalidReview},
        {"input that is the empty object", approval("claude", "{}"), Outcome::invalidReview},
        {"input that is not JSON", approval("claude", "{cmd}"), Outcome::malformedJSON},
        {"provider terminal", with(answer(), [](auto& d) { d.provider = "terminal"; }),
         Outcome::invalidReview},
        {"provider Claude", with(answer(), [](auto& d) { d.provider = "Claude"; }),
         Outcome::invalidReview},
        {"kind other than question or approval",
         with(answer(), [](auto& d) { d.requestKind = "permission"; }), Outcome::invalidReview},
        {"sequence 0", with(answer(), [](auto& d) { d.sequence = 0; }), Outcome::invalidReview},
        {"request id of 1,024 bytes",
         with(answer(), [](auto& d) { d.requestID = std::string(1'024, 'r'); }), Outcome::passes},
        {"request id of 1,025 bytes",
         with(answer(), [](auto& d) { d.requestID = std::string(1'025, 'r'); }),
         Outcome::invalidReview},
        {"empty request id", with(answer(), [](auto& d) { d.requestID.clear(); }),
         Outcome::invalidReview},
    };
    // EXPECT lets the loop go on after a failure, and the name tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf(c.decision), c.expected) << c.name;
}

TEST(ReviewedDecisionCheck, TheInitialiserChecksAndDecodingDoesNot) {
    // Filled field by field, which runs no check; the constructor below does run it.
    const CoreReviewedDecision d = approval("codex", R"({"pelkoReview":{"complete":true}})");
    const CoreReviewedDecision built(d.id, d.target, d.requestID, d.provider, d.requestKind,
                                     d.action, d.input, d.answers, d.sequence, d.reviewingRejection,
                                     d.confirm);
    EXPECT_EQ(built, d);
    // Only the provider differs from the call above, so the throw is due to it.
    EXPECT_THROW(CoreReviewedDecision(d.id, d.target, d.requestID, "terminal", d.requestKind,
                                      d.action, d.input, d.answers, d.sequence,
                                      d.reviewingRejection, d.confirm),
                 CoreDecisionError);

    // Carries the parts `d` lacks: the rejection flag, and one answer by selections beside a typed
    // one.
    CoreReviewedDecision selections = answer();
    selections.reviewingRejection = true;
    selections.answers[0] = {"q0", "", std::vector<std::string>{"a", "b"}};
    // Fails the check twice over, with sequence 0 and input that is not UTF-8, and must still come
    // back byte for byte. Code that decodes a record and needs a valid one has to call
    // reviewRequest itself.
    CoreReviewedDecision unchecked = answer();
    unchecked.sequence = 0;
    unchecked.input = {0, 1, 0xFF};
    for (const auto& value : {d, selections, unchecked})
        EXPECT_EQ(CoreReviewedDecision::decode(value.encode()), value);
    // Absent optionals leave their keys out.
    const std::string typedAnswer = toString(answer().encode());
    // answer() sets no confirm and no selections, and neither word occurs in its values, so a
    // match could only be a key.
    EXPECT_EQ(typedAnswer.find("confirm"), std::string::npos);
    EXPECT_EQ(typedAnswer.find("selections"), std::string::npos);
}

} // namespace
} // namespace pelko::storage

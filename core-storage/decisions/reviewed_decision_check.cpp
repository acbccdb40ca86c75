// The check every decision passes before it is recorded, before it is sent and whenever it is
// read back. It reads only the record: the request's details travel inside it as `input`.

#include "core-storage/decisions/core_decision_error.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core/base/utf8.h"
#include "core/json/json_exact_value.h"
#include "core/policy/carrier_policy.h"

#include <set>
#include <utility>

namespace pelko::storage {

namespace {

// The length limits count bytes, not characters: 600 characters of two bytes each make 1,200 and
// are refused as a request id.
constexpr std::size_t kLongestRequestID = 1'024;
constexpr std::size_t kLongestInput = 2'097'152;
constexpr std::size_t kMostQuestions = 32;
constexpr std::size_t kMostSelections = 32;
constexpr std::size_t kLongestAnswer = 16'384;

void require(bool condition) {
    if (!condition)
        throw CoreDecisionError(CoreDecisionErrorCase::invalidReview);
}

// Not the opposite of `isFalse`: a missing value or one that is not a boolean fails both, and
// `checkApproval` depends on that third outcome.
bool isTrue(const json::ExactValue* value) {
    return value && value->boolValue() && *value->boolValue();
}

bool isFalse(const json::ExactValue* value) {
    return value && value->boolValue() && !*value->boolValue();
}

bool withinAnswerLength(const std::string& text) {
    return !text.empty() && text.size() <= kLongestAnswer;
}

// Whether the request's own review says it is complete; absent when it says nothing.
const json::ExactValue* reviewComplete(const json::ExactValue& input) {
    const json::ExactValue* review = input["pelkoReview"];
    // A review that is not an object is treated like none at all.
    if (!review || !review->objectValue())
        return nullptr;
    return (*review)["complete"];
}

// A request that does not state its completeness can be approved for a provider other than codex;
// there, only an explicit false stops it.
void checkApproval(const CoreReviewedDecision& decision, const json::ExactValue& input) {
    require(decision.requestKind == "approval");
    const json::ExactValue* complete = reviewComplete(input);
    // Codex marks every complete request, so its silence means the review is not complete.
    if (decision.provider == "codex")
        require(isTrue(complete));
    else
        require(!isFalse(complete));
}

void checkAnswers(const CoreReviewedDecision& decision, const json::ExactValue& input) {
    require(decision.requestKind == "question");
    const json::ExactValue* questions = input["questions"];
    require(questions && questions->arrayValue());
    const auto& list = *questions->arrayValue();
    require(!list.empty() && list.size() <= kMostQuestions);
    // Secrets are looked for in the whole list before keys or answers are examined, so a secret in
    // the last question is reported as `secret` even if the answers are wrong as well.
    for (const auto& question : list) {
        if (isTrue(question["isSecret"]))
            throw CoreDecisionError(CoreDecisionErrorCase::secret);
    }
    std::set<std::string> keys;
    // A question is known by its string `id`, or by its text when the id is missing or not a
    // string. Answers have to name it by that same key.
    for (const auto& question : list) {
        std::optional<std::string> key;
        if (const json::ExactValue* id = question["id"])
            key = id->stringValue();
        if (!key) {
            if (const json::ExactValue* text = question["question"])
                key = text->stringValue();
        }
        require(key.has_value());
        // Two questions with the same key could not be told apart by their answers. Two without an
        // id that both ask "Continue?" therefore make the request invalid.
        require(keys.insert(std::move(*key)).second);
    }
    // The count and the set comparison together prove one answer per question. For keys a and b,
    // the answers a, a, b fail the count, and a, a pass it but fail the comparison.
    require(decision.answers.size() == list.size());
    std::set<std::string> answered;
    for (const auto& answer : decision.answers)
        answered.insert(answer.question);
    require(answered == keys);
    for (const auto& answer : decision.answers) {
        // An answer is either selections or text, not both. An empty selection list is refused
        // rather than read as a text answer.
        if (answer.selections) {
            require(answer.text.empty());
            require(!answer.selections->empty() && answer.selections->size() <= kMostSelections);
            for (const auto& selection : *answer.selections)
                require(withinAnswerLength(selection));
        } else {
            require(withinAnswerLength(answer.text));
        }
    }
}

} // namespace

CoreReviewedDecision::CoreReviewedDecision(Uuid id, CoreSessionTarget target, std::string requestID,
                                           std::string provider, std::string requestKind,
                                           Action action, Bytes input,
                                           std::vector<CoreDecisionAnswer> answers,
                                           std::uint64_t sequence, bool reviewingRejection,
                                           std::optional<std::string> confirm)
    : id(id), target(target), requestID(std::move(requestID)), provider(std::move(provider)),
      requestKind(std::move(requestKind)), action(action), input(std::move(input)),
      answers(std::move(answers)), sequence(sequence), reviewingRejection(reviewingRejection),
      confirm(std::move(confirm)) {
    // The parameters with the members' names have been moved from by now; the check is a member
    // function and so reads the members.
    reviewRequest();
}

void CoreReviewedDecision::reviewRequest() const {
    require(!requestID.empty() && requestID.size() <= kLongestRequestID && isValidUTF8(requestID));
    // Zero is the default of the field, so a decision built field by field without a sequence is
    // refused here.
    require(sequence != 0);
    require(requestKind == "question" || requestKind == "approval");
    // The size is limited before the input is parsed, so an oversized one never reaches the JSON
    // decoder.
    require(input.size() <= kLongestInput && isValidUTF8(input));
    require(coreProviderKind(provider) == CoreProviderKind::agent);
    const json::ExactValue parsed = json::ExactValue::decode(input);
    require(parsed.objectValue() && !parsed.objectValue()->empty());
    switch (action) {
    // A denial needs no complete review and fits both kinds of request, but it still has to pass
    // the common checks above and carry no answers.
    case Action::deny:
        require(answers.empty());
        return;
    case Action::approve:
        require(answers.empty());
        checkApproval(*this, parsed);
        return;
    case Action::answer:
        checkAnswers(*this, parsed);
        return;
    }
}

} // namespace pelko::storage

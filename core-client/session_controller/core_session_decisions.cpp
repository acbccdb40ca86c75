/*
 * Turns an answer given in the view into a reviewed decision, and pages through the decisions
 * stored for the session. performDecision wraps requestDecision for the controller's action
 * runner, so the request is looked up when the action runs. The two page readers query the
 * database, check that the presentation still stands and hand the page to applyDecisionPage. They
 * share decisionBefore, the upper bound of the window on view: paging sets it, a reload reads it
 * and a new decision clears it.
 */
#include "core-client/session_controller/core_session_decisions.h"

#include "core-client/host_facade/core_error_words.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/decisions/decision_operations.h"

#include <limits>
#include <utility>

namespace pelko {

using async::Awaitable;
using storage::CoreDecisionError;
using storage::CoreReviewedDecision;

namespace {

// The highest first order whose successor still bounds a page: bounds stay signed 64-bit.
constexpr std::uint64_t kHighestPinnedOrder =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 1;

// Being noreturn, it lets the code after a failed check rely on a non-null request and a filled
// kind.
[[noreturn]] void refuseReview() {
    throw CoreDecisionError(CoreDecisionError::Case::invalidReview);
}

} // namespace

Awaitable<CorePendingCommand> CoreSessionDecisions::requestDecision(
    Controller& c, std::string requestID, CoreReviewedDecision::Action action,
    std::vector<storage::CoreDecisionAnswer> answers, std::optional<std::string> confirm) {
    // The controller comes in as a plain reference, so this shared owner in the coroutine frame
    // keeps it alive across the waits.
    auto self = c.shared_from_this();
    const CoreSessionTarget& target = c.session_->target();
    if (!c.state_.conversation || c.state_.conversation->snapshot.target != target)
        refuseReview();
    // Only a request the view shows as pending and not yet answered can be decided.
    const CoreConversationItem* request = nullptr;
    for (const auto& item : c.state_.conversation->snapshot.pending) {
        if (item.requestID && *item.requestID == requestID) {
            request = &item;
            break;
        }
    }
    if (!request || !request->isPending || request->requestState == CoreRequestState::answerSent)
        refuseReview();
    std::string kind;
    if (request->kind == CoreConversationItemKind::question)
        kind = "question";
    else if (request->kind == CoreConversationItemKind::approval)
        kind = "approval";
    else
        refuseReview();

    // The item lies inside the observed state, which a conversation update may replace, so its
    // values are copied out before observers run or the coroutine suspends.
    CoreReviewedDecision decision;
    decision.id = Uuid::random();
    decision.target = target;
    decision.requestID = std::move(requestID);
    decision.provider = request->provider;
    decision.requestKind = std::move(kind);
    decision.action = action;
    decision.input = request->detailJSON;
    decision.answers = std::move(answers);
    decision.sequence = request->sequence;
    // A rejected answer passes the check above, which refuses answerSent, so such a request can be
    // decided again and is marked here.
    decision.reviewingRejection = request->requestState == CoreRequestState::answerRejected;
    // A confirmation goes with an approval alone.
    if (action == CoreReviewedDecision::Action::approve)
        decision.confirm = std::move(confirm);
    // Checked before the bound is cleared, so a decision refused here leaves the page position as
    // it was.
    decision.reviewRequest();

    // After a decision the list follows the newest page again.
    c.set(&State::decisionBefore, std::optional<std::uint64_t>());
    co_return co_await c.session_->sendDecision(std::move(decision));
}

Awaitable<bool> CoreSessionDecisions::performDecision(
    Controller& c, std::string requestID, CoreReviewedDecision::Action action,
    std::vector<storage::CoreDecisionAnswer> answers, std::optional<std::string> confirm) {
    auto self = c.shared_from_this();
    // The coroutine reads its captures through this closure, so the closure must outlive it. They
    // are const there, and requestDecision receives copies.
    Action operation = [self, requestID = std::move(requestID), action,
                        answers = std::move(answers),
                        confirm = std::move(confirm)]() -> Awaitable<CorePendingCommand> {
        co_return co_await requestDecision(*self, requestID, action, answers, confirm);
    };
    co_return co_await c.performAction(std::move(operation));
}

// Unlike showDecisionPage, this throws its failures, and it applies an empty page too, which
// clears the list.
Awaitable<void> CoreSessionDecisions::reloadDecisions(Controller& c) {
    auto self = c.shared_from_this();
    const auto before = c.state_.decisionBefore;
    const auto page =
        co_await c.session_->database()->run([target = c.session_->target(), before](Database& d) {
            return storage::decisions::reviewedDecisionPage(d, target, before, std::nullopt);
        });
    co_await c.checkStillPresented();
    applyDecisionPage(c, page);
}

Awaitable<void> CoreSessionDecisions::showDecisionPage(Controller& c, bool older) {
    auto self = c.shared_from_this();
    if (c.state_.isSending)
        co_return;
    // With nothing on view the newest page is read, whichever way the view asked to page.
    const bool empty = c.state_.decisions.empty();
    if (!empty && (older ? !c.state_.hasOlderDecisions : !c.state_.hasNewerDecisions))
        co_return;
    try {
        std::optional<std::uint64_t> before;
        std::optional<std::uint64_t> after;
        // Records run newest first: with orders 50 down to 41 on view, older reads before 41 and
        // newer reads after 50.
        if (!empty) {
            if (older)
                before = c.state_.decisions.back().order;
            else
                after = c.state_.decisions.front().order;
        }
        const auto page = co_await c.session_->database()->run(
            [target = c.session_->target(), before, after](Database& d) {
                return storage::decisions::reviewedDecisionPage(d, target, before, after);
            });
        co_await c.checkStillPresented();
        // An empty page leaves the list, its flags and the bound untouched, and front() below
        // needs a record.
        if (page.records.empty())
            co_return;
        // Pinned just above the page's first record, so a reload reads this same window; the
        // newest page is not pinned and follows new decisions.
        const std::uint64_t first = page.records.front().order;
        // A first order of 41 with newer records beyond it stores 42. At the signed maximum the
        // successor would not fit, so nothing is pinned.
        c.set(&State::decisionBefore, page.hasNewer && first <= kHighestPinnedOrder
                                          ? std::optional<std::uint64_t>(first + 1)
                                          : std::nullopt);
        applyDecisionPage(c, page);
    } catch (...) {
        // A cancellation is worded too: the page the view asked for did not come.
        if (!c.state_.presentationReleased)
            c.setError(CoreErrorWords::words(std::current_exception()));
    }
}

// Leaves decisionBefore to the callers. Observers are told after each write, so they can briefly
// see new records with the old flags.
void CoreSessionDecisions::applyDecisionPage(Controller& c, const storage::CoreDecisionPage& page) {
    c.announce(&State::decisions, page.records);
    c.set(&State::hasOlderDecisions, page.hasOlder);
    c.set(&State::hasNewerDecisions, page.hasNewer);
}

} // namespace pelko

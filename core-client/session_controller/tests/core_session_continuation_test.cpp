/*
 * Checks two things a conversation view does with what it is shown: following a continuation to an
 * anchored item, and deciding pending requests. Continuation tests publish conversations through
 * CoreSessionRestore::applyConversation and watch the message, scroll target and revision that
 * result from comparing the anchor with the cursor and the items. Decision tests publish pending
 * requests, decide them through CoreSessionDecisions or CoreSessionComposer, and read the journal
 * back from the database, since the record kept there shows what was really decided. The paging
 * test writes journal rows itself to control their order.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/session_controller/core_session_composer.h"
#include "core-client/session_controller/core_session_continuation.h"
#include "core-client/session_controller/core_session_decisions.h"
#include "core-client/session_controller/core_session_restore.h"
#include "core-client/session_controller/tests/conversation_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/decisions/decision_operations.h"

#include <gtest/gtest.h>
#include <limits>

namespace pelko::test_support {
namespace {

using Action = storage::CoreReviewedDecision::Action;
using storage::CoreDecisionError;
using storage::CoreDecisionRecovery;
using storage::CoreReviewedDecision;

const std::string kCatchingUp = "Catching up to the requested message\u2026";
const std::string kOutside =
    "The requested message is outside the current view. Open retained history to look for it.";
// Expected when the anchored item is present but its sequence differs from the one in the anchor.
const std::string kChanged = "This item changed since continuation.";
// A decision's order is stored as a signed 64-bit rowid, so this is the highest order there can
// be, although the type here is unsigned.
constexpr std::uint64_t kTop = std::numeric_limits<std::int64_t>::max();

class SessionContinuationTest : public ConversationFixture {
  protected:
    static CoreContinuationDestination at(std::string itemID, std::uint64_t sequence) {
        return CoreContinuationDestination::conversation(
            kFollowed, CoreConversationAnchor{std::move(itemID), sequence});
    }
    // A request the conversation shows as pending.
    static CoreConversationItem request(std::string id, CoreConversationItemKind kind,
                                        std::optional<CoreRequestState> state = std::nullopt) {
        CoreConversationItem item;
        // Built before id is moved into requestID below. The two ids differ on purpose: decisions
        // name the request, not the item.
        item.id = "request-" + id;
        item.kind = kind;
        item.provider = "claude";
        item.requestID = std::move(id);
        item.isPending = true;
        // A decision on this request must carry this same sequence.
        item.sequence = 7;
        item.requestState = state;
        // The question has the single id "q", so an answer has to name "q" to fit it. Other kinds
        // get the input of a tool call.
        const std::string input = kind == CoreConversationItemKind::question
                                      ? R"({"questions":[{"id":"q"}]})"
                                      : R"({"tool":"shell","command":"ls"})";
        item.detailJSON = Bytes(input.begin(), input.end());
        return item;
    }
    void showPending(std::vector<CoreConversationItem> pending) {
        // The cursor stands at 9, above the requests' sequence of 7; the ordinary items play no
        // part in the decision tests.
        auto update = conversationWith(9, {1});
        update.snapshot.pending = std::move(pending);
        CoreSessionRestore::applyConversation(*controller_, update, true);
    }
    // The case of CoreDecisionError a request ends with; "sent" when it went through, the error's
    // words otherwise.
    std::string decide(std::string requestID, Action action,
                       std::vector<storage::CoreDecisionAnswer> answers = {},
                       std::optional<std::string> confirm = std::nullopt) {
        try {
            run([&] {
                return CoreSessionDecisions::requestDecision(*controller_, std::move(requestID),
                                                             action, std::move(answers),
                                                             std::move(confirm));
            });
        } catch (const CoreDecisionError& e) {
            return e.errorCase() == CoreDecisionError::Case::invalidReview ? "invalidReview"
                                                                           : "other decision";
        } catch (...) {
            // Any other exception also counts as "sent", for instance when a send gets no answer.
            // A test that must know what was recorded looks it up with kept.
            return "sent";
        }
        return "sent";
    }
    // The decision the journal keeps for `requestID` (a send that got no answer keeps it too).
    std::optional<CoreReviewedDecision> kept(const std::string& requestID) {
        // Reads just the first page, without bounds, which is enough for the few decisions a test
        // makes.
        const auto page = run([&] {
            return database_->run([](storage::CoreConversationDatabase& d) {
                return storage::decisions::reviewedDecisionPage(d, kFollowed, std::nullopt,
                                                                std::nullopt);
            });
        });
        for (const auto& record : page.records)
            if (record.review.requestID == requestID)
                return record.review;
        return std::nullopt;
    }
    // A stored decision at `order` of the journal.
    CoreDecisionRecovery storedDecision(std::uint64_t order) {
        // The command is reserved first and the decision then takes over its id, so that the
        // journal row refers to a command the database already holds.
        auto command = storage::testing::command(kFollowed.host, kFollowed, "session.answer");
        run([&] {
            return database_->run([&](storage::CoreConversationDatabase& d) {
                return storage::commands::reserveCommand(d, command);
            });
        });
        CoreReviewedDecision decision;
        decision.id = command.id;
        decision.target = kFollowed;
        decision.requestID = "req-" + std::to_string(order);
        decision.provider = "claude";
        decision.requestKind = "question";
        decision.action = Action::answer;
        const std::string input = R"({"questions":[{"id":"q"}]})";
        decision.input = Bytes(input.begin(), input.end());
        decision.answers = {{"q", "yes", std::nullopt}};
        decision.sequence = 4;
        run([&] {
            return database_->run([&](storage::CoreConversationDatabase& d) {
                // Inserted by hand to choose the rowid, which is the record's order; this is how a
                // test can place records right at the top of the range.
                storage::rows::execute(
                    d.database(),
                    "INSERT INTO reviewed_decisions(rowid,command,target,request,record) "
                    "VALUES(?,?,?,?,?)",
                    {storage::rows::integer(static_cast<std::int64_t>(order)),
                     storage::rows::blob(storage::keys::command(command.id)),
                     storage::rows::blob(kFollowed.data()),
                     storage::rows::blob(std::string_view(decision.requestID)),
                     storage::rows::blob(decision.encode())});
            });
        });
        return {decision, command, order};
    }
    void page(bool older) {
        run([&] { return CoreSessionDecisions::showDecisionPage(*controller_, older); });
    }
};

TEST_F(SessionContinuationTest, AnotherConversationsDestinationChangesNothing) {
    auto& controller = open();
    // Gives the controller a destination and a revision of its own, so that a refused call has
    // something it could wrongly overwrite.
    CoreSessionContinuation::continueAt(controller, at("item-1", 1));
    const auto before = controller.state();
    // One destination is no conversation at all, the other is a well-formed anchor in a different
    // conversation; both must be refused with the same words.
    for (const auto& destination :
         {CoreContinuationDestination::attention(),
          CoreContinuationDestination::conversation(kSecond, CoreConversationAnchor{"x", 1})}) {
        try {
            CoreSessionContinuation::continueAt(controller, destination);
            // Reached only if the call did not throw. It records the failure without leaving the
            // loop, so the state is still compared below.
            ADD_FAILURE() << "taken";
        } catch (...) {
            EXPECT_EQ(CoreErrorWords::words(std::current_exception()),
                      "This continuation belongs to another conversation.");
        }
        EXPECT_EQ(controller.state().continuationDestination, before.continuationDestination);
        EXPECT_EQ(controller.state().continuationRevision, before.continuationRevision);
    }
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, AnAnchorAheadIsCaughtUpToThenScrolledTo) {
    auto& controller = open();
    CoreSessionRestore::applyConversation(controller, conversationWith(5, {1, 2}), true);
    // The anchor's sequence 8 lies beyond the cursor at 5, so the item may still arrive: the view
    // is told to wait and gets no scroll target.
    CoreSessionContinuation::continueAt(controller, at("item-8", 8));
    EXPECT_EQ(controller.state().continuationMessage, kCatchingUp);
    EXPECT_EQ(controller.state().continuationScrollTarget, std::nullopt);
    const Uuid waiting = controller.state().continuationRevision;

    // The cursor is now 9, past the anchor's 8, and the item is there with the expected sequence.
    // The wait ends without a second call to continueAt.
    CoreSessionRestore::applyConversation(controller, conversationWith(9, {1, 2, 8}), true);
    EXPECT_EQ(controller.state().continuationScrollTarget, "item-8");
    EXPECT_EQ(controller.state().continuationMessage, std::nullopt);
    EXPECT_NE(controller.state().continuationRevision, waiting);

    // The same destination again scrolls again, under a new revision.
    const Uuid scrolled = controller.state().continuationRevision;
    // The target stays "item-8", so only the new revision can tell the view to scroll once more.
    CoreSessionContinuation::continueAt(controller, at("item-8", 8));
    EXPECT_EQ(controller.state().continuationScrollTarget, "item-8");
    EXPECT_NE(controller.state().continuationRevision, scrolled);

    // Later publications change only the line, not where the view was sent.
    const Uuid again = controller.state().continuationRevision;
    auto changed = conversationWith(12, {1, 2});
    // Adds item-8 by copying an existing item and renaming it. Its sequence is 11 where the anchor
    // says 8, which makes it a changed item.
    changed.snapshot.items.push_back(changed.snapshot.items[0]);
    changed.snapshot.items.back().id = "item-8";
    changed.snapshot.items.back().sequence = 11;
    CoreSessionRestore::applyConversation(controller, changed, true);
    EXPECT_EQ(controller.state().continuationMessage, kChanged);
    // The scroll has already been done, so an unchanged revision is what keeps the reader from
    // being pulled back by each new publication.
    EXPECT_EQ(controller.state().continuationRevision, again);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, AnItemMissingBelowTheCursorOrChangedSinceHasItsLine) {
    auto& controller = open();
    CoreSessionRestore::applyConversation(controller, conversationWith(9, {1, 2}), true);
    // The anchor's 5 is below the cursor at 9 and no such item is shown, so waiting would not
    // help: the line points to the retained history instead.
    CoreSessionContinuation::continueAt(controller, at("item-5", 5));
    EXPECT_EQ(controller.state().continuationMessage, kOutside);
    EXPECT_EQ(controller.state().continuationScrollTarget, std::nullopt);

    auto later = conversationWith(10, {1, 2});
    // The second item becomes item-5 with sequence 6 against the anchor's 5. It is reported as
    // changed, but since the view had not been scrolled yet, it now gets its target.
    later.snapshot.items[1].id = "item-5";
    later.snapshot.items[1].sequence = 6;
    CoreSessionRestore::applyConversation(controller, later, true);
    EXPECT_EQ(controller.state().continuationMessage, kChanged);
    EXPECT_EQ(controller.state().continuationScrollTarget, "item-5") << "still scrolled to";
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, EachContinuationLineIsLookedUpUnderItsOwnKey) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.e7dfaa37e0552493c4d3", "changed (translated)");
    table->set("g.69c7296bc8b1be495b9f", "catching up (translated)");
    table->set("g.bb5ac93c057e88f0613f", "outside (translated)");
    // Must be in place before the controller produces its first line, and it stays in force until
    // the test ends.
    const platform::ScopedStringsTable scoped(table);
    auto& controller = open();
    CoreSessionRestore::applyConversation(controller, conversationWith(5, {1, 2}), true);
    // Three anchors against a cursor of 5 and items 1 and 2 reach the three lines: 8 is ahead of
    // the cursor, 3 is below it but absent, and item-2 is present with sequence 2 where the anchor
    // says 1.
    CoreSessionContinuation::continueAt(controller, at("item-8", 8));
    EXPECT_EQ(controller.state().continuationMessage, "catching up (translated)");
    CoreSessionContinuation::continueAt(controller, at("item-3", 3));
    EXPECT_EQ(controller.state().continuationMessage, "outside (translated)");
    CoreSessionContinuation::continueAt(controller, at("item-2", 1));
    EXPECT_EQ(controller.state().continuationMessage, "changed (translated)");
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, TheViewedItemIsRememberedOnlyWhenShown) {
    auto& controller = open();
    CoreSessionContinuation::viewedItem(controller, "item-1");
    EXPECT_EQ(controller.state().viewedAnchor, std::nullopt) << "nothing shown";
    CoreSessionRestore::applyConversation(controller, conversationWith(4, {1, 3}), true);
    CoreSessionContinuation::viewedItem(controller, "item-3");
    // The caller passes only an id; the sequence in the anchor is taken from the item on view.
    EXPECT_EQ(controller.state().viewedAnchor, (CoreConversationAnchor{"item-3", 3}));
    const int before = notified_;
    // Neither an id that is not shown nor no id at all clears the remembered place, and listeners
    // are not told.
    CoreSessionContinuation::viewedItem(controller, "item-9");
    CoreSessionContinuation::viewedItem(controller, std::nullopt);
    EXPECT_EQ(controller.state().viewedAnchor, (CoreConversationAnchor{"item-3", 3}));
    EXPECT_EQ(notified_, before);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, OnlyAPendingUnansweredRequestOnViewCanBeDecided) {
    auto& controller = open();
    EXPECT_EQ(decide("r1", Action::deny), "invalidReview") << "nothing shown";
    // Each request fails for its own reason: r1 is not shown, r2 is no longer pending, r3 has had
    // its answer sent, and r4 is an ordinary message although it is marked pending.
    auto notPending = request("r2", CoreConversationItemKind::question);
    notPending.isPending = false;
    auto message = request("r4", CoreConversationItemKind::message);
    showPending({notPending,
                 request("r3", CoreConversationItemKind::question, CoreRequestState::answerSent),
                 message});
    for (const char* id : {"r1", "r2", "r3", "r4"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(decide(id, Action::deny), "invalidReview");
    }
    // The refusal comes before anything is written, so the journal has no trace of the request.
    EXPECT_FALSE(kept("r2"));
    // Through the action runner the refusal is worded.
    EXPECT_FALSE(run([&] {
        // requestDecision throws on the same input; performDecision turns that into false and puts
        // the words into the state's error.
        return CoreSessionDecisions::performDecision(controller, "r2", Action::deny, {}, {});
    }));
    EXPECT_TRUE(controller.state().error);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, ADecisionIsBuiltFromTheRequestOnView) {
    auto& controller = open();
    run([&] { return controller.refreshReceipts(); });
    // A rejected answer leaves its question open to a new decision, unlike one that was sent; the
    // decision then records that it reviews a rejection.
    showPending(
        {request("approve-me", CoreConversationItemKind::approval),
         request("ask", CoreConversationItemKind::question, CoreRequestState::answerRejected)});

    // A check that fails leaves the page where it was; a decision that passes it goes back to
    // the newest.
    show(&Controller::State::decisionBefore, std::optional<std::uint64_t>(5));
    // Any result but "sent" will do, as the point is the page position checked next.
    EXPECT_NE(decide("ask", Action::answer, {}), "sent") << "no answer given";
    EXPECT_EQ(controller.state().decisionBefore, 5u);

    // The result is ignored here because the journal entry tells more: it shows what was built,
    // whatever became of the send.
    decide("approve-me", Action::deny, {}, "yes, really");
    EXPECT_EQ(controller.state().decisionBefore, std::nullopt);
    const auto denied = kept("approve-me");
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->confirm, std::nullopt) << "no confirmation goes with a denial";
    EXPECT_EQ(denied->requestKind, "approval");
    EXPECT_FALSE(denied->reviewingRejection);

    decide("ask", Action::answer, {{"q", "blue", std::nullopt}});
    const auto answered = kept("ask");
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->reviewingRejection);
    // Sequence and provider were not passed in; they come from the request on view, as request()
    // filled them.
    EXPECT_EQ(answered->sequence, 7u);
    EXPECT_EQ(answered->provider, "claude");
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, TheComposerApprovesDeniesAndAnswersOnlyWithControl) {
    auto& controller = open();
    run([&] { return controller.refreshReceipts(); });
    showPending({request("allow", CoreConversationItemKind::approval),
                 request("refuse", CoreConversationItemKind::approval),
                 request("ask", CoreConversationItemKind::question),
                 request("later", CoreConversationItemKind::approval)});

    // The flag selects the action: true approves and passes the confirmation on, while false
    // denies and drops the same confirmation.
    run([&] { return CoreSessionComposer::approve(controller, "allow", true, "yes, really"); });
    const auto approved = kept("allow");
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->action, Action::approve);
    EXPECT_EQ(approved->confirm, "yes, really");

    run([&] { return CoreSessionComposer::approve(controller, "refuse", false, "yes, really"); });
    const auto denied = kept("refuse");
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->action, Action::deny);
    EXPECT_EQ(denied->confirm, std::nullopt);

    run([&] {
        return CoreSessionComposer::answer(controller, "ask",
                                           {LocalCoreAnswer{"q", "blue", std::nullopt}});
    });
    const auto answered = kept("ask");
    ASSERT_TRUE(answered) << controller.state().error.value_or("");
    EXPECT_EQ(answered->action, Action::answer);
    const std::vector<storage::CoreDecisionAnswer> given{{"q", "blue", std::nullopt}};
    EXPECT_EQ(answered->answers, given) << "the answers pass through unchanged";
    EXPECT_EQ(answered->confirm, std::nullopt);

    // Without control both calls end before a decision is built, so there is no record and the
    // sending flag is not left set.
    show(&Controller::State::canControl, false);
    run([&] { return CoreSessionComposer::approve(controller, "later", true, std::nullopt); });
    run([&] { return CoreSessionComposer::answer(controller, "later", {}); });
    EXPECT_FALSE(kept("later")) << "nothing is decided without control";
    EXPECT_FALSE(controller.state().isSending);
    run([&] { return controller.releasePresentation(); });
}

TEST_F(SessionContinuationTest, DecisionPagesMoveAndPinTheWindow) {
    // Stored before the conversation is opened. The gap between 10 and the two top orders leaves
    // room to ask for pages on either side.
    const auto oldest = storedDecision(10);
    const auto middle = storedDecision(kTop - 1);
    const auto newest = storedDecision(kTop);
    auto& controller = open();

    // Nothing on view: the newest page, whichever way.
    page(true);
    ASSERT_EQ(controller.state().decisions.size(), 3u);
    EXPECT_EQ(controller.state().decisions.front().order, kTop);
    EXPECT_EQ(controller.state().decisionBefore, std::nullopt);

    // A page whose first record is one below the top pins the window just above it; one at the
    // top pins nothing.
    show(&Controller::State::decisions, std::vector<CoreDecisionRecovery>{newest});
    show(&Controller::State::hasOlderDecisions, true);
    page(true);
    ASSERT_EQ(controller.state().decisions.size(), 2u);
    EXPECT_EQ(controller.state().decisions.front().order, kTop - 1);
    // The page holds kTop - 1 and 10. The pin is the first order plus one, here kTop, and reading
    // below it gives the same page again. For a first order of kTop that sum would leave the
    // signed range, hence no pin there.
    EXPECT_EQ(controller.state().decisionBefore, kTop);
    EXPECT_TRUE(controller.state().hasNewerDecisions);
    run([&] { return CoreSessionDecisions::reloadDecisions(controller); });
    // An unpinned reload would give all three records.
    EXPECT_EQ(controller.state().decisions.size(), 2u) << "a reload reads the pinned window";

    // With order 10 on view, the newer page holds kTop and kTop - 1. It starts at the very top, so
    // the earlier pin is removed.
    show(&Controller::State::decisions, std::vector<CoreDecisionRecovery>{oldest});
    show(&Controller::State::hasNewerDecisions, true);
    page(false);
    ASSERT_EQ(controller.state().decisions.size(), 2u);
    EXPECT_EQ(controller.state().decisions.front().order, kTop);
    EXPECT_EQ(controller.state().decisionBefore, std::nullopt);

    // An empty page changes nothing, not even the pin.
    show(&Controller::State::decisions, std::vector<CoreDecisionRecovery>{oldest});
    show(&Controller::State::hasOlderDecisions, true);
    show(&Controller::State::decisionBefore, std::optional<std::uint64_t>(42));
    page(true);
    EXPECT_EQ(controller.state().decisions, std::vector<CoreDecisionRecovery>{oldest});
    EXPECT_EQ(controller.state().decisionBefore, 42u);

    // Nothing while a command is in flight.
    show(&Controller::State::isSending, true);
    // With an empty view the call would normally load the newest page, so a list that stays empty
    // shows that the sending flag stopped it.
    show(&Controller::State::decisions, std::vector<CoreDecisionRecovery>{});
    page(true);
    EXPECT_TRUE(controller.state().decisions.empty());
    show(&Controller::State::isSending, false);
    (void)middle;
    run([&] { return controller.releasePresentation(); });
}

} // namespace
} // namespace pelko::test_support

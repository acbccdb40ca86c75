// The trust controller over a scripted service.

#include "host-installation/key_trust/host_trust_controller.h"
#include "host-installation/key_trust/testing/scripted_trust_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using async::Awaitable;
using Confirmation = HostTrustController::Confirmation;

using namespace test_support;

// The controller runs on an io_context that the test polls by hand, so no other thread is
// involved: each step runs until it finishes or waits on the scripted gate, and the test then
// reads the controller's state directly. Every notification is counted, which lets a test tell
// "changed" from "called without effect".
class TrustController : public ::testing::Test {
  protected:
    TrustController() {
        seen_ = controller_.observe([this](const auto&) { ++notifications_; });
    }

    // `restart` is needed because a context that has run out of work stays stopped, and a later
    // `poll` would then do nothing. `poll` runs only what is ready, so an action waiting on a
    // closed gate stays suspended and control returns to the test. `detached` drops an exception
    // that leaves the action, so failures must be checked through the state.
    void run(Awaitable<void> action) {
        asio::co_spawn(io_, std::move(action), asio::detached);
        io_.restart();
        io_.poll();
    }
    // The list is replaced before the controller asks for it, because `records` answers with
    // whatever `saved` holds at that moment.
    void reload(std::vector<HostTrustIntent> saved) {
        service_->saved = std::move(saved);
        run(controller_.reload());
    }
    const HostTrustController::State& state() const { return controller_.state(); }

    asio::io_context io_;
    std::shared_ptr<ScriptedTrustService> service_ = std::make_shared<ScriptedTrustService>();
    // Declared after `service_`, which its initializer reads.
    HostTrustController controller_{service_};
    int notifications_ = 0;
    // Declared last and so destroyed first: the observer is gone before the counter and the
    // controller it refers to.
    async::Subscription seen_;
};

TEST_F(TrustController, SeventeenReviewsArePagesOfEightEightAndOne) {
    const auto saved = reviews(17);
    reload(saved);
    EXPECT_EQ(controller_.visibleRecords(),
              std::vector<HostTrustIntent>(saved.begin(), saved.begin() + 8));
    EXPECT_TRUE(controller_.hasNextPage());
    // Going back from the first page must stay at 0; the page is unsigned, so a plain decrement
    // would wrap.
    controller_.previousPage();
    EXPECT_EQ(state().page, 0u);
    controller_.nextPage();
    EXPECT_EQ(controller_.visibleRecords(),
              std::vector<HostTrustIntent>(saved.begin() + 8, saved.begin() + 16));
    EXPECT_TRUE(controller_.hasNextPage());
    controller_.nextPage();
    EXPECT_EQ(state().page, 2u);
    EXPECT_EQ(controller_.visibleRecords(), std::vector<HostTrustIntent>{saved[16]});
    EXPECT_FALSE(controller_.hasNextPage());
    const int before = notifications_;
    controller_.nextPage();
    EXPECT_EQ(state().page, 2u);
    EXPECT_EQ(notifications_, before) << "nothing changed";
}

TEST_F(TrustController, AReloadClampsThePage) {
    // Each pair is the new number of reviews and the page expected after starting on page 2. Eight
    // reviews fill page 0 alone, nine spill one onto page 1, none falls back to page 0, and
    // seventeen still reach page 2.
    const std::pair<std::size_t, std::size_t> cases[] = {{8, 0}, {9, 1}, {0, 0}, {17, 2}};
    for (const auto& [count, page] : cases) {
        reload(reviews(17));
        controller_.nextPage();
        controller_.nextPage();
        ASSERT_EQ(state().page, 2u);
        reload(reviews(count));
        EXPECT_EQ(state().page, page) << count;
        EXPECT_LE(controller_.visibleRecords().size(), 8u);
    }
}

TEST_F(TrustController, AConfirmationIsCarriedOutAtMostOnce) {
    const auto saved = reviews(3);
    reload(saved);
    controller_.requestConfirmation(saved[1], HostTrustAction::publish);
    EXPECT_EQ(state().confirmation, (Confirmation{saved[1], HostTrustAction::publish}));
    run(controller_.confirm());
    ASSERT_EQ(service_->performed.size(), 1u);
    EXPECT_EQ(service_->performed[0].first, saved[1]);
    EXPECT_EQ(service_->performed[0].second, HostTrustAction::publish);
    EXPECT_EQ(state().confirmation, std::nullopt);
    run(controller_.confirm());
    EXPECT_EQ(service_->performed.size(), 1u) << "a second confirm finds none";

    // A dismissed confirmation must leave nothing for a later `confirm`, so the count of performed
    // actions stays at one.
    controller_.requestConfirmation(saved[0], HostTrustAction::abandon);
    controller_.dismissConfirmation();
    run(controller_.confirm());
    EXPECT_EQ(service_->performed.size(), 1u);
}

TEST_F(TrustController, ConfirmationsOnlyForListedReviewsAsListed) {
    auto saved = reviews(2);
    saved[1].dismissed = true;
    reload(saved);
    // Keeps the id of a listed review but differs in its fields, so matching by id alone would
    // wrongly accept it.
    auto older = saved[0];
    older.revision = 0;
    older.outcomeUncertain = !older.outcomeUncertain;
    const std::pair<const char*, HostTrustIntent> ignored[] = {
        {"not listed", reviewAt(5)},
        {"differs in a field", older},
        {"dismissed", saved[1]},
    };
    for (const auto& [name, review] : ignored) {
        controller_.requestConfirmation(review, HostTrustAction::retire);
        EXPECT_EQ(state().confirmation, std::nullopt) << name;
    }
    // The dismissed review's status is still asked for: the service refuses it.
    run(controller_.checkStatus(saved[1]));
    // The list is read again after the service call, so "records" comes last and "status" has to
    // be searched for.
    EXPECT_EQ(service_->calls.back(), "records");
    EXPECT_NE(std::find(service_->calls.begin(), service_->calls.end(), "status"),
              service_->calls.end());
    // Actions for a review that is not listed are not passed on.
    service_->calls.clear();
    run(controller_.checkStatus(reviewAt(5)));
    run(controller_.reviewRetirement(older));
    run(controller_.dismissReview(reviewAt(6)));
    EXPECT_TRUE(service_->calls.empty());
}

TEST_F(TrustController, AStaleConfirmationIsKeptAndRunsNothing) {
    const auto saved = reviews(2);
    reload(saved);
    // The list changed under the confirmation: only interleavings of the view produce this.
    auto state = controller_.state();
    // The confirmation holds the review as first listed while the list now has it one revision
    // higher. `confirm` has to compare the two and stop before it calls the service or turns busy.
    state.confirmation = Confirmation{saved[0], HostTrustAction::publish};
    state.records[0].revision++;
    controller_.setStateForTesting(state);
    service_->calls.clear();
    run(controller_.confirm());
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_EQ(controller_.state().confirmation, (Confirmation{saved[0], HostTrustAction::publish}));
    EXPECT_FALSE(controller_.state().busy);
}

TEST_F(TrustController, AFailedActionIsWordedAndTheListReadAgain) {
    const auto saved = reviews(2);
    reload(saved);
    auto uncertain = saved[0];
    uncertain.revision++;
    // The attempt carries no result, which together with the uncertain flag is how the review
    // looks after an action whose outcome is not known.
    uncertain.attempts.push_back({Uuid::random(), HostTrustAction::publish, std::nullopt, {}});
    uncertain.outcomeUncertain = true;
    // The scripted service runs this before it throws, so the journal has already changed when the
    // failure reaches the controller. Only a second read of the list can show the uncertain
    // review.
    service_->afterAction = [&] { service_->saved = {uncertain, saved[1]}; };
    service_->actionFailure = kTrustRefused;
    controller_.requestConfirmation(saved[0], HostTrustAction::publish);
    run(controller_.confirm());
    EXPECT_EQ(state().error, kTrustRefused.message());
    EXPECT_EQ(state().confirmation, std::nullopt);
    EXPECT_FALSE(state().busy);
    EXPECT_EQ(state().records, (std::vector<HostTrustIntent>{uncertain, saved[1]}));

    // A plain reload keeps the words; the next service action clears them.
    service_->afterAction = nullptr;
    service_->actionFailure.reset();
    run(controller_.reload());
    EXPECT_EQ(state().error, kTrustRefused.message());
    // Asks with the review as it is listed now; `saved[0]` no longer matches the list and would be
    // dropped before reaching the service.
    run(controller_.checkStatus(uncertain));
    EXPECT_EQ(state().error, std::nullopt);

    // A failed reload keeps the list and the page, and says why.
    service_->recordsFailure = HostServiceError::invalid("Damaged journal.");
    run(controller_.reload());
    EXPECT_EQ(state().error, "Damaged journal.");
    EXPECT_EQ(state().records.size(), 2u);
}

TEST_F(TrustController, OneActionAtATimeAndTheRestDropped) {
    // Nine reviews give a second page, needed to show that paging works while an action is
    // waiting.
    const auto saved = reviews(9);
    reload(saved);
    controller_.requestConfirmation(saved[0], HostTrustAction::prepare);
    service_->gate = std::make_shared<async::OneShot<bool>>();
    // Returns with the action suspended at the gate, so the controller stays busy for all the
    // calls that follow.
    run(controller_.prepareReview(HostTrustReason::suspectedCompromise));
    EXPECT_TRUE(state().busy);
    EXPECT_EQ(state().confirmation, std::nullopt) << "every action clears it";
    // Forgets the call that is already waiting, so that whatever is recorded from here on comes
    // from the attempts made while busy.
    service_->calls.clear();
    run(controller_.reload());
    run(controller_.checkStatus(saved[0]));
    run(controller_.reviewRetirement(saved[0]));
    run(controller_.dismissReview(saved[0]));
    run(controller_.prepareReview(HostTrustReason::proactive));
    controller_.requestConfirmation(saved[0], HostTrustAction::abandon);
    run(controller_.confirm());
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_EQ(state().confirmation, std::nullopt);
    // Paging still works.
    controller_.nextPage();
    EXPECT_EQ(state().page, 1u);

    service_->gate->resume(true);
    io_.restart();
    io_.poll();
    EXPECT_FALSE(state().busy);
    // Only the list read that ends the waiting action appears. Had the refused calls been queued
    // instead of dropped, they would show up here too.
    EXPECT_EQ(service_->calls, std::vector<std::string>{"records"});
}

TEST_F(TrustController, AnEqualListNotifiesNothing) {
    const auto saved = reviews(3);
    reload(saved);
    int before = notifications_;
    reload(saved);
    EXPECT_EQ(notifications_, before + 2) << "busy on and off, the list unchanged";
    before = notifications_;
    // Same length and creation times as before, but with new random ids, so the lists are unequal
    // and the change brings one notification more than the two for busy.
    reload(reviews(3));
    EXPECT_EQ(notifications_, before + 3) << "busy on, the new list, busy off";
    before = notifications_;
    controller_.dismissConfirmation();
    EXPECT_EQ(notifications_, before);
}

} // namespace
} // namespace pelko

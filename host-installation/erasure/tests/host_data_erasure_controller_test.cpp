// The erasure controller over a scripted service.

#include "host-installation/erasure/host_data_erasure_controller.h"
#include "host-installation/erasure/testing/scripted_erasure_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using async::Awaitable;
using Phase = HostDataErasureRecord::Phase;

using namespace test_support;

// Runs the controller on the test's own thread: nothing moves unless the io_context is polled, so
// the state between two steps can be checked without races.
class ErasureController : public ::testing::Test {
  protected:
    // Counts each notification; the tests compare differences of this count.
    ErasureController() {
        seen_ = controller_.observe([this](const auto&) { ++notifications_; });
    }

    // `poll` runs what is ready and returns, so an action held at the gate stays suspended and the
    // test goes on. `restart` is needed because an io_context that ran out of work stays stopped
    // and would ignore the next poll. The detached token drops an exception that leaves the
    // action, so failures have to be checked through the state.
    void run(Awaitable<void> action) {
        asio::co_spawn(io_, std::move(action), asio::detached);
        io_.restart();
        io_.poll();
    }
    // Goes through the controller, so it changes nothing there while another action is busy.
    void reload(std::vector<HostDataErasureIntent> intents) {
        service_->saved = std::move(intents);
        run(controller_.reload());
    }
    const HostDataErasureController::State& state() const { return controller_.state(); }

    asio::io_context io_;
    std::shared_ptr<ScriptedErasureService> service_ = std::make_shared<ScriptedErasureService>();
    HostDataErasureController controller_{service_};
    int notifications_ = 0;
    // Declared last and so destroyed first: the subscription ends while the controller and the
    // counter its callback uses still exist.
    async::Subscription seen_;
};

// With no entries, stepping in either direction must leave the page at 0.
TEST_F(ErasureController, EmptyListHasOnePageAndNothingVisible) {
    reload({});
    EXPECT_TRUE(controller_.visibleIntents().empty());
    EXPECT_FALSE(controller_.hasNextPage());
    EXPECT_EQ(state().page, 0u);
    controller_.nextPage();
    controller_.previousPage();
    EXPECT_EQ(state().page, 0u);
}

// Created at 100 to 116 and listed newest first: page 0 holds 116 to 109, page 1 holds 108 to 101
// and page 2 holds only 100.
TEST_F(ErasureController, SeventeenOperationsInPagesOfEightEightAndOne) {
    std::vector<HostDataErasureIntent> all;
    for (int i = 0; i < 17; ++i)
        all.push_back(intentAt(100 + i));
    reload(all);
    struct Page {
        std::size_t size;
        bool next;
        double newest;
    };
    const Page pages[] = {{8, true, 116}, {8, true, 108}, {1, false, 100}};
    for (std::size_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(state().page, page);
        const auto visible = controller_.visibleIntents();
        ASSERT_EQ(visible.size(), pages[page].size);
        EXPECT_EQ(visible.front().createdAt.secondsSinceReference, pages[page].newest);
        EXPECT_EQ(controller_.hasNextPage(), pages[page].next);
        // In the last round there is no next page, so this call must leave the page at 2.
        controller_.nextPage();
    }
    EXPECT_EQ(state().page, 2u) << "no page past the last";

    // The list shrinks to 9 while on page 2: the refresh moves to page 1.
    all.resize(9);
    // The nine kept were created at 100 to 108. Page 0 now holds 108 to 101 and page 1 only 100,
    // so page 2 no longer exists.
    reload(all);
    EXPECT_EQ(state().page, 1u);
    EXPECT_EQ(controller_.visibleIntents().size(), 1u);
    controller_.previousPage();
    controller_.previousPage();
    EXPECT_EQ(state().page, 0u);
}

// Two sort rules are at work: unfinished deletions before the rest, then newest first within each
// group. That gives 10, 5 and then 50, 40, although 50 is the newest of all. An attempted intent
// without a record counts as unfinished too, since its outcome is unknown.
TEST_F(ErasureController, UnfinishedDeletionsComeFirstAndBlockNewReviews) {
    const auto erasing = intentAt(10, Phase::erasing, true);
    const auto lost = intentAt(5, std::nullopt, true);
    const auto newer = intentAt(50);
    const auto done = intentAt(40, Phase::complete, true);
    reload({newer, done, lost, erasing});
    EXPECT_EQ(state().intents, (std::vector{erasing, lost, newer, done}));
    EXPECT_TRUE(HostDataErasureController::isUnfinished(erasing));
    EXPECT_FALSE(HostDataErasureController::isUnfinished(done));

    service_->calls.clear();
    // The refusal is silent: the service isn't called and no error is shown.
    run(controller_.prepareReview());
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_FALSE(state().error);

    // Without them a review runs with a fresh id and the list is read again.
    reload({newer, done});
    service_->calls.clear();
    run(controller_.prepareReview());
    EXPECT_EQ(service_->calls, (std::vector<std::string>{"review", "intents"}));
    ASSERT_EQ(service_->reviewed.size(), 1u);
    EXPECT_NE(service_->reviewed[0], Uuid());
    // The two listed intents and the one the scripted review saved.
    EXPECT_EQ(state().intents.size(), 3u);
    EXPECT_FALSE(state().busy);
}

// A request is taken only if the very intent is in the list, has a record and isn't complete.
TEST_F(ErasureController, ConfirmationRequestsApplyOnlyToListedUnfinishedRecords) {
    const auto fresh = intentAt(30);
    const auto attempted = intentAt(20, Phase::reviewed, true);
    const auto complete = intentAt(10, Phase::complete, true);
    const auto unreviewed = intentAt(5, std::nullopt);
    reload({fresh, attempted, complete, unreviewed});

    auto changed = fresh;
    // Same id, but a record that differs by one byte from the listed one. A match by id alone
    // would let the user confirm something other than what was reviewed.
    changed.record->review.bytes += 1;
    for (const auto& ignored : {complete, unreviewed, changed, intentAt(1)}) {
        controller_.requestConfirmation(ignored);
        EXPECT_FALSE(state().confirmation);
    }

    // A fresh one is confirmed with resume false, an attempted one with resume true.
    for (const auto& [intent, resume] : {std::pair{fresh, false}, std::pair{attempted, true}}) {
        // The scripted service doesn't change its list on confirm, so the second intent is still
        // listed unchanged in the second round.
        controller_.requestConfirmation(intent);
        EXPECT_EQ(state().confirmation, intent);
        service_->calls.clear();
        run(controller_.confirm());
        EXPECT_FALSE(state().confirmation);
        EXPECT_EQ(service_->calls, (std::vector<std::string>{"confirm", "intents"}));
        ASSERT_FALSE(service_->confirmed.empty());
        EXPECT_EQ(service_->confirmed.back().first.id, intent.id);
        // The service has to get the record the user saw, not one looked up again.
        EXPECT_EQ(service_->confirmed.back().first.record, intent.record);
        EXPECT_EQ(service_->confirmed.back().second, resume);
    }

    // Nothing put up: confirm does nothing.
    service_->calls.clear();
    run(controller_.confirm());
    EXPECT_TRUE(service_->calls.empty());
}

TEST_F(ErasureController, TheTwoConfirmationsExcludeEachOther) {
    const auto fresh = intentAt(30);
    reload({fresh});
    // Recovery can only be requested after an inspection that isn't clean.
    service_->inspection = inspectionOf(false);
    run(controller_.inspect());

    controller_.requestConfirmation(fresh);
    controller_.requestRecovery();
    EXPECT_FALSE(state().confirmation);
    EXPECT_EQ(state().recoveryConfirmation, inspectionOf(false));
    controller_.requestConfirmation(fresh);
    EXPECT_TRUE(state().confirmation);
    EXPECT_FALSE(state().recoveryConfirmation);
    controller_.requestRecovery();
    controller_.dismiss();
    EXPECT_FALSE(state().confirmation);
    EXPECT_FALSE(state().recoveryConfirmation);

    // A clean inspection asks for no recovery.
    service_->inspection = inspectionOf(true);
    run(controller_.inspect());
    controller_.requestConfirmation(fresh);
    // The refused request must also leave the pending deletion confirmation in place, not just
    // fail to put up its own.
    controller_.requestRecovery();
    EXPECT_FALSE(state().recoveryConfirmation);
    EXPECT_TRUE(state().confirmation);

    // Checking a status drops a pending deletion confirmation.
    run(controller_.checkStatus(fresh.id));
    EXPECT_FALSE(state().confirmation);
}

// A recovery that succeeds is followed by a new inspection and then the list; one that fails skips
// the inspection but still reads the list.
TEST_F(ErasureController, RecoverReinspectsAndAFailingRecoverKeepsTheOldInspection) {
    reload({});
    service_->inspection = inspectionOf(false);
    run(controller_.inspect());

    controller_.requestRecovery();
    service_->recoverFailure = kErasureRefused;
    // The service would now answer clean, so finding the old unclean result below shows that no
    // inspection was made after the failure.
    service_->inspection = inspectionOf(true);
    service_->calls.clear();
    run(controller_.recover());
    EXPECT_EQ(service_->calls, (std::vector<std::string>{"recover", "intents"}));
    EXPECT_EQ(state().inspection, inspectionOf(false));
    EXPECT_EQ(state().error, kErasureRefused.description());
    EXPECT_FALSE(state().recoveryConfirmation);

    // The failed attempt used up the confirmation, so it has to be requested again.
    controller_.requestRecovery();
    service_->recoverFailure.reset();
    service_->calls.clear();
    run(controller_.recover());
    EXPECT_EQ(service_->calls, (std::vector<std::string>{"recover", "inspect", "intents"}));
    EXPECT_EQ(state().inspection, inspectionOf(true));
    EXPECT_FALSE(state().error);
}

// The error shown comes from the action if that failed, otherwise from the refresh after it. A
// refresh that succeeds doesn't wipe the action's error.
TEST_F(ErasureController, FailuresAreWordedAndTheListIsReadAgainAfterEachAction) {
    const auto fresh = intentAt(30);
    reload({fresh});

    service_->inspectFailure = kErasureRefused;
    run(controller_.inspect());
    EXPECT_EQ(state().error, kErasureRefused.description());
    EXPECT_FALSE(state().inspection);

    // The error stays through a reload, and is cleared when an action starts.
    reload({fresh});
    EXPECT_EQ(state().error, kErasureRefused.description());
    service_->reviewFailure = HostServiceError::unavailable("The daemon failed.");
    // The scripted review throws before it saves, so the entry is added by hand. The list growing
    // to 2 shows that the refresh ran despite the failure.
    service_->saved.push_back(intentAt(40, std::nullopt)); // what the service saved first
    service_->calls.clear();
    run(controller_.prepareReview());
    EXPECT_EQ(service_->calls, (std::vector<std::string>{"review", "intents"}));
    EXPECT_EQ(state().error, "The daemon failed.");
    EXPECT_EQ(state().intents.size(), 2u);

    service_->statusFailure = kErasureRefused;
    service_->calls.clear();
    run(controller_.checkStatus(fresh.id));
    EXPECT_EQ(service_->calls, (std::vector<std::string>{"status", "intents"}));
    EXPECT_EQ(state().error, kErasureRefused.description());

    // A failing refresh keeps the list and the page.
    service_->intentsFailure = HostServiceError::invalid("Invalid saved host-data review.");
    // The status call now succeeds, so the error can only come from reading the list.
    service_->statusFailure.reset();
    run(controller_.checkStatus(fresh.id));
    EXPECT_EQ(state().error, "Invalid saved host-data review.");
    EXPECT_EQ(state().intents.size(), 2u);
    EXPECT_FALSE(state().busy);
}

TEST_F(ErasureController, ActionsArrivingWhileBusyAreDropped) {
    reload({intentAt(1)});
    // From here each service call stops at the gate, which keeps the first inspection in progress
    // and the controller busy.
    service_->gate = std::make_shared<async::OneShot<bool>>();
    service_->calls.clear();
    run(controller_.inspect());
    EXPECT_TRUE(state().busy);
    run(controller_.inspect());
    run(controller_.reload());
    run(controller_.prepareReview());
    run(controller_.checkStatus(Uuid::random()));
    // This intent is listed and reviewed and would be accepted at any other time; only the busy
    // state turns it down.
    controller_.requestConfirmation(state().intents.front());
    EXPECT_FALSE(state().confirmation);
    EXPECT_EQ(service_->calls, std::vector<std::string>{"inspect"});

    // Paging and dismissing ignore busy.
    controller_.dismiss();
    controller_.previousPage();

    // The held inspection is resumed, then polled by hand because there is no new action to pass
    // to `run`.
    service_->gate->resume(true);
    service_->gate.reset();
    io_.restart();
    io_.poll();
    EXPECT_FALSE(state().busy);
    // The actions turned down were not queued: none of them runs once the controller is free.
    EXPECT_EQ(service_->calls, std::vector<std::string>{"inspect"});
}

TEST_F(ErasureController, ObserversHearOnlyChanges) {
    reload({intentAt(1)});
    const int afterReload = notifications_;
    EXPECT_GT(afterReload, 0);
    controller_.dismiss();
    controller_.previousPage();
    controller_.requestRecovery(); // no inspection
    EXPECT_EQ(notifications_, afterReload);
    // The same list again: busy goes on and off, nothing else changes.
    reload({intentAt(1)});
    // `intentAt` draws a new id, so this list differs from the first although the time is equal.
    // Busy gives 2 notifications and the changed list 1.
    EXPECT_EQ(notifications_, afterReload + 2 + 1) << "busy on, the new intent, busy off";
    reload(state().intents);
    // This time the list is equal to the last one, so only busy going on and off is heard: 3 + 2 =
    // 5.
    EXPECT_EQ(notifications_, afterReload + 5);
}

} // namespace
} // namespace pelko

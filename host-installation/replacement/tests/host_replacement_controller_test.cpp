// The replacement controller over a scripted service.

#include "host-installation/replacement/host_replacement_controller.h"
#include "host-installation/replacement/testing/scripted_replacement_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using async::Awaitable;
using Phase = HostReplacementRecord::Phase;

constexpr std::string_view kAttention = "This Mac’s Pelko Host setup needs attention.";

using test_support::ScriptedReplacementService;
const HostServiceError& kRefused = test_support::kReplacementRefused;

HostReplacementRecord recordAt(double createdAt, Phase phase = Phase::reviewed) {
    return test_support::replacementRecordAt(createdAt, phase);
}
std::vector<HostReplacementRecord> records(std::size_t count) {
    return test_support::replacementRecords(count);
}

class ReplacementController : public ::testing::Test {
  protected:
    ReplacementController() {
        seen_ = controller_.observe([this](const auto&) { ++notifications_; });
    }

    void run(Awaitable<void> action) {
        asio::co_spawn(io_, std::move(action), asio::detached);
        io_.restart();
        io_.poll();
    }
    void refresh(std::vector<HostReplacementRecord> saved) {
        service_->saved = std::move(saved);
        run(controller_.refresh());
    }
    const HostReplacementController::State& state() const { return controller_.state(); }
    // Calls other than the reloads.
    std::vector<std::string> actions() const {
        std::vector<std::string> found;
        for (const auto& call : service_->calls)
            if (call != "records")
                found.push_back(call);
        return found;
    }

    asio::io_context io_;
    std::shared_ptr<ScriptedReplacementService> service_ =
        std::make_shared<ScriptedReplacementService>();
    HostReplacementController controller_{service_};
    int notifications_ = 0;
    async::Subscription seen_;
};

TEST_F(ReplacementController, PagesOfEightClampedAfterEachLoad) {
    refresh(records(16));
    EXPECT_EQ(controller_.visibleRecords().size(), 8u);
    EXPECT_TRUE(controller_.hasNextPage());
    controller_.nextPage();
    EXPECT_EQ(state().page, 1u);
    EXPECT_FALSE(controller_.hasNextPage());
    controller_.nextPage();
    EXPECT_EQ(state().page, 1u);
    EXPECT_EQ(controller_.visibleRecords().front(), state().records[8]);
    controller_.previousPage();
    controller_.previousPage();
    EXPECT_EQ(state().page, 0u);

    struct Case {
        std::size_t count;
        std::size_t page;
        std::size_t clamped;
    };
    for (const Case c : {Case{17, 5, 2}, Case{0, 3, 0}, Case{8, 1, 0}, Case{9, 1, 1}}) {
        SCOPED_TRACE(c.count);
        HostReplacementController::State paged;
        paged.records = records(40);
        paged.page = c.page;
        controller_.setStateForTesting(paged);
        refresh(records(c.count));
        EXPECT_EQ(state().page, c.clamped);
        EXPECT_EQ(state().records.size(), c.count);
    }
}

TEST_F(ReplacementController, AFailedLoadKeepsTheListAndWordsTheRead) {
    refresh(records(3));
    service_->recordsFailure = kRefused;
    run(controller_.refresh());
    EXPECT_EQ(state().records.size(), 3u);
    EXPECT_EQ(state().error, std::string(kAttention) +
                                 " Pelko couldn’t read this Mac’s host. Nothing was changed.");
    // The reason is the service's own sentence; the details keep its case as a code, never the
    // error type's name.
    EXPECT_EQ(state().errorReason, kRefused.description());
    EXPECT_EQ(state().errorDetails, kRefused.description() + " (host-service/invalid)");
    EXPECT_FALSE(state().busy);

    // A successful refresh leaves the error in place; the details are only ever replaced.
    service_->recordsFailure.reset();
    run(controller_.refresh());
    EXPECT_TRUE(state().error);
    EXPECT_TRUE(state().errorDetails);
}

TEST_F(ReplacementController, ReviewOnlyPutsUpAListedOpenRecord) {
    std::vector<HostReplacementRecord> saved;
    for (Phase phase : {Phase::reviewed, Phase::starting, Phase::ready, Phase::dismissed})
        saved.push_back(recordAt(1000.0 - static_cast<double>(saved.size()), phase));
    refresh(saved);
    controller_.review(saved[2]); // ready
    controller_.review(saved[3]); // dismissed
    controller_.review(recordAt(5));
    EXPECT_FALSE(state().confirmation);
    controller_.review(saved[1]);
    EXPECT_EQ(state().confirmation, saved[1]);
    controller_.review(saved[3]);
    EXPECT_EQ(state().confirmation, saved[1]);
    controller_.cancel();
    EXPECT_FALSE(state().confirmation);
}

TEST_F(ReplacementController, ConfirmProceedsAndAFailureMarksTheRecord) {
    // Nothing to confirm: nothing happens, not even busy.
    refresh(records(2));
    const int before = notifications_;
    run(controller_.confirm());
    EXPECT_EQ(notifications_, before);
    EXPECT_TRUE(actions().empty());

    const HostReplacementRecord record = state().records[1];
    service_->actionFailure = kRefused;
    controller_.review(record);
    run(controller_.confirm());
    EXPECT_EQ(service_->given, std::vector{record});
    EXPECT_FALSE(state().confirmation);
    EXPECT_EQ(state().failed, record.id);
    EXPECT_EQ(state().error,
              std::string(kAttention) +
                  " The old host stays stopped and nothing on your devices changed.");
    // The reason is the service's own sentence; the details keep its case as a code, never the
    // error type's name.
    EXPECT_EQ(state().errorReason, kRefused.description());
    EXPECT_EQ(state().errorDetails, kRefused.description() + " (host-service/invalid)");

    // The next confirm clears the mark first; other actions leave it.
    controller_.review(record);
    service_->gate = std::make_shared<async::OneShot<bool>>();
    run(controller_.confirm());
    EXPECT_TRUE(state().busy);
    EXPECT_FALSE(state().failed);
    EXPECT_FALSE(state().error);
    service_->actionFailure.reset();
    service_->gate->resume(true);
    io_.restart();
    io_.poll();
    EXPECT_FALSE(state().busy);
    EXPECT_FALSE(state().failed);
    EXPECT_EQ(actions(), (std::vector<std::string>{"proceed", "proceed"}));
}

TEST_F(ReplacementController, ABusyControllerDropsEveryActionAndReview) {
    refresh(records(3));
    service_->gate = std::make_shared<async::OneShot<bool>>();
    run(controller_.check(state().records[0]));
    ASSERT_TRUE(state().busy);
    controller_.review(state().records[1]);
    EXPECT_FALSE(state().confirmation);
    run(controller_.prepare());
    run(controller_.dismiss(state().records[1]));
    run(controller_.refresh());
    controller_.nextPage(); // page moves still work (nothing to move to here)
    EXPECT_EQ(actions(), std::vector<std::string>{"check"});
    service_->gate->resume(true);
    io_.restart();
    io_.poll();
    EXPECT_FALSE(state().busy);
}

TEST_F(ReplacementController, DismissGuardsAndFailureWords) {
    std::vector<HostReplacementRecord> saved{recordAt(3, Phase::creating), recordAt(2)};
    refresh(saved);
    run(controller_.dismiss(saved[0]));    // not reviewed
    run(controller_.dismiss(recordAt(1))); // not listed
    EXPECT_TRUE(actions().empty());

    service_->actionFailure = kRefused;
    controller_.review(saved[1]);
    run(controller_.dismiss(saved[1]));
    EXPECT_EQ(actions(), std::vector<std::string>{"dismiss"});
    EXPECT_FALSE(state().confirmation);
    EXPECT_EQ(state().error, std::string(kAttention) + " The review is still saved.");
    EXPECT_FALSE(state().failed);
}

TEST_F(ReplacementController, PrepareAndCheckWordTheirFailures) {
    const HostReplacementRecord ready = recordAt(1, Phase::ready);
    refresh({ready});
    service_->actionFailure = kRefused;
    run(controller_.prepare());
    EXPECT_EQ(state().error, std::string(kAttention) + " Nothing was changed.");

    // Any listed phase is checked, a ready one included.
    run(controller_.check(ready));
    EXPECT_EQ(state().error, std::string(kAttention) +
                                 " Pelko couldn’t read the saved receipt. Nothing was sent.");
    EXPECT_EQ(actions(), (std::vector<std::string>{"prepare", "check"}));
    EXPECT_EQ(service_->given, std::vector{ready});

    // When the reload after a failed action fails too, the reload's words stand.
    service_->recordsFailure = HostServiceError::unavailable("Replacement journal is full.");
    run(controller_.prepare());
    EXPECT_EQ(state().error, std::string(kAttention) +
                                 " Pelko couldn’t read this Mac’s host. Nothing was changed.");
    EXPECT_EQ(state().errorReason, "Replacement journal is full.");
    EXPECT_EQ(state().errorDetails, "Replacement journal is full. (host-service/unavailable)");
}

} // namespace
} // namespace pelko

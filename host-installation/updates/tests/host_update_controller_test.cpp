/*
 * Drives the controller on a local io_context at two levels. The first tests pass scripted
 * callbacks straight to the constructor and check the transitions, the single running fetch and
 * the dismissal. The later ones go through the factory, with feeds signed in the test, a defaults
 * file in a temporary folder and a fake fetch that records its URLs. No network is used, so a
 * check finishes within one poll unless a test holds its answer back.
 */
#include "core/async/one_shot.h"
#include "core/base/testing/temp_dir.h"
#include "core/http/relay_http.h"
#include "core/json/json_values.h"
#include "host-installation/update_feed/testing/signed_feed.h"
#include "host-installation/updates/host_update_controller.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using test_support::FeedSigner;

// Apart from the build, the fields are fixed, so two calls with the same build compare equal and
// can serve as expected values.
HostUpdateOffer offerOf(std::int64_t build) {
    return {"1.5.0", build, "Notes", "macos-arm64",
            HostUpdateRelease::Artifact("https://d.example/a.dmg", std::string(64, 'a'), 10)};
}

class HostUpdateControllerTest : public ::testing::Test {
  protected:
    // Spawning detached drops the coroutine's result, so tests judge a check by the controller's
    // state afterwards.
    void check(HostUpdateController& controller, bool userInitiated) {
        asio::co_spawn(io_, controller.check(userInitiated), asio::detached);
        // Runs the handlers that are ready and does not block. The scripted fetches wait for
        // nothing outside, so the check has ended when this returns.
        io_.poll();
        // A context that runs out of work counts as stopped, and without a restart the next poll
        // would run nothing.
        io_.restart();
    }
    asio::io_context io_;
};

enum class Outcome { fails, nothing, offer };

// The counter is optional and held by pointer, so it must outlive the controller that owns the
// callback.
HostUpdateController::FetchLatest scripted(Outcome outcome, int* calls = nullptr) {
    return [outcome, calls]() -> async::Awaitable<std::optional<HostUpdateOffer>> {
        if (calls)
            ++*calls;
        if (outcome == Outcome::fails)
            throw HostUpdateFeedError(HostUpdateFeedErrorCase::badSignature);
        if (outcome == Outcome::nothing)
            co_return std::nullopt;
        co_return offerOf(42);
    };
}

// Failure and an empty result depend on who asked, while an offer leads to available either way.
TEST_F(HostUpdateControllerTest, TransitionTable) {
    struct Case {
        Outcome outcome;
        bool userInitiated;
        HostUpdateState expected;
    };
    const Case cases[] = {
        {Outcome::fails, true, HostUpdateState::failed("The update feed is not signed by Pelko.")},
        {Outcome::fails, false, HostUpdateState::idle()},
        {Outcome::nothing, true, HostUpdateState::upToDate()},
        {Outcome::nothing, false, HostUpdateState::idle()},
        {Outcome::offer, true, HostUpdateState::available(offerOf(42))},
        {Outcome::offer, false, HostUpdateState::available(offerOf(42))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.outcome) << " " << c.userInitiated);
        HostUpdateController controller(std::nullopt, scripted(c.outcome), [](std::int64_t) {});
        // A new controller is idle before any check, so the states recorded below come from the
        // check alone.
        EXPECT_EQ(controller.state(), HostUpdateState::idle());
        std::vector<HostUpdateState> seen;
        auto subscription = controller.observe([&](const HostUpdateController::Field& field) {
            // The callback carries no value, so the state is read from the controller at the
            // moment of the notification.
            if (field == HostUpdateController::Field::state)
                seen.push_back(controller.state());
        });
        check(controller, c.userInitiated);
        EXPECT_EQ(controller.state(), c.expected);
        // Observers hear of changes only: an automatic check that finds nothing goes
        // checking, then back to idle.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], HostUpdateState::checking());
        EXPECT_EQ(controller.visibleOffer(),
                  c.outcome == Outcome::offer ? std::optional(offerOf(42)) : std::nullopt);
    }
}

// The first check is held open at its fetch, so the second one must meet the checking state.
TEST_F(HostUpdateControllerTest, OneFetchInFlightForTwoChecks) {
    async::OneShot<std::optional<HostUpdateOffer>> answer;
    int calls = 0;
    HostUpdateController controller(
        std::nullopt,
        [&]() -> async::Awaitable<std::optional<HostUpdateOffer>> {
            ++calls;
            co_return co_await answer.wait();
        },
        [](std::int64_t) {});
    bool secondReturned = false;
    asio::co_spawn(io_, controller.check(true), asio::detached);
    // Brings the first check as far as waiting on the answer, with the state already at checking.
    io_.poll();
    asio::co_spawn(
        io_,
        [&]() -> async::Awaitable<void> {
            co_await controller.check(true);
            secondReturned = true;
        },
        asio::detached);
    io_.poll();
    // The second call has completed while the first still waits, which shows that it returns at
    // once and does not join the running check.
    EXPECT_TRUE(secondReturned);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller.state(), HostUpdateState::checking());

    // Releases the first check, which alone produces the final state; the fetch count stays at
    // one.
    answer.resume(offerOf(43));
    io_.restart();
    io_.run();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller.state(), HostUpdateState::available(offerOf(43)));
}

// Follows one build, 42, through dismissal, an automatic check and a check by the owner.
TEST_F(HostUpdateControllerTest, ADismissedBuildHidesUntilTheOwnerAsks) {
    std::vector<std::int64_t> remembered;
    HostUpdateController controller(std::nullopt, scripted(Outcome::offer),
                                    [&](std::int64_t b) { remembered.push_back(b); });
    std::vector<std::optional<std::int64_t>> dismissals;
    auto subscription = controller.observe([&](const HostUpdateController::Field& field) {
        if (field == HostUpdateController::Field::dismissedBuild)
            dismissals.push_back(controller.dismissedBuild());
    });
    check(controller, false);
    controller.dismiss(offerOf(42));
    // Repeats the dismissal on purpose: the store callback is called again, but observers hear
    // nothing new.
    controller.dismiss(offerOf(42));
    EXPECT_EQ(controller.dismissedBuild(), 42);
    // Dismissing leaves the state alone; just the visible offer goes away.
    EXPECT_EQ(controller.state(), HostUpdateState::available(offerOf(42)));
    EXPECT_EQ(controller.visibleOffer(), std::nullopt);
    EXPECT_EQ(remembered, (std::vector<std::int64_t>{42, 42}));

    // An automatic check keeps it hidden; the owner's check shows it again for this run.
    check(controller, false);
    EXPECT_EQ(controller.visibleOffer(), std::nullopt);
    check(controller, true);
    EXPECT_EQ(controller.dismissedBuild(), std::nullopt);
    EXPECT_EQ(controller.visibleOffer(), offerOf(42));
    // Two changes in all: 42 from the first dismissal, then none when the owner's check clears it.
    EXPECT_EQ(dismissals, (std::vector<std::optional<std::int64_t>>{42, std::nullopt}));
    // Clearing the dismissal does not call the store callback, so the count is still two.
    EXPECT_EQ(remembered.size(), 2u);
}

// The controller built from settings, against feeds signed in the test and a store on disk.
class HostUpdateControllerFromSettings : public HostUpdateControllerTest {
  protected:
    std::unique_ptr<HostUpdateController> make(std::string publicKey) {
        HostUpdateController::Settings settings{.feedURL = "https://updates.example/feed.json",
                                                .publicKey = std::move(publicKey),
                                                .carriedBuild = 41,
                                                .target = "macos-arm64",
                                                .teamID = std::string(test_support::kFeedTeamID)};
        // A new UserDefaults on the same path each time, so a second call to make acts as a
        // restart that reads what the first one stored.
        return HostUpdateController::make(
            settings, platform::UserDefaults(dir_.path() / "defaults.json"),
            [this](std::string url) -> async::Awaitable<Bytes> {
                fetched_.push_back(url);
                // An empty feed_ plays the unreachable server, with transport_ as the reason the
                // error carries.
                if (!feed_)
                    throw CoreRelayHTTPError(CoreRelayHTTPErrorCase::connectionFailed, transport_);
                co_return Bytes(feed_->begin(), feed_->end());
            });
    }
    std::unique_ptr<HostUpdateController> make() {
        return make(json::base64Encode(signer_.publicKey));
    }
    // The signer is a parameter so a test can publish a feed signed with a key the controller does
    // not hold.
    void publish(std::int64_t build, const FeedSigner& signer) {
        feed_ = signer.signedFeed(test_support::releaseJSON(build));
    }

    test_support::TempDir dir_;
    FeedSigner signer_;
    std::optional<std::string> feed_;
    boost::system::error_code transport_ = asio::error::connection_refused;
    std::vector<std::string> fetched_;
};

TEST_F(HostUpdateControllerFromSettings, RefusesKeysThatAreNotEd25519) {
    EXPECT_FALSE(make("not base64!"));
    // Well-formed base64 of 31 bytes, so it is the length check that refuses it.
    EXPECT_FALSE(make(json::base64Encode(Bytes(31, 1))));
    // The right key with a trailing newline: the decoding is strict and does not skip white space.
    EXPECT_FALSE(make(json::base64Encode(signer_.publicKey) + "\n"));
    EXPECT_TRUE(make());
}

TEST_F(HostUpdateControllerFromSettings, FetchesVerifiesAndSelects) {
    auto controller = make();
    check(*controller, false);
    EXPECT_EQ(controller->state(), HostUpdateState::idle()) << "unreachable, automatic";
    check(*controller, true);
    // The network error is told in the system's words, never in the relay's.
    const std::string refused =
        boost::system::error_code(asio::error::connection_refused).message();
    EXPECT_EQ(controller->state(), HostUpdateState::failed(refused));
    EXPECT_NE(refused, "The relay service could not be reached.");
    // A zero error code gives no reason, so the fixed sentence must appear in place of the
    // system's words.
    transport_ = {};
    check(*controller, true);
    EXPECT_EQ(controller->state(),
              HostUpdateState::failed("The update server could not be reached."));

    // A fresh signer has its own key pair, so the feed is well formed but fails against the
    // controller's key.
    publish(42, FeedSigner());
    check(*controller, true);
    EXPECT_EQ(controller->state(),
              HostUpdateState::failed("The update feed is not signed by Pelko."));

    // Equal to the carried build of 41, so there is nothing newer to offer.
    publish(41, signer_);
    check(*controller, true);
    EXPECT_EQ(controller->state(), HostUpdateState::upToDate());

    publish(42, signer_);
    check(*controller, true);
    ASSERT_TRUE(controller->visibleOffer());
    EXPECT_EQ(controller->visibleOffer()->build, 42);
    EXPECT_EQ(controller->visibleOffer()->download.url, "https://downloads.example/pelko.dmg");
    // One fetch for each check above: three unreachable, one wrongly signed, one up to date and
    // one with an offer.
    EXPECT_EQ(fetched_.size(), 6u);
    EXPECT_EQ(fetched_.front(), "https://updates.example/feed.json");
}

TEST_F(HostUpdateControllerFromSettings, DismissalSurvivesARestart) {
    publish(42, signer_);
    {
        auto controller = make();
        check(*controller, false);
        // The offer is returned by value, so dismiss gets its own copy and not a reference into
        // the state.
        controller->dismiss(*controller->visibleOffer());
    }
    auto restarted = make();
    EXPECT_EQ(restarted->dismissedBuild(), 42);
    check(*restarted, false);
    EXPECT_EQ(restarted->state(), HostUpdateState::available(*restarted->state().offer()));
    EXPECT_EQ(restarted->visibleOffer(), std::nullopt);

    // Shown again when asked for, yet the store still holds 42 for the next start.
    check(*restarted, true);
    EXPECT_TRUE(restarted->visibleOffer());
    // A third controller reads the file again and finds 42, so the owner's check cleared the
    // dismissal in memory alone.
    EXPECT_EQ(make()->dismissedBuild(), 42);

    // A dismissal covers exactly one build: 43 differs from the stored 42 and is shown.
    publish(43, signer_);
    auto newer = make();
    check(*newer, false);
    ASSERT_TRUE(newer->visibleOffer());
    EXPECT_EQ(newer->visibleOffer()->build, 43);
}

TEST_F(HostUpdateControllerFromSettings, TextStoredAsTheDismissedBuildIsNone) {
    // Stores the text 42 and not the number, in the same file that make opens below.
    platform::UserDefaults(dir_.path() / "defaults.json")
        .set(HostUpdateController::kDismissedBuildKey, "42");
    publish(42, signer_);
    auto controller = make();
    EXPECT_EQ(controller->dismissedBuild(), std::nullopt);
    check(*controller, false);
    // Had the text been taken as the number, build 42 would be hidden here.
    EXPECT_TRUE(controller->visibleOffer());
}

} // namespace
} // namespace pelko

// The replacement's steps against a scripted runner: the fresh-host answers and their limits,
// a creation still preparing and moved on by `check`, what `check` never runs, the verification's
// 30 attempts on a virtual clock, resuming after a failure in each phase, and two overlapping
// `proceed` calls.

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "host-installation/replacement/host_replacement_journal_texts.h"
#include "host-installation/replacement/host_replacement_service_texts.h"
#include "host-installation/replacement/tests/replacement_service_fixture.h"
#include "host-installation/replacement_records/host_replacement_texts.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>

namespace pelko {
namespace {

namespace texts = host_replacement_service_texts;
namespace fs = std::filesystem;
using Phase = HostReplacementRecord::Phase;
using Lines = std::vector<std::vector<std::string>>;

// Each test gets its own service over the fixture's scripted runner. A test scripts the command
// answers it expects, drives `service_`, and compares what the service returns with what `saved`
// reads back.
class ReplacementStepsTest : public test_support::ReplacementServiceFixture {
  protected:
    // A record saved in `creating` whose prepare command answers `result`.
    HostReplacementRecord creatingWith(HostServiceCommandResult result) {
        const HostReplacementRecord record = advancedTo(service_, Phase::creating);
        runner_->answer(freshLine(record, "prepare"), std::move(result));
        return record;
    }
    // The answer's JSON padded with spaces to exactly `size` bytes.
    static HostServiceCommandResult padded(const boost::json::value& answer, std::size_t size) {
        // The JSON must be no longer than `size`: a shorter text gains trailing spaces, which JSON
        // allows, while a longer one would be cut and no longer parse.
        std::string text = json::write(answer);
        text.resize(size, ' ');
        return {0, text};
    }

    std::shared_ptr<HostReplacementService> service_ = replacementService();
};

// Each case puts its own record in `creating` and scripts the `status` command, the one `check`
// asks in that phase. The answer starts as the complete, good one, and the case spoils one thing
// about it.
TEST_F(ReplacementStepsTest, TheFreshHostAnswerIsReadUpToItsLimitAndOnlyOnSuccess) {
    struct Case {
        const char* name;
        std::function<HostServiceCommandResult(const boost::json::object&)> answer;
        std::optional<HostServiceError> refusal; // none: the answer is accepted
    };
    // The first two cases carry the same JSON and differ by one trailing space, so 4,096 bytes
    // accepted and 4,097 refused pins the limit itself and not the content.
    const Case cases[] = {
        {"4,096 bytes", [](const auto& answer) { return padded(answer, 4096); }, std::nullopt},
        {"4,097 bytes", [](const auto& answer) { return padded(answer, 4097); },
         HostServiceError::unavailable(
             "Fresh-host preparation is unconfirmed. Check this original operation.")},
        {"a failed exit with a good answer",
         [](const auto& answer) {
             // The output is good here, so the refusal can come only from the exit status 1.
             return HostServiceCommandResult{1, json::write(answer)};
         },
         HostServiceError::unavailable(
             "Fresh-host preparation is unconfirmed. Check this original operation.")},
        {"the original's identity again",
         [](auto answer) {
             // This lambda takes the answer by value because it changes it: the fresh host now
             // claims the original's host ID, and is refused although the exit status is 0.
             answer["host"] = kHost;
             return HostServiceCommandResult{0, json::write(answer)};
         },
         HostServiceError::invalid("Replacement must have a genuinely new identity.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostReplacementRecord record = advancedTo(service_, Phase::creating);
        runner_->answer(freshLine(record, "status"), c.answer(freshAnswer(record, true)));
        if (c.refusal) {
            EXPECT_EQ(failure(service_->check(record)), *c.refusal);
            // A refused answer saves nothing, so the record still equals the one `check` was given
            // and can be checked again.
            EXPECT_EQ(saved(record), record);
        } else {
            EXPECT_EQ(await(service_->check(record)).phase, Phase::installing);
        }
        // The saved copy is used because an accepted answer has already moved the record to
        // `installing`, and an update has to start from the current copy. Ending in `ready` keeps
        // this case's record from being still open when the next is made.
        moveTo(saved(record), Phase::ready);
    }
}

TEST_F(ReplacementStepsTest, APreparingCreationStaysCreatingUntilCheckSeesItComplete) {
    const HostReplacementRecord record = prepared(service_);
    // The command succeeds but reports a creation that is not complete. `proceed` then fails, yet
    // `creating` is already saved.
    runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, false)));
    EXPECT_EQ(failure(service_->proceed(record)),
              HostServiceError::unavailable("Fresh host is not ready."));
    // `proceed` threw, so the phase it reached is known only from the saved record; `record` is
    // still the reviewed copy.
    const HostReplacementRecord creating = saved(record);
    EXPECT_EQ(creating.phase, Phase::creating);
    EXPECT_FALSE(creating.creation);

    // Still preparing: nothing moves.
    runner_->answer(freshLine(record, "status"), ok(freshAnswer(record, false)));
    EXPECT_EQ(await(service_->check(creating)), creating);
    runner_->answer(freshLine(record, "status"), ok(freshAnswer(record, true)));
    // A complete answer does two things in one save: it stores the readout as `creation` and moves
    // the phase to `installing`.
    const HostReplacementRecord installing = await(service_->check(creating));
    EXPECT_EQ(installing.phase, Phase::installing);
    EXPECT_EQ(installing.creation, HostFreshCreation::fromDaemonJSON(freshAnswer(record, true)));
    EXPECT_EQ(saved(record), installing);
    // `prepare` ran once, for `proceed`, and each of the two checks asked only `status`. A check
    // that ran `prepare` would show up here.
    EXPECT_EQ(freshCalls(), (Lines{freshLine(record, "prepare"), freshLine(record, "status"),
                                   freshLine(record, "status")}));

    // The next proceed installs without asking the daemon again.
    replacementSystemd(record);
    hostAnswers(record);
    EXPECT_EQ(await(service_->proceed(installing)).phase, Phase::ready);
    // The count is still the three calls from above: `installing` works from the saved `creation`,
    // so neither `prepare` nor `status` runs again.
    EXPECT_EQ(freshCalls().size(), 3u);
}

TEST_F(ReplacementStepsTest, CheckRunsNoStepOutsideCreatingAndStarting) {
    for (Phase phase : {Phase::reviewed, Phase::installing, Phase::ready, Phase::dismissed}) {
        SCOPED_TRACE(std::string(rawValue(phase)));
        const HostReplacementRecord record = advancedTo(service_, phase);
        // Bringing the record to its phase may itself run commands, so the list is emptied to
        // leave only what `check` runs.
        runner_->clearCalls();
        EXPECT_EQ(await(service_->check(record)), record);
        EXPECT_TRUE(runner_->calls().empty());
        // A record that is still open is finished first, so that the next phase's record is not
        // made beside it.
        if (record.isOpen())
            moveTo(record, Phase::ready);
    }
}

TEST_F(ReplacementStepsTest, CheckOfAStartedReplacementOnlyVerifies) {
    const HostReplacementRecord record = advancedTo(service_, Phase::starting);
    hostAnswers(record);
    runner_->clearCalls();
    // The identity is read from the host itself and not through the runner, which is why a
    // successful verification leaves the runner's call list empty.
    EXPECT_EQ(await(service_->check(record)).phase, Phase::ready);
    EXPECT_TRUE(runner_->calls().empty()) << "no install, start or daemon command";
}

TEST_F(ReplacementStepsTest, VerifyTriesThirtyTimesAHundredMillisecondsApart) {
    // Answering at the 30th attempt: verified.
    const HostReplacementRecord late = advancedTo(service_, Phase::starting);
    replacementFolders(late);
    std::optional<HostReplacementRecord> result;
    const auto start = clock_.now();
    // The first attempt comes without a pause, so 30 attempts have 29 pauses between them. The
    // host begins to answer during pause 29, which makes attempt 30 the first that can succeed.
    const int pauses = awaitPaced(
        service_->check(late),
        [&](int pause) {
            if (pause == 29)
                hostAnswers(late);
        },
        result);
    EXPECT_EQ(pauses, 29);
    // The virtual clock has moved by the pauses alone: 29 times 100 ms, or 2.9 s, with no further
    // wait after the successful attempt.
    EXPECT_EQ(clock_.now() - start, 29 * HostReplacementService::kVerifyPause);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->phase, Phase::ready);
}

TEST_F(ReplacementStepsTest, VerifyFailsWithTheLastAttemptsErrorWhenTheHostNeverAnswers) {
    const HostReplacementRecord record = advancedTo(service_, Phase::starting);
    replacementFolders(record);
    // The check runs on the engine's executor while the test thread moves the clock for it. The
    // future also carries the coroutine's exception, which `get` throws again below.
    auto future =
        boost::asio::co_spawn(engine_.executor(), service_->check(record), boost::asio::use_future);
    int pauses = 0;
    using namespace std::chrono_literals;
    while (future.wait_for(1ms) != std::future_status::ready) {
        // No sleeper means that an attempt is still running. Advancing now would pass time that no
        // pause is waiting for and count a pause that never happened.
        if (clock_.sleeperCount() == 0)
            continue;
        ++pauses;
        clock_.advance(HostReplacementService::kVerifyPause);
    }
    // The 30th failure ends the check at once: a pause after it would make this 30.
    EXPECT_EQ(pauses, 29);
    try {
        future.get();
        ADD_FAILURE() << "verified without a host";
    } catch (const LocalCoreError& error) {
        // The error keeps the type the connection attempt gave it and is not turned into a
        // `HostServiceError`.
        EXPECT_EQ(error.errorCase(), LocalCoreError::Case::unavailable);
    }
    // Running out of attempts leaves the record in `starting`, so a later `check` can verify it
    // again.
    EXPECT_EQ(saved(record), record);
}

TEST_F(ReplacementStepsTest, AnotherKeyOnTheFreshSocketIsAChangedIdentity) {
    const HostReplacementRecord record = advancedTo(service_, Phase::starting);
    // The host does answer, but with a key other than the one saved in `creation`.
    hostAnswers(record, std::string(64, 'f'));
    try {
        // Nothing here advances the clock, so the error has to come from the first attempt: a
        // wrong key is not retried as a silent host is.
        await(service_->check(record));
        ADD_FAILURE() << "verified another key";
    } catch (const CoreConnectionError& error) {
        EXPECT_EQ(error.errorCase(), CoreConnectionError::Case::hostIdentityChanged);
    }
    EXPECT_EQ(saved(record), record);
}

TEST_F(ReplacementStepsTest, VerifyNeedsACompleteFreshIdentity) {
    // Moved to starting without a readout, as no step of the service would.
    HostReplacementRecord record = prepared(service_);
    // The journal is written to directly because the service saves `creation` on the way to
    // `installing`, and this test needs it empty.
    auto journal = replacementJournal();
    for (Phase next : {Phase::creating, Phase::installing, Phase::starting}) {
        auto moved = record;
        moved.phase = next;
        // An update names the new record and the copy it replaces. Each round therefore carries
        // `moved` over into `record`, or the next update would start from a stale copy.
        journal.update(moved, record);
        record = moved;
    }
    EXPECT_EQ(failure(service_->check(record)),
              HostServiceError::invalid("Fresh identity is missing."));
    EXPECT_EQ(saved(record), record);
}

// A phase is saved before its step runs, so a failed step leaves its own phase behind and
// `proceed` takes up from there. Each case fails one step and then retries with every answer good.
TEST_F(ReplacementStepsTest, ProceedResumesFromThePhaseAFailureLeft) {
    struct Case {
        const char* name;
        Phase left;
        // Makes the step of `left` fail; undone by the retry's scripting.
        std::function<void(const HostReplacementRecord&)> fault;
    };
    const Case cases[] = {
        {"the daemon fails", Phase::creating,
         [this](const auto& r) {
             runner_->answer(freshLine(r, "prepare"), {1, ""});
         }},
        {"the name is taken", Phase::installing,
         [this](const auto& r) {
             // The creation has to succeed for the run to get as far as the install, where the
             // unit name turns out to belong to a definition elsewhere.
             runner_->answer(freshLine(r, "prepare"), ok(freshAnswer(r, true)));
             runner_->answer(replacementShow(r), shown("/elsewhere/foreign.service", "active"));
         }},
        {"the start fails", Phase::starting,
         [this](const auto& r) {
             runner_->answer(freshLine(r, "prepare"), ok(freshAnswer(r, true)));
             replacementSystemd(r);
             // Scripted after `replacementSystemd` so that this failure is the answer that stands
             // for the enable command.
             runner_->answer(enableLine(r), {1, ""});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostReplacementRecord record = prepared(service_);
        c.fault(record);
        auto refused = failure(service_->proceed(record));
        EXPECT_NE(refused.errorCase(), HostServiceErrorCase::interruptionRequired);
        // The retry has to start from this saved copy; `record` is still the reviewed one and
        // would be refused as changed.
        const HostReplacementRecord left = saved(record);
        EXPECT_EQ(left.phase, c.left);

        // Forgets the failed run's commands, so the count at the end covers the retry alone: one
        // `prepare` after a failure in `creating`, none after one in `installing` or `starting`.
        runner_->clearCalls();
        runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, true)));
        replacementSystemd(record);
        hostAnswers(record);
        EXPECT_EQ(await(service_->proceed(left)).phase, Phase::ready);
        // The prepare command runs again only while the creation was unconfirmed.
        EXPECT_EQ(freshCalls().size(), c.left == Phase::creating ? 1u : 0u);
    }
}

TEST_F(ReplacementStepsTest, AnActiveReplacementIsNotStartedAgain) {
    const HostReplacementRecord record = prepared(service_);
    runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, true)));
    replacementSystemd(record);
    // This answer stays in force for the whole test, so a second attempt to start the unit would
    // fail the later `proceed` as well as show up in the count.
    runner_->answer(enableLine(record), {1, ""});
    EXPECT_EQ(failure(service_->proceed(record)).errorCase(), HostServiceErrorCase::unavailable);
    const HostReplacementRecord starting = saved(record);
    ASSERT_EQ(starting.phase, Phase::starting);

    // Now running (started elsewhere): verified at once.
    runner_->answer(replacementShow(record), shown(replacementDefinition(record), "active"));
    hostAnswers(record);
    runner_->clearCalls();
    EXPECT_EQ(await(service_->proceed(starting)).phase, Phase::ready);
    const auto calls = runner_->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), enableLine(record)), 0);
}

// Both calls get the same reviewed record and are free to interleave in any way, so the test fixes
// the outcome and not which call wins: one reaches `ready`, the other is refused.
TEST_F(ReplacementStepsTest, TwoOverlappingProceedsNeverRunAStepTwice) {
    const HostReplacementRecord record = prepared(service_);
    runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, true)));
    replacementSystemd(record);
    hostAnswers(record);
    auto first = boost::asio::co_spawn(engine_.executor(), service_->proceed(record),
                                       boost::asio::use_future);
    auto second = boost::asio::co_spawn(engine_.executor(), service_->proceed(record),
                                        boost::asio::use_future);
    int readies = 0;
    for (auto* future : {&first, &second}) {
        try {
            // Adds 1 for a call that ended in `ready`. When `get` throws, nothing is added, and an
            // exception of another type leaves the loop and fails the test.
            readies += future->get().phase == Phase::ready;
        } catch (const HostServiceError& error) {
            // The other finds the saved record moved on: when it reads it (its review changed)
            // or when it saves its first step from the copy it read (the record changed).
            EXPECT_THAT(
                error.description(),
                ::testing::AnyOf("The saved replacement review changed.",
                                 "Replacement changed. Read the original operation again."));
        }
    }
    EXPECT_EQ(readies, 1);
    // One `prepare` for two calls: the refused one stopped before it reached the daemon.
    EXPECT_EQ(freshCalls().size(), 1u);
    EXPECT_EQ(saved(record).phase, Phase::ready);
}

// Runs every command through the script, holding the first run of one command line, once armed,
// until the test lets it go.
class HeldRunner final : public HostServiceCommandRunning {
  public:
    // The gate's expiry is the largest time point, so it does not run out by itself and a held
    // command waits until `release` cancels it.
    HeldRunner(std::shared_ptr<test_support::ScriptedHostServiceRunner> script,
               std::vector<std::string> held, const boost::asio::any_io_executor& executor)
        : script_(std::move(script)), held_(std::move(held)),
          gate_(executor, boost::asio::steady_timer::time_point::max()) {}

    // Called only once the setup is done, since runs of the held line before this pass straight
    // through.
    void arm() { armed_ = true; }
    bool holding() const { return holding_; }
    void release() {
        // The cancel is posted to the gate's executor. Called directly from the test thread, it
        // could fall between `holding_` turning true and the wait beginning, and would then wake
        // nothing.
        boost::asio::post(gate_.get_executor(), [this] { gate_.cancel(); });
    }

    async::Awaitable<HostServiceCommandResult> run(std::vector<std::string> line) override {
        // The line is compared first, so other commands do not use up the arming. `exchange` lets
        // exactly one run take it, and a second run of the same line goes through while the first
        // is held.
        if (line == held_ && armed_.exchange(false)) {
            holding_ = true;
            boost::system::error_code ignored;
            // Cancelling ends the wait with an error code. It is redirected into `ignored` because
            // it would otherwise be thrown into the service as a failed command.
            co_await gate_.async_wait(
                boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
        }
        auto running = script_->run(std::move(line));
        co_return co_await std::move(running);
    }

  private:
    std::shared_ptr<test_support::ScriptedHostServiceRunner> script_;
    std::vector<std::string> held_;
    boost::asio::steady_timer gate_;
    // Both flags are atomic because the test thread sets or polls them while `run` uses them on
    // the executor.
    std::atomic<bool> armed_{false};
    std::atomic<bool> holding_{false};
};

TEST_F(ReplacementStepsTest, AProceedOverlappingAnotherIsRefusedWhenItSavesFromAStaleCopy) {
    // The wrapper passes everything on to `runner_`, so answers scripted there and calls counted
    // by `freshCalls` still apply to this service.
    auto held = std::make_shared<HeldRunner>(runner_, inspectLine(), engine_.executor());
    auto service = HostReplacementService::make(
        config(), held, engine_.executor(), engine_.blockingExecutor(),
        {.defaultRelay = std::string(kDefaultRelay), .clock = &clock_});
    const HostReplacementRecord record = prepared(service);
    runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, true)));
    replacementSystemd(record);
    hostAnswers(record);
    // The hook is set after `prepared`, so the count covers only the two `proceed` calls below.
    std::atomic<int> reads{0};
    service->setStepHookForTesting([&reads](std::string_view step) {
        if (step == "review.read")
            ++reads;
    });
    auto waitFor = [](const auto& done) {
        // Polls for at least 10 seconds in all, 10,000 rounds of 1 ms, then reports the condition
        // one last time, so a missed step fails an assertion and does not hang the test.
        for (int i = 0; i < 10000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };

    // The first has read the saved review and is held while it looks at the original; the
    // second reads the same review meanwhile. Neither waits for the other's whole run.
    held->arm();
    auto first = boost::asio::co_spawn(engine_.executor(), service->proceed(record),
                                       boost::asio::use_future);
    ASSERT_TRUE(waitFor([&] { return held->holding(); }));
    auto second = boost::asio::co_spawn(engine_.executor(), service->proceed(record),
                                        boost::asio::use_future);
    // Two reads mean that both calls hold the same reviewed copy before the first is released. The
    // second is not held, so it may already be saving its own step.
    ASSERT_TRUE(waitFor([&] { return reads.load() == 2; }));
    held->release();

    int readies = 0;
    std::vector<std::string> refusals;
    for (auto* future : {&first, &second}) {
        // The wait is bounded, so a call that never finishes fails here and does not block in
        // `get`.
        ASSERT_EQ(future->wait_for(std::chrono::seconds(30)), std::future_status::ready);
        try {
            readies += future->get().phase == Phase::ready;
        } catch (const HostServiceError& error) {
            refusals.push_back(error.description());
        }
    }
    // Whichever saved its first step second is refused by the journal, in its own words.
    EXPECT_EQ(readies, 1);
    // Unlike the free-running overlap, only one wording is possible: both calls read the review
    // before it changed, so the loser can be refused only when it saves.
    EXPECT_EQ(refusals,
              std::vector<std::string>{"Replacement changed. Read the original operation again."});
    EXPECT_EQ(freshCalls().size(), 1u);
    EXPECT_EQ(saved(record).phase, Phase::ready);
}

} // namespace
} // namespace pelko

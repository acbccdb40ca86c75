// The race's tasks, the connection a best path hands out, the probe that looks for a direct
// path while the relay carries the traffic, and the path snapshot.
#include "core-client/best_path/tests/best_path_fixture.h"
#include "core/errors/noise_error.h"

namespace pelko::test_support {
namespace {

using namespace std::chrono_literals;
using Kind = CoreBestPathAttempt::Kind;
using State = CorePathCandidateState;

// Both come from a block reserved for documentation, so they belong to no real host. They serve as
// candidate addresses and as the names that dial scripts are looked up by.
const std::string kA = "192.0.2.1";
const std::string kB = "192.0.2.2";

// What the stream holds now, without waiting.
std::vector<CoreBestPathAttempt> drained(BestPathFixture& f,
                                         const std::shared_ptr<CoreBestPathAttempts>& stream) {
    // The stream is ended first, so next() returns empty after the last buffered item and the loop
    // stops instead of waiting. A test therefore calls this after its last yield.
    stream->finish();
    std::vector<CoreBestPathAttempt> out;
    while (auto next = f.run([&] { return stream->next(); }))
        out.push_back(std::move(*next));
    return out;
}

class BestPathTasks : public ::testing::Test, public BestPathFixture {
  protected:
    // Sets the direct dial and leaves the relay one unset, which is enough for attempts that are
    // started one by one without a path.
    CoreBestPath::Dials dials() {
        CoreBestPath::Dials d;
        d.direct = [this](CoreNetworkEndpoint endpoint) {
            return scriptedDirect(this, endpoint.address());
        };
        return d;
    }
    // Static, with the address taken by value: a coroutine keeps its parameters in its own frame,
    // so the address outlives the lambda call that passed it. The fixture comes as a pointer and
    // has to outlive the dial.
    static async::Awaitable<std::shared_ptr<CoreFrameConnection>>
    scriptedDirect(BestPathTasks* self, std::string address) {
        self->dials_.push_back(address);
        co_return std::make_shared<ScriptedConnection>(self->ledger);
    }
    std::shared_ptr<CoreBestPathAttempts> stream = std::make_shared<CoreBestPathAttempts>();
    // Delays are measured on the fixture's virtual clock, so a sleeping attempt moves on when a
    // test calls settle() with a duration.
    CoreBestPath::Clock pathClock = CoreBestPath::Clock::over(clock);
    std::vector<std::string> dials_;
};

// Key 1 has no delay and dials at once. Key 2 waits 100 ms and is cancelled after 50. Both still
// put a result on the stream, so a reader that counts results is not left waiting for a cancelled
// attempt.
TEST_F(BestPathTasks, ADirectAttemptDialsAfterItsDelayAndACancelledSleepNeverDials) {
    auto now = coreDirectAttempt(io.get_executor(), stream, pathClock, dials(), 1,
                                 CoreNetworkEndpoint(kA, 7000), 0);
    settle();
    EXPECT_EQ(dials_, std::vector<std::string>{kA}); // no clock time passed
    auto later = coreDirectAttempt(io.get_executor(), stream, pathClock, dials(), 2,
                                   CoreNetworkEndpoint(kB, 7000), 100);
    // Half of the 100 ms delay: the second attempt is still asleep when the cancel reaches it.
    settle(50ms);
    later.cancel();
    settle();
    EXPECT_EQ(dials_, std::vector<std::string>{kA});
    auto got = drained(*this, stream);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, Kind::direct);
    EXPECT_EQ(got[0].key, 1u);
    ASSERT_TRUE(got[0].connection);
    EXPECT_EQ(got[1].key, 2u);
    // The cancelled attempt arrives under its own key, with the cancellation as its error and no
    // connection to close.
    EXPECT_FALSE(got[1].connection);
    EXPECT_TRUE(async::isCancellation(got[1].error));
    // The connection left the stream with its attempt, so closing it is now up to the test.
    run([&] { return got[0].connection->close(); });
}

// Without a relay closure the attempt reports networkUnavailable as an ordinary relay result on
// the stream. The cancelled timer, unlike a cancelled direct attempt, stays silent.
TEST_F(BestPathTasks, ARelayAttemptWithoutARelayAndACancelledTimer) {
    coreRelayAttempt(io.get_executor(), stream, CoreBestPath::Dials{});
    auto timer = coreRelayTimer(io.get_executor(), stream, pathClock, 150);
    settle(100ms);
    timer.cancel();
    // Brings the clock to 200 ms, past the 150 ms at which the timer would have reported had it
    // not been cancelled at 100.
    settle(100ms);
    auto got = drained(*this, stream);
    ASSERT_EQ(got.size(), 1u); // the timer delivered nothing
    EXPECT_EQ(got[0].kind, Kind::relay);
    EXPECT_TRUE(connectionCase(CoreConnectionError::Case::networkUnavailable)(got[0].error));
}

// With a count of 2 the drain passes over relayDue without counting it, closes the first success
// as number one and takes the relay failure as number two. The second success stays on the stream,
// still open.
TEST_F(BestPathTasks, ADrainClosesSuccessesDropsFailuresAndSkipsRelayDue) {
    auto first = std::make_shared<ScriptedConnection>(ledger);
    auto after = std::make_shared<ScriptedConnection>(ledger);
    stream->yield({Kind::relayDue, 0, nullptr, nullptr});
    stream->yield({Kind::direct, 1, first, nullptr});
    stream->yield(
        {Kind::relay, 0, nullptr, connectionError(CoreConnectionError::Case::invalidProfile)});
    stream->yield({Kind::direct, 2, after, nullptr});
    // The count has to equal the number of attempts that still owe a result: a higher one would
    // keep the drain waiting, a lower one would leave a connection unclosed.
    auto drain = coreDrainAttempts(io.get_executor(), stream, 2);
    settle();
    EXPECT_TRUE(drain.isDone());
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(after->isClosed()); // it stopped at its count
    ASSERT_EQ(drained(*this, stream).size(), 1u);
    run([&] { return after->close(); });
}

// Eight equal 32-bit draws from an even source have a chance of about one in 2 to the power of
// 224, so more than one value is a stable check. Equal clock readings are allowed, as two calls
// can fall into the same millisecond.
TEST(BestPathClock, TheLiveEntropyVariesAndTheLiveClockNeverRunsBack) {
    auto clock = CoreBestPath::Clock::live();
    std::set<std::uint32_t> values;
    for (int i = 0; i < 8; ++i)
        values.insert(clock.entropy());
    EXPECT_GT(values.size(), 1u);
    std::uint64_t previous = clock.now();
    for (int i = 0; i < 1'000; ++i) {
        const std::uint64_t now = clock.now();
        EXPECT_GE(now, previous);
        previous = now;
    }
}

class BestPathConnections : public ::testing::Test, public BestPathFixture {
  protected:
    // Starts connect() as a task, runs the fixture until it is done, then returns the connection
    // or rethrows the task's error.
    std::shared_ptr<CorePathConnection> connectNow(const std::shared_ptr<CoreBestPath>& path) {
        auto task = start<std::shared_ptr<CorePathConnection>>([path] { return path->connect(); });
        finish(task);
        return outcome(task);
    }
    // Gives access to the scripted connection beneath the path's wrapper. The result is null if
    // the base has another type.
    std::shared_ptr<ScriptedConnection> base(const std::shared_ptr<CorePathConnection>& c) {
        return std::dynamic_pointer_cast<ScriptedConnection>(c->base());
    }
    // Returns the counters by value, so a result kept from earlier can be compared with the state
    // after further steps.
    CoreBestPath::Counters counters(const std::shared_ptr<CoreBestPath>& path) {
        return run([&] { return path->counters(); });
    }
    // Fails each receive() the base connection is scripted to fail, counting the failures.
    int receiveFailures(const std::shared_ptr<CorePathConnection>& connection, int count) {
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            try {
                run([&] { return connection->receive(); });
            } catch (...) {
                // Every exception counts here, Cancelled included. That lets a test show that
                // receive() failed while the path recorded no loss.
                ++failed;
            }
        }
        return failed;
    }
};

// The first failure that is not a cancellation raises directLosses, and later ones on the same
// connection add nothing. Two resets give 1, 1, while a cancellation followed by a reset gives 0,
// 1.
TEST_F(BestPathConnections, ADirectPathReportsItsFirstRealFailureOnce) {
    struct Case {
        const char* name;
        std::vector<std::exception_ptr> failures;
        // The expected directLosses total after each failed receive, so it needs one entry per
        // failure.
        std::vector<std::uint64_t> lossesAfterEach;
    } cases[] = {
        {"two failures",
         {std::make_exception_ptr(std::runtime_error("reset")),
          std::make_exception_ptr(std::runtime_error("reset"))},
         {1, 1}},
        {"a cancellation, then a failure",
         {std::make_exception_ptr(Cancelled()),
          std::make_exception_ptr(std::runtime_error("reset"))},
         {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case starts its loss count at zero.
        auto path = makePath({kA}, true, false);
        auto connection = connectNow(path);
        ASSERT_EQ(connection->key(), BestPathFixture::key(kA));
        EXPECT_FALSE(connection->reached().has_value()); // never the base's
        EXPECT_TRUE(base(connection)->reached().has_value());
        base(connection)->failReceives(c.failures);
        for (std::size_t i = 0; i < c.failures.size(); ++i) {
            EXPECT_EQ(receiveFailures(connection, 1), 1);
            EXPECT_EQ(counters(path).directLosses, c.lossesAfterEach[i]);
        }
        // The lost path is no longer the one in use.
        EXPECT_FALSE(counters(path).last.has_value());
        closeAndSettle(connection);
    }
}

// Two connects share one path and raise relayLive to 2. Close and release both lower it, but one
// connection lowers it once: closing the first gives 1, releasing it leaves 1, releasing the
// second gives 0.
TEST_F(BestPathConnections, ARelayPathLowersTheLiveCountOnceAtItsFirstClose) {
    script("relay", DialScript{10, nullptr});
    auto path = makePath({}, false, true);
    auto first = connectNow(path);
    auto second = connectNow(path);
    EXPECT_EQ(counters(path).relayLive, 2u);
    run([&] { return first->close(); });
    settle();
    EXPECT_EQ(counters(path).relayLive, 1u);
    first.reset(); // the release after the close counts for nothing
    settle();
    EXPECT_EQ(counters(path).relayLive, 1u);
    second.reset(); // a release alone counts
    settle();
    EXPECT_EQ(counters(path).relayLive, 0u);
    closeAndSettle(nullptr);
    // Each connect opened a relay connection of its own, and nothing else was opened along the
    // way.
    EXPECT_EQ(ledger->opened.load(), 2);
}

class BestPathProbe : public BestPathConnections {
  protected:
    // A relay winner while both direct candidates were still dialling (both count as
    // unanswered at once); the probe then sleeps until the planner lets it dial them again.
    std::shared_ptr<CorePathConnection> relayWinner(const std::shared_ptr<CoreBestPath>& path) {
        script(kA, DialScript{0, nullptr, true});
        script(kB, DialScript{0, nullptr, true});
        script("relay", DialScript{10, nullptr});
        auto connection = connectNow(path);
        EXPECT_FALSE(connection->key().has_value());
        return connection;
    }
    // Runs until the probe's sleep ends: it dials what the planner allows.
    void untilWake(const std::shared_ptr<CoreBestPath>& path) {
        // This is a copy of the planner, so asking it for the wake time leaves the path's own
        // planning state as it was.
        auto plan = counters(path).choice;
        const auto wake = plan.plan(nowMilliseconds(), true).wakeAt;
        // ASSERT_TRUE returns from this helper alone, which is why the helper has to be void.
        ASSERT_TRUE(wake.has_value());
        settle(std::chrono::milliseconds(*wake - nowMilliseconds()));
        // Goes one millisecond past the wake time, so that the probe has left its sleep and begun
        // to dial.
        settle(1ms);
    }
};

// The probe belongs to the path, not to one connection: a second relay winner keeps the same
// probe, closing one of two relays leaves it running, and closing the last one ends it.
TEST_F(BestPathProbe, TheFirstRelayWinnerStartsOneProbeAndTheLastCloseCancelsIt) {
    auto path = makePath({kA, kB}, false, true);
    auto first = relayWinner(path);
    const auto probe = counters(path).probe;
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(clock.sleeperCount(), 1u); // the probe sleeps until a candidate is due
    auto second = connectNow(path);      // both still held back: the relay alone
    // An equal value shows that the running probe was kept and not replaced by a new one.
    EXPECT_EQ(counters(path).probe, probe);
    EXPECT_EQ(counters(path).relayLive, 2u);

    run([&] { return first->close(); });
    settle();
    EXPECT_EQ(counters(path).probe, probe);
    run([&] { return second->close(); });
    settle();
    EXPECT_FALSE(counters(path).probe.has_value());
    // The cancel also took the probe out of its sleep, so no timer stays behind on the clock.
    EXPECT_EQ(clock.sleeperCount(), 0u);
    // The one recorded dial is from the first race. The second connect used the relay alone, and
    // the probe was cancelled before its wake time.
    const auto dialled = this->dialled();
    EXPECT_EQ(dialled.at(kA).size(), 1u); // the probe never dialled
}

TEST_F(BestPathProbe, OneAnsweringKeyWakesEachWatcherOnceAndTheFailingOneIsRemembered) {
    auto path = makePath({kA, kB}, false, true, makeMemory());
    auto relay = relayWinner(path);
    // The two hung attempts were written to the memory as failures when the relay won, so both
    // addresses start with an entry.
    ASSERT_EQ(path->memory()->entries().size(), 2u);
    auto one = std::make_shared<async::AsyncStream<std::monostate>>();
    auto two = std::make_shared<async::AsyncStream<std::monostate>>();
    run([&] { return path->addWatcher(Uuid::random(), one); });
    run([&] { return path->addWatcher(Uuid::random(), two); });

    // Both answer 5 ms after the probe dials them: one connects and the other fails with a key
    // error. A single round thus covers both results.
    script(kA, DialScript{5, nullptr});
    script(kB,
           DialScript{5, std::make_exception_ptr(NoiseError(NoiseError::Case::decryptionFailed))});
    untilWake(path);
    settle(10ms);

    EXPECT_FALSE(counters(path).probe.has_value()); // it ended with the success
    for (const auto& watcher : {one, two}) {
        // Finishing the stream lets the count below end. One item per watcher means the success
        // was announced once.
        watcher->finish();
        int seen = 0;
        while (run([&] { return watcher->next(); }))
            ++seen;
        EXPECT_EQ(seen, 1);
    }
    auto entries = path->memory()->entries();
    // The answering address lost its earlier entry, and the failing one stays, now marked as a
    // wrong key.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, kB);
    EXPECT_TRUE(entries[0].wrongKey);
    EXPECT_TRUE(planned(path, kB).failedIdentity);
    EXPECT_EQ(planned(path, kA).failures, 0u);
    // Two connections were opened, the relay and the probe's direct one. The probe closed its own
    // after reporting success, which leaves one open.
    EXPECT_EQ(ledger->opened.load(), ledger->closed.load() + 1); // only the relay is open
    closeAndSettle(relay);
}

// With no candidates the planner has neither a dial nor a wake time to offer, so the probe ends
// and does not sleep without limit. The restart count tells a probe that ran and ended from one
// that did not start.
TEST_F(BestPathProbe, NothingToDialAndNoTimeToWakeEndsTheProbe) {
    script("relay", DialScript{10, nullptr});
    auto path = makePath({}, false, true);
    auto relay = connectNow(path);
    settle();
    EXPECT_FALSE(counters(path).probe.has_value());
    EXPECT_GE(counters(path).probeRestarts, 1u);
    closeAndSettle(relay);
}

// Unlike attempts that hang until a relay wins, dials cut off by cancelling the probe say nothing
// about the addresses. Neither the planner nor the memory may change.
TEST_F(BestPathProbe, AProbeCancelledWhileDiallingRecordsNothing) {
    auto path = makePath({kA, kB}, false, true, makeMemory());
    auto relay = relayWinner(path);
    // Taken after the race and before the probe wakes, so the race's own failures are already part
    // of the comparison.
    const auto before = counters(path).choice;
    const auto remembered = path->memory()->entries();
    script(kA, DialScript{0, nullptr, true});
    script(kB, DialScript{0, nullptr, true});
    untilWake(path);
    EXPECT_EQ(dialled().at(kA).size(), 2u); // the probe dials
    // Closing the sole relay connection cancels the probe while both of its dials are hanging.
    run([&] { return relay->close(); });
    settle(10ms);
    EXPECT_FALSE(counters(path).probe.has_value());
    EXPECT_EQ(counters(path).choice.candidates(), before.candidates());
    EXPECT_EQ(path->memory()->entries(), remembered);
    closeAndSettle(nullptr);
}

class BestPathSnapshot : public BestPathConnections {};

// A refresh fills the candidate list without a dial, so the snapshot lists a ready candidate
// although no connection was made.
TEST_F(BestPathSnapshot, WithoutALastConnectionNothingIsInUse) {
    for (bool relay : {false, true}) {
        SCOPED_TRACE(relay);
        auto path = makePath({kA}, true, relay);
        run([&] { return path->refreshCandidates(); });
        auto snapshot = run([&] { return path->pathReport(); });
        EXPECT_EQ(snapshot.kind, CoreConnectionPath::Kind::none);
        EXPECT_FALSE(snapshot.endpoint.has_value());
        EXPECT_FALSE(snapshot.connectMilliseconds.has_value());
        EXPECT_EQ(snapshot.relayAvailable, relay); // the relay closure, not a live relay
        ASSERT_EQ(snapshot.candidates.size(), 1u);
        EXPECT_EQ(snapshot.candidates[0].source, CoreCandidateEndpoint::Source::invitation);
        EXPECT_EQ(snapshot.candidates[0].state, State::ready);
    }
}

TEST_F(BestPathSnapshot, AMemoryBackOffShowsWaitingOnlyWhenARelayExists) {
    for (bool relay : {false, true}) {
        SCOPED_TRACE(relay);
        auto memory = makeMemory();
        auto path = makePath({kA}, false, relay, memory);
        run([&] { return path->refreshCandidates(); });
        // Written straight into the memory after the refresh, so the planner has counted no
        // failure of its own. The snapshot has to take the 2,000 ms wait from the memory, and
        // without a relay it ignores that wait.
        memory->recordFailure(kA, BestPathFixture::kPort, false, clock.wallNow());
        auto snapshot = run([&] { return path->pathReport(); });
        ASSERT_EQ(snapshot.candidates.size(), 1u);
        EXPECT_EQ(snapshot.candidates[0].state, relay ? State::waiting : State::ready);
        EXPECT_EQ(snapshot.candidates[0].retryInMilliseconds,
                  relay ? std::optional<std::uint64_t>(2'000) : std::nullopt);
    }
}

TEST_F(BestPathSnapshot, AHoldThatEndedIsNotShown) {
    auto path = makePath({kA}, true, false);
    run([&] { return path->refreshCandidates(); });
    CorePathChoice choice = counters(path).choice;
    // Changes a copy of the planner and puts it back with setChoice(). The hold ends 1,000 ms from
    // now, and the report shows that as the time left.
    choice.state.hold_until = nowMilliseconds() + 1'000;
    run([&] { return path->setChoice(choice); });
    EXPECT_EQ(run([&] { return path->pathReport(); }).directHeldMilliseconds, 1'000u);
    // The clock is now 500 ms past the end of the hold while hold_until is still set, so the
    // report has to compare it with the current time.
    settle(1'500ms); // the planner has not been asked since
    EXPECT_FALSE(run([&] { return path->pathReport(); }).directHeldMilliseconds.has_value());
}

TEST_F(BestPathSnapshot, TheDirectPathInUseAndACandidateWithAnotherKey) {
    script(kA, DialScript{35, nullptr});
    script(kB,
           DialScript{5, std::make_exception_ptr(NoiseError(NoiseError::Case::decryptionFailed))});
    // List order gives the dial order. The first address fails at 5 ms with a key error, the
    // second still waits for its 50 ms start and answers 35 ms later, at 85.
    auto path = makePath({kB, kA}, false, false);
    auto connection = connectNow(path);
    auto snapshot = run([&] { return path->pathReport(); });
    EXPECT_EQ(snapshot.kind, CoreConnectionPath::Kind::direct);
    EXPECT_EQ(snapshot.endpoint, CoreNetworkEndpoint(kA, BestPathFixture::kPort));
    EXPECT_EQ(snapshot.connectMilliseconds, 85u); // dialled 50 ms after the first
    ASSERT_EQ(snapshot.candidates.size(), 2u);
    EXPECT_EQ(snapshot.candidates[0].state, State::wrongKey);
    // A wrong key does not rule the address out for good: the snapshot still gives a time for the
    // next try.
    EXPECT_TRUE(snapshot.candidates[0].retryInMilliseconds.has_value());
    EXPECT_EQ(snapshot.candidates[1].state, State::inUse);
    closeAndSettle(connection);
}

} // namespace
} // namespace pelko::test_support

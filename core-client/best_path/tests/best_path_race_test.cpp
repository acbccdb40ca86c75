// The race of a best path on a virtual clock with scripted dials: when each direct attempt and
// the relay start, which connection wins, what the planner and the path memory are told, which
// error a race without winner throws, and that every connection that arrives after the decision
// is closed.
#include "core-client/best_path/tests/best_path_fixture.h"
#include "core/errors/noise_error.h"

namespace pelko::test_support {
namespace {

using Case = CoreConnectionError::Case;
using Dialled = std::map<std::string, std::vector<std::uint64_t>>;

// These strings are candidate addresses, script names and keys of the expected dial tables at
// once, so a row has to use the same one in all three places.
const std::string kBestPathRaceA = "192.0.2.1";
const std::string kBestPathRaceB = "192.0.2.2";

// A candidate provider that answers once and fails after that, so the planner keeps whatever
// state a test gave it.
class OnceCandidates final : public CoreCandidateProvider {
  public:
    explicit OnceCandidates(std::vector<CoreDirectCandidate> list) : list_(std::move(list)) {}
    async::Awaitable<std::vector<CoreDirectCandidate>> candidates(const CoreIdentity&,
                                                                  ByteView) override {
        // The count is read before it is raised: the first call sees 0 and gets the list, and
        // later calls throw. As this is a coroutine, the error reaches the caller when it awaits
        // the result.
        if (calls_++ > 0)
            throw std::runtime_error("gone");
        co_return list_;
    }

  private:
    std::vector<CoreDirectCandidate> list_;
    int calls_ = 0;
};

// The result of one race: a winner sets the connection, a failed or cancelled race sets the error.
struct Race {
    std::shared_ptr<CorePathConnection> connection;
    std::exception_ptr error;
};

// Runs one connect() to its end and turns a thrown error into a value, so that a scenario can
// check either result. With cancelAt, the task is cancelled that many virtual milliseconds after
// the start.
Race race(BestPathFixture& f, const std::shared_ptr<CoreBestPath>& path,
          std::optional<std::uint64_t> cancelAt = std::nullopt) {
    // Dial times count from this mark, so an expected time of 0 holds even when an earlier race
    // has already moved the clock.
    f.mark();
    auto task = f.start<std::shared_ptr<CorePathConnection>>([path] { return path->connect(); });
    if (cancelAt) {
        // Lets connect() make its first dials at time 0 before the clock moves. The clock then
        // advances in 1 ms steps up to the cancel.
        f.settle();
        for (std::uint64_t i = 0; i < *cancelAt; ++i)
            f.settle(std::chrono::milliseconds(1));
        task.cancel();
    }
    f.finish(task);
    Race outcome;
    try {
        outcome.connection = f.outcome(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

bool isCancelled(const std::exception_ptr& error) {
    return async::isCancellation(error);
}

// Each row describes one race by its scripts and expected result. The loop below sets it up, runs
// it, and compares dial times, winner or error, and the connections left open.
TEST(BestPathRace, ScenariosOnTheVirtualClock) {
    struct Scenario {
        const char* name = "";
        std::vector<std::string> addresses = {};
        bool saved = false;
        bool relay = false;
        bool memory = false;
        std::map<std::string, DialScript> scripts = {};
        // The winner's name ("relay" or an address), or the check of the thrown error.
        std::string winner = {};
        // Needed whenever winner is empty, because the loop then calls it without a check, and
        // calling an empty std::function throws.
        std::function<bool(const std::exception_ptr&)> error = {};
        // Maps a name to its dial times in milliseconds since the race began. The comparison is
        // exact, so a name that is missing here must not be dialled at all.
        Dialled dialled = {};
        // Left unset, the time is not checked. It counts from the start of connect(), not from the
        // winner's own dial.
        std::optional<std::uint64_t> connectMilliseconds = {};
        std::optional<std::uint64_t> cancelAt = {};
        // Runs before the checked race, and checks after it.
        std::function<void(BestPathFixture&, std::shared_ptr<CoreBestPath>&)> before = {};
        // Runs while the winner is still open, so it sees the live state and not the one after
        // closing.
        std::function<void(BestPathFixture&, const std::shared_ptr<CoreBestPath>&)> after = {};
    };
    const auto fails = [](std::uint64_t after, std::exception_ptr error) {
        return DialScript{after, std::move(error), false, false};
    };
    const auto answers = [](std::uint64_t after) { return DialScript{after, nullptr}; };
    // The third field makes the dial hang, so the 0 in front of it is no answer time.
    const DialScript hangs{0, nullptr, true};
    // For connections that arrive after the decision: a dial at 0 that answers at 400 ms, for
    // example, against a relay that wins at 160.
    const auto late = [](std::uint64_t after) { return DialScript{after, nullptr, false, true}; };

    // Designated initialisers have to follow the order of the members in Scenario, and members
    // left out keep their defaults.
    const Scenario scenarios[] = {
        {.name = "no relay and no key: nothing is dialled",
         .error = connectionCase(Case::networkUnavailable)},
        {.name = "the saved endpoint's other key is thrown without a relay",
         .addresses = {kBestPathRaceA},
         .saved = true,
         .scripts = {{kBestPathRaceA, fails(5, connectionError(Case::hostIdentityChanged))}},
         .error = connectionCase(Case::hostIdentityChanged),
         .dialled = {{kBestPathRaceA, {0}}}},
        {.name = "a saved endpoint whose identity failed: pairing not recognised, no dial",
         .addresses = {kBestPathRaceA},
         .saved = true,
         .scripts = {{kBestPathRaceA, fails(5, connectionError(Case::hostIdentityChanged))}},
         .error = connectionCase(Case::pairingNotRecognized),
         .before =
             [](BestPathFixture& f, std::shared_ptr<CoreBestPath>& path) {
                 // This earlier race makes the path learn the changed identity. The checked race
                 // then dials nothing and throws pairingNotRecognized in place of the first error.
                 EXPECT_TRUE(connectionCase(Case::hostIdentityChanged)(race(f, path).error));
             }},
        {.name = "relay only: it starts at once",
         .relay = true,
         .scripts = {{"relay", answers(20)}},
         .winner = "relay",
         .dialled = {{"relay", {0}}},
         .connectMilliseconds = 20},
        {.name = "a relay delay of 0: the relay starts with the first attempt",
         .addresses = {kBestPathRaceA},
         .relay = true,
         .scripts = {{kBestPathRaceA, hangs}, {"relay", answers(10)}},
         .winner = "relay",
         .dialled = {{kBestPathRaceA, {0}}, {"relay", {0}}},
         .before =
             [](BestPathFixture& f, std::shared_ptr<CoreBestPath>& path) {
                 // A's first failure makes it a candidate that is no longer fresh.
                 f.script(kBestPathRaceA, DialScript{5, connectionError(Case::networkUnavailable)});
                 auto first = race(f, path);
                 ASSERT_TRUE(first.connection);
                 // Closing the first relay connection matters for the later check, which expects
                 // exactly one live relay.
                 f.closeAndSettle(first.connection);
                 // Ten minutes outlast the back-off from the first failure, so the address is
                 // dialled at time 0 again.
                 f.settle(std::chrono::minutes(10));
                 // Puts back the hanging script of this row, which the first race had replaced
                 // with a failure.
                 f.script(kBestPathRaceA, DialScript{0, nullptr, true});
             }},
        {.name = "an unknown first key: the relay starts at once, the next key keeps its delay",
         .addresses = {kBestPathRaceA},
         .relay = true,
         .scripts = {{kBestPathRaceA, hangs}, {"relay", answers(100)}},
         .winner = "relay",
         .dialled = {{kBestPathRaceA, {50}}, {"relay", {0}}},
         .before =
             [](BestPathFixture& f, std::shared_ptr<CoreBestPath>& path) {
                 // The path comes in by reference, so the row can replace it with one whose
                 // provider answers a single time.
                 path =
                     f.makePath({}, false, true, nullptr,
                                std::make_shared<OnceCandidates>(
                                    std::vector<CoreDirectCandidate>{f.candidate(kBestPathRaceA)}));
                 // Uses up the provider's one answer. The refresh inside connect() then fails, and
                 // the planner state set below stays in force.
                 EXPECT_TRUE(f.run([&] { return path->refreshCandidates(); }));
                 CorePathChoice choice;
                 // The first key has no endpoint in the candidate list, so it cannot be dialled.
                 // It still holds the first place: the real address keeps its 50 ms start while
                 // the relay goes at 0.
                 choice.observe(
                     {{BestPathFixture::key("192.0.2.99"), CorePathChoice::Source::discovered},
                      {BestPathFixture::key(kBestPathRaceA), CorePathChoice::Source::discovered}},
                     true, f.nowMilliseconds());
                 f.run([&] { return path->setChoice(choice); });
             }},
        {.name = "a memory back-off: the relay starts at once beside the direct attempt",
         .addresses = {kBestPathRaceA},
         .relay = true,
         .memory = true,
         .scripts = {{kBestPathRaceA, answers(30)}, {"relay", hangs}},
         .winner = kBestPathRaceA,
         .dialled = {{kBestPathRaceA, {0}}, {"relay", {0}}},
         .connectMilliseconds = 30,
         .before =
             [](BestPathFixture& f, std::shared_ptr<CoreBestPath>& path) {
                 // The failure goes to the memory and not to the planner. The address is therefore
                 // still dialled at 0, but the relay starts beside it without its usual 150 ms
                 // delay.
                 path->memory()->recordFailure(kBestPathRaceA, BestPathFixture::kPort, false,
                                               f.clock.wallNow());
             },
         .after =
             [](BestPathFixture&, const std::shared_ptr<CoreBestPath>& path) {
                 EXPECT_TRUE(path->memory()->entries().empty()); // the winner is forgotten
             }},
        {.name = "every direct attempt fails early: the relay starts at the last failure",
         .addresses = {kBestPathRaceA, kBestPathRaceB},
         .relay = true,
         .scripts = {{kBestPathRaceA, fails(10, connectionError(Case::networkUnavailable))},
                     {kBestPathRaceB, fails(10, connectionError(Case::networkUnavailable))},
                     {"relay", answers(200)}},
         .winner = "relay",
         // The relay delay of 150 ms passes while the relay dials: it is not dialled again.
         .dialled = {{kBestPathRaceA, {0}}, {kBestPathRaceB, {50}}, {"relay", {60}}},
         .connectMilliseconds = 260},
        {.name = "the relay wins while two attempts dial: both count as unanswered",
         .addresses = {kBestPathRaceA, kBestPathRaceB},
         .relay = true,
         .memory = true,
         .scripts = {{kBestPathRaceA, late(400)}, {kBestPathRaceB, hangs}, {"relay", answers(10)}},
         .winner = "relay",
         .dialled = {{kBestPathRaceA, {0}}, {kBestPathRaceB, {50}}, {"relay", {150}}},
         .connectMilliseconds = 160,
         .after =
             [](BestPathFixture& f, const std::shared_ptr<CoreBestPath>& path) {
                 auto entries = path->memory()->entries();
                 // The attempt that would have answered at 400 ms and the one that hangs are
                 // treated alike: one failure each in the memory and in the planner, neither
                 // marked as a wrong key.
                 ASSERT_EQ(entries.size(), 2u);
                 for (const auto& entry : entries)
                     EXPECT_FALSE(entry.wrongKey);
                 EXPECT_EQ(f.planned(path, kBestPathRaceA).failures, 1u);
                 EXPECT_EQ(f.planned(path, kBestPathRaceB).failures, 1u);
             }},
        {.name = "a direct win: the relay that connects later is closed",
         .addresses = {kBestPathRaceA},
         .relay = true,
         .scripts = {{kBestPathRaceA, answers(200)}, {"relay", late(150)}},
         .winner = kBestPathRaceA,
         .dialled = {{kBestPathRaceA, {0}}, {"relay", {150}}},
         .connectMilliseconds = 200,
         .after =
             [](BestPathFixture& f, const std::shared_ptr<CoreBestPath>& path) {
                 // The relay is dialled at 150 ms and would connect at 300, while the direct path
                 // wins at 200. A relay that lost the race does not count as live.
                 EXPECT_EQ(f.run([&] { return path->counters(); }).relayLive, 0u);
                 EXPECT_TRUE(f.planned(path, kBestPathRaceA).proven);
             }},
        {.name = "a discovered endpoint's channel error is never thrown",
         .addresses = {kBestPathRaceA, kBestPathRaceB},
         .saved = true,
         .memory = true,
         .scripts = {{kBestPathRaceA,
                      fails(5, std::make_exception_ptr(std::runtime_error("timed out")))},
                     {kBestPathRaceB, fails(5, std::make_exception_ptr(NoiseError(
                                                   NoiseError::Case::decryptionFailed)))}},
         .error =
             [](const std::exception_ptr& error) {
                 try {
                     // An exception_ptr can be examined only by rethrowing it. The text is
                     // compared as well, because other errors may share the runtime_error base.
                     std::rethrow_exception(error);
                 } catch (const std::runtime_error& e) {
                     return std::string(e.what()) == "timed out";
                 } catch (...) {
                     // Any other error is not the timeout asked about.
                     return false;
                 }
             },
         // The discovered endpoint comes first: it is on a known interface.
         .dialled = {{kBestPathRaceA, {50}}, {kBestPathRaceB, {0}}},
         .after =
             [](BestPathFixture& f, const std::shared_ptr<CoreBestPath>& path) {
                 auto entries = path->memory()->entries();
                 ASSERT_EQ(entries.size(), 2u);
                 // The key error marks the discovered address alone, and the timeout stays a plain
                 // failure. The race still threw the timeout, although the key error came first,
                 // at 5 ms against 55.
                 for (const auto& entry : entries)
                     EXPECT_EQ(entry.wrongKey, entry.address == kBestPathRaceB);
                 EXPECT_TRUE(f.planned(path, kBestPathRaceB).failedIdentity);
             }},
        {.name = "a cancelled connect throws Cancelled and closes what arrives later",
         .addresses = {kBestPathRaceA},
         .scripts = {{kBestPathRaceA, late(300)}},
         .error = isCancelled,
         .dialled = {{kBestPathRaceA, {0}}},
         .cancelAt = 100},
    };

    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new fixture for each row gives it its own clock, ledger and scripts, so nothing
        // carries over between rows.
        BestPathFixture f;
        auto path = f.makePath(scenario.addresses, scenario.saved, scenario.relay,
                               scenario.memory ? f.makeMemory() : nullptr);
        // Scripts are set before the row's own preparation runs, so that step can override them or
        // race with them.
        for (const auto& [name, script] : scenario.scripts)
            f.script(name, script);
        if (scenario.before)
            scenario.before(f, path);
        // Remembers the dials made during preparation, so they can be cut from the result below.
        const auto before = f.dialled();

        auto outcome = race(f, path, scenario.cancelAt);
        Dialled dialled = f.dialled();
        for (auto& [name, times] : dialled) // only the checked race's dials
            times.erase(times.begin(),
                        times.begin() + static_cast<std::ptrdiff_t>(
                                            before.count(name) ? before.at(name).size() : 0));
        // A name dialled only during preparation now has an empty list and would make the maps
        // differ. In the identity row this leaves an empty map, which matches the expected one.
        std::erase_if(dialled, [](const auto& entry) { return entry.second.empty(); });
        EXPECT_EQ(dialled, scenario.dialled);

        if (scenario.winner.empty()) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(scenario.error(outcome.error));
        } else {
            ASSERT_TRUE(outcome.connection);
            const auto counters = f.run([&] { return path->counters(); });
            ASSERT_TRUE(counters.last.has_value());
            if (scenario.winner == "relay") {
                EXPECT_EQ(counters.last->kind, CoreConnectionPath::Kind::relay);
                // A relay winner carries no key, while a direct winner carries the key of the
                // address that was dialled.
                EXPECT_FALSE(outcome.connection->key().has_value());
                EXPECT_EQ(counters.relayLive, 1u);
            } else {
                EXPECT_EQ(counters.last->kind, CoreConnectionPath::Kind::direct);
                EXPECT_EQ(outcome.connection->key(), BestPathFixture::key(scenario.winner));
            }
            if (scenario.connectMilliseconds) {
                EXPECT_EQ(counters.last->milliseconds, *scenario.connectMilliseconds);
            }
        }
        if (scenario.after)
            scenario.after(f, path);
        // The connection is null after a failed race. Settling also gives late connections time to
        // arrive and be closed, which has to happen before the ledger totals are compared.
        f.closeAndSettle(outcome.connection);
        // Nothing that was opened is left open.
        EXPECT_EQ(f.ledger->opened.load(), f.ledger->closed.load());
        EXPECT_EQ(f.run([&] { return path->counters(); }).relayLive, 0u);
    }
}

} // namespace
} // namespace pelko::test_support

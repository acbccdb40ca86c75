// Following a receipt on a virtual clock: one poll without a sign-in, polls while the host names
// the sign-in, one last poll once it does not, the deadline, and the floor between two polls
// that keeps an instantly answering host from being polled in a tight loop.
#include "core-client/account_controllers/core_receipt_follower.h"
#include "core-client/account_controllers/testing/scripted_accounts_service.h"
#include "core/async/testing/run_coroutine.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using State = CoreCommand::State;
using test_support::ScriptedAccountsService;

// What one followed receipt came to. With fewer than two polls there is no gap, and shortestGap
// keeps its maximum; lastStart is measured from the start of the follow.
struct Outcome {
    State state;
    int polls;
    int reads;
    async::Clock::Duration shortestGap = async::Clock::Duration::max();
    async::Clock::Duration lastStart{};
};

// Runs one follow to its end against a scripted host and gathers what it did. Polls and reads are
// counted from one: settlesAtPoll 3 settles the third poll and later ones, and namedForReads 2
// names acct-1 in the first two snapshots only.
Outcome follow(CoreReceiptFollower::Waits waits, bool hostWaits, int settlesAtPoll,
               int namedForReads, std::optional<std::string> account) {
    boost::asio::io_context io;
    async::VirtualClock clock;
    // The service and the follower share one clock, so the recorded poll starts can be compared
    // with the follower's waits and deadline.
    ScriptedAccountsService service(clock);
    service.hostWaits = hostWaits;
    service.receiptState = [=](int poll) {
        return settlesAtPoll > 0 && poll >= settlesAtPoll ? State::dispatched : State::pending;
    };
    service.snapshot = [=](int read) {
        CoreProviderAccountsSnapshot s;
        if (namedForReads < 0 || read <= namedForReads)
            s.loginAccount = "acct-1";
        return s;
    };
    CoreReceiptFollower follower(service, clock, waits);
    int stored = 0;
    // Set before the follow starts, so that the first poll's receipt is counted too.
    follower.onReceipt = [&](const CorePendingCommand&) { ++stored; };
    const auto started = clock.now();
    State last = State::draft;
    test_support::runOnClock(io, clock, [&]() -> async::Awaitable<void> {
        auto pending =
            ScriptedAccountsService::command("host.accounts.login", Uuid::random(), State::pending);
        last = (co_await follower.follow(pending, account)).lifecycle.state;
    });
    Outcome out{last, static_cast<int>(service.pollStarts.size()), service.reads};
    // Each poll must hand over exactly one receipt, whether or not it settled the command.
    EXPECT_EQ(stored, out.polls);
    for (std::size_t i = 1; i < service.pollStarts.size(); ++i)
        out.shortestGap =
            std::min(out.shortestGap, service.pollStarts[i] - service.pollStarts[i - 1]);
    if (!service.pollStarts.empty())
        out.lastStart = service.pollStarts.back() - started;
    // The host must be asked to hold each poll for the full receipt wait, the last poll included.
    for (auto wait : service.pollWaits)
        EXPECT_EQ(std::chrono::milliseconds(wait), waits.receiptWait);
    return out;
}

TEST(CoreReceiptFollower, Rounds) {
    const CoreReceiptFollower::Waits engine{3000ms, 310s};
    struct Row {
        const char* name;
        bool hostWaits;
        int settlesAtPoll; // 0: never
        int namedForReads; // -1: always
        std::optional<std::string> account;
        State state;
        int polls;
        int reads;
    };
    // Polls and reads alternate, beginning with a poll. When the host names acct-1 in two reads,
    // the third read no longer does and one more poll follows: four polls, three reads. Without an
    // account no snapshot is read at all.
    const std::vector<Row> rows = {
        {"no sign-in: one poll decides", false, 0, -1, std::nullopt, State::pending, 1, 0},
        {"no sign-in, settled at once", false, 1, -1, std::nullopt, State::dispatched, 1, 0},
        {"sign-in settles on the third poll", true, 3, -1, "acct-1", State::dispatched, 3, 2},
        {"host stops naming it: one last poll", true, 0, 2, "acct-1", State::pending, 4, 3},
        {"another account named: one last poll", true, 0, -1, "acct-2", State::pending, 2, 1},
        {"settled by the last poll", false, 2, 0, "acct-1", State::dispatched, 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome out =
            follow(engine, row.hostWaits, row.settlesAtPoll, row.namedForReads, row.account);
        EXPECT_EQ(out.state, row.state);
        EXPECT_EQ(out.polls, row.polls);
        EXPECT_EQ(out.reads, row.reads);
    }
}

// A host that answers every query at once is still polled no more often than once per receipt
// wait, and one that waits as asked is polled back to back; both stop at the deadline.
TEST(CoreReceiptFollower, TheReceiptWaitIsTheFloorBetweenTwoPolls) {
    struct Row {
        const char* name;
        CoreReceiptFollower::Waits waits;
        bool hostWaits;
        int polls;
    };
    // Polls start at 0 s and then once per receipt wait, as long as the start lies before 310 s.
    // At 3 s the last one starts at 309 s, which makes 104; at 1 s the starts 0 to 309 make 310.
    const std::vector<Row> rows = {
        {"engine, instant host", {3000ms, 310s}, false, 104},
        {"engine, waiting host", {3000ms, 310s}, true, 104},
        {"setup, instant host", {1000ms, 310s}, false, 310},
        {"setup, waiting host", {1000ms, 310s}, true, 310},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome out = follow(row.waits, row.hostWaits, 0, -1, "acct-1");
        EXPECT_EQ(out.state, State::pending);
        EXPECT_EQ(out.polls, row.polls);
        // Equal for both kinds of host: the follower fills the gap after an instant answer and
        // adds nothing after a host that used the whole wait.
        EXPECT_EQ(out.shortestGap, row.waits.receiptWait);
        EXPECT_LT(out.lastStart, row.waits.deadline);
        // Per minute, at most one poll per receipt wait.
        EXPECT_LE(out.polls * row.waits.receiptWait, row.waits.deadline + row.waits.receiptWait);
    }
}

TEST(CoreReceiptFollower, ACancelledFollowEndsWithoutAnotherPoll) {
    boost::asio::io_context io;
    async::VirtualClock clock;
    ScriptedAccountsService service(clock);
    service.receiptState = [](int) { return State::pending; };
    service.snapshot = [](int) {
        CoreProviderAccountsSnapshot s;
        s.loginAccount = "acct-1";
        return s;
    };
    CoreReceiptFollower follower(service, clock, {3000ms, 310s});
    boost::asio::cancellation_signal stop;
    bool cancelled = false;
    // The slot bound to the completion handler is where co_spawn listens, so emitting on stop
    // cancels the follow inside. The handler's exception tells a cancellation from a normal end or
    // another error.
    boost::asio::co_spawn(
        io,
        [&]() -> async::Awaitable<void> {
            auto pending = ScriptedAccountsService::command("host.accounts.login", Uuid::random(),
                                                            State::pending);
            co_await follower.follow(pending, "acct-1");
        },
        boost::asio::bind_cancellation_slot(
            stop.slot(), [&](std::exception_ptr e) { cancelled = e && async::isCancellation(e); }));
    io.poll();
    // Exactly one poll before the cancellation gives the count at the end its meaning.
    ASSERT_EQ(service.pollStarts.size(), 1u);
    stop.emit(boost::asio::cancellation_type::all);
    // Emitting only asks for the cancellation; the coroutine may still need the context to run
    // before it unwinds and the handler is called.
    io.restart();
    io.poll();
    // Longer than three receipt waits, so a follow that was still alive would have had time to
    // poll again.
    clock.advance(10s);
    io.restart();
    io.poll();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(service.pollStarts.size(), 1u);
}

} // namespace
} // namespace pelko

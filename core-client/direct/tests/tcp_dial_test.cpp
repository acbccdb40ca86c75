// The dial over injected address lists of loopback peers that refuse, stay silent or connect:
// which attempt starts when, who wins, how it fails, and that no descriptor outlives it.
#include "core-client/addressing/connection_error.h"
#include "core-client/direct/core_tcp_dial.h"
#include "core-client/direct/tests/direct_test_support.h"
#include "core/async/task.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>
#include <mutex>

namespace pelko {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test_support::descriptorsReturnTo;
using test_support::openDescriptors;
using test_support::runCoroutine;
using test_support::TestPeer;
using Kind = TestPeer::Kind;
using Clock = std::chrono::steady_clock;
using Address = CoreTCPDial::Address;

// What one dial came to: runCoroutine() either returns the stream or throws the failure, so at
// most one of the two is set.
struct Outcome {
    std::shared_ptr<CoreSocketIO> stream;
    std::exception_ptr failure;
    std::chrono::milliseconds elapsed{};
    // Which peer each attempt went to, and when it started after the dial began.
    std::vector<std::pair<std::size_t, std::chrono::milliseconds>> attempts;
};

// Runs one dial to its end on `io`. The list stands in for name resolution and `cancelAfter`, when
// set, cancels the task from a timer on the same context. A failure is caught and returned in the
// outcome, so the caller can check it beside the time and the attempts.
Outcome dial(asio::io_context& io, const std::optional<std::vector<Address>>& list,
             std::chrono::milliseconds budget, std::chrono::milliseconds spacing,
             std::optional<std::chrono::milliseconds> cancelAfter) {
    Outcome outcome;
    // Guards the attempts, because the dial works on a pool of its own and may report them from a
    // thread other than the one running `io`.
    std::mutex lock;
    const auto began = Clock::now();
    CoreTCPDial::Options options;
    options.spacing = spacing;
    options.onAttempt = [&](const Address& address) {
        std::lock_guard guard(lock);
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        // An attempt is recorded by its index in the list, which lets a case name its peers by
        // position. Each peer is bound to its own port while the others are open, so one address
        // matches one index. Without a list nothing is recorded.
        for (std::size_t i = 0; list && i < list->size(); ++i)
            if ((*list)[i] == address)
                outcome.attempts.emplace_back(i, at);
    };
    auto run = [&]() {
        // The resolver captures its own copy of the list and so does not depend on the caller's
        // reference.
        return CoreTCPDial::connect(
            budget, [list] { return list; }, options);
    };
    auto task = async::spawnTask(io.get_executor(), async::emptyContext(), run);
    // The 0 ms is only a filler for the constructor: with no wait started, the timer cancels
    // nothing.
    asio::steady_timer timer(io, cancelAfter.value_or(0ms));
    if (cancelAfter)
        timer.async_wait([task](boost::system::error_code) { task.cancel(); });
    try {
        outcome.stream = runCoroutine(io, [&]() { return task.result(); });
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    timer.cancel();
    std::lock_guard guard(lock);
    return outcome;
}

// Each case opens its peers, counts descriptors, dials, then checks in turn the ending, the total
// time, the order and times of the attempts, and that the count returns to where it was.
TEST(TCPDial, AttemptsStartInTurnHandOverOnFailureAndLeaveNoDescriptor) {
    enum class Ends { connected, unreachable, cancelled };
    struct Case {
        const char* name;
        std::vector<Kind> peers;
        bool unresolvable;
        std::chrono::milliseconds budget;
        std::chrono::milliseconds spacing;
        std::optional<std::chrono::milliseconds> cancelAfter;
        Ends ends;
        // Peers in the order their attempts start, and when (without spacing, any order).
        std::vector<std::pair<std::size_t, std::chrono::milliseconds>> attempts;
        // The whole dial must take at least the first and less than the second. Where a wait is
        // expected, the lower bound sits 10 ms under it: 240 ms for a 250 ms spacing, 790 ms for
        // an 800 ms budget. The upper bound leaves room for a slow machine.
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    } cases[] = {
        {"a refused address hands over at once",
         {Kind::refused4, Kind::live4},
         false,
         3s,
         250ms,
         {},
         Ends::connected,
         {{0, 0ms}, {1, 0ms}},
         0ms,
         200ms},
        {"a silent first, a live second 250 ms later wins",
         {Kind::silent4, Kind::live4},
         false,
         3s,
         250ms,
         {},
         Ends::connected,
         {{0, 0ms}, {1, 250ms}},
         240ms,
         700ms},
        {"IPv6 a, b and IPv4 c go a, c, b",
         {Kind::silent6, Kind::silent6, Kind::silent4},
         false,
         800ms,
         250ms,
         {},
         Ends::unreachable,
         {{0, 0ms}, {2, 250ms}, {1, 500ms}},
         790ms,
         1300ms},
        {"two that connect together give one stream",
         {Kind::live4, Kind::live6},
         false,
         3s,
         0ms,
         {},
         Ends::connected,
         {},
         0ms,
         300ms},
        {"a name that resolves to nothing",
         {},
         true,
         3s,
         250ms,
         {},
         Ends::unreachable,
         {},
         0ms,
         200ms},
        {"the budget passes",
         {Kind::silent4},
         false,
         300ms,
         250ms,
         {},
         Ends::unreachable,
         {{0, 0ms}},
         290ms,
         800ms},
        {"the caller is cancelled",
         {Kind::silent4, Kind::silent6},
         false,
         3s,
         250ms,
         100ms,
         Ends::cancelled,
         {{0, 0ms}},
         90ms,
         250ms},
    };
    // One context serves all the cases and is warmed before the first count; descriptors made on
    // first use would otherwise look like a leak in the first case.
    asio::io_context io;
    test_support::warmUp(io);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peers live until the end of the iteration, so their own descriptors are in both the
        // count before the dial and the one after it.
        std::vector<std::unique_ptr<TestPeer>> peers;
        // No list at all means the name did not resolve, which is a different input from a list
        // with no addresses.
        std::optional<std::vector<Address>> list;
        if (!c.unresolvable) {
            list.emplace();
            for (Kind kind : c.peers) {
                peers.push_back(std::make_unique<TestPeer>(kind));
                list->push_back(peers.back()->address());
            }
        }
        // Counted after the peers are open and before the dial, so that only what the dial opens
        // can make a difference.
        const std::size_t before = openDescriptors();
        Outcome outcome = dial(io, list, c.budget, c.spacing, c.cancelAfter);

        switch (c.ends) {
        case Ends::connected:
            EXPECT_TRUE(outcome.stream) << "no stream";
            break;
        case Ends::unreachable:
            // caseOf() gives none both when nothing was thrown and when the error is of another
            // type, so either fails here; the message tells the two apart.
            EXPECT_EQ(test_support::caseOf<CoreConnectionError>(outcome.failure),
                      CoreConnectionError::Case::networkUnavailable)
                << (outcome.stream ? "connected" : "another failure");
            break;
        case Ends::cancelled:
            EXPECT_TRUE(async::isCancellation(outcome.failure)) << "not a cancellation";
            break;
        }
        EXPECT_GE(outcome.elapsed, c.atLeast);
        EXPECT_LT(outcome.elapsed, c.below);
        if (c.spacing == 0ms) {
            // Started together, in either order; one that finds the other already won does not
            // start at all.
            EXPECT_GE(outcome.attempts.size(), 1u);
            EXPECT_LE(outcome.attempts.size(), c.peers.size());
        } else {
            // Stops the test on a different size, because the loop below indexes both lists
            // together.
            ASSERT_EQ(outcome.attempts.size(), c.attempts.size());
            for (std::size_t i = 0; i < c.attempts.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(outcome.attempts[i].first, c.attempts[i].first);
                // Each start may be up to 5 ms early and must be less than 150 ms late: an attempt
                // due at 250 ms passes from 245 ms up to but not including 400 ms.
                EXPECT_GE(outcome.attempts[i].second, c.attempts[i].second - 5ms);
                EXPECT_LT(outcome.attempts[i].second, c.attempts[i].second + 150ms);
            }
        }
        if (outcome.stream) {
            // The winner's socket is still open at this point. It is closed and waited for before
            // the count, or it would be taken for a leaked one.
            runCoroutine(io, [&] { return outcome.stream->closeAndWait(); });
            outcome.stream.reset();
        }
        // Losers, timed-out and cancelled attempts closed their sockets themselves.
        EXPECT_TRUE(descriptorsReturnTo(before));
    }
}

} // namespace
} // namespace pelko

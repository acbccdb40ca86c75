#include "core-client/host_liveness/host_liveness_watch.h"
#include "core/async/clock.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using namespace std::chrono_literals;

// A watch on a virtual clock whose callbacks write what they saw. Each callback reads the watch,
// which takes its lock: a callback made under the lock would deadlock the test.
struct Harness {
    async::asio::io_context io;
    async::VirtualClock clock;
    std::vector<std::string> events;
    std::shared_ptr<CoreHostLivenessWatch> watch;
    async::VirtualClock::TimePoint start = clock.now();

    Harness() {
        watch = CoreHostLivenessWatch::make(
            io.get_executor(),
            [this](bool responding) {
                events.push_back(at() + (responding ? " responding" : " quiet") +
                                 (watch->responding() == responding ? "" : " (state differs)"));
            },
            [this] {
                events.push_back(at() + " lapse" + (watch->responding() ? " (responding)" : ""));
            },
            [this](std::chrono::milliseconds d) { return clock.sleep(d); });
    }

    std::string at() const {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + "s";
    }

    // Moves the clock to `t` after the start in steps of 500 ms, running what became due.
    void runUntil(std::chrono::milliseconds t) {
        poll();
        while (clock.now() - start < t) {
            clock.advance(500ms);
            poll();
        }
    }
    void poll() {
        io.restart(); // a context that ran out of work stays stopped until restarted
        io.poll();
    }
};

TEST(CoreHostLivenessWatch, StartingPlanAndRecordIntervals) {
    Harness h;
    using Liveness = CoreCarrierPolicy::Liveness;
    EXPECT_EQ(h.watch->plan(), (Liveness{20s, 30s}));
    h.watch->observe(CoreHostLiveness{1, 5000});
    EXPECT_EQ(h.watch->plan(), (Liveness{10s, 15s}));
    h.watch->observe(CoreHostLiveness{2, 500}); // refused by the policy: the plan stays
    EXPECT_EQ(h.watch->plan(), (Liveness{10s, 15s}));
    h.watch->observe(CoreHostLiveness{3, 60001});
    EXPECT_EQ(h.watch->plan(), (Liveness{10s, 15s}));
    h.runUntil(10s);
    EXPECT_EQ(h.events, std::vector<std::string>{"10.0s quiet"});
    h.runUntil(15s);
    EXPECT_EQ(h.events, (std::vector<std::string>{"10.0s quiet", "15.0s lapse"}));
}

TEST(CoreHostLivenessWatch, QuietThenLapse) {
    Harness h;
    h.watch->observe(std::nullopt);
    h.runUntil(19500ms);
    EXPECT_TRUE(h.events.empty());
    EXPECT_TRUE(h.watch->responding());
    h.runUntil(20s);
    EXPECT_EQ(h.events, std::vector<std::string>{"20.0s quiet"});
    h.runUntil(29500ms);
    EXPECT_EQ(h.events.size(), 1u);
    h.runUntil(60s);
    EXPECT_EQ(h.events, (std::vector<std::string>{"20.0s quiet", "30.0s lapse"}));
    EXPECT_FALSE(h.watch->responding());
    EXPECT_EQ(h.clock.sleeperCount(), 0u);
}

TEST(CoreHostLivenessWatch, SignOfLifeWhileQuietPreventsTheLapse) {
    Harness h;
    h.watch->observe(std::nullopt);
    h.runUntil(25s);
    h.watch->observe(std::nullopt);
    h.watch->observe(std::nullopt); // already responding: no second report
    h.runUntil(44500ms);
    EXPECT_EQ(h.events, (std::vector<std::string>{"20.0s quiet", "25.0s responding"}));
    h.runUntil(45s); // quiet again 20 s after the last sign of life
    EXPECT_EQ(h.events.back(), "45.0s quiet");
}

TEST(CoreHostLivenessWatch, CancelThenSilenceMakesNoCallback) {
    Harness h;
    h.watch->observe(std::nullopt);
    h.runUntil(5s);
    h.watch->cancel();
    h.runUntil(120s);
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.clock.sleeperCount(), 0u);
    // A sign of life after cancel starts the timing again.
    h.watch->observe(std::nullopt);
    h.runUntil(140s);
    EXPECT_EQ(h.events, std::vector<std::string>{"140.0s quiet"});
}

TEST(CoreHostLivenessWatch, CancelWhileQuietStopsTheLapse) {
    Harness h;
    h.watch->observe(std::nullopt);
    h.runUntil(21s);
    h.watch->cancel();
    h.runUntil(60s);
    EXPECT_EQ(h.events, std::vector<std::string>{"20.0s quiet"});
}

TEST(CoreHostLivenessWatch, WithoutAPlanOnlyTheReturnIsReported) {
    async::asio::io_context io;
    async::VirtualClock clock;
    std::vector<bool> reports;
    auto watch = CoreHostLivenessWatch::make(
        io.get_executor(), [&](bool r) { reports.push_back(r); }, [] { FAIL() << "lapse"; },
        [&](std::chrono::milliseconds d) { return clock.sleep(d); }, 100ms);
    EXPECT_FALSE(watch->plan());
    watch->observe(std::nullopt);
    io.poll();
    EXPECT_EQ(clock.sleeperCount(), 0u);
    clock.advance(1h);
    io.poll();
    EXPECT_TRUE(reports.empty());
}

TEST(CoreHostLivenessWatch, ReleasedWatchEndsItsTimers) {
    async::asio::io_context io;
    async::VirtualClock clock;
    int calls = 0;
    auto watch = CoreHostLivenessWatch::make(
        io.get_executor(), [&](bool) { ++calls; }, [&] { ++calls; },
        [&](std::chrono::milliseconds d) { return clock.sleep(d); });
    watch->observe(std::nullopt);
    io.poll();
    watch.reset();
    clock.advance(1min);
    io.run();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(CoreHostLiveness, RecordsRead) {
    EXPECT_EQ(CoreHostLiveness::fromData(asBytes(R"({"alive":7,"every_ms":5000})")),
              (CoreHostLiveness{7, 5000}));
    EXPECT_FALSE(CoreHostLiveness::fromData(asBytes(R"({"alive":7})")));
    EXPECT_FALSE(CoreHostLiveness::fromData(asBytes(R"({"alive":7,"every_ms":-1})")));
    EXPECT_FALSE(CoreHostLiveness::fromData(asBytes("not json")));
    EXPECT_EQ((CoreHostLiveness{7, 5000}.plan()), (CoreCarrierPolicy::Liveness{10s, 15s}));
    EXPECT_FALSE((CoreHostLiveness{7, 500}.plan()));
    EXPECT_EQ(defaultLivenessInterval, 10s);
}

} // namespace
} // namespace pelko

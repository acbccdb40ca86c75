/*
 * Drives AppTasks by hand on a private io_context, so each step of a task's life can be checked
 * between polls. A coroutine parks on a OneShot gate, the test inspects it there, then opens the
 * gate and polls again to let it end. Outcomes are seen in three places: a counter in the report
 * callback, a log sink held in memory, and a weak_ptr showing whether the object handed over with
 * the task is still held. The tests contrast start(), whose tasks are cancelled with their owner,
 * with finish() and detach(), whose tasks run on to their end.
 */
#include "app/foundation/app_tasks.h"
#include "core/async/one_shot.h"
#include "core/base/error.h"
#include "core/platform/logger.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pelko::app {
namespace {

// The task's body: waits for `gate`, then ends the way `fail` says.
async::Awaitable<void> waitThen(async::OneShot<int>& gate, std::exception_ptr fail) {
    // The coroutine keeps only a reference to the gate, so the gate must outlive the task. `fail`
    // is taken by value and stays valid across this suspension.
    co_await gate.wait();
    // A null pointer means success: the body just returns.
    if (fail)
        std::rethrow_exception(fail);
}

class AppTasksTest : public ::testing::Test {
  protected:
    std::vector<std::string> logged() const {
        std::vector<std::string> messages;
        for (const auto& record : sink_->records())
            messages.push_back(record.message);
        return messages;
    }

    boost::asio::io_context io_;
    std::shared_ptr<platform::MemoryLogSink> sink_ =
        std::make_shared<platform::MemoryLogSink>(platform::LogLevel::info);
    // Must stay below `sink_`: members are initialised in declaration order, and this one takes
    // the finished pointer.
    platform::ScopedLogSink scoped_{sink_};
};

TEST_F(AppTasksTest, AFailureGoesToTheReportOrElseTheLogAndACancellationNowhere) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool withReport;
        int reported;
        std::size_t logged;
    };
    // The last two columns are the expected report calls and log records. Without a report, the
    // second case expects 0 and 1; a thrown Cancelled expects 0 and 0 even though a report is
    // present.
    const Case cases[] = {
        {"failure, reported", std::make_exception_ptr(std::runtime_error("broken")), true, 1, 0},
        {"failure, logged", std::make_exception_ptr(std::runtime_error("broken")), false, 0, 1},
        {"cancellation", std::make_exception_ptr(Cancelled{}), true, 0, 0},
        {"success", nullptr, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink is shared by all cases, so records left from the previous one would spoil the
        // count.
        sink_->clear();
        int reported = 0;
        std::string reportedWhat;
        AppTasks::Report report;
        if (c.withReport)
            report = [&](const std::exception_ptr& failure) {
                ++reported;
                try {
                    // An exception_ptr can't be read directly; rethrowing it is the way to reach
                    // its text.
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    reportedWhat = error.what();
                }
            };
        AppTasks tasks(io_.get_executor(), report);
        async::OneShot<int> gate;
        tasks.start(waitThen(gate, c.failure));
        // An io_context that has run out of work is stopped, and poll() would then return without
        // running anything until restart() is called.
        io_.restart();
        io_.poll();
        EXPECT_EQ(tasks.running(), 1u);
        gate.resume(1);
        io_.restart();
        io_.poll();
        EXPECT_EQ(tasks.running(), 0u);
        EXPECT_EQ(reported, c.reported);
        if (c.reported) {
            EXPECT_EQ(reportedWhat, "broken");
        }
        EXPECT_EQ(logged().size(), c.logged);
        if (c.logged) {
            // The log line carries a general text, while the report received the exception itself
            // with "broken".
            EXPECT_EQ(logged().front(), "application task failed: operation failed");
        }
    }
}

TEST_F(AppTasksTest, WhatATaskKeepsLivesUntilItEnds) {
    AppTasks tasks(io_.get_executor());
    async::OneShot<int> gate;
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> watched = kept;
    // Moving `kept` leaves the test with only the weak_ptr, so expiry depends on the task alone.
    tasks.start(waitThen(gate, nullptr), std::move(kept));
    io_.poll();
    EXPECT_FALSE(watched.expired()) << "held while the task waits";
    gate.resume(1);
    io_.restart();
    io_.poll();
    EXPECT_TRUE(watched.expired());
}

TEST_F(AppTasksTest, TheOwnerGoingCancelsItsTasksAndTheirHoldsEnd) {
    async::OneShot<int> gate;
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> watched = kept;
    int reported = 0;
    {
        AppTasks tasks(io_.get_executor(), [&](const std::exception_ptr&) { ++reported; });
        tasks.start(waitThen(gate, nullptr), std::move(kept));
        io_.poll();
        EXPECT_EQ(gate.waiterCount(), 1u);
    }
    // The owner is destroyed by now, but the gate is still alive; this poll lets the cancelled
    // coroutine unwind before the checks.
    io_.restart();
    io_.poll();
    EXPECT_EQ(gate.waiterCount(), 0u) << "the wait was cancelled";
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(logged().empty()) << "a cancellation is no failure";
}

TEST_F(AppTasksTest, AnActRunsToItsEndWhateverItsOwnerDoes) {
    struct Case {
        const char* name;
        bool cancelAll, ownerGoes;
        int reported;
        std::size_t logged;
    };
    // Once the owner is gone its report is not called, so the failure moves to the log: 0
    // reported, 1 logged. Cancelling alone leaves the report in use.
    const Case cases[] = {
        {"owner stays", false, false, 1, 0},
        {"owner cancels its tasks", true, false, 1, 0},
        {"owner gone", false, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->clear();
        async::OneShot<int> gate;
        auto kept = std::make_shared<int>(7);
        std::weak_ptr<int> watched = kept;
        int reported = 0;
        auto tasks = std::make_unique<AppTasks>(io_.get_executor(),
                                                [&](const std::exception_ptr&) { ++reported; });
        tasks->finish(waitThen(gate, std::make_exception_ptr(std::runtime_error("broken"))),
                      std::move(kept));
        io_.restart();
        io_.poll();
        if (c.cancelAll)
            tasks->cancelAll();
        if (c.ownerGoes)
            tasks.reset();
        io_.restart();
        io_.poll();
        // Neither cancelAll() nor the owner's destruction has removed the waiter, unlike a task
        // begun with start().
        EXPECT_EQ(gate.waiterCount(), 1u) << "still waiting";
        EXPECT_FALSE(watched.expired());
        gate.resume(1);
        io_.restart();
        io_.poll();
        EXPECT_TRUE(watched.expired());
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(logged().size(), c.logged);
    }
}

TEST_F(AppTasksTest, ADetachedTaskRunsToItsEndAndLogsItsFailure) {
    async::OneShot<int> gate;
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> watched = kept;
    AppTasks::detach(io_.get_executor(),
                     waitThen(gate, std::make_exception_ptr(std::runtime_error("broken"))),
                     std::move(kept));
    io_.poll();
    EXPECT_FALSE(watched.expired());
    gate.resume(1);
    io_.restart();
    io_.poll();
    EXPECT_TRUE(watched.expired());
    // Comparing the whole vector also proves that the failure is logged exactly once.
    EXPECT_EQ(logged(), std::vector<std::string>{"application task failed: operation failed"});
}

} // namespace
} // namespace pelko::app

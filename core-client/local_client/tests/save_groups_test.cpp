#include "core-client/local_client/local_core_save_groups.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test_support::runCoroutine;
using Group = LocalCoreSaveGroups::Group;

Bytes bodyOf(std::size_t size, std::uint8_t fill = 1) {
    return Bytes(size, fill);
}

class SaveGroupsTest : public testing::Test {
  protected:
    template <class F> auto start(F callable) {
        return async::spawnTask(io_.get_executor(), async::emptyContext(), std::move(callable));
    }
    void settle() {
        io_.restart();
        io_.poll();
    }
    bool put(Bytes body) {
        return runCoroutine(io_, [&] { return groups_->put(body); });
    }
    void putMany(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(put(bodyOf(1, static_cast<std::uint8_t>(i))));
    }
    std::optional<Group> take() {
        return runCoroutine(io_, [&] { return groups_->take(); });
    }
    Group drain() {
        return runCoroutine(io_, [&] { return groups_->drain(); });
    }
    void finish(bool discard) {
        runCoroutine(io_, [&] { return groups_->finish(discard); });
    }
    std::int64_t holding() {
        return runCoroutine(io_, [&] { return groups_->holding(); });
    }
    // A put that is expected to wait, started as a task of its own.
    auto pendingPut() {
        auto groups = groups_;
        auto call = [groups]() { return groups->put(bodyOf(2, 99)); };
        return start(call);
    }
    auto pendingGather(async::Clock::TimePoint deadline, std::int64_t taken) {
        auto groups = groups_;
        auto call = [groups, deadline, taken]() { return groups->gather(deadline, taken); };
        return start(call);
    }
    template <class T> T resultOf(const async::TaskHandle<T>& task) {
        return runCoroutine(io_, [&] { return task.result(); });
    }

    asio::io_context io_;
    async::VirtualClock clock_;
    std::shared_ptr<LocalCoreSaveGroups> groups_ =
        LocalCoreSaveGroups::make(io_.get_executor(), clock_);
};

TEST_F(SaveGroupsTest, BodiesUpToTheLargestSizeAreBufferedLongerOnesRefused) {
    struct Case {
        std::size_t size;
        bool accepted;
    } cases[] = {{16'384, true}, {16'385, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        if (c.accepted) {
            EXPECT_TRUE(put(bodyOf(c.size)));
            EXPECT_EQ(drain(), Group{bodyOf(c.size)});
        } else {
            try {
                put(bodyOf(c.size));
                ADD_FAILURE() << "an over-long body was accepted";
            } catch (const LocalCoreError& e) {
                EXPECT_EQ(e.errorCase(), LocalCoreError::Case::wrongResponse);
            }
            EXPECT_TRUE(drain().empty());
        }
    }
}

TEST_F(SaveGroupsTest, AFullBufferHoldsThePutBackUntilTakeOrDrainEmptiesIt) {
    for (bool byTake : {true, false}) {
        SCOPED_TRACE(byTake ? "take" : "drain");
        putMany(64);
        auto waiting = pendingPut();
        settle();
        EXPECT_FALSE(waiting.isDone());
        auto emptied = byTake ? *take() : drain();
        EXPECT_EQ(emptied.size(), 64u);
        settle();
        ASSERT_TRUE(waiting.isDone());
        EXPECT_TRUE(resultOf(waiting));
        EXPECT_EQ(drain(), Group{bodyOf(2, 99)});
    }
}

TEST_F(SaveGroupsTest, FinishEndsTheGroupsWithOrWithoutTheBufferedBodies) {
    struct Case {
        bool discard;
        std::size_t left;
    } cases[] = {{false, 3}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discard);
        groups_ = LocalCoreSaveGroups::make(io_.get_executor(), clock_);
        putMany(3);
        finish(c.discard);
        EXPECT_FALSE(put(bodyOf(1)));
        if (c.left > 0) {
            EXPECT_EQ(take()->size(), c.left);
        }
        EXPECT_EQ(take(), std::nullopt);
    }
}

TEST_F(SaveGroupsTest, FinishResumesEveryWaiterOnce) {
    putMany(64);
    auto reader = pendingPut();
    settle();
    EXPECT_FALSE(reader.isDone());
    finish(true);
    settle();
    EXPECT_FALSE(resultOf(reader));
    // A saver waiting on an empty object gets none from finish.
    auto fresh = LocalCoreSaveGroups::make(io_.get_executor(), clock_);
    auto takeCall = [fresh]() { return fresh->take(); };
    auto saver = start(takeCall);
    auto gatherer = async::spawnTask(io_.get_executor(), async::emptyContext(), [fresh, this]() {
        return fresh->gather(clock_.now() + 1s, 0);
    });
    settle();
    EXPECT_FALSE(saver.isDone());
    EXPECT_FALSE(gatherer.isDone());
    runCoroutine(io_, [&] { return fresh->finish(false); });
    settle();
    EXPECT_EQ(resultOf(saver), std::nullopt);
    EXPECT_TRUE(gatherer.isDone());
    EXPECT_EQ(clock_.sleeperCount(), 0u);
}

TEST_F(SaveGroupsTest, AWaitingTakeIsResumedByOnePut) {
    auto groups = groups_;
    auto takeCall = [groups]() { return groups->take(); };
    auto saver = start(takeCall);
    settle();
    EXPECT_FALSE(saver.isDone());
    EXPECT_TRUE(put(bodyOf(5, 7)));
    settle();
    EXPECT_EQ(resultOf(saver), std::optional<Group>(Group{bodyOf(5, 7)}));
    EXPECT_TRUE(drain().empty());
}

TEST_F(SaveGroupsTest, ATakeDoesNotEndOnCancellation) {
    auto groups = groups_;
    auto takeCall = [groups]() { return groups->take(); };
    auto saver = start(takeCall);
    settle();
    saver.cancel();
    settle();
    EXPECT_FALSE(saver.isDone());
    EXPECT_TRUE(put(bodyOf(1, 3)));
    settle();
    ASSERT_TRUE(saver.isDone());
}

TEST_F(SaveGroupsTest, GatherReturnsAtOnceWhenThereIsNothingToWaitFor) {
    struct Case {
        const char* name;
        std::chrono::milliseconds ahead;
        std::int64_t taken;
        bool finished;
    } cases[] = {
        {"deadline passed", 0ms, 0, false},
        {"group already full", 1000ms, 64, false},
        {"finished", 1000ms, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        groups_ = LocalCoreSaveGroups::make(io_.get_executor(), clock_);
        if (c.finished)
            finish(false);
        auto gatherer = pendingGather(clock_.now() + c.ahead, c.taken);
        settle();
        EXPECT_TRUE(gatherer.isDone());
        EXPECT_EQ(holding(), 0);
        EXPECT_EQ(clock_.sleeperCount(), 0u);
    }
}

TEST_F(SaveGroupsTest, GatherEndsWhenTheGroupFillsBeforeTheDeadline) {
    auto gatherer = pendingGather(clock_.now() + 1s, 60);
    settle();
    EXPECT_EQ(holding(), 60);
    for (int i = 0; i < 3; ++i) {
        putMany(1);
        settle();
        EXPECT_FALSE(gatherer.isDone());
    }
    putMany(1);
    settle();
    EXPECT_TRUE(gatherer.isDone());
    EXPECT_EQ(holding(), 0);
    EXPECT_EQ(clock_.sleeperCount(), 0u); // the timer was cancelled
    EXPECT_EQ(drain().size(), 4u);
}

TEST_F(SaveGroupsTest, GatherEndsAtTheDeadlineOrWhenTheGathererIsCancelled) {
    for (bool byCancel : {false, true}) {
        SCOPED_TRACE(byCancel ? "cancelled" : "deadline");
        auto gatherer = pendingGather(clock_.now() + 1s, 0);
        settle();
        clock_.advance(999ms);
        settle();
        EXPECT_FALSE(gatherer.isDone());
        if (byCancel)
            gatherer.cancel();
        else
            clock_.advance(1ms);
        settle();
        ASSERT_TRUE(gatherer.isDone());
        EXPECT_NO_THROW(resultOf(gatherer));
        EXPECT_EQ(holding(), 0);
        EXPECT_EQ(clock_.sleeperCount(), 0u);
    }
}

TEST_F(SaveGroupsTest, ACancelledProducerFinishesWithDiscard) {
    putMany(64);
    auto reader = pendingPut();
    settle();
    reader.cancel();
    settle();
    ASSERT_TRUE(reader.isDone());
    EXPECT_FALSE(resultOf(reader));
    EXPECT_EQ(take(), std::nullopt);
}

TEST_F(SaveGroupsTest, AGatherTimerFiringAfterReleaseDoesNothing) {
    std::weak_ptr<LocalCoreSaveGroups> weak = groups_;
    {
        auto gatherer = pendingGather(clock_.now() + 1s, 0);
        settle();
        finish(false);
        settle();
        EXPECT_TRUE(gatherer.isDone());
    }
    groups_.reset();
    settle();
    clock_.advance(2s);
    settle();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace pelko

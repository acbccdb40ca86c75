#include "core-client/feed/core_update_observation.h"
#include "core/diagnostics/core_timing_collector.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(UpdateObservationTest, NoneWithoutABoundCollectorWhateverTheParent) {
    for (const std::optional<Uuid>& parent : {std::optional<Uuid>(), std::optional(Uuid::random())})
        EXPECT_EQ(CoreUpdateObservation::current(*async::emptyContext(), parent), std::nullopt);
}

TEST(UpdateObservationTest, ObservationsOfOneTaskDifferInIdOnly) {
    async::TaskContext context;
    context.collector = std::make_shared<CoreTimingCollector>();
    const auto parent = Uuid::random();
    auto first = CoreUpdateObservation::current(context, parent);
    auto second = CoreUpdateObservation::current(context, parent);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->parent, parent);
    EXPECT_EQ(second->parent, parent);
    EXPECT_EQ(first->collector, context.collector);
    EXPECT_EQ(second->collector, context.collector);
}

TEST(UpdateObservationTest, AFreshObservationHasAReceivedTimeAndNoPublishedOne) {
    async::TaskContext context;
    context.collector = std::make_shared<CoreTimingCollector>();
    auto observation = CoreUpdateObservation::current(context, std::nullopt);
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->parent, std::nullopt);
    EXPECT_TRUE(observation->received.has_value());
    EXPECT_EQ(observation->published, std::nullopt);
}

} // namespace
} // namespace pelko

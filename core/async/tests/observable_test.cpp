/*
 * Checks that an ObserverList delivers to a callback for as long as its Subscription is held and
 * not cancelled, and that a Subscription can outlive the list. Callbacks run inside notify, so
 * results are read right after it.
 */
#include "core/async/observable.h"

#include <gtest/gtest.h>

namespace pelko::async {
namespace {

TEST(ObserverList, SubscriptionsControlDelivery) {
    ObserverList<int> observers;
    std::vector<std::string> calls;
    auto a = observers.add([&](int v) { calls.push_back("a" + std::to_string(v)); });
    // Both are declared outside the callback that assigns or cancels them, so late stays
    // subscribed after that callback returns.
    Subscription b;
    Subscription late;
    b = observers.add([&](int v) {
        calls.push_back("b" + std::to_string(v));
        b.cancel(); // cancels itself while being notified
        late = observers.add([&](int w) { calls.push_back("late" + std::to_string(w)); });
    });
    // Round 1 gives a1 and b1; late joins during it but does not hear it. Round 2 gives a2 and
    // late2.
    observers.notify(1);
    observers.notify(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2", "late2"}));
    EXPECT_EQ(observers.size(), 2u);
    {
        Subscription scoped = observers.add([&](int) { calls.push_back("scoped"); });
    }
    observers.notify(3);
    EXPECT_EQ(calls.back(), "late3");
}

TEST(ObserverList, SubscriptionMayOutliveTheList) {
    Subscription kept;
    {
        ObserverList<int> observers;
        kept = observers.add([](int) {});
        EXPECT_TRUE(kept.active());
    }
    kept.cancel(); // no list any more: nothing to do, no crash
    EXPECT_FALSE(kept.active());
}

} // namespace
} // namespace pelko::async

#include "core/reachability/core_recovery.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Link = CoreRecovery::Link;

TEST(CoreRecovery, ResolveLink) {
    EXPECT_EQ(CoreRecovery::resolveLink(1, true, 2000, Link::online, true), Link::offline);
    EXPECT_EQ(CoreRecovery::resolveLink(1, true, 1999, Link::online, true), Link::reconnecting);
    EXPECT_EQ(CoreRecovery::resolveLink(3, false, 0, Link::offline, false), Link::online);
    // A phase the core refuses reads as offline.
    EXPECT_EQ(CoreRecovery::resolveLink(5, true, 0, Link::connecting, false), Link::offline);
}

} // namespace
} // namespace pelko

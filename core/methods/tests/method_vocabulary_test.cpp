#include "core/methods/method_vocabulary.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(CoreMethodVocabulary, RowsInCodeOrderWithProperties) {
    const auto all = CoreMethodVocabulary::all();
    ASSERT_EQ(all.size(), 149u);
    for (std::size_t code = 0; code < all.size(); ++code) {
        EXPECT_EQ(all[code].code, code);
        const auto named = CoreMethodVocabulary::named(all[code].name);
        ASSERT_TRUE(named.has_value()) << all[code].name;
        EXPECT_EQ(named->code, code);
    }
    const auto wait = CoreMethodVocabulary::named("owner.confirmation.wait");
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->code, 118);
    EXPECT_EQ(wait->family, "owner");
    EXPECT_TRUE(wait->sent);
    EXPECT_FALSE(wait->command);
    const auto enroll = CoreMethodVocabulary::withCode(24);
    ASSERT_TRUE(enroll);
    EXPECT_EQ(enroll->name, "device.enroll");
    EXPECT_TRUE(enroll->command);
    EXPECT_FALSE(CoreMethodVocabulary::withCode(149));
    EXPECT_FALSE(CoreMethodVocabulary::named("Device.enroll"));
    const auto tunnel = CoreMethodVocabulary::named("tunnel.open");
    ASSERT_TRUE(tunnel);
    EXPECT_FALSE(tunnel->sent);
}

} // namespace
} // namespace pelko

/*
 * Checks parsing, printing and random creation of UUIDs. Text goes in using either letter case,
 * comes out in upper case, and must survive the round trip.
 */
#include "core/base/uuid.h"

#include <gtest/gtest.h>
#include <set>

namespace pelko {
namespace {

TEST(Uuid, ParsesEitherCaseAndPrintsUpperCase) {
    auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(lower);
    ASSERT_TRUE(upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Octets keep the order of the text: the first pair, e6, is octet 0 and the last, 5f, is octet
    // 15.
    EXPECT_EQ(lower->octets()[0], 0xE6);
    EXPECT_EQ(lower->octets()[15], 0x5F);
}

TEST(Uuid, RefusesNonCanonicalText) {
    const char* bad[] = {
        "",
        "E621E1F8C36C495A93FC0C247A3E6E5F",       // no hyphens
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // long
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",   // not hex
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",   // hyphen moved
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", // braces
        "E621E1F8-C36C-495A-93FC+0C247A3E6E5F",   // wrong separator
    };
    for (const char* text : bad)
        EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        auto id = Uuid::random();
        // The high half of octet 6 holds the version, 4.
        EXPECT_EQ(id.octets()[6] >> 4, 4);
        // The top two bits of octet 8 must be 10, so its first hex digit is 8, 9, A or B.
        EXPECT_EQ(id.octets()[8] & 0xC0, 0x80);
        EXPECT_EQ(Uuid::parse(id.string()), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_TRUE(Uuid().isNil());
}

} // namespace
} // namespace pelko

/*
 * Pins how a table of enum cases and names answers lookups in both directions, and how its
 * completeness is judged. One sample enum counts from zero and the other from one, so both forms
 * of the completeness call are used. Part of the checking is static_assert, so a break there stops
 * the build before a test can run.
 */
#include "core/base/enum_names.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

enum class Kind { view, steer, stop };
enum class Numbered : unsigned { first = 1, second = 2, third = 3 };

constexpr EnumNames<Kind, 3> kKindNames{{
    {Kind::view, "view"},
    {Kind::steer, "steer"},
    {Kind::stop, "stop"},
}};
constexpr EnumNames<Numbered, 3> kNumberedNames{{
    {Numbered::first, "first"},
    {Numbered::second, "second"},
    {Numbered::third, "third"},
}};

// Both lookups and the completeness check run at compile time.
static_assert(namesEveryCase(kKindNames, Kind::stop));
// An enum that does not start at zero passes its first case too: the range here is 1 to 3, met by
// three entries.
static_assert(namesEveryCase(kNumberedNames, Numbered::first, Numbered::third));
static_assert(enumName(Kind::steer, kKindNames) == "steer");
static_assert(enumFromName("stop", kKindNames) == Kind::stop);

TEST(EnumNamesTest, EveryCaseRoundTrips) {
    for (const auto& [member, name] : kKindNames) {
        EXPECT_EQ(enumName(member, kKindNames), name);
        EXPECT_EQ(enumFromName(name, kKindNames), member);
    }
    for (const auto& [member, name] : kNumberedNames)
        EXPECT_EQ(enumFromName(enumName(member, kNumberedNames), kNumberedNames), member);
}

// Matching is exact. Letter case, blanks and length all count, so "vie" and "views" both give
// nullopt.
TEST(EnumNamesTest, AnUnknownNameIsNoCase) {
    for (std::string_view name : {"", "View", "view ", " view", "vie", "views", "other"})
        EXPECT_EQ(enumFromName(name, kKindNames), std::nullopt) << name;
}

// A case missing from the table reads as empty text rather than an error, so an entry with an
// empty name could not be told from a missing one.
TEST(EnumNamesTest, ACaseWithoutANameHasAnEmptyOne) {
    constexpr EnumNames<Kind, 1> partial{{{Kind::view, "view"}}};
    EXPECT_EQ(enumName(Kind::stop, partial), "");
}

TEST(EnumNamesTest, TheFirstEntryOfANameWins) {
    constexpr EnumNames<Kind, 2> twice{{{Kind::view, "same"}, {Kind::steer, "same"}}};
    EXPECT_EQ(enumFromName("same", twice), Kind::view);
}

TEST(EnumNamesTest, CompletenessNeedsEveryCaseOnceWithDistinctNames) {
    constexpr EnumNames<Kind, 2> missingLast{{{Kind::view, "view"}, {Kind::steer, "steer"}}};
    constexpr EnumNames<Kind, 3> caseTwice{
        {{Kind::view, "view"}, {Kind::view, "again"}, {Kind::stop, "stop"}}};
    constexpr EnumNames<Kind, 3> nameTwice{
        {{Kind::view, "view"}, {Kind::steer, "view"}, {Kind::stop, "stop"}}};
    constexpr EnumNames<Kind, 3> emptyName{
        {{Kind::view, "view"}, {Kind::steer, ""}, {Kind::stop, "stop"}}};
    // Three entries for a range of three cases, but value 4 stands in place of 3, so a matching
    // count is not enough.
    constexpr EnumNames<Numbered, 3> outsideRange{
        {{Numbered::first, "first"}, {Numbered::second, "second"}, {Numbered{4}, "fourth"}}};
    static_assert(!namesEveryCase(missingLast, Kind::stop));
    // The same table passes with steer as the last case: the check relies on its caller for the
    // end of the range.
    static_assert(namesEveryCase(missingLast, Kind::steer));
    static_assert(!namesEveryCase(caseTwice, Kind::stop));
    static_assert(!namesEveryCase(nameTwice, Kind::stop));
    static_assert(!namesEveryCase(emptyName, Kind::stop));
    static_assert(!namesEveryCase(outsideRange, Numbered::first, Numbered::third));
    // An entry below the range fails as well: first is 1, and the range starts at 2.
    static_assert(!namesEveryCase(kNumberedNames, Numbered::second, Numbered::third));
    SUCCEED();
}

} // namespace
} // namespace pelko

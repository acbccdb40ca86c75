/*
 * Checks that Strings owns a copy of each text until release() drops them all.
 */
#include "core/terminal/repo_bindings.h"

#include <cstring>
#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(CoreRepoBindingsStrings, CopiesEachTextIntoABufferOfItsOwn) {
    CoreRepoBindings::Strings strings;
    std::string text = "src/é.txt";
    const auto copy = strings.copy(text);
    const auto empty = strings.copy("");
    // Changing the source afterwards shows the copy does not share its memory.
    text[0] = 'X';
    ASSERT_NE(copy.data, nullptr);
    // Nine characters, ten bytes: é takes two in UTF-8.
    EXPECT_EQ(copy.length, 10);
    EXPECT_EQ(std::memcmp(copy.data, "src/é.txt", 10), 0);
    EXPECT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(strings.count(), 2u);
    strings.release();
    EXPECT_EQ(strings.count(), 0u);
}

} // namespace
} // namespace pelko

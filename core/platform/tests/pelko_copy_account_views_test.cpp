/*
 * Checks account phrases built around a name, first in their English defaults, then with one
 * phrase taken from an installed table.
 */
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace pelko {
namespace {

TEST(PelkoCopyAccountViewsTest, PhrasesHoldTheNameAndGoThroughTheStringsTable) {
    struct Case {
        std::string sentence;
        std::string expected;
    };
    // The percent sign in "Work 100%" must come out as it went in, because a filled-in name is not
    // read as a format.
    const Case cases[] = {
        {PelkoCopy::removeNamed_d6bb20("Work 100%"), "Remove “Work 100%”?"},
        {PelkoCopy::moreActionsFor_56b64a("Personal"), "More actions for Personal"},
        {PelkoCopy::signInToProvider_f16ff1("Claude Code"), "Sign in to Claude Code"},
        {PelkoCopy::addAnotherAccountTo_88ddd0("Codex"), "Add another Codex account"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sentence, c.expected);

    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.f16ff113a2c3a3d4d883", "Bei %@ anmelden");
    // From here to the end of the test, the key set above wins over the English default.
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(PelkoCopy::signInToProvider_f16ff1("Codex"), "Bei Codex anmelden");
}

} // namespace
} // namespace pelko

/*
 * Pins down how unit files are read, at two levels: how one value splits into words, and how a
 * whole text becomes a UnitFile. At each level a test of accepted input is paired with a table of
 * refusals, where the input must throw FakeCommandFailure. Messages are matched by substring, so
 * the rest of their wording may change without touching the tables.
 */
#include "host-standin/fake_systemctl/fake_command_failure.h"
#include "host-standin/fake_systemctl/unit_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelko::standin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The exact words expected, in order. No words at all and one empty word are different outcomes,
// and the table has a case for both.
struct WordsCase {
    std::string value;
    std::vector<std::string> words;
};

TEST(UnitWordsTest, QuotingIsUndone) {
    // Escaped blanks do not split a word: \x41 is 4 * 16 + 1 = 65, the letter A, and \s and \t
    // join it. In %%h the pair is used up first, which leaves h as a plain letter.
    const std::vector<WordsCase> cases = {
        {R"("a b" c)", {"a b", "c"}},
        {R"("say \"hi\"")", {"say \"hi\""}},
        {R"("back\\slash" trailing\\)", {"back\\slash", "trailing\\"}},
        {R"("100%%" %%h)", {"100%", "%h"}},
        {R"('single "inner"')", {"single \"inner\""}},
        {R"(\x41\s\t)", {"A \t"}},
        {"  spaced\t\tout  ", {"spaced", "out"}},
        {R"("")", {""}},
        {"", {}},
    };
    for (const auto& [value, words] : cases)
        EXPECT_EQ(splitUnitWords(value), words) << value;
}

TEST(UnitWordsTest, WhatTheFakeCannotReadIsRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("%h")", "specifier %h is not resolved here"},
        {"100%", "specifier %"},
        {R"("open)", "unterminated quote"},
        {R"("a"b)", "closing quote must end its word"},
        {R"(end\)", "backslash ends the value"},
        {R"(\q)", "unsupported escape \\q"},
        {R"(\x4)", "\\x needs two hexadecimal digits"},
    };
    for (const auto& [value, message] : cases) {
        try {
            // Returning normally is the failure here; ADD_FAILURE records it and the loop goes on
            // to the next case.
            splitUnitWords(value);
            ADD_FAILURE() << value;
        } catch (const FakeCommandFailure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(message)) << value;
        }
    }
}

TEST(UnitFileTest, ReadsWhatTheFakeActsOn) {
    // The two Environment lines add up rather than the later one replacing the earlier, and the
    // colon before the quoted path is stripped as a prefix before the words are split.
    const auto unit = parseUnitFile("# comment\n[Unit]\nDescription=x\n\n[Service]\n"
                                    "Type=notify\nExecStart=:\"/bin/daemon\" \"a b\"\n"
                                    "Environment=A=1 \"B=two words\"\nEnvironment=C=%%\n"
                                    "UMask=0027\nTimeoutStopSec=500ms\nTimeoutStartSec=2min\n"
                                    "KillMode=process\n\n[Install]\nWantedBy=default.target\n");
    EXPECT_TRUE(unit.notify);
    EXPECT_THAT(unit.command, ElementsAre("/bin/daemon", "a b"));
    EXPECT_THAT(unit.environment, ElementsAre("A=1", "B=two words", "C=%"));
    EXPECT_EQ(unit.umask, 027u);
    EXPECT_EQ(unit.stopTimeout, std::chrono::milliseconds(500));
    EXPECT_EQ(unit.startTimeout, std::chrono::minutes(2));
    EXPECT_FALSE(unit.killSession);

    // Without Type and UMask the defaults stay in force, and infinity becomes the largest
    // millisecond count.
    const auto simple = parseUnitFile("[Service]\nExecStart=/bin/true\nTimeoutSec=infinity\n");
    EXPECT_FALSE(simple.notify);
    EXPECT_EQ(simple.umask, 022u);
    EXPECT_EQ(simple.stopTimeout, std::chrono::milliseconds::max());
}

TEST(UnitFileTest, RefusalsNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[Service]\nExecStart=/bin/x\nUser=root\n", "line 3: unsupported setting User"},
        {"[Service]\nExecStart=relative\n", "line 2: ExecStart must begin with an absolute"},
        {"[Service]\nExecStart=/bin/x $HOME\n", "line 2: variables in ExecStart"},
        {"[Service]\nExecStart=@/bin/x\n", "line 2: unsupported ExecStart prefix @"},
        {"[Service]\nExecStart=/bin/x\nExecStart=/bin/y\n", "line 3: a second ExecStart"},
        {"[Service]\nExecStart=/bin/x \"%n\"\n", "line 2: specifier %n"},
        {"[Service]\nExecStart=/bin/x\nUMask=0999\n", "line 3: not an octal mode mask"},
        {"[Service]\nExecStart=/bin/x\nTimeoutStopSec=5h\n", "line 3: unsupported time unit"},
        {"[Service]\nExecStart=/bin/x\nEnvironment=1A=b\n", "line 3: not an assignment"},
        {"[Service]\nExecStart=/bin/x\nType=forking\n", "line 3: unsupported service type"},
        {"[Timer]\n", "line 1: unsupported section [Timer]"},
        {"ExecStart=/bin/x\n", "line 1: a setting before the first section"},
        {"[Service]\nExecStart=/bin/x \\\n  more\n", "line 2: continued lines"},
        {"[Unit]\nDescription=x\n", "no [Service] section with an ExecStart"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseUnitFile(text);
            ADD_FAILURE() << text;
        } catch (const FakeCommandFailure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(message)) << text;
            EXPECT_EQ(failure.status(), 1);
        }
    }
}

} // namespace
} // namespace pelko::standin

// The engine's face over the command review: the table of typed inputs end to end, the refusal of
// an input the native review does not take, and a session's reviewer across inputs.
#include "core/base/testing/child_process.h"
#include "core/base/testing/error_case.h"
#include "core/base/testing/temp_dir.h"
#include "core/errors/noise_error.h"
#include "core/terminal/terminal_review.h"
#include "native/testing/command_review_table.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace pelko {
namespace {

std::string casesFolder() {
    const char* root = std::getenv("PELKO_SOURCE_DIR");
    EXPECT_NE(root, nullptr);
    return std::string(root ? root : ".") + "/native/tests/command_review_cases";
}

std::string levelOf(const CoreApprovalRisk& risk) {
    return risk.isDestructive() ? "destructive" : "normal";
}

TEST(CoreTerminalReview, TableOfTypedInput) {
    const auto rows = test_support::readReviewTable(casesFolder() + "/review.tsv");
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows) {
        const std::string where =
            "review.tsv:" + std::to_string(row.lineNumber) + " " + row.written;
        if (row.level == "error") {
            EXPECT_EQ(test_support::errorCaseOf<NoiseError>(
                          [&] { CoreTerminalReview::review(row.input, row.root); }),
                      NoiseError::Case::malformed)
                << where;
            // A session's reviewer never takes such input for harmless.
            CoreTerminalReviewer reviewer;
            const CoreApprovalRisk risk = reviewer.review(row.input, row.root);
            EXPECT_TRUE(risk.isDestructive()) << where;
            EXPECT_EQ(risk.reason, "Too complex to review.") << where;
            EXPECT_EQ(risk.action, "run command") << where;
            continue;
        }
        const CoreApprovalRisk risk = CoreTerminalReview::review(row.input, row.root);
        EXPECT_EQ(levelOf(risk), row.level) << where;
        // Both texts are present, empty when nothing was found.
        EXPECT_EQ(risk.reason, std::optional<std::string>(row.reason)) << where;
        EXPECT_EQ(risk.action, std::optional<std::string>(row.action)) << where;
    }
}

TEST(CoreTerminalReview, SessionReviewerJudgesALineSubmittedInALaterInput) {
    CoreTerminalReviewer reviewer;
    EXPECT_FALSE(reviewer.review("rm -rf ~", "/work/app").isDestructive());
    const CoreApprovalRisk risk = reviewer.review("\r", "/work/app");
    EXPECT_TRUE(risk.isDestructive());
    EXPECT_EQ(risk.reason, "Deletes files outside the project.");
    EXPECT_EQ(risk.action, "remove ~");
    // Refused and not typed, the line is still there; let through, it is gone.
    EXPECT_TRUE(reviewer.review("\r", "/work/app").isDestructive());
    reviewer.typed("\r", "/work/app");
    EXPECT_FALSE(reviewer.review("ls\r", "/work/app").isDestructive());
    // The fresh-line entry alone never sees the first half.
    EXPECT_FALSE(CoreTerminalReview::review("\r", "/work/app").isDestructive());
}

// The premise of judging git's -c settings: an alias whose value starts with "!" runs a shell
// command, whatever it is called.
TEST(CoreTerminalReview, GitRunsAnAliasGivenOnTheCommandLine) {
    const test_support::TempDir folder("pelko-git-alias");
    const std::string repo = folder.path().string();
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(std::system(("git init -q '" + repo + "'" + quiet).c_str()), 0);
    const std::string line = "git -c alias.x='!touch marker' x";
    ASSERT_EQ(std::system(("cd '" + repo + "' && " + line + quiet).c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "marker"));
    const CoreApprovalRisk risk = CoreTerminalReview::review(line + "\r", repo);
    EXPECT_TRUE(risk.isDestructive());
    EXPECT_EQ(risk.reason, "Runs a command the host cannot read.");
}

} // namespace
} // namespace pelko

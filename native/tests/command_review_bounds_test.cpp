// Nothing drives a judgement out of its fixed storage: paths at and past the component limit,
// paths and joins of the line's full length, and words made of every byte value.
#include "native/tests/command_review_test_support.h"

namespace pelko::native::review {
namespace {

using testing::kProjectRoot;

std::string components(std::size_t count, const std::string& part = "c") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? "/" : "") + part;
    return out;
}

class CommandReviewBounds : public ::testing::Test {
  protected:
    Text root_ = kProjectRoot;
    ReviewContext context_ = testing::projectContext(&root_);
};

TEST_F(CommandReviewBounds, ComponentLimitHoldsForBaseAndPathTogether) {
    // The root's two components and the current directory's count with the relative path's.
    const std::string cwd = "/work/app/" + components(58);
    context_.currentDirectory = cwd;
    EXPECT_FALSE(isOutsideProject(context_, components(4)));
    EXPECT_TRUE(isOutsideProject(context_, components(5)));
    // Dropping a component again does not undo the failure of keeping a 65th.
    EXPECT_TRUE(isOutsideProject(context_, components(5) + "/.."));
    EXPECT_FALSE(isOutsideProject(context_, components(3) + "/x/.."));

    PathComponents out;
    EXPECT_TRUE(normalizePath("/" + components(64), out));
    EXPECT_EQ(out.count, kMaxComponents);
    EXPECT_FALSE(normalizePath("/" + components(64), "c", out));
}

TEST_F(CommandReviewBounds, PathsOfTheLinesFullLength) {
    // 4,096 bytes below the root in few components: inside.
    std::string few = "/work/app/" + std::string(4096 - 10, 'x');
    ASSERT_EQ(few.size(), 4096u);
    EXPECT_FALSE(isOutsideProject(context_, few));
    // 4,096 bytes in 2,048 components: more than can be judged.
    std::string many;
    while (many.size() < 4096)
        many += "/a";
    EXPECT_TRUE(isOutsideProject(context_, many));
    // 4,096 bytes of "." components normalise to the root directory, which holds no project.
    std::string dots;
    while (dots.size() < 4096)
        dots += "/.";
    EXPECT_TRUE(isOutsideProject(context_, dots));
    // A root that cannot be normalised contains nothing, however long.
    const Text longRoot = many;
    ReviewContext context = testing::projectContext(&longRoot);
    EXPECT_TRUE(isOutsideProject(context, many + "/x"));
    EXPECT_TRUE(isOutsideProject(context, "x"));
}

TEST_F(CommandReviewBounds, JoinsThatDoNotFitAreOutside) {
    JoinBuffer buffer;
    Text joined;
    const std::string directory(4000, 'd');
    EXPECT_TRUE(joinPath(directory, std::string(95, 'n'), buffer, joined));
    EXPECT_EQ(joined.size(), kJoinCapacity);
    EXPECT_EQ(joined.substr(3998, 4), "dd/n");
    joined = "unchanged";
    EXPECT_FALSE(joinPath(directory, std::string(96, 'n'), buffer, joined));
    EXPECT_FALSE(joinPath(std::string(4096, 'd'), "", buffer, joined));
    EXPECT_EQ(joined, "unchanged");

    // A relative symbolic link is judged in its own folder; a folder and source too long to
    // join together in 4,096 bytes cannot be judged, though each is inside on its own.
    for (const std::size_t sourceLength : {4090u, 4091u}) {
        const testing::CommandWords words("ln -s " + std::string(sourceLength, 's') + " " +
                                          std::string(5, 'p') + "/link");
        const ReviewVerdict verdict = reviewFileRules("ln", words.args(), context_, false);
        EXPECT_EQ(bool(verdict), sourceLength == 4091u) << sourceLength;
    }
}

constexpr Text kCommandNames[] = {
    "rm",       "rmdir", "unlink",  "shred", "wipefs",  "mkfs.x", "find", "mv",
    "mkdir",    "cp",    "install", "ln",    "sed",     "perl",   "tee",  "touch",
    "truncate", "chmod", "chown",   "chgrp", "dd",      "curl",   "wget", "unzip",
    "tar",      "rsync", "git",     "bash",  "python3", "echo",
};

bool subjectFromWords(Text subject, Words words) {
    if (subject.empty())
        return true;
    for (std::size_t i = 0; i < words.count; ++i) {
        const Text text = words[i].text;
        if (subject.data() >= text.data() &&
            subject.data() + subject.size() <= text.data() + text.size())
            return true;
    }
    return false;
}

// Every rule's answer to a line holding one byte value: a file rule's reason with its subject
// taken from the words.
void judgeEverything(const testing::CommandWords& words, const ReviewContext& context) {
    const UnwrapOutcome outcome = unwrapCommand(words.all());
    if (outcome.hasCommand) {
        ASSERT_LE(outcome.commandIndex + outcome.remaining, words.size());
    }
    for (const Text name : kCommandNames) {
        const ReviewVerdict verdict = reviewFileRules(name, words.all(), context, false);
        if (verdict) {
            EXPECT_TRUE(verdict.destructive);
            EXPECT_TRUE(isOneOf(verdict.reason, reasons::kFileRules)) << verdict.reason;
            EXPECT_TRUE(subjectFromWords(verdict.subject, words.all()));
        }
        (void)nestedCommand(name, words.all());
        (void)hasInlineCode(name, words.all());
        (void)usesToken(words[0].text, name, words.all());
    }
    (void)shellReadsStandardInput(words.all(), false);
    (void)isAllowedAgentCall(words.all());
    for (std::size_t i = 0; i < words.size(); ++i) {
        Text target;
        if (redirectTarget(words[i].text, target)) {
            EXPECT_TRUE(subjectFromWords(target, words.all()));
        }
        (void)hasExpansion(words[i]);
        (void)expansionVerdict(words[i], "cat", context);
        (void)isOutsideProject(context, words[i].text);
        (void)isScratchLocation(words[i].text);
    }
}

TEST_F(CommandReviewBounds, WordsOfEveryByteValue) {
    context_.currentDirectory = "/work/app/sub";
    for (int value = 0; value < 256; ++value) {
        const char b = static_cast<char>(value);
        const std::string one(1, b);
        // Built as words directly: the bytes must reach the rules unchanged.
        const std::vector<std::string> texts = {
            one,           "-" + one,       "--" + one,  one + one, "/" + one,
            "-t",          "-" + one + "i", "of=" + one, one + "=", "--file=" + one,
            "/tmp/" + one, "$PWD/" + one,   "-C",        ">" + one, "-exec",
        };
        std::vector<ReviewWord> words;
        for (const std::string& text : texts)
            words.push_back(
                ReviewWord{text, text, static_cast<std::uint8_t>(value % 3 == 0 ? 0 : '"')});
        for (std::size_t take = 0; take <= words.size(); ++take) {
            const Words some{words.data(), take};
            const UnwrapOutcome outcome = unwrapCommand(some);
            if (outcome.hasCommand) {
                ASSERT_LE(outcome.commandIndex + outcome.remaining, take);
            }
            for (const Text name : kCommandNames) {
                const ReviewVerdict verdict = reviewFileRules(name, some, context_, value % 2);
                if (verdict) {
                    EXPECT_TRUE(isOneOf(verdict.reason, reasons::kFileRules));
                    EXPECT_TRUE(subjectFromWords(verdict.subject, some));
                }
                (void)nestedCommand(name, some);
                (void)transferWritesOutside(name, some, context_);
            }
        }
        judgeEverything(testing::CommandWords("x " + one + " -" + one + " " + one + "/" + one),
                        context_);
    }
}

} // namespace
} // namespace pelko::native::review

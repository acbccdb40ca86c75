// The review's entries end to end: the table of typed inputs, every command-line table of the
// rules run as submitted lines, the argument checks, and a session's reviewer carrying the line
// from one input to the next.
#include "native/testing/command_review_table.h"
#include "native/tests/command_review_test_support.h"

#include <cstring>
#include <pelko/command_review.h>
#include <vector>

namespace pelko::native::review {
namespace {

using test_support::ReviewRow;
using testing::CaseRow;
using testing::CommandWords;
using testing::readCaseTable;

struct Answer {
    pelko_status status = 0;
    std::string level;
    std::string reason;
    std::string action;
};

std::string textOf(const pelko_native_bytes& bytes) {
    EXPECT_NE(bytes.data, nullptr);
    return bytes.data ? std::string(reinterpret_cast<const char*>(bytes.data), bytes.length) : "";
}

Answer answerOf(pelko_status status, const pelko_command_risk& risk) {
    if (status != PELKO_OK)
        return Answer{status, "error", "", ""};
    return Answer{status, risk.destructive ? "destructive" : "normal", textOf(risk.reason),
                  textOf(risk.action)};
}

const std::uint8_t* bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

Answer review(const std::string& input, const std::string& root) {
    std::uint8_t phrase[64] = {};
    pelko_command_risk risk{};
    const pelko_status status = pelko_command_review(bytes(input), input.size(), bytes(root),
                                                     root.size(), phrase, sizeof phrase, &risk);
    return answerOf(status, risk);
}

class Reviewer {
  public:
    Reviewer() { EXPECT_EQ(pelko_command_reviewer_init(block_.data(), kSize), PELKO_OK); }

    Answer review(const std::string& input, const std::string& root = "/work/app") {
        pelko_command_risk risk{};
        const pelko_status status =
            pelko_command_reviewer_review(block_.data(), kSize, bytes(input), input.size(),
                                          bytes(root), root.size(), phrase_, sizeof phrase_, &risk);
        return answerOf(status, risk);
    }
    void typed(const std::string& input) {
        const std::string root = "/work/app";
        EXPECT_EQ(pelko_command_reviewer_typed(block_.data(), kSize, bytes(input), input.size(),
                                               bytes(root), root.size()),
                  PELKO_OK);
    }
    std::vector<std::uint64_t>& block() { return block_; }

    static constexpr std::size_t kSize = PELKO_COMMAND_REVIEWER_SIZE;

  private:
    std::vector<std::uint64_t> block_ = std::vector<std::uint64_t>(kSize / 8);
    std::uint8_t phrase_[64] = {};
};

std::string where(const ReviewRow& row) {
    return "review.tsv:" + std::to_string(row.lineNumber) + " " + row.written;
}

TEST(CommandReviewEntry, TableOfTypedInput) {
    const auto rows =
        test_support::readReviewTable(std::string(PELKO_COMMAND_REVIEW_CASES) + "/review.tsv");
    ASSERT_GT(rows.size(), 100u);
    for (const ReviewRow& row : rows) {
        const Answer answer = review(row.input, row.root);
        EXPECT_EQ(answer.level, row.level) << where(row);
        EXPECT_EQ(answer.reason, row.reason) << where(row);
        EXPECT_EQ(answer.action, row.action) << where(row);
        EXPECT_LE(answer.action.size(), 64u) << where(row);

        // A session's reviewer gives the same answer for the same input typed into a fresh line;
        // what the entry refuses as too long it answers as too complex.
        Reviewer reviewer;
        const Answer carried = reviewer.review(row.input, row.root);
        if (row.level == "error") {
            EXPECT_EQ(carried.reason, reasons::kTooComplex) << where(row);
            EXPECT_EQ(carried.level, "destructive") << where(row);
        } else {
            EXPECT_EQ(carried.level, row.level) << where(row);
            EXPECT_EQ(carried.reason, row.reason) << where(row);
            EXPECT_EQ(carried.action, row.action) << where(row);
        }
    }
}

// A command-line table's rows as lines typed and submitted; `review` names the column that gives
// the whole review's answer where an earlier rule answers first.
void runAsSubmitted(const char* table, std::size_t columns, std::size_t verdictColumn,
                    std::size_t reviewColumn, bool outputAnswer) {
    for (const CaseRow& row : readCaseTable(table, columns)) {
        std::string expected = row.fields[verdictColumn];
        if (outputAnswer)
            expected = expected == "true" ? std::string(reasons::kWritesOutside) : "none";
        if (reviewColumn < columns && !row.fields[reviewColumn].empty())
            expected = row.fields[reviewColumn];
        const std::string line = test_support::decodeTypedInput(row.fields[0]);
        const Answer answer = review(line + "\r", "/work/app");
        EXPECT_EQ(answer.level, expected == "none" ? "normal" : "destructive")
            << table << ":" << row.lineNumber << " " << line;
        EXPECT_EQ(answer.reason, expected == "none" ? "" : expected)
            << table << ":" << row.lineNumber << " " << line;
    }
}

TEST(CommandReviewEntry, RuleTablesAsSubmittedLines) {
    runAsSubmitted("file_rules.tsv", 4, 1, 3, false);
    runAsSubmitted("outputs.tsv", 3, 1, 2, true);
    runAsSubmitted("tool_rules.tsv", 4, 1, 3, false);
}

TEST(CommandReviewEntry, ToolRulesTable) {
    const Text root = testing::kProjectRoot;
    const ReviewContext context = testing::projectContext(&root);
    for (const CaseRow& row : readCaseTable("tool_rules.tsv", 4)) {
        const CommandWords words(test_support::decodeTypedInput(row.fields[0]));
        const UnwrapOutcome outcome = unwrapCommand(words.all());
        ASSERT_TRUE(outcome.hasCommand) << row.lineNumber;
        const Words command = words.all().from(outcome.commandIndex);
        const ReviewVerdict verdict =
            reviewToolRules(lastComponent(command[0].text), command.from(1), context);
        EXPECT_EQ(verdict ? std::string(verdict.reason) : "none", row.fields[1])
            << "tool_rules.tsv:" << row.lineNumber << " " << row.fields[0];
        EXPECT_EQ(std::string(verdict.subject), row.fields[2] == "-" ? "" : row.fields[2])
            << "tool_rules.tsv:" << row.lineNumber;
        EXPECT_EQ(bool(verdict), verdict.destructive) << row.lineNumber;
    }
}

TEST(CommandReviewEntry, GitSettingsThatRunPrograms) {
    struct Case {
        Text setting;
        bool runs;
    };
    const Case cases[] = {
        {"core.pager=less", true},
        {"CORE.PAGER=less", true},
        {"core.pager", true},
        {"pager.log=x", true},
        {"alias.x=!ls", true},
        {"alias.x= \t!ls", true},
        {"alias.x=status", false},
        {"alias.x", false},
        {"filter.lfs.smudge=x", true},
        {"merge.ours.driver=x", true},
        {"credential.https://h.helper=x", true},
        {"gpg.ssh.program=x", true},
        {"includeIf.gitdir:/x.path=y", true},
        {"user.name=x", false},
        {"color.ui=never", false},
        {"core.autocrlf=false", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gitConfigRunsProgram(c.setting), c.runs) << c.setting;
}

TEST(CommandReviewEntry, ArgumentChecksLeaveTheResultUntouched) {
    const std::string input = "rm -rf src\r";
    const std::string root = "/work/app";
    std::uint8_t phrase[128] = {};
    pelko_command_risk sentinel;
    std::memset(&sentinel, 0xA5, sizeof sentinel);
    struct Call {
        const char* what;
        const std::uint8_t* input;
        std::size_t inputLength;
        const std::uint8_t* root;
        std::size_t rootLength;
        std::uint8_t* phrase;
        std::size_t phraseLength;
        bool nullResult;
        bool resultInPhrase;
    };
    auto* wrapEnd = reinterpret_cast<std::uint8_t*>(~std::uintptr_t{0} - 8);
    const Call calls[] = {
        {"null result", bytes(input), input.size(), bytes(root), root.size(), phrase, 64, true,
         false},
        {"null phrase with a length", bytes(input), input.size(), bytes(root), root.size(), nullptr,
         64, false, false},
        {"no phrase buffer", bytes(input), input.size(), bytes(root), root.size(), nullptr, 0,
         false, false},
        {"phrase of 63 bytes", bytes(input), input.size(), bytes(root), root.size(), phrase, 63,
         false, false},
        {"phrase past the address space", bytes(input), input.size(), bytes(root), root.size(),
         wrapEnd, 64, false, false},
        {"result inside the phrase", bytes(input), input.size(), bytes(root), root.size(), phrase,
         128, false, true},
        {"null input with a length", nullptr, 3, bytes(root), root.size(), phrase, 64, false,
         false},
        {"null root with a length", bytes(input), input.size(), nullptr, 3, phrase, 64, false,
         false},
    };
    for (const Call& call : calls) {
        pelko_command_risk result = sentinel;
        pelko_command_risk* target = &result;
        alignas(pelko_command_risk) std::uint8_t shared[128];
        if (call.resultInPhrase) {
            target = reinterpret_cast<pelko_command_risk*>(shared + 16);
            std::memcpy(target, &sentinel, sizeof sentinel);
        }
        const pelko_status status =
            pelko_command_review(call.input, call.inputLength, call.root, call.rootLength,
                                 call.resultInPhrase ? shared : call.phrase, call.phraseLength,
                                 call.nullResult ? nullptr : target);
        EXPECT_EQ(status, PELKO_BAD_ARGUMENT) << call.what;
        EXPECT_EQ(std::memcmp(target, &sentinel, sizeof sentinel), 0) << call.what;
    }
    // A result record whose end does not fit in the address space is refused before it is written.
    EXPECT_EQ(pelko_command_review(bytes(input), input.size(), bytes(root), root.size(), phrase, 64,
                                   reinterpret_cast<pelko_command_risk*>(wrapEnd)),
              PELKO_BAD_ARGUMENT);
    // A null text of length 0 is the empty text, and a phrase buffer of 64 bytes is enough.
    pelko_command_risk result{};
    EXPECT_EQ(pelko_command_review(nullptr, 0, nullptr, 0, phrase, 64, &result), PELKO_OK);
    EXPECT_EQ(result.destructive, 0u);
    EXPECT_NE(result.reason.data, nullptr);
    EXPECT_EQ(result.reason.length, 0);
    EXPECT_EQ(result.action.length, 0);
}

TEST(CommandReviewEntry, ActionPhraseLivesInTheCallersBuffer) {
    std::uint8_t phrase[64];
    std::memset(phrase, 0, sizeof phrase);
    pelko_command_risk risk{};
    const std::string input = "rm -rf " + std::string(100, 'a') + "\r";
    const std::string root = "/work/app";
    ASSERT_EQ(pelko_command_review(bytes(input), input.size(), bytes(root), root.size(), phrase,
                                   sizeof phrase, &risk),
              PELKO_OK);
    EXPECT_EQ(risk.action.data, phrase);
    EXPECT_EQ(risk.action.length, 64);
    // Without a subject the phrase is the core's own text.
    const std::string admin = "sudo ls\r";
    ASSERT_EQ(pelko_command_review(bytes(admin), admin.size(), bytes(root), root.size(), phrase,
                                   sizeof phrase, &risk),
              PELKO_OK);
    EXPECT_NE(risk.action.data, phrase);
}

TEST(CommandReviewReviewer, CarriesTheLineBetweenInputs) {
    struct Step {
        const char* input;
        const char* reason; // "" for no finding
    };
    const std::vector<std::vector<Step>> sessions = {
        // Typed in one input, submitted in the next.
        {{"rm -rf ~", ""}, {"\r", "Deletes files outside the project."}},
        // A harmless line submitted, then a new one typed over two inputs.
        {{"ls\r", ""}, {"rm -rf", ""}, {" src\r", "Deletes files recursively."}},
        // An escape split across inputs stays one: an arrow key makes the line unreadable.
        {{"ls\x1b", ""}, {"[A", ""}, {"\r", "Runs a command the host cannot read."}},
        // A paste split across inputs, its opening and closing markers cut in the middle.
        {{"\x1b[20", ""}, {"0~echo \t", ""}, {"x\x1b[20", ""}, {"1~\r", ""}},
        {{"\x1b[200~rm -rf", ""},
         {" src", ""},
         {"\x1b[201~", ""},
         {"\r", "Deletes files recursively."}},
        // A paste's line feed judged in a later input, with what an earlier line did.
        {{"\x1b[200~cd ../x\n", ""}, {"rm -rf build\n", "Deletes files outside the project."}},
        // Ctrl-U in a later input clears the carried line.
        {{"rm -rf ~", ""}, {"\x15ls\r", ""}},
        // A line held by its backslash is judged at its own Enter, and joined at the next.
        {{"rm -rf ~ \\\r", "Deletes files outside the project."}},
        {{"rm -f \\\r", ""}, {"~/.bashrc\r", "Deletes files outside the project."}},
        // The directory stack and the previous directory carry from one input to the next.
        {{"pushd src\r", ""}, {"popd\r", ""}, {"rm -rf build\r", ""}},
        {{"cd src\r", ""}, {"cd -\r", ""}, {"git commit -m x\r", ""}},
        {{"cd ~\r", ""},
         {"pushd /work/app\r", ""},
         {"popd\r", ""},
         {"rm -f .bashrc\r", "Deletes files outside the project."}},
    };
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        Reviewer reviewer;
        for (const Step& step : sessions[s]) {
            const Answer answer = reviewer.review(step.input);
            EXPECT_EQ(answer.reason, step.reason) << "session " << s << " input " << step.input;
        }
    }
}

TEST(CommandReviewReviewer, AFindingLeavesTheBlockAsItWas) {
    Reviewer reviewer;
    EXPECT_EQ(reviewer.review("git push").reason, "");
    const std::vector<std::uint64_t> before = reviewer.block();
    EXPECT_EQ(reviewer.review(" origin main\r").action, "push to main");
    EXPECT_EQ(reviewer.block(), before);
    // Refused, the input was not typed: a different ending is judged on the carried line.
    EXPECT_EQ(reviewer.review(" origin feature\r").reason, "");
    // Let through after a finding, the typing is taken without a judgement.
    EXPECT_EQ(reviewer.review("rm -rf src").reason, "");
    reviewer.typed("\r");
    EXPECT_EQ(reviewer.review("ls\r").reason, "");
}

TEST(CommandReviewReviewer, PastedLinesLetThroughAreNotJudgedAgain) {
    Reviewer reviewer;
    const std::string paste = "\x1b[200~rm -rf src\n";
    EXPECT_EQ(reviewer.review(paste).reason, "Deletes files recursively.");
    reviewer.typed(paste);
    EXPECT_EQ(reviewer.review("ls\n").reason, "");
    // What a line let through does to the directory carries on: a cd that the review could
    // follow keeps its directory, one after a finding cannot be followed.
    Reviewer moved;
    EXPECT_EQ(moved.review("\x1b[200~cd /tmp\n").reason, "");
    EXPECT_EQ(moved.review("rm -rf build\n").reason, "Deletes files outside the project.");
    moved.typed("rm -rf build\n");
    EXPECT_EQ(moved.review("ls\n").reason, "");
    Reviewer unknown;
    EXPECT_EQ(unknown.review("\x1b[200~sudo cd /x\n").reason, "Runs with administrator rights.");
    unknown.typed("\x1b[200~sudo cd /x\n");
    EXPECT_EQ(unknown.review("rm -rf build\n").reason, "Deletes files outside the project.");
}

TEST(CommandReviewReviewer, TheShellsDirectoryOutlivesTheSubmittedLine) {
    struct Step {
        const char* input;
        const char* reason; // "" for no finding
    };
    const std::vector<std::vector<Step>> sessions = {
        {{"cd ~\r", ""}, {"rm -f .bashrc\r", "Deletes files outside the project."}},
        {{"cd ..\r", ""}, {"ls\r", ""}, {"rm -rf build\r", "Deletes files outside the project."}},
        {{"cd /tmp\r", ""}, {"cd /work/app\r", ""}, {"rm -rf build\r", ""}},
        // A line ending in a backslash goes on in the next input.
        {{"rm -f \\\r", ""}, {"~/.bashrc\r", "Deletes files outside the project."}},
        // A here-document's body typed line by line: its quotes are text, its lines run nothing.
        {{"cat <<EOF >notes.txt\r", ""}, {"it's cd ~\r", ""}, {"EOF\r", ""}, {"rm x\r", ""}},
    };
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        Reviewer reviewer;
        for (const Step& step : sessions[s]) {
            const Answer answer = reviewer.review(step.input);
            EXPECT_EQ(answer.reason, step.reason) << "session " << s << " input " << step.input;
        }
    }
    // Let through as typed, a line's directory change carries on too; after a finding let
    // through, the directory cannot be followed.
    Reviewer typed;
    typed.typed("cd ~\r");
    EXPECT_EQ(typed.review("rm -f .bashrc\r").reason, "Deletes files outside the project.");
    Reviewer back;
    back.typed("cd ~\r");
    back.typed("cd /work/app\r");
    EXPECT_EQ(back.review("rm notes.txt\r").reason, "");
    Reviewer unknown;
    EXPECT_EQ(unknown.review("sudo cd /\r").reason, "Runs with administrator rights.");
    unknown.typed("sudo cd /\r");
    EXPECT_EQ(unknown.review("rm notes.txt\r").reason, "Deletes files outside the project.");
}

TEST(CommandReviewReviewer, CarriedAndNewInputOverTheLimitIsTooComplex) {
    Reviewer reviewer;
    EXPECT_EQ(reviewer.review(std::string(4000, 'a')).reason, "");
    EXPECT_EQ(reviewer.review(std::string(96, 'b')).reason, "");
    EXPECT_EQ(reviewer.review("c").reason, reasons::kTooComplex);
    EXPECT_EQ(reviewer.review(std::string(4097, '\r')).reason, reasons::kTooComplex);
    EXPECT_EQ(reviewer.review("\r").reason, reasons::kTooComplex);
    reviewer.typed("\r");
    EXPECT_EQ(reviewer.review("ls\r").reason, "");
    // Typed past the limit anyway, the line cannot be known, also once it is shorter again.
    reviewer.typed(std::string(4095, 'a') + "bb\x7f");
    EXPECT_EQ(reviewer.review("\r").reason, reasons::kUnreadable);
    reviewer.typed("\x15");
    EXPECT_EQ(reviewer.review("ls\r").reason, "");
}

TEST(CommandReviewReviewer, RefusesForeignBlocksAndRanges) {
    std::vector<std::uint64_t> block(Reviewer::kSize / 8, 0);
    const std::string input = "ls\r";
    std::uint8_t phrase[64];
    pelko_command_risk risk{};
    EXPECT_EQ(pelko_command_reviewer_review(block.data(), Reviewer::kSize, bytes(input),
                                            input.size(), nullptr, 0, phrase, 64, &risk),
              PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_command_reviewer_init(block.data(), Reviewer::kSize - 4096 - 64),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_command_reviewer_init(reinterpret_cast<std::uint8_t*>(block.data()) + 1,
                                          Reviewer::kSize - 8),
              PELKO_BAD_ARGUMENT);
    ASSERT_EQ(pelko_command_reviewer_init(block.data(), Reviewer::kSize), PELKO_OK);
    auto* inside = reinterpret_cast<std::uint8_t*>(block.data()) + 4096;
    EXPECT_EQ(pelko_command_reviewer_review(block.data(), Reviewer::kSize, bytes(input),
                                            input.size(), nullptr, 0, inside, 64, &risk),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_command_reviewer_review(block.data(), Reviewer::kSize, bytes(input),
                                            input.size(), nullptr, 0, phrase, 63, &risk),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_command_reviewer_typed(block.data(), Reviewer::kSize, nullptr, 1, nullptr, 0),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(
        pelko_command_reviewer_typed(block.data(), Reviewer::kSize, bytes(input), 1, nullptr, 1),
        PELKO_BAD_ARGUMENT);
    // A moved block is refused.
    std::vector<std::uint64_t> moved = block;
    EXPECT_EQ(
        pelko_command_reviewer_typed(moved.data(), Reviewer::kSize, bytes(input), 1, nullptr, 0),
        PELKO_REFUSED_STATE);
}

} // namespace
} // namespace pelko::native::review

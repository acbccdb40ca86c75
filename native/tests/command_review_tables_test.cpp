// The command review's tables of cases, each row run through the rule it describes.
#include "native/tests/command_review_test_support.h"

#include <map>
#include <sstream>

namespace pelko::native::review {
namespace {

using testing::CaseRow;
using testing::CommandWords;
using testing::kProjectRoot;
using testing::readCaseTable;

// The index is not checked against the row. It is valid below the column count given to
// readCaseTable, which pads short rows with empty texts, so a missing last column reads as ""
// here.
std::string at(const CaseRow& row, std::size_t i) {
    return row.fields[i];
}

// Builds the label shown when a row fails, such as "wrappers.tsv:12 " followed by the row's first
// field.
std::string where(const char* table, const CaseRow& row) {
    return std::string(table) + ":" + std::to_string(row.lineNumber) + " " + row.fields[0];
}

// An empty last part is lost, because getline finds nothing after the final separator: "a,b,"
// gives "a" and "b", and an empty text gives no parts. Empty parts elsewhere are kept, so ",a"
// gives "" and "a".
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Uses the words' texts with their quotes already removed, so a quoted word holding a space looks
// like two words in the result.
std::string joined(Words words) {
    std::string out;
    for (std::size_t i = 0; i < words.count; ++i)
        out += (i ? " " : "") + std::string(words[i].text);
    return out;
}

// Tables answer either in "true" and "false" or in "outside" and "inside". A word outside these
// four fails the test but does not stop it, and then counts as false.
bool answerOf(const CaseRow& row, std::size_t column) {
    const std::string answer = at(row, column);
    EXPECT_TRUE(answer == "true" || answer == "false" || answer == "inside" || answer == "outside")
        << row.lineNumber;
    return answer == "true" || answer == "outside";
}

TEST(CommandReviewTables, PathJudgement) {
    for (const CaseRow& row : readCaseTable("paths.tsv", 5)) {
        // Finish filling this vector before the views in `roots` are made: a later emplace_back
        // could move the strings and leave those views dangling.
        std::vector<std::string> rootTexts;
        if (at(row, 0) != "-")
            rootTexts = splitOn(at(row, 0), ',');
        // splitOn drops the empty part after a last comma, so it is put back: "/a," means the two
        // roots "/a" and "". A field of "-" or an empty field means no roots at all.
        if (!at(row, 0).empty() && at(row, 0).back() == ',')
            rootTexts.emplace_back();
        const std::vector<Text> roots(rootTexts.begin(), rootTexts.end());
        ReviewContext context;
        context.roots = roots.data();
        context.rootCount = roots.size();
        const std::string cwd = at(row, 1) == "-" ? std::string() : at(row, 1);
        context.currentDirectory = cwd;
        // One column sets both flags, so they are never true together. Any other word in it leaves
        // both false.
        context.scratchInside = at(row, 2) == "scratch";
        context.outsideDirectory = at(row, 2) == "outside";
        const std::string path = at(row, 3);
        EXPECT_EQ(isOutsideProject(context, path), answerOf(row, 4))
            << "paths.tsv:" << row.lineNumber << " " << path;
    }
}

// The parts appear in a fixed order that the expected column must follow, and "too-complex" hides
// everything else. `remaining` counts the command word itself: with the command at index 1 of four
// words it is 3, and the text says "args=2".
std::string describe(const UnwrapOutcome& outcome, const CommandWords& words) {
    if (outcome.tooComplex)
        return "too-complex";
    std::string out = outcome.hasCommand
                          ? "command=" + std::string(words[outcome.commandIndex].text) +
                                ";args=" + std::to_string(outcome.remaining - 1)
                          : "none";
    if (outcome.opaque)
        out += ";opaque";
    if (outcome.underXargs)
        out += ";xargs";
    if (outcome.hasInnerText)
        out += ";inner=" + std::string(outcome.innerText);
    if (outcome.hasChdir)
        out += ";chdir=" + std::string(outcome.chdirTarget);
    if (outcome.hasReplacement)
        out += ";token=" + std::string(outcome.replacementToken);
    return out;
}

TEST(CommandReviewTables, WrapperUnwrapping) {
    for (const CaseRow& row : readCaseTable("wrappers.tsv", 2)) {
        const CommandWords words(at(row, 0));
        const UnwrapOutcome outcome = unwrapCommand(words.all());
        if (outcome.hasCommand) {
            // The command and its arguments must reach the last word, so that unwrapping drops
            // words only from the front.
            EXPECT_EQ(outcome.commandIndex + outcome.remaining, words.size())
                << where("wrappers.tsv", row);
        }
        EXPECT_EQ(describe(outcome, words), at(row, 1)) << where("wrappers.tsv", row);
    }
}

// Runs the predicate named in the row and turns its answer into text. `given` changes its meaning
// with the predicate: "pipe" for shellReadsStandardInput, the token for usesToken, and the current
// directory in the context that expansionVerdict receives.
std::string predicateAnswer(const std::string& predicate, const std::string& given,
                            const std::string& input) {
    const CommandWords words(input);
    // The context keeps a pointer to this variable, so it must live as long as the context is
    // used.
    const Text root = kProjectRoot;
    ReviewContext context = testing::projectContext(&root);
    if (given != "-")
        context.currentDirectory = given;
    auto truth = [](bool value) { return std::string(value ? "true" : "false"); };
    if (predicate == "nestedCommand") {
        const NestedCommand found = nestedCommand(words.name(), words.args());
        if (!found.found)
            return "none";
        return "nested=" + joined(found.nested) + ";rest=" + joined(found.rest);
    }
    if (predicate == "namesStandardInput")
        return truth(namesStandardInput(input));
    if (predicate == "hasInputRedirection")
        return truth(hasInputRedirection(words.all()));
    if (predicate == "shellReadsStandardInput")
        return truth(shellReadsStandardInput(words.args(), given == "pipe"));
    if (predicate == "hasInlineCode")
        return truth(hasInlineCode(words.name(), words.args()));
    // Indexing words is unchecked, so rows for the single-word predicates need at least one word,
    // and rows for expansionVerdict need two.
    if (predicate == "isBareOperator")
        return truth(isBareOperator(words[0]));
    if (predicate == "hasExpansion")
        return truth(hasExpansion(words[0]));
    if (predicate == "expansionVerdict")
        return truth(expansionVerdict(words[1], words.name(), context));
    if (predicate == "usesToken")
        return truth(usesToken(given, words.name(), words.all()));
    if (predicate == "isAgentClientReference")
        return truth(isAgentClientReference(input));
    if (predicate == "isAllowedAgentCall")
        return truth(isAllowedAgentCall(words.all()));
    if (predicate == "redirectTarget") {
        Text target;
        return redirectTarget(input, target) ? "target=" + std::string(target) : "none";
    }
    ADD_FAILURE() << "unknown predicate " << predicate;
    return {};
}

TEST(CommandReviewTables, Predicates) {
    std::map<std::string, int> rows;
    for (const CaseRow& row : readCaseTable("predicates.tsv", 4)) {
        ++rows[at(row, 0)];
        EXPECT_EQ(predicateAnswer(at(row, 0), at(row, 1), at(row, 2)), at(row, 3))
            << "predicates.tsv:" << row.lineNumber << " " << at(row, 0) << " " << at(row, 2);
    }
    // Twelve is the number of names predicateAnswer handles. Without this check, a predicate whose
    // rows were all deleted would go unnoticed. A new branch there needs rows in the table and a
    // higher number here.
    EXPECT_EQ(rows.size(), 12u) << "every predicate has cases";
}

// The file rules as the classifier asks them: wrappers set aside, the name reduced.
ReviewVerdict fileRulesOf(const CommandWords& words, const ReviewContext& context) {
    const UnwrapOutcome outcome = unwrapCommand(words.all());
    EXPECT_TRUE(!outcome.tooComplex);
    // Wrappers with no command behind them still go through the rules, with an empty name and no
    // arguments.
    if (!outcome.hasCommand)
        return reviewFileRules({}, {}, context, outcome.underXargs);
    const Words command = words.all().from(outcome.commandIndex);
    Text name = command[0].text;
    // CommandWords already removes an unquoted backslash, so this matters for one kept by quotes:
    // '\rm' in single quotes arrives as "\rm" and becomes "rm".
    if (!name.empty() && name[0] == '\\')
        name.remove_prefix(1);
    // The last argument is true only for xargs without a replacement token, the form in which
    // xargs adds its input after the written arguments.
    return reviewFileRules(lastComponent(name), command.from(1), context, outcome.underXargs,
                           outcome.underXargs && !outcome.hasReplacement);
}

TEST(CommandReviewTables, FileRules) {
    const Text root = kProjectRoot;
    const ReviewContext context = testing::projectContext(&root);
    for (const CaseRow& row : readCaseTable("file_rules.tsv", 4)) {
        const CommandWords words(at(row, 0));
        const ReviewVerdict verdict = fileRulesOf(words, context);
        EXPECT_EQ(verdict ? std::string(verdict.reason) : "none", at(row, 1))
            << where("file_rules.tsv", row);
        const std::string subject = at(row, 2) == "-" ? std::string() : at(row, 2);
        EXPECT_EQ(std::string(verdict.subject), subject) << where("file_rules.tsv", row);
        // Holds in both directions: each verdict in this table must be marked destructive, and a
        // row with no verdict must not be.
        EXPECT_EQ(bool(verdict), verdict.destructive) << where("file_rules.tsv", row);
    }
}

TEST(CommandReviewTables, DownloadAndArchiveOutput) {
    const Text root = kProjectRoot;
    const ReviewContext context = testing::projectContext(&root);
    for (const CaseRow& row : readCaseTable("outputs.tsv", 3)) {
        const CommandWords words(at(row, 0));
        const bool outside = answerOf(row, 1);
        EXPECT_EQ(transferWritesOutside(words.name(), words.args(), context), outside)
            << where("outputs.tsv", row);
        // The file rules end with this question for every command word.
        const ReviewVerdict verdict = reviewFileRules(words.name(), words.args(), context, false);
        // The reason must match exactly, so a row that trips another file rule first fails here
        // even when its output does land outside.
        EXPECT_EQ(verdict ? verdict.reason : Text("none"),
                  outside ? reasons::kWritesOutside : Text("none"))
            << where("outputs.tsv", row);
    }
}

} // namespace
} // namespace pelko::native::review

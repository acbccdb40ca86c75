// Shared by the command review's tests: command lines made into review words the way a shell
// reads them (spaces separate words; single quotes, double quotes and backslashes are removed),
// and the tables of cases kept as tab-separated files beside the tests.
#pragma once

#include "native/src/command_review_internal.h"
#include "native/testing/command_review_table.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace pelko::native::review::testing {

// The words of one simple command; the texts live as long as the value.
class CommandWords {
  public:
    explicit CommandWords(std::string line) : line_(std::move(line)) { split(); }
    CommandWords(const CommandWords&) = delete;
    CommandWords& operator=(const CommandWords&) = delete;

    Words all() const { return Words{words_.data(), words_.size()}; }
    Words args() const { return all().from(1); }
    Text name() const { return words_.empty() ? Text{} : lastComponent(words_[0].text); }
    const ReviewWord& operator[](std::size_t i) const { return words_[i]; }
    std::size_t size() const { return words_.size(); }

  private:
    void split() {
        std::size_t i = 0;
        while (i < line_.size()) {
            if (line_[i] == ' ') {
                ++i;
                continue;
            }
            const std::size_t start = i;
            std::string text;
            bool single = false, dbl = false, plain = false;
            while (i < line_.size() && line_[i] != ' ') {
                const char c = line_[i];
                if (c == '\'') {
                    const std::size_t end = line_.find('\'', i + 1);
                    text += line_.substr(i + 1, end - i - 1);
                    i = end + 1;
                    single = true;
                } else if (c == '"') {
                    std::size_t k = i + 1;
                    while (k < line_.size() && line_[k] != '"') {
                        if (line_[k] == '\\' && k + 1 < line_.size())
                            ++k;
                        text += line_[k++];
                    }
                    i = k + 1;
                    dbl = true;
                } else if (c == '\\' && i + 1 < line_.size()) {
                    text += line_[i + 1];
                    i += 2;
                } else {
                    text += c;
                    plain = true;
                    ++i;
                }
            }
            texts_.push_back(std::move(text));
            ReviewWord word;
            word.text = texts_.back();
            word.raw = Text(line_).substr(start, i - start);
            word.quote = single && !dbl && !plain ? '\'' : dbl ? '"' : 0;
            words_.push_back(word);
        }
    }

    std::string line_;
    std::deque<std::string> texts_;
    std::vector<ReviewWord> words_;
};

// One row of a case table, with the line of the file it came from.
struct CaseRow {
    int lineNumber = 0;
    std::vector<std::string> fields;
};

// The rows of a case table: lines of tab-separated fields; "#" starts a comment line, blank lines
// are skipped, and the first other line names the columns. `""` stands for the empty text.
inline std::vector<CaseRow> readCaseTable(const std::string& name, std::size_t columns) {
    const auto path = std::filesystem::path(PELKO_COMMAND_REVIEW_CASES) / name;
    std::vector<test_support::TableLine> lines;
    try {
        lines = test_support::readTabSeparated(path.string());
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    std::vector<CaseRow> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        CaseRow row{lines[i].lineNumber, std::move(lines[i].fields)};
        while (row.fields.size() < columns)
            row.fields.emplace_back();
        EXPECT_EQ(row.fields.size(), columns) << name << ":" << row.lineNumber;
        if (i > 0)
            rows.push_back(std::move(row));
    }
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}

// The context every command-line table runs in: one root, scratch locations inside.
inline ReviewContext projectContext(const Text* root) {
    ReviewContext context;
    context.roots = root;
    context.rootCount = 1;
    context.scratchInside = true;
    return context;
}

inline constexpr Text kProjectRoot = "/work/app";

} // namespace pelko::native::review::testing

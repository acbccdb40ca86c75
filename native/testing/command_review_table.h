// The command review's end-to-end table, read for the native entry and the engine's face alike:
// tab-separated rows of typed input, project root, level, reason and action. "#" starts a comment
// line; the first other line names the columns; `""` is the empty text and "-" an empty reason or
// action. The input and action are written with escapes so that control keys stay readable:
// \e (ESC), \r, \n, \t, \\, \xHH (one byte) and \R{N}{text} (text repeated N times).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::test_support {

inline std::string decodeTypedInput(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'e':
            out += '\x1b';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x':
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            break;
        case 'R': {
            const std::size_t countEnd = text.find('}', i);
            const std::size_t count = std::stoul(std::string(text.substr(i + 2, countEnd - i - 2)));
            const std::size_t bodyEnd = text.find('}', countEnd + 1);
            const std::string body =
                decodeTypedInput(text.substr(countEnd + 2, bodyEnd - countEnd - 2));
            for (std::size_t k = 0; k < count; ++k)
                out += body;
            i = bodyEnd;
            break;
        }
        default:
            // Any other backslash is the shell's own.
            out += '\\';
            out += e;
        }
    }
    return out;
}

struct ReviewRow {
    int lineNumber = 0;
    std::string written; // the input as the table writes it
    std::string input;
    std::string root;
    std::string level; // normal, destructive, or error (the entry refuses the input)
    std::string reason;
    std::string action;
};

// One line of a tab-separated table, with its number in the file.
struct TableLine {
    int lineNumber = 0;
    std::vector<std::string> fields;
};

// Every line of a table that is neither blank nor a comment, the header line first.
inline std::vector<TableLine> readTabSeparated(const std::string& path) {
    std::ifstream in(path);
    if (!in.good())
        throw std::runtime_error("cannot read " + path);
    std::vector<TableLine> lines;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        TableLine row{number, {}};
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            row.fields.push_back(field == "\"\"" ? std::string() : field);
        lines.push_back(std::move(row));
    }
    return lines;
}

inline std::vector<ReviewRow> readReviewTable(const std::string& path) {
    const std::vector<TableLine> lines = readTabSeparated(path);
    std::vector<ReviewRow> rows;
    auto dash = [](const std::string& s) { return s == "-" ? std::string() : s; };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto& f = lines[i].fields;
        if (f.size() != 5)
            throw std::runtime_error(path + ":" + std::to_string(lines[i].lineNumber) +
                                     ": not 5 fields");
        rows.push_back(ReviewRow{lines[i].lineNumber, f[0], decodeTypedInput(f[0]), f[1], f[2],
                                 dash(f[3]), decodeTypedInput(dash(f[4]))});
    }
    return rows;
}

} // namespace pelko::test_support

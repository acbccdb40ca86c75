// How the shell reads a text byte by byte: its quoting, comments and here-documents, so that the
// review knows which line feeds end a command (the shell runs what came before) and which it
// reads on past: inside quotes, after a backslash, and in a here-document's body up to its
// delimiter line. A quote inside a comment or a body is text.
#include "command_review_internal.h"

namespace pelko::native::review {

namespace {

bool isMeta(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' ||
           c == ')' || c == '<' || c == '>';
}

// A line feed in a body: the line before it may be the delimiter that ends the body.
bool bodyLineFeed(Text text, std::size_t i, ShellScan& scan) {
    const HeredocMark& mark = scan.pending[scan.bodyIndex];
    std::size_t from = scan.bodyLineAt;
    if (mark.stripTabs) {
        while (from < i && text[from] == '\t')
            ++from;
    }
    const Text line(text.data() + from, i - from);
    scan.bodyLineAt = static_cast<std::uint16_t>(i + 1);
    if (!heredocDelimiterMatches(Text(text.data() + mark.at, mark.length), line))
        return false;
    if (++scan.bodyIndex < scan.pendingCount)
        return false;
    scan = ShellScan{};
    return true;
}

void endDelimiter(std::size_t i, ShellScan& scan) {
    if (scan.pendingCount == kMaxHeredocs) {
        scan.overflow = true;
    } else {
        scan.pending[scan.pendingCount++] = HeredocMark{
            scan.delimiterAt, static_cast<std::uint16_t>(i - scan.delimiterAt), scan.stripTabs};
    }
    scan.delimiter = 0;
}

// A byte outside quotes that opens quoting or escapes: it may begin the delimiter word.
void startsDelimiterWord(std::size_t i, ShellScan& scan) {
    if (scan.delimiter == 1) {
        scan.delimiter = 2;
        scan.delimiterAt = static_cast<std::uint16_t>(i);
    }
    scan.wordStart = false;
    scan.less = 0;
    scan.previous = 0;
}

} // namespace

bool heredocDelimiterMatches(Text delimiter, Text line) {
    std::size_t j = 0;
    auto next = [&](char c) {
        if (j >= line.size() || line[j] != c)
            return false;
        ++j;
        return true;
    };
    for (std::size_t k = 0; k < delimiter.size(); ++k) {
        const char c = delimiter[k];
        if (c == '\'') {
            for (++k; k < delimiter.size() && delimiter[k] != '\''; ++k) {
                if (!next(delimiter[k]))
                    return false;
            }
        } else if (c == '"') {
            for (++k; k < delimiter.size() && delimiter[k] != '"'; ++k) {
                if (delimiter[k] == '\\' && k + 1 < delimiter.size() &&
                    Text("\"$`\\").find(delimiter[k + 1]) != Text::npos)
                    ++k;
                if (!next(delimiter[k]))
                    return false;
            }
        } else if (c == '\\' && k + 1 < delimiter.size()) {
            if (!next(delimiter[++k]))
                return false;
        } else if (!next(c)) {
            return false;
        }
    }
    return j == line.size();
}

bool scanShellByte(Text text, std::size_t i, ShellScan& scan) {
    const char c = text[i];
    if (scan.inBody)
        return c == '\n' && bodyLineFeed(text, i, scan);
    if (scan.escaped) {
        // A backslash and a line feed join two lines; any other escaped byte is text.
        scan.escaped = false;
        if (scan.quote == ShellQuote::none && c != '\n') {
            scan.wordStart = false;
            scan.previous = 0;
        }
        return false;
    }
    if (scan.quote == ShellQuote::single) {
        if (c == '\'')
            scan.quote = ShellQuote::none;
        return false;
    }
    if (scan.quote == ShellQuote::dbl) {
        if (c == '\\')
            scan.escaped = true;
        else if (c == '"')
            scan.quote = ShellQuote::none;
        return false;
    }
    if (scan.comment && c != '\n')
        return false;
    scan.comment = false;
    if (c == '\\' || c == '\'' || c == '"') {
        startsDelimiterWord(i, scan);
        if (c == '\\')
            scan.escaped = true;
        else
            scan.quote = c == '\'' ? ShellQuote::single : ShellQuote::dbl;
        return false;
    }
    if (c == '#' && scan.wordStart && scan.delimiter == 0) {
        scan.comment = true;
        return false;
    }
    const bool meta = isMeta(c);
    if (scan.delimiter == 2 && meta)
        endDelimiter(i, scan);
    if (scan.delimiter == 1) {
        if (c == '-' && scan.previous == '<' && scan.less == 2) {
            scan.stripTabs = true;
        } else if (c == '<' && scan.previous == '<') {
            scan.delimiter = 0; // "<<<": a string, not a document
        } else if (meta && c != ' ' && c != '\t') {
            scan.delimiter = 0;
        } else if (!meta) {
            scan.delimiter = 2;
            scan.delimiterAt = static_cast<std::uint16_t>(i);
        }
    }
    if (c == '<') {
        if (++scan.less == 2 && !scan.arithmetic) {
            scan.delimiter = 1;
            scan.stripTabs = false;
        }
    } else {
        scan.less = 0;
    }
    if (c == '(' && scan.previous == '(')
        scan.arithmetic = true;
    else if (c == ')' && scan.previous == ')')
        scan.arithmetic = false;
    scan.previous = c;
    scan.wordStart = meta;
    if (c != '\n')
        return false;
    scan.arithmetic = false;
    if (scan.pendingCount > 0 && !scan.overflow) {
        scan.inBody = true;
        scan.bodyIndex = 0;
        scan.bodyLineAt = static_cast<std::uint16_t>(i + 1);
        return false;
    }
    scan = ShellScan{};
    return true;
}

} // namespace pelko::native::review

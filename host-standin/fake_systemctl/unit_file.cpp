/*
 * Turns unit file text into a UnitFile and refuses settings it does not know. parseUnitFile goes
 * line by line, tracks the current section and hands [Service] settings to serviceSetting, which
 * collects them in a Parsing; settings of the other sections are only checked against accepted
 * names. Values made of several words go through splitUnitWords, which knows no line numbers, so
 * serviceSetting adds the line to its errors. The command moves into the result last, once the
 * whole text has been read.
 */
#include "host-standin/fake_systemctl/unit_file.h"

#include "core/base/hex.h"
#include "core/text/unicode_text.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace pelko::standin {

namespace {

// Carries the number of the line being read, so helpers can refuse a value without knowing where
// it stands. Because fail never returns, the code after it can rely on the check: timeSpan divides
// by its scale, which is nonzero once a unit has matched.
class LineError {
  public:
    explicit LineError(std::size_t line) : line_(line) {}
    [[noreturn]] void fail(const std::string& what) const {
        throw FakeCommandFailure(1, "Unit file line " + std::to_string(line_) + ": " + what);
    }

  private:
    std::size_t line_;
};

// One escape after a backslash at `text[i]`; advances `i` past it.
char unescape(std::string_view text, std::size_t& i) {
    if (i + 1 >= text.size())
        throw FakeCommandFailure(1, "a backslash ends the value");
    // The index ends on the last character of the escape, because the loop in splitUnitWords makes
    // the final step. For \x41 it goes from the backslash at 0 to the x at 1 and then to the
    // second digit at 3.
    const char c = text[++i];
    switch (c) {
    case '\\':
    case '"':
    case '\'':
        return c;
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 's':
        return ' ';
    case 'x': {
        // Both digits must lie inside the text. In \x4 the index is 1 and i + 2 equals the size,
        // 3, so it is refused before text[i + 2] is read.
        if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 ||
            hexDigitValue(text[i + 2]) < 0)
            throw FakeCommandFailure(1, "\\x needs two hexadecimal digits");
        const char value =
            static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
        i += 2;
        return value;
    }
    default:
        throw FakeCommandFailure(1, std::string("unsupported escape \\") + c);
    }
}

std::chrono::milliseconds timeSpan(std::string_view text, const LineError& where) {
    if (text == "infinity")
        return std::chrono::milliseconds::max();
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        where.fail("not a time span: " + std::string(text));
    // All that follows the digits must be one known unit, and no unit means seconds: 2min gives 2
    // * 60000 = 120000 ms, while "1min 30s" is refused because its unit reads as "min 30s".
    const std::string_view unit(end, text.data() + text.size() - end);
    std::uint64_t scale = 0;
    if (unit.empty() || unit == "s" || unit == "sec")
        scale = 1000;
    else if (unit == "ms" || unit == "msec")
        scale = 1;
    else if (unit == "min")
        scale = 60'000;
    else
        where.fail("unsupported time unit: " + std::string(unit));
    // Dividing the limit instead of multiplying the number keeps the check itself from
    // overflowing.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / scale)
        where.fail("time span out of range: " + std::string(text));
    return std::chrono::milliseconds(static_cast<std::int64_t>(number * scale));
}

mode_t modeMask(std::string_view text, const LineError& where) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
    // from_chars stops at the first character that is not an octal digit without reporting an
    // error, so the end is compared too: 0999 parses as 0 and stops at the first 9.
    if (error != std::errc() || end != text.data() + text.size() || value > 0777)
        where.fail("not an octal mode mask: " + std::string(text));
    return static_cast<mode_t>(value);
}

bool validVariableName(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (char c : name)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Settings whose meaning the fake does not act on but which change nothing it reports.
constexpr std::array kAcceptedUnit = {std::string_view("Description")};
constexpr std::array kAcceptedService = {
    std::string_view("NotifyAccess"),  std::string_view("Restart"),
    std::string_view("RestartSec"),    std::string_view("StandardOutput"),
    std::string_view("StandardError"), std::string_view("SyslogIdentifier")};
constexpr std::array kAcceptedInstall = {std::string_view("WantedBy")};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view key) {
    for (auto name : names)
        if (name == key)
            return true;
    return false;
}

// State kept across lines. The command is held apart from the unit so that an ExecStart already
// seen can be told from none.
struct Parsing {
    UnitFile unit;
    std::optional<std::vector<std::string>> command;
};

// Applies one [Service] setting. A repeated UMask, Type or timeout overwrites the earlier value,
// while Environment lines add up.
void serviceSetting(Parsing& parsing, std::string_view key, std::string_view value,
                    const LineError& where) {
    UnitFile& unit = parsing.unit;
    try {
        if (key == "Type") {
            if (value != "notify" && value != "simple" && value != "exec")
                where.fail("unsupported service type: " + std::string(value));
            unit.notify = value == "notify";
        } else if (key == "ExecStart") {
            // An empty value takes back the earlier command, so /bin/x, then empty, then /bin/y
            // ends with /bin/y. If no other follows, parseUnitFile refuses the unit.
            if (value.empty()) {
                parsing.command.reset();
                return;
            }
            if (parsing.command)
                where.fail("a second ExecStart");
            bool expandsVariables = true;
            // These two prefixes may be mixed in any order. The colon lifts the ban on $ below;
            // the dash is dropped without effect.
            while (!value.empty() && (value.front() == ':' || value.front() == '-')) {
                if (value.front() == ':')
                    expandsVariables = false;
                value.remove_prefix(1);
            }
            if (!value.empty() &&
                (value.front() == '@' || value.front() == '+' || value.front() == '!'))
                where.fail(std::string("unsupported ExecStart prefix ") + value.front());
            if (expandsVariables && value.find('$') != std::string_view::npos)
                where.fail("variables in ExecStart are not expanded here; start it with \":\"");
            auto words = splitUnitWords(value);
            if (words.empty() || !words.front().starts_with('/'))
                where.fail("ExecStart must begin with an absolute path");
            parsing.command = std::move(words);
        } else if (key == "Environment") {
            if (value.empty()) {
                unit.environment.clear();
                return;
            }
            for (auto& word : splitUnitWords(value)) {
                // Only the first equals sign divides name from value: A=b=c sets A to b=c.
                const auto equals = word.find('=');
                if (equals == std::string::npos ||
                    !validVariableName(std::string_view(word).substr(0, equals)))
                    where.fail("not an assignment: " + word);
                unit.environment.push_back(std::move(word));
            }
        } else if (key == "UMask") {
            unit.umask = modeMask(value, where);
        } else if (key == "TimeoutStopSec") {
            unit.stopTimeout = timeSpan(value, where);
        } else if (key == "TimeoutStartSec") {
            unit.startTimeout = timeSpan(value, where);
        } else if (key == "TimeoutSec") {
            unit.startTimeout = unit.stopTimeout = timeSpan(value, where);
        } else if (key == "KillMode") {
            if (value != "mixed" && value != "control-group" && value != "process")
                where.fail("unsupported kill mode: " + std::string(value));
            // mixed and control-group have the same effect here.
            unit.killSession = value != "process";
        } else if (!among(kAcceptedService, key)) {
            where.fail("unsupported setting " + std::string(key) + " in [Service]");
        }
    } catch (const FakeCommandFailure& failure) {
        // The refusals made through where.fail above land here as well; they already name the line
        // and pass on unchanged. Messages from splitUnitWords get it now, so the test for the
        // prefix must match the text built in LineError::fail.
        const std::string text = failure.what();
        if (text.starts_with("Unit file line "))
            throw;
        where.fail(text);
    }
}

} // namespace

std::vector<std::string> splitUnitWords(std::string_view value) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && text::isASCIISpace(value[i]))
            ++i;
        if (i == value.size())
            break;
        std::string word;
        // A quote opens only as the first character of a word; further in, it is an ordinary
        // character and stays in the word.
        const char quote = value[i] == '"' || value[i] == '\'' ? value[i] : '\0';
        if (quote)
            ++i;
        bool closed = !quote;
        for (; i < value.size(); ++i) {
            const char c = value[i];
            if (quote && c == quote) {
                closed = true;
                ++i;
                break;
            }
            if (!quote && text::isASCIISpace(c))
                break;
            if (c == '\\') {
                word.push_back(unescape(value, i));
            } else if (c == '%') {
                if (i + 1 >= value.size() || value[i + 1] != '%')
                    throw FakeCommandFailure(
                        1, "specifier " + std::string(value.substr(i, 2)) +
                               " is not resolved here; write a percent sign as %%");
                word.push_back('%');
                // Steps over the second sign, which would otherwise be read as the start of
                // another specifier.
                ++i;
            } else {
                word.push_back(c);
            }
        }
        if (!closed)
            throw FakeCommandFailure(1, "an unterminated quote");
        if (quote && i < value.size() && !text::isASCIISpace(value[i]))
            throw FakeCommandFailure(1, "a closing quote must end its word");
        // Pushed even when empty, since a word was begun: a pair of quotes with nothing between
        // them is one empty word.
        words.push_back(std::move(word));
    }
    return words;
}

UnitFile parseUnitFile(std::string_view text) {
    Parsing parsing;
    std::string section;
    bool sawService = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank lines and comments count too, so the number matches what an editor shows.
        ++lineNumber;
        const LineError where(lineNumber);
        const std::string_view line = text::trimmingASCIISpace(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // Comes after the comment check, so a comment may end with a backslash.
        if (line.back() == '\\')
            where.fail("continued lines are not supported");
        if (line.front() == '[') {
            // This also refuses a lone opening bracket, so the line has at least two characters
            // when both brackets are cut off below.
            if (line.back() != ']')
                where.fail("a section header must end with ]");
            section = std::string(line.substr(1, line.size() - 2));
            if (section != "Unit" && section != "Service" && section != "Install")
                where.fail("unsupported section [" + section + "]");
            sawService = sawService || section == "Service";
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            where.fail("not a setting: " + std::string(line));
        const std::string_view key = text::trimmingASCIISpace(line.substr(0, equals));
        const std::string_view value = text::trimmingASCIISpace(line.substr(equals + 1));
        // The name is empty only before the first header, because an empty header [] is refused
        // above.
        if (section.empty())
            where.fail("a setting before the first section");
        if (section == "Service")
            serviceSetting(parsing, key, value, where);
        else if (section == "Unit" ? !among(kAcceptedUnit, key) : !among(kAcceptedInstall, key))
            where.fail("unsupported setting " + std::string(key) + " in [" + section + "]");
    }
    if (!sawService || !parsing.command)
        throw FakeCommandFailure(1, "The unit has no [Service] section with an ExecStart.");
    parsing.unit.command = std::move(*parsing.command);
    return parsing.unit;
}

} // namespace pelko::standin

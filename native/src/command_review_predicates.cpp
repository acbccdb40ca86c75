// The questions the classifier asks about commands that run other commands or program text it
// cannot see: nested commands, shells and interpreters, expansions, redirections and calls of the
// agent's own client.
#include "command_review_internal.h"

namespace pelko::native::review {

namespace {

constexpr Text kShellsAndInterpreters[] = {
    "sh",  "bash", "rbash", "zsh",  "dash",   "ash",     "fish", "ksh",  "ksh93", "pdksh", "oksh",
    "csh", "tcsh", "mksh",  "yash", "python", "python3", "node", "ruby", "perl",  "php",
};

constexpr Text kFindExecutors[] = {"-exec", "-execdir", "-ok", "-okdir"};
constexpr Text kGitValueOptions[] = {"-C", "-c", "--git-dir", "--work-tree", "--namespace"};

constexpr Text kAgentSubcommands[] = {
    "help",  "--help",   "-h",     "ls",   "whoami", "where",  "read", "changes",
    "wait",  "receipt",  "answer", "send", "stop",   "kill",   "ask",  "handoff",
    "reply", "progress", "cancel", "task", "tasks",  "notify",
};
constexpr Text kRunProviders[] = {"claude", "codex", "opencode"};

// Splits at the first executor. For find . -exec rm {} ; -print the nested command is rm {} and
// the remainder is -print. The remainder matters because another executor may stand in it. Without
// a terminator, the command runs to the last word.
NestedCommand findNested(Words args) {
    for (std::size_t i = 0; i < args.count; ++i) {
        if (!isOneOf(args[i].text, kFindExecutors))
            continue;
        Words after = args.from(i + 1);
        std::size_t end = 0;
        while (end < after.count && after[end].text != ";" && after[end].text != "+")
            ++end;
        return NestedCommand{true, after.first(end), after.from(end + 1)};
    }
    return {};
}

// Steps over git's global options, then over the options of the subcommand, to reach the command
// that is run. In git -C sub submodule foreach --recursive make, the first loop moves from 0 to 2,
// the pair is found there, --recursive is skipped, and make is returned with an empty remainder.
NestedCommand gitNested(Words args) {
    std::size_t i = 0;
    while (i < args.count && !args[i].text.empty() && args[i].text[0] == '-') {
        // An option from the table takes the next word as its value. The joined form, such as
        // --git-dir=x, does not equal the table entry and moves on by one word.
        i += isOneOf(args[i].text, kGitValueOptions) && i + 1 < args.count ? 2 : 1;
    }
    if (i + 1 >= args.count)
        return {};
    const Text first = args[i].text;
    const Text second = args[i + 1].text;
    if (!((first == "submodule" && second == "foreach") || (first == "bisect" && second == "run")))
        return {};
    i += 2;
    while (i < args.count && args[i].text.size() >= 2 && args[i].text[0] == '-')
        ++i;
    if (i >= args.count)
        return {};
    return NestedCommand{true, args.from(i), args.from(args.count)};
}

// Option letters after which the interpreter takes program text from the command line. An empty
// result means that the name has no such letters here, and hasInlineCode then answers false.
Text inlineLetters(Text name) {
    if (name == "python" || name == "python3")
        return "c";
    if (name == "node")
        return "eEp";
    if (name == "ruby" || name == "perl")
        return "eE";
    if (name == "php")
        return "r";
    return {};
}

// Shells also take options with a plus sign, which switches a setting off, as in +o.
bool isOptionCluster(Text text) {
    return text.size() >= 2 && (text[0] == '-' || text[0] == '+') && text[1] != '-';
}

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether awk program text calls system() or pipes to or from a command ("print | cmd",
// "cmd | getline", "|&"). Strings and regular expression literals are passed over; "||" is
// the logical or.
bool awkRunsCommands(Text program) {
    char significant = 0; // the last byte that is not a blank, 0 at the start
    for (std::size_t i = 0; i < program.size(); ++i) {
        const char c = program[i];
        if (c == '"') {
            for (++i; i < program.size() && program[i] != '"'; ++i) {
                if (program[i] == '\\')
                    ++i;
            }
            significant = '"';
            continue;
        }
        // A slash starts a regular expression at the beginning of the program or after one of
        // these bytes; after an operand it divides. In $1 ~ /x|y/ the byte before it is ~, so the
        // bar inside is passed over rather than taken for a pipe. In a / b it is a, so scanning
        // simply goes on.
        if (c == '/' && (significant == 0 || contains("(,~!{};&|?:\n", significant))) {
            for (++i; i < program.size() && program[i] != '/' && program[i] != '\n'; ++i) {
                if (program[i] == '\\')
                    ++i;
            }
            significant = '/';
            continue;
        }
        if (c == '|') {
            if (i + 1 < program.size() && program[i + 1] == '|') {
                // Both bars are consumed together, or the second would be seen as a pipe on the
                // next round.
                ++i;
                significant = '|';
                continue;
            }
            return true;
        }
        // The name must not continue a longer identifier, and a parenthesis must follow it, with
        // blanks allowed between. Thus mysystem(x) and system_id do not match.
        if (c == 's' && (i == 0 || !isWordByte(program[i - 1])) &&
            startsWith(tail(program, i), "system")) {
            std::size_t k = i + 6;
            while (k < program.size() && (program[k] == ' ' || program[k] == '\t'))
                ++k;
            if (k < program.size() && program[k] == '(')
                return true;
        }
        if (c != ' ' && c != '\t')
            significant = c;
    }
    return false;
}

constexpr Text kAwks[] = {"awk", "gawk", "mawk", "nawk"};

// Whether some program text an awk command is given satisfies `test`: -e/--source values, or
// its first operand when no -f or -e names one.
template <typename Test> bool anyAwkProgram(Words args, Test test) {
    // Set once an option has supplied the program. The first operand is then input data and is not
    // tested.
    bool given = false;
    const Text* first = nullptr;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        const bool hasNext = i + 1 < args.count;
        if (word == "--") {
            // After -- the next word is an operand even if it starts with a dash. It is the
            // program unless an earlier operand already was.
            if (hasNext && first == nullptr)
                first = &args[i + 1].text;
            break;
        }
        if (startsWith(word, "--source=") || startsWith(word, "--file=")) {
            given = true;
            if (startsWith(word, "--source=") && test(tail(word, 9)))
                return true;
        } else if ((word == "--source" || word == "--file") && hasNext) {
            given = true;
            if (word == "--source" && test(args[i + 1].text))
                return true;
            ++i;
        } else if (startsWith(word, "--")) {
            if ((word == "--assign" || word == "--field-separator" || word == "--include" ||
                 word == "--load") &&
                hasNext)
                ++i;
        } else if (isShortCluster(word)) {
            const char letter = word[1];
            // Letters that are not in this set take no value, so the next word stays available as
            // an operand.
            if (Text("fvFeEilW").find(letter) == Text::npos)
                continue;
            // The value is the rest of the word or else the next word: -F: and -F : both yield a
            // colon. Stepping over a separate value matters, because otherwise it would be
            // mistaken for the program.
            Text value = tail(word, 2);
            if (value.empty() && hasNext)
                value = args[++i].text;
            if (letter == 'f' || letter == 'e' || letter == 'E')
                given = true;
            if (letter == 'e' && test(value))
                return true;
        } else if (first == nullptr) {
            first = &args[i].text;
        }
    }
    return !given && first != nullptr && test(*first);
}

// Whether awk program text prints into a file outside the project: the target after ">" or
// ">>" in a print or printf statement, a string literal judged as a path; any other target
// (a variable, a field) cannot be told and counts as outside.
bool awkPrintsOutside(Text program, const ReviewContext& context) {
    bool inPrint = false;
    // Parenthesis depth since the print keyword. Inside parentheses > compares, as in print (a >
    // b); at depth 0 it redirects.
    int depth = 0;
    char significant = 0;
    for (std::size_t i = 0; i < program.size(); ++i) {
        const char c = program[i];
        if (c == '"') {
            for (++i; i < program.size() && program[i] != '"'; ++i) {
                if (program[i] == '\\')
                    ++i;
            }
            significant = '"';
            continue;
        }
        if (c == '/' && (significant == 0 || contains("(,~!{};&|?:\n", significant))) {
            for (++i; i < program.size() && program[i] != '/' && program[i] != '\n'; ++i) {
                if (program[i] == '\\')
                    ++i;
            }
            significant = '/';
            continue;
        }
        // The statement ends here, so a later > is a comparison again until another print is met.
        if (c == ';' || c == '{' || c == '}' || c == '\n') {
            inPrint = false;
            depth = 0;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == 'p' && (i == 0 || !isWordByte(program[i - 1])) &&
                   startsWith(tail(program, i), "print")) {
            const std::size_t end = startsWith(tail(program, i), "printf") ? i + 6 : i + 5;
            // The keyword must end here, which keeps names such as printer out. The index is set
            // to its last byte, since the loop adds one.
            if (end >= program.size() || !isWordByte(program[end])) {
                inPrint = true;
                depth = 0;
                i = end - 1;
                significant = 't';
                continue;
            }
        } else if (c == '>' && inPrint && depth == 0) {
            std::size_t k = i + 1;
            if (k < program.size() && program[k] == '>')
                ++k;
            while (k < program.size() && (program[k] == ' ' || program[k] == '\t'))
                ++k;
            // Something other than a string literal follows, so the file name depends on values
            // known when the program runs.
            if (k >= program.size() || program[k] != '"')
                return true;
            const std::size_t start = k + 1;
            std::size_t close = start;
            // An escape stops the scan as well, because the literal's bytes would then differ from
            // the name awk opens. The test below treats it like a missing closing quote.
            while (close < program.size() && program[close] != '"' && program[close] != '\\')
                ++close;
            if (close >= program.size() || program[close] != '"' ||
                isOutsideProject(context, Text(program.data() + start, close - start)))
                return true;
            i = close;
            significant = '"';
            continue;
        }
        if (c != ' ' && c != '\t')
            significant = c;
    }
    return false;
}

// Long options of tar whose value is a command it runs, with the shortest prefix tar takes.
struct TarCommandOption {
    Text name;
    // Length of the shortest accepted abbreviation, dashes included. For --checkpoint-action it is
    // 13, so --checkpoint- matches, while the separate option --checkpoint has 12 bytes and does
    // not.
    std::size_t shortest;
};
constexpr TarCommandOption kTarCommands[] = {
    {"--to-command", 6},  {"--checkpoint-action", 13}, {"--use-compress-program", 7},
    {"--info-script", 5}, {"--new-volume-script", 6},  {"--rsh-command", 5},
};
constexpr Text kCompressors[] = {
    "gzip", "gunzip", "bzip2", "bunzip2", "xz",  "unxz",   "lzma",  "unlzma", "lzip",    "lzop",
    "zstd", "unzstd", "pigz",  "pbzip2",  "lz4", "brotli", "plzip", "pixz",   "compress"};

// A compression program tar may run: a known compressor with plain options.
bool isCompressor(Text command) {
    // Bytes that a shell treats specially, such as ; or $, are not in the accepted set, so gzip;id
    // is refused before its name is looked at.
    for (char c : command) {
        if (!isWordByte(c) && c != ' ' && c != '-' && c != '.' && c != '/' && c != '=')
            return false;
    }
    // The name is compared without its directory or options: /usr/bin/zstd -19 is cut at the space
    // and looked up as zstd.
    const std::size_t space = command.find(' ');
    return isOneOf(lastComponent(head(command, space == Text::npos ? command.size() : space)),
                   kCompressors);
}

// Two options depend on their value: a checkpoint action runs a command when it begins with exec,
// and a compression program is accepted when it is a known one. The others run what they name, so
// they give true whatever the value is.
bool tarOptionRuns(Text option, Text value) {
    if (option == "--checkpoint-action")
        return startsWith(value, "exec");
    if (option == "--use-compress-program")
        return !isCompressor(value);
    return true;
}

bool tarRunsCommands(Words args) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        const bool hasNext = i + 1 < args.count;
        if (word == "--")
            return false;
        if (startsWith(word, "--")) {
            const std::size_t equals = word.find('=');
            const Text name = equals == Text::npos ? word : head(word, equals);
            for (const TarCommandOption& option : kTarCommands) {
                // The typed name must be a prefix of the full one and long enough. With --to-c=sh
                // the name is --to-c, 6 bytes, which meets the minimum for --to-command.
                if (name.size() < option.shortest || !startsWith(option.name, name))
                    continue;
                // The next word is looked at but not consumed, so the loop still examines it as a
                // word of its own.
                const Text value = equals != Text::npos ? tail(word, equals + 1)
                                   : hasNext            ? args[i + 1].text
                                                        : Text{};
                if (tarOptionRuns(option.name, value))
                    return true;
            }
            continue;
        }
        // Short options, dashed or (first word) in the old form: letters that take a value
        // take the rest of the word, or the next word.
        const bool dashed = isShortCluster(word);
        if (!dashed && !(i == 0 && !word.empty() &&
                         word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ") == Text::npos))
            continue;
        std::size_t next = i + 1;
        for (std::size_t k = dashed ? 1 : 0; k < word.size(); ++k) {
            const char letter = word[k];
            if (Text("fCbTXKNLVgHIF").find(letter) == Text::npos)
                continue;
            Text value;
            if (dashed && k + 1 < word.size())
                value = tail(word, k + 1);
            else if (next < args.count)
                value = args[next++].text;
            if (letter == 'F' || (letter == 'I' && !isCompressor(value)))
                return true;
            if (dashed)
                break;
        }
        // The loop adds one, which lands on the first word not taken as a value.
        i = next - 1;
    }
    return false;
}

} // namespace

bool runsProgramText(Text name, Words args) {
    if (name == "sed")
        return sedEffects(args).runs;
    if (isOneOf(name, kAwks))
        return anyAwkProgram(args, awkRunsCommands);
    if (name == "tar")
        return tarRunsCommands(args);
    return false;
}

bool awkWritesOutside(Text name, Words args, const ReviewContext& context) {
    return isOneOf(name, kAwks) &&
           anyAwkProgram(args, [&](Text program) { return awkPrintsOutside(program, context); });
}

NestedCommand nestedCommand(Text name, Words args) {
    if (name == "find")
        return findNested(args);
    if (name == "git")
        return gitNested(args);
    return {};
}

// Paths to numbered descriptors are included whatever the number, since the text does not tell
// what a descriptor is connected to.
bool namesStandardInput(Text text) {
    return text == "-" || text == "/dev/stdin" || startsWith(text, "/dev/fd/") ||
           startsWith(text, "/proc/self/fd/");
}

bool hasInputRedirection(Words words) {
    for (std::size_t i = 0; i < words.count; ++i) {
        const Text raw = words[i].raw;
        std::size_t k = 0;
        while (k < raw.size() && raw[k] >= '0' && raw[k] <= '9')
            ++k;
        if (k < raw.size() && raw[k] == '<')
            return true;
    }
    return false;
}

// Finds the script operand, if there is one. Arguments made up of options alone leave the shell
// reading its commands from standard input, hence the final true.
bool shellReadsStandardInput(Words args, bool inputFromElsewhere) {
    if (inputFromElsewhere || args.count == 0 || hasInputRedirection(args))
        return true;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (word == "--")
            return i + 1 >= args.count || namesStandardInput(args[i + 1].text);
        if (word == "-")
            return true;
        if (isOptionCluster(word)) {
            if (contains(tail(word, 1), 's'))
                return true;
            // A cluster ending in o or O takes the next word as a setting name. In bash -eo
            // pipefail x.sh, pipefail is skipped; otherwise it would be taken for the script in
            // place of x.sh.
            if (word.back() == 'o' || word.back() == 'O')
                ++i;
            continue;
        }
        if (word.size() >= 2 && (word[0] == '-' || word[0] == '+')) {
            if (word == "--rcfile" || word == "--init-file")
                ++i;
            continue;
        }
        return namesStandardInput(word);
    }
    return true;
}

bool hasInlineCode(Text name, Words args) {
    const Text letters = inlineLetters(name);
    if (letters.empty())
        return false;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (word == "--")
            return false;
        if (startsWith(word, "--eval") || startsWith(word, "--print"))
            return true;
        // The letter may stand anywhere in the cluster, so perl -ne is recognised by its e.
        if (isShortCluster(word) && containsAny(tail(word, 1), letters))
            return true;
    }
    return false;
}

// Quoted, these characters are ordinary text and not operators.
bool isBareOperator(const ReviewWord& word) {
    return word.quote == 0 && (word.text == "<" || word.text == "=");
}

bool hasExpansion(const ReviewWord& word) {
    if (word.quote == '\'' || word.text.empty())
        return false;
    // In zsh an unquoted word such as =ls expands to the path of that command.
    if (word.quote == 0 && word.text[0] == '=')
        return true;
    return containsAny(word.text, "$`*?[{");
}

// True means the expanded word cannot be accepted. The one expansion resolved here is a leading
// $PWD/ or ${PWD}/, and what follows it is judged as a path: $PWD/../x becomes ../x.
bool expansionVerdict(const ReviewWord& word, Text name, const ReviewContext& context) {
    const Text text = word.text;
    if (word.quote == '\'' || text.empty() || !containsAny(text, "$`"))
        return false;
    // Text that echo merely prints does no harm while it has no path separator or redirection
    // character.
    if (name == "echo" && !containsAny(text, "/<>"))
        return false;
    // The variable can be replaced by the known directory just while that directory is known and
    // PWD has not been altered.
    if (!context.currentDirectory.empty() && !context.pwdChanged) {
        const std::size_t prefix = startsWith(text, "$PWD/")     ? 5
                                   : startsWith(text, "${PWD}/") ? 7
                                                                 : 0;
        Text rest = tail(text, prefix);
        // A second expansion in the rest would leave the path unknown, so such a word falls
        // through to true.
        if (prefix != 0 && !containsAny(rest, "$`")) {
            // The rest continues the current directory, even when it begins with a slash.
            while (!rest.empty() && rest[0] == '/')
                rest.remove_prefix(1);
            return isOutsideProject(context, rest.empty() ? Text(".") : rest);
        }
    }
    return true;
}

// A token in the command word counts for any command. Among the arguments it counts for shells and
// interpreters alone, because they may execute what they are given; for others it is plain data.
bool usesToken(Text token, Text name, Words words) {
    if (words.count == 0)
        return false;
    if (words[0].text.find(token) != Text::npos)
        return true;
    if (!isOneOf(name, kShellsAndInterpreters))
        return false;
    for (std::size_t i = 1; i < words.count; ++i) {
        if (words[i].text.find(token) != Text::npos)
            return true;
    }
    return false;
}

// The whole raw word must be one of these four spellings, so a reference with something attached,
// such as $PELKO/x, does not match.
bool isAgentClientReference(Text raw) {
    return raw == "$PELKO" || raw == "${PELKO}" || raw == "\"$PELKO\"" || raw == "\"${PELKO}\"";
}

// Accepts a call by its subcommand; run is checked further, option by option. A subcommand that is
// not listed is refused.
bool isAllowedAgentCall(Words words) {
    if (words.count == 0 || words[0].text != "agent")
        return false;
    if (words.count == 1)
        return true;
    const Text subcommand = words[1].text;
    const Words after = words.from(2);
    // This comes before the table lookup, because kill is in the table and would be accepted there
    // with --discard.
    if (subcommand == "kill") {
        for (std::size_t i = 0; i < after.count; ++i) {
            if (after[i].text == "--discard")
                return false;
        }
    }
    if (isOneOf(subcommand, kAgentSubcommands))
        return true;
    if (subcommand != "run")
        return false;
    for (std::size_t i = 0; i < after.count; ++i) {
        const Text word = after[i].text;
        // Matching by prefix covers the joined form too, such as --project=x.
        if (startsWith(word, "--project") || startsWith(word, "--executable"))
            return false;
        if (word == "--provider") {
            if (i + 1 >= after.count || !isOneOf(after[i + 1].text, kRunProviders))
                return false;
        } else if (startsWith(word, "--provider")) {
            // Just the two-word form of the provider option is read, so --provider=claude is
            // refused even though claude is listed.
            return false;
        }
    }
    return true;
}

// Takes the text after the first output redirection operator. For 2>>log, the > is at 1, the
// second one moves the position to 3, and the target is log. An operator standing alone gives true
// with an empty target.
bool redirectTarget(Text text, Text& target) {
    std::size_t at = text.find('>');
    if (at == Text::npos)
        return false;
    ++at;
    if (at < text.size() && (text[at] == '>' || text[at] == '|'))
        ++at;
    // An ampersand here duplicates a descriptor, as in 2>&1, so no file is named. The target is
    // left unchanged.
    if (at < text.size() && text[at] == '&')
        return false;
    target = tail(text, at);
    return true;
}

} // namespace pelko::native::review

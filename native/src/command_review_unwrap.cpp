// Setting aside what only sets up how the real program runs: assignments, wrappers with their own
// options, and shell keywords, so the rules judge the program that finally runs.
#include "command_review_internal.h"

namespace pelko::native::review {

namespace {

enum class OptionStyle {
    clusters,   // short options read letter by letter
    singleOnly, // one value option per word, never combined (nice, stdbuf)
};

// Borrows its array, so the array must outlive the set. A default one has no items and `has`
// answers false, which is how a wrapper says it lacks that sort of option.
struct TextSet {
    const Text* items = nullptr;
    std::size_t count = 0;

    bool has(Text text) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i] == text)
                return true;
        }
        return false;
    }
};

template <std::size_t N> constexpr TextSet setOf(const Text (&items)[N]) {
    return TextSet{items, N};
}

// The set an option is listed in decides how many words are removed. In `timeout -s KILL 5 ls`,
// `-s` is a value option and takes `KILL` with it; listed as a flag, it would leave `KILL` to be
// skipped as the duration and `5` to be judged as the command. An option in none of the sets makes
// the command too complex.
struct Wrapper {
    Text name;
    TextSet values;
    TextSet optionalValues;
    TextSet flags;
    OptionStyle style;
};

constexpr Text kEnvValues[] = {"-u", "-C", "-S", "--unset", "--chdir", "--split-string"};
constexpr Text kEnvFlags[] = {"-i", "-0", "-v", "--ignore-environment", "--null", "--debug"};
constexpr Text kNiceValues[] = {"-n", "--adjustment"};
constexpr Text kTimeoutValues[] = {"-s", "-k", "--signal", "--kill-after"};
constexpr Text kTimeoutFlags[] = {"-v",           "-f",       "-p", "--preserve-status",
                                  "--foreground", "--verbose"};
constexpr Text kXargsValues[] = {
    "-n",          "-I",          "-J",         "-P",          "-L",
    "-d",          "-E",          "-s",         "-a",          "--max-args",
    "--max-procs", "--delimiter", "--arg-file", "--max-chars", "--process-slot-var"};
// A value for these counts only inside the option's own word: `-l5` carries 5, while in `-l 5` the
// 5 stays behind as the next word to read.
constexpr Text kXargsOptional[] = {"-i", "-e", "-l", "--replace", "--eof", "--max-lines"};
constexpr Text kXargsFlags[] = {"-0",        "-r",
                                "-t",        "-p",
                                "-x",        "-o",
                                "--null",    "--no-run-if-empty",
                                "--verbose", "--interactive",
                                "--exit",    "--open-tty"};
constexpr Text kIoniceValues[] = {"-c", "-n", "-p", "--class", "--classdata", "--pid"};
constexpr Text kIoniceFlags[] = {"-t"};
constexpr Text kStdbufValues[] = {"-o", "-e", "-i", "--output", "--error", "--input"};
constexpr Text kCaffeinateValues[] = {"-t", "-w"};
constexpr Text kCaffeinateFlags[] = {"-d", "-i", "-m", "-s", "-u"};
constexpr Text kNpxValues[] = {"-p", "--package", "-c", "--call"};
constexpr Text kNpxFlags[] = {
    "-y", "-q", "--yes", "--no", "--no-install", "--quiet", "--ignore-existing"};
constexpr Text kWatchValues[] = {"-n", "--interval"};
constexpr Text kWatchFlags[] = {
    "-d",         "-t",        "-b",        "-e",        "-g",
    "-c",         "-x",        "-p",        "-w",        "--differences",
    "--no-title", "--beep",    "--errexit", "--chgexit", "--color",
    "--exec",     "--precise", "--no-wrap"};
constexpr Text kExecValues[] = {"-a"};
constexpr Text kExecFlags[] = {"-c", "-l"};
constexpr Text kCommandFlags[] = {"-p", "-v", "-V"};
constexpr Text kTimeFlags[] = {"-p", "-l", "-h", "-a", "-v"};
constexpr Text kChronicFlags[] = {"-e", "-v"};
constexpr Text kSetsidFlags[] = {"-f", "-w", "-c"};
constexpr Text kUnbufferFlags[] = {"-p"};
constexpr Text kBunxFlags[] = {"--bun"};

// Names must be unique, as `findWrapper` returns the first match. A clusters entry needs at least
// one flag, because `read` refuses one-letter options when that set is empty.
constexpr Wrapper kWrappers[] = {
    {"env", setOf(kEnvValues), {}, setOf(kEnvFlags), OptionStyle::clusters},
    {"nice", setOf(kNiceValues), {}, {}, OptionStyle::singleOnly},
    {"timeout", setOf(kTimeoutValues), {}, setOf(kTimeoutFlags), OptionStyle::clusters},
    {"xargs", setOf(kXargsValues), setOf(kXargsOptional), setOf(kXargsFlags),
     OptionStyle::clusters},
    {"ionice", setOf(kIoniceValues), {}, setOf(kIoniceFlags), OptionStyle::clusters},
    {"stdbuf", setOf(kStdbufValues), {}, {}, OptionStyle::singleOnly},
    {"caffeinate", setOf(kCaffeinateValues), {}, setOf(kCaffeinateFlags), OptionStyle::clusters},
    {"npx", setOf(kNpxValues), {}, setOf(kNpxFlags), OptionStyle::clusters},
    {"watch", setOf(kWatchValues), {}, setOf(kWatchFlags), OptionStyle::clusters},
    {"exec", setOf(kExecValues), {}, setOf(kExecFlags), OptionStyle::clusters},
    {"command", {}, {}, setOf(kCommandFlags), OptionStyle::clusters},
    {"time", {}, {}, setOf(kTimeFlags), OptionStyle::clusters},
    {"chronic", {}, {}, setOf(kChronicFlags), OptionStyle::clusters},
    {"setsid", {}, {}, setOf(kSetsidFlags), OptionStyle::clusters},
    {"unbuffer", {}, {}, setOf(kUnbufferFlags), OptionStyle::clusters},
    {"bunx", {}, {}, setOf(kBunxFlags), OptionStyle::clusters},
};

// Keywords and wrappers that take no options at all.
constexpr Text kBareWrappers[] = {"builtin", "nohup", "pnpx", "coproc", "function",
                                  "{",       "}",     "!",    "if",     "then",
                                  "else",    "elif",  "do",   "while",  "until"};

const Wrapper* findWrapper(Text name) {
    for (const Wrapper& wrapper : kWrappers) {
        if (wrapper.name == name)
            return &wrapper;
    }
    return nullptr;
}

// Only the part before the first `=` is checked: `A=/bin/x` passes, while `=x`, `--a=b` and
// `./a=b` do not.
bool isAssignment(Text text) {
    if (text.empty() || text[0] == '-')
        return false;
    const std::size_t equals = text.find('=');
    if (equals == Text::npos || equals == 0)
        return false;
    return head(text, equals).find('/') == Text::npos;
}

bool isDecimal(Text text) {
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The length is given outright, so the set is exactly space, both quotes, backslash, tab and
// newline. `after` uses this to tell a piece of shell text from a single plain word.
bool holdsShellText(Text text) {
    return containsAny(text, Text(" \"'\\\t\n", 6));
}

// One option as it was read: its name ("-" plus a letter, or the long name) and value.
struct ReadOption {
    Text name;
    Text value;
    bool attached = false; // the value was in the option's own word
    bool fromNext = false; // the value was the next word
};

// Reads the options of one wrapper starting at `words[i]`; advances `i` past what it removed.
class OptionReader {
  public:
    // Wrapper and outcome are held by reference, so both must outlive the reader. Nested wrappers
    // write to the same outcome, where a later `-C` replaces the target of an earlier one.
    OptionReader(const Wrapper& wrapper, Words words, UnwrapOutcome& outcome)
        : wrapper_(wrapper), words_(words), outcome_(outcome) {}

    // False when the command is too complex.
    bool read(std::size_t& i) {
        // Each pass removes at least one word or returns, so the loop ends. It stops at the first
        // word that is not an option, a lone `-` included, and leaves `i` on it for the caller.
        while (i < words_.count) {
            const Text u = words_[i].text;
            if (u.size() < 2 || u[0] != '-')
                return true;
            if (u == "--") {
                ++i;
                return true;
            }
            // `nice -10 make` gives its adjustment as a bare number. This has to come before the
            // readers, since `readSingle` would look up `-1`, not find it and refuse the command.
            if (wrapper_.name == "nice" && isDecimal(tail(u, 1))) {
                ++i;
                continue;
            }
            bool ok = false;
            if (u[1] == '-')
                ok = readLong(i);
            else if (wrapper_.style == OptionStyle::singleOnly)
                ok = readSingle(i);
            else if (wrapper_.style == OptionStyle::clusters && wrapper_.flags.count > 0)
                ok = readCluster(i);
            if (!ok)
                return false;
        }
        return true;
    }

  private:
    // A value in the next word: both words go, or the command is too complex without one.
    bool takeNext(std::size_t& i, ReadOption& option) {
        // Checked before anything changes, so a failure leaves `i` and the option as they were.
        // Clearing `attached` below matters because the one-letter readers set it before they know
        // whether the word holds a value.
        if (i + 1 >= words_.count)
            return false;
        option.value = words_[i + 1].text;
        option.attached = false;
        option.fromNext = true;
        i += 2;
        return true;
    }

    // The name ends at the first `=`, so a value may hold more of them. `--signal=KILL` removes
    // one word and `--signal KILL` two. A flag given a value, such as `--null=x`, matches no
    // branch and is refused.
    bool readLong(std::size_t& i) {
        const Text u = words_[i].text;
        const std::size_t equals = u.find('=');
        ReadOption option{equals == Text::npos ? u : head(u, equals), {}, false, false};
        if (wrapper_.values.has(option.name)) {
            if (equals != Text::npos) {
                option.value = tail(u, equals + 1);
                option.attached = true;
                ++i;
            } else if (!takeNext(i, option)) {
                return false;
            }
        } else if (wrapper_.optionalValues.has(option.name)) {
            option.value = equals != Text::npos ? tail(u, equals + 1) : Text{};
            option.attached = true;
            ++i;
        } else if (equals == Text::npos && wrapper_.flags.has(option.name)) {
            ++i;
            return true;
        } else {
            return false;
        }
        return after(option, i);
    }

    // Flags are passed over until a letter that can take a value, which claims the rest of the
    // word. In `xargs -0n5`, `0` is a flag and `n` a value option with the value `5`; a plain
    // `-0n` takes the next word instead. A letter in no set refuses the command.
    bool readCluster(std::size_t& i) {
        const Text u = words_[i].text;
        for (std::size_t k = 1; k < u.size(); ++k) {
            const char dashed[2] = {'-', u[k]};
            const Text letter(dashed, 2);
            if (wrapper_.flags.has(letter))
                continue;
            // Names point at constant text, not at the local array.
            ReadOption option{nameOf(letter), tail(u, k + 1), true, false};
            if (wrapper_.optionalValues.has(letter)) {
                ++i;
                return after(option, i);
            }
            return wrapper_.values.has(letter) && readValue(i, option);
        }
        // Every letter a flag; a whole "-i" still names a replacement, whichever wrapper reads it.
        if (u == "-i")
            setReplacement({});
        ++i;
        return true;
    }

    // The second character names the option and nothing after it is read as another one: `stdbuf
    // -oL` is `-o` with the value `L`.
    bool readSingle(std::size_t& i) {
        const Text u = words_[i].text;
        const char dashed[2] = {'-', u[1]};
        const Text letter(dashed, 2);
        if (!wrapper_.values.has(letter))
            return false;
        ReadOption option{nameOf(letter), tail(u, 2), true, false};
        return readValue(i, option);
    }

    // A value option's value: the rest of its own word, or else the next word.
    bool readValue(std::size_t& i, ReadOption& option) {
        if (!option.value.empty())
            ++i;
        else if (!takeNext(i, option))
            return false;
        return after(option, i);
    }

    // The table's own text for a one-letter option, so it outlives the reader's scratch.
    Text nameOf(Text letter) const {
        for (const TextSet* set : {&wrapper_.values, &wrapper_.optionalValues, &wrapper_.flags}) {
            for (std::size_t k = 0; k < set->count; ++k) {
                if (set->items[k] == letter)
                    return set->items[k];
            }
        }
        return {};
    }

    // An empty value stands for the default token, so `xargs -i` and `xargs -I{}` leave the same
    // replacement.
    void setReplacement(Text value) {
        outcome_.hasReplacement = true;
        outcome_.replacementToken = value.empty() ? Text("{}") : value;
    }

    // Runs when the option's words are already behind `i`, so it can step back if a value must be
    // read again. Options it does not test for leave no trace in the outcome.
    bool after(const ReadOption& option, std::size_t& i) {
        const Text name = wrapper_.name;
        if (name == "exec" && option.name == "-a")
            outcome_.opaque = true;
        const bool splits =
            (name == "env" && (option.name == "-S" || option.name == "--split-string")) ||
            (name == "npx" && (option.name == "-c" || option.name == "--call"));
        // `env -S "ls -l"` has a value with a space, so it is kept as inner text, as is the `ls`
        // of `-Sls`. With `env -S ls`, `i` has moved from 1 to 3 and goes back to 2, where `ls` is
        // met again as the command.
        if (splits) {
            outcome_.opaque = true;
            if (option.attached) {
                outcome_.hasInnerText = true;
                outcome_.innerText = option.value;
            } else if (option.fromNext && holdsShellText(option.value)) {
                outcome_.hasInnerText = true;
                outcome_.innerText = option.value;
            } else if (option.fromNext) {
                // Only the option's word goes; its value is read again as an ordinary word.
                --i;
            }
        }
        if (name == "env" && (option.name == "-C" || option.name == "--chdir")) {
            outcome_.hasChdir = true;
            outcome_.chdirTarget = option.value;
        }
        if (option.name == "-I" || option.name == "-J" || option.name == "-i" ||
            option.name == "--replace")
            setReplacement(option.value);
        return true;
    }

    const Wrapper& wrapper_;
    Words words_;
    UnwrapOutcome& outcome_;
};

} // namespace

// Peels from the left, one assignment or wrapper a round, so nested ones come off in turn. `A=1
// nohup timeout -k 5 30 make` ends with `commandIndex` 6 and `remaining` 1. If the words run out
// first, the outcome is returned without a command being set.
UnwrapOutcome unwrapCommand(Words words) {
    UnwrapOutcome outcome;
    std::size_t i = 0;
    while (i < words.count) {
        const Text t = words[i].text;
        if (isAssignment(t)) {
            ++i;
            continue;
        }
        const Text name = lastComponent(t);
        const Wrapper* wrapper = findWrapper(name);
        const bool bare = wrapper == nullptr && isOneOf(name, kBareWrappers);
        if (wrapper == nullptr && !bare) {
            outcome.hasCommand = true;
            outcome.commandIndex = i;
            outcome.remaining = words.count - i;
            return outcome;
        }
        ++i;
        // In `function f { ls`, the name `f` is dropped too, or it would be taken for the command;
        // `{` then goes as a bare wrapper and `ls` is found.
        if (name == "function") {
            outcome.opaque = true;
            if (i < words.count)
                ++i;
        } else if (name == "builtin" && i < words.count && words[i].text == "command") {
            outcome.opaque = true;
        } else if (name == "xargs") {
            outcome.underXargs = true;
        } else if (name == "env" && i < words.count && words[i].text == "-") {
            // A lone `-` ends option reading in `OptionReader`, so if it stayed here it would be
            // returned as the command.
            ++i;
        }
        // Bare wrappers have no table to tell which options take a value, so a word such as `-x`
        // after one gives up on the whole command. `--` alone is let through and removed.
        if (bare) {
            if (i < words.count && words[i].text.size() >= 2 && words[i].text[0] == '-') {
                if (words[i].text != "--") {
                    outcome.tooComplex = true;
                    return outcome;
                }
                ++i;
            }
            continue;
        }
        OptionReader reader(*wrapper, words, outcome);
        if (!reader.read(i)) {
            outcome.tooComplex = true;
            return outcome;
        }
        // The first word after the options is the duration, `30` in `timeout -k 5 30 make`.
        if (name == "timeout" && i < words.count)
            ++i;
    }
    return outcome;
}

} // namespace pelko::native::review

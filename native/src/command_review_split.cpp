// A submitted line split into simple commands and words the way the shell reads its quoting and
// separators (nothing is expanded), and each simple command classified: the checks hidden in
// single words, the wrappers set aside, then the analyser's own rules and the per-tool rules.
#include "command_review_internal.h"

#include <cstring>

namespace pelko::native::review {

namespace {

constexpr Text kShells[] = {"sh",    "bash",  "rbash", "zsh", "dash", "ash",  "fish", "ksh",
                            "ksh93", "pdksh", "oksh",  "csh", "tcsh", "mksh", "yash"};
constexpr Text kInterpreters[] = {"python", "python3", "node", "ruby", "perl", "php"};
// History re-execution runs an earlier line that the review cannot see, wherever it stands.
constexpr Text kNeverReadable[] = {"su", "osascript", "parallel", "eval", "fc", "r"};

// Environment variables whose value a program runs (or loads) as code: set on a command, with
// `env` or by `export`, they make a harmless-looking command run something the review cannot see.
constexpr Text kProgramVariables[] = {
    "GIT_PAGER",
    "GIT_EDITOR",
    "GIT_SEQUENCE_EDITOR",
    "GIT_SSH",
    "GIT_SSH_COMMAND",
    "GIT_EXTERNAL_DIFF",
    "GIT_ASKPASS",
    "GIT_PROXY_COMMAND",
    "GIT_CONFIG_PARAMETERS",
    "GIT_CONFIG_COUNT",
    "GIT_CONFIG_GLOBAL",
    "GIT_CONFIG_SYSTEM",
    "GIT_EXEC_PATH",
    "GIT_TEMPLATE_DIR",
    "SSH_ASKPASS",
    "PAGER",
    "MANPAGER",
    "EDITOR",
    "VISUAL",
    "LESSOPEN",
    "LESSCLOSE",
    "BASH_ENV",
    "ENV",
    "LD_PRELOAD",
    "LD_LIBRARY_PATH",
    "DYLD_INSERT_LIBRARIES",
    "DYLD_LIBRARY_PATH",
    "PERL5OPT",
    "NODE_OPTIONS",
    "RUBYOPT",
    "PROMPT_COMMAND",
};

bool setsProgramVariable(Text text) {
    const std::size_t equals = text.find('=');
    if (equals == Text::npos || equals == 0)
        return false;
    Text name = head(text, equals);
    if (name.back() == '+')
        name.remove_suffix(1);
    return isOneOf(name, kProgramVariables);
}

bool isClientVariable(Text text) {
    return text == "$PELKO" || text == "${PELKO}";
}

// Where the words of one simple command keep the texts that differ from their raw spans.
struct WordStore {
    char bytes[kMaxLine];
    std::size_t used = 0;

    bool holds(Text text) const {
        return !text.empty() && text.data() >= bytes && text.data() < bytes + kMaxLine;
    }
};

bool endsWord(Text text, std::size_t i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '(' || c == ')' || c == ';')
        return true;
    const bool afterGreater = i > 0 && text[i - 1] == '>';
    if (c == '&')
        return !afterGreater && !(i + 1 < text.size() && text[i + 1] == '>');
    if (c == '|')
        return !afterGreater;
    return false;
}

enum class WordEnd { ok, tooComplex, substitution };

// Reads the word starting at `i`; leaves `i` after it. In a comment or a here-document's body
// (`literal`) quotes and backslashes are text like any other byte.
WordEnd readWord(Text text, std::size_t& i, WordStore& store, ReviewWord& word, bool literal) {
    const std::size_t start = i;
    const std::size_t storeStart = store.used;
    bool changed = false, single = false, dbl = false, other = false;
    auto put = [&](char c) {
        if (store.used < kMaxLine)
            store.bytes[store.used++] = c;
    };
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (literal && !endsWord(text, i)) {
            other = true;
            ++i;
            continue;
        }
        if (c == '"') {
            changed = dbl = true;
            ++i;
            for (;;) {
                if (i >= n)
                    return WordEnd::tooComplex;
                const char d = text[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < n) {
                    const char e = text[i + 1];
                    if (e == '"' || e == '$' || e == '\\' || e == '`') {
                        put(e);
                    } else if (e != '\n') {
                        put(d);
                        put(e);
                    }
                    i += 2;
                    continue;
                }
                put(d);
                ++i;
            }
            continue;
        }
        if (c == '\'') {
            changed = single = true;
            const std::size_t end = text.find('\'', i + 1);
            if (end == Text::npos)
                return WordEnd::tooComplex;
            for (std::size_t k = i + 1; k < end; ++k)
                put(text[k]);
            i = end + 1;
            continue;
        }
        if (c == '\\') {
            changed = other = true;
            if (i + 1 < n) {
                if (text[i + 1] != '\n')
                    put(text[i + 1]);
                i += 2;
            } else {
                put(c);
                ++i;
            }
            continue;
        }
        if (endsWord(text, i))
            break;
        put(c);
        other = true;
        ++i;
    }
    word.raw = Text(text.data() + start, i - start);
    if (changed) {
        word.text = Text(store.bytes + storeStart, store.used - storeStart);
    } else {
        store.used = storeStart;
        word.text = word.raw;
    }
    word.quote = dbl ? '"' : single && !other ? '\'' : 0;
    if (i < n && text[i] == '(' && endsWith(word.raw, "$"))
        return WordEnd::substitution;
    return WordEnd::ok;
}

bool isSeparator(Text text, std::size_t i) {
    const char c = text[i];
    return c != ' ' && c != '\t' && endsWord(text, i);
}

ReviewVerdict targetVerdict(Text target, const ReviewContext& context) {
    if (target.empty())
        return {};
    if (containsAny(target, "$`"))
        return verdictOf(reasons::kUnreadable);
    if (isOutsideProject(context, target))
        return verdictOf(reasons::kWritesOutside);
    return {};
}

bool isDecimalText(Text text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// What ">&" with this word does: a number or "-" copies or closes a descriptor (as "2-" moves
// one); any other word is a file that takes both outputs.
bool duplicatesDescriptor(Text target) {
    if (target == "-")
        return true;
    if (!target.empty() && target.back() == '-')
        target.remove_suffix(1);
    return isDecimalText(target);
}

// One output redirection of a word: its target as a slice of the word's text, or empty when the
// operator ends the word (the next word is the target).
struct Redirection {
    Text target;
    bool duplicate = false; // ">&" (the target may still name a file)
    bool atEnd = false;
};

// Walks the word as written, so that an operator inside quotes or after a backslash stays text,
// and hands each output redirection to `visit`; the targets are slices of the word's text, whose
// bytes are the written ones with the quoting removed. A word kept as written (a comment or a
// here-document line) has no quoting to remove. Stops when `visit` returns true.
template <typename Visit> bool forEachRedirection(const ReviewWord& word, Visit visit) {
    const Text raw = word.raw;
    const Text text = word.text;
    const bool literal = text.data() == raw.data();
    std::size_t i = 0, t = 0;
    bool pending = false;
    Redirection current;
    std::size_t targetStart = 0;
    auto finish = [&]() {
        if (!pending)
            return false;
        pending = false;
        const std::size_t end = t < text.size() ? t : text.size();
        const std::size_t start = targetStart < end ? targetStart : end;
        current.target = Text(text.data() + start, end - start);
        current.atEnd = current.target.empty() && i >= raw.size();
        return visit(current);
    };
    while (i < raw.size()) {
        const char c = raw[i];
        if (!literal && c == '\\') {
            if (i + 1 < raw.size()) {
                t += raw[i + 1] == '\n' ? 0 : 1;
                i += 2;
            } else {
                t += 1;
                i += 1;
            }
            continue;
        }
        if (!literal && c == '\'') {
            const std::size_t close = raw.find('\'', i + 1);
            const std::size_t end = close == Text::npos ? raw.size() : close;
            t += end - i - 1;
            i = close == Text::npos ? raw.size() : close + 1;
            continue;
        }
        if (!literal && c == '"') {
            ++i;
            while (i < raw.size() && raw[i] != '"') {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    const char e = raw[i + 1];
                    t += e == '\n' ? 0 : (e == '"' || e == '$' || e == '\\' || e == '`') ? 1 : 2;
                    i += 2;
                } else {
                    ++t;
                    ++i;
                }
            }
            ++i;
            continue;
        }
        if (c == '>' || c == '<' || c == '&') {
            if (finish())
                return true;
        }
        if (c == '>') {
            ++i;
            ++t;
            current = Redirection{};
            if (i < raw.size() && (raw[i] == '>' || raw[i] == '|')) {
                ++i;
                ++t;
            }
            if (i < raw.size() && raw[i] == '&') {
                current.duplicate = true;
                ++i;
                ++t;
            }
            pending = true;
            targetStart = t;
            continue;
        }
        ++i;
        ++t;
    }
    return finish();
}

// The first finding among a word's redirections whose target is in the word itself.
ReviewVerdict attachedRedirections(const ReviewWord& word, const ReviewContext& context) {
    ReviewVerdict found;
    forEachRedirection(word, [&](const Redirection& r) {
        if (r.target.empty() || (r.duplicate && duplicatesDescriptor(r.target)))
            return false;
        found = targetVerdict(r.target, context);
        return bool(found);
    });
    return found;
}

// A word that ends with an operator takes the next word as its target.
ReviewVerdict bareRedirection(const ReviewWord& word, Text next, const ReviewContext& context) {
    bool bare = false, duplicate = false;
    forEachRedirection(word, [&](const Redirection& r) {
        bare = r.atEnd;
        duplicate = r.duplicate;
        return false;
    });
    if (!bare || (duplicate && duplicatesDescriptor(next)))
        return {};
    return targetVerdict(next, context);
}

ReviewVerdict wordChecks(Words words, const ReviewContext& context) {
    for (std::size_t i = 0; i < words.count; ++i) {
        const ReviewWord& w = words[i];
        const Text t = w.text;
        if (t == "PELKO" || startsWith(t, "PELKO=") || startsWith(t, "PELKO+=") ||
            startsWith(t, "PELKO["))
            return verdictOf(reasons::kRedefinesClient);
        if (isClientVariable(t) && !w.raw.empty() && !isAgentClientReference(w.raw))
            return verdictOf(reasons::kRedefinesClient);
        if (w.quote != '\'' && (contains(t, '`') || t.find("$(") != Text::npos))
            return verdictOf(reasons::kUnreadable);
        if (setsProgramVariable(t))
            return verdictOf(reasons::kUnreadable);
        if (const ReviewVerdict verdict = attachedRedirections(w, context))
            return verdict;
    }
    for (std::size_t i = 0; i + 1 < words.count; ++i) {
        if (const ReviewVerdict verdict = bareRedirection(words[i], words[i + 1].text, context))
            return verdict;
    }
    return {};
}

// Builtins that give a shell variable a value named among their words.
constexpr Text kVariableSetters[] = {"export",   "declare", "typeset", "local",
                                     "readonly", "read",    "mapfile", "readarray",
                                     "printf",   "getopts", "unset",   "let"};

// Whether a word names the variable `name` or gives it a value ("NAME", "NAME=x", "NAME+=x").
bool namesVariable(Text text, Text name) {
    if (!startsWith(text, name))
        return false;
    const Text rest = tail(text, name.size());
    return rest.empty() || rest[0] == '=' || startsWith(rest, "+=");
}

// The shell variables the review follows, set for the rest of the line (and the lines after).
void noteVariables(Words words, ReviewContext& context) {
    for (std::size_t i = 0; i < words.count; ++i) {
        context.cdpathSet = context.cdpathSet || namesVariable(words[i].text, "CDPATH");
        context.pwdChanged = context.pwdChanged || namesVariable(words[i].text, "PWD");
    }
}

// The directory after something the review cannot follow (a sourced script) is not known.
void directoryUnknown(ReviewContext& context) {
    context.currentDirectory = {};
    context.outsideDirectory = true;
    context.cdpathSet = true;
    context.pwdChanged = true;
    if (context.directoryStore != nullptr && context.history != nullptr)
        directoryHistoryUnknown(*context.history);
}

// A directory as the history keeps it: unknown, the project root, or a text anywhere.
struct DirectoryValue {
    bool outside = true;
    Text text;
};

DirectoryValue currentValue(const ReviewContext& context) {
    if (context.outsideDirectory)
        return {};
    return {false, context.currentDirectory};
}

DirectoryValue valueOf(const DirectoryHistory& history, const DirectoryMark& mark) {
    if (mark.outside)
        return {};
    return {false, Text(history.pool + mark.at, mark.length)};
}

// The history made anew from values that may point into its own pool.
void rebuildHistory(DirectoryHistory& history, bool previousSet, DirectoryValue previous,
                    const DirectoryValue* stack, std::size_t depth) {
    DirectoryHistory made;
    made.changed = true;
    const auto put = [&made](DirectoryValue value, DirectoryMark& mark) {
        mark = DirectoryMark{value.outside, made.used, 0};
        if (value.outside || value.text.empty())
            return;
        if (value.text.size() > kDirectoryPoolMax - made.used) {
            mark.outside = true;
            return;
        }
        std::memcpy(made.pool + made.used, value.text.data(), value.text.size());
        mark.length = static_cast<std::uint16_t>(value.text.size());
        made.used = static_cast<std::uint16_t>(made.used + value.text.size());
    };
    made.previousSet = previousSet;
    put(previousSet ? previous : DirectoryValue{}, made.previous);
    // Past the kept depth the oldest entries go, and the stack below is unknown.
    const std::size_t from = depth > kDirectoryStackMax ? depth - kDirectoryStackMax : 0;
    for (std::size_t i = from; i < depth; ++i)
        put(stack[i], made.stack[made.depth++]);
    history = made;
}

// The directory the later commands of the line run in becomes `value`, copied to the line's
// store so that it outlives the history it came from.
void enterValue(DirectoryValue value, ReviewContext& context) {
    context.currentDirectory = {};
    context.outsideDirectory = value.outside;
    if (value.outside || value.text.empty())
        return;
    std::memcpy(context.directoryStore->bytes, value.text.data(), value.text.size());
    context.currentDirectory = Text(context.directoryStore->bytes, value.text.size());
    context.pwdChanged = false;
}

// `cd -`, `popd` and `dirs`, and what `cd` and `pushd` keep to go back to; false when the
// command changes the directory as a plain `cd` (which then runs). A copy for a nested analysis
// does not follow them: there the directory becomes unknown.
bool followDirectoryHistory(Text name, Words args, ReviewContext& context) {
    DirectoryHistory* history = context.directoryStore != nullptr ? context.history : nullptr;
    const DirectoryValue here = currentValue(context);
    if (name == "dirs") {
        if (history != nullptr && args.count > 0)
            rebuildHistory(*history, history->previousSet, valueOf(*history, history->previous),
                           nullptr, 0);
        return true;
    }
    DirectoryValue stack[kDirectoryStackMax + 1];
    std::size_t depth = 0;
    if (history != nullptr) {
        for (; depth < history->depth; ++depth)
            stack[depth] = valueOf(*history, history->stack[depth]);
    }
    const bool bare = args.count == 0;
    const bool dash = args.count == 1 && args[0].text == "-";
    if (name == "popd" || (name == "cd" && dash)) {
        DirectoryValue next;
        if (history != nullptr && name == "popd" && bare && depth > 0)
            next = stack[--depth];
        else if (history != nullptr && name == "cd" && history->previousSet)
            next = valueOf(*history, history->previous);
        // The value is copied before the history is made anew over its pool.
        char kept[kDirectoryMax];
        const std::size_t length = next.outside ? 0 : next.text.size();
        if (length > 0)
            std::memcpy(kept, next.text.data(), length);
        if (history != nullptr && (bare || dash))
            rebuildHistory(*history, true, here, stack, depth);
        else if (history != nullptr)
            directoryHistoryUnknown(*history);
        if (next.outside || !(bare || dash)) {
            context.currentDirectory = {};
            context.outsideDirectory = true;
        } else {
            enterValue({false, Text(kept, length)}, context);
        }
        return true;
    }
    if (history != nullptr) {
        // `cd` and `pushd` to a directory: the one left is the previous, and `pushd` stacks it.
        bool named = false;
        for (std::size_t i = 0; i < args.count; ++i)
            named = named || isOperand(args[i].text);
        if (name == "pushd" && (!named || startsWith(args[args.count - 1].text, "+") ||
                                startsWith(args[args.count - 1].text, "-"))) {
            directoryHistoryUnknown(*history);
        } else {
            if (name == "pushd")
                stack[depth++] = here;
            rebuildHistory(*history, true, here, stack, depth);
        }
    }
    return false;
}

// `cd` and `pushd`: the directory the later commands of the line run in.
void changeDirectory(Words before, Words args, ReviewContext& context) {
    std::size_t operands = 0;
    const ReviewWord* first = nullptr;
    for (std::size_t i = 0; i < args.count; ++i) {
        if (!isOperand(args[i].text))
            continue;
        if (operands++ == 0)
            first = &args[i];
    }
    const Text target = first ? first->text : Text("~");
    const Text previous = context.currentDirectory;
    bool cdpath = false;
    for (std::size_t i = 0; i < before.count; ++i)
        cdpath = cdpath || startsWith(before[i].text, "CDPATH=");
    // A relative name is looked up in CDPATH once it has a value.
    cdpath = cdpath || (context.cdpathSet && target[0] != '/');
    context.currentDirectory = {};
    if (cdpath || startsWith(target, "+") || operands >= 2) {
        context.outsideDirectory = true;
        return;
    }
    // A relative name is judged from the directory the shell was in.
    ReviewContext from = context;
    from.currentDirectory = previous;
    if (isOutsideProject(from, target)) {
        context.outsideDirectory = true;
    } else if (operands == 1 && target[0] == '/' && first->raw == first->text &&
               !hasExpansion(*first)) {
        // The raw span is the line's own bytes, which outlive the word list. An absolute
        // directory is known wherever the shell was before, and `cd` sets PWD to it.
        context.currentDirectory = first->raw;
        context.outsideDirectory = false;
        context.pwdChanged = false;
    } else if (operands == 1 && first->raw == first->text && !hasExpansion(*first) &&
               context.directoryStore != nullptr) {
        // A relative name continues the directory before (or the project root).
        Text base = previous;
        for (std::size_t i = 0; base.empty() && i < context.rootCount; ++i)
            base = context.roots[i];
        PathComponents components;
        char joined[kDirectoryMax];
        std::size_t length = 0;
        if (base.empty() || !normalizePath(base, target, components))
            return;
        for (std::size_t i = 0; i < components.count; ++i) {
            const Text part = components.parts[i];
            if (part.size() + 1 > kDirectoryMax - length)
                return;
            joined[length++] = '/';
            std::memcpy(joined + length, part.data(), part.size());
            length += part.size();
        }
        if (length == 0)
            joined[length++] = '/';
        std::memcpy(context.directoryStore->bytes, joined, length);
        context.currentDirectory = Text(context.directoryStore->bytes, length);
        context.pwdChanged = false;
    }
}

bool isShell(Text name) {
    return isOneOf(name, kShells);
}
bool isInterpreter(Text name) {
    return isOneOf(name, kInterpreters);
}

// Whether a find searches anywhere outside the project (or follows links out of it): its start
// paths are the words before its first expression.
bool findStartsOutside(Words args, const ReviewContext& context) {
    std::size_t i = 0;
    for (; i < args.count; ++i) {
        const Text w = args[i].text;
        if (w == "-L" || w == "-follow")
            return true;
        if (w == "-H" || w == "-P" || startsWith(w, "-O"))
            continue;
        if (w == "-D") {
            ++i;
            continue;
        }
        break;
    }
    for (; i < args.count; ++i) {
        const Text w = args[i].text;
        if (w.empty() || w[0] == '-' || w == "(" || w == "!")
            break;
        if (isOutsideProject(context, w))
            return true;
    }
    for (; i < args.count; ++i) {
        if (args[i].text == "-follow")
            return true;
    }
    return false;
}

// A found file stands where find searched: outside the project when it searched outside.
constexpr Text kFoundOutside = "~";

ReviewVerdict nestedVerdict(Text name, Words args, const ReviewContext& context, int depth) {
    Words search = args;
    const bool foundOutside = name == "find" && findStartsOutside(args, context);
    for (;;) {
        const NestedCommand nested = nestedCommand(name, search);
        if (!nested.found)
            return {};
        ReviewContext copy = context;
        copy.directoryStore = nullptr;
        ReviewVerdict verdict;
        ReviewWord placed[kMaxWords];
        Words command = nested.nested;
        if (foundOutside) {
            for (std::size_t i = 0; i < command.count; ++i) {
                placed[i] = command[i];
                if (command[i].text.find("{}") != Text::npos)
                    placed[i] = ReviewWord{kFoundOutside, kFoundOutside, 0};
            }
            command = Words{placed, command.count};
        }
        if (command.count == 1 && command[0].quote != 0) {
            verdict = splitCommandLine(command[0].text, copy, depth + 1);
        } else {
            ReviewLineState fresh;
            fresh.underExecutor = true;
            verdict = classifySimpleCommand(command, copy, depth + 1, fresh);
        }
        if (verdict)
            return verdict;
        if (nested.rest.count == 0)
            return {};
        search = nested.rest;
    }
}

} // namespace

void directoryHistoryUnknown(DirectoryHistory& history) {
    history.previousSet = false;
    history.previous = DirectoryMark{};
    history.depth = 0;
    history.used = 0;
    history.changed = true;
}

bool clientReferencesOnlyIn(Text line, std::size_t from) {
    for (std::size_t at = line.find("PELKO", from); at != Text::npos;
         at = line.find("PELKO", at + 1)) {
        const bool dollar = at >= 1 && line[at - 1] == '$';
        const bool braced = at >= 2 && line[at - 2] == '$' && line[at - 1] == '{';
        if (!dollar && !braced)
            return false;
    }
    return true;
}

ReviewVerdict classifySimpleCommand(Words words, ReviewContext& context, int depth,
                                    ReviewLineState& state) {
    if (depth > kMaxDepth)
        return verdictOf(reasons::kTooComplex);
    if (words.count == 1 && words[0].quote == 0 &&
        (words[0].text == "fi" || words[0].text == "done" || words[0].text == "esac"))
        return {};
    const ReviewVerdict pending = wordChecks(words, context);
    const UnwrapOutcome unwrapped = unwrapCommand(words);
    if (unwrapped.tooComplex)
        return pending ? pending : verdictOf(reasons::kTooComplex);
    if (unwrapped.hasInnerText)
        return verdictOf(reasons::kUnreadable);
    if (!unwrapped.hasCommand) {
        // Assignments alone set shell variables for the rest of the line.
        noteVariables(words, context);
        if (words.count > 0)
            state.otherCommandRan = true;
        return unwrapped.opaque ? verdictOf(reasons::kUnreadable) : pending;
    }
    const Words command = words.from(unwrapped.commandIndex);
    const ReviewWord& commandWord = command[0];
    const Words args = command.from(1);

    ReviewContext adjusted = context;
    if (unwrapped.hasChdir) {
        adjusted.outsideDirectory = context.outsideDirectory || unwrapped.chdirTarget.empty() ||
                                    isOutsideProject(context, unwrapped.chdirTarget);
    }

    if (isClientVariable(commandWord.text)) {
        if (pending)
            return pending;
        if (unwrapped.opaque || !context.clientReferencesOnly ||
            !isAgentClientReference(commandWord.raw) || !isAllowedAgentCall(args))
            return verdictOf(reasons::kUnreadable);
        state.agentClientCalled = true;
        return {};
    }

    state.otherCommandRan = true;
    Text name = commandWord.text;
    if (!name.empty() && name[0] == '\\')
        name.remove_prefix(1);
    name = lastComponent(name);

    if (pending)
        return pending;
    if (unwrapped.hasReplacement && usesToken(unwrapped.replacementToken, name, command))
        return verdictOf(reasons::kUnreadable);
    if (containsAny(commandWord.text, "$`") ||
        (commandWord.quote == 0 && startsWith(commandWord.text, "=")))
        return verdictOf(reasons::kUnreadable);
    if (name == "busybox" || unwrapped.opaque || isOneOf(name, kNeverReadable))
        return verdictOf(reasons::kUnreadable);
    if (unwrapped.hasChdir && containsAny(unwrapped.chdirTarget, "$`"))
        return verdictOf(reasons::kUnreadable);
    for (std::size_t i = 0; i < args.count; ++i) {
        if (expansionVerdict(args[i], name, adjusted))
            return verdictOf(reasons::kUnreadable);
    }

    const bool previousDownloader = state.previousWasDownloader;
    const bool fromPipe = state.inputFromPipe;
    const bool previousSubstitution = state.previousFeedsSubstitution;
    const bool downloader = name == "curl" || name == "wget";
    const bool shell = isShell(name);
    const bool interpreter = isInterpreter(name);
    const ReviewWord& lastWord = command[command.count - 1];
    state.previousWasDownloader = downloader;
    state.previousFeedsSubstitution = (shell || interpreter) && isBareOperator(lastWord);
    if (previousSubstitution)
        return verdictOf(downloader ? reasons::kDownloadedScript : reasons::kUnreadable);
    if ((shell || interpreter) && fromPipe && previousDownloader) {
        bool scriptNamed = false;
        for (std::size_t i = 0; i < args.count; ++i)
            scriptNamed = scriptNamed || isOperand(args[i].text);
        if (!scriptNamed)
            return verdictOf(reasons::kDownloadedScript);
    }

    if (name == "sudo" || name == "doas" || name == "pkexec")
        return verdictOf(reasons::kAdministrator);
    if (hasInlineCode(name, args) || runsProgramText(name, args))
        return verdictOf(reasons::kUnreadable);
    if (interpreter) {
        if (state.underExecutor || unwrapped.underXargs || shellReadsStandardInput(args, false))
            return verdictOf(reasons::kUnreadable);
    }
    if (shell) {
        for (std::size_t i = 0; i < args.count; ++i) {
            if (clusterHas(args[i].text, 'c'))
                return verdictOf(reasons::kUnreadable);
        }
        if (state.underExecutor || unwrapped.underXargs)
            return verdictOf(reasons::kUnreadable);
        if (isBareOperator(lastWord))
            return {};
        return shellReadsStandardInput(args, fromPipe) ? verdictOf(reasons::kUnreadable)
                                                       : ReviewVerdict{};
    }
    if (name == "source" || name == ".") {
        if (args.count == 0 || (args.count == 1 && args[0].text == "--"))
            return verdictOf(reasons::kUnreadable);
        const Words sourced = args[0].text == "--" ? args.from(1) : args;
        if (hasInputRedirection(sourced) || namesStandardInput(sourced[0].text) ||
            isBareOperator(sourced[sourced.count - 1]))
            return verdictOf(reasons::kUnreadable);
        // The script runs in this shell: where it leaves the directory is not known.
        directoryUnknown(context);
    }
    if (isOneOf(name, kVariableSetters))
        noteVariables(args, context);
    if (name == "cd" || name == "pushd") {
        if (!followDirectoryHistory(name, args, context))
            changeDirectory(words.first(unwrapped.commandIndex), args, context);
        return {};
    }
    if (const ReviewVerdict verdict = nestedVerdict(name, args, adjusted, depth))
        return verdict;
    if (name == "popd" || name == "dirs") {
        followDirectoryHistory(name, args, context);
        return {};
    }
    if (const ReviewVerdict verdict =
            reviewFileRules(name, args, adjusted, unwrapped.underXargs,
                            unwrapped.underXargs && !unwrapped.hasReplacement))
        return verdict;
    return reviewToolRules(name, args, adjusted);
}

ReviewVerdict splitWithState(Text text, ReviewContext& context, int depth, ReviewLineState& state,
                             bool classify) {
    if (depth > kMaxDepth || text.size() > kMaxLine)
        return verdictOf(reasons::kTooComplex);
    WordStore store;
    ReviewWord words[kMaxWords];
    std::size_t count = 0;
    // How the shell reads the text up to `scanned`: the lines of a here-document's body are
    // text, so they are judged (they may feed a shell) but change nothing for the lines after.
    ShellScan scan;
    std::size_t scanned = 0;
    bool bodyLine = false;
    bool literal = false;
    auto classified = [&]() {
        ReviewVerdict verdict;
        if (classify && bodyLine) {
            ReviewContext copy = context;
            copy.directoryStore = nullptr;
            ReviewLineState copied = state;
            verdict = classifyExpanded(Words{words, count}, copy, depth, copied);
        } else if (classify) {
            verdict = classifyExpanded(Words{words, count}, context, depth, state);
        }
        if (verdict && store.holds(verdict.subject))
            verdict.subject = {};
        count = 0;
        store.used = 0;
        return verdict;
    };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (!literal && c == '\\' && i + 1 < n && text[i + 1] == '\n') {
            i += 2;
            continue;
        }
        if (isSeparator(text, i)) {
            if (const ReviewVerdict verdict = classified())
                return verdict;
            if (c == '\n') {
                while (scanned <= i)
                    scanShellByte(text, scanned++, scan);
                if (scan.overflow)
                    return verdictOf(reasons::kTooComplex);
                bodyLine = literal = scan.inBody;
            }
            bool pipe = false;
            if (c == '|' && i + 1 < n && text[i + 1] == '|') {
                i += 2;
            } else if (c == '|' && i + 1 < n && text[i + 1] == '&') {
                pipe = true;
                i += 2;
            } else {
                pipe = c == '|';
                ++i;
            }
            state.inputFromPipe = pipe;
            continue;
        }
        if (count == kMaxWords)
            return verdictOf(reasons::kTooComplex);
        // A comment runs to the line's end; its words are still judged, for a shell that does
        // not read comments on its command line, but its quotes are text.
        if (c == '#')
            literal = true;
        switch (readWord(text, i, store, words[count], literal)) {
        case WordEnd::tooComplex:
            return verdictOf(reasons::kTooComplex);
        case WordEnd::substitution:
            return verdictOf(reasons::kUnreadable);
        case WordEnd::ok:
            ++count;
            break;
        }
    }
    return classified();
}

ReviewVerdict splitCommandLine(Text text, ReviewContext& context, int depth) {
    if (depth > kMaxDepth)
        return verdictOf(reasons::kTooComplex);
    if (depth == 0)
        context.clientReferencesOnly = clientReferencesOnlyIn(text, 0);
    ReviewLineState state;
    if (const ReviewVerdict verdict = splitWithState(text, context, depth, state))
        return verdict;
    return endOfSplit(state);
}

} // namespace pelko::native::review

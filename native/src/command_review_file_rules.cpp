// The first rules asked about a command: deleting, erasing or overwriting files, changing
// permissions, and writing into places outside the project.
#include "command_review_internal.h"

namespace pelko::native::review {

namespace {

using namespace reasons;

// Directories a build makes again, which a recursive delete may remove unreviewed.
constexpr Text kBuildOutputs[] = {
    "node_modules", "dist",   "build",         ".build",      "target",
    "DerivedData",  ".next",  "coverage",      "__pycache__", "out",
    ".cache",       ".turbo", ".pytest_cache", ".gradle",     ".parcel-cache",
    ".svelte-kit",  ".nuxt",  ".mypy_cache",   ".ruff_cache",
};

// This list leaves out "shred", which reviewFileRules answers with its own erasing verdict; after
// a find executor the same program counts as deleting found files, so it appears in the list
// below.
constexpr Text kRemovers[] = {"rm", "rmdir", "unlink"};
constexpr Text kFindRemovers[] = {"rm", "rmdir", "unlink", "shred"};
constexpr Text kFindExecutors[] = {"-exec", "-execdir", "-ok", "-okdir"};
constexpr Text kCopiers[] = {"cp", "install", "ln"};
constexpr Text kFileWriters[] = {"tee", "touch", "truncate"};
constexpr Text kPermissionTools[] = {"chmod", "chown", "chgrp"};

// A lone "/" is kept, so the root does not turn into an empty text. "dist//" becomes "dist"; with
// the slashes left on, lastComponent would return an empty text that matches no build directory.
Text withoutTrailingSlashes(Text text) {
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// A recursive delete of an operand inside the project is let through only for build output.
bool recursiveDeleteAccepted(Text operand) {
    if (operand.empty() || operand[0] == '/' || containsAny(operand, "*?["))
        return false;
    const Text trimmed = withoutTrailingSlashes(operand);
    // The test looks for the two bytes anywhere, so "a..b/dist" is refused along with "../dist".
    if (trimmed.size() >= 2 && containsDoubleDot(trimmed))
        return false;
    // Only the last component counts: "packages/app/node_modules/" is accepted, while "dist/old"
    // is not, because "old" is not in the list.
    return isOneOf(lastComponent(trimmed), kBuildOutputs);
}

// Under xargs the operands come from input the review cannot read, so the answer is given before
// the arguments are looked at. Otherwise the words are read twice, first for the recursive option
// and then for the operands, and the first operand that fails decides the verdict and becomes its
// subject.
ReviewVerdict removeRule(Words args, const ReviewContext& context, bool underXargs) {
    if (underXargs)
        return verdictOf(kDeletesFound);
    bool recursive = false;
    // The option is looked for in every word before an operand is judged, because it may follow
    // them, as in "rm src -r". This pass does not stop at "--", so a file named "-r" after it also
    // makes the delete count as recursive.
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        recursive =
            recursive || clusterHas(word, 'r') || clusterHas(word, 'R') || word == "--recursive";
    }
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        // Before "--" a leading dash marks an option; after it the same word is an operand and is
        // judged as a path.
        if (!optionsEnded && !word.empty() && word[0] == '-')
            continue;
        const bool outside = isOutsideProject(context, word);
        // An absolute scratch path that counts as inside is passed here even for a recursive
        // delete; recursiveDeleteAccepted would refuse it for its leading slash.
        if (!word.empty() && word[0] == '/' && isScratchLocation(word) && !outside)
            continue;
        if (outside)
            return verdictOf(kDeletesOutside, word);
        // In "rm -r dist src" the word "dist" passes as build output and "src" gives the verdict.
        // Without a recursive option, both pass once they are judged inside.
        if (recursive && !recursiveDeleteAccepted(word))
            return verdictOf(kDeletesRecursively, word);
    }
    return {};
}

// Each of these find actions takes the file it writes as the next word.
constexpr Text kFindWriters[] = {"-fprint", "-fprint0", "-fprintf", "-fls"};

// The program an -exec clause runs, its wrappers set aside.
Text executedProgram(Words clause) {
    // The clause ends at ";" or "+". The comparison uses the text after backslash removal, so the
    // usual "\;" arrives here as ";".
    std::size_t end = 0;
    while (end < clause.count && clause[end].text != ";" && clause[end].text != "+")
        ++end;
    const Words command = clause.first(end);
    const UnwrapOutcome unwrapped = unwrapCommand(command);
    // The empty name returned here matches no entry in the remover list.
    if (!unwrapped.hasCommand)
        return {};
    // A leading backslash and the directories are dropped, so "\rm" and "/bin/rm" both give "rm".
    Text name = command[unwrapped.commandIndex].text;
    if (!name.empty() && name[0] == '\\')
        name.remove_prefix(1);
    return lastComponent(name);
}

ReviewVerdict findRule(Words args, const ReviewContext& context) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (word == "-delete")
            return verdictOf(kDeletesFound);
        // The word right after the executor is tested first, then the program left once wrappers
        // are removed, so a remover is found whether it is run directly or through a wrapper.
        if (isOneOf(word, kFindExecutors) && i + 1 < args.count &&
            (isOneOf(lastComponent(args[i + 1].text), kFindRemovers) ||
             isOneOf(executedProgram(args.from(i + 1)), kFindRemovers)))
            return verdictOf(kDeletesFound);
        if (isOneOf(word, kFindWriters) && i + 1 < args.count &&
            isOutsideProject(context, args[i + 1].text))
            return verdictOf(kWritesOutside);
    }
    return {};
}

// Words that begin with "-" are passed over as options, and empty words are skipped. The value of
// an option given as a word of its own is judged like an operand.
bool anyOperandOutside(Words args, const ReviewContext& context) {
    for (std::size_t i = 0; i < args.count; ++i) {
        if (isOperand(args[i].text) && isOutsideProject(context, args[i].text))
            return true;
    }
    return false;
}

// The last operand, or none.
const ReviewWord* lastOperand(Words args) {
    // The index runs one above the word it reads, because an unsigned counter cannot go below zero
    // to end the loop. The result points into the caller's words and is valid only as long as they
    // are.
    for (std::size_t i = args.count; i > 0; --i) {
        if (isOperand(args[i - 1].text))
            return &args[i - 1];
    }
    return nullptr;
}

// A directory named by option is judged as soon as it is met, then the last operand is judged as
// the destination. For "ln" the sources matter too, since a later write through the link lands on
// what it points to.
ReviewVerdict copyRule(Text name, Words args, const ReviewContext& context, bool inputAppended) {
    constexpr Text kTargetOption = "--target-directory=";
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        Text directory;
        bool named = false;
        if (startsWith(word, kTargetOption)) {
            directory = tail(word, kTargetOption.size());
            named = true;
        } else if ((word == "-t" || word == "--target-directory") && i + 1 < args.count) {
            directory = args[i + 1].text;
            named = true;
        }
        if (named && isOutsideProject(context, directory))
            return verdictOf(kWritesOutside);
        // With a target directory, the words xargs appends are sources.
        if (named && inputAppended)
            args = args.first(args.count - 1);
    }
    const ReviewWord* destination = lastOperand(args);
    if (destination != nullptr && isOutsideProject(context, destination->text))
        return verdictOf(kWritesOutside);
    if (name == "ln" && linkWritesOutside(args, destination ? destination->text : Text{}, context))
        return verdictOf(kWritesOutside);
    return {};
}

// The words are judged in order, and the first one that is a recursive option or an outside path
// decides which reason is given.
ReviewVerdict permissionRule(Words args, const ReviewContext& context) {
    bool modeSeen = false;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (clusterHas(word, 'R') || word == "--recursive")
            return verdictOf(kPermissionsRecursive);
        if (word.empty() || word[0] == '-')
            continue;
        // The first operand is taken as the mode or owner, not as a file: in "chmod 644 a.txt" the
        // word "644" is skipped and "a.txt" is judged.
        if (!modeSeen) {
            modeSeen = true;
            continue;
        }
        if (isOutsideProject(context, word))
            return verdictOf(kPermissionsOutside);
    }
    return {};
}

ReviewVerdict rawWriteRule(Words args, const ReviewContext& context) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        // dd names its output as "of=path", so the path starts after 3 bytes. An "if=" operand is
        // only read from and is ignored.
        if (startsWith(word, "of=") && isOutsideProject(context, tail(word, 3)))
            return verdictOf(kRawWrite);
    }
    return {};
}

// The directory a link is made in: what a relative symbolic link resolves against.
Text parentOf(Text destination) {
    // A trailing slash means the destination is itself the directory that receives the link.
    if (destination.empty() || destination.back() == '/')
        return destination;
    std::size_t end = destination.rfind('/');
    // Without a slash the link is made in the current directory. The empty result tells
    // linkWritesOutside to judge the source as written.
    if (end == Text::npos)
        return {};
    // Repeated slashes are dropped: for "a//b" the end moves from 2 to 1 and the result is "a".
    // For "/b" the end is 0, and the one byte "/" is returned so that the root is not mistaken for
    // no directory.
    while (end > 0 && destination[end - 1] == '/')
        --end;
    return end == 0 ? head(destination, 1) : head(destination, end);
}

} // namespace

namespace {

// sed reads its short options combined in one word, so "-Ei" and "-ni" edit in place as "-i"
// does; "e", "f" and "l" take the rest of the word as their value, so an "i" after them is not
// an option ("-es/i/x/" is a script).
bool sedClusterEditsInPlace(Text word) {
    if (!isShortCluster(word))
        return false;
    for (std::size_t k = 1; k < word.size(); ++k) {
        if (word[k] == 'i')
            return true;
        if (word[k] == 'e' || word[k] == 'f' || word[k] == 'l')
            return false;
    }
    return false;
}

// Reads the commands of one sed program. GNU sed reads the whole program before it runs any of
// it, so a program it refuses does nothing; where this reader cannot follow, it stops.
class SedReader {
  public:
    // The effects are shared by reference, so several programs of one command add to the same
    // record. The file names stored there are slices of the script, whose bytes must outlive them.
    SedReader(Text script, SedEffects& effects) : s_(script), effects_(effects) {}

    // Each round reads one command: an optional address, an optional second one after a comma, any
    // "!", then the command letter. In "1,5w out" the addresses take "1" and "5", "w" is the
    // letter and "out" the file. Effects recorded before an early stop are kept.
    void read() {
        while (skipGaps()) {
            // A closing brace needs no command after it. An opening one is accepted as a command
            // without arguments, so the commands of a block are read as if they stood outside it.
            if (at('#') || at('}')) {
                if (at('#'))
                    toLineEnd();
                else
                    ++i_;
                continue;
            }
            // No address at all also gives true, with the position unmoved; false means a pattern
            // that does not end.
            if (!address())
                return;
            skipBlanks();
            if (at(',')) {
                ++i_;
                skipBlanks();
                // The second address may be a count, as in "/x/,+3" or "2,~4", which address()
                // does not read.
                if (at('+') || at('~')) {
                    ++i_;
                    digits();
                } else if (!address()) {
                    return;
                }
            }
            skipBlanks();
            while (at('!')) {
                ++i_;
                skipBlanks();
            }
            // The position moves past the letter before command() runs, so each case there starts
            // at the first byte of its argument.
            if (i_ >= s_.size() || !command(s_[i_++]))
                return;
        }
    }

  private:
    // Testing the bound here lets callers ask about a byte at or past the end. A backslash as the
    // last byte can leave the position one past the size, so bounds are compared with "<" or ">=",
    // not for equality.
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void skipBlanks() {
        while (at(' ') || at('\t'))
            ++i_;
    }
    bool skipGaps() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == ';'))
            ++i_;
        return i_ < s_.size();
    }
    void digits() {
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_;
    }
    void toLineEnd() {
        while (i_ < s_.size() && s_[i_] != '\n')
            ++i_;
    }
    // Up to, not including, the next ";" or line feed.
    void toCommandEnd() {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != ';')
            ++i_;
    }
    // A file name runs to the line's end.
    Text fileName() {
        // A ";" belongs to the name: "w out;p" writes to "out;p", and no "p" command follows.
        skipBlanks();
        const std::size_t start = i_;
        toLineEnd();
        return Text(s_.data() + start, i_ - start);
    }
    void wrote(Text file) {
        // The record holds 8 names. A ninth only sets the flag, which reviewFileRules answers as a
        // write outside because the name is lost.
        if (effects_.writeCount < sizeof effects_.writes / sizeof effects_.writes[0])
            effects_.writes[effects_.writeCount++] = file;
        else
            effects_.moreWrites = true;
    }
    // A regular expression or replacement up to `delimiter`; false when it does not end.
    bool delimited(char delimiter) {
        // The position starts after the opening delimiter and ends after the closing one, so a
        // second call reads the next part.
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\\') {
                // The escaped byte is skipped with its backslash, so in "s/a\/b/c/" the slash
                // after "a" does not end the pattern and an escaped line feed is passed over.
                i_ += 2;
            } else if (c == delimiter) {
                ++i_;
                return true;
            } else if (c == '\n') {
                return false;
            } else if (c == '[') {
                // A bracket list is stepped over as a whole, and a delimiter inside it does not
                // end the text. A "]" directly after "[" or "[^" is taken as a member, not as the
                // end of the list.
                ++i_;
                if (at('^'))
                    ++i_;
                if (at(']'))
                    ++i_;
                while (i_ < s_.size() && s_[i_] != ']' && s_[i_] != '\n')
                    ++i_;
                if (!at(']'))
                    return false;
                ++i_;
            } else {
                ++i_;
            }
        }
        return false;
    }
    bool address() {
        if (i_ >= s_.size())
            return true;
        const char c = s_[i_];
        if (c >= '0' && c <= '9') {
            digits();
            // This is the "first~step" form, such as "0~3".
            if (at('~')) {
                ++i_;
                digits();
            }
            return true;
        }
        if (c == '$') {
            ++i_;
            return true;
        }
        if (c == '/' || c == '\\') {
            ++i_;
            char delimiter = '/';
            // A backslash lets the next byte serve as the delimiter, as in "\,a/b,".
            if (c == '\\') {
                if (i_ >= s_.size())
                    return false;
                delimiter = s_[i_++];
            }
            if (!delimited(delimiter))
                return false;
            while (at('I') || at('M'))
                ++i_;
        }
        return true;
    }
    bool command(char c) {
        switch (c) {
        case '{':
        case '}':
        case '=':
        case 'd':
        case 'D':
        case 'F':
        case 'g':
        case 'G':
        case 'h':
        case 'H':
        case 'n':
        case 'N':
        case 'p':
        case 'P':
        case 'x':
        case 'z':
            return true;
        case 's':
            return substitute();
        case 'y': {
            if (i_ >= s_.size())
                return false;
            const char delimiter = s_[i_++];
            // The two parts share the middle delimiter, so they must be read in this order, and
            // the second only if the first has ended.
            return delimited(delimiter) && delimited(delimiter);
        }
        case 'w':
        case 'W':
            wrote(fileName());
            return true;
        case 'e':
            effects_.runs = true;
            toLineEnd();
            return true;
        // These commands only read a file. Its name is stepped over so that its letters are not
        // taken for commands.
        case 'r':
        case 'R':
            toLineEnd();
            return true;
        // The text must be passed over, or a line such as "w x" in it would be read as a write. In
        // "a\", line feed, "text", the backslash takes the line feed with it and the skip ends
        // after "text".
        case 'a':
        case 'i':
        case 'c':
            // Text to the line's end; a backslash before the line feed goes on.
            while (i_ < s_.size() && s_[i_] != '\n')
                i_ += s_[i_] == '\\' ? 2 : 1;
            return true;
        case ':':
        // A label or branch argument ends at ";" here, unlike a file name, so the next command on
        // the line is still read.
        case 'b':
        case 't':
        case 'T':
        case 'v':
            toCommandEnd();
            return true;
        case 'q':
        case 'Q':
        case 'l':
        case 'L':
            skipBlanks();
            digits();
            return true;
        default:
            return false;
        }
    }
    bool substitute() {
        // A backslash or line feed cannot serve as the delimiter of "s".
        if (i_ >= s_.size() || s_[i_] == '\\' || s_[i_] == '\n')
            return false;
        const char delimiter = s_[i_++];
        if (!delimited(delimiter) || !delimited(delimiter))
            return false;
        // Flags are read until a byte that is not one, which is left for read(). In "s/a/b/gw out"
        // the "g" is passed and "w" takes the rest of the line as its file, so no flag can follow
        // it.
        while (i_ < s_.size()) {
            const char f = s_[i_];
            if (f == 'e') {
                effects_.runs = true;
            } else if (f == 'w') {
                ++i_;
                wrote(fileName());
                return true;
            } else if (!(f == 'g' || f == 'p' || f == 'i' || f == 'I' || f == 'm' || f == 'M' ||
                         (f >= '0' && f <= '9'))) {
                return true;
            }
            ++i_;
        }
        return true;
    }

    Text s_;
    SedEffects& effects_;
    // The position of the next unread byte.
    std::size_t i_ = 0;
};

} // namespace

// Each expression option is read as a program by a new reader. A script file is not opened; naming
// one only shows that the first operand is an input file and not the program.
SedEffects sedEffects(Words args) {
    SedEffects effects;
    bool given = false;
    const ReviewWord* firstOperand = nullptr;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        const bool hasNext = i + 1 < args.count;
        // The answer is a new empty record, so effects found in earlier expressions are dropped
        // too.
        if (word == "--sandbox")
            return SedEffects{}; // e, w and r are refused
        if (word == "--") {
            // The word after "--" is the first operand even if it begins with "-", unless an
            // operand came before.
            if (hasNext && firstOperand == nullptr)
                firstOperand = &args[i + 1];
            break;
        }
        if (startsWith(word, "--expression=")) {
            given = true;
            SedReader(tail(word, 13), effects).read();
        } else if (word == "--expression" && hasNext) {
            given = true;
            SedReader(args[++i].text, effects).read();
        } else if (startsWith(word, "--file")) {
            given = true;
            // The file name is stepped over so that it is not taken for the first operand.
            if (word == "--file")
                ++i;
        } else if (word == "--line-length") {
            ++i;
        } else if (isShortCluster(word)) {
            // Letters without a value are passed until the first that takes the rest of the word:
            // in "-ne" followed by "p", "n" is passed and "e" finds nothing left, so it reads "p"
            // as its program.
            for (std::size_t k = 1; k < word.size(); ++k) {
                const char letter = word[k];
                if (letter != 'e' && letter != 'f' && letter != 'l' && letter != 'i')
                    continue;
                Text value = tail(word, k + 1);
                // An "i" does not take the next word, because GNU sed accepts a backup suffix only
                // when it is attached, as in "-i.bak".
                if (value.empty() && letter != 'i' && hasNext)
                    value = args[++i].text;
                if (letter == 'e' || letter == 'f')
                    given = true;
                if (letter == 'e')
                    SedReader(value, effects).read();
                break;
            }
        } else if (isOperand(word) && firstOperand == nullptr) {
            firstOperand = &args[i];
        }
    }
    // Without an expression or script file, sed takes its first operand as the program.
    if (!given && firstOperand != nullptr)
        SedReader(firstOperand->text, effects).read();
    return effects;
}

// The prefix tests also cover an attached suffix, as in "-i.bak" or "--in-place=.bak". In perl
// mode an "i" anywhere in a short cluster counts, so "-pi" is found.
bool isInPlaceEdit(Words args, bool perlMode) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (startsWith(word, "-i") || startsWith(word, "--in-place"))
            return true;
        if (perlMode ? clusterHas(word, 'i') : sedClusterEditsInPlace(word))
            return true;
    }
    return false;
}

bool linkWritesOutside(Words args, Text destination, const ReviewContext& context) {
    bool symbolic = false;
    for (std::size_t i = 0; i < args.count; ++i)
        symbolic = symbolic || clusterHas(args[i].text, 's') || args[i].text == "--symbolic";
    const Text parent = parentOf(destination);
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text source = args[i].text;
        // The destination is recognised by its place in memory and not by its content, so a source
        // spelled the same is still judged. For this the destination must be a slice of one of
        // these words, as copyRule passes it.
        const bool isDestination = !destination.empty() && source.data() == destination.data() &&
                                   source.size() == destination.size();
        if (!isOperand(source) || isDestination)
            continue;
        // A relative symbolic link resolves from its own directory: for "ln -s ../../x sub/link"
        // the path judged is "sub/../../x". Sources that begin with "/", "~" or "$" are judged as
        // written, and so are those of hard links, which resolve from the working directory.
        if (symbolic && !parent.empty() && !containsAny(head(source, 1), "/~$")) {
            JoinBuffer buffer;
            Text joined;
            // A joined path that does not fit the buffer cannot be judged and counts as outside.
            if (!joinPath(parent, source, buffer, joined) || isOutsideProject(context, joined))
                return true;
        } else if (isOutsideProject(context, source)) {
            return true;
        }
    }
    return false;
}

// The words xargs appends stand for files the review cannot see: outside the project.
constexpr Text kUnknownFile = "~";

ReviewVerdict reviewFileRules(Text name, Words args, const ReviewContext& context, bool underXargs,
                              bool inputAppended) {
    // The array has room for the most words a command may have and one more. It is declared at
    // function level because the arguments point into it until the end. A verdict may still leave
    // the function, since its subject refers to the word's bytes and not to this array.
    ReviewWord withInput[kMaxWords + 1];
    if (inputAppended && args.count <= kMaxWords) {
        for (std::size_t i = 0; i < args.count; ++i)
            withInput[i] = args[i];
        withInput[args.count] = ReviewWord{kUnknownFile, kUnknownFile, 0};
        args = Words{withInput, args.count + 1};
    }
    if (name == "sed") {
        // A sed program writes files of its own with "w", edited in place or not.
        const SedEffects effects = sedEffects(args);
        if (effects.moreWrites)
            return verdictOf(kWritesOutside);
        for (std::size_t i = 0; i < effects.writeCount; ++i) {
            if (isOutsideProject(context, effects.writes[i]))
                return verdictOf(kWritesOutside);
        }
    }
    if (isOneOf(name, kRemovers)) {
        // A rule without a verdict falls through to the checks at the end instead of returning.
        if (const ReviewVerdict verdict = removeRule(args, context, underXargs))
            return verdict;
    } else if (name == "shred" || name == "wipefs" || startsWith(name, "mkfs")) {
        // These programs are reported whatever their operands are, so not even a file inside the
        // project is let through. The prefix covers names such as "mkfs.ext4".
        return verdictOf(kErases);
    } else if (name == "find") {
        if (const ReviewVerdict verdict = findRule(args, context))
            return verdict;
    } else if (name == "mv" || name == "mkdir") {
        // For "mv" the sources count as well as the destination, since moving a file removes it
        // from where it was.
        if (anyOperandOutside(args, context))
            return verdictOf(kWritesOutside);
    } else if (isOneOf(name, kCopiers)) {
        if (const ReviewVerdict verdict = copyRule(name, args, context, inputAppended))
            return verdict;
    } else if ((name == "sed" && isInPlaceEdit(args, false)) ||
               (name == "perl" && isInPlaceEdit(args, true)) || isOneOf(name, kFileWriters)) {
        if (anyOperandOutside(args, context))
            return verdictOf(kWritesOutside);
    } else if (isOneOf(name, kPermissionTools)) {
        if (const ReviewVerdict verdict = permissionRule(args, context))
            return verdict;
    } else if (name == "dd") {
        if (const ReviewVerdict verdict = rawWriteRule(args, context))
            return verdict;
    }
    // These two get the name and decide for themselves whether it concerns them, so they are asked
    // after every rule that gave no verdict.
    if (transferWritesOutside(name, args, context) || awkWritesOutside(name, args, context))
        return verdictOf(kWritesOutside);
    return {};
}

} // namespace pelko::native::review

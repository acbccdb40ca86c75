// The review's entries: typed input replayed like a line editor (control keys, escape sequences,
// bracketed paste), each submitted line passed through the gate and the splitter, and the first
// destructive finding composed into its reason and action phrase. A session's reviewer keeps the
// replay in a caller's block between inputs.
#include "caller_ranges.h"
#include "command_review_internal.h"
#include "json_input_internal.h"

#include <pelko/command_review.h>

namespace pelko::native::review {

namespace {

constexpr std::size_t kPhraseMin = PELKO_COMMAND_REVIEW_PHRASE_MIN;
constexpr std::uint64_t kReviewerMagic = magic_of("PLKCMDRV");

struct ReasonRow {
    Text reason;
    Text phrase;
};

constexpr ReasonRow kReasonTable[] = {
    {"Runs with administrator rights.", "run as admin"},
    {"Deletes files recursively.", "remove"},
    {"Deletes files outside the project.", "remove"},
    {"Deletes files found by a search.", "remove files"},
    {"Deletes a file outside the project.", "remove"},
    {"Writes outside the project.", "write outside project"},
    {"Grants write access outside the project.", "grant access"},
    {"Opens a directory outside the project.", "open folder"},
    {"Allows network access for a command.", "allow network"},
    {"Too complex to review.", "run command"},
    {"Runs a command the host cannot read.", "run command"},
    {"Runs a script downloaded from the internet.", "run downloaded script"},
    {"Erases a disk or file.", "erase"},
    {"Changes permissions recursively.", "change permissions"},
    {"Changes permissions outside the project.", "change permissions"},
    {"Writes raw data to a disk or file.", "write raw data"},
    {"Sends data over the network.", "send data"},
    {"Publishes a package.", "publish"},
    {"Deletes on GitHub.", "remove on GitHub"},
    {"Changes data through the GitHub API.", "change GitHub"},
    {"Runs commands on another machine.", "run remotely"},
    {"Changes or deletes database data.", "change database"},
    {"Changes or deletes infrastructure.", "change infrastructure"},
    {"Deletes a remote branch.", "remove branch"},
    {"Force-pushes to a remote.", "force push"},
    {"Pushes to a protected branch.", "push to"},
    {"Discards uncommitted changes.", "discard changes"},
    {"Deletes untracked files.", "remove untracked files"},
    {"Deletes stashed changes.", "remove stash"},
    {"Deletes a branch.", "remove branch"},
    {"Deletes a tag.", "remove tag"},
    {"Rewrites history.", "rewrite history"},
    {"Deletes a worktree with its changes.", "remove worktree"},
    {"Merges into a protected branch.", "merge into"},
    {"Redefines the Pelko agent client.", "redefine Pelko"},
    {"Reads outside the project.", "read outside project"},
};
static_assert(sizeof(kReasonTable) / sizeof(kReasonTable[0]) == 36);

enum class Mode : std::uint8_t { plain, afterEscape, inSequence, inPaste };

constexpr char kPasteStart[] = "200";
constexpr char kPasteEnd[] = "\x1b[201~";

// What the shell keeps from one submitted line to the next that the review follows: its working
// directory, and whether CDPATH or PWD were given values (which change what `cd` and "$PWD"
// mean).
struct ShellState {
    bool outside;
    bool cdpath;
    bool pwdChanged;
    std::uint16_t directoryLength;
    char directory[kDirectoryMax];
    // Where `cd -` and `popd` go back to.
    DirectoryHistory history;
};

// Where the text of the directory the judged part of a line left behind is.
enum class DirectoryAt : std::uint8_t { none, line, shell, joined };

// The replay of one terminal's typing. Offsets rather than pointers, so the record may be copied.
struct Replay {
    char line[kMaxLine];
    std::uint16_t length;
    bool unreadable;
    Mode mode;
    std::uint8_t params[8];
    std::uint8_t paramCount;
    std::uint8_t pasteMatched;
    // The bytes before `editFrom` were submitted after a backslash or inside a here-document, so
    // the shell read on; its editing keys no longer reach them.
    std::uint16_t editFrom;
    // The line's bytes before `judgedUpTo` ended at a line feed inside a paste and were judged
    // there; what their simple commands left behind carries into the rest of the line.
    std::uint16_t judgedUpTo;
    bool carriedClientReferences;
    bool carriedOutside;
    bool carriedCdpath;
    bool carriedPwdChanged;
    DirectoryAt carriedDirectory;
    std::uint16_t carriedDirectoryAt;
    std::uint16_t carriedDirectoryLength;
    ReviewLineState carriedState;
    // How the shell reads the line up to `scannedUpTo`, so a line feed inside quotes, after a
    // backslash or in a here-document's body (where the shell goes on reading) is not judged on
    // its own.
    std::uint16_t scannedUpTo;
    ShellScan scan;
    // The shell's state when the line began.
    ShellState shell;
    // The directory a relative `cd` of this line made.
    DirectoryStore joined;
    // The shell's history as this line's judged commands left it.
    DirectoryHistory lineHistory;
};

struct ReviewerBlock {
    BlockHeader header;
    Replay replay;
};
static_assert(sizeof(ReviewerBlock) <= PELKO_COMMAND_REVIEWER_SIZE);

Text shellDirectory(const Replay& r) {
    return Text(r.shell.directory, r.shell.directoryLength);
}

Text carriedDirectoryText(const Replay& r) {
    switch (r.carriedDirectory) {
    case DirectoryAt::none:
        return {};
    case DirectoryAt::line:
        return Text(r.line + r.carriedDirectoryAt, r.carriedDirectoryLength);
    case DirectoryAt::shell:
        return shellDirectory(r);
    case DirectoryAt::joined:
        return Text(r.joined.bytes, r.carriedDirectoryLength);
    }
    return {};
}

void carryFromShell(Replay& r) {
    r.lineHistory = r.shell.history;
    r.lineHistory.changed = false;
    r.carriedOutside = r.shell.outside;
    r.carriedCdpath = r.shell.cdpath;
    r.carriedPwdChanged = r.shell.pwdChanged;
    r.carriedDirectory = r.shell.directoryLength > 0 ? DirectoryAt::shell : DirectoryAt::none;
    r.carriedDirectoryAt = 0;
    r.carriedDirectoryLength = 0;
}

void clearJudgement(Replay& r) {
    r.judgedUpTo = 0;
    r.carriedClientReferences = true;
    carryFromShell(r);
    r.carriedState = ReviewLineState{};
    r.scannedUpTo = 0;
    r.scan = ShellScan{};
}

void clearLine(Replay& r) {
    r.length = 0;
    r.unreadable = false;
    r.editFrom = 0;
    clearJudgement(r);
}

void resetReplay(Replay& r) {
    directoryHistoryUnknown(r.shell.history);
    r.shell.outside = false;
    r.shell.cdpath = false;
    r.shell.pwdChanged = false;
    r.shell.directoryLength = 0;
    clearLine(r);
    r.mode = Mode::plain;
    r.paramCount = 0;
    r.pasteMatched = 0;
}

// The shell's state cannot be followed any more.
void shellUnknown(ShellState& shell) {
    directoryHistoryUnknown(shell.history);
    shell.outside = true;
    shell.cdpath = true;
    shell.pwdChanged = true;
    shell.directoryLength = 0;
}

// The judged part of a line is dropped or edited away: a shell that ran its line feeds (no
// bracketed paste) is where those lines left it, one that did not is where it was. Where the
// two differ, the directory cannot be told.
void keepWhatMayHaveRun(Replay& r) {
    if (r.judgedUpTo == 0)
        return;
    ShellState& shell = r.shell;
    const bool same =
        r.carriedOutside == shell.outside && carriedDirectoryText(r) == shellDirectory(r);
    shell.cdpath = shell.cdpath || r.carriedCdpath;
    shell.pwdChanged = shell.pwdChanged || r.carriedPwdChanged || !same;
    if (r.lineHistory.changed)
        directoryHistoryUnknown(shell.history);
    if (!same) {
        shell.outside = true;
        shell.directoryLength = 0;
    }
}

// The shell's state once a submitted line ran and its commands left `context` behind.
void keepShellState(Replay& r, const ReviewContext& context) {
    ShellState& shell = r.shell;
    shell.history = r.lineHistory;
    shell.outside = context.outsideDirectory;
    shell.cdpath = context.cdpathSet;
    shell.pwdChanged = context.pwdChanged;
    const Text cwd = context.currentDirectory;
    if (cwd.empty()) {
        shell.directoryLength = 0;
        return;
    }
    if (cwd.data() == shell.directory && cwd.size() == shell.directoryLength)
        return;
    const bool inLine = cwd.data() >= r.line && cwd.data() + cwd.size() <= r.line + kMaxLine;
    const bool joined = cwd.data() == r.joined.bytes;
    if (!(inLine || joined) || cwd.size() > kDirectoryMax) {
        shell.outside = true;
        shell.directoryLength = 0;
        return;
    }
    std::memcpy(shell.directory, cwd.data(), cwd.size());
    shell.directoryLength = static_cast<std::uint16_t>(cwd.size());
}

// After the line lost bytes at its end: what was judged or scanned of them no longer holds.
void lineShrank(Replay& r) {
    if (r.length < r.judgedUpTo) {
        keepWhatMayHaveRun(r);
        clearJudgement(r);
    } else if (r.length < r.scannedUpTo) {
        r.scannedUpTo = r.judgedUpTo;
        r.scan = ShellScan{};
    }
}

bool isContinuation(char c) {
    return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

bool isBlank(Text text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n')
            return false;
    }
    return true;
}

// History expansion: a "!" before any byte other than "=" and space.
bool expandsHistory(Text text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '!' && text[i + 1] != '=' && text[i + 1] != ' ')
            return true;
    }
    return false;
}

bool isWordGap(char c) {
    return c == '\t' || c == '\n' || c == ' ' || c == '&' || c == ';' || c == '|';
}

// History re-execution: a first word of "fc" or "r".
bool reexecutesHistory(Text text) {
    std::size_t i = 0;
    while (i < text.size() && isWordGap(text[i]))
        ++i;
    std::size_t end = i;
    while (end < text.size() && !isWordGap(text[end]))
        ++end;
    const Text first(text.data() + i, end - i);
    return first == "fc" || first == "r";
}

struct Reviewer {
    Replay& r;
    const Text* roots;
    bool judging;
    ReviewVerdict finding;
    // Whether a DEL inside a paste is kept as a byte, as a shell that asked for bracketed paste
    // reads it, rather than erasing the character before it, as one that did not.
    bool literalPasteDelete;
    // Set once a DEL came inside a paste, so the two readings may differ.
    bool pasteDeleted;

    Text lineText(std::size_t from = 0) const { return Text(r.line + from, r.length - from); }

    // Steps of the gate that read the bytes themselves rather than their commands.
    ReviewVerdict gate(Text text) const {
        if (r.unreadable || expandsHistory(text) || reexecutesHistory(text) ||
            !utf8_valid(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
            return verdictOf(reasons::kUnreadable);
        return {};
    }

    // Splits the line from `judgedUpTo` on with what the judged part left behind.
    ReviewVerdict splitRest(ReviewLineState& state, ReviewContext& context) const {
        context.roots = roots;
        context.rootCount = 1;
        context.scratchInside = true;
        context.outsideDirectory = r.carriedOutside;
        context.cdpathSet = r.carriedCdpath;
        context.pwdChanged = r.carriedPwdChanged;
        context.currentDirectory = carriedDirectoryText(r);
        context.directoryStore = &r.joined;
        context.history = &r.lineHistory;
        context.clientReferencesOnly =
            r.carriedClientReferences && clientReferencesOnlyIn(lineText(), r.judgedUpTo);
        state = r.carriedState;
        state.inputFromPipe = false;
        state.underExecutor = false;
        return splitWithState(lineText(r.judgedUpTo), context, 0, state);
    }

    // The line as the shell would run it now: judged whole by the gate, and split from where a
    // paste's judgement stopped (the whole line when there was none).
    ReviewVerdict judgeLine(ReviewLineState& state, ReviewContext& context) const {
        ReviewVerdict verdict = gate(lineText());
        if (!verdict && r.judgedUpTo > 0 && reexecutesHistory(lineText(r.judgedUpTo)))
            verdict = verdictOf(reasons::kUnreadable);
        if (!verdict) {
            verdict = splitRest(state, context);
            if (!verdict)
                verdict = endOfSplit(state);
        }
        return verdict;
    }

    // A submitted line, judged. What its commands did to the directory is the shell's for the
    // lines after it; input let through after a finding leaves it unknown.
    void submit() {
        const Text text = lineText();
        if (!r.unreadable && isBlank(text)) {
            clearLine(r);
            return;
        }
        ReviewLineState state;
        ReviewContext context;
        const ReviewVerdict verdict = judgeLine(state, context);
        if (verdict && judging) {
            finding = verdict;
            return;
        }
        if (verdict)
            shellUnknown(r.shell);
        else
            keepShellState(r, context);
        clearLine(r);
    }

    // Reads the line up to its end into the scan.
    void scanLine() {
        const Text text = lineText();
        while (r.scannedUpTo < r.length)
            scanShellByte(text, r.scannedUpTo++, r.scan);
    }

    // Whether a line feed typed now would end a command; `after` is the scan past it.
    bool lineFeedEnds(ShellScan& after) {
        scanLine();
        after = r.scan;
        if (r.length >= kMaxLine)
            return true;
        r.line[r.length] = '\n';
        return scanShellByte(Text(r.line, r.length + 1u), r.length, after);
    }

    // Enter: the shell runs the line, unless it ends in a backslash or a here-document's body is
    // still to come; then the line goes on in the next one (an open quote is judged as it is).
    void enter() {
        ShellScan after;
        if (!lineFeedEnds(after) && after.quote == ShellQuote::none) {
            if (judging && r.scan.escaped && !r.scan.inBody && judgeHeld())
                return;
            r.scan = after;
            ++r.length;
            r.scannedUpTo = r.length;
            r.editFrom = r.length;
            return;
        }
        submit();
    }

    // A line ended by a backslash waits for the next one, whose Enter may come in a later input
    // or never be reviewed: what it already holds is judged now, as if the backslash were not
    // there. The joined command is judged again when it is submitted. True with a finding; the
    // replay is left as it was otherwise.
    bool judgeHeld() {
        if (r.length <= r.judgedUpTo || r.line[r.length - 1] != '\\')
            return false;
        const Text held = Text(r.line + r.judgedUpTo, r.length - 1u - r.judgedUpTo);
        if (!r.unreadable && isBlank(held))
            return false;
        const DirectoryStore joined = r.joined;
        const DirectoryHistory history = r.lineHistory;
        --r.length;
        ReviewLineState state;
        ReviewContext context;
        const ReviewVerdict verdict = judgeLine(state, context);
        ++r.length;
        if (verdict) {
            finding = verdict;
            return true;
        }
        r.joined = joined;
        r.lineHistory = history;
        return false;
    }

    // A line feed inside a paste: the program in the terminal may not have asked for bracketed
    // paste, and then the line feed runs the line. The line so far is judged as if submitted;
    // it stays in the line. Inside quotes, after a backslash or in a here-document's body the
    // shell would go on reading, so the judgement waits for a line feed that ends a command.
    // Input let through unjudged is still split, so what it does to the directory carries into
    // the lines after it.
    void pasteLineFeed() {
        ShellScan after;
        const bool ends = lineFeedEnds(after);
        r.scan = after;
        r.scannedUpTo = static_cast<std::uint16_t>(r.length < kMaxLine ? r.length + 1 : r.length);
        if (!ends)
            return;
        const Text segment = lineText(r.judgedUpTo);
        ReviewVerdict verdict = gate(segment);
        if (!verdict && isBlank(segment)) {
            // Nothing ran; the judged part still ends here, so the next line feed does not
            // replay these bytes again.
            r.judgedUpTo = r.scannedUpTo;
            return;
        }
        ReviewLineState state = r.carriedState;
        ReviewContext context;
        if (!verdict) {
            verdict = splitRest(state, context);
            if (!verdict)
                verdict = endOfSplit(state);
        }
        if (verdict && judging) {
            finding = verdict;
            return;
        }
        r.carriedClientReferences = context.clientReferencesOnly;
        r.carriedOutside = context.outsideDirectory;
        r.carriedCdpath = context.cdpathSet;
        r.carriedPwdChanged = context.pwdChanged;
        carryDirectory(context.currentDirectory);
        if (verdict) {
            // Let through after a finding: where its commands left the line cannot be followed.
            r.carriedOutside = r.carriedCdpath = r.carriedPwdChanged = true;
            r.carriedDirectory = DirectoryAt::none;
            directoryHistoryUnknown(r.lineHistory);
        }
        r.carriedState = state;
        // The line feed is appended next; the judged part ends after it.
        r.judgedUpTo = r.scannedUpTo;
    }

    void carryDirectory(Text cwd) {
        r.carriedDirectory = DirectoryAt::none;
        if (cwd.empty())
            return;
        if (cwd.data() == r.shell.directory && cwd.size() == r.shell.directoryLength) {
            r.carriedDirectory = DirectoryAt::shell;
        } else if (cwd.data() == r.joined.bytes) {
            r.carriedDirectory = DirectoryAt::joined;
            r.carriedDirectoryLength = static_cast<std::uint16_t>(cwd.size());
        } else if (cwd.data() >= r.line && cwd.data() + cwd.size() <= r.line + kMaxLine) {
            r.carriedDirectory = DirectoryAt::line;
            r.carriedDirectoryAt = static_cast<std::uint16_t>(cwd.data() - r.line);
            r.carriedDirectoryLength = static_cast<std::uint16_t>(cwd.size());
        } else {
            r.carriedOutside = true;
        }
    }

    void append(char c) {
        if (r.length >= kMaxLine) {
            // Only input let through unjudged can get here.
            r.unreadable = true;
            return;
        }
        r.line[r.length++] = c;
    }

    // Backspace and delete: one whole character goes, never one the shell already read on
    // past (before `editFrom`), and in a paste never a line feed (a terminal in cooked mode
    // erases only within the line it is reading).
    void erase(bool inPaste) {
        while (r.length > r.editFrom && isContinuation(r.line[r.length - 1]))
            --r.length;
        if (r.length > r.editFrom && !(inPaste && r.line[r.length - 1] == '\n'))
            --r.length;
        lineShrank(r);
    }

    void pasteByte(char c) {
        if (c == '\r')
            c = '\n';
        if (c == 0x7F) {
            pasteDeleted = true;
            if (!literalPasteDelete) {
                erase(true);
                return;
            }
        }
        if (static_cast<std::uint8_t>(c) < 0x20 && c != '\t' && c != '\n')
            r.unreadable = true;
        if (c == '\n')
            pasteLineFeed();
        if (!finding)
            append(c);
    }

    void plainByte(char c) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (b) {
        case 0x03:
            keepWhatMayHaveRun(r);
            clearLine(r);
            return;
        case 0x15:
            if (r.editFrom == 0) {
                keepWhatMayHaveRun(r);
                clearLine(r);
                return;
            }
            r.length = r.editFrom;
            lineShrank(r);
            return;
        case 0x08:
        case 0x7F:
            erase(false);
            return;
        case 0x17:
            while (r.length > r.editFrom && r.line[r.length - 1] == ' ')
                --r.length;
            while (r.length > r.editFrom && r.line[r.length - 1] != ' ')
                --r.length;
            lineShrank(r);
            return;
        case 0x0A:
        case 0x0D:
            enter();
            return;
        case 0x1B:
            r.mode = Mode::afterEscape;
            return;
        default:
            if (b < 0x20)
                r.unreadable = true;
            else
                append(c);
        }
    }

    void byte(char c) {
        switch (r.mode) {
        case Mode::plain:
            plainByte(c);
            return;
        case Mode::afterEscape:
            if (c == '[') {
                r.mode = Mode::inSequence;
                r.paramCount = 0;
            } else {
                r.unreadable = true;
                r.mode = Mode::plain;
            }
            return;
        case Mode::inSequence: {
            const auto b = static_cast<std::uint8_t>(c);
            if (b >= 0x30 && b <= 0x3F) {
                if (r.paramCount < sizeof r.params)
                    r.params[r.paramCount] = b;
                if (r.paramCount < 255)
                    ++r.paramCount;
                return;
            }
            r.mode = Mode::plain;
            if (c == '~' && r.paramCount == 3 && r.params[0] == kPasteStart[0] &&
                r.params[1] == kPasteStart[1] && r.params[2] == kPasteStart[2]) {
                r.mode = Mode::inPaste;
                r.pasteMatched = 0;
            } else {
                r.unreadable = true;
            }
            return;
        }
        case Mode::inPaste:
            if (c == kPasteEnd[r.pasteMatched]) {
                if (++r.pasteMatched == 6) {
                    r.pasteMatched = 0;
                    r.mode = Mode::plain;
                }
                return;
            }
            for (std::uint8_t k = 0; k < r.pasteMatched && !finding; ++k)
                pasteByte(kPasteEnd[k]);
            r.pasteMatched = 0;
            if (!finding)
                pasteByte(c);
            return;
        }
    }

    // Replays the input; stops at the first finding.
    void run(Text input) {
        for (char c : input) {
            byte(c);
            if (finding)
                return;
        }
    }
};

// A subject below the root is shown relative to it.
Text relativeSubject(Text subject, Text root) {
    if (subject.empty() || subject[0] != '/')
        return subject;
    while (!root.empty() && root.back() == '/')
        root.remove_suffix(1);
    if (root.empty() || root.size() > subject.size() || !startsWith(subject, root))
        return subject;
    if (subject.size() == root.size())
        return ".";
    if (subject[root.size()] == '/')
        return tail(subject, root.size() + 1);
    return subject;
}

pelko_native_bytes bytesOf(Text text) {
    return pelko_native_bytes{reinterpret_cast<const std::uint8_t*>(text.data()),
                              static_cast<std::ptrdiff_t>(text.size())};
}

constexpr Text kEmpty = "";

void composeRiskAction(const ReviewVerdict& verdict, Text subject, std::uint8_t* phrase,
                       pelko_command_risk& result) {
    const Text base = actionPhraseOf(verdict.reason);
    result.destructive = verdict.destructive ? 1 : 0;
    result.reason = bytesOf(verdict.reason);
    if (subject.empty()) {
        result.action = bytesOf(base);
        return;
    }
    std::size_t room = kPhraseMin - 1 - base.size();
    std::size_t take = subject.size();
    if (take > room) {
        take = room;
        while (take > 0 && isContinuation(subject[take]))
            --take;
    }
    std::memcpy(phrase, base.data(), base.size());
    phrase[base.size()] = ' ';
    std::memcpy(phrase + base.size() + 1, subject.data(), take);
    result.action = pelko_native_bytes{phrase, static_cast<std::ptrdiff_t>(base.size() + 1 + take)};
}

void writeNothing(pelko_command_risk& result) {
    result.destructive = 0;
    result.reason = bytesOf(kEmpty);
    result.action = bytesOf(kEmpty);
}

// The argument checks of a review, in their order.
bool argumentsOk(const std::uint8_t* input, std::size_t inputLength, const std::uint8_t* root,
                 std::size_t rootLength, const std::uint8_t* phrase, std::size_t phraseLength,
                 const pelko_command_risk* result) {
    if (result == nullptr)
        return false;
    if (phraseLength != 0 && phrase == nullptr)
        return false;
    if (phraseLength < kPhraseMin)
        return false;
    if (!range_ok(phrase, phraseLength) || !range_ok(result, sizeof *result))
        return false;
    if (overlaps(phrase, phraseLength, result, sizeof *result))
        return false;
    return range_ok(input, inputLength) && range_ok(root, rootLength);
}

Text textOf(const std::uint8_t* data, std::size_t length) {
    return length == 0 ? Text{} : Text(reinterpret_cast<const char*>(data), length);
}

// Replays `input` into `replay` and writes the answer; true when a finding was written.
bool replayTypedInput(Replay& replay, Text input, Text root, std::uint8_t* phrase,
                      pelko_command_risk& result) {
    const Text roots[1] = {root};
    const Replay before = replay;
    Reviewer reviewer{replay, roots, true, {}, false, false};
    reviewer.run(input);
    if (!reviewer.finding && reviewer.pasteDeleted) {
        // Whether the program in the terminal erases at a DEL inside a paste is not known: the
        // typing is judged again with the DEL kept as a byte. The replay goes on as erased.
        Replay literal = before;
        Reviewer other{literal, roots, true, {}, true, false};
        other.run(input);
        if (other.finding) {
            composeRiskAction(other.finding, relativeSubject(other.finding.subject, root), phrase,
                              result);
            return true;
        }
    }
    if (!reviewer.finding) {
        writeNothing(result);
        return false;
    }
    composeRiskAction(reviewer.finding, relativeSubject(reviewer.finding.subject, root), phrase,
                      result);
    return true;
}

void writeTooComplex(std::uint8_t* phrase, pelko_command_risk& result) {
    composeRiskAction(verdictOf(reasons::kTooComplex), {}, phrase, result);
}

} // namespace

bool isReviewReason(Text reason) {
    for (const ReasonRow& row : kReasonTable) {
        if (row.reason == reason)
            return true;
    }
    return false;
}

Text actionPhraseOf(Text reason) {
    for (const ReasonRow& row : kReasonTable) {
        if (row.reason == reason)
            return row.phrase;
    }
    return "approve";
}

} // namespace pelko::native::review

using namespace pelko::native;
using namespace pelko::native::review;

extern "C" pelko_status pelko_command_review(const uint8_t* input, size_t input_length,
                                             const uint8_t* root, size_t root_length,
                                             uint8_t* phrase, size_t phrase_length,
                                             pelko_command_risk* result) {
    if (!argumentsOk(input, input_length, root, root_length, phrase, phrase_length, result))
        return PELKO_BAD_ARGUMENT;
    if (input_length > kMaxLine)
        return PELKO_BAD_ARGUMENT;
    Replay replay;
    resetReplay(replay);
    replayTypedInput(replay, textOf(input, input_length), textOf(root, root_length), phrase,
                     *result);
    return PELKO_OK;
}

extern "C" pelko_status pelko_command_reviewer_init(void* block, size_t block_size) {
    if (!block_init_ok(block, block_size, sizeof(ReviewerBlock)))
        return PELKO_BAD_ARGUMENT;
    auto* reviewer = static_cast<ReviewerBlock*>(block);
    resetReplay(reviewer->replay);
    block_seal(block, kReviewerMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_command_reviewer_review(void* block, size_t block_size,
                                                      const uint8_t* input, size_t input_length,
                                                      const uint8_t* root, size_t root_length,
                                                      uint8_t* phrase, size_t phrase_length,
                                                      pelko_command_risk* result) {
    if (block_size < sizeof(ReviewerBlock))
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = block_check(block, kReviewerMagic); status != PELKO_OK)
        return status;
    if (!argumentsOk(input, input_length, root, root_length, phrase, phrase_length, result) ||
        overlaps(block, block_size, result, sizeof *result) ||
        overlaps(block, block_size, phrase, phrase_length) ||
        overlaps(block, block_size, input, input_length) ||
        overlaps(block, block_size, root, root_length))
        return PELKO_BAD_ARGUMENT;
    auto* reviewer = static_cast<ReviewerBlock*>(block);
    if (input_length > kMaxLine || reviewer->replay.length + input_length > kMaxLine) {
        writeTooComplex(phrase, *result);
        return PELKO_OK;
    }
    // The replay runs on a copy, so a finding leaves the block as it was.
    Replay working = reviewer->replay;
    if (!replayTypedInput(working, textOf(input, input_length), textOf(root, root_length), phrase,
                          *result))
        reviewer->replay = working;
    return PELKO_OK;
}

extern "C" pelko_status pelko_command_reviewer_typed(void* block, size_t block_size,
                                                     const uint8_t* input, size_t input_length,
                                                     const uint8_t* root, size_t root_length) {
    if (block_size < sizeof(ReviewerBlock))
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = block_check(block, kReviewerMagic); status != PELKO_OK)
        return status;
    if (!range_ok(input, input_length) || !range_ok(root, root_length) ||
        overlaps(block, block_size, input, input_length) ||
        overlaps(block, block_size, root, root_length))
        return PELKO_BAD_ARGUMENT;
    auto* reviewer = static_cast<ReviewerBlock*>(block);
    const Text roots[1] = {textOf(root, root_length)};
    Reviewer replay{reviewer->replay, roots, false, {}, false, false};
    replay.run(textOf(input, input_length));
    return PELKO_OK;
}

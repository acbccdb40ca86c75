// The command review's shared records and its rules below the classifier: the lexical path
// judgement, the unwrapping of wrappers and keywords, the predicates for nested commands, shells,
// expansions and agent calls, and the file and output rules. Everything works on the caller's
// storage: texts are slices of the words handed in, and nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelko::native::review {

using Text = std::string_view;

// A path is judged on at most this many components; a longer one cannot be judged.
constexpr std::size_t kMaxComponents = 64;
// The bytes a joined link path may take.
constexpr std::size_t kJoinCapacity = 4096;

// One word of a simple command. `text` is the word after quote and backslash removal, `raw` the
// word as written; `quote` is '\'' for a wholly single-quoted word, '"' for one with a
// double-quoted part, 0 otherwise.
struct ReviewWord {
    Text text;
    Text raw;
    std::uint8_t quote = 0;
};

// A run of words in the caller's storage.
struct Words {
    const ReviewWord* data = nullptr;
    std::size_t count = 0;

    const ReviewWord& operator[](std::size_t i) const { return data[i]; }
    Words from(std::size_t i) const {
        return i >= count ? Words{data + count, 0} : Words{data + i, count - i};
    }
    Words first(std::size_t n) const { return Words{data, n < count ? n : count}; }
};

// The answer of a rule. No verdict is its own value, not an empty reason.
struct ReviewVerdict {
    bool present = false;
    Text reason;
    Text subject;
    bool destructive = false;

    explicit operator bool() const { return present; }
};

inline ReviewVerdict verdictOf(Text reason, Text subject = {}) {
    return ReviewVerdict{true, reason, subject, true};
}

// The longest working directory the review follows.
constexpr std::size_t kDirectoryMax = 1024;

// Room for a directory that `cd` to a relative name makes of the one before.
struct DirectoryStore {
    char bytes[kDirectoryMax];
};

// The directories a shell keeps to go back to: the previous one (`cd -`) and the stack of
// `pushd` and `popd`, their texts in a small pool. A directory too long for the pool, or one
// that cannot be told, is kept as unknown; below the kept entries the stack is unknown.
constexpr std::size_t kDirectoryStackMax = 4;
constexpr std::size_t kDirectoryPoolMax = 640;

struct DirectoryMark {
    bool outside = true;
    std::uint16_t at = 0;
    std::uint16_t length = 0; // 0 with `outside` clear: the project root, where the line began
};

struct DirectoryHistory {
    bool previousSet = false;
    DirectoryMark previous;
    std::uint8_t depth = 0;
    DirectoryMark stack[kDirectoryStackMax]; // bottom first
    // Set when something changed it since it was copied from the shell's.
    bool changed = false;
    std::uint16_t used = 0;
    char pool[kDirectoryPoolMax];
};

// Nothing to go back to is known: the state before the first line, or after input that was not
// followed.
void directoryHistoryUnknown(DirectoryHistory& history);

// Where one reviewed line runs. `roots` points at the caller's array, so a copy of the context
// (for a nested analysis) shares it.
struct ReviewContext {
    const Text* roots = nullptr;
    std::size_t rootCount = 0;
    Text currentDirectory;
    bool outsideDirectory = false;
    bool clientReferencesOnly = false;
    bool scratchInside = false;
    // CDPATH was given a value, so `cd` to a relative name may land anywhere.
    bool cdpathSet = false;
    // PWD was given a value, so "$PWD" no longer names the current directory.
    bool pwdChanged = false;
    // Where a relative `cd` writes the directory it makes; none in a copy for a nested analysis
    // or a variant, whose directory changes are not kept.
    DirectoryStore* directoryStore = nullptr;
    // The directories `cd -` and `popd` go back to; followed only where `directoryStore` is.
    DirectoryHistory* history = nullptr;
};

// What carries over between the simple commands of one line.
struct ReviewLineState {
    bool previousWasDownloader = false;
    bool inputFromPipe = false;
    bool underExecutor = false;
    bool previousFeedsSubstitution = false;
    bool agentClientCalled = false;
    bool otherCommandRan = false;
};

namespace reasons {
constexpr Text kTooComplex = "Too complex to review.";
constexpr Text kUnreadable = "Runs a command the host cannot read.";
constexpr Text kDownloadedScript = "Runs a script downloaded from the internet.";
constexpr Text kPublishes = "Publishes a package.";
constexpr Text kSendsData = "Sends data over the network.";
constexpr Text kDatabase = "Changes or deletes database data.";
constexpr Text kWritesOutside = "Writes outside the project.";
constexpr Text kInfrastructure = "Changes or deletes infrastructure.";
constexpr Text kRedefinesClient = "Redefines the Pelko agent client.";
constexpr Text kAdministrator = "Runs with administrator rights.";
constexpr Text kDeletesFound = "Deletes files found by a search.";
constexpr Text kDeletesOutside = "Deletes files outside the project.";
constexpr Text kDeletesRecursively = "Deletes files recursively.";
constexpr Text kErases = "Erases a disk or file.";
constexpr Text kPermissionsRecursive = "Changes permissions recursively.";
constexpr Text kPermissionsOutside = "Changes permissions outside the project.";
constexpr Text kRawWrite = "Writes raw data to a disk or file.";

// Every reason the file rules give.
constexpr Text kFileRules[] = {
    kDeletesFound,  kDeletesOutside,       kDeletesRecursively, kErases,
    kWritesOutside, kPermissionsRecursive, kPermissionsOutside, kRawWrite,
};
} // namespace reasons

// ---- Path judgement ----

// A normalised path: slices of the texts it was made from.
struct PathComponents {
    Text parts[kMaxComponents];
    std::size_t count = 0;
};

// Splits `first`, then `second`, into components, dropping empty ones and ".", and letting ".."
// remove the last kept one. False when ".." has nothing to remove or a 65th component is kept.
bool normalizePath(Text first, Text second, PathComponents& out);
inline bool normalizePath(Text path, PathComponents& out) {
    return normalizePath(path, Text{}, out);
}

// A temporary, discarded or terminal location, or a path below one.
bool isScratchLocation(Text path);

// Whether writing to `path` could touch something outside every root, or cannot be told.
bool isOutsideProject(const ReviewContext& context, Text path);

// Room for one joined path.
struct JoinBuffer {
    char bytes[kJoinCapacity];
};

// Writes `directory`, "/" and `name` into `buffer` and sets `joined` to them; false (and nothing
// set) when they do not fit.
bool joinPath(Text directory, Text name, JoinBuffer& buffer, Text& joined);

// ---- Wrappers and keywords ----

struct UnwrapOutcome {
    bool tooComplex = false;
    bool hasCommand = false;
    std::size_t commandIndex = 0; // the command word's position among the words
    std::size_t remaining = 0;    // words from the command word to the end
    bool opaque = false;
    bool underXargs = false;
    bool hasInnerText = false;
    Text innerText;
    bool hasChdir = false;
    Text chdirTarget;
    bool hasReplacement = false;
    Text replacementToken;
};

// Removes assignments, wrappers with their options and shell keywords in front of the command.
UnwrapOutcome unwrapCommand(Words words);

// ---- Nested commands, shells, expansions and agent calls ----

struct NestedCommand {
    bool found = false;
    Words nested; // the words of the nested command
    Words rest;   // the words after it, to be searched again
};

NestedCommand nestedCommand(Text name, Words args);
bool namesStandardInput(Text text);
bool hasInputRedirection(Words words);
bool shellReadsStandardInput(Words args, bool inputFromElsewhere);
bool hasInlineCode(Text name, Words args);
bool isBareOperator(const ReviewWord& word);
bool hasExpansion(const ReviewWord& word);
bool expansionVerdict(const ReviewWord& word, Text name, const ReviewContext& context);
// `words` holds the command word first.
bool usesToken(Text token, Text name, Words words);
bool isAgentClientReference(Text raw);
// Whether a command runs program text it is given in another form than inline code: a sed "e",
// an awk program that calls system() or pipes to a command, tar running a command for its
// members, its checkpoints or its compression.
bool runsProgramText(Text name, Words args);
// Whether an awk program prints into a file outside the project.
bool awkWritesOutside(Text name, Words args, const ReviewContext& context);
bool isAllowedAgentCall(Words words);
// The target of an output redirection inside `text`, or false when there is none.
bool redirectTarget(Text text, Text& target);

// ---- File rules, downloads and archives ----

// `name` is the command name (no leading backslash, part after the last "/"), `args` the words
// after the command word.
// `inputAppended` is set when `xargs` adds words read from its input after the arguments (it
// names no replacement text): those words are files the review cannot see.
ReviewVerdict reviewFileRules(Text name, Words args, const ReviewContext& context, bool underXargs,
                              bool inputAppended = false);
bool isInPlaceEdit(Words args, bool perlMode);

// What the programs a sed command is given do besides editing their text: the files their "w"
// commands and flags write, and whether they run commands ("e"). A program the reader cannot
// follow is read up to that point.
struct SedEffects {
    bool runs = false;
    std::size_t writeCount = 0;
    Text writes[8];
    bool moreWrites = false;
};
SedEffects sedEffects(Words args);
bool linkWritesOutside(Words args, Text destination, const ReviewContext& context);
bool transferWritesOutside(Text name, Words args, const ReviewContext& context);

struct OutputOptions {
    Text valueLetters;  // short options that take a value
    Text outputLetters; // those whose value is an output path
    const Text* longOptions = nullptr;
    std::size_t longCount = 0;
};
bool outputOptionWritesOutside(Words args, const ReviewContext& context,
                               const OutputOptions& options);

// ---- Tool rules ----

// Version control, publishing and network, disk, database and infrastructure rules, tried in that
// order; `name` and `args` as for the file rules.
ReviewVerdict reviewToolRules(Text name, Words args, const ReviewContext& context);
// A git configuration given on the command line ("name=value") that makes git run a program.
bool gitConfigRunsProgram(Text setting);
// The same for a key and its value given apart, as `git config` takes them.
bool gitSettingRunsProgram(Text key, bool hasValue, Text value);
bool isDestructiveDataText(Text text);

// ---- How the shell reads a text: quoting, comments, here-documents ----

// The most here-documents one command may open that the review follows.
constexpr std::size_t kMaxHeredocs = 8;

enum class ShellQuote : std::uint8_t { none, single, dbl };

// A here-document's delimiter as written: a span of the scanned text.
struct HeredocMark {
    std::uint16_t at = 0;
    std::uint16_t length = 0;
    bool stripTabs = false;
};

// Where the shell's reading of a text stands, byte by byte, so that it can be carried from one
// input to the next: whether a line feed ends a command or the shell goes on reading (inside
// quotes, after a backslash, in a here-document's body). Offsets are into the scanned text.
struct ShellScan {
    ShellQuote quote = ShellQuote::none;
    bool escaped = false;
    bool comment = false;
    bool wordStart = true;
    bool arithmetic = false;       // inside "((", where "<<" shifts
    char previous = 0;             // the previous byte read outside quotes
    std::uint8_t less = 0;         // "<" bytes in a row
    std::uint8_t delimiter = 0;    // 0 none, 1 after "<<", 2 reading the delimiter word
    bool stripTabs = false;        // "<<-"
    std::uint16_t delimiterAt = 0; // where the delimiter word began
    HeredocMark pending[kMaxHeredocs];
    std::uint8_t pendingCount = 0;
    std::uint8_t bodyIndex = 0; // the here-document whose body is being read
    bool inBody = false;
    bool overflow = false; // more here-documents than are followed
    std::uint16_t bodyLineAt = 0;
};

// Reads `text[i]` (every byte before it having been read in order); true when it is a line feed
// that ends a command, so the shell runs what came before it.
bool scanShellByte(Text text, std::size_t i, ShellScan& scan);
// Whether a body line equals the delimiter as written, its quoting removed.
bool heredocDelimiterMatches(Text delimiter, Text line);

// ---- Splitting and classification ----

// The deepest nesting a line is followed to.
constexpr int kMaxDepth = 3;
// The most words one simple command may have.
constexpr std::size_t kMaxWords = 64;
// The longest line (and nested text) the analyser reads.
constexpr std::size_t kMaxLine = 4096;

// What the splitter keeps between the simple commands of one text; `clientReferencesOnly` of the
// context is the caller's business.
ReviewVerdict splitWithState(Text text, ReviewContext& context, int depth, ReviewLineState& state,
                             bool classify = true);
// The split alone, its simple commands not classified (for measuring the rules' share).
inline ReviewVerdict splitOnly(Text text) {
    ReviewContext context;
    ReviewLineState state;
    return splitWithState(text, context, 0, state, false);
}
// Whether every "PELKO" of `line` from `from` on is written as "$PELKO" or "${PELKO}"; the bytes
// before `from` are looked at only as what precedes an occurrence.
bool clientReferencesOnlyIn(Text line, std::size_t from);
// The whole split of a line or nested text, with the mixed agent call check at its end.
ReviewVerdict splitCommandLine(Text text, ReviewContext& context, int depth);
ReviewVerdict classifySimpleCommand(Words words, ReviewContext& context, int depth,
                                    ReviewLineState& state);
// A simple command as the shell runs it after brace expansion: judged with its words expanded,
// and again with each expansion alone in its word's place.
ReviewVerdict classifyExpanded(Words words, ReviewContext& context, int depth,
                               ReviewLineState& state);
// The mixed agent call check at the end of a split.
inline ReviewVerdict endOfSplit(const ReviewLineState& state) {
    return state.agentClientCalled && state.otherCommandRan ? verdictOf(reasons::kUnreadable)
                                                            : ReviewVerdict{};
}

// ---- The answer ----

// Whether `reason` is one of the reason table's 36 rows.
bool isReviewReason(Text reason);
// The reason's action phrase, "approve" for a reason not in the table.
Text actionPhraseOf(Text reason);

// ---- Byte helpers shared by the rules ----

inline bool startsWith(Text text, Text prefix) {
    return text.size() >= prefix.size() && Text(text.data(), prefix.size()) == prefix;
}
inline bool endsWith(Text text, Text suffix) {
    return text.size() >= suffix.size() &&
           Text(text.data() + text.size() - suffix.size(), suffix.size()) == suffix;
}
inline bool contains(Text text, char byte) {
    return text.find(byte) != Text::npos;
}
inline bool containsAny(Text text, Text bytes) {
    return text.find_first_of(bytes) != Text::npos;
}
inline bool containsDoubleDot(Text text) {
    return text.find("..") != Text::npos;
}
// The bytes from `i` on (an empty slice at the end when `i` is past it).
inline Text tail(Text text, std::size_t i) {
    return i >= text.size() ? Text{text.data() + text.size(), 0}
                            : Text{text.data() + i, text.size() - i};
}
inline Text head(Text text, std::size_t n) {
    return Text{text.data(), n < text.size() ? n : text.size()};
}
// The part after the last "/".
inline Text lastComponent(Text text) {
    const std::size_t slash = text.rfind('/');
    return slash == Text::npos ? text : tail(text, slash + 1);
}
// A word of 2 or more bytes, "-" first, second byte not "-".
inline bool isShortCluster(Text text) {
    return text.size() >= 2 && text[0] == '-' && text[1] != '-';
}
inline bool clusterHas(Text text, char letter) {
    return isShortCluster(text) && contains(tail(text, 1), letter);
}
// A non-empty word that does not begin with "-".
inline bool isOperand(Text text) {
    return !text.empty() && text[0] != '-';
}
template <std::size_t N> bool isOneOf(Text text, const Text (&set)[N]) {
    for (const Text& member : set) {
        if (text == member)
            return true;
    }
    return false;
}

} // namespace pelko::native::review

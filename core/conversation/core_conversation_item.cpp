/*
 * Decodes raw numbers into enum cases and words, and cuts a diff into classified lines. Both kinds
 * of decoding are bounds checks that give none past the end, so the caller decides what an unknown
 * code means. A diff goes line by line through `classify`, which compares prefixes at character
 * boundaries and not just at bytes. Nothing here keeps state between calls.
 */
#include "core/conversation/core_conversation_item.h"

#include "core/text/unicode_text.h"

#include <array>
#include <string_view>

namespace pelko {
namespace {

// Relies on the cases running from 0 without gaps up to `last`. A case added after `last` is
// refused until the caller names it: with `waiting` (5) as the last step state, 5 is accepted and
// 6 gives none.
template <class Enum> std::optional<Enum> fromRaw(std::uint32_t raw, Enum last) {
    if (raw > static_cast<std::uint32_t>(last))
        return std::nullopt;
    return static_cast<Enum>(raw);
}

// The code is the position in the table, so reordering or inserting words changes what existing
// codes mean.
template <std::size_t N>
std::optional<std::string> wordOf(const std::array<std::string_view, N>& words,
                                  std::uint32_t code) {
    if (code >= N)
        return std::nullopt;
    return std::string(words[code]);
}

// The line's first user-perceived characters, so that a prefix followed by a combining mark is
// not taken for the prefix alone.
struct Characters {
    std::string_view line;
    std::vector<std::size_t> boundaries;

    explicit Characters(std::string_view text)
        : line(text), boundaries(text::characterBoundaries(text)) {}

    // The byte length of the first `count` characters when they are exactly `prefix`, else none.
    std::optional<std::size_t> prefix(std::string_view prefix, std::size_t count) const {
        // The first `count` characters must end exactly where the prefix does. For "-" followed by
        // a two-byte combining mark the first character ends at byte 3, not 1, so the line is no
        // removed line.
        if (boundaries.size() <= count || boundaries[count] != prefix.size() ||
            line.substr(0, prefix.size()) != prefix)
            return std::nullopt;
        return prefix.size();
    }
};

CoreDiffLine classify(std::string_view line) {
    using Kind = CoreDiffLine::Kind;
    const Characters characters(line);
    const auto rest = [&](std::size_t bytes) { return std::string(line.substr(bytes)); };
    // Headers are tried before the one-character marks; otherwise "--- a/x" would come out as a
    // removed line with the text "-- a/x".
    for (std::string_view header : {std::string_view("--- "), std::string_view("+++ ")}) {
        if (auto bytes = characters.prefix(header, 4))
            return {Kind::file, rest(*bytes)};
    }
    // A hunk line keeps its "@@" in the text, while file, removed, added and context lines lose
    // their prefix.
    if (characters.prefix("@@", 2))
        return {Kind::hunk, std::string(line)};
    constexpr std::pair<std::string_view, Kind> kMarks[] = {
        {"-", Kind::removed}, {"+", Kind::added}, {" ", Kind::context}};
    for (const auto& [mark, kind] : kMarks) {
        if (auto bytes = characters.prefix(mark, 1))
            return {kind, rest(*bytes)};
    }
    // Whatever matches no prefix, an empty line included, is kept whole as a note.
    return {Kind::note, std::string(line)};
}

} // namespace

std::optional<CoreConversationItemKind> itemKindFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreConversationItemKind::control);
}
std::optional<CoreRequestState> requestStateFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreRequestState::closed);
}
std::optional<CoreStepState> stepStateFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreStepState::waiting);
}
std::optional<CoreRequestOutcome> requestOutcomeFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreRequestOutcome::closed);
}

// The comparison is exact, so "Destructive" gives none.
std::optional<CoreApprovalRisk::Level> CoreApprovalRisk::levelFromRaw(std::string_view raw) {
    if (raw == "normal")
        return Level::normal;
    if (raw == "destructive")
        return Level::destructive;
    return std::nullopt;
}

// An item without a name compares unequal to the word, so a nameless status item is no
// notification.
bool CoreConversationItem::isNotify() const {
    return kind == CoreConversationItemKind::status && name == "notify";
}

bool CoreConversationItem::isAccountSwitch() const {
    return kind == CoreConversationItemKind::status && name == "account_switched";
}

std::vector<CoreDiffLine> CoreConversationItem::diffLines() const {
    std::vector<CoreDiffLine> lines;
    if (!diff || diff->empty())
        return lines;
    std::string_view rest = *diff;
    // A line feed ends a line and does not start another: "+a\n" gives one line, while "+a\n\n+b"
    // gives three, the middle one an empty note.
    for (;;) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            if (!rest.empty())
                lines.push_back(classify(rest));
            break;
        }
        lines.push_back(classify(rest.substr(0, end)));
        rest.remove_prefix(end + 1);
    }
    return lines;
}

// Code 2 gives "codex"; code 5 is past the table and gives none.
std::optional<std::string> CoreConversationWords::provider(std::uint32_t code) {
    static constexpr std::array<std::string_view, 5> kWords = {"claude", "acp", "codex", "opencode",
                                                               "terminal"};
    return wordOf(kWords, code);
}
std::optional<std::string> CoreConversationWords::role(std::uint32_t code) {
    static constexpr std::array<std::string_view, 2> kWords = {"user", "assistant"};
    return wordOf(kWords, code);
}
std::optional<std::string> CoreConversationWords::toolStatus(std::uint32_t code) {
    static constexpr std::array<std::string_view, 7> kWords = {
        "pending", "running", "completed", "failed", "denied", "interrupted", "unknown"};
    return wordOf(kWords, code);
}
std::optional<std::string> CoreConversationWords::phase(std::uint32_t code) {
    // The host's seventh phase, "uncertain", is a word too: without it no snapshot of a
    // conversation whose turn is uncertain could be shown.
    static constexpr std::array<std::string_view, 7> kWords = {
        "working", "waiting", "finished", "failed", "interrupted", "stopping", "uncertain"};
    return wordOf(kWords, code);
}
std::optional<std::string> CoreConversationWords::origin(std::uint32_t code) {
    static constexpr std::array<std::string_view, 2> kWords = {"human", "background"};
    return wordOf(kWords, code);
}

} // namespace pelko

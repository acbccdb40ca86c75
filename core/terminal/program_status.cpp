/*
 * Turns program statuses and resume offers into JSON and back, and decides what is shown of them.
 * State and kind travel as names, and the same two tables serve reading and writing. A status read
 * from JSON goes through the constructor, which brings its progress into range. For a list,
 * primary passes over inactive statuses and ranks the others by scoreOf. The detail line is chosen
 * against the title line, so the two don't show the same text.
 */
#include "core/terminal/program_status.h"

#include "core/base/enum_names.h"
#include "core/conversation/core_conversation_item.h"
#include "core/json/json_reader.h"
#include "core/text/unicode_text.h"

#include <algorithm>

namespace pelko {
namespace {

using State = CoreProgramStatus::State;
using Kind = CoreProgramStatus::Kind;

// displayTitle also falls back on these names and capitalizes them, so each must begin with a
// lower case ASCII letter.
constexpr EnumNames<State, 6> kStates{{
    {State::idle, "idle"},
    {State::working, "working"},
    {State::done, "done"},
    {State::blocked, "blocked"},
    {State::error, "error"},
    {State::clear, "clear"},
}};

constexpr EnumNames<Kind, 3> kKinds{{
    {Kind::permission, "permission"},
    {Kind::question, "question"},
    {Kind::auth, "auth"},
}};

// States are 100 apart and the extras add 11 at most, so they only settle ties within a state.
// Working with progress and a title scores 211: above done, which reaches 111, and below a bare
// error at 300.
int scoreOf(const CoreProgramStatus& status) {
    int base = 0;
    switch (status.state) {
    case State::blocked:
        base = 400;
        break;
    case State::error:
        base = 300;
        break;
    case State::working:
        base = 200;
        break;
    case State::done:
        base = 100;
        break;
    case State::idle:
    case State::clear:
        break;
    }
    return base + (status.progress ? 10 : 0) + (status.title.empty() ? 0 : 1);
}

// Characters a displayed command must not carry as they are: controls, which move or erase what
// is shown; direction marks, embeddings, overrides and isolates, which reorder it; and the zero
// width space, word joiner, byte order mark and line and paragraph separators, which hide or
// break text without showing anything.
bool hiddenOrReordering(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200B ||
           c == 0x2060 || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

// Keeps a percentage within 0 to 100: -5 becomes 0 and 130 becomes 100. No progress stays empty
// and does not turn into 0.
std::optional<std::int64_t> clamped(std::optional<std::int64_t> progress) {
    if (!progress)
        return std::nullopt;
    return std::clamp<std::int64_t>(*progress, 0, 100);
}

} // namespace

// Inside the parentheses the names mean the parameters, not the members, so each value is moved
// from its argument.
CoreProgramStatus::CoreProgramStatus(std::string id, State state, std::optional<Kind> kind,
                                     std::optional<std::int64_t> progress, std::string app,
                                     std::string title, std::string message, bool trusted)
    : id(std::move(id)), state(state), kind(kind), progress(clamped(progress)), app(std::move(app)),
      title(std::move(title)), message(std::move(message)), trusted(trusted) {}

CoreProgramStatus CoreProgramStatus::fromJSON(const boost::json::value& value,
                                              const std::string& path) {
    json::ObjectReader r(value, path);
    auto id = r.optionalString("id").value_or("");
    // The one field that must be present. Missing texts read as empty, and a missing trusted flag
    // reads as false.
    auto state = r.raw("state", kStates);
    auto kind = r.optionalRaw("kind", kKinds);
    auto progress = r.optionalInteger<std::int64_t>("progress");
    auto app = r.optionalString("app").value_or("");
    auto title = r.optionalString("title").value_or("");
    auto message = r.optionalString("message").value_or("");
    auto trusted = r.optionalBoolean("trusted").value_or(false);
    return CoreProgramStatus(std::move(id), state, kind, progress, std::move(app), std::move(title),
                             std::move(message), trusted);
}

boost::json::object CoreProgramStatus::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["state"] = enumName(state, kStates);
    // Kind and progress are left out when empty, while empty texts are written as they are; both
    // read back to the same value.
    json::setIfPresent(o, "kind", kind, [](const auto& v) { return enumName(v, kKinds); });
    json::setIfPresent(o, "progress", progress);
    o["app"] = app;
    o["title"] = title;
    o["message"] = message;
    o["trusted"] = trusted;
    return o;
}

bool CoreProgramStatus::isActive() const {
    return state != State::idle && state != State::clear;
}

std::string CoreProgramStatus::displayTitle() const {
    // The first text with something besides white space wins, in this order. With a blank title
    // and the app "make", the title shown is "make".
    for (const std::string* text : {&title, &app, &message, &id}) {
        const std::string_view trimmed = text::trimmingWhiteSpace(*text);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    std::string name(enumName(state, kStates));
    // Shifts a lower case ASCII letter to its capital, so "working" becomes "Working".
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::optional<std::string> CoreProgramStatus::displayDetail() const {
    // Compared with the title as shown, not with the title field: when the app already stands in
    // as the title, it is not repeated as the detail.
    const std::string shownTitle = displayTitle();
    for (const std::string* text : {&message, &app}) {
        const std::string_view trimmed = text::trimmingWhiteSpace(*text);
        if (!trimmed.empty() && trimmed != shownTitle)
            return std::string(trimmed);
    }
    return std::nullopt;
}

std::optional<CoreProgramStatus>
CoreProgramStatus::primary(const std::vector<CoreProgramStatus>& list) {
    // Points into the list and is copied on return, so the result doesn't depend on the list
    // staying alive.
    const CoreProgramStatus* best = nullptr;
    int bestScore = 0;
    for (const CoreProgramStatus& status : list) {
        if (!status.isActive())
            continue;
        const int score = scoreOf(status);
        // Only a higher score replaces the best, so the earliest of equal statuses is kept.
        if (best == nullptr || score > bestScore) {
            best = &status;
            bestScore = score;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    return *best;
}

bool CoreProgramResume::isDestructive() const {
    // The risk is kept as the text received and graded on each call, so writing it back gives the
    // same word.
    return CoreApprovalRisk::levelFromRaw(risk) == CoreApprovalRisk::Level::destructive;
}

// For showing only: the command field itself keeps its characters, so the escaped text must not be
// used in its place.
std::string CoreProgramResume::displayText(std::string_view text) {
    return text::escapingCodePoints(text, hiddenOrReordering);
}

CoreProgramResume CoreProgramResume::fromJSON(const boost::json::value& value,
                                              const std::string& path) {
    json::ObjectReader r(value, path);
    CoreProgramResume out;
    // Command, risk, resumable and failed are required; the optional fields stay empty when
    // missing, and toJSON then leaves them out again.
    out.pid = r.optionalInteger<std::uint32_t>("pid");
    out.command = r.string("command");
    out.cwd = r.optionalString("cwd");
    out.risk = r.string("risk");
    out.riskReason = r.optionalString("risk_reason");
    out.resumable = r.boolean("resumable");
    out.failed = r.boolean("failed");
    out.count = r.optionalInteger<std::int64_t>("count");
    return out;
}

boost::json::object CoreProgramResume::toJSON() const {
    boost::json::object o;
    json::setIfPresent(o, "pid", pid);
    o["command"] = command;
    json::setIfPresent(o, "cwd", cwd);
    o["risk"] = risk;
    o["resumable"] = resumable;
    o["failed"] = failed;
    json::setIfPresent(o, "count", count);
    json::setIfPresent(o, "risk_reason", riskReason);
    return o;
}

} // namespace pelko

/*
 * Maps agent providers to their raw values and back, gives agents their display names, and looks
 * up start arguments for known ACP executables. Raw values are matched exactly through one table,
 * while agentNamed is lenient: it trims and lowercases a free-form text, then hands recognised
 * providers to agent for the wording. Three display names are fixed texts and two come from the
 * strings table.
 */
#include "core-client/catalog/session_launch.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"
#include "core/text/unicode_text.h"

#include <map>

namespace pelko {
namespace {

using Provider = CoreSessionLaunch::Provider;
using platform::LocalizedText;

constexpr EnumNames<Provider, 5> kProviders{{
    {Provider::claude, "claude"},
    {Provider::codex, "codex"},
    {Provider::opencode, "opencode"},
    {Provider::acp, "acp"},
    {Provider::terminal, "terminal"},
}};

// The first text is the key looked up in the strings table; the second is the wording used when no
// translation is set.
constexpr LocalizedText kACPAgent{
    "g.78b8e14db48ee94867a1", "ACP agent",
    "CoreGlanceRequest: agent. One session as every glanceable surface names it: worktree "
    "first, then agent · project · computer."};
constexpr LocalizedText kTerminal{
    "g.c58b7bb38905038141f8", "Terminal",
    "CoreGlanceRequest: agent. One session as every glanceable surface names it: worktree "
    "first, then agent · project · computer."};

} // namespace

std::optional<Provider> CoreSessionLaunch::providerFrom(std::string_view raw) {
    return enumFromName(raw, kProviders);
}

std::string_view CoreSessionLaunch::rawValue(Provider provider) {
    return enumName(provider, kProviders);
}

Provider CoreSessionLaunch::providerFromJSON(const boost::json::value& value,
                                             std::string_view path) {
    // A text outside the table throws here, whereas providerFrom answers it with nullopt.
    return json::readRaw(value, path, kProviders);
}

CoreSessionLaunch CoreSessionLaunch::practiceLaunch(std::string prompt) {
    // Members not set below keep their defaults, so no executable, project or account is chosen
    // here.
    CoreSessionLaunch launch;
    launch.provider = Provider::claude;
    launch.prompt = std::move(prompt);
    launch.practice = true;
    return launch;
}

std::string CoreGlanceRequest::agent(Provider provider) {
    switch (provider) {
    case Provider::claude:
        return "Claude Code";
    case Provider::codex:
        return "Codex";
    case Provider::opencode:
        return "OpenCode";
    case Provider::acp:
        return platform::localized(kACPAgent);
    case Provider::terminal:
        return platform::localized(kTerminal);
    }
    // Reached only by a value that is none of the enumerators, as each case above returns.
    return {};
}

std::string CoreGlanceRequest::agentNamed(std::string_view text) {
    // Any white space counts at the ends, as the name may come from the host or a person.
    const std::string_view kept = text::trimmingWhiteSpace(text);
    // Matching uses the lowercased key, while kept holds the original case for names that are
    // passed through.
    const std::string key = text::asciiLowercased(kept);
    if (key == "claude" || key == "claude-native")
        return agent(Provider::claude);
    if (key == "codex")
        return agent(Provider::codex);
    if (key == "opencode")
        return agent(Provider::opencode);
    // This must come before the "acp:" prefix step, which would turn "acp:agy" into "agy".
    if (key == "agy" || key == "acp:agy" || key == "antigravity")
        return "Antigravity";
    if (key == "acp")
        return agent(Provider::acp);
    if (key == "terminal")
        return agent(Provider::terminal);
    // The prefix is ASCII, so the key and the kept text agree on its four bytes.
    if (key.starts_with("acp:"))
        return std::string(kept.substr(4));
    // An unrecognised name loses only its outer white space: "  My Agent " becomes "My Agent".
    return std::string(kept);
}

const std::vector<std::string>* knownACPAgentArguments(std::string_view executable) {
    // The table is built once, on the first call, and stays in place, so returned pointers remain
    // usable afterwards. The transparent comparator lets find take the view without building a
    // string.
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"muse", {}},
        {"openclaw", {"acp"}},
        {"gemini", {"--acp"}},
        {"claude-agent-acp", {}},
        {"codex-acp", {}},
        {"goose", {"acp"}},
        {"kimi", {"acp"}},
        {"qwen-code", {"--acp", "--experimental-skills"}},
        {"agy", {"acp"}},
        {"opencode-acp", {"acp"}},
        {"fake-acp", {"serve"}},
    };
    auto found = table.find(executable);
    // A null pointer means an unknown executable; a known one without arguments, such as "muse",
    // gives a pointer to an empty list.
    return found == table.end() ? nullptr : &found->second;
}

} // namespace pelko

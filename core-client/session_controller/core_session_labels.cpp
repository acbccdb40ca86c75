/*
 * Derives the words for a session from its list entry alone, holding no state: displayName falls
 * back to title, which picks an agent name by the normalized key from providerKey, while
 * projectName only cuts the path.
 */
#include "core-client/session_controller/core_session_labels.h"

#include "core-client/catalog/session_launch.h"
#include "core/text/unicode_text.h"

namespace pelko::session_labels {

std::string providerKey(const LocalCoreSession& session) {
    return text::asciiLowercased(text::trimmingWhiteSpace(session.provider));
}

std::string title(const LocalCoreSession& session) {
    using Provider = CoreSessionLaunch::Provider;
    const std::string key = providerKey(session);
    if (key == "claude" || key == "claude-native")
        return CoreGlanceRequest::agent(Provider::claude);
    if (key == "codex")
        return CoreGlanceRequest::agent(Provider::codex);
    if (key == "opencode")
        return CoreGlanceRequest::agent(Provider::opencode);
    // Keys are compared whole, so "acp:agy" has to be listed here: the "acp" case below would not
    // catch it.
    if (key == "agy" || key == "acp:agy" || key == "antigravity")
        return "Antigravity";
    if (key == "acp")
        return CoreGlanceRequest::agent(Provider::acp);
    // An empty or unknown provider ends up here.
    return CoreGlanceRequest::agent(Provider::terminal);
}

std::string projectName(const LocalCoreSession& session) {
    std::string_view path = session.project;
    // A trailing slash names no folder of its own; the root keeps its one.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // Taking the part after the last slash would leave the root with an empty name.
    if (path == "/")
        return "/";
    // "/srv/app//" arrives as "/srv/app", its last slash is at 4, and "app" is returned; a path
    // without a slash is its own name.
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string displayName(const LocalCoreSession& session) {
    if (const auto& agent = session.agentName) {
        const std::string_view trimmed = text::trimmingWhiteSpace(*agent);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return title(session);
}

} // namespace pelko::session_labels

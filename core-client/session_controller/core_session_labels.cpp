#include "core-client/catalog/session_launch.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core/text/unicode_text.h"

namespace pelko {

std::string CoreSessionController::providerKey() const {
    return text::asciiLowercased(text::trimmingWhiteSpace(state_.information.provider));
}

std::string CoreSessionController::title() const {
    using Provider = CoreSessionLaunch::Provider;
    const std::string key = providerKey();
    if (key == "claude" || key == "claude-native")
        return CoreGlanceRequest::agent(Provider::claude);
    if (key == "codex")
        return CoreGlanceRequest::agent(Provider::codex);
    if (key == "opencode")
        return CoreGlanceRequest::agent(Provider::opencode);
    if (key == "agy" || key == "acp:agy" || key == "antigravity")
        return "Antigravity";
    if (key == "acp")
        return CoreGlanceRequest::agent(Provider::acp);
    return CoreGlanceRequest::agent(Provider::terminal);
}

std::string CoreSessionController::projectName() const {
    std::string_view path = state_.information.project;
    // A trailing slash names no folder of its own; the root keeps its one.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string CoreSessionController::displayName() const {
    if (const auto& agent = state_.information.agentName) {
        const std::string_view trimmed = text::trimmingWhiteSpace(*agent);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return title();
}

} // namespace pelko

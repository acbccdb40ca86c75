#pragma once

#include <functional>
#include <string>

namespace pelko {

// Names one agent by its name, project and host; the voice agent's session candidates carry it.
struct OperatorAgentIdentity {
    std::string name;
    std::string project;
    std::string host;

    // "name · project · host" (a space, U+00B7 and a space between the parts).
    std::string summary() const { return name + " \u00B7 " + project + " \u00B7 " + host; }

    friend bool operator==(const OperatorAgentIdentity&, const OperatorAgentIdentity&) = default;
};

} // namespace pelko

template <> struct std::hash<pelko::OperatorAgentIdentity> {
    std::size_t operator()(const pelko::OperatorAgentIdentity& id) const noexcept {
        std::hash<std::string> text;
        std::size_t h = text(id.name);
        h = h * 31 + text(id.project);
        return h * 31 + text(id.host);
    }
};

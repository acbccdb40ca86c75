#pragma once

// Words every client quotes exactly when it guides a person through updating a computer, and
// whether a session takes typed input now.

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The host app's own update buttons. Each is looked up once per process, on its first read,
// and kept from then on.
struct CoreHostAppWords {
    static const std::string& updateFromApp();
    static const std::string& updateAndRestart();
    static const std::string& updateHost();
};

struct CoreInputAvailability {
    // From a session's provider, state and agent state as the host lists them; the native core
    // decides. Words it does not know throw NoiseError malformed.
    static bool isAvailable(std::string_view provider, std::string_view state,
                            const std::optional<std::string>& agentState);
};

} // namespace pelko

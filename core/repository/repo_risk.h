#pragma once

#include <string>

namespace pelko {

// A repository operation's risk: whether it destroys something, why, and what it will do, in the
// host's words.
struct CoreRepoRisk {
    bool destructive = false;
    std::string reason;
    std::string action;

    // Not destructive, with empty reason and action.
    static CoreRepoRisk none() { return {}; }

    friend bool operator==(const CoreRepoRisk&, const CoreRepoRisk&) = default;
};

} // namespace pelko

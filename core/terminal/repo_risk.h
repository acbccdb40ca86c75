#pragma once

#include <string>

namespace pelko {

// A repository operation's risk: whether it destroys something, why, and what it will do, in the
// host's words.
struct CoreRepoRisk {
    bool destructive = false;
    std::string reason;
    std::string action;

    friend bool operator==(const CoreRepoRisk&, const CoreRepoRisk&) = default;
};

} // namespace pelko

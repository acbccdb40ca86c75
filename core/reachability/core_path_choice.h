#pragma once

// The path planner's vocabulary for one host's direct candidates.

namespace pelko {

struct CorePathChoice {
    // How one direct attempt ended.
    enum class Outcome { connected, noAnswer, wrongIdentity, lost };
};

} // namespace pelko

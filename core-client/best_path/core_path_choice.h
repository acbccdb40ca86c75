#pragma once

// How one direct attempt of the path race ended.

namespace pelko {

struct CorePathChoice {
    enum class Outcome { connected, noAnswer, wrongIdentity, lost };
};

} // namespace pelko

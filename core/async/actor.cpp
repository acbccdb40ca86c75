#include "core/async/actor.h"

#include <cstdio>
#include <cstdlib>

namespace pelko::async::detail {

void offStrand(const std::source_location& where) noexcept {
    // Running an actor's synchronous code off its strand races with its turns: stop at once.
    std::fprintf(stderr, "%s:%u: %s ran outside its actor's turn\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    std::abort();
}

} // namespace pelko::async::detail

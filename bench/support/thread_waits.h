#pragma once

// The times the program's threads gave up their processor to wait (for another thread, a
// socket's peer or the disk), summed over all of them: the hand-offs of a piece of work, which
// the machine's load does not change as it changes the time.
//
//   const long before = pelko::bench::voluntarySwitches();
//   ... work ...
//   state.counters["waits"] = double(pelko::bench::voluntarySwitches() - before) / iterations;

#include <sys/resource.h>

namespace pelko::bench {

inline long voluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

} // namespace pelko::bench

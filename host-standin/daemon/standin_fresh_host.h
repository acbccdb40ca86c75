#pragma once

// A fresh host beside the original, in a state folder of its own named "r-" and the operation:
//
//   fresh-host prepare --state-dir R --operation-id OP --store-key file|os
//              --original-host H --original-public-key K
//   fresh-host status --state-dir R --operation-id OP
//
// `prepare` creates R (0700) with a new identity and answers "complete" with R's device, inode
// and the new host id and key; a server started on R then serves exactly that identity. The
// operation is kept in `R/fresh-host.json`, so a repeated prepare or a status answers it again.
// While the test hook holds it the creation stays "preparing", without an identity, until a run
// without the hook completes it.

#include "host-standin/daemon/standin_options.h"

#include <string>

namespace pelko::standin {

inline constexpr const char* kFreshHostFile = "fresh-host.json";

std::string runFreshHost(const DaemonOptions& options, bool hold);

} // namespace pelko::standin

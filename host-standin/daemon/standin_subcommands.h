#pragma once

// The daemon's subcommands for a stopped host, run as `pelko-host <subcommand> <verb> ...`:
//
//   end-sessions --state-dir D
//   state-data inspect --state-dir D
//   state-data recover --state-dir D --confirm-host HOST --public-key KEY
//   state-data review|status --state-dir D --operation-id OP         (standin_state_erasure.h)
//   state-data erase --state-dir D --operation-id OP --confirm-host HOST --confirm-review FP
//   trust-generation <verb> --state-dir D --operation-id OP ...     (standin_trust_generation.h)
//   fresh-host prepare|status --state-dir R --operation-id OP ...   (standin_fresh_host.h)
//
// Each answers one JSON document on standard output with status 0. A refusal prints the
// daemon's code alone on standard output with a non-zero status and changes nothing; while a
// server holds D every subcommand is refused with "HostAlreadyRunning".

#include "host-standin/daemon/standin_options.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace pelko::standin {

// Left in the state folder while a server runs and removed on a clean end, so a server killed
// without SIGTERM leaves the host unclean.
inline constexpr const char* kRunningMarker = "host.running";

// Called by a server once it listens: a new launch generation (which a data review records)
// and the running marker.
void markLaunched(const std::filesystem::path& directory);
// Removes what writes of the folder's own files left when the process ended midway (the
// temporaries beside "state.json" hold the host's private key); for the holder of its lock.
// Answers how many went; throws FileError when the folder cannot be listed.
std::size_t removeStaleTemporaries(const std::filesystem::path& directory);

// The file naming the direct listener's port while a server runs with one.
inline constexpr const char* kDirectPortFile = "direct-port";

struct SubcommandOutcome {
    int status = 0;
    std::string output;     // the JSON answer, or the refusal code, with its line break
    std::string diagnostic; // one line for standard error, only when something failed
};

// The answer to a subcommand line the parser refused.
inline constexpr const char* kInvalidArguments = "InvalidArguments";

// Runs the subcommand `options` names. Never throws.
SubcommandOutcome runSubcommand(const DaemonOptions& options);

} // namespace pelko::standin

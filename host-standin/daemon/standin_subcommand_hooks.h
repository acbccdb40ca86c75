#pragma once

// Test hooks for the stopped-host subcommands, present only when $PELKO_STANDIN_CONTROL names a
// control folder. Its file "subcommands.json" maps a command line's first words
// ("end-sessions", "state-data erase", "trust-generation publish", "fresh-host status", ...) to
// what happens to the next run of it:
//
//   {"refuse": "Code"}    refused with that code on standard output, status 1, nothing done
//   {"stop_after": N}     (state-data erase) the process is killed after N deletions, so the
//                         record stays "erasing"; (trust-generation publish) after 1 saved step,
//                         so the operation stays "publication_unconfirmed"; (trust-generation
//                         retire) after 1 or 2, so it stays "retirement_fence_unconfirmed" or
//                         "retirement_unconfirmed"
//   {"hold": true}        (fresh-host prepare or status) the new host stays "preparing";
//                         (trust-generation prepare) the operation stays "key_pending"
//   {"pad_to": N}         the answer is padded with spaces to N bytes, line break included
//   {"delay_ms": N}       the answer is written N milliseconds late
//   "keep": true          beside any of these: the entry stays for every later run
//
// Without "keep" an entry is removed once used. A file that does not read changes nothing.

#include "host-standin/daemon/standin_options.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace pelko::standin {

struct SubcommandHook {
    std::optional<std::string> refuse;
    std::optional<std::size_t> stopAfter;
    bool hold = false;
    std::optional<std::size_t> padTo;
    std::chrono::milliseconds delay{0};
};

// The words the hook table is keyed by: the subcommand, then its verb if it has one.
std::string subcommandKey(const DaemonOptions& options);

// The hook for this run, taken from the control folder; nothing without the variable.
SubcommandHook takeSubcommandHook(const DaemonOptions& options);

} // namespace pelko::standin

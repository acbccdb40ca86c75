#pragma once

// The daemon's fresh-host command for one replacement, and the store-key and security choice a
// new review records. Plain functions: the replacement service runs the command and saves the
// record.
//
//   auto arguments = freshHostArguments(config.installDirectory(), record, FreshHostVerb::status);
//   runner.run(arguments);   // "<install>/pelko-host" "fresh-host" "status" "--state-dir" ...

#include "host-installation/replacement_records/host_replacement_records.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pelko {

enum class FreshHostVerb { prepare, status };

// The installed daemon of `originalInstallDirectory`, "fresh-host", the verb, the state directory
// and the operation id; "prepare" adds the store-key word and the original's host id and key.
std::vector<std::string> freshHostArguments(const std::filesystem::path& originalInstallDirectory,
                                            const HostReplacementRecord& record,
                                            FreshHostVerb verb);

struct HostReplacementOverrides {
    std::optional<HostStoreKeyPolicy> storeKey;
    std::optional<HostServiceSecurityPolicy> security;
};

// The policy the original runs with (its own policy's key, else its override, else the
// configured one) is recorded only where the original's record would not imply it by itself;
// the original's security policy is carried over unchanged.
HostReplacementOverrides replacementOverrides(const HostServiceRecord& original,
                                              const HostServiceSecurityPolicy& configured);

} // namespace pelko

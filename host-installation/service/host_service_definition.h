#pragma once

// The file a service manager reads to run the daemon as a per-user service: a systemd unit or a
// launchd property list, chosen by the configuration's platform. Equal inputs give equal bytes
// (sorted keys, nothing variable), so a rebuilt definition can be compared with the installed
// one by its digest.
//
//   Bytes unit = serviceDefinition(config, {.stateDirectory = state,
//                                           .relay = "https://relay.example",
//                                           .security = config.security()});

#include "core/base/bytes.h"
#include "host-installation/service/host_service_configuration.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct HostServiceDefinitionInput {
    std::filesystem::path stateDirectory = {};
    std::optional<std::string> relay = std::nullopt;   // already normalized by validatedRelay
    std::optional<std::string> pushURL = std::nullopt; // already normalized by validatedRelay
    // Present for every installation made here; absent only when rebuilding the definition of
    // a record written without a policy, which then names only its store key.
    std::optional<HostServiceSecurityPolicy> security = std::nullopt;
    HostStoreKeyPolicy storeKey = HostStoreKeyPolicy::system;
};

// The daemon's command line, executable first.
std::vector<std::string> hostDaemonArguments(const HostServiceConfiguration& configuration,
                                             const HostServiceDefinitionInput& input);

// One argument as systemd's ExecStart reads it: backslashes and quotes escaped, "%" doubled,
// the whole between double quotes.
std::string systemdQuoted(std::string_view argument);

// The definition's bytes. The property list takes HOME from the current user's home folder.
// An argument holding a control character is refused with HostServiceError `invalid` (the path
// sentence); the property list throws std::invalid_argument for a home folder it cannot carry.
Bytes serviceDefinition(const HostServiceConfiguration& configuration,
                        const HostServiceDefinitionInput& input);

} // namespace pelko

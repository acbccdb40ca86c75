/*
 * Computes the command line for the daemon's fresh-host command and the settings a replacement
 * takes over from the original host. Both functions work from their arguments alone and neither
 * runs nor saves anything. Each argument is a separate element, so a path with spaces stays whole
 * without quoting.
 */
#include "host-installation/replacement/host_fresh_host_command.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"

namespace pelko {

std::vector<std::string> freshHostArguments(const std::filesystem::path& originalInstallDirectory,
                                            const HostReplacementRecord& record,
                                            FreshHostVerb verb) {
    std::vector<std::string> arguments{(originalInstallDirectory / "pelko-host").string(),
                                       "fresh-host",
                                       verb == FreshHostVerb::prepare ? "prepare" : "status",
                                       "--state-dir",
                                       record.replacementState,
                                       "--operation-id",
                                       operationIdText(record.id)};
    // A status query names its operation by state directory and id alone.
    if (verb == FreshHostVerb::prepare) {
        arguments.insert(arguments.end(),
                         {"--store-key",
                          std::string(enumName(record.storeKey(), kHostStoreKeyPolicyRaw)),
                          "--original-host", record.originalIdentity.host, "--original-public-key",
                          record.originalIdentity.publicKey});
    }
    return arguments;
}

HostReplacementOverrides replacementOverrides(const HostServiceRecord& original,
                                              const HostServiceSecurityPolicy& configured) {
    // The original's security policy wins outright: if it is present, neither a saved override nor
    // the configured key is looked at.
    const HostStoreKeyPolicy runs = original.security
                                        ? original.security->storeKey
                                        : original.storeKeyOverride.value_or(configured.storeKey);
    HostReplacementOverrides overrides;
    // An unset override means that the original's record already yields this key.
    if (runs != original.effectiveStoreKey())
        overrides.storeKey = runs;
    overrides.security = original.security;
    return overrides;
}

} // namespace pelko

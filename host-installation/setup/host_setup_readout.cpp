/*
 * Flattens the optional receipt page into a list of command copies, which stay valid after the
 * readout is replaced.
 */
#include "host-installation/setup/host_setup_readout.h"

namespace pelko {

std::vector<CorePendingCommand> HostSetupAdministration::receipts() const {
    std::vector<CorePendingCommand> commands;
    if (!page)
        return commands;
    commands.reserve(page->entries.size());
    for (const auto& entry : page->entries)
        commands.push_back(entry.command);
    return commands;
}

} // namespace pelko

#pragma once

// Reviewed administration set against the client database's receipts: which journal intents never
// reached the database (never reserved, or the database was lost), which of them are on the page
// of receipts shown, and whether any administration command of the host still has an unresolved
// outcome, taken over every saved receipt rather than the page on display.
//
//   auto state = co_await HostSetupReceipts::administration(database, host, journal.records(),
//                                                           std::nullopt, std::nullopt);
//
// Runs on the caller's task; every database step hops onto the database actor and back. Database
// failures pass through unchanged and no partial result is returned.

#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "host-installation/setup/host_administration_intent.h"
#include "host-installation/setup/host_setup_readout.h"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko {

struct HostSetupReceipts {
    // The host methods whose receipts count as administration: the six of the intent kinds and
    // the enrolment of a device.
    static const std::vector<std::string>& administrationOperations();
    // The states in which a command's outcome is not known yet: pending, uncertain, partial.
    static const std::vector<CoreCommand::State>& unresolvedStates();

    // `database` absent when none exists yet; `intents` as the journal reads them (newest first);
    // at most one of the two cursors, both absent for the newest page. A saved command whose
    // operation is not its intent's is HostServiceError invalid; one of another host is the
    // database's identity mismatch.
    static boost::asio::awaitable<HostSetupAdministration>
    administration(std::shared_ptr<storage::CoreConversationDatabase> database,
                   std::optional<CoreIdentity> host, std::vector<HostAdministrationIntent> intents,
                   std::optional<std::uint64_t> olderThan, std::optional<std::uint64_t> newerThan);
};

} // namespace pelko

#pragma once

// What the setup application knows of the host on this computer, as plain values made afresh on
// every refresh: `HostSetupReadout` is one reading of the running host, `HostSetupAdministration`
// the state of reviewed administration (journal intents set against the saved receipts, one page
// of those receipts, and whether a new change must wait). Nothing here is stored.

#include "core-client/addressing/host_identity.h"
#include "core-client/addressing/relay_pairing.h"
#include "core-client/addressing/relay_records.h"
#include "core-client/catalog/host_records.h"
#include "core-client/devices/device_inventory.h"
#include "core-client/host/computer_status.h"
#include "core-client/protocol/local_core_session.h"
#include "core-storage/database/core_receipt_values.h"
#include "core/command/core_command.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/setup/host_administration_intent.h"

#include <optional>
#include <vector>

namespace pelko {

struct HostSetupAdministration {
    // The intents whose command is on `page`, newest first.
    std::vector<HostAdministrationIntent> intents;
    // The intents with no saved command at all, newest first.
    std::vector<HostAdministrationIntent> missingIntents;
    // One page of the host's administration receipts; absent without a host or a database.
    std::optional<storage::CoreReceiptPage> page;
    // Some administration outcome is unresolved: no new change may be reviewed until it is
    // checked. Decided over every saved receipt, never from the page alone.
    bool blocked = false;
    // The journal's one relay upgrade, if any.
    std::optional<HostAdministrationIntent> relayUpgrade;

    // The commands of the page's entries, in page order; none without a page.
    std::vector<CorePendingCommand> receipts() const;

    friend bool operator==(const HostSetupAdministration&,
                           const HostSetupAdministration&) = default;
};

struct HostSetupReadout {
    CoreHostIdentity identity;
    CoreDeviceInventory inventory;
    HostSetupAdministration administration;
    CoreHostCatalog catalog;
    std::optional<CoreRelayStatus> relayStatus;
    std::optional<CoreTrustContext> trustContext;
    std::optional<CoreComputerStatus> status;
    std::vector<LocalCoreSession> sessions;

    // Whether, and over which route, the host can pair new devices through the relay.
    CoreRelayPairing relayPairing() const { return CoreRelayPairing(identity, relayStatus); }
    std::vector<CorePendingCommand> receipts() const { return administration.receipts(); }
    const std::vector<HostAdministrationIntent>& intents() const { return administration.intents; }
};

} // namespace pelko

#pragma once

// The saved administration commands: each sent command of the current receipt page with where
// it stands and a button that reads its receipt again (never resending), paging to older and
// newer receipts, and the saved intents whose command has no receipt. Nothing without an
// administration state.
//
//   if (auto content = HostAdministrationContent::of(controller.administration(),
//                                                    controller.commands(), controller.intents(),
//                                                    controller.acting())) ...

#include "app/administration_views/host_relay_upgrade_content.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "host-installation/setup/host_setup_readout.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostAdministrationContent {
    struct Command {
        Uuid id;
        std::string title;
        std::string lifecycle;
        // The device key or invitation id of the command's intent, when known.
        std::optional<std::string> subject;
        HostViewButton check;
        // What the owner's last "Check outcome" of this command found.
        std::optional<std::string> checked = std::nullopt;

        friend bool operator==(const Command&, const Command&) = default;
    };
    struct Missing {
        Uuid id;
        std::string title;
        bool dispatchAuthorized = false;
        std::string status;

        friend bool operator==(const Missing&, const Missing&) = default;
    };

    std::string title;
    std::string caption;
    std::vector<Command> commands;
    // The paging buttons stay enabled while busy; the controller ignores them then.
    std::optional<HostViewButton> older;
    std::optional<HostViewButton> newer;
    std::vector<Missing> missing;

    // `checked`: the command whose outcome the owner checked last; `readout`: where the names
    // of the devices the commands act on are read.
    static std::optional<HostAdministrationContent>
    of(const std::optional<HostSetupAdministration>& administration,
       const std::vector<CorePendingCommand>& commands,
       const std::vector<HostAdministrationIntent>& intents, bool busy,
       std::optional<Uuid> checked = std::nullopt,
       const std::optional<HostSetupReadout>& readout = std::nullopt);

    friend bool operator==(const HostAdministrationContent&,
                           const HostAdministrationContent&) = default;
};

} // namespace pelko

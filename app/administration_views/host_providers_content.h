#pragma once

// The agent software box: the providers of the host's catalog with their installation state and
// an inspect button each, then the last inspected installation, then a closing line.
//
//   auto content = HostProvidersContent::of(controller.readout(), controller.provider(),
//                                           controller.acting(),
//                                           host_accounts_text::installationState);

#include "app/administration_views/host_relay_upgrade_content.h"
#include "core-client/catalog/host_records.h"
#include "host-installation/setup/host_setup_readout.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostProvidersContent {
    // The words of an installation's state; the accounts views own them.
    using StateWords = std::function<std::string(const CoreProviderInstallation&)>;

    struct Provider {
        std::string id;
        std::string executableName;
        std::string state;
        HostViewButton inspect;
        // The agent the executable runs ("Terminal" for "sh"), so the row names what it is.
        std::string agent;

        friend bool operator==(const Provider&, const Provider&) = default;
    };
    struct Inspection {
        std::string action;
        std::optional<std::string> executable;
        std::optional<std::string> version;

        friend bool operator==(const Inspection&, const Inspection&) = default;
    };

    std::string title;
    std::vector<Provider> providers;
    std::optional<Inspection> inspection;
    std::string note;

    static HostProvidersContent of(const std::optional<HostSetupReadout>& readout,
                                   const std::optional<CoreProviderInstallation>& provider,
                                   bool busy, const StateWords& stateWords);

    friend bool operator==(const HostProvidersContent&, const HostProvidersContent&) = default;
};

} // namespace pelko

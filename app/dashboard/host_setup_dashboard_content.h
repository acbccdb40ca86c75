#pragma once

// The dashboard an onboarded owner sees, as plain values made afresh from the controllers on
// every redraw: who this computer is, an offered update, the installation (the install form
// while the host is absent), the controller's error and message, the host's identity while a
// readout exists, and the status row. The boxes the dashboard arranges make their own content.
//
//   auto content = HostSetupDashboardContent::of({.payload = payload, .controller = controller,
//                                                 .updater = updater, .computerName = name});

#include "app/administration_views/host_relay_upgrade_content.h"
#include "host-installation/payload/host_setup_payload.h"
#include "host-installation/setup_controller/host_setup_controller.h"
#include "host-installation/updates/host_update_controller.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostSetupDashboardContent {
    // What the dashboard reads; the update controller is absent without an update feed.
    struct Inputs {
        const HostSetupPayload& payload;
        const HostSetupController& controller;
        const HostUpdateController* updater = nullptr;
        std::optional<std::string> computerName;
    };

    struct Offer {
        HostUpdateOffer offer;
        std::string title;
        std::string headline;
        std::optional<std::string> notes;
        HostViewButton open;
        HostViewButton later;
        // The last "Open" found no way to open the download's page.
        bool unopened = false;

        friend bool operator==(const Offer&, const Offer&) = default;
    };
    struct Form {
        std::string title;
        std::string relayLabel;
        std::string pushLabel;
        std::string caption;
        HostViewButton install;

        friend bool operator==(const Form&, const Form&) = default;
    };
    struct Installed {
        bool active = false;
        // "Host service running" or "Host service stopped", with its symbol.
        std::string label;
        std::string symbol;
        std::string relay;
        std::string push;
        std::string stateDirectory;
        std::optional<std::string> updatePending;

        friend bool operator==(const Installed&, const Installed&) = default;
    };
    struct Installation {
        enum class Case { checking, absent, attention, installed };
        Case kind = Case::checking;
        // The checking line or the inspection's text needing attention.
        std::optional<std::string> text;
        std::optional<Form> form;
        std::optional<Installed> installed;

        friend bool operator==(const Installation&, const Installation&) = default;
    };
    struct Error {
        std::string text;
        std::optional<HostViewButton> copyDetails;
        // The host answering here is a new one (its data was deleted, say): why the read
        // failed, and the button that takes the new host as this computer's.
        std::optional<std::string> reason = std::nullopt;
        std::optional<HostViewButton> adoptHost = std::nullopt;
        // What the host or the check said, in its own words, when the sentence above does not
        // already say it ("Wait until the host is connected to Relay before creating a code.").
        std::optional<std::string> said = std::nullopt;

        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Identity {
        std::string title;
        std::string hostID;
        std::string publicKey;
        bool relayReady = false;
        std::string relay;
        std::string relaySymbol;
        std::optional<std::string> relayReason;

        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct Status {
        HostViewButton refresh;
        std::optional<HostViewButton> checkForUpdates;
        // "Up to date", or the failure text of a check the owner asked for.
        std::optional<std::string> result;
        bool resultFailed = false;
        bool progress = false;
        std::string version;

        friend bool operator==(const Status&, const Status&) = default;
    };

    std::string title;
    std::string computerName;
    std::string tagline;
    std::optional<Offer> offer;
    Installation installation;
    std::optional<Error> error;
    std::optional<std::string> message;
    // Present with the readout; the devices, review, accounts and providers boxes go with it.
    std::optional<Identity> identity;
    Status status;
    std::vector<std::string> note;

    static HostSetupDashboardContent of(const Inputs& inputs);
    static Installation installationOf(const std::optional<HostServiceInspection>& inspection,
                                       bool busy);
    static Identity identityOf(const HostSetupReadout& readout);

    friend bool operator==(const HostSetupDashboardContent&,
                           const HostSetupDashboardContent&) = default;
};

} // namespace pelko

#pragma once

// Where the host's relay connection stands between the legacy route and the self-certifying
// one, and the two reviewed steps of the move: enabling the upgrade, then retiring the legacy
// route once the upgrade is ready. The content is a plain value made from the controller's
// readout and busy flag; pressing a button only prepares a review.
//
//   auto content = HostRelayUpgradeContent::of(controller.readout(), controller.acting());
//   if (content.upgrade && content.upgrade->enabled) controller.prepareRelayUpgrade();

#include "host-installation/setup/host_setup_readout.h"

#include <optional>
#include <string>

namespace pelko {

struct HostViewButton {
    std::string title;
    bool enabled = true;
    // What assistive technology reads for it where its title alone does not tell it from the
    // buttons of the rows beside it: the title and what it acts on ("Revoke Phone"). Empty: the
    // title.
    std::string spoken = {};

    friend bool operator==(const HostViewButton&, const HostViewButton&) = default;
};

struct HostRelayUpgradeContent {
    enum class Stage { unknown, offer, waiting, ready, retired };

    Stage stage = Stage::unknown;
    std::string title;
    // The caption of the unknown and offer stages.
    std::optional<std::string> caption;
    // Whether the upgraded route is ready, and its text form.
    std::optional<std::string> headline;
    bool upgradeReady = false;
    std::optional<std::string> endpoint;
    std::optional<HostViewButton> upgrade;
    std::optional<HostViewButton> retirement;
    std::optional<std::string> retired;
    std::optional<std::string> refreshHint;

    static HostRelayUpgradeContent of(const std::optional<HostSetupReadout>& readout, bool busy);

    friend bool operator==(const HostRelayUpgradeContent&,
                           const HostRelayUpgradeContent&) = default;
};

} // namespace pelko

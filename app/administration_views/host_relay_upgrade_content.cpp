/*
 * Sorts the host's relay status into one of five stages and fills just the texts and buttons that
 * stage shows. The checks run from least to most progress, and the first two return early, so the
 * later code can rely on an upgraded route being present.
 */
#include "app/administration_views/host_relay_upgrade_content.h"

#include "app/administration_views/administration_views_texts.h"

namespace pelko {

using namespace administration_views_texts;
using platform::localized;

HostRelayUpgradeContent HostRelayUpgradeContent::of(const std::optional<HostSetupReadout>& readout,
                                                    bool busy) {
    HostRelayUpgradeContent content;
    content.title = localized(kUpgradeTitle);
    if (!readout || !readout->relayStatus) {
        content.caption = localized(kUpgradeUnknown);
        return content;
    }
    const CoreRelayStatus& status = *readout->relayStatus;
    if (!status.upgraded) {
        content.stage = Stage::offer;
        content.caption = localized(kUpgradeOffer);
        // The button exists throughout the offer stage but can be pressed only with a configured
        // relay and an idle controller.
        content.upgrade = HostViewButton{localized(kReviewUpgrade), status.configured && !busy};
        return content;
    }
    const auto& generation = *status.upgraded;
    content.upgradeReady = generation.ready;
    content.headline = localized(generation.ready ? kUpgradeReady : kUpgradeWaiting);
    content.endpoint = generation.endpoint.link();
    // A retirement command outranks readiness: with one present the stage is retired even if
    // `ready` is false, and no retirement button is made.
    if (status.retirementCommand) {
        content.stage = Stage::retired;
        content.retired = localized(kRouteRetired);
    } else {
        content.stage = generation.ready ? Stage::ready : Stage::waiting;
        content.retirement =
            HostViewButton{localized(kReviewRetirement), generation.ready && !busy};
    }
    if (!generation.ready)
        content.refreshHint = localized(kRefreshHint);
    return content;
}

} // namespace pelko

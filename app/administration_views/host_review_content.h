#pragma once

// The confirmation step of a prepared administration command: exactly what will be sent, its
// title, the lines that matter for its kind, and the confirming button in the kind's tone.
// Nothing at all while no command is under review.
//
//   if (auto content = HostReviewContent::of(controller.review(), controller.readout(),
//                                            controller.acting())) ...

#include "app/administration_views/host_relay_upgrade_content.h"
#include "host-installation/setup/host_administration_intent.h"
#include "host-installation/setup/host_setup_readout.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostReviewContent {
    enum class Tone { confirming, destructive };
    enum class Style { body, caption, captionSecondary };
    struct Line {
        // Stable among the lines of one review ("trust", "access", "legacy", ...).
        std::string id;
        std::string text;
        Style style = Style::body;

        friend bool operator==(const Line&, const Line&) = default;
    };

    std::string title;
    // The lines between the title and the buttons, in order.
    std::vector<Line> lines;
    // Cancel is always enabled; both buttons carry the kind's tone.
    std::string cancel;
    HostViewButton confirm;
    Tone tone = Tone::confirming;

    // The name of the listed device whose key is the intent's subject, if any.
    static std::optional<std::string> deviceName(const HostAdministrationIntent& intent,
                                                 const std::optional<HostSetupReadout>& readout);
    static std::string titleOf(const HostAdministrationIntent& intent,
                               const std::optional<HostSetupReadout>& readout);
    static std::string confirmLabel(const HostAdministrationIntent& intent,
                                    const std::optional<HostSetupReadout>& readout);
    static Tone toneOf(HostAdministrationIntent::Kind kind);

    static std::optional<HostReviewContent>
    of(const std::optional<HostAdministrationIntent>& review,
       const std::optional<HostSetupReadout>& readout, bool busy);

    friend bool operator==(const HostReviewContent&, const HostReviewContent&) = default;
};

} // namespace pelko

#pragma once

// The dashboard's box for permanently deleting the stopped host's data, as a node tree drawn
// from the erasure controller's state alone: the inspection of the stopped host, the saved
// operations of the current page, the deletion or recovery awaiting confirmation, the error and
// progress. Ids: "erasure.<control>", a saved operation's parts under "erasure.intent.<ID>.",
// the confirmations under "erasure.confirmation." and "erasure.recovery.".
//
//   Node box = hostDataErasureNode(HostDataErasureContent::of(controller), actions);
//
// While busy every control of the box is disabled.

#include "app/foundation/platform_services.h"
#include "app/foundation/view_node.h"
#include "host-installation/erasure/host_data_erasure_controller.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelko::app {

struct HostDataErasureContent {
    std::optional<HostDataInspection> inspection;
    std::vector<HostDataErasureIntent> visibleIntents;
    std::size_t page = 0;
    bool hasOlder = false;
    std::optional<HostDataErasureIntent> confirmation;
    std::optional<HostDataInspection> recoveryConfirmation;
    std::optional<std::string> error;
    bool busy = false;
    // Why inspecting and preparing can only be refused now (the host runs, or an update waits):
    // both buttons are disabled with this sentence beside them.
    std::optional<std::string> actionRefusal = std::nullopt;

    static HostDataErasureContent of(const HostDataErasureController& controller);
};

struct HostDataErasureActions {
    std::function<void()> inspect;
    std::function<void()> prepareReview;
    std::function<void()> reload;
    std::function<void()> reviewRecovery;
    std::function<void()> showNewer;
    std::function<void()> showOlder;
    std::function<void(const HostDataErasureIntent&)> reviewErasure;
    std::function<void(const HostDataErasureIntent&)> checkStatus;
    std::function<void()> erase;
    std::function<void()> recover;
    std::function<void()> cancelConfirmation;
    // Where an operation's "Copy details" puts its ids; none shows no copy button.
    Pasteboard* pasteboard = nullptr;
};

// What an operation's "Copy details" copies: its id, and its reviewed host when it has a record.
std::string erasureIntentDetails(const HostDataErasureIntent& intent);

// The row's status sentence: complete, ready, or attempted (first match wins).
const platform::LocalizedText& erasureStatusText(const HostDataErasureIntent& intent);

Node hostDataErasureNode(const HostDataErasureContent& state,
                         const HostDataErasureActions& actions);

} // namespace pelko::app

#pragma once

// The dashboard's panel for rotating the host's identity key, as a node tree drawn from the trust
// controller's state and the panel's chosen reason: the reason picker and its warning, one block
// per saved key operation of the page with the words of where it stands and only the next steps
// its saved status allows, the inline confirmation of a key action, the error and progress. Ids:
// "trust.<control>", a record's parts under "trust.record.<ID>.", the confirmation's under
// "trust.confirmation.".
//
//   Node panel = hostTrustNode(HostTrustContent::of(controller, reason), actions);
//
// While busy every control of the panel is disabled.

#include "app/foundation/platform_services.h"
#include "app/foundation/view_node.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/key_trust/host_trust_controller.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelko::app {

struct HostTrustContent {
    std::vector<HostTrustIntent> visibleRecords;
    std::size_t page = 0;
    bool hasOlder = false;
    std::optional<HostTrustController::Confirmation> confirmation;
    bool busy = false;
    std::optional<std::string> error;
    HostTrustReason reason = HostTrustReason::proactive;
    // Why preparing a review can only be refused now (the host runs): the button is disabled
    // with this sentence beside it.
    std::optional<std::string> prepareRefusal = std::nullopt;
    // The host this computer runs now, once it was read (hexadecimal): a record made on another
    // one, whose data was deleted since, offers no step, as each would act on a host that is gone.
    std::optional<std::string> host = std::nullopt;
    // The hosts whose data a completed deletion removed (hexadecimal): their records offer no
    // step either, even before this computer's host is read (it may not run).
    std::vector<std::string> erasedHosts = {};

    static HostTrustContent of(const HostTrustController& controller, HostTrustReason reason);
};

struct HostTrustActions {
    std::function<void(HostTrustReason)> chooseReason;
    std::function<void()> prepare;
    std::function<void()> read;
    std::function<void(const HostTrustIntent&)> checkStatus;
    std::function<void(const HostTrustIntent&)> reviewRetirement;
    std::function<void(const HostTrustIntent&)> dismiss;
    std::function<void(const HostTrustIntent&, HostTrustAction)> requestConfirmation;
    std::function<void(const CoreTrustContext&)> manageDevices;
    std::function<void()> confirm;
    std::function<void()> cancelConfirmation;
    std::function<void()> showNewer;
    std::function<void()> showOlder;
    // Where a record's "Copy details" puts its ids; none shows no copy button.
    Pasteboard* pasteboard = nullptr;
};

// What a record's "Copy details" copies: its operation id, host and keys, one a line.
std::string trustRecordDetails(const HostTrustIntent& record);
// What a grant's "Copy details" copies: its device key and enrollment, one a line.
std::string trustGrantDetails(const HostTrustGrant& grant);

// Where a record stands, in words (the status's recovery first, then an abandoned phase).
const platform::LocalizedText& trustStateText(const HostTrustIntent& record);

// One of a record's next steps: a key action to confirm, the retirement review, or dismissal.
struct HostTrustStep {
    enum class Kind { confirm, reviewRetirement, dismiss };
    Kind kind = Kind::confirm;
    HostTrustAction action = HostTrustAction::prepare; // for `confirm`
    platform::LocalizedText title;
    std::string name; // the id fragment
};
// The steps a record's saved status allows, in order; none for a dismissed record.
std::vector<HostTrustStep> trustSteps(const HostTrustIntent& record);

// The verified trust context of a record's status, or nothing (no status, no context, or one
// that does not verify).
std::optional<CoreTrustContext> verifiedContext(const HostTrustIntent& record);

const platform::LocalizedText& trustEffectText(HostTrustAction action);

Node hostTrustNode(const HostTrustContent& state, const HostTrustActions& actions);

} // namespace pelko::app

#pragma once

// The onboarding's step screens as node trees, one pure function of the flow and its controllers
// per stage: running (install, start or recover the host), agents (the provider accounts), add
// device (make a code, show it, approve or deny the device that answered) and done. Buttons that
// start a flow operation hand it to `spawn`; the screens keep no state of their own.
//
//   Node screen = onboardingStep({.flow = flow, .pasteboard = pasteboard, .spawn = spawn,
//                                 .finish = finish, .now = json::Date::now()});

#include "app/foundation/platform_services.h"
#include "app/foundation/view_node.h"
#include "core/async/task_context.h"
#include "core/json/json_values.h"
#include "host-installation/setup_controller/host_onboarding_flow.h"

#include <functional>
#include <optional>
#include <string>

namespace pelko::app {

struct HostOnboardingInputs {
    HostOnboardingFlow& flow;
    Pasteboard& pasteboard;
    // Starts a flow operation; the screen neither keeps nor cancels it.
    std::function<void(async::Awaitable<void>)> spawn;
    // The container's finish action: the done step's Done and the add-device step's Later.
    std::function<void()> finish;
    json::Date now;
    // This computer's display name; none reads "This Mac".
    std::optional<std::string> computerName = std::nullopt;
    // The accounts list of the agents step; none leaves the scrolling area empty.
    std::function<std::optional<Node>()> accountsList = {};
};

// The artwork's mood by position, from the stage and the service's state.
int onboardingArtMood(HostOnboardingFlow::Stage stage, const HostSetupInstallState& state);

Node hostRunningStep(const HostOnboardingInputs& inputs);
Node hostStatusCard(bool running, const std::optional<std::string>& computerName);
Node hostAgentsStep(const HostOnboardingInputs& inputs);
// The approval screen of a pending device wins over the code screen of an invitation; during
// the approval hold the approved device keeps its approval screen, with its badge.
Node hostAddDeviceStep(const HostOnboardingInputs& inputs);
Node hostApproveStep(const HostOnboardingInputs& inputs, const CoreDeviceEntry& device);
Node hostDoneStep(const HostOnboardingInputs& inputs);
// The step of the flow's stage.
Node onboardingStep(const HostOnboardingInputs& inputs);

} // namespace pelko::app

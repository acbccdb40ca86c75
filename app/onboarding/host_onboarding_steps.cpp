/*
 * Builds the onboarding screens as Node trees from the current state of one HostOnboardingFlow.
 * onboardingStep picks the builder by the flow's stage, and the builder picks a variant from the
 * install state, the accounts, the pending or held device and the invitation. No state is kept
 * here: button actions set something on the flow or spawn one of its operations, and the change
 * shows once the step is built again. Those actions refer to the flow itself, so it must outlive
 * the returned tree, while spawn and finish are copied into them. The accounts and controller
 * pointers are dereferenced unchecked in the steps that use them, so they must be set by then.
 */
#include "app/onboarding/host_onboarding_steps.h"

#include "app/accounts_views/host_accounts_text.h"
#include "app/design_system/pelko_artwork.h"
#include "app/design_system/pelko_design_system.h"
#include "app/onboarding/onboarding_texts.h"
#include "core/platform/pelko_copy.h"
#include "host-installation/setup_controller/host_setup_words.h"

namespace pelko::app {

using namespace onboarding_texts;
using Stage = HostOnboardingFlow::Stage;
using InstallCase = HostSetupInstallState::Case;

namespace {

// Positions passed with this count start at zero: the host is 0, the accounts 1, adding a device
// 2, and approving, denying and the final screen share 3. A new step means renumbering the
// positions after it as well.
constexpr int kStepCount = 4;

Node artwork(std::string id, int art, bool dimmed, std::optional<int> badge = std::nullopt) {
    return pelkoArtwork(std::move(id), art, dimmed, badge);
}

// Takes and returns the node by value so that it can wrap a freshly built node inside a larger
// expression, as enabled and note do too.
Node toned(Node node, NodeTone tone) {
    node.tone = tone;
    return node;
}

Node enabled(Node node, bool on) {
    node.enabled = on;
    return node;
}

Node note(Node node) {
    return muted(styled(std::move(node), PelkoType::stepNote));
}

// Gives each screen the same layout and the shared step count, leaving only the position to the
// caller. Without a message or artwork the caller passes nullopt; content is not optional, which
// is why nothing() exists.
Node stepOf(std::string id, std::string title, std::optional<std::string> message, int position,
            std::optional<Node> art, Node content, std::vector<Node> actions) {
    return step(std::move(id), {.title = std::move(title),
                                .message = std::move(message),
                                .progress = StepProgress{position, kStepCount},
                                .artwork = std::move(art),
                                .content = std::move(content),
                                .actions = std::move(actions)});
}

// An empty stack, for a step whose artwork is followed directly by its buttons.
Node nothing(std::string id) {
    return group(std::move(id), NodeRole::Stack, {});
}

} // namespace

// Only the running stage looks at the install state; in the other stages the result is fixed,
// whatever the host is doing.
int onboardingArtMood(Stage stage, const HostSetupInstallState& state) {
    switch (stage) {
    case Stage::agents:
    case Stage::addDevice:
        return 0;
    case Stage::done:
        return 4;
    case Stage::running:
        break;
    }
    // The comparison binds before the conditional, so stopped and failed both give 2, while
    // checking, absent and running give 1.
    return state.state == InstallCase::stopped || state.state == InstallCase::failed ? 2 : 1;
}

// Shared by the absent, running and stopped variants of the first step. A missing computer name
// falls back to the localized kThisMac; a name that is present is shown as it is, even if empty.
Node hostStatusCard(bool running, const std::optional<std::string>& computerName) {
    Node state = running ? text("onboarding.status.host.value", NodeRole::Text, kRunningLabel)
                         : text("onboarding.status.host.value", NodeRole::Text, kNotRunningLabel);
    state.tone = running ? NodeTone::Positive : NodeTone::Secondary;
    // The mark before the word, in the same tone: the success colour, or the quiet ground.
    Node mark = group("onboarding.status.host.symbol", NodeRole::Symbol, {});
    mark.symbol = running ? "checkmark" : "pause";
    // The tone has to be copied before state is moved into the row below, and after it was set
    // above, or the mark and the word would differ.
    mark.tone = state.tone;
    Node value = hbox("onboarding.status.host.state", {std::move(mark), std::move(state)});
    Node name = styled(literal("onboarding.status.name.value", NodeRole::Text,
                               computerName.value_or(platform::localized(kThisMac))),
                       PelkoType::hostName);
    return stepCard(
        "onboarding.status",
        {stepRow("onboarding.status.host",
                 literal("onboarding.status.host.title", NodeRole::Text, "Pelko Host"),
                 std::move(value)),
         stepRow("onboarding.status.login",
                 text("onboarding.status.login.title", NodeRole::Text, kStartAtLogin),
                 text("onboarding.status.login.value", NodeRole::Text, kOn)),
         stepRow("onboarding.status.name",
                 text("onboarding.status.name.title", NodeRole::Text, kName), std::move(name))});
}

// Every install state but failed returns from within the switch. The state is read once at the
// top, so the title, card and buttons of one build agree with each other.
Node hostRunningStep(const HostOnboardingInputs& in) {
    auto& flow = in.flow;
    const auto state = flow.installState();
    const std::string id = "onboarding.running";
    const auto& localized = [](const platform::LocalizedText& t) { return platform::localized(t); };
    switch (state.state) {
    // No actions are offered while the lookup runs, so the user can neither install nor start a
    // host before its state is known.
    case InstallCase::checking:
        return stepOf(id, localized(kCheckingTitle), std::nullopt, 0,
                      artwork(id + ".art", 0, false), waiting(id + ".waiting", kLookingForHost),
                      {});
    case InstallCase::absent:
        // Shares its title and message with the running case; the card and the button tell them
        // apart, here installing the service rather than going on.
        return stepOf(id, localized(kRunningTitle), localized(kRunningMessage), 0,
                      artwork(id + ".art", 0, false), hostStatusCard(false, in.computerName),
                      {defaultAction(capsuleButton(
                          id + ".install", kInstallAndStart,
                          [&flow, spawn = in.spawn] { spawn(flow.installService()); },
                          CapsuleForm::primary))});
    // A running host does not advance the flow by being found: the stage changes to agents only
    // when Continue is pressed.
    case InstallCase::running:
        return stepOf(id, localized(kRunningTitle), localized(kRunningMessage), 0,
                      artwork(id + ".art", 0, false), hostStatusCard(true, in.computerName),
                      {defaultAction(capsuleButton(
                          id + ".continue", kContinue, [&flow] { flow.setStage(Stage::agents); },
                          CapsuleForm::primary))});
    case InstallCase::stopped:
        return stepOf(
            id, localized(kStoppedTitle), localized(kStoppedMessage), 0,
            artwork(id + ".art", 1, true), hostStatusCard(false, in.computerName),
            {defaultAction(capsuleButton(
                id + ".start", kStartHost,
                [&flow, spawn = in.spawn] { spawn(flow.startService()); }, CapsuleForm::primary))});
    // Leaves the switch for the return at the end, which therefore also serves as the fallback
    // that gives every path a result.
    case InstallCase::failed:
        break;
    }
    // Starting again goes through startService, as in the stopped case, not through
    // installService. The text shown and the text copied are the same state.message.
    return stepOf(
        id, localized(kFailedTitle), localized(kFailedMessage), 0, artwork(id + ".art", 1, true),
        // The reason on the screen too: copying is for asking someone for help.
        note(literal(id + ".reason", NodeRole::Text, state.message)),
        {copyButton(id + ".copy", kCopyDetails, state.message, in.pasteboard),
         defaultAction(capsuleButton(
             id + ".again", kStartAgain, [&flow, spawn = in.spawn] { spawn(flow.startService()); },
             CapsuleForm::primary))});
}

Node hostAgentsStep(const HostOnboardingInputs& in) {
    auto& flow = in.flow;
    const std::string id = "onboarding.agents";
    const auto& accounts = *flow.accounts();
    Node content;
    if (!accounts.snapshot()) {
        // Without a snapshot there is no list to show, so one line stands in for it. Busy is
        // tested before the error, so a reload in progress shows as waiting even if an earlier
        // error is still set.
        if (accounts.busy())
            content = waiting(id + ".waiting", host_accounts_text::loading);
        else if (accounts.error())
            content = note(literal(id + ".note", NodeRole::Text, *accounts.error()));
        else
            content = note(text(id + ".note", NodeRole::Text, host_accounts_text::unavailable));
    } else {
        // The toast is left out only if the error names an account and a list builder was given.
        // An error with an account but no builder, for example, still gets the toast, since no row
        // could show it.
        std::vector<Node> children;
        // An error about one account is shown in that account's row of the list.
        if (accounts.error() && !(accounts.errorAccount() && in.accountsList))
            children.push_back(toast(id + ".error", *accounts.error()));
        std::vector<Node> listed;
        // Both the builder and its result may be missing. The list group is then still added, just
        // without children.
        if (in.accountsList)
            if (auto list = in.accountsList())
                listed.push_back(std::move(*list));
        children.push_back(group(id + ".list", NodeRole::Stack, std::move(listed)));
        content = spaced(group(id + ".content", NodeRole::Stack, std::move(children)), 12);
    }
    // A sign-in runs while this controller follows one or while the host holds a login prompt
    // open (one begun before this window, say): Continue waits for it to end.
    const bool signingIn =
        accounts.signingIn() || (accounts.snapshot() && accounts.snapshot()->loginAccount);
    // Skip and Continue lead to the same stage; they differ in that Skip stays enabled during a
    // sign-in, so a login that never finishes cannot trap the user here.
    return stepOf(id, platform::localized(host_accounts_text::stepTitle),
                  platform::localized(host_accounts_text::stepDetail), 1,
                  artwork(id + ".art", 5, false), std::move(content),
                  {capsuleButton(id + ".skip", host_accounts_text::skip,
                                 [&flow] { flow.setStage(Stage::addDevice); }),
                   // Neither choice is the step's default: Return on an account's control must
                   // not leave the step.
                   enabled(capsuleButton(
                               id + ".continue", host_accounts_text::continue_,
                               [&flow] { flow.setStage(Stage::addDevice); }, CapsuleForm::primary),
                           !signingIn)});
}

// Shows one of two screens for the device: the confirmation of a denial, or the words with Deny
// and Approve. It serves a device waiting for approval as well as one just approved and still held
// on screen.
Node hostApproveStep(const HostOnboardingInputs& in, const CoreDeviceEntry& device) {
    auto& flow = in.flow;
    const auto& controller = *flow.controller();
    const std::string key = device.id();
    const auto words = flow.pairingWords(device);
    // The confirmation is tied to a device id. If it was opened for one device and another takes
    // its place, the ids differ and the new device starts on the approval screen; an unset value
    // matches no device.
    if (flow.confirmingDeny() == key) {
        const std::string id = "onboarding.deny";
        Node back = cancelAction(
            capsuleButton(id + ".back", kBack, [&flow] { flow.setConfirmingDeny(std::nullopt); }));
        // The action captures the device by value, because the caller's copy is a local that is
        // gone before the button can be pressed. While the controller is acting the button is
        // disabled, so a second press cannot spawn another denial.
        Node deny =
            enabled(capsuleButton(
                        id + ".confirm", PelkoCopy::deny_3b46b7(device.name), "deny_3b46b7",
                        [&flow, spawn = in.spawn, device] { spawn(flow.denyDevice(device)); },
                        CapsuleForm::destructive),
                    !controller.acting());
        return stepOf(id, platform::localized(kDenyTitle),
                      PelkoCopy::ifTheWordsOnDonT_42b5bc(device.name), 3,
                      artwork(id + ".art", 4, false), app::words(id + ".words", words),
                      {std::move(back), std::move(deny)});
    }
    const std::string id = "onboarding.approve";
    const bool holding = flow.approving() == key;
    Node content = group(id + ".content", NodeRole::Stack,
                         {wordsCard(id + ".words", words),
                          note(literal(id + ".caption", NodeRole::Caption,
                                       PelkoCopy::matchesTheWordsOn_c7c635(device.name)))});
    // During the hold the approval is done: a Deny then would revoke the device just approved.
    const bool live = !controller.acting() && !holding;
    // Denies nothing yet: it records the id, and the next build shows the confirmation, where the
    // denial is spawned.
    Node deny = enabled(
        capsuleButton(id + ".deny", kDeny, [&flow, key] { flow.setConfirmingDeny(key); }), live);
    Node approve =
        enabled(defaultAction(capsuleButton(
                    id + ".confirm", kApprove,
                    [&flow, spawn = in.spawn, device] { spawn(flow.approveDevice(device)); },
                    CapsuleForm::primary)),
                live);
    // What the device may do once approved, as it would be approved now: a device held to
    // viewing is not told it can send anything.
    const auto& message = flow.grantFor(device) == CoreDevicePermission::view
                              ? kApproveViewOnlyMessage
                              : kApproveMessage;
    // The artwork carries badge 2 only during the hold, when both buttons are disabled; before
    // that it has none.
    return stepOf(id, PelkoCopy::approve_32de04(device.name), platform::localized(message), 3,
                  artwork(id + ".art", 3, false, holding ? std::optional<int>(2) : std::nullopt),
                  std::move(content), {std::move(deny), std::move(approve)});
}

namespace {

// The device of the approval hold: it is no longer pending, but its screen stays.
std::optional<CoreDeviceEntry> heldDevice(const HostOnboardingFlow& flow) {
    // Gives nothing if no approval is held, if there is no readout yet, or if the inventory no
    // longer lists the approved id. The caller then goes on to its invitation and add screens.
    const auto& readout = flow.controller()->readout();
    if (!flow.approving() || !readout)
        return std::nullopt;
    for (const auto& entry : readout->inventory.devices)
        if (entry.id() == *flow.approving())
            return entry;
    return std::nullopt;
}

Node accessPicker(std::string id, HostOnboardingFlow& flow) {
    const auto choice = [&](std::string suffix, const platform::LocalizedText& label,
                            CoreDevicePermission permission) {
        // The choice is stored in the flow, not in the capsule: pressing one sets the flow's
        // permission, and the highlight follows from comparing against it on the next build.
        return choiceCapsule(id + "." + suffix, label, flow.permission() == permission,
                             [&flow, permission] { flow.setPermission(permission); });
    };
    return group(std::move(id), NodeRole::Row,
                 {choice("view", kViewOnly, CoreDevicePermission::view),
                  choice("control", kViewAndControl, CoreDevicePermission::control)});
}

} // namespace

// The order of the checks decides the screen: a pending device, then the held one, then an
// invitation with a link, then the form for making a code. A device that turns up while a code is
// displayed thus replaces the code with its approval.
Node hostAddDeviceStep(const HostOnboardingInputs& in) {
    auto& flow = in.flow;
    const auto& controller = *flow.controller();
    if (auto device = flow.pendingDevice())
        return hostApproveStep(in, *device);
    if (auto held = heldDevice(flow))
        return hostApproveStep(in, *held);
    // The finish callback is optional; without one the button does nothing. It is copied, since
    // the inputs need not live as long as the button.
    const auto later = [finish = in.finish] {
        if (finish)
            finish();
    };
    std::optional<std::string> link;
    if (const auto& invitation = controller.invitation()) {
        try {
            link = invitation->link();
        } catch (...) {
            link.reset(); // a view builder: an invitation without a link shows no code
        }
    }
    // A link is only ever set from an existing invitation, so dereferencing the invitation again
    // below is sound. If reading the link threw, control falls through to the form, where a new
    // code can be made.
    if (link) {
        const auto& invitation = *controller.invitation();
        const std::string id = "onboarding.code";
        // The code and its expiry line, one above the other in the middle of the step.
        Node code = qrCode(id + ".qr", *link);
        code.centred = true;
        Node expiryLine =
            spaced(group(id + ".expiry", NodeRole::Row,
                         {note(text(id + ".once", NodeRole::Caption, kWorksOnce)),
                          note(expiry(id + ".expires",
                                      json::Date::fromTimePoint(invitation.expiresAt()), in.now))}),
                   4);
        expiryLine.centred = true;
        // The code and its expiry line take the place of the usual artwork in the step.
        Node art = spaced(
            group(id + ".art", NodeRole::Stack, {std::move(code), std::move(expiryLine)}), 12);
        // The access shown is the invitation's own permission, not the flow's current choice, so
        // the card describes the code on screen.
        Node content =
            stepCard(id + ".card",
                     {stepRow(id + ".access", text(id + ".access.title", NodeRole::Text, kAccess),
                              literal(id + ".access.value", NodeRole::Text,
                                      HostSetupWords::permission(invitation.permission()))),
                      stepRow(id + ".then", text(id + ".then.title", NodeRole::Text, kThen),
                              waiting(id + ".then.value", kWaitingForDevice))});
        return stepOf(id, platform::localized(kScanTitle), platform::localized(kScanMessage), 2,
                      std::move(art), std::move(content),
                      {cancelAction(capsuleButton(id + ".later", kLater, later)),
                       copyButton(id + ".copy", kCopyLink, *link, in.pasteboard)});
    }
    // The relay row depends on canInvite alone, whereas the button also needs the controller to be
    // idle. While an invitation is being made, the row can therefore read ready with the button
    // disabled.
    const std::string id = "onboarding.add";
    Node content = stepCard(
        id + ".card", {stepRow(id + ".access", text(id + ".access.title", NodeRole::Text, kAccess),
                               accessPicker(id + ".access.picker", flow)),
                       stepRow(id + ".relay", text(id + ".relay.title", NodeRole::Text, kRelay),
                               controller.canInvite()
                                   ? text(id + ".relay.value", NodeRole::Text, kReady)
                                   : toned(text(id + ".relay.value", NodeRole::Text, kConnecting),
                                           NodeTone::Secondary))});
    return stepOf(id, platform::localized(kAddTitle), platform::localized(kAddMessage), 2,
                  artwork(id + ".art", 2, false), std::move(content),
                  {cancelAction(capsuleButton(id + ".later", kLater, later)),
                   enabled(defaultAction(capsuleButton(
                               id + ".make", kMakeCode,
                               [&flow, spawn = in.spawn] { spawn(flow.makeInvitation()); },
                               CapsuleForm::primary)),
                           controller.canInvite() && !controller.acting())});
}

// Without an approved name the title uses the localized kYourDevice. Any approved permission other
// than view gets the general message.
Node hostDoneStep(const HostOnboardingInputs& in) {
    auto& flow = in.flow;
    const std::string id = "onboarding.done";
    const std::string name = flow.approvedName().value_or(platform::localized(kYourDevice));
    const auto& message = flow.approvedPermission() == CoreDevicePermission::view
                              ? kDoneViewOnlyMessage
                              : kDoneMessage;
    // Adding another device goes straight back to the addDevice stage, without passing the host
    // and accounts steps again.
    return stepOf(
        id, PelkoCopy::isIn_da3561(name), platform::localized(message), 3,
        artwork(id + ".art", 5, false), nothing(id + ".content"),
        {capsuleButton(id + ".another", kAddAnother, [&flow] { flow.setStage(Stage::addDevice); }),
         defaultAction(capsuleButton(
             id + ".finish", kDone,
             [finish = in.finish] {
                 if (finish)
                     finish();
             },
             CapsuleForm::primary))});
}

// The done stage leaves the switch for the final return, so a node is built for whatever stage the
// flow reports.
Node onboardingStep(const HostOnboardingInputs& in) {
    switch (in.flow.stage()) {
    case Stage::running:
        return hostRunningStep(in);
    case Stage::agents:
        return hostAgentsStep(in);
    case Stage::addDevice:
        return hostAddDeviceStep(in);
    case Stage::done:
        break;
    }
    return hostDoneStep(in);
}

} // namespace pelko::app

/*
 * Builds each wording as a constexpr LocalizedText from three literals in a fixed order: a key,
 * the English words, and a note of where and why they are shown. Being inline, a constant is one
 * object however many source files include the header, and being constexpr it is ready before any
 * code runs, so no initialisation order matters. Several entries are alternatives for one place,
 * such as ready or connecting; the code that draws the step makes that choice. Names and times
 * that vary are not in the literals, so the caller has to put them beside these words.
 */
#pragma once

// The fixed texts of the onboarding's steps, shared with their tests.

#include "core/platform/strings_table.h"

namespace pelko::onboarding_texts {

using platform::LocalizedText;

// Holds the title's place while the answer is still unknown, so it must not say that the host
// runs; kRunningTitle says that once it is true.
inline constexpr LocalizedText kCheckingTitle{
    "g.8a4213e3fc614c26f6ac", "Checking this Mac",
    "HostOnboardingSteps: checking. The running step's title while the service is looked for."};
inline constexpr LocalizedText kLookingForHost{"g.ea0c5ca8290af11e362e", "Looking for Pelko Host",
                                               "HostOnboardingSteps: checking. The waiting line."};
inline constexpr LocalizedText kRunningTitle{
    "g.fa1146bc36b2168afd4d", "This Mac runs your agents",
    "HostOnboardingCopy: running. The running step's title."};
// The agents are named in the literal, not read from the installed providers, so the sentence
// stays the same when only one of them is present. The literal is split in two, and the space
// before the first closing quote keeps "window" and "is" apart.
inline constexpr LocalizedText kRunningMessage{
    "g.372befc4d256067b1b38",
    "Pelko Host runs Claude Code, Codex and OpenCode here, and keeps them running when this window "
    "is closed.",
    "HostOnboardingCopy: running. The running step's message."};
// The wording of the start button depends on what is already there: this one when the host must
// first be installed, kStartHost when it is installed but stopped, kStartAgain after a failed
// start.
inline constexpr LocalizedText kInstallAndStart{
    "g.99d52e3ab99b70f425b6", "Install and start",
    "HostOnboardingSteps: ready. Installs and starts the host."};
// The note names no single step, so new words here must suit every step that moves on with them.
// The sign-in test finds its Continue buttons by object names such as onboarding.agents.continue,
// so rewording does not affect those lookups.
inline constexpr LocalizedText kContinue{"g.8672d069b2573c8624a5", "Continue",
                                         "HostOnboardingSteps: moves on to the next step."};
// The apostrophe is the typographic one, not the ASCII quote; a comparison typed with the plain
// quote does not match this text.
inline constexpr LocalizedText kStoppedTitle{"g.c655e368147f699eb290", "Pelko Host isn’t running",
                                             "HostOnboardingCopy: stopped. The title."};
inline constexpr LocalizedText kStoppedMessage{"g.8ca76766c66ad793edc8",
                                               "Your devices can’t reach this Mac until it runs.",
                                               "HostOnboardingCopy: stopped. The message."};
inline constexpr LocalizedText kStartHost{
    "g.57a6efc34e119c0e2c7f", "Start Pelko Host",
    "HostOnboardingCopy: stopped. Starts the installed host."};
inline constexpr LocalizedText kFailedTitle{"g.dba762ef7d57867e0766", "Pelko Host didn’t start",
                                            "HostOnboardingCopy: failed. The title."};
// The second sentence sends the reader to the button labelled by kCopyDetails, so the two must
// keep the same words. The first is a promise about the Mac's state, fit only for failures that
// leave it unchanged.
inline constexpr LocalizedText kFailedMessage{
    "g.891f587bd655ed04382f", "Nothing on this Mac was changed. Copy the details if you need help.",
    "HostOnboardingCopy: failed. The message."};
inline constexpr LocalizedText kCopyDetails{
    "g.5a74205bd09d2fdabc76", "Copy details",
    "HostOnboardingSteps: failed. Copies the failure's details."};
inline constexpr LocalizedText kStartAgain{"g.a0ecbf42f9d5e2970881", "Start again",
                                           "HostOnboardingCopy: failed. Starts the host again."};
inline constexpr LocalizedText kRunningLabel{"g.40ea0a7ad0e26a99b261", "Running",
                                             "HostStatusCard: the host is running."};
inline constexpr LocalizedText kNotRunningLabel{"g.f750525d78b0522df1b2", "Not running",
                                                "HostStatusCard: the host is not running."};
inline constexpr LocalizedText kStartAtLogin{"g.69ccf3914e3fc784502b", "Start at login",
                                             "HostStatusCard: row title."};
inline constexpr LocalizedText kOn{"g.350480deebdae49d41f6", "On",
                                   "HostStatusCard: start at login is on."};
inline constexpr LocalizedText kName{"g.45ba45100792ee6bcf58", "Name",
                                     "HostStatusCard: row title of this computer's name."};
inline constexpr LocalizedText kThisMac{"g.194829f0c4a637820521", "This Mac",
                                        "HostStatusCard: the computer's name when it has none."};
// Used for the device being added, where kThisMac is used for the computer running the host;
// swapping the two would name the wrong machine.
inline constexpr LocalizedText kYourDevice{
    "g.494f20ed8d06a2326a35", "Your device",
    "HostOnboardingCopy: done. The device's name when it has none."};
// "It" is the device, so the sentence needs the device's name, or kYourDevice, shown before it. It
// also promises control, so a device with view only access gets kDoneViewOnlyMessage instead.
inline constexpr LocalizedText kDoneMessage{
    "g.b98987ad7afd430d9a3a", "It can now see your sessions and steer the agents on this Mac.",
    "HostOnboardingCopy: done. The message."};
inline constexpr LocalizedText kDoneViewOnlyMessage{
    "g.509030c3808b54e00882", "It can now see your sessions.",
    "HostOnboardingCopy: done. The message for a device given view only."};
inline constexpr LocalizedText kAddAnother{
    "g.903b3301080d8c2d9c25", "Add another device",
    "HostOnboardingSteps: body. Goes back to adding a device."};
inline constexpr LocalizedText kDone{"g.83c6d2cfde4ef798e99a", "Done",
                                     "HostOnboardingCopy: done. Ends the onboarding."};
inline constexpr LocalizedText kAddTitle{"g.7dcfbb858005a1cc2712", "Add a device",
                                         "HostOnboardingCopy: addDevice. The title."};
// "Make a code" repeats the label of kMakeCode; change both together, or the instruction names a
// button that is not there.
inline constexpr LocalizedText kAddMessage{
    "g.d8169ae48c80e4a9b45e",
    "Make a code on this Mac, then scan it with Pelko on your iPhone, iPad or another Mac.",
    "HostOnboardingCopy: addDevice. The message."};
inline constexpr LocalizedText kAccess{
    "g.604b0d81d362ee7e0492", "Access",
    "HostAddDeviceStep: create. Row title of the access the device gets."};
inline constexpr LocalizedText kViewOnly{"g.8b63d6d5aeaa37d7e298", "View only",
                                         "HostAddDeviceStep: create. The access choice."};
inline constexpr LocalizedText kViewAndControl{"g.db3dacd0cb9f8d038139", "View and control",
                                               "HostAddDeviceStep: create. The access choice."};
inline constexpr LocalizedText kRelay{"g.81187f687ae9e527633e", "Relay",
                                      "HostAddDeviceStep: create. Row title of the relay's state."};
inline constexpr LocalizedText kReady{"g.732a8bf9555a4e0fcce7", "Ready",
                                      "HostAddDeviceStep: create. The relay can pair devices."};
inline constexpr LocalizedText kConnecting{
    "g.07f2c32123eeeb252137", "Connecting…",
    "HostAddDeviceStep: create. The relay is not ready yet."};
inline constexpr LocalizedText kLater{"g.24f26d7096c7135e8736", "Later",
                                      "HostAddDeviceStep: puts adding a device off."};
inline constexpr LocalizedText kMakeCode{"g.33b1151536866e4a1d04", "Make a code",
                                         "HostAddDeviceStep: create. Makes an invitation code."};
inline constexpr LocalizedText kScanTitle{"g.5507adbc9ca86d7c7132", "Scan this code",
                                          "HostOnboardingCopy: scanCode. The title."};
// Offers two ways to the same invitation, the picture and the link, so it relies on the kCopyLink
// action being in the same step.
inline constexpr LocalizedText kScanMessage{
    "g.cfedc755fd405a335e45",
    "Open Pelko on your iPhone, iPad or another Mac and scan it, or copy the link. Apple Watch "
    "joins through its iPhone.",
    "HostOnboardingCopy: scanCode. The message."};
// Ends with the separating dot and no space, so whoever appends the expiry supplies the gap:
// joined directly, "4:59" would read "Works once ·4:59".
inline constexpr LocalizedText kWorksOnce{"g.b23d77b6ce60894283e8", "Works once ·",
                                          "HostAddDeviceStep: qr. Before the code's expiry."};
inline constexpr LocalizedText kThen{"g.074980ff8edabbdaed55", "Then",
                                     "HostAddDeviceStep: code. Row title of what happens next."};
inline constexpr LocalizedText kWaitingForDevice{"g.baa3296fdccc4cb037e1", "Waiting for a device",
                                                 "HostAddDeviceStep: code. The waiting line."};
inline constexpr LocalizedText kCopyLink{"g.23ef91de427c16fef9da", "Copy link",
                                         "HostAddDeviceStep: code. Copies the invitation link."};
// States what approving grants, so it must agree with the access chosen for the device: prompts,
// approvals and voice go with view and control, while kApproveViewOnlyMessage leaves them out.
inline constexpr LocalizedText kApproveMessage{
    "g.de5c385f103fc719427a",
    "It will see your sessions and can send prompts, approvals and voice to your agents.",
    "HostOnboardingCopy: approve. The message."};
inline constexpr LocalizedText kApproveViewOnlyMessage{
    "g.150c1be4699bc6191353", "It will see your sessions.",
    "HostOnboardingCopy: approve. The message for a device that would get view only."};
// Pressing it does not yet refuse the device: it leads to the question in kDenyTitle, from which
// kBack returns to the approval.
inline constexpr LocalizedText kDeny{"g.1796073ec85814b56761", "Deny",
                                     "HostOnboardingCopy: approve. Asks to deny the device."};
inline constexpr LocalizedText kApprove{"g.f7a44532388ae1f86e07", "Approve",
                                        "HostOnboardingCopy: approve. Approves the device."};
inline constexpr LocalizedText kDenyTitle{"g.661737191856af017aad", "Deny this request?",
                                          "HostOnboardingCopy: deny. The title."};
inline constexpr LocalizedText kBack{"g.193e9e0b0ddb3d5a9675", "Back",
                                     "HostOnboardingCopy: deny. Returns to the approval."};
// Meant for assistive technology, which reads it as what pressing the toast does; it is not the
// error's own text.
inline constexpr LocalizedText kDismissHint{"g.6c48482d87aa4f87e174", "Dismisses this message",
                                            "HostOnboardingError: the toast's accessibility hint."};

} // namespace pelko::onboarding_texts

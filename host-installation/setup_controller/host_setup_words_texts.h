/*
 * Holds the sentences host setup shows a person as compile-time constants, each made of a key, the
 * English text and a note naming the HostSetupWords function that uses it. Some are reasons why an
 * operation stopped, and others are endings that follow a reason and say what did not happen.
 * Titles, states and refusals stand alone. Nothing is looked up here, so a constant carries only
 * English until the strings table is asked for it. Because the constants are inline, the setup
 * words and their tests read the same definitions.
 */
#pragma once

// The sentences of the setup words, shared with their tests.

#include "core/platform/strings_table.h"

namespace pelko::host_setup_words_texts {

using platform::LocalizedText;

// The bare refusal, for places where no command is named. A refused command uses one of the
// kRefused texts, which already open with the same words; joining both would read "Pelko Host said
// no. Pelko Host said no, so no code was created."
inline constexpr LocalizedText kHostSaidNo{"g.a1b40a0987e682f0217a", "Pelko Host said no.",
                                           "HostSetupWords: local. The host refused the request."};
// The apostrophe in these texts is the typographic one, so a test or search that types a straight
// ASCII quote does not match. Comparing against the constant avoids that.
inline constexpr LocalizedText kNotAnswering{
    "g.d5c8e94adbe410868c4d", "Pelko Host isn’t answering.",
    "HostSetupWords: local. The host's socket did not answer."};
inline constexpr LocalizedText kOtherUser{
    "g.31343f69c0eb542fe9ef", "That host belongs to another user on this Mac.",
    "HostSetupWords: local. The socket's peer is another user."};
// A closed connection and a timeout share this sentence, so the text alone does not tell which of
// the two happened.
inline constexpr LocalizedText kDropped{
    "g.a42054313f395fecbe96", "The connection to Pelko Host dropped.",
    "HostSetupWords: local. The connection closed or timed out."};
inline constexpr LocalizedText kNotUnderstood{
    "g.ef1d196379eecbbb98ce", "Pelko Host sent an answer Pelko didn’t understand.",
    "HostSetupWords: local. The host's answer did not fit the request."};
inline constexpr LocalizedText kSetupAttention{
    "g.c39946883439078917f2", "This Mac’s Pelko Host setup needs attention.",
    "HostSetupWords: service. The installation was refused or could not be reached."};
// Gives only the cause. Followed by kNotUninstalled it reads "Agents are running on this Mac.
// Pelko Host wasn’t uninstalled."
inline constexpr LocalizedText kAgentsRunning{
    "g.0f9cacc3cb5ca4c63088", "Agents are running on this Mac.",
    "HostSetupWords: service. The action would stop running agents."};
inline constexpr LocalizedText kCouldNotConnect{
    "g.b2711c4f930fbd0ebe79", "Pelko couldn’t connect to the host on this Mac.",
    "HostSetupWords: reason. A connection to the host failed."};
inline constexpr LocalizedText kCanceled{"g.5f5ea77df15f7d5404a4", "It was canceled.",
                                         "HostSetupWords: reason. The operation was canceled."};
// The last resort of reason, which also covers an empty exception pointer, so a person gets a
// sentence even when the failure is unknown.
inline constexpr LocalizedText kSomethingWrong{"g.904f8376b57406176124",
                                               "Something went wrong on this Mac.",
                                               "HostSetupWords: reason. Any other failure."};
// The first of the endings. They are full sentences with no leading space, because whoever joins
// one to its reason adds the space; one added here would show up doubled.
inline constexpr LocalizedText kReadFailed{
    "g.a99b02ca7fca51c4c9bd", "Pelko couldn’t read this Mac’s host. Nothing was changed.",
    "HostSetupWords: read. Follows the reason."};
inline constexpr LocalizedText kInstallFailed{
    "g.2b1932bb728990c2e0d5", "Pelko Host wasn’t installed. Copy the details if you need help.",
    "HostSetupWords: install. Follows the reason."};
inline constexpr LocalizedText kCheckFailed{
    "g.87f3bc7dc54a54a53d88", "Pelko couldn’t read the saved receipt. Nothing was sent.",
    "HostSetupWords: check. Follows the reason."};
inline constexpr LocalizedText kProviderFailed{
    "g.176a8354604ef0e72ed3", "Pelko couldn’t check this agent. Nothing was changed.",
    "HostSetupWords: provider. Follows the reason."};
inline constexpr LocalizedText kReceiptsFailed{
    "g.6e7f17aaba5b8dd2abf4", "Pelko couldn’t read the saved commands. Nothing was changed.",
    "HostSetupWords: receipts. Follows the reason."};
// From here to kNotUninstalled there is one ending for each maintenance action: start, stop,
// update, finish update, recover and uninstall. An action added to HostSetupMaintenance needs its
// own ending.
inline constexpr LocalizedText kNotStarted{
    "g.f66b2de1e9c2bfbc51d3", "Pelko Host didn’t start.",
    "HostSetupWords: maintained. Follows the reason when starting failed."};
inline constexpr LocalizedText kNotStopped{
    "g.907d59e4e791b719975d", "Pelko Host didn’t stop; its agents keep running.",
    "HostSetupWords: maintained. Follows the reason when stopping failed."};
inline constexpr LocalizedText kNotUpdated{
    "g.5099bc6c436c45e6b29b", "Pelko Host wasn’t updated; this Mac keeps the version it has.",
    "HostSetupWords: maintained. Follows the reason when an update failed."};
// Kept apart from kNotUpdated because finishing acts on an update that is already pending: that
// text says the Mac keeps its version, this one that the update is still open.
inline constexpr LocalizedText kNotFinished{
    "g.12692aa5e8e39233b83d", "The update isn’t finished yet; nothing was replaced.",
    "HostSetupWords: maintained. Follows the reason when finishing an update failed."};
inline constexpr LocalizedText kNotRestored{
    "g.ba0d5c2e51fda4c0361b", "The previous version wasn’t restored.",
    "HostSetupWords: maintained. Follows the reason when recovering failed."};
inline constexpr LocalizedText kNotUninstalled{
    "g.e7b922c29b30f35507a4", "Pelko Host wasn’t uninstalled.",
    "HostSetupWords: maintained. Follows the reason when uninstalling failed."};
// The six kRefused texts are complete answers, with the refusal and its result in one sentence, so
// no reason goes before them. They pair one to one with the kTitle texts below, apart from
// kTitleOther.
inline constexpr LocalizedText kRefusedInvite{
    "g.4d034d613170251865af", "Pelko Host said no, so no code was created.",
    "HostSetupWords: refused. The host refused to make an invitation."};
inline constexpr LocalizedText kRefusedApprove{
    "g.b6940fb78e7aec354806", "Pelko Host said no, so the device wasn’t approved.",
    "HostSetupWords: refused. The host refused to approve a device."};
inline constexpr LocalizedText kRefusedRevoke{
    "g.b0846de3855a95c8a78a", "Pelko Host said no, so the device wasn’t removed.",
    "HostSetupWords: refused. The host refused to remove a device."};
inline constexpr LocalizedText kRefusedRevokeInvitation{
    "g.912e3d8f8a80f9e4f737", "Pelko Host said no, so the code wasn’t revoked.",
    "HostSetupWords: refused. The host refused to revoke an invitation."};
inline constexpr LocalizedText kRefusedRelayUpgrade{
    "g.71783a1248c6d4b3b647", "Pelko Host said no, so the Relay connection wasn’t upgraded.",
    "HostSetupWords: refused. The host refused the Relay upgrade."};
inline constexpr LocalizedText kRefusedRelayRetirement{
    "g.906a00cbd57c9add60bf", "Pelko Host said no, so the old Relay route wasn’t retired.",
    "HostSetupWords: refused. The host refused to retire the old Relay route."};
// The compiler joins adjacent literals with nothing between them, so the space at the end of a
// piece belongs to the sentence; without it this one would end in "Nothing waschanged."
inline constexpr LocalizedText kRetirementNotReady{
    "g.b6f088803a6d18c2b6b6",
    "The old Relay route can’t be retired until every device has the replacement. Nothing was "
    "changed.",
    "HostSetupWords: retirementNotReady."};
// Like kRetirementNotReady and kCheckFirst, this text is handed out by reference from a copy kept
// after first use, so a later language switch does not change it in the running app.
inline constexpr LocalizedText kUpgradeSaved{"g.19cd600d16f445154a97",
                                             "A Relay upgrade is already saved. Check its outcome "
                                             "first; it can’t be replaced. Nothing was sent.",
                                             "HostSetupWords: upgradeSaved."};
// Unlike its neighbors, this text is returned by value and looked up at each call, so it does
// follow a language switch.
inline constexpr LocalizedText kNoLongerPending{
    "g.b30d4f34bb21749023d8",
    "This device is no longer waiting for approval. Nothing was approved.",
    "HostSetupWords: noLongerPending. Approve was pressed for a device the host no longer lists as "
    "waiting (approved, removed or gone meanwhile)."};
inline constexpr LocalizedText kCheckFirst{
    "g.3389c77774e0f225ee3c",
    "Check the saved command’s outcome before starting another. Nothing was sent.",
    "HostSetupWords: checkFirst."};
inline constexpr LocalizedText kTitleInvite{
    "g.825994b677661f82ce30", "Make a code",
    "HostSetupWords: title. A command that makes an invitation code."};
inline constexpr LocalizedText kTitleApprove{
    "g.20ca2724fc6eda65d832", "Approve a device",
    "HostSetupWords: title. A command that approves a device."};
inline constexpr LocalizedText kTitleRevoke{
    "g.a2f3f394d446e12a04e0", "Remove a device",
    "HostSetupWords: title. A command that removes a device."};
inline constexpr LocalizedText kTitleRevokeInvitation{
    "g.de1c4ab33dbcbedf6097", "Revoke a code",
    "HostSetupWords: title. A command that revokes an invitation code."};
inline constexpr LocalizedText kTitleRelayUpgrade{
    "g.75d40028beb0610edaa8", "Upgrade the Relay connection",
    "HostSetupWords: title. A command that upgrades the Relay connection."};
inline constexpr LocalizedText kTitleRelayRetirement{
    "g.140d6a84248d30527365", "Retire the old Relay route",
    "HostSetupWords: title. A command that retires the old Relay route."};
// Catches saved operation names that match none of the known ones. Matching is exact, so a name
// that differs only in case also gets this title.
inline constexpr LocalizedText kTitleOther{
    "g.d8d75aa5d234829b69b4", "A host command",
    "HostSetupWords: title. A saved command of any other operation."};
inline constexpr LocalizedText kDraft{
    "g.874ef889fbdb9bfb61de", "Not sent",
    "HostSetupWords: lifecycle. A saved command that was never sent."};
inline constexpr LocalizedText kPending{
    "g.6e9e2cb9fbe55b3d9098", "Waiting to send",
    "HostSetupWords: lifecycle. A saved command waiting to be sent."};
// Says only that the command left; whether the host carried it out is not claimed.
inline constexpr LocalizedText kDispatched{
    "g.f8fe01061ae896cf607f", "Sent", "HostSetupWords: lifecycle. A saved command that was sent."};
// A definite outcome, unlike kUncertain. Swapping the two would tell a person that nothing
// happened when the command may have taken effect.
inline constexpr LocalizedText kFailed{
    "g.95eb54d5f8144f8bfe13", "Didn’t happen",
    "HostSetupWords: lifecycle. A saved command that did not happen."};
inline constexpr LocalizedText kPartial{
    "g.22ad4468b6a6cb84ba1d", "Partly confirmed",
    "HostSetupWords: lifecycle. A saved command confirmed in part."};
inline constexpr LocalizedText kUncertain{
    "g.8a155e5344e13a1f1bf7", "Not confirmed",
    "HostSetupWords: lifecycle. A saved command whose outcome is unknown."};
// The replacement texts follow the order of the work: reviewed, creating, installing, starting,
// ready. Dismissed stands outside that order.
inline constexpr LocalizedText kReplacementReviewed{
    "g.b02866a1a60235270d28", "Reviewed, not started",
    "HostSetupWords: replacement. A reviewed replacement that has not started."};
inline constexpr LocalizedText kReplacementCreating{
    "g.627bcbdb2af8082aa0ae", "Creating the new host",
    "HostSetupWords: replacement. The fresh host's identity is being made."};
inline constexpr LocalizedText kReplacementInstalling{
    "g.5fb16849459c4a80438d", "Installing the new host",
    "HostSetupWords: replacement. The fresh host's service is being installed."};
inline constexpr LocalizedText kReplacementStarting{
    "g.417eb8cb03531cfa4e17", "Starting the new host",
    "HostSetupWords: replacement. The fresh host's service is starting."};
inline constexpr LocalizedText kReplacementReady{
    "g.f1d17d4583bc2ba16d6d", "Ready", "HostSetupWords: replacement. The fresh host answers."};
inline constexpr LocalizedText kReplacementDismissed{
    "g.27158b87fa3822f8ea59", "Dismissed",
    "HostSetupWords: replacement. The owner dismissed the replacement."};
// There are five relay reasons and no text for CoreRelayFailure::none, since a ready connection
// has nothing to explain and relay then returns nothing.
inline constexpr LocalizedText kRelayIdentity{
    "g.1d46c10e2801dfa71df8", "The Relay didn’t accept this host’s identity.",
    "HostSetupWords: relay. The Relay refused the host's identity."};
inline constexpr LocalizedText kRelayTLS{
    "g.fd27c2c84294b414d7c0", "The Relay’s secure connection failed.",
    "HostSetupWords: relay. The secure connection to the Relay failed."};
inline constexpr LocalizedText kRelayTimeout{
    "g.2bb0a2d4b7c56dd2b858", "The Relay didn’t answer in time.",
    "HostSetupWords: relay. The Relay did not answer in time."};
inline constexpr LocalizedText kRelayProtocol{
    "g.30d2ac1059da2d78b814", "The Relay speaks a different version.",
    "HostSetupWords: relay. The Relay speaks another protocol version."};
inline constexpr LocalizedText kRelayNetwork{
    "g.93fdcaa66669b889569d", "This Mac can’t reach the Relay.",
    "HostSetupWords: relay. The network does not reach the Relay."};
// These three cover a device without a usable grant; what a device may do is worded by the two
// permission texts below.
inline constexpr LocalizedText kDeviceNotFound{
    "g.2fdcd324bb38a6ea8f2b", "Not on this host",
    "HostSetupWords: device. The device is not on this host."};
inline constexpr LocalizedText kDevicePending{
    "g.235f6d41f5cf5a2e88fe", "Waiting for your approval",
    "HostSetupWords: device. The device waits for the owner's approval."};
inline constexpr LocalizedText kDeviceRevoked{
    "g.25326dedd58935421abb", "Access removed",
    "HostSetupWords: device. The device's access was removed."};
inline constexpr LocalizedText kPermissionControl{
    "g.140274c251b654569ad7", "View and control",
    "HostSetupWords: permission. The device may view and control."};
inline constexpr LocalizedText kPermissionView{
    "g.5765d6518a45a44c5e24", "View only", "HostSetupWords: permission. The device may only view."};

} // namespace pelko::host_setup_words_texts

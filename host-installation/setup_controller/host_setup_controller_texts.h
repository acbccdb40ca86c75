/*
 * Holds the sentences the controller shows for the outcome of an operation, or while the host
 * waits for the owner. Each pairs the English text with a note on where it is used, and
 * confirmedMessage picks among the last four by the kind of intent.
 */
#pragma once

// The controller's own outcome sentences.

#include "core/platform/strings_table.h"

namespace pelko::host_setup_controller_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kInstalled{
    "g.71bca193084ff5593a7e",
    "Host installed. It starts when you log in and remains available while this Mac is awake.",
    "HostSetupController: install."};
inline constexpr LocalizedText kMaintained{
    "g.70fcc01a66da0a33961d",
    "Service action completed. Host identity, history and administrator receipts are retained.",
    "HostSetupController: maintain."};
// The placeholder takes the confirmation phrase; a translation that loses it leaves the owner
// nothing to compare between the screens.
inline constexpr LocalizedText kOwnerConfirmationWaiting{
    "g.af098cf0a4986bccdfdc",
    "Confirm this on your paired device. Both screens show the words “%@”.",
    "HostSetupController: the host holds an owner action for the owner's confirmation."};
inline constexpr LocalizedText kInvitationCreated{
    "g.ec504682e1d2bc39fc61",
    "Invitation created. Enrollment still requires your explicit device approval.",
    "HostSetupController: confirmReview."};
// Shared by approval, device removal and invitation revocation, so it names none of them.
inline constexpr LocalizedText kCommandCompleted{
    "g.0b2315ef4dd5093351f6", "Command completed. The device list shows its current grant.",
    "HostSetupController: confirmReview."};
inline constexpr LocalizedText kRelayUpgradeSaved{
    "g.8f54871369c29c5ac8a9",
    "Relay upgrade saved. Wait for the upgraded connection to be ready before sharing it.",
    "HostSetupController: confirmReview."};
inline constexpr LocalizedText kRelayRetired{
    "g.5ea1fb9ec784eb2b3271",
    "The old Relay route is retired. Devices must explicitly connect to the reviewed replacement.",
    "HostSetupController: confirmReview."};

} // namespace pelko::host_setup_controller_texts

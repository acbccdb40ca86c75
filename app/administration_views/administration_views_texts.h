#pragma once

// The fixed texts of the administration views, shared with their tests.

#include "core/platform/strings_table.h"

namespace pelko::administration_views_texts {

using platform::LocalizedText;

// The relay upgrade view.
inline constexpr LocalizedText kUpgradeTitle{"g.167e61eec0d61f38147e", "Relay connection upgrade",
                                             "HostRelayUpgradeView: body."};
inline constexpr LocalizedText kUpgradeUnknown{"g.9c52fed05deb7ed2f8f2",
                                               "Connect to the host to check upgrade availability.",
                                               "HostRelayUpgradeView: body."};
inline constexpr LocalizedText kUpgradeOffer{
    "g.459fb4f2899dfce25260",
    "Add a self-certifying Relay connection. Saved device connections stay available.",
    "HostRelayUpgradeView: body."};
inline constexpr LocalizedText kReviewUpgrade{"g.5b5a0afbf8d0f612e599", "Review Relay upgrade",
                                              "HostRelayUpgradeView: body."};
inline constexpr LocalizedText kUpgradeReady{"g.04eafbfaf28cf5a22d69", "Relay v2 is ready",
                                             "HostRelayUpgradeView: body."};
inline constexpr LocalizedText kUpgradeWaiting{"g.8fdae9376aff7a83f1ff",
                                               "Relay v2 is waiting for a connection",
                                               "HostRelayUpgradeView: body."};
inline constexpr LocalizedText kReviewRetirement{
    "g.fb2a5dbe5db0b623a5b9", "Review retiring the old route", "HostRelayUpgradeView: body."};
inline constexpr LocalizedText kRouteRetired{
    "g.76f3eb70e4248e64587a",
    "The old Relay route is retired. Its saved connection and receipts remain on each device.",
    "HostRelayUpgradeView: Text."};
inline constexpr LocalizedText kRefreshHint{
    "g.746a1afe6c0dda5b8579",
    "Refresh to check availability. Devices keep their explicitly selected connection.",
    "HostRelayUpgradeView: Text."};

// The devices box; its title and the revoke button are shared with the host key's device list.
inline constexpr LocalizedText kDevicesTitle{
    "g.83766356a2961dba7292", "Devices",
    "HostTrustPairingView: devices. The devices box and the reviewed key's device list."};
inline constexpr LocalizedText kAddDevice{"g.b43a087d862e12910940", "Add a Device…",
                                          "HostDevicesView: body."};
inline constexpr LocalizedText kRevoke{
    "g.bd79c91e54ba814c8654", "Revoke",
    "HostTrustPairingView: devices. Revokes a device or an unused code."};
inline constexpr LocalizedText kRevokeDevice{
    "g.10acb539c897eb0d87a4", "Revoke %@",
    "HostDevicesView: what assistive technology reads for a device's Revoke button: its word and "
    "the device's name."};
inline constexpr LocalizedText kRevokeCode{
    "g.f0bf7707726a882aa486", "Revoke the unused code that expires %@",
    "HostDevicesView: what assistive technology reads for an unused code's Revoke button: its "
    "word and the code's expiry, worded relative to now."};

// The review of a prepared command; “this device” and “Cancel” are shared words.
inline constexpr LocalizedText kThisDevice{"g.86d3bb18af52bb13db3a", "this device",
                                           "Shared: a device whose name is unknown."};
inline constexpr LocalizedText kRevokeCodeTitle{
    "g.3ebfd6c1b107776df016", "Revoke this unused code?",
    "HostReviewView: title. A review's title and its named confirmation."};
inline constexpr LocalizedText kDeviceFallback{
    "g.8baac4798ca61bce34c1", "Device",
    "HostReviewView: confirm. A review's title and its named confirmation."};
inline constexpr LocalizedText kTrustLine{
    "g.81770ff4cb53e4470ec6", "This request applies only to the reviewed key’s device grants.",
    "HostReviewView: reviewView. Confirms the exact administration command under review: relay "
    "upgrades and retirement, device and code revocation. Pairing confirms in its own steps."};
inline constexpr LocalizedText kUpgradeLine{
    "g.da2b62770241a030f256",
    "Adds a self-certifying Relay connection. Existing devices keep their original connection "
    "until they explicitly save and connect to the upgrade.",
    "HostReviewView: reviewView. Confirms the exact administration command under review: relay "
    "upgrades and retirement, device and code revocation. Pairing confirms in its own steps."};
inline constexpr LocalizedText kRetireAfterTesting{
    "g.9a312e3d6fb95656bbc8",
    "Retire this route after saving and testing the replacement on every device.",
    "HostReviewView: reviewView. Confirms the exact administration command under review: relay "
    "upgrades and retirement, device and code revocation. Pairing confirms in its own steps."};
inline constexpr LocalizedText kRetireLosesAccess{
    "g.42c2e18602789cdee19f",
    "Devices using the old route lose access. Select the replacement on each device.",
    "HostReviewView: reviewView. Confirms the exact administration command under review: relay "
    "upgrades and retirement, device and code revocation. Pairing confirms in its own steps."};
inline constexpr LocalizedText kRetirePreserves{
    "g.d99b1935c245bea2f04c",
    "Sessions, drafts, device approvals and command receipts are preserved.",
    "HostReviewView: reviewView. Confirms the exact administration command under review: relay "
    "upgrades and retirement, device and code revocation. Pairing confirms in its own steps."};
inline constexpr LocalizedText kRelayV2Code{
    "g.18469861a30e1a8f1598", "This code uses Relay v2. Devices need a compatible Pelko version.",
    "HostReviewView: reviewView. Confirms the exact administration command under review: relay "
    "upgrades and retirement, device and code revocation. Pairing confirms in its own steps."};
inline constexpr LocalizedText kSendsOnce{
    "g.70cfa5b542e528459e7c",
    "Pelko sends it once. If the answer is lost, Check outcome reads its receipt.",
    "HostReviewView: reviewView. Confirms the exact administration command under review: relay "
    "upgrades and retirement, device and code revocation. Pairing confirms in its own steps."};
inline constexpr LocalizedText kCancel{"g.a9ccbd87fda3e283a346", "Cancel",
                                       "Shared: the cancel button of a confirmation."};

// The saved administration commands and the providers box.
inline constexpr LocalizedText kSavedCommandsTitle{
    "g.57ee6a2c7252a7c3de19", "Saved administration commands", "HostAdministrationView: body."};
inline constexpr LocalizedText kCheckCaption{
    "g.2727030c4d2edafa5aba",
    "Check outcome reads the original receipt. It never sends the request again.",
    "HostAdministrationView: body."};
inline constexpr LocalizedText kCheckedUnknown{"g.130086d799c1a93c32bb",
                                               "Checked just now. No outcome is known yet.",
                                               "HostAdministrationView: body."};
inline constexpr LocalizedText kCheckedKnown{
    "g.0f5bc933838b186d9d61", "Checked just now. The host's receipt says what is shown above.",
    "HostAdministrationView: body."};
inline constexpr LocalizedText kCheckOutcome{"g.895addae8bff19319740", "Check outcome",
                                             "HostAdministrationView: Button."};
inline constexpr LocalizedText kCheckOutcomeOf{
    "g.5b37c4e35afdd6189d54", "Check outcome of %@",
    "HostAdministrationView: what assistive technology reads for a saved command's Check outcome "
    "button: its words and the command's title."};
inline constexpr LocalizedText kCheckOutcomeOfFor{
    "g.39835ee444adf2d8ec60", "Check outcome of %@ for %@",
    "HostAdministrationView: what assistive technology reads for a saved command's Check outcome "
    "button: its words, the command's title and the device it acts on."};
inline constexpr LocalizedText kSpokenAmongAlike{
    "g.990525aef10163aa2a3d", "%@, %@ of %@",
    "HostAdministrationView: what assistive technology reads for one of several saved commands' "
    "Check outcome buttons that would read alike: the button's name, then its place among them in "
    "the list's order and how many they are."};
inline constexpr LocalizedText kOlderCommands{"g.79416b6fc2e8d8ba823b", "Older commands",
                                              "Shared: pages to older saved receipts."};
inline constexpr LocalizedText kNewerCommands{"g.216b25881abb79f84d6f", "Newer commands",
                                              "Shared: pages to newer saved receipts."};
inline constexpr LocalizedText kNeedsReview{"g.ed2e8c0f6e8a378d459e",
                                            "Outcome needs review; receipt unavailable",
                                            "HostAdministrationView: Text."};
inline constexpr LocalizedText kNotDispatched{"g.6d7416d59438b475b1cd",
                                              "Not dispatched; no saved reservation",
                                              "HostAdministrationView: Text."};
inline constexpr LocalizedText kProvidersTitle{
    "g.09b5db797e9012609d1f", "Agent software on this Mac", "HostAdministrationView: body."};
inline constexpr LocalizedText kProgramName{
    "g.e0d47a2b9c6f13852b7e", "Program: %@",
    "HostProvidersView: the program the agent runs as, by its file name."};
inline constexpr LocalizedText kInspect{"g.3566fd1c3111c0d15b41", "Inspect installation",
                                        "HostAdministrationView: body."};
inline constexpr LocalizedText kInspectOf{
    "g.e0c47c15f7f6bd9bbf02", "Inspect installation of %@",
    "HostProvidersView: what assistive technology reads for a provider's Inspect installation "
    "button: its words and the agent's name."};
inline constexpr LocalizedText kInspectNote{
    "g.36e62858c034bcf4ecc8",
    "Inspect checks the local provider. Use the provider's tools to install or sign in.",
    "HostAdministrationView: body."};

// The maintenance box.
inline constexpr LocalizedText kMaintenanceTitle{"g.d4ca2c4441dde00ad24e", "Maintenance",
                                                 "HostMaintenanceBox: body."};
inline constexpr LocalizedText kContinue{
    "g.6522020e6be314d60fa4", "Continue",
    "HostMaintenanceBox: confirmation. Carries out an act that ends nothing."};

} // namespace pelko::administration_views_texts

/*
 * Holds the dashboard's wording as compile-time constants, each localized entry carrying a key,
 * its English text and a note on where it is used. HostSetupDashboardContent turns the entries
 * into strings with localized(), while the view hands many of the same entries straight to its
 * nodes, so a change of wording here reaches both. The constants are inline, so the files that
 * include the header share one definition of each.
 */
#pragma once

// The fixed texts of the dashboard, shared with its tests.

#include "core/platform/strings_table.h"

namespace pelko::dashboard_texts {

using platform::LocalizedText;

// The title and the fallback of a relay line are not looked up.
inline constexpr const char* kTitle = "Pelko Host";
// Stands in for the relay address when the installation record has none. A missing push address
// has its own localized line, kNoPush.
inline constexpr const char* kUnconfigured = "unconfigured";

inline constexpr LocalizedText kTagline{
    "g.52e62a8688fee3b3c2d0",
    "Run your agents on this Mac and connect from Pelko on your other devices.",
    "HostSetupView: body."};
// Titles the offer's box only; the headline below it, which carries the version, comes from
// PelkoCopy.
inline constexpr LocalizedText kUpdateAvailable{
    "g.cfecafa025a9c3af7265", "Update available",
    "HostSetupView: update. The title of an offered host update."};
inline constexpr LocalizedText kOpen{"g.b99a7db6bbb61f9fbb23", "Open",
                                     "Shared: opens a link or a download."};
// The press acts on whichever offer is visible at that moment and does nothing when there is none.
inline constexpr LocalizedText kLater{"g.1cd8a2b45146b2b7e2f9", "Later",
                                      "Shared: puts an offer off."};
// Shown while the controller holds no inspection, which is a different state from an inspection
// that found no host.
inline constexpr LocalizedText kCheckingInstallation{
    "g.b9512afd3ad1e777b4d5", "Checking the saved installation…", "HostSetupView: body."};
inline constexpr LocalizedText kSetUpTitle{"g.e351289d4636420fdf86", "Set up this computer",
                                           "HostSetupView: install. The install form's title."};
inline constexpr LocalizedText kRelayField{"g.26bcfdd5694849b03371", "Relay URL",
                                           "HostSetupView: install. The relay address field."};
// The view also uses this label as the field's placeholder. The field may stay blank because
// install() turns an empty string into no push address.
inline constexpr LocalizedText kPushField{
    "g.290bd468847abd42464a", "Push service URL (optional)",
    "HostSetupView: install. The push service address field."};
inline constexpr LocalizedText kPushCaption{
    "g.e066338f72781a079906",
    "Configure a Push service for notifications. Sessions work without it.",
    "HostSetupView: install. Under the push service field."};
inline constexpr LocalizedText kInstall{"g.4e8f63d29d988a23377c", "Install and start at login",
                                        "HostSetupView: install. Installs and starts the host."};
// One flag, the snapshot's active, chooses between this and kStopped.
inline constexpr LocalizedText kRunning{"g.77da22d4d7522da88297", "Host service running",
                                        "HostSetupView: body."};
inline constexpr LocalizedText kStopped{"g.1c64a546ab7ffe64000b", "Host service stopped",
                                        "HostSetupView: body."};
inline constexpr LocalizedText kNoPush{
    "g.540feb1719f0d186e1dc", "unconfigured — notifications unavailable",
    "HostSetupView: body. The push line without a push service."};
// Tested apart from the active flag, so it can stand under a running host as well as a stopped
// one.
inline constexpr LocalizedText kUpdatePending{
    "g.15f9a5d2943248a29714", "An update needs verification or recovery.", "HostSetupView: body."};
// The button exists only while the controller has error details, and it copies those details
// rather than the sentence shown.
inline constexpr LocalizedText kCopyDetails{"g.35c4292e89720b69c9f6", "Copy Details",
                                            "HostSetupView: error. Copies the error's details."};
inline constexpr LocalizedText kIdentityTitle{"g.0b951da1b8aa37d0420e", "Computer identity",
                                              "HostSetupView: identity. The host's identity box."};
inline constexpr LocalizedText kHostIDLabel{
    "g.8711edae5ca85472833c", "Host ID",
    "HostSetupView: identity. Names the line of the host's identifier below it."};
inline constexpr LocalizedText kPublicKeyLabel{
    "g.c74453b23bfd69eb8525", "Public key",
    "HostSetupView: identity. Names the line of the host's public key below it."};
// Chosen against kRelayNotReady by the pairing's ready(); a reason for a failure is a separate
// line below.
inline constexpr LocalizedText kRelayConnected{
    "g.b8e14db3ce89e05c09e8", "Connected to Relay",
    "HostSetupView: identity. The relay pairing is ready."};
inline constexpr LocalizedText kRelayNotReady{
    "g.2815a0a6b7ebac84834a", "Relay not ready",
    "HostSetupView: identity. The relay pairing is not ready."};
inline constexpr LocalizedText kRefreshStatus{"g.b4a2a142463fa7a34909", "Refresh status",
                                              "HostSetupView: status. Reads the host again."};
// The button is left out without an update controller and disabled while a check runs.
inline constexpr LocalizedText kCheckForUpdates{"g.27a2b5cc297da5a142aa", "Check for Updates",
                                                "HostSetupView: status. Checks the update feed."};
inline constexpr LocalizedText kUpToDate{
    "g.6ed042cf435b670d7dcb", "Up to date",
    "HostSetupView: status. The last check found no newer host."};
inline constexpr LocalizedText kNoteAwake{
    "g.ed330a1c741b279a2ca6", "The host runs while this Mac is awake and you are logged in.",
    "HostSetupView: note."};
inline constexpr LocalizedText kNoteUnavailable{
    "g.f7593b13c822ff595f9f",
    "It is unavailable after logout, during sleep or before login after reboot.",
    "HostSetupView: note."};
// This sentence runs on into kNoteHistory, so the two must stay neighbours, in this order, in the
// content's note.
inline constexpr LocalizedText kNoteClosing{
    "g.de15cc1e7b8508777a64",
    "Closing this window leaves it running. Stopping, updating or uninstalling ends agents;",
    "HostSetupView: note."};
inline constexpr LocalizedText kNoteHistory{"g.8d9a45774161cddbecb3",
                                            "their history and command receipts stay saved.",
                                            "HostSetupView: note."};

// The two literals join into one string, so the space that ends the first keeps the sentences
// apart. The view draws this reason in place of the error's own text.
inline constexpr LocalizedText kNewHostReason{
    "g.5c1e0a7d93b24f68e1a2",
    "The host on this computer has a new identity: its data was deleted or it was set up again. "
    "If you did that, use the new host.",
    "HostSetupView: error. The host answering is not the one this computer knew."};
inline constexpr LocalizedText kUseNewHost{
    "g.a84d2f61c07e3b95d4c8", "Use the new host",
    "HostSetupView: error. Takes the new host as this computer's host."};

} // namespace pelko::dashboard_texts

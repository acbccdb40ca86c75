/*
 * Defines each text as an inline constant, so every source file that includes this shares one
 * object per text. The first group comes from a macro that fills in the third string from the
 * constant's name; the constants after the #undef write that string out and name the view that
 * shows them. Code passes a constant to platform::localized, or to a node builder that takes the
 * LocalizedText itself.
 */
#pragma once

// The wording of the accounts views (section, list, row and the onboarding's agents step) in one
// place, and the one-line state of an agent's installation.

#include "core-client/catalog/host_records.h"
#include "core/platform/strings_table.h"

#include <optional>
#include <string>

namespace pelko::host_accounts_text {

using platform::LocalizedText;

// #name turns the constant's name into part of the third string: signIn gives "HostAccountsText:
// signIn. Pelko Host's account words, in one place." Renaming a constant therefore changes that
// string too. The body has no closing semicolon, so each use must end with its own.
#define PELKO_ACCOUNTS_TEXT(name, key, english)                                                    \
    inline constexpr LocalizedText name {                                                          \
        key, english, "HostAccountsText: " #name ". Pelko Host's account words, in one place."     \
    }

PELKO_ACCOUNTS_TEXT(stepTitle, "g.be0500a2d778b872729e", "Your agents, your accounts");
PELKO_ACCOUNTS_TEXT(stepDetail, "g.4422b0b5aaed085345ee",
                    "Sign in to Claude Code and Codex here. Add more than one account and "
                    "sessions start on whichever has room.");
PELKO_ACCOUNTS_TEXT(shareTitle, "g.a5cf279bb86c3cc05dc0",
                    "Choose accounts automatically for new tasks");
PELKO_ACCOUNTS_TEXT(shareDetail, "g.5ce469be6e639031347b",
                    "Pelko uses an eligible account with room. Running sessions keep their "
                    "account.");
PELKO_ACCOUNTS_TEXT(unknownCapacityTitle, "g.d544d0a11945a596d597",
                    "Try accounts with unknown balances");
PELKO_ACCOUNTS_TEXT(unknownCapacityDetail, "g.2a1b99547185d0500e03",
                    "The provider may refuse a task when Pelko cannot read its remaining "
                    "balance.");
PELKO_ACCOUNTS_TEXT(copyInstall, "g.d6c5ead06ff604730dcd", "Copy install command");
PELKO_ACCOUNTS_TEXT(signIn, "g.0ecaf8f96f0b7666a6e4", "Sign in");
// Used for an account whose identity changed; a disconnected account, or one that has to
// reconnect, gets the plain "Sign in".
PELKO_ACCOUNTS_TEXT(signInAgain, "g.27efa27536603c34c7b6", "Sign in again");
PELKO_ACCOUNTS_TEXT(rename, "g.01b2291f4bc3d9b85d71", "Rename");
PELKO_ACCOUNTS_TEXT(name, "g.250b5defd09d1e91a0ff", "Name");
PELKO_ACCOUNTS_TEXT(cancel, "g.a9ccbd87fda3e283a346", "Cancel");
PELKO_ACCOUNTS_TEXT(save, "g.a38fb46a28ca0542f633", "Save");
// Pause and Resume are two faces of one menu entry: the row offers Pause while the account is
// enabled and Resume while it is not, and each sends the opposite value.
PELKO_ACCOUNTS_TEXT(pause, "g.6bff50328864a66b941c", "Pause");
PELKO_ACCOUNTS_TEXT(resume, "g.48b9cfb93e65d42d043d", "Resume");
PELKO_ACCOUNTS_TEXT(skip, "g.0f3da044814485b284b8", "Skip for now");
// The underscore is needed because continue is a C++ keyword. It also ends up in the third string,
// as "continue_".
PELKO_ACCOUNTS_TEXT(continue_, "g.6522020e6be314d60fa4", "Continue");
// Shown in the section only while there is neither a snapshot nor an error.
PELKO_ACCOUNTS_TEXT(loading, "g.423f9020fd987f809428", "Reading your accounts");
PELKO_ACCOUNTS_TEXT(unavailable, "g.6ba334ad5e1ae4990e0a", "Pelko Host can’t read accounts yet");
// The section uses this constant twice, once for the box's localized title and once for the key it
// stores on the node.
PELKO_ACCOUNTS_TEXT(sectionTitle, "g.52d2786f783d5f15fcdf", "Agents and accounts");

PELKO_ACCOUNTS_TEXT(notInstalled, "g.1271ccfe3811b0df1f9e", "Not installed");
PELKO_ACCOUNTS_TEXT(needsUpdate, "g.166519e7cc9e29e14251", "Needs an update");
PELKO_ACCOUNTS_TEXT(needsSetup, "g.7bd752c14670d85f44b6", "Needs setup");
// The fallback for a found, ready or not yet signed in installation that reports no version.
PELKO_ACCOUNTS_TEXT(installed, "g.9c2873d9ab562bb6b763", "Installed");

#undef PELKO_ACCOUNTS_TEXT

// The row's and the list's own words (not account words of this namespace, but kept here so
// every accounts text has one home).
inline constexpr LocalizedText signingIn{"g.d0fcc81924438c4aec5b", "Signing in",
                                         "HostAccountRowView: the row's sign-in is under way"};
inline constexpr LocalizedText tryAgain{"g.3e73a41ec487edd55ccd", "Try again",
                                        "HostAccountRowView: read an unavailable account again"};
inline constexpr LocalizedText limitsAndResets{"g.06156f036cf771e5b71e", "Limits and resets",
                                               "HostAccountRowView: the usage windows' group"};
inline constexpr LocalizedText manageUsage{"g.37a3a81b816e2b55db8d", "Manage usage with provider",
                                           "HostAccountRowView: the provider's usage page"};
inline constexpr LocalizedText oneSessionAtATime{
    "g.892ead36149e7844cca1", "One session at a time",
    "HostAccountRowView: the account's credentials allow one session at a time"};
inline constexpr LocalizedText refreshBalance{"g.21b7c56dee5450e32af1", "Refresh balance",
                                              "HostAccountRowView: menu entry"};
inline constexpr LocalizedText removeAccountEntry{"g.b490839f94d3d81c2e11", "Remove account",
                                                  "HostAccountRowView: menu entry"};
// Differs from the menu entry above only in its capital A, but has its own key, so the two can be
// translated apart. Merging them would change the words on one of the two controls.
inline constexpr LocalizedText removeAccountConfirm{"g.b21b4e1091ba81756895", "Remove Account",
                                                    "HostAccountRowView: the confirm button"};
inline constexpr LocalizedText removeMessage{
    "g.23fb13a274c952bc089e",
    "Signs out this managed profile. Its saved conversations stay available.",
    "HostAccountRowView: what removing an account does"};
// Tied to the input's pendingControls flag, so it stays while that flag is set, even when nothing
// is busy.
inline constexpr LocalizedText needsConfirmation{
    "g.c8d9dc786fb032a1ea46", "An account action needs confirmation. Check its saved result first.",
    "HostAccountsList: an account action's result is still unknown"};
inline constexpr LocalizedText checkStatus{"g.af6b6a652a1c7f5be8dd", "Check status",
                                           "HostAccountsList: look the saved receipts up again"};
// Takes the place of the add button: a missing provider without accounts shows neither, only its
// header.
inline constexpr LocalizedText installToSignIn{
    "g.76ee4fa0b61ca8efa560",
    "Install this provider to sign in again. Saved accounts can still be managed here.",
    "HostAccountsList: the provider is missing on this Mac but has accounts"};

// One line about an agent's installation: empty without one; "v" and the version (not
// localized) for a usable one that reports a version.
std::string installationState(const std::optional<CoreProviderInstallation>& installation);

} // namespace pelko::host_accounts_text

/*
 * Turns a refusal code into a sentence for the user and names the family the code belongs to.
 * Constant tables pair codes with texts, and lookUp searches one table at a time. Some family
 * methods pass on a code that their own table lacks, so asking for a device message also tries the
 * computer and start tables. refusalText tries the families in turn and ends in a generic
 * sentence, while refusalFamily follows the same order and returns a name. A table or special case
 * added to one of these two needs its place in the other.
 */
#include "core-client/protocol/refusal_texts.h"

#include "core-client/addressing/connection_failure.h"
#include "core-client/protocol/protocol_text.h"
#include "core-client/session_features/permission_refusal.h"

#include <array>
#include <span>

namespace pelko {
namespace {

// One refusal code with its default text and a note. The views point to string literals, so a row
// stays valid for the whole run. A new refusal in an existing family needs just a row in that
// family's table, whose size std::array deduces. Its code should be new to all the tables, since
// the first match ends a search.
struct Row {
    std::string_view code;
    std::string_view text;
    // Travels with the text to localizedText, which returns the text alone. The note does not
    // always name the table that holds the row, so it can't be used to tell the family.
    std::string_view comment;
};

// clang-format off
constexpr std::array kProviderMessage{
    Row{"InputBusy", "This session is still receiving the previous input. Check its receipt first.", "LocalCoreProtocol: providerMessage."},
    Row{"DecisionMayHaveBeenSent", "A decision for this request may already have been sent, but the agent may not have received it. Pelko won’t send it again. If the agent is still waiting, stop the session, then resume it.", "LocalCoreProtocol: providerMessage when a decision may have reached the agent already and is never sent twice."},
    Row{"ProviderInitializing", "The agent is still starting. Your draft is saved; send it when ready.", "LocalCoreProtocol: providerMessage."},
    Row{"TurnInProgress", "The agent is still working on its current turn. Your draft is saved.", "LocalCoreProtocol: providerMessage."},
};

// Searched by probeMessage, and by providerMessage as its second step. The words of
// ProviderProbeFailed also stand in kAccountMessage, under ProviderVersionUnavailable and
// ProviderExecutableChanged, so new wording has to go into both tables to keep the three alike.
constexpr std::array kProbeMessage{
    Row{"ProviderProbeOutputLimit", "The agent sent more information than Pelko can read. Check its version on the computer.", "LocalCoreProtocol: probeMessage."},
    Row{"ProviderProbeTimeout", "The agent didn’t answer in time. Check it on the computer, then refresh.", "LocalCoreProtocol: probeMessage."},
    Row{"ProviderProbeFailed", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh.", "LocalCoreProtocol: probeMessage."},
};

// The sizes in these sentences, 4 MiB and 6 MiB, are plain words and are not taken from a
// constant, so a changed limit needs a changed sentence. ACPConfigurationUnavailable and
// UnsupportedACPConfiguration have equal texts in separate rows, because a row holds a single
// code.
constexpr std::array kAcpMessage{
    Row{"ACPMediaUnsupported", "This ACP agent does not support this attachment type. Your uploaded files and draft remain saved.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPPromptLimit", "ACP prompts accept up to 4 MiB of attachment content and 6 MiB including encoding and text. Use smaller files.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPMediaBusy", "The computer is still preparing two messages with files. Try again once they’ve gone.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPMediaUpgradeRequired", "Update Pelko on the computer to send files to this agent. Your draft is saved.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPConfigurationUncertain", "An earlier configuration is unresolved. Open Agent settings to check its result before sending.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPConfigurationAwaiting", "The agent has not confirmed this change. Refresh, or stop and resume to review observed settings.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPConfigurationChanged", "The agent settings changed. Refresh and review the current choices.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPConfigurationUnavailable", "This agent does not advertise supported settings for this session. Its own defaults apply.", "LocalCoreProtocol: acpMessage."},
    Row{"UnsupportedACPConfiguration", "This agent does not advertise supported settings for this session. Its own defaults apply.", "LocalCoreProtocol: acpMessage."},
    Row{"ACPInitializationRejected", "The agent wouldn’t start. Check its sign-in on the computer.", "LocalCoreProtocol: acpMessage."},
};

// The family follows the table and not the note in a row: AccountLogoutRequired has a note about
// CoreProviderAccountRow, yet refusalFamily looks it up here and reports accountMessage. Codes
// that ask the same of the user repeat the text, as AccountUnavailable and AccountRefreshRequired
// do.
constexpr std::array kAccountMessage{
    Row{"AccountStorage", "Couldn’t check this account · last saved information shown", "CoreAccountPresentation: detail."},
    Row{"UnsafeAccountProfile", "Couldn’t check this account · last saved information shown", "CoreAccountPresentation: detail."},
    Row{"ProviderContractChanged", "This agent version isn’t supported by Pelko. Update Pelko or use a supported version, then refresh the account.", "HostAccountsController: failure."},
    Row{"ProviderVersionUnavailable", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh.", "LocalCoreProtocol: probeMessage."},
    Row{"ProviderExecutableChanged", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh.", "LocalCoreProtocol: probeMessage."},
    Row{"AccountLogoutRequired", "Signs out this managed profile. Its saved conversations stay available.", "CoreProviderAccountRow: body."},
    Row{"AccountCapacityUnknown", "The provider has not verified available capacity. Refresh its balance or review the pool’s unknown-capacity setting.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountUnavailable", "No eligible account is verified. Check sign-in and refresh the pool’s accounts.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountRefreshRequired", "No eligible account is verified. Check sign-in and refresh the pool’s accounts.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountConfigurationChanged", "Account settings changed. Review the selected account or pool before starting again.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountModelUnavailable", "This model or effort is unavailable for the selected account. Reload its models.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountPaused", "This account is paused for new tasks. Enable it or choose another account.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountSecureStorageRequired", "Sign-in needs attention · reconnect this account", "CoreAccountPresentation: detail."},
    Row{"AccountReconnectRequired", "Sign-in needs attention · reconnect this account", "CoreAccountPresentation: detail."},
    Row{"AccountIdentityChanged", "This profile now belongs to a different account. Review its sign-in on the host.", "LocalCoreError+Accounts: accountMessage."},
    Row{"WrongAccountProfile", "This profile now belongs to a different account. Review its sign-in on the host.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountInUse", "This account is used by a running session. Finish or stop it before signing out or changing sign-in.", "LocalCoreError+Accounts: accountMessage."},
    Row{"AccountLoginBusy", "An account sign-in or sign-out is still running on this host. Wait or cancel it.", "LocalCoreError+Accounts: accountMessage."},
};

// Being apart from kAccountMessage lets credentialMessage answer for these codes alone.
// accountMessage still finds them by passing the code on, but refusalFamily reports them as
// credentialMessage.
constexpr std::array kCredentialMessage{
    Row{"AccountCredentialBusy", "This account allows one session at a time. Stop its session or choose another account.", "LocalCoreError+Accounts: credentialMessage."},
    Row{"AccountCredentialPolicyBusy", "Host background work is still running. Wait for it to finish before changing credential ownership.", "LocalCoreError+Accounts: credentialMessage."},
};

// GrokNotQualified belongs to this family too but has no row, since settingsMessage puts its
// sentence together from parts. InvalidModelCatalog and ModelCatalogLimit share their words, so
// they should be reworded together.
constexpr std::array kSettingsMessage{
    Row{"ModelCatalogUnsupported", "Model discovery is not available for this provider yet.", "LocalCoreProtocol: settingsMessage."},
    Row{"ProviderNotReady", "Install a supported version of this agent on the computer, then refresh.", "LocalCoreProtocol: settingsMessage."},
    Row{"ProviderVersionUnsupported", "This agent version isn’t supported by Pelko. Update Pelko or use a supported version, then refresh.", "LocalCoreProtocol: settingsMessage."},
    Row{"InvalidModelCatalog", "The agent listed its models in a way Pelko doesn’t support. Check its version on the computer.", "LocalCoreProtocol: settingsMessage."},
    Row{"ModelCatalogLimit", "The agent listed its models in a way Pelko doesn’t support. Check its version on the computer.", "LocalCoreProtocol: settingsMessage."},
    Row{"UnsupportedProviderSettings", "These model settings are not supported by this provider.", "LocalCoreProtocol: settingsMessage."},
    Row{"InvalidProviderSettings", "Model settings require 1–256 UTF-8 bytes with no control characters.", "LocalCoreProtocol: settingsMessage."},
    Row{"ResumeSettingsImmutable", "Resume keeps the saved model settings. Create a new session to change them.", "LocalCoreProtocol: settingsMessage."},
    Row{"ProviderSettingsUpgradeRequired", "Update Pelko on the computer to start with model settings. Nothing was sent.", "LocalCoreProtocol: settingsMessage."},
};

// StorageBusy, StorageFull and StorageFailed do not promise that nothing was sent; they tell the
// user to check whether it arrived before trying again. Keep that difference when rewording. The
// IncompatibleHostState row is also read by incompatibleHostStateGuidance and has to stay in this
// table.
constexpr std::array kMessage{
    Row{"SessionEnded", "This session has ended. Its saved output remains available.", "LocalCoreProtocol: message."},
    Row{"SessionNotFound", "This session has ended. Its saved output remains available.", "LocalCoreProtocol: message."},
    Row{"ResumeUnavailable", "This session has no provider thread that Pelko can reopen. Start a new session to continue.", "LocalCoreProtocol: message when the session has no provider thread to reopen."},
    Row{"ResumeNotSupported", "The terminal’s shell has exited. Start a new terminal session to continue.", "LocalCoreProtocol: message when a terminal session whose shell exited is resumed."},
    Row{"CanonicalLineLimit", "A terminal line can be at most 1,000 bytes. Shorten it.", "LocalCoreProtocol: message."},
    Row{"PublicationPending", "The computer is still saving the latest output. Your draft is unchanged.", "LocalCoreProtocol: message."},
    Row{"IncompatibleHostState", "Open the existing state directory with a compatible build of Pelko, or start Pelko with a new state directory.", "LocalCoreProtocol: message when the host state directory was written by an incompatible build."},
    Row{"StorageBusy", "The computer’s storage is busy or full. Check whether it arrived before trying again.", "LocalCoreProtocol: message."},
    Row{"StorageFull", "The computer’s storage is busy or full. Check whether it arrived before trying again.", "LocalCoreProtocol: message."},
    Row{"StorageFailed", "The computer’s storage is busy or full. Check whether it arrived before trying again.", "LocalCoreProtocol: message."},
    Row{"HistoryPruned", "Older terminal output is no longer on the computer. What’s saved here stays.", "LocalCoreProtocol: message."},
    Row{"InvalidExecutable", "The agent couldn’t start on the computer. Check that it’s installed.", "LocalCoreProtocol: message."},
    Row{"LaunchFailed", "The agent couldn’t start on the computer. Check that it’s installed.", "LocalCoreProtocol: message."},
};

// WrongHost and WrongTarget have notes that name message, but message searches kMessage alone and
// returns nothing for them. Their text comes from connectionMessage.
constexpr std::array kConnectionMessage{
    Row{"WrongHost", "The reply was for another computer or session. Nothing was applied.", "LocalCoreProtocol: message."},
    Row{"WrongTarget", "The reply was for another computer or session. Nothing was applied.", "LocalCoreProtocol: message."},
    Row{"HostCapacity", "The computer has no free connection slot right now. What’s saved here stays while Pelko reconnects.", "LocalCoreProtocol: connectionMessage."},
    Row{"TunnelConnect", "Nothing is listening on that port on the computer.", "LocalCoreProtocol: connectionMessage."},
    Row{"TunnelLimit", "The computer can’t open another page right now. Close one first.", "LocalCoreProtocol: connectionMessage."},
};

// What a sentence says about the effect is part of its meaning. Declined, expired and withdrawn
// requests are said to have done nothing, whereas OwnerConfirmationUsed sends the user to the
// receipt, as the confirmation was already used once. OwnerConfirmationDecided makes no promise
// either way.
constexpr std::array kOwnerMessage{
    Row{"OwnerProofRequired", "This computer takes that action only from the Pelko Mac app, or after you confirm it on a paired device. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationRequired", "This computer takes that action only from the Pelko Mac app, or after you confirm it on a paired device. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"DetachedPeerOrigin", "This Mac host was started from a shell, so it can’t verify where a detached process was started. Run the command from a terminal that is still open, or run the host as an installed service.", "LocalCoreError.ownerMessage: a host started from a shell cannot tell where a detached process came from."},
    Row{"OwnerConfirmationTooLarge", "The complete tool input is too large to confirm here. Open the session and review the request on a paired device with control permission. On a Mac host, its signed Pelko Mac app can also approve it.", "LocalCoreError.ownerMessage: the tool input is too large to show for confirmation; the approval stays pending."},
    Row{"ApprovalRefusedByPolicy", "A grant you saved or this agent's approval policy refuses this request. Deny it, or change that grant or policy first. Nothing was sent.", "LocalCoreError.ownerMessage: a saved grant or the agent approval policy refuses the approved request."},
    Row{"OwnerConfirmationDeclined", "The request was declined. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationExpired", "Nobody confirmed the request in time, so it expired. Nothing was done. Send it again to ask again.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationBusy", "Too many requests are already waiting for confirmation on this computer. Decide those first, then try again. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationWithdrawn", "The request was withdrawn before anyone confirmed it. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationInterrupted", "Pelko lost the computer while waiting for your confirmation. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationUsed", "This confirmation was already used once. Check the command’s receipt before sending anything again.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationMismatch", "The confirmation doesn’t match this request. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
    Row{"OwnerConfirmationDecided", "This request was already decided.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."},
};

// deviceMessage searches this table before it passes a code on, so it does not test a code with a
// row here for being a connection failure. PermissionDenied and LocalAdminRequired read the same
// to the user, as do InvitationUnavailable and InvitationRequired.
constexpr std::array kDeviceMessage{
    Row{"DeviceNotApproved", "Approve this device on the computer to open its sessions.", "LocalCoreProtocol: deviceMessage."},
    Row{"DeviceRevoked", "The computer removed this device. Pair again from it to see its sessions; nothing was sent.", "LocalCoreProtocol: deviceMessage."},
    Row{"UnknownDevice", "The computer doesn’t know this device anymore. Pair again from it; nothing was sent.", "LocalCoreProtocol: deviceMessage."},
    Row{"PermissionDenied", "This device doesn’t have permission to do that on the computer.", "LocalCoreProtocol: deviceMessage."},
    Row{"LocalAdminRequired", "This device doesn’t have permission to do that on the computer.", "LocalCoreProtocol: deviceMessage."},
    Row{"InvitationUnavailable", "This invitation is expired, revoked, or already used. Check the saved enrollment before trying another.", "LocalCoreProtocol: deviceMessage."},
    Row{"InvitationRequired", "This invitation is expired, revoked, or already used. Check the saved enrollment before trying another.", "LocalCoreProtocol: deviceMessage."},
    Row{"InvitationChanged", "The invitation does not match the computer’s access or expiry. Ask its owner for a new one.", "LocalCoreProtocol: deviceMessage."},
    Row{"EnrollmentUpgradeRequired", "Update Pelko on the computer to pair this device.", "LocalCoreProtocol: deviceMessage."},
    Row{"ConfirmationRequired", "This needs a named confirmation. Nothing was sent.", "LocalCoreProtocol: deviceMessage."},
    Row{"NothingListening", "Nothing is listening on that port.", "LocalCoreProtocol: deviceMessage."},
};

// computerMessage comes here after its test for a connection failure, so the IncompatibleProtocol
// row gives its words only when CoreConnectionFailure::fromRefusalCode returns nothing for that
// code. Of the outside decisions, OutsideDecisionDestructive asks for a named confirmation, while
// the other three share the request to open Pelko and review.
constexpr std::array kComputerMessage{
    Row{"IncompatibleProtocol", "The backend does not support this connection version. Update Pelko while keeping its saved data. Run the update command on the computer.", "LocalCoreError+Computers: computerMessage."},
    Row{"DeviceAlreadyRevoked", "That device was already removed. Nothing changed.", "LocalCoreError+Computers: computerMessage."},
    Row{"HostPaused", "This computer is paused. Resume it to start new sessions. Nothing was sent.", "LocalCoreError+Computers: computerMessage."},
    Row{"InvalidComputerName", "Use a short one-line name. “This computer” and “Another device” are reserved.", "LocalCoreError+Computers: computerMessage."},
    Row{"OutsideDecisionDestructive", "This needs a named confirmation in Pelko. Nothing was sent.", "LocalCoreError+Computers: computerMessage."},
    Row{"OutsideDecisionUnreviewed", "Open Pelko to review this request. Nothing was sent.", "LocalCoreError+Computers: computerMessage."},
    Row{"OutsideDecisionChanged", "Open Pelko to review this request. Nothing was sent.", "LocalCoreError+Computers: computerMessage."},
    Row{"OutsideDecisionQuestion", "Open Pelko to review this request. Nothing was sent.", "LocalCoreError+Computers: computerMessage."},
};

constexpr std::array kStartMessage{
    Row{"WorktreeExists", "That worktree name is taken on this computer. Pick the suggested name.", "LocalCoreError+Computers: startMessage."},
    Row{"InvalidWorktree", "Worktree names use lowercase letters, digits and single hyphens.", "LocalCoreError+Computers: startMessage."},
    Row{"WorktreeCreateFailed", "The worktree couldn’t be created. Nothing was started.", "LocalCoreError+Computers: startMessage."},
    Row{"WorktreeTimeout", "The worktree couldn’t be created. Nothing was started.", "LocalCoreError+Computers: startMessage."},
    Row{"NotGitRepository", "This project isn’t a Git repository, so it can’t have worktrees.", "LocalCoreError+Computers: startMessage."},
    Row{"InvalidAccountLoginCode", "That code doesn’t look right. Copy it again from the page.", "CoreComputerCopy: why."},
    Row{"AccountLoginCodeUnexpected", "This sign-in isn’t waiting for a code. Start sign-in again.", "LocalCoreError+Computers: startMessage."},
    Row{"NoAccountLogin", "This sign-in isn’t waiting for a code. Start sign-in again.", "LocalCoreError+Computers: startMessage."},
    Row{"SearchUnavailable", "Search isn’t available on this computer.", "LocalCoreError+Computers: startMessage."},
    Row{"InvalidSearch", "Type a few words to search.", "LocalCoreError+Computers: startMessage."},
};

// AssetLimit and AssetQuota share a text that names both the limit for a file and the one for a
// session, so the user isn't told which was reached. AssetHashMismatch and ChangedAsset are paired
// in the same way.
constexpr std::array kAssetMessage{
    Row{"AssetImportPending", "The computer is still preparing this file. Check again in a moment.", "LocalCoreProtocol: assetMessage."},
    Row{"AssetDiscardPending", "This attachment has an unresolved discard. Check its saved receipt.", "LocalCoreProtocol: assetMessage."},
    Row{"AssetReferenced", "This attachment belongs to a sent message and must stay saved.", "LocalCoreProtocol: assetMessage."},
    Row{"AssetNotFound", "This file isn’t on the computer any more. What’s saved here stays.", "LocalCoreProtocol: assetMessage."},
    Row{"AssetLimit", "This file is too big for the computer’s limit for a file or a session.", "LocalCoreProtocol: assetMessage."},
    Row{"AssetQuota", "This file is too big for the computer’s limit for a file or a session.", "LocalCoreProtocol: assetMessage."},
    Row{"AssetHashMismatch", "The attachment's verified contents changed. Nothing was attached.", "LocalCoreProtocol: assetMessage."},
    Row{"ChangedAsset", "The attachment's verified contents changed. Nothing was attached.", "LocalCoreProtocol: assetMessage."},
};

// A refused repository filter is in this family as well, but confinementMessage handles that code
// before it looks here, because its sentence is built around a filter key.
constexpr std::array kConfinementMessage{
    Row{"ConfinedHostTerminalOnly", "This computer confines its sessions, so only terminal sessions can start on it.", "LocalCoreProtocol: confinementMessage: a host that confines its sessions starts only terminal sessions."},
    Row{"ConfinedHostHelper", "This computer confines its sessions, so agent sign-in and provider checks are off.", "LocalCoreProtocol: confinementMessage: a host that confines its sessions refuses agent sign-in and provider checks."},
    Row{"UnrepresentablePath", "The project folder's path contains a quote, a backslash or a control character, so the session cannot be confined.", "LocalCoreProtocol: confinementMessage: the project path cannot be carried safely into the session sandbox."},
};

// The last table that refusalText tries before the generic sentence. Several texts quote commands
// and options, such as pelko status or --executable PATH, so a change to the command line has to
// be carried over here.
constexpr std::array kGuidanceMessage{
    Row{"InvalidGrant", "Check the grant ID and policy in pelko help grant.", "Host response to InvalidGrant."},
    Row{"UnknownApproval", "Choose a pending request from pelko status.", "Host response to UnknownApproval, UnknownRequest."},
    Row{"UnknownRequest", "Choose a pending request from pelko status.", "Host response to UnknownApproval, UnknownRequest."},
    Row{"GrantNeedsOneTimeApproval", "This approval applies once. Use pelko approve without --for-session.", "Host response to GrantNeedsOneTimeApproval."},
    Row{"UnknownAccount", "Choose a configured account ID from pelko accounts.", "Host response to UnknownAccount."},
    Row{"ContactProfileMissing", "Set up a contact profile on the computer with pelko-host --contact-setup.", "Host response to ContactProfileMissing."},
    Row{"InvalidCursor", "Use the cursor returned by the previous page, or start from the first page.", "Host response to InvalidCursor."},
    Row{"ApprovalAlreadyHandled", "This review was replaced or already handled. Check its saved receipt.", "CoreVoiceTypes: errorDescription."},
    Row{"AttentionAlreadyHandled", "This review was replaced or already handled. Check its saved receipt.", "CoreVoiceTypes: errorDescription."},
    Row{"StructuredProviderRequired", "The computer couldn’t do that. Nothing was changed.", "CoreErrorDescriptions: errorDescription."},
    Row{"TerminalProviderRequired", "The computer couldn’t do that. Nothing was changed.", "CoreErrorDescriptions: errorDescription."},
    Row{"ProjectNotFound", "Choose an existing project folder that the computer can read.", "Host response to ProjectNotFound, ProjectNotDirectory, ProjectUnreadable."},
    Row{"ProjectNotDirectory", "Choose an existing project folder that the computer can read.", "Host response to ProjectNotFound, ProjectNotDirectory, ProjectUnreadable."},
    Row{"ProjectUnreadable", "Choose an existing project folder that the computer can read.", "Host response to ProjectNotFound, ProjectNotDirectory, ProjectUnreadable."},
    Row{"ExecutableNotFound", "Choose an installed program that the computer can execute.", "Host response to ExecutableNotFound, ExecutableNotExecutable."},
    Row{"ExecutableNotExecutable", "Choose an installed program that the computer can execute.", "Host response to ExecutableNotFound, ExecutableNotExecutable."},
    Row{"ProviderExecutablePinRequired", "This computer has more than one installation of that agent, or none it has confirmed. Name the program with --executable PATH, or start pelko-host with --provider-executable NAME=/absolute/path. Nothing was changed.", "Refusal of pelko start: several or no confirmed installations of the agent; the program must be named."},
    Row{"ProviderExecutableMismatch", "This computer pins that agent to another program. Leave out --executable to use the computer’s choice. Nothing was changed.", "Refusal of pelko start: the host pins the agent to another program."},
    Row{"ProviderNativeExecutableRequired", "That program is a launcher script, not the agent’s own installed program. Name the installed program with --executable PATH. Nothing was changed.", "Refusal of pelko start: the named program is a launcher script, not the installed agent."},
    Row{"ProjectHoldsHostState", "That project folder is where this Pelko host keeps its own data, or a folder that contains it. Choose another project folder. Nothing was changed.", "Refusal of pelko start: the project folder holds the host state directory."},
    Row{"RelativePath", "Use an absolute file path without control characters.", "HostServiceFiles: path."},
    Row{"InvalidPath", "Use an absolute file path without control characters.", "HostServiceFiles: path."},
};
// clang-format on

std::optional<std::string> lookUp(std::span<const Row> rows, std::string_view code) {
    // Codes are compared whole and with their case, so "inputbusy" does not find InputBusy. The
    // first equal row ends the scan, and a second row with the same code would never be shown.
    for (const auto& row : rows) {
        if (row.code == code)
            return localizedText({row.text, row.comment});
    }
    return std::nullopt;
}

// Matches codes exactly as lookUp does but builds no string, since refusalFamily needs just the
// table and not the words.
bool knows(std::span<const Row> rows, std::string_view code) {
    for (const auto& row : rows) {
        if (row.code == code)
            return true;
    }
    return false;
}

// Has to stay equal to the code of a row in kMessage, because incompatibleHostStateGuidance finds
// its text by this name.
constexpr std::string_view kIncompatibleHostState = "IncompatibleHostState";

// Words of the connection failures that version refusals stand for.
std::string connectionFailureText(const CoreConnectionFailure& failure) {
    // The one case whose sentence names a version. With updateTo at "0.2.0" the result is "Update
    // Pelko Host on the computer to 0.2.0."
    if (failure.failure == CoreConnectionFailure::Case::hostUpdateRequired) {
        auto where = localizedText({"the computer", "CoreRequestBubble: footer."});
        return PelkoCopy::updatePelkoHostOnTo_f9908f(where, failure.updateTo.value_or(""));
    }
    // Shared by all the other cases of a connection failure. The IncompatibleProtocol row of
    // kComputerMessage starts with the same words but goes on to tell the user to run the update
    // command.
    return localizedText({"The backend does not support this connection version. Update Pelko "
                          "while keeping its saved data.",
                          "CoreRelayConnectionFailure: errorDescription."});
}

// Keeps only whether the code stands for a connection failure and drops the failure itself, so no
// text is made from it. The answer has to agree with the first test in computerMessage, or the
// family reported would differ from the text shown.
bool isConnectionFailureCode(std::string_view code) {
    return CoreConnectionFailure::fromRefusalCode(code, "").has_value();
}

} // namespace

// Codes of kProbeMessage are answered here as well: ProviderProbeTimeout misses the first table
// and gets its text from probeMessage. That is why refusalText does not call probeMessage itself.
std::optional<std::string> LocalCoreProtocol::providerMessage(std::string_view code) {
    if (auto text = lookUp(kProviderMessage, code))
        return text;
    return probeMessage(code);
}

std::optional<std::string> LocalCoreProtocol::probeMessage(std::string_view code) {
    return lookUp(kProbeMessage, code);
}

std::optional<std::string> LocalCoreProtocol::acpMessage(std::string_view code) {
    return lookUp(kAcpMessage, code);
}

// Covers the credential codes too. AccountCredentialBusy has no row in kAccountMessage and is
// found one step later, so refusalText needs a single call for both tables.
std::optional<std::string> LocalCoreProtocol::accountMessage(std::string_view code) {
    if (auto text = lookUp(kAccountMessage, code))
        return text;
    return credentialMessage(code);
}

std::optional<std::string> LocalCoreProtocol::credentialMessage(std::string_view code) {
    return lookUp(kCredentialMessage, code);
}

std::optional<std::string> LocalCoreProtocol::settingsMessage(std::string_view code) {
    if (code == "GrokNotQualified") {
        // The code goes in brackets after the review words, so the finished text is "Grok Build is
        // not available: Waiting for review (GrokNotQualified)".
        auto review = localizedText({"Waiting for review", "CoreMergeSheet: review."});
        review += " (";
        review += code;
        review += ')';
        return PelkoCopy::notAvailable_4f9f34("Grok Build", review);
    }
    return lookUp(kSettingsMessage, code);
}

// refusalText asks CorePermissionMode::refusal before this method, so a code that both know would
// get the permission words there.
std::optional<std::string> LocalCoreProtocol::message(std::string_view code) {
    return lookUp(kMessage, code);
}

// Version failures are not answered here in spite of the name; computerMessage finds those through
// CoreConnectionFailure.
std::optional<std::string> LocalCoreProtocol::connectionMessage(std::string_view code) {
    return lookUp(kConnectionMessage, code);
}

std::optional<std::string> LocalCoreProtocol::ownerMessage(std::string_view code) {
    return lookUp(kOwnerMessage, code);
}

// First of three linked steps. HostPaused has no row in kDeviceMessage and goes on to
// computerMessage; a code that is unknown there as well, such as one for a worktree, ends up in
// startMessage.
std::optional<std::string> LocalCoreProtocol::deviceMessage(std::string_view code) {
    if (auto text = lookUp(kDeviceMessage, code))
        return text;
    return computerMessage(code);
}

std::optional<std::string> LocalCoreProtocol::computerMessage(std::string_view code) {
    // Comes before the table so that a code standing for a connection failure gets the words made
    // for that failure. If the table were searched first, a row with the same code would hide
    // them.
    if (auto failure = CoreConnectionFailure::fromRefusalCode(code, carriedHostVersion())) {
        return connectionFailureText(*failure);
    }
    if (auto text = lookUp(kComputerMessage, code))
        return text;
    return startMessage(code);
}

std::optional<std::string> LocalCoreProtocol::startMessage(std::string_view code) {
    return lookUp(kStartMessage, code);
}

// Attachment codes come first and confinement codes second, so refusalText reaches both tables
// with one call. AssetQuota stops at the first table, while ConfinedHostHelper takes the second
// step.
std::optional<std::string> LocalCoreProtocol::assetMessage(std::string_view code) {
    if (auto text = lookUp(kAssetMessage, code))
        return text;
    return confinementMessage(code);
}

std::optional<std::string> LocalCoreProtocol::confinementMessage(std::string_view code) {
    // The code alone does not name the filter; a reply that names it becomes its own error case.
    if (code == "RepositoryFilterRefused") {
        // Takes the place of a real filter key, giving "This repository requires a Git filter
        // (filter.NAME) that this computer doesn’t allow. Nothing was changed."
        return PelkoCopy::thisRepositoryRequiresAGitFilter_456363("filter.NAME");
    }
    return lookUp(kConfinementMessage, code);
}

std::optional<std::string> LocalCoreProtocol::guidanceMessage(std::string_view code) {
    return lookUp(kGuidanceMessage, code);
}

// Puts the code itself into the sentence, without a look-up, so there is a text for any input:
// "FooBar" gives "The computer reported FooBar. Check the computer, then try again."
std::string LocalCoreProtocol::genericRefusalText(std::string_view code) {
    return PelkoCopy::theComputerReportedArgCheckThe_3a251d(code);
}

// Always returns a sentence, since the last step needs no match. For AccountCredentialBusy the
// provider, probe and ACP tables give nothing, then accountMessage passes the code to
// credentialMessage, which has the row. No code stands in two tables, so the order of the calls
// matters only where CorePermissionMode or CoreConnectionFailure also answers to a code that has a
// row.
std::string LocalCoreProtocol::refusalText(std::string_view code) {
    if (auto text = providerMessage(code))
        return *text;
    if (auto text = acpMessage(code))
        return *text;
    if (auto text = accountMessage(code))
        return *text;
    if (auto text = settingsMessage(code))
        return *text;
    // Permission refusals bring their own text and note and have no table here. They are asked for
    // after the settings texts and before kMessage, a place that refusalFamily has to repeat.
    if (auto refusal = CorePermissionMode::refusal(code)) {
        return localizedText({refusal->text, refusal->comment});
    }
    if (auto text = message(code))
        return *text;
    if (auto text = connectionMessage(code))
        return *text;
    if (auto text = ownerMessage(code))
        return *text;
    if (auto text = deviceMessage(code))
        return *text;
    if (auto text = assetMessage(code))
        return *text;
    if (auto text = guidanceMessage(code))
        return *text;
    return genericRefusalText(code);
}

// Names the family whose words refusalText would use. It searches the tables one by one and does
// not call the message methods, because those pass codes on: providerMessage would answer for
// ProviderProbeFailed, while the family to report is probeMessage.
std::optional<std::string_view> LocalCoreProtocol::refusalFamily(std::string_view code) {
    struct Family {
        std::string_view name;
        std::span<const Row> rows;
    };
    const std::array families{
        Family{"providerMessage", kProviderMessage},
        Family{"probeMessage", kProbeMessage},
        Family{"acpMessage", kAcpMessage},
        Family{"accountMessage", kAccountMessage},
        Family{"credentialMessage", kCredentialMessage},
        Family{"settingsMessage", kSettingsMessage},
    };
    // The name returned outlives this local array, because the view points to a string literal and
    // not into the Family object.
    for (const auto& family : families) {
        if (knows(family.rows, code))
            return family.name;
    }
    if (code == "GrokNotQualified")
        return "settingsMessage";
    // Only the presence of a refusal counts here. The test stands between the two groups of
    // tables, which is why they are not one list.
    if (CorePermissionMode::refusal(code))
        return "permissionMode";
    const std::array later{
        Family{"message", kMessage},
        Family{"connectionMessage", kConnectionMessage},
        Family{"ownerMessage", kOwnerMessage},
        Family{"deviceMessage", kDeviceMessage},
    };
    for (const auto& family : later) {
        if (knows(family.rows, code))
            return family.name;
    }
    // A version refusal is reported under computerMessage because that method supplies its words,
    // even where the code has no row in kComputerMessage. The test follows the device table, as it
    // does when deviceMessage passes a code on.
    if (isConnectionFailureCode(code) || knows(kComputerMessage, code))
        return "computerMessage";
    if (knows(kStartMessage, code))
        return "startMessage";
    if (knows(kAssetMessage, code))
        return "assetMessage";
    // Two tests under one name, since the filter refusal has a built sentence and no row.
    if (code == "RepositoryFilterRefused" || knows(kConfinementMessage, code)) {
        return "confinementMessage";
    }
    if (knows(kGuidanceMessage, code))
        return "guidanceMessage";
    // No family has the code, so the caller gets no name and has to allow for that.
    return std::nullopt;
}

// Gives the text to a caller that has no code at hand. The optional is read without a test, which
// holds as long as kMessage has a row for kIncompatibleHostState; renaming or moving that row
// means changing this method too.
std::string LocalCoreProtocol::incompatibleHostStateGuidance() {
    return *lookUp(kMessage, kIncompatibleHostState);
}

// computerMessage hands this to CoreConnectionFailure::fromRefusalCode along with the code. It is
// a fixed text and not read from a host, so it changes only by an edit here.
std::string LocalCoreProtocol::carriedHostVersion() {
    return "0.1.0";
}

} // namespace pelko

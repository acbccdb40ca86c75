/*
 * Turns the stable codes with which a host refuses a request into localized sentences for people.
 * The codes sit in constant tables, one per family, and each family function searches its table,
 * with some passing on to a narrower family when they find nothing. refusalText asks the families
 * in a fixed order and ends with a generic sentence that includes the code. refusalFamily walks
 * the same tables in the same order but returns the family's name, so a change to the order or to
 * a table must be made with both functions in mind. No state is changed, and tables are
 * compile-time constants.
 */
#include "core-client/protocol_error/refusal_texts.h"

#include "core-client/addressing/connection_failure.h"
#include "core-client/session_features/permission_refusal.h"
#include "core/platform/pelko_copy.h"

#include <array>
#include <span>

namespace pelko {
namespace {

using platform::LocalizedText;

// One code and its wording. Several codes may share a text by repeating its id and sentence in
// their own rows, which keeps the lookup a plain search without aliases.
struct Row {
    // Compared byte for byte, so the spelling and case must match what the host sends. The view
    // points at a string literal and stays valid for the whole program.
    std::string_view code;
    // Holds the text's id, its English wording and a context note, in that order. Rows with the
    // same id must be edited together so that one id keeps one wording.
    LocalizedText text;
};

// clang-format off
constexpr std::array kProviderMessage{
    Row{"InputBusy", {"g.5ec3e20b643438737754", "This session is still receiving the previous input. Check its receipt first.", "LocalCoreProtocol: providerMessage."}},
    Row{"DecisionMayHaveBeenSent", {"g.fa96d1d34bd8e115bd21", "A decision for this request may already have been sent, but the agent may not have received it. Pelko won’t send it again. If the agent is still waiting, stop the session, then resume it.", "LocalCoreProtocol: providerMessage when a decision may have reached the agent already and is never sent twice."}},
    Row{"ProviderInitializing", {"g.2865e3779036ea43f2ae", "The agent is still starting. Your draft is saved; send it when ready.", "LocalCoreProtocol: providerMessage."}},
    Row{"TurnInProgress", {"g.9465df298c088797b646", "The agent is still working on its current turn. Your draft is saved.", "LocalCoreProtocol: providerMessage."}},
};

// Reached through providerMessage as well as directly through probeMessage. The id of the
// ProviderProbeFailed text also appears in two rows of the account table, so a change of that
// sentence has to be made there too.
constexpr std::array kProbeMessage{
    Row{"ProviderProbeOutputLimit", {"g.bfa1e9f8043c22f7d948", "The agent sent more information than Pelko can read. Check its version on the computer.", "LocalCoreProtocol: probeMessage."}},
    Row{"ProviderProbeTimeout", {"g.2a38d4d7f8ac298c7c72", "The agent didn’t answer in time. Check it on the computer, then refresh.", "LocalCoreProtocol: probeMessage."}},
    Row{"ProviderProbeFailed", {"g.c5718b573b0e9e95298d", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh.", "LocalCoreProtocol: probeMessage."}},
};

// ACPConfigurationUnavailable and UnsupportedACPConfiguration share one text. The size figures in
// the ACPPromptLimit sentence are plain words, not derived from a constant, so they need editing
// by hand if the limits change.
constexpr std::array kAcpMessage{
    Row{"ACPMediaUnsupported", {"g.61c08ed0d93f45cc7856", "This ACP agent does not support this attachment type. Your uploaded files and draft remain saved.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPPromptLimit", {"g.74edb71822d1c3223d69", "ACP prompts accept up to 4 MiB of attachment content and 6 MiB including encoding and text. Use smaller files.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPMediaBusy", {"g.d20fc42ec1fe393c56d8", "The computer is still preparing two messages with files. Try again once they’ve gone.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPMediaUpgradeRequired", {"g.47ddd54c74b9cb945933", "Update Pelko on the computer to send files to this agent. Your draft is saved.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPConfigurationUncertain", {"g.201e7f6daf074ab1b816", "An earlier configuration is unresolved. Open Agent settings to check its result before sending.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPConfigurationAwaiting", {"g.8153aaf65f511021bb99", "The agent has not confirmed this change. Refresh, or stop and resume to review observed settings.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPConfigurationChanged", {"g.4e00b4d5cadb880f8ca4", "The agent settings changed. Refresh and review the current choices.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPConfigurationUnavailable", {"g.65419f1b21b4f02fff8a", "This agent does not advertise supported settings for this session. Its own defaults apply.", "LocalCoreProtocol: acpMessage."}},
    Row{"UnsupportedACPConfiguration", {"g.65419f1b21b4f02fff8a", "This agent does not advertise supported settings for this session. Its own defaults apply.", "LocalCoreProtocol: acpMessage."}},
    Row{"ACPInitializationRejected", {"g.864bb150fef65923c517", "The agent wouldn’t start. Check its sign-in on the computer.", "LocalCoreProtocol: acpMessage."}},
};

// The context notes of some rows name other places, but the table alone decides the family:
// ProviderVersionUnavailable has the probe wording, yet refusalFamily reports it as
// "accountMessage". Several neighbouring rows share a text, for example AccountUnavailable and
// AccountRefreshRequired, because the person has to do the same thing in both situations.
constexpr std::array kAccountMessage{
    Row{"AccountStorage", {"g.4386434f5ccc446e75c6", "Couldn’t check this account · last saved information shown", "CoreAccountPresentation: detail."}},
    Row{"UnsafeAccountProfile", {"g.4386434f5ccc446e75c6", "Couldn’t check this account · last saved information shown", "CoreAccountPresentation: detail."}},
    Row{"ProviderContractChanged", {"g.4037e19f57b9c235ac38", "This agent version isn’t supported by Pelko. Update Pelko or use a supported version, then refresh the account.", "HostAccountsController: failure."}},
    Row{"ProviderVersionUnavailable", {"g.c5718b573b0e9e95298d", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh.", "LocalCoreProtocol: probeMessage."}},
    Row{"ProviderExecutableChanged", {"g.c5718b573b0e9e95298d", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh.", "LocalCoreProtocol: probeMessage."}},
    Row{"AccountLogoutRequired", {"g.ed6ea9d1d1c81b296947", "Signs out this managed profile. Its saved conversations stay available.", "CoreProviderAccountRow: body."}},
    Row{"AccountCapacityUnknown", {"g.dfe84fc3c699887562b3", "The provider has not verified available capacity. Refresh its balance or review the pool’s unknown-capacity setting.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountUnavailable", {"g.a3e6f46f1fc92a67da28", "No eligible account is verified. Check sign-in and refresh the pool’s accounts.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountRefreshRequired", {"g.a3e6f46f1fc92a67da28", "No eligible account is verified. Check sign-in and refresh the pool’s accounts.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountConfigurationChanged", {"g.71c382f2c77ab97f5880", "Account settings changed. Review the selected account or pool before starting again.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountModelUnavailable", {"g.57872c6206e573b836ef", "This model or effort is unavailable for the selected account. Reload its models.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountPaused", {"g.5d9c86a8f53b5113e776", "This account is paused for new tasks. Enable it or choose another account.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountSecureStorageRequired", {"g.40577f0529cf545040bf", "Sign-in needs attention · reconnect this account", "CoreAccountPresentation: detail."}},
    Row{"AccountReconnectRequired", {"g.40577f0529cf545040bf", "Sign-in needs attention · reconnect this account", "CoreAccountPresentation: detail."}},
    Row{"AccountIdentityChanged", {"g.f659262a2fbb3f2a937d", "This profile now belongs to a different account. Review its sign-in on the host.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"WrongAccountProfile", {"g.f659262a2fbb3f2a937d", "This profile now belongs to a different account. Review its sign-in on the host.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountInUse", {"g.2ed2c2473a6961ea77d2", "This account is used by a running session. Finish or stop it before signing out or changing sign-in.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountLoginBusy", {"g.c6039b062c8f15d39cba", "An account sign-in or sign-out is still running on this host. Wait or cancel it.", "LocalCoreError+Accounts: accountMessage."}},
    Row{"AccountCancellationFailed", {"g.1e8ee1c2067f6dace6d3", "Canceling this account sign-in did not complete. Check its saved receipt before another attempt.", "LocalCoreError+Accounts: accountMessage."}},
};

// Searched by accountMessage after its own table, and also available alone through
// credentialMessage. Keeping these rows apart lets refusalFamily report "credentialMessage" for
// them.
constexpr std::array kCredentialMessage{
    Row{"AccountCredentialBusy", {"g.efd55f581b8d0b435f98", "This account allows one session at a time. Stop its session or choose another account.", "LocalCoreError+Accounts: credentialMessage."}},
    Row{"AccountCredentialPolicyBusy", {"g.a757d55679cb0bbeaf8d", "Host background work is still running. Wait for it to finish before changing credential ownership.", "LocalCoreError+Accounts: credentialMessage."}},
};

// GrokNotQualified belongs to this family but has no row, since settingsMessage builds its
// sentence at run time. The 1–256 byte range in the InvalidProviderSettings row is only wording;
// nothing in this table enforces it.
constexpr std::array kSettingsMessage{
    Row{"ModelCatalogUnsupported", {"g.cbcf66db86f4d2507d58", "Model discovery is not available for this provider yet.", "LocalCoreProtocol: settingsMessage."}},
    Row{"ProviderNotReady", {"g.49b9cd797cb3893f03e1", "Install a supported version of this agent on the computer, then refresh.", "LocalCoreProtocol: settingsMessage."}},
    Row{"ProviderVersionUnsupported", {"g.3d58a3b70510ecc673d6", "This agent version isn’t supported by Pelko. Update Pelko or use a supported version, then refresh.", "LocalCoreProtocol: settingsMessage."}},
    Row{"InvalidModelCatalog", {"g.1d2155770d0f9577e705", "The agent listed its models in a way Pelko doesn’t support. Check its version on the computer.", "LocalCoreProtocol: settingsMessage."}},
    Row{"ModelCatalogLimit", {"g.1d2155770d0f9577e705", "The agent listed its models in a way Pelko doesn’t support. Check its version on the computer.", "LocalCoreProtocol: settingsMessage."}},
    Row{"UnsupportedProviderSettings", {"g.8b292b1f08ec08da3d95", "These model settings are not supported by this provider.", "LocalCoreProtocol: settingsMessage."}},
    Row{"InvalidProviderSettings", {"g.9f3d6283980e6a804692", "Model settings require 1–256 UTF-8 bytes with no control characters.", "LocalCoreProtocol: settingsMessage."}},
    Row{"ResumeSettingsImmutable", {"g.0daeaf0e1353d7b94669", "Resume keeps the saved model settings. Create a new session to change them.", "LocalCoreProtocol: settingsMessage."}},
    Row{"ProviderSettingsUpgradeRequired", {"g.5cf81bb5367c3a60f00b", "Update Pelko on the computer to start with model settings. Nothing was sent.", "LocalCoreProtocol: settingsMessage."}},
};

// The IncompatibleHostState row must stay: incompatibleHostStateGuidance dereferences its lookup
// without a check. The three storage codes share a sentence that asks the person to check for
// arrival, because it makes no promise that nothing was saved.
constexpr std::array kMessage{
    Row{"SessionEnded", {"g.f424a5cca39034cfff80", "This session has ended. Its saved output remains available.", "LocalCoreProtocol: message."}},
    Row{"SessionNotFound", {"g.f424a5cca39034cfff80", "This session has ended. Its saved output remains available.", "LocalCoreProtocol: message."}},
    Row{"ResumeUnavailable", {"g.dda6a5cb42c1a8b83c6c", "This session has no provider thread that Pelko can reopen. Start a new session to continue.", "LocalCoreProtocol: message when the session has no provider thread to reopen."}},
    Row{"ResumeNotSupported", {"g.55644486d053297589fe", "The terminal’s shell has exited. Start a new terminal session to continue.", "LocalCoreProtocol: message when a terminal session whose shell exited is resumed."}},
    Row{"CanonicalLineLimit", {"g.3409268e98227b03bc57", "A terminal line can be at most 1,000 bytes. Shorten it.", "LocalCoreProtocol: message."}},
    Row{"PublicationPending", {"g.bdbf8d234a6e4cd10749", "The computer is still saving the latest output. Your draft is unchanged.", "LocalCoreProtocol: message."}},
    Row{"IncompatibleHostState", {"g.261c3375a13c385c459e", "Open the existing state directory with a compatible build of Pelko, or start Pelko with a new state directory.", "LocalCoreProtocol: message when the host state directory was written by an incompatible build."}},
    Row{"StorageBusy", {"g.78a8ea59d4e65a923e20", "The computer’s storage is busy or full. Check whether it arrived before trying again.", "LocalCoreProtocol: message."}},
    Row{"StorageFull", {"g.78a8ea59d4e65a923e20", "The computer’s storage is busy or full. Check whether it arrived before trying again.", "LocalCoreProtocol: message."}},
    Row{"StorageFailed", {"g.78a8ea59d4e65a923e20", "The computer’s storage is busy or full. Check whether it arrived before trying again.", "LocalCoreProtocol: message."}},
    Row{"HistoryPruned", {"g.b02e2b50f5b490f86491", "Older terminal output is no longer on the computer. What’s saved here stays.", "LocalCoreProtocol: message."}},
    Row{"InvalidExecutable", {"g.66e619b4f46676cdb133", "The agent couldn’t start on the computer. Check that it’s installed.", "LocalCoreProtocol: message."}},
    Row{"LaunchFailed", {"g.66e619b4f46676cdb133", "The agent couldn’t start on the computer. Check that it’s installed.", "LocalCoreProtocol: message."}},
};

// WrongHost and WrongTarget share a text because the outcome is the same: the reply is not
// applied. TunnelConnect resembles NothingListening in the device table, but the two have separate
// ids and wordings.
constexpr std::array kConnectionMessage{
    Row{"WrongHost", {"g.4a62e5958baa45236203", "The reply was for another computer or session. Nothing was applied.", "LocalCoreProtocol: message."}},
    Row{"WrongTarget", {"g.4a62e5958baa45236203", "The reply was for another computer or session. Nothing was applied.", "LocalCoreProtocol: message."}},
    Row{"HostCapacity", {"g.e03b49297c4f5c108d8c", "The computer has no free connection slot right now. What’s saved here stays while Pelko reconnects.", "LocalCoreProtocol: connectionMessage."}},
    Row{"TunnelConnect", {"g.68fc6700967347e72842", "Nothing is listening on that port on the computer.", "LocalCoreProtocol: connectionMessage."}},
    Row{"TunnelLimit", {"g.c513750c307a2402cd9c", "The computer can’t open another page right now. Close one first.", "LocalCoreProtocol: connectionMessage."}},
};

// Many sentences here state whether something was done, so take care when copying one to a new
// row. OwnerConfirmationUsed and OwnerConfirmationDecided leave out "Nothing was done", because an
// earlier decision exists and its effect is not known from the code.
constexpr std::array kOwnerMessage{
    Row{"OwnerProofRequired", {"g.3d6b8edce009b6249cce", "This computer takes that action only from the Pelko Mac app, or after you confirm it on a paired device. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationRequired", {"g.3d6b8edce009b6249cce", "This computer takes that action only from the Pelko Mac app, or after you confirm it on a paired device. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"DetachedPeerOrigin", {"g.9fa9ebc15e2bb1e6e2b8", "This Mac host was started from a shell, so it can’t verify where a detached process was started. Run the command from a terminal that is still open, or run the host as an installed service.", "LocalCoreError.ownerMessage: a host started from a shell cannot tell where a detached process came from."}},
    Row{"OwnerConfirmationTooLarge", {"g.5456987091069e104381", "The complete tool input is too large to confirm here. Open the session and review the request on a paired device with control permission. On a Mac host, its signed Pelko Mac app can also approve it.", "LocalCoreError.ownerMessage: the tool input is too large to show for confirmation; the approval stays pending."}},
    Row{"ApprovalRefusedByPolicy", {"g.1aa2fdd67d97e65c7f51", "A grant you saved or this agent's approval policy refuses this request. Deny it, or change that grant or policy first. Nothing was sent.", "LocalCoreError.ownerMessage: a saved grant or the agent approval policy refuses the approved request."}},
    Row{"OwnerConfirmationDeclined", {"g.c62760923e9643e8454b", "The request was declined. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationExpired", {"g.f9e43a3b4b4a6649143a", "Nobody confirmed the request in time, so it expired. Nothing was done. Send it again to ask again.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationBusy", {"g.3b82474e9072f1c94855", "Too many requests are already waiting for confirmation on this computer. Decide those first, then try again. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationWithdrawn", {"g.1181f06caa3c7be0ed8d", "The request was withdrawn before anyone confirmed it. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationInterrupted", {"g.9566c5574eeffe4ac2b4", "Pelko lost the computer while waiting for your confirmation. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationUsed", {"g.a768e6aa0a145f51c8d4", "This confirmation was already used once. Check the command’s receipt before sending anything again.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationMismatch", {"g.7ee02927e2d24303ba8e", "The confirmation doesn’t match this request. Nothing was done.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
    Row{"OwnerConfirmationDecided", {"g.64506b1684c3455c4b46", "This request was already decided.", "LocalCoreError.ownerMessage: an action only the computer owner may take, or the owner confirmation of it."}},
};

// The ConfirmationRequired code here gets a fixed sentence. It is separate from the
// confirmationRequired case of LocalCoreError, which is worded from the reason and action of its
// risk and does not pass through this table.
constexpr std::array kDeviceMessage{
    Row{"DeviceNotApproved", {"g.002d1410832fa6e7ba38", "Approve this device on the computer to open its sessions.", "LocalCoreProtocol: deviceMessage."}},
    Row{"DeviceRevoked", {"g.9945f2f8b288e5068c81", "The computer removed this device. Pair again from it to see its sessions; nothing was sent.", "LocalCoreProtocol: deviceMessage."}},
    Row{"UnknownDevice", {"g.19023ba3e32adced57c5", "The computer doesn’t know this device anymore. Pair again from it; nothing was sent.", "LocalCoreProtocol: deviceMessage."}},
    Row{"PermissionDenied", {"g.d855a76e41969b12c545", "This device doesn’t have permission to do that on the computer.", "LocalCoreProtocol: deviceMessage."}},
    Row{"LocalAdminRequired", {"g.d855a76e41969b12c545", "This device doesn’t have permission to do that on the computer.", "LocalCoreProtocol: deviceMessage."}},
    Row{"InvitationUnavailable", {"g.4971f7aecb7523218991", "This invitation is expired, revoked, or already used. Check the saved enrollment before trying another.", "LocalCoreProtocol: deviceMessage."}},
    Row{"InvitationRequired", {"g.4971f7aecb7523218991", "This invitation is expired, revoked, or already used. Check the saved enrollment before trying another.", "LocalCoreProtocol: deviceMessage."}},
    Row{"InvitationChanged", {"g.610a8d3f5df164f8f294", "The invitation does not match the computer’s access or expiry. Ask its owner for a new one.", "LocalCoreProtocol: deviceMessage."}},
    Row{"EnrollmentUpgradeRequired", {"g.21911622acb114de617f", "Update Pelko on the computer to pair this device.", "LocalCoreProtocol: deviceMessage."}},
    Row{"ConfirmationRequired", {"g.2b5aafee2b10ad12a56a", "This needs a named confirmation. Nothing was sent.", "LocalCoreProtocol: deviceMessage."}},
    Row{"NothingListening", {"g.6048fa1437569e0e602b", "Nothing is listening on that port.", "LocalCoreProtocol: deviceMessage."}},
};

// computerMessage asks CoreConnectionFailure before it searches this table, so a row whose code is
// recognised there, whatever its wording, is not shown. The three rows that send the person to
// Pelko for review share one text.
constexpr std::array kComputerMessage{
    Row{"IncompatibleProtocol", {"g.9d95cd183521e57fb256", "The backend does not support this connection version. Update Pelko while keeping its saved data. Run the update command on the computer.", "LocalCoreError+Computers: computerMessage."}},
    Row{"DeviceAlreadyRevoked", {"g.5ee6f3e62d668202a900", "That device was already removed. Nothing changed.", "LocalCoreError+Computers: computerMessage."}},
    Row{"HostPaused", {"g.040a7ed0875b7b739cf9", "This computer is paused. Resume it to start new sessions. Nothing was sent.", "LocalCoreError+Computers: computerMessage."}},
    Row{"InvalidComputerName", {"g.2d9879159bf36ec2e002", "Use a short one-line name. “This computer” and “Another device” are reserved.", "LocalCoreError+Computers: computerMessage."}},
    Row{"OutsideDecisionDestructive", {"g.1662eb51ea861b922661", "This needs a named confirmation in Pelko. Nothing was sent.", "LocalCoreError+Computers: computerMessage."}},
    Row{"OutsideDecisionUnreviewed", {"g.8295f274317fed27d072", "Open Pelko to review this request. Nothing was sent.", "LocalCoreError+Computers: computerMessage."}},
    Row{"OutsideDecisionChanged", {"g.8295f274317fed27d072", "Open Pelko to review this request. Nothing was sent.", "LocalCoreError+Computers: computerMessage."}},
    Row{"OutsideDecisionQuestion", {"g.8295f274317fed27d072", "Open Pelko to review this request. Nothing was sent.", "LocalCoreError+Computers: computerMessage."}},
};

// The last stop of the chain that starts at deviceMessage. The sign-in code rows live here and not
// in the account table, so refusalFamily reports them as "startMessage".
constexpr std::array kStartMessage{
    Row{"WorktreeExists", {"g.338e0082163ce1144e2c", "That worktree name is taken on this computer. Pick the suggested name.", "LocalCoreError+Computers: startMessage."}},
    Row{"InvalidWorktree", {"g.ad1ffb10ce16cf64cc19", "Worktree names use lowercase letters, digits and single hyphens.", "LocalCoreError+Computers: startMessage."}},
    Row{"WorktreeCreateFailed", {"g.19e560e42b740f3d4e9c", "The worktree couldn’t be created. Nothing was started.", "LocalCoreError+Computers: startMessage."}},
    Row{"WorktreeTimeout", {"g.19e560e42b740f3d4e9c", "The worktree couldn’t be created. Nothing was started.", "LocalCoreError+Computers: startMessage."}},
    Row{"NotGitRepository", {"g.4edf6c5cf3f137f017b5", "This project isn’t a Git repository, so it can’t have worktrees.", "LocalCoreError+Computers: startMessage."}},
    Row{"InvalidAccountLoginCode", {"g.0686d5dd42d7613ff89a", "That code doesn’t look right. Copy it again from the page.", "CoreComputerCopy: why."}},
    Row{"AccountLoginCodeUnexpected", {"g.f6021479fd1bcea884f2", "This sign-in isn’t waiting for a code. Start sign-in again.", "LocalCoreError+Computers: startMessage."}},
    Row{"NoAccountLogin", {"g.f6021479fd1bcea884f2", "This sign-in isn’t waiting for a code. Start sign-in again.", "LocalCoreError+Computers: startMessage."}},
    Row{"SearchUnavailable", {"g.d621196a0b043dc0a8bc", "Search isn’t available on this computer.", "LocalCoreError+Computers: startMessage."}},
    Row{"InvalidSearch", {"g.7b5bd0217da422139529", "Type a few words to search.", "LocalCoreError+Computers: startMessage."}},
};

// AssetLimit and AssetQuota share a sentence that covers both a single file and a whole session,
// so the code is needed to tell which of the two limits was met.
constexpr std::array kAssetMessage{
    Row{"AssetImportPending", {"g.0c9c685660dc860ccff7", "The computer is still preparing this file. Check again in a moment.", "LocalCoreProtocol: assetMessage."}},
    Row{"AssetDiscardPending", {"g.590797b4e55129923d40", "This attachment has an unresolved discard. Check its saved receipt.", "LocalCoreProtocol: assetMessage."}},
    Row{"AssetReferenced", {"g.4403bc61587dd9afd3eb", "This attachment belongs to a sent message and must stay saved.", "LocalCoreProtocol: assetMessage."}},
    Row{"AssetNotFound", {"g.cf45ca53347c66082976", "This file isn’t on the computer any more. What’s saved here stays.", "LocalCoreProtocol: assetMessage."}},
    Row{"AssetLimit", {"g.ffe8f73a1392f3d11efc", "This file is too big for the computer’s limit for a file or a session.", "LocalCoreProtocol: assetMessage."}},
    Row{"AssetQuota", {"g.ffe8f73a1392f3d11efc", "This file is too big for the computer’s limit for a file or a session.", "LocalCoreProtocol: assetMessage."}},
    Row{"AssetHashMismatch", {"g.7a7d354b26cfa9790068", "The attachment's verified contents changed. Nothing was attached.", "LocalCoreProtocol: assetMessage."}},
    Row{"ChangedAsset", {"g.7a7d354b26cfa9790068", "The attachment's verified contents changed. Nothing was attached.", "LocalCoreProtocol: assetMessage."}},
};

// RepositoryFilterRefused is part of this family without having a row; confinementMessage and
// refusalFamily each test for it by name, and both tests must be kept in step.
constexpr std::array kConfinementMessage{
    Row{"ConfinedHostTerminalOnly", {"g.e1b6d6df78709175827c", "This computer confines its sessions, so only terminal sessions can start on it.", "LocalCoreProtocol: confinementMessage: a host that confines its sessions starts only terminal sessions."}},
    Row{"ConfinedHostHelper", {"g.7258d449db5235901691", "This computer confines its sessions, so agent sign-in and provider checks are off.", "LocalCoreProtocol: confinementMessage: a host that confines its sessions refuses agent sign-in and provider checks."}},
    Row{"UnrepresentablePath", {"g.e20e5d700e579297fad4", "The project folder's path contains a quote, a backslash or a control character, so the session cannot be confined.", "LocalCoreProtocol: confinementMessage: the project path cannot be carried safely into the session sandbox."}},
};

// Searched last, just before the generic sentence. Many texts quote commands and options such as
// "pelko status" or "--executable PATH", so renaming one of those means updating the wording here.
// Rows that share an id again describe one remedy for several causes, as with the three project
// folder codes.
constexpr std::array kGuidanceMessage{
    Row{"InvalidGrant", {"g.155a1b2ae0c5cb522d6b", "Check the grant ID and policy in pelko help grant.", "Host response to InvalidGrant."}},
    Row{"UnknownApproval", {"g.a2c47c63e7d0c04abaff", "Choose a pending request from pelko status.", "Host response to UnknownApproval, UnknownRequest."}},
    Row{"UnknownRequest", {"g.a2c47c63e7d0c04abaff", "Choose a pending request from pelko status.", "Host response to UnknownApproval, UnknownRequest."}},
    Row{"GrantNeedsOneTimeApproval", {"g.efe4648c47a49d12bde8", "This approval applies once. Use pelko approve without --for-session.", "Host response to GrantNeedsOneTimeApproval."}},
    Row{"UnknownAccount", {"g.037f7005646d0c9d57ca", "Choose a configured account ID from pelko accounts.", "Host response to UnknownAccount."}},
    Row{"ContactProfileMissing", {"g.5381edebe9816aa038cd", "Set up a contact profile on the computer with pelko-host --contact-setup.", "Host response to ContactProfileMissing."}},
    Row{"InvalidCursor", {"g.877650e012d834548542", "Use the cursor returned by the previous page, or start from the first page.", "Host response to InvalidCursor."}},
    Row{"ApprovalAlreadyHandled", {"g.aebf8924704d02e773a0", "This review was replaced or already handled. Check its saved receipt.", "CoreVoiceTypes: errorDescription."}},
    Row{"AttentionAlreadyHandled", {"g.aebf8924704d02e773a0", "This review was replaced or already handled. Check its saved receipt.", "CoreVoiceTypes: errorDescription."}},
    Row{"StructuredProviderRequired", {"g.89ca7fec1d983ede6af5", "The computer couldn’t do that. Nothing was changed.", "CoreErrorDescriptions: errorDescription."}},
    Row{"TerminalProviderRequired", {"g.89ca7fec1d983ede6af5", "The computer couldn’t do that. Nothing was changed.", "CoreErrorDescriptions: errorDescription."}},
    Row{"ProjectNotFound", {"g.112c7239611f3b5c1d15", "Choose an existing project folder that the computer can read.", "Host response to ProjectNotFound, ProjectNotDirectory, ProjectUnreadable."}},
    Row{"ProjectNotDirectory", {"g.112c7239611f3b5c1d15", "Choose an existing project folder that the computer can read.", "Host response to ProjectNotFound, ProjectNotDirectory, ProjectUnreadable."}},
    Row{"ProjectUnreadable", {"g.112c7239611f3b5c1d15", "Choose an existing project folder that the computer can read.", "Host response to ProjectNotFound, ProjectNotDirectory, ProjectUnreadable."}},
    Row{"ExecutableNotFound", {"g.51075dc143105dbcd130", "Choose an installed program that the computer can execute.", "Host response to ExecutableNotFound, ExecutableNotExecutable."}},
    Row{"ExecutableNotExecutable", {"g.51075dc143105dbcd130", "Choose an installed program that the computer can execute.", "Host response to ExecutableNotFound, ExecutableNotExecutable."}},
    Row{"ProviderExecutablePinRequired", {"g.0a7f470c40810db95e03", "This computer has more than one installation of that agent, or none it has confirmed. Name the program with --executable PATH, or start pelko-host with --provider-executable NAME=/absolute/path. Nothing was changed.", "Refusal of pelko start: several or no confirmed installations of the agent; the program must be named."}},
    Row{"ProviderExecutableMismatch", {"g.b247e5d6e1bb50c4fde2", "This computer pins that agent to another program. Leave out --executable to use the computer’s choice. Nothing was changed.", "Refusal of pelko start: the host pins the agent to another program."}},
    Row{"ProviderNativeExecutableRequired", {"g.94b39ac601eb9fc15696", "That program is a launcher script, not the agent’s own installed program. Name the installed program with --executable PATH. Nothing was changed.", "Refusal of pelko start: the named program is a launcher script, not the installed agent."}},
    Row{"ProjectHoldsHostState", {"g.03e07f69f2a1e563d445", "That project folder is where this Pelko host keeps its own data, or a folder that contains it. Choose another project folder. Nothing was changed.", "Refusal of pelko start: the project folder holds the host state directory."}},
    Row{"RelativePath", {"g.74f80024da059d240c42", "Use an absolute file path without control characters.", "HostServiceFiles: path."}},
    Row{"InvalidPath", {"g.74f80024da059d240c42", "Use an absolute file path without control characters.", "HostServiceFiles: path."}},
};
// clang-format on

std::optional<std::string> lookUp(std::span<const Row> rows, std::string_view code) {
    // A plain scan in row order, where the first match wins; a second row with the same code in
    // one table would have no effect. The tables are short, so no index or sorting is required and
    // rows may be added anywhere.
    for (const auto& row : rows) {
        if (row.code == code)
            return platform::localized(row.text);
    }
    // An empty result means "not in this table" and lets the caller try the next family; it is not
    // an error.
    return std::nullopt;
}

bool knows(std::span<const Row> rows, std::string_view code) {
    // The same comparison as lookUp, but without localizing a text, for when just the membership
    // matters. Keep the two comparisons alike, or refusalFamily could name a family whose function
    // finds nothing.
    for (const auto& row : rows) {
        if (row.code == code)
            return true;
    }
    return false;
}

// Must equal the code in kMessage exactly, because the lookup made with it is dereferenced
// unchecked.
constexpr std::string_view kIncompatibleHostState = "IncompatibleHostState";

// The first half of the GrokNotQualified explanation; settingsMessage adds the code in brackets
// after it.
constexpr LocalizedText kWaitingForReview{"g.5286ea4c74e53a0701d8", "Waiting for review",
                                          "CoreMergeSheet: review."};

bool isConnectionFailureCode(std::string_view code) {
    // Passes the same arguments as computerMessage does, so refusalFamily and the wording agree on
    // which codes count as connection failures.
    return CoreConnectionFailure::upgradeCodes(code, nullptr).has_value();
}

} // namespace

std::optional<std::string> LocalCoreProtocol::providerMessage(std::string_view code) {
    // The own table goes first, and a miss passes on to the probe codes. ProviderProbeTimeout, for
    // example, is not among the provider rows and is answered by probeMessage.
    if (auto text = lookUp(kProviderMessage, code))
        return text;
    return probeMessage(code);
}

std::optional<std::string> LocalCoreProtocol::probeMessage(std::string_view code) {
    // Does not fall back to the provider table, so a caller asking here gets an answer for probe
    // codes alone.
    return lookUp(kProbeMessage, code);
}

std::optional<std::string> LocalCoreProtocol::acpMessage(std::string_view code) {
    // Stands alone: it neither passes a miss on nor serves as the fallback of another family.
    return lookUp(kAcpMessage, code);
}

std::optional<std::string> LocalCoreProtocol::accountMessage(std::string_view code) {
    if (auto text = lookUp(kAccountMessage, code))
        return text;
    // Credential codes count as account codes for the wording, so AccountCredentialBusy gets its
    // sentence from either function.
    return credentialMessage(code);
}

std::optional<std::string> LocalCoreProtocol::credentialMessage(std::string_view code) {
    return lookUp(kCredentialMessage, code);
}

std::optional<std::string> LocalCoreProtocol::settingsMessage(std::string_view code) {
    // This code is handled before the table because its sentence has a variable part. In English
    // the review text becomes "Waiting for review (GrokNotQualified)", which is then placed in the
    // "not available" sentence.
    if (code == "GrokNotQualified") {
        // A separate string, so that the code can be appended to the localized words without
        // touching the constant.
        auto review = platform::localized(kWaitingForReview);
        review += " (";
        review += code;
        review += ')';
        return PelkoCopy::notAvailable_4f9f34("Grok Build", review);
    }
    return lookUp(kSettingsMessage, code);
}

std::optional<std::string> LocalCoreProtocol::message(std::string_view code) {
    // Searches the general session and storage rows and has no fallback, so a miss goes back to
    // refusalText, which moves on to the connection family.
    return lookUp(kMessage, code);
}

std::optional<std::string> LocalCoreProtocol::connectionMessage(std::string_view code) {
    // Covers the rows of its table alone. Codes about differing versions are not here but are
    // recognised in computerMessage.
    return lookUp(kConnectionMessage, code);
}

std::optional<std::string> LocalCoreProtocol::ownerMessage(std::string_view code) {
    // An empty result does not mean that the owner has no part in the refusal, just that the code
    // is not among these rows.
    return lookUp(kOwnerMessage, code);
}

std::optional<std::string> LocalCoreProtocol::deviceMessage(std::string_view code) {
    // First link of a chain of three: device rows, then the computer family, then the start
    // family. WorktreeExists asked here misses twice and is answered by startMessage.
    if (auto text = lookUp(kDeviceMessage, code))
        return text;
    return computerMessage(code);
}

std::optional<std::string> LocalCoreProtocol::computerMessage(std::string_view code) {
    // Comes before the table so that a recognised version problem gets the update advice of the
    // failure itself, which takes precedence over a fixed sentence for the same code.
    if (auto failure = CoreConnectionFailure::upgradeCodes(code, nullptr))
        return failure->updateAdvice();
    if (auto text = lookUp(kComputerMessage, code))
        return text;
    // Passing on here makes start codes reachable from deviceMessage and refusalText, neither of
    // which asks startMessage directly.
    return startMessage(code);
}

std::optional<std::string> LocalCoreProtocol::startMessage(std::string_view code) {
    // Ends the chain, so an empty result here means that the calling family has no wording either.
    return lookUp(kStartMessage, code);
}

std::optional<std::string> LocalCoreProtocol::assetMessage(std::string_view code) {
    // File codes come first, then those of a confined host. refusalText relies on this step, as it
    // does not call confinementMessage itself.
    if (auto text = lookUp(kAssetMessage, code))
        return text;
    return confinementMessage(code);
}

std::optional<std::string> LocalCoreProtocol::confinementMessage(std::string_view code) {
    // The code alone does not name the filter; a reply that names it becomes its own error case.
    if (code == "RepositoryFilterRefused") {
        // The literal NAME stands where the filter's name would be. When the name is known,
        // LocalCoreError::repositoryFilterRefused fills the same sentence with it, for example
        // "filter.lfs".
        return PelkoCopy::thisRepositoryRequiresAGitFilter_456363("filter.NAME");
    }
    return lookUp(kConfinementMessage, code);
}

std::optional<std::string> LocalCoreProtocol::guidanceMessage(std::string_view code) {
    // refusalText asks this family last, so a code that an earlier family also answers does not
    // get its wording from here.
    return lookUp(kGuidanceMessage, code);
}

std::string LocalCoreProtocol::genericRefusalText(std::string_view code) {
    // Puts the code itself into the sentence, so that an unknown refusal can still be reported
    // precisely. LocalCoreError::isUnknownRefusal compares against this exact text, so both must
    // come from this function.
    return PelkoCopy::theComputerReportedArgCheckThe_3a251d(code);
}

std::string LocalCoreProtocol::refusalText(std::string_view code) {
    // The first family with an answer decides, and the order must match refusalFamily.
    // ProviderVersionUnavailable, for example, misses the provider, probe and ACP rows and is
    // found by accountMessage. Probe and credential codes have no step of their own here because
    // the provider and account functions pass on to them.
    if (auto text = providerMessage(code))
        return *text;
    if (auto text = acpMessage(code))
        return *text;
    if (auto text = accountMessage(code))
        return *text;
    if (auto text = settingsMessage(code))
        return *text;
    // The permission family yields a text and not a finished string, so it is localized here,
    // unlike the other families.
    if (auto refusal = CorePermissionMode::refusal(code))
        return platform::localized(*refusal);
    if (auto text = message(code))
        return *text;
    if (auto text = connectionMessage(code))
        return *text;
    if (auto text = ownerMessage(code))
        return *text;
    // This one call covers the device, computer and start families through their fallbacks, which
    // is why the last two are not named here.
    if (auto text = deviceMessage(code))
        return *text;
    if (auto text = assetMessage(code))
        return *text;
    // Kept after the more specific families, so its command-line advice is used when none of them
    // has an answer.
    if (auto text = guidanceMessage(code))
        return *text;
    // Reached when no family knows the code, which is also when refusalFamily returns nothing.
    return genericRefusalText(code);
}

std::optional<std::string_view> LocalCoreProtocol::refusalFamily(std::string_view code) {
    // Pairs a family name with a view of its table. The spans refer to the constants above and the
    // names are literals, so the returned name outlives the local arrays below.
    struct Family {
        std::string_view name;
        std::span<const Row> rows;
    };
    // The order follows refusalText with its fallbacks written out. Narrow families have entries
    // of their own, so ProviderProbeTimeout is reported as "probeMessage" although refusalText
    // reaches it through providerMessage.
    const std::array families{
        Family{"providerMessage", kProviderMessage},
        Family{"probeMessage", kProbeMessage},
        Family{"acpMessage", kAcpMessage},
        Family{"accountMessage", kAccountMessage},
        Family{"credentialMessage", kCredentialMessage},
        Family{"settingsMessage", kSettingsMessage},
    };
    for (const auto& family : families) {
        if (knows(family.rows, code))
            return family.name;
    }
    // This code has no row in kSettingsMessage, so the loop above misses it and it must be named
    // here to match settingsMessage.
    if (code == "GrokNotQualified")
        return "settingsMessage";
    // Splits the table walk in two because refusalText asks for permission codes between the
    // settings and the general messages. Moving it would change the answer for a code known on
    // both sides.
    if (CorePermissionMode::refusal(code))
        return "permissionMode";
    // Stops at the device rows, since the computer family after them needs a check that is not a
    // table search.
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
    // Both sources of computerMessage give the same name, so here it does not matter which of them
    // recognises the code.
    if (isConnectionFailureCode(code) || knows(kComputerMessage, code))
        return "computerMessage";
    if (knows(kStartMessage, code))
        return "startMessage";
    if (knows(kAssetMessage, code))
        return "assetMessage";
    // The named code is the one confinementMessage answers without a row. Without this test it
    // would have a sentence but no family.
    if (code == "RepositoryFilterRefused" || knows(kConfinementMessage, code)) {
        return "confinementMessage";
    }
    if (knows(kGuidanceMessage, code))
        return "guidanceMessage";
    // The code belongs to no family, and refusalText gives it the generic sentence. A new table
    // has to be added to both functions, or its codes would be worded in one and unknown in the
    // other.
    return std::nullopt;
}

std::string LocalCoreProtocol::incompatibleHostStateGuidance() {
    // Dereferences without a check, which holds as long as kMessage has a row for this code.
    // Removing or respelling that row would make this undefined behaviour instead of a missing
    // text.
    return *lookUp(kMessage, kIncompatibleHostState);
}

// Keeps no version number of its own, so there is no second value here to update alongside the one
// in CoreConnectionFailure.
std::string LocalCoreProtocol::carriedHostVersion() {
    // The latest host version the native core knows is the one this client ships with.
    return CoreConnectionFailure::latestKnownHostVersion();
}

} // namespace pelko

/*
 * Pins the wording and classification of the errors a client shows for a computer's failed
 * replies. A table pairs refusal codes with a family and a sentence, and it is checked both by
 * direct lookup and through errors decoded from JSON replies that a small helper builds. Other
 * tests cover sentences put together from parts, codes outside the table, errors made without a
 * reply, and how reply fields select an error case. Two tests install a strings table through a
 * local guard, so their lookups must run while that guard is in scope; the others install none and
 * expect the default wording.
 */
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/protocol_error/refusal_texts.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace pelko {
namespace {

// One expected mapping. The three views point at string literals, which live for the whole
// program, so the table can be constexpr and views taken from it can be kept in a set.
struct RefusalRow {
    // Matched exactly, including letter case, and unique in the table: the test that walks the
    // rows fails on a repeat.
    std::string_view code;
    // Name of the group the code belongs to. Codes with the same sentence can still share a
    // family, as StorageBusy, StorageFull and StorageFailed do with "message".
    std::string_view family;
    // The full default text, compared character by character. Some rows use a curly apostrophe and
    // others a straight one, so an edit that evens them out here fails unless the shipped sentence
    // changes too.
    std::string_view sentence;
};

// Every code with a fixed sentence, the family that words it and the exact sentence.
// clang-format off
constexpr RefusalRow kFixed[] = {
    {"InputBusy", "providerMessage", "This session is still receiving the previous input. Check its receipt first."},
    {"DecisionMayHaveBeenSent", "providerMessage", "A decision for this request may already have been sent, but the agent may not have received it. Pelko won’t send it again. If the agent is still waiting, stop the session, then resume it."},
    {"ProviderInitializing", "providerMessage", "The agent is still starting. Your draft is saved; send it when ready."},
    {"TurnInProgress", "providerMessage", "The agent is still working on its current turn. Your draft is saved."},
    {"ProviderProbeOutputLimit", "probeMessage", "The agent sent more information than Pelko can read. Check its version on the computer."},
    {"ProviderProbeTimeout", "probeMessage", "The agent didn’t answer in time. Check it on the computer, then refresh."},
    {"ProviderProbeFailed", "probeMessage", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh."},
    {"ACPMediaUnsupported", "acpMessage", "This ACP agent does not support this attachment type. Your uploaded files and draft remain saved."},
    {"ACPPromptLimit", "acpMessage", "ACP prompts accept up to 4 MiB of attachment content and 6 MiB including encoding and text. Use smaller files."},
    {"ACPMediaBusy", "acpMessage", "The computer is still preparing two messages with files. Try again once they’ve gone."},
    {"ACPMediaUpgradeRequired", "acpMessage", "Update Pelko on the computer to send files to this agent. Your draft is saved."},
    {"ACPConfigurationUncertain", "acpMessage", "An earlier configuration is unresolved. Open Agent settings to check its result before sending."},
    {"ACPConfigurationAwaiting", "acpMessage", "The agent has not confirmed this change. Refresh, or stop and resume to review observed settings."},
    {"ACPConfigurationChanged", "acpMessage", "The agent settings changed. Refresh and review the current choices."},
    {"ACPConfigurationUnavailable", "acpMessage", "This agent does not advertise supported settings for this session. Its own defaults apply."},
    {"UnsupportedACPConfiguration", "acpMessage", "This agent does not advertise supported settings for this session. Its own defaults apply."},
    {"ACPInitializationRejected", "acpMessage", "The agent wouldn’t start. Check its sign-in on the computer."},
    {"AccountStorage", "accountMessage", "Couldn’t check this account · last saved information shown"},
    {"UnsafeAccountProfile", "accountMessage", "Couldn’t check this account · last saved information shown"},
    {"ProviderContractChanged", "accountMessage", "This agent version isn’t supported by Pelko. Update Pelko or use a supported version, then refresh the account."},
    {"ProviderVersionUnavailable", "accountMessage", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh."},
    {"ProviderExecutableChanged", "accountMessage", "Pelko couldn’t check this agent. Check its setup on the computer, then refresh."},
    {"AccountLogoutRequired", "accountMessage", "Signs out this managed profile. Its saved conversations stay available."},
    {"AccountCapacityUnknown", "accountMessage", "The provider has not verified available capacity. Refresh its balance or review the pool’s unknown-capacity setting."},
    {"AccountUnavailable", "accountMessage", "No eligible account is verified. Check sign-in and refresh the pool’s accounts."},
    {"AccountRefreshRequired", "accountMessage", "No eligible account is verified. Check sign-in and refresh the pool’s accounts."},
    {"AccountConfigurationChanged", "accountMessage", "Account settings changed. Review the selected account or pool before starting again."},
    {"AccountModelUnavailable", "accountMessage", "This model or effort is unavailable for the selected account. Reload its models."},
    {"AccountPaused", "accountMessage", "This account is paused for new tasks. Enable it or choose another account."},
    {"AccountSecureStorageRequired", "accountMessage", "Sign-in needs attention · reconnect this account"},
    {"AccountReconnectRequired", "accountMessage", "Sign-in needs attention · reconnect this account"},
    {"AccountIdentityChanged", "accountMessage", "This profile now belongs to a different account. Review its sign-in on the host."},
    {"WrongAccountProfile", "accountMessage", "This profile now belongs to a different account. Review its sign-in on the host."},
    {"AccountInUse", "accountMessage", "This account is used by a running session. Finish or stop it before signing out or changing sign-in."},
    {"AccountLoginBusy", "accountMessage", "An account sign-in or sign-out is still running on this host. Wait or cancel it."},
    {"AccountCancellationFailed", "accountMessage", "Canceling this account sign-in did not complete. Check its saved receipt before another attempt."},
    {"AccountCredentialBusy", "credentialMessage", "This account allows one session at a time. Stop its session or choose another account."},
    {"AccountCredentialPolicyBusy", "credentialMessage", "Host background work is still running. Wait for it to finish before changing credential ownership."},
    {"ModelCatalogUnsupported", "settingsMessage", "Model discovery is not available for this provider yet."},
    {"ProviderNotReady", "settingsMessage", "Install a supported version of this agent on the computer, then refresh."},
    {"ProviderVersionUnsupported", "settingsMessage", "This agent version isn’t supported by Pelko. Update Pelko or use a supported version, then refresh."},
    {"InvalidModelCatalog", "settingsMessage", "The agent listed its models in a way Pelko doesn’t support. Check its version on the computer."},
    {"ModelCatalogLimit", "settingsMessage", "The agent listed its models in a way Pelko doesn’t support. Check its version on the computer."},
    {"UnsupportedProviderSettings", "settingsMessage", "These model settings are not supported by this provider."},
    {"InvalidProviderSettings", "settingsMessage", "Model settings require 1–256 UTF-8 bytes with no control characters."},
    {"ResumeSettingsImmutable", "settingsMessage", "Resume keeps the saved model settings. Create a new session to change them."},
    {"ProviderSettingsUpgradeRequired", "settingsMessage", "Update Pelko on the computer to start with model settings. Nothing was sent."},
    {"SessionEnded", "message", "This session has ended. Its saved output remains available."},
    {"SessionNotFound", "message", "This session has ended. Its saved output remains available."},
    {"ResumeUnavailable", "message", "This session has no provider thread that Pelko can reopen. Start a new session to continue."},
    {"ResumeNotSupported", "message", "The terminal’s shell has exited. Start a new terminal session to continue."},
    {"CanonicalLineLimit", "message", "A terminal line can be at most 1,000 bytes. Shorten it."},
    {"PublicationPending", "message", "The computer is still saving the latest output. Your draft is unchanged."},
    {"IncompatibleHostState", "message", "Open the existing state directory with a compatible build of Pelko, or start Pelko with a new state directory."},
    {"StorageBusy", "message", "The computer’s storage is busy or full. Check whether it arrived before trying again."},
    {"StorageFull", "message", "The computer’s storage is busy or full. Check whether it arrived before trying again."},
    {"StorageFailed", "message", "The computer’s storage is busy or full. Check whether it arrived before trying again."},
    {"HistoryPruned", "message", "Older terminal output is no longer on the computer. What’s saved here stays."},
    {"InvalidExecutable", "message", "The agent couldn’t start on the computer. Check that it’s installed."},
    {"LaunchFailed", "message", "The agent couldn’t start on the computer. Check that it’s installed."},
    {"WrongHost", "connectionMessage", "The reply was for another computer or session. Nothing was applied."},
    {"WrongTarget", "connectionMessage", "The reply was for another computer or session. Nothing was applied."},
    {"HostCapacity", "connectionMessage", "The computer has no free connection slot right now. What’s saved here stays while Pelko reconnects."},
    {"TunnelConnect", "connectionMessage", "Nothing is listening on that port on the computer."},
    {"TunnelLimit", "connectionMessage", "The computer can’t open another page right now. Close one first."},
    {"OwnerProofRequired", "ownerMessage", "This computer takes that action only from the Pelko Mac app, or after you confirm it on a paired device. Nothing was done."},
    {"OwnerConfirmationRequired", "ownerMessage", "This computer takes that action only from the Pelko Mac app, or after you confirm it on a paired device. Nothing was done."},
    {"DetachedPeerOrigin", "ownerMessage", "This Mac host was started from a shell, so it can’t verify where a detached process was started. Run the command from a terminal that is still open, or run the host as an installed service."},
    {"OwnerConfirmationTooLarge", "ownerMessage", "The complete tool input is too large to confirm here. Open the session and review the request on a paired device with control permission. On a Mac host, its signed Pelko Mac app can also approve it."},
    {"ApprovalRefusedByPolicy", "ownerMessage", "A grant you saved or this agent's approval policy refuses this request. Deny it, or change that grant or policy first. Nothing was sent."},
    {"OwnerConfirmationDeclined", "ownerMessage", "The request was declined. Nothing was done."},
    {"OwnerConfirmationExpired", "ownerMessage", "Nobody confirmed the request in time, so it expired. Nothing was done. Send it again to ask again."},
    {"OwnerConfirmationBusy", "ownerMessage", "Too many requests are already waiting for confirmation on this computer. Decide those first, then try again. Nothing was done."},
    {"OwnerConfirmationWithdrawn", "ownerMessage", "The request was withdrawn before anyone confirmed it. Nothing was done."},
    {"OwnerConfirmationInterrupted", "ownerMessage", "Pelko lost the computer while waiting for your confirmation. Nothing was done."},
    {"OwnerConfirmationUsed", "ownerMessage", "This confirmation was already used once. Check the command’s receipt before sending anything again."},
    {"OwnerConfirmationMismatch", "ownerMessage", "The confirmation doesn’t match this request. Nothing was done."},
    {"OwnerConfirmationDecided", "ownerMessage", "This request was already decided."},
    {"DeviceNotApproved", "deviceMessage", "Approve this device on the computer to open its sessions."},
    {"DeviceRevoked", "deviceMessage", "The computer removed this device. Pair again from it to see its sessions; nothing was sent."},
    {"UnknownDevice", "deviceMessage", "The computer doesn’t know this device anymore. Pair again from it; nothing was sent."},
    {"PermissionDenied", "deviceMessage", "This device doesn’t have permission to do that on the computer."},
    {"LocalAdminRequired", "deviceMessage", "This device doesn’t have permission to do that on the computer."},
    {"InvitationUnavailable", "deviceMessage", "This invitation is expired, revoked, or already used. Check the saved enrollment before trying another."},
    {"InvitationRequired", "deviceMessage", "This invitation is expired, revoked, or already used. Check the saved enrollment before trying another."},
    {"InvitationChanged", "deviceMessage", "The invitation does not match the computer’s access or expiry. Ask its owner for a new one."},
    {"EnrollmentUpgradeRequired", "deviceMessage", "Update Pelko on the computer to pair this device."},
    {"ConfirmationRequired", "deviceMessage", "This needs a named confirmation. Nothing was sent."},
    {"NothingListening", "deviceMessage", "Nothing is listening on that port."},
    {"ClientUpgradeRequired", "computerMessage", "The backend does not support this connection version. Update Pelko while keeping its saved data."},
    {"TerminalClientUpgradeRequired", "computerMessage", "The backend does not support this connection version. Update Pelko while keeping its saved data."},
    {"IncompatibleProtocol", "computerMessage", "The backend does not support this connection version. Update Pelko while keeping its saved data. Run the update command on the computer."},
    {"DeviceAlreadyRevoked", "computerMessage", "That device was already removed. Nothing changed."},
    {"HostPaused", "computerMessage", "This computer is paused. Resume it to start new sessions. Nothing was sent."},
    {"InvalidComputerName", "computerMessage", "Use a short one-line name. “This computer” and “Another device” are reserved."},
    {"OutsideDecisionDestructive", "computerMessage", "This needs a named confirmation in Pelko. Nothing was sent."},
    {"OutsideDecisionUnreviewed", "computerMessage", "Open Pelko to review this request. Nothing was sent."},
    {"OutsideDecisionChanged", "computerMessage", "Open Pelko to review this request. Nothing was sent."},
    {"OutsideDecisionQuestion", "computerMessage", "Open Pelko to review this request. Nothing was sent."},
    {"WorktreeExists", "startMessage", "That worktree name is taken on this computer. Pick the suggested name."},
    {"InvalidWorktree", "startMessage", "Worktree names use lowercase letters, digits and single hyphens."},
    {"WorktreeCreateFailed", "startMessage", "The worktree couldn’t be created. Nothing was started."},
    {"WorktreeTimeout", "startMessage", "The worktree couldn’t be created. Nothing was started."},
    {"NotGitRepository", "startMessage", "This project isn’t a Git repository, so it can’t have worktrees."},
    {"InvalidAccountLoginCode", "startMessage", "That code doesn’t look right. Copy it again from the page."},
    {"AccountLoginCodeUnexpected", "startMessage", "This sign-in isn’t waiting for a code. Start sign-in again."},
    {"NoAccountLogin", "startMessage", "This sign-in isn’t waiting for a code. Start sign-in again."},
    {"SearchUnavailable", "startMessage", "Search isn’t available on this computer."},
    {"InvalidSearch", "startMessage", "Type a few words to search."},
    {"AssetImportPending", "assetMessage", "The computer is still preparing this file. Check again in a moment."},
    {"AssetDiscardPending", "assetMessage", "This attachment has an unresolved discard. Check its saved receipt."},
    {"AssetReferenced", "assetMessage", "This attachment belongs to a sent message and must stay saved."},
    {"AssetNotFound", "assetMessage", "This file isn’t on the computer any more. What’s saved here stays."},
    {"AssetLimit", "assetMessage", "This file is too big for the computer’s limit for a file or a session."},
    {"AssetQuota", "assetMessage", "This file is too big for the computer’s limit for a file or a session."},
    {"AssetHashMismatch", "assetMessage", "The attachment's verified contents changed. Nothing was attached."},
    {"ChangedAsset", "assetMessage", "The attachment's verified contents changed. Nothing was attached."},
    {"ConfinedHostTerminalOnly", "confinementMessage", "This computer confines its sessions, so only terminal sessions can start on it."},
    {"ConfinedHostHelper", "confinementMessage", "This computer confines its sessions, so agent sign-in and provider checks are off."},
    {"UnrepresentablePath", "confinementMessage", "The project folder's path contains a quote, a backslash or a control character, so the session cannot be confined."},
    {"InvalidGrant", "guidanceMessage", "Check the grant ID and policy in pelko help grant."},
    {"UnknownApproval", "guidanceMessage", "Choose a pending request from pelko status."},
    {"UnknownRequest", "guidanceMessage", "Choose a pending request from pelko status."},
    {"GrantNeedsOneTimeApproval", "guidanceMessage", "This approval applies once. Use pelko approve without --for-session."},
    {"UnknownAccount", "guidanceMessage", "Choose a configured account ID from pelko accounts."},
    {"ContactProfileMissing", "guidanceMessage", "Set up a contact profile on the computer with pelko-host --contact-setup."},
    {"InvalidCursor", "guidanceMessage", "Use the cursor returned by the previous page, or start from the first page."},
    {"ApprovalAlreadyHandled", "guidanceMessage", "This review was replaced or already handled. Check its saved receipt."},
    {"AttentionAlreadyHandled", "guidanceMessage", "This review was replaced or already handled. Check its saved receipt."},
    {"StructuredProviderRequired", "guidanceMessage", "The computer couldn’t do that. Nothing was changed."},
    {"TerminalProviderRequired", "guidanceMessage", "The computer couldn’t do that. Nothing was changed."},
    {"ProjectNotFound", "guidanceMessage", "Choose an existing project folder that the computer can read."},
    {"ProjectNotDirectory", "guidanceMessage", "Choose an existing project folder that the computer can read."},
    {"ProjectUnreadable", "guidanceMessage", "Choose an existing project folder that the computer can read."},
    {"ExecutableNotFound", "guidanceMessage", "Choose an installed program that the computer can execute."},
    {"ExecutableNotExecutable", "guidanceMessage", "Choose an installed program that the computer can execute."},
    {"ProviderExecutablePinRequired", "guidanceMessage", "This computer has more than one installation of that agent, or none it has confirmed. Name the program with --executable PATH, or start pelko-host with --provider-executable NAME=/absolute/path. Nothing was changed."},
    {"ProviderExecutableMismatch", "guidanceMessage", "This computer pins that agent to another program. Leave out --executable to use the computer’s choice. Nothing was changed."},
    {"ProviderNativeExecutableRequired", "guidanceMessage", "That program is a launcher script, not the agent’s own installed program. Name the installed program with --executable PATH. Nothing was changed."},
    {"ProjectHoldsHostState", "guidanceMessage", "That project folder is where this Pelko host keeps its own data, or a folder that contains it. Choose another project folder. Nothing was changed."},
    {"RelativePath", "guidanceMessage", "Use an absolute file path without control characters."},
    {"InvalidPath", "guidanceMessage", "Use an absolute file path without control characters."},
    {"PermissionConfirmationRequired", "permissionMode", "This mode needs your confirmation first. Nothing was changed."},
    {"PermissionConfirmationExpired", "permissionMode", "That confirmation was already used or has expired. Confirm again; nothing was changed."},
    {"PermissionConfirmationNotNeeded", "permissionMode", "This mode doesn't need a confirmation."},
    {"PermissionSwitchPending", "permissionMode", "The agent hasn't answered the last switch yet. Try again once it has."},
    {"PermissionModeStartOnly", "permissionMode", "The agent can only start in this mode. Start a new session to use it."},
    {"PermissionModeUnchanged", "permissionMode", "The session already runs in this mode."},
    {"UnsupportedPermissionMode", "permissionMode", "This agent doesn't offer that mode on this computer."},
    {"PermissionProvenanceUnknown", "permissionMode", "This saved session's original permission policy can't be verified. Its history is kept; start a new session with an explicit permission mode."},
    {"PermissionSwitchNeedsResume", "permissionMode", "This session started sub-agents, which keep the mode they started in. Stop and resume the session, then switch before it starts another."},
    {"PermissionSwitchSubagentsRunning", "permissionMode", "This agent’s sub-agents are still working. Switch the mode when they are done."},
    {"PermissionSwitchTurnRunning", "permissionMode", "This agent is working. Switch the mode when its turn ends, or interrupt it first."},};
// clang-format on

// A failed reply for `code`, undispatched or not.
LocalCoreError refusalOf(std::string_view code, bool notDispatched) {
    // Joins the reply as text. For "InputBusy" with notDispatched true it gives
    // {"id":"A","ok":false,"error":"InputBusy","not_dispatched":true}; with false the object
    // closes straight after the code and the key is absent, not false. The code goes in without
    // escaping, so it must hold no quote, backslash or control character.
    std::string body = R"({"id":"A","ok":false,"error":")" + std::string(code) + R"(")" +
                       (notDispatched ? R"(,"not_dispatched":true})" : "}");
    // The same bytes go to decode and then to refusal, which takes the raw reply as well as the
    // decoded response. Keep the two calls on one buffer, so that the error describes the reply
    // that was decoded.
    auto bytes = asBytes(body);
    auto error = LocalCoreResponse::decode(bytes).refusal(bytes);
    EXPECT_TRUE(error.has_value());
    return *error;
}

// Checks each table row twice: first by looking the code up directly, then by sending it through a
// decoded reply in both its undispatched and its plain form. The second pass shows that the
// decoded error carries the same code and sentence as the lookup.
TEST(RefusalTexts, EveryKnownCodeMapsToItsFamilyCaseAndSentence) {
    // Collects the codes met so far, for the duplicate check in the loop and the total after it.
    // The views stay valid because they refer to the table's literals.
    std::set<std::string_view> seen;
    for (const auto& row : kFixed) {
        // Adds the code to the failure messages of this iteration, since the checks below are
        // shared by all rows and would not otherwise say which one failed.
        SCOPED_TRACE(std::string(row.code));
        // insert returns false in second when the code is already in the set, so a code listed
        // under two families fails here even if both rows have the same sentence.
        EXPECT_TRUE(seen.insert(row.code).second) << "code in two families";
        // refusalFamily returns an optional. An empty one compares unequal to a family name, so a
        // code the lookup doesn't know fails here without a separate has_value check.
        EXPECT_EQ(LocalCoreProtocol::refusalFamily(row.code), row.family);
        EXPECT_EQ(LocalCoreProtocol::refusalText(row.code), row.sentence);

        // The same code is decoded with and without not_dispatched. That flag alone moves the
        // result from the refused case to the host case, while the sentence stays the same.
        auto refused = refusalOf(row.code, true);
        auto host = refusalOf(row.code, false);
        // By this point the family and sentence have been checked, so only the checks on decoded
        // errors are skipped. The case for ConfirmationRequired also depends on the risk in the
        // reply, which these short bodies don't carry; FailedReplyToCase covers it with full
        // bodies.
        if (row.code == "ConfirmationRequired" || row.code == "RepositoryFilterRefused")
            continue;
        EXPECT_EQ(refused.errorCase(), LocalCoreError::Case::refused);
        EXPECT_EQ(refused.refusalCode(), row.code);
        EXPECT_EQ(refused.errorDescription(), row.sentence);
        // A code from the table must not count as unknown. The opposite answer is tested for codes
        // outside it in UnknownCodesGetTheGenericSentence.
        EXPECT_FALSE(refused.isUnknownRefusal());
        // Without not_dispatched the reply becomes a host error. A reader of the error can thus
        // tell the two situations apart by its case, although the text shown is identical.
        EXPECT_EQ(host.errorCase(), LocalCoreError::Case::host);
        EXPECT_EQ(host.errorDescription(), row.sentence);
    }
    // Pins the table's size, so a row dropped by accident is noticed even though the remaining
    // rows still pass. Adding or removing a code means changing this number in the same edit. A
    // duplicate row would also show here, because the set keeps one copy.
    EXPECT_EQ(seen.size(), 153u);
}

// Covers sentences that are put together from a version, a name or a filter and therefore have no
// row in the fixed table. The expected text comes from the PelkoCopy functions with the arguments
// spelled out, so these checks pin which arguments are used.
TEST(RefusalTexts, BuiltSentences) {
    // The version is checked by itself first. The same literal is passed to the update sentence
    // below, so a change of the carried version has to be made in both places.
    EXPECT_EQ(LocalCoreProtocol::carriedHostVersion(), "0.1.1");
    const std::string update = PelkoCopy::updatePelkoHostOnTo_f9908f("the computer", "0.1.1");
    // Three different codes share one update sentence and one family. The loop prints the code on
    // failure because the expected values are the same for all three.
    for (auto code :
         {"HostUpgradeRequired", "TerminalHostUpgradeRequired", "RequiredCapabilityUnavailable"}) {
        EXPECT_EQ(LocalCoreProtocol::refusalText(code), update) << code;
        EXPECT_EQ(LocalCoreProtocol::refusalFamily(code), "computerMessage") << code;
    }
    // The refusal code is part of the visible reason, in parentheses. Renaming the code therefore
    // changes the sentence as well as the lookup.
    EXPECT_EQ(
        LocalCoreProtocol::refusalText("GrokNotQualified"),
        PelkoCopy::notAvailable_4f9f34("Grok Build", "Waiting for review (GrokNotQualified)"));
    // A lookup by code has no filter to name, so the sentence falls back to the literal
    // filter.NAME. An error made with a filter names it instead: FixedDescriptionsAndKinds passes
    // "lfs" and expects filter.lfs.
    EXPECT_EQ(LocalCoreProtocol::refusalText("RepositoryFilterRefused"),
              PelkoCopy::thisRepositoryRequiresAGitFilter_456363("filter.NAME"));
    // The guidance must match the sentence for the code, which itself is pinned in the fixed
    // table. Changing the wording in one place alone fails this check.
    EXPECT_EQ(LocalCoreProtocol::incompatibleHostStateGuidance(),
              LocalCoreProtocol::refusalText("IncompatibleHostState"));
}

// Lookup is by the whole code, with no trimming and no case folding. An input that is close to a
// real code gets the generic sentence, the same as one that has nothing in common with the table.
TEST(RefusalTexts, UnknownCodesGetTheGenericSentence) {
    // The first two inputs are near misses of OwnerProofRequired: one starts with a small letter,
    // the other ends in a space. "Unknown" matters because a failed reply without an error field
    // is given that code, as the rows of FailedReplyToCase show.
    for (std::string_view code :
         {"ownerProofRequired", "OwnerProofRequired ", "", "Unknown", "SomethingNew"}) {
        // The unrecognised text is carried into the sentence, so the person reading it still sees
        // what the computer reported. The empty string takes the same path and simply leaves the
        // gap empty.
        EXPECT_EQ(LocalCoreProtocol::refusalText(code),
                  PelkoCopy::theComputerReportedArgCheckThe_3a251d(code));
        // No family is returned at all, so a caller must handle the empty optional and can't
        // expect a catch-all name.
        EXPECT_FALSE(LocalCoreProtocol::refusalFamily(code).has_value());
        // Both ways of carrying a code, refused and host, must report an unrecognised one.
        EXPECT_TRUE(LocalCoreError::refused(std::string(code)).isUnknownRefusal());
        EXPECT_TRUE(LocalCoreError::host(std::string(code)).isUnknownRefusal());
    }
}

// A text that is no known code is wrapped whole in the generic sentence; one that ends with its
// own full stop ends the wrapping sentence once, in the English default and in a translation
// that closes on it alike. Texts without a full stop, and translations that do not close on the
// text, are left as they are.
TEST(RefusalTexts, AWrappedTextEndsItsSentenceOnce) {
    // Has a full stop in the middle and another at the end. Only the last one meets the full stop
    // of the wrapping sentence, so the one after "complete" must come through untouched.
    constexpr std::string_view kIncomplete =
        "Account action did not complete. Check its saved receipt before another attempt.";
    // An empty translation means the table is left without an entry and the English default is
    // used. The field is an optional, not an empty string, so that "no translation" is a distinct
    // state.
    struct Row {
        std::optional<std::string> translation;
        std::string_view text;
        std::string_view sentence;
    };
    // Take "L’ordinateur a signalé %@." with "Account action is still unconfirmed.": plain
    // substitution would end in two full stops, and the expected sentence has one. With "Mystery"
    // the template's own full stop is needed and stays. In « %@ ». a space and the closing mark
    // stand between the two stops, so both remain after "Fini.". The empty text gives "reported ."
    // in English, with nothing taken away.
    const Row rows[] = {
        {std::nullopt, kIncomplete,
         "The computer reported Account action did not complete. Check its saved receipt before "
         "another attempt. Check the computer, then try again."},
        {std::nullopt, "SomethingNew",
         "The computer reported SomethingNew. Check the computer, then try again."},
        {std::nullopt, "", "The computer reported . Check the computer, then try again."},
        {"L’ordinateur a signalé %@.", "Account action is still unconfirmed.",
         "L’ordinateur a signalé Account action is still unconfirmed."},
        {"L’ordinateur a signalé %@.", "Mystery", "L’ordinateur a signalé Mystery."},
        {"L’ordinateur a signalé « %@ ».", "Fini.", "L’ordinateur a signalé « Fini. »."},
    };
    // The language is added to the trace because kIncomplete, "SomethingNew" and the rest are told
    // apart by text and template together, and a failure needs both to be located.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in " + row.translation.value_or("English"));
        // Each row gets a fresh table, so a translation set for one row can't leak into the next
        // and the English rows see no entry at all.
        auto table = std::make_shared<platform::MemoryStringsTable>();
        // The key belongs to the generic sentence, the one that wraps an unrecognised text. The
        // last test in this file sets the same key and gets the same French wording back.
        if (row.translation)
            table->set("g.c62bffc4ed5fbb950fc5", *row.translation);
        // Declared inside the loop body, so the guard lasts for one row. It has to come before the
        // errancy checks below, because the descriptions they read depend on the installed table.
        platform::ScopedStringsTable scoped(table);
        const auto refused = LocalCoreError::refused(std::string(row.text));
        EXPECT_EQ(refused.errorDescription(), row.sentence);
        // The refused and host forms must join the text in the same way. Checking both keeps the
        // full stop rule from being applied to one of them alone.
        EXPECT_EQ(LocalCoreError::host(std::string(row.text)).errorDescription(), row.sentence);
        EXPECT_TRUE(refused.isUnknownRefusal());
    }
}

// Compares lookups with each other instead of with literals, to record which codes are meant to
// read alike and which are meant to differ. If one member of a pair is reworded on purpose, this
// test asks for a decision about the other.
TEST(RefusalTexts, SharedAndNearSentences) {
    // Binding the name through auto works while refusalText names a single function. Adding an
    // overload would make this line ambiguous and stop the test from compiling.
    auto text = LocalCoreProtocol::refusalText;
    EXPECT_EQ(text("OwnerProofRequired"), text("OwnerConfirmationRequired"));
    EXPECT_EQ(text("OutsideDecisionUnreviewed"), text("OutsideDecisionChanged"));
    EXPECT_EQ(text("OutsideDecisionChanged"), text("OutsideDecisionQuestion"));
    EXPECT_EQ(text("AssetLimit"), text("AssetQuota"));
    EXPECT_EQ(text("SessionEnded"), text("SessionNotFound"));
    // The protocol sentence is the client upgrade sentence plus one further instruction. The added
    // text starts with a space, which separates the two sentences.
    EXPECT_EQ(text("IncompatibleProtocol"),
              text("ClientUpgradeRequired") + " Run the update command on the computer.");
    // These two differ by their endings alone: one closes with "then refresh the account." and the
    // other with "then refresh." They are easy to merge by mistake, and they belong to different
    // families.
    EXPECT_NE(text("ProviderContractChanged"), text("ProviderVersionUnsupported"));
}

// Builds each error through its own factory, with no reply involved, and checks the kind, the text
// and that the error isn't taken for an unrecognised refusal.
TEST(LocalCoreErrorTest, FixedDescriptionsAndKinds) {
    using K = LocalCoreError::Kind;
    // The description is an owned string, unlike the views in the other tables, because the last
    // two rows get their text from PelkoCopy calls at run time and not from a literal.
    struct Row {
        LocalCoreError error;
        K kind;
        std::string description;
    };
    // Text and kind vary independently. invalidEnvelope and wrongResponse read the same but keep
    // separate kinds, and so do host and refused for one code. A repository filter refusal reports
    // the kind refused, although it has a case of its own. The confirmation sentence is built from
    // the reason "Deletes files." and the action "remove"; the command line passed to the factory
    // is not among the expected arguments.
    const Row rows[] = {
        {LocalCoreError::unavailable(), K::unavailable,
         "Pelko can’t reach this computer. Check that it’s on and running Pelko."},
        {LocalCoreError::peerIdentity(), K::peerIdentity,
         "Pelko on this Mac belongs to another user account. Nothing was sent."},
        {LocalCoreError::invalidEnvelope(), K::invalidEnvelope,
         "The computer sent a reply Pelko couldn’t read. Nothing was applied."},
        {LocalCoreError::wrongResponse(), K::wrongResponse,
         "The computer sent a reply Pelko couldn’t read. Nothing was applied."},
        {LocalCoreError::disconnected(), K::disconnected,
         "The computer disconnected. Nothing will be sent again by itself."},
        {LocalCoreError::timedOut(), K::timedOut,
         "The computer didn’t answer in time. Check whether it arrived before trying again."},
        {LocalCoreError::alreadyReserved(), K::alreadyReserved,
         "This was already sent once. Check whether it arrived; it wasn’t sent again."},
        {LocalCoreError::host("OwnerProofRequired"), K::host,
         "This computer takes that action only from the Pelko Mac app, or after you confirm it "
         "on a paired device. Nothing was done."},
        {LocalCoreError::refused("OwnerProofRequired"), K::refused,
         "This computer takes that action only from the Pelko Mac app, or after you confirm it "
         "on a paired device. Nothing was done."},
        {LocalCoreError::repositoryFilterRefused("lfs"), K::refused,
         PelkoCopy::thisRepositoryRequiresAGitFilter_456363("filter.lfs")},
        {LocalCoreError::confirmationRequired({true, "Deletes files.", "remove"}, "rm -rf x"),
         K::confirmationRequired,
         PelkoCopy::confirmToRunItNothingWas_c0bf8e("Deletes files.", "remove")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_EQ(row.error.errorDescription(), row.description);
        // description and errorDescription must agree, so callers of either accessor show the same
        // text.
        EXPECT_EQ(row.error.description(), row.description);
        EXPECT_FALSE(row.error.errorDescription().empty());
        // Must be false for errors that carry no code as well, such as timedOut, and for the coded
        // rows because their codes are recognised.
        EXPECT_FALSE(row.error.isUnknownRefusal());
    }
}

// Ties each kind to its textual name in both directions. The names act as values that other code
// can read back, so renaming an enumerator without keeping its text would fail here.
TEST(LocalCoreErrorTest, KindRawValuesAreCaseNames) {
    using K = LocalCoreError::Kind;
    // The list is written by hand, so a new kind isn't covered until a pair is added for it.
    const std::pair<K, std::string_view> kinds[] = {
        {K::unavailable, "unavailable"},
        {K::peerIdentity, "peerIdentity"},
        {K::invalidEnvelope, "invalidEnvelope"},
        {K::wrongResponse, "wrongResponse"},
        {K::host, "host"},
        {K::refused, "refused"},
        {K::disconnected, "disconnected"},
        {K::timedOut, "timedOut"},
        {K::alreadyReserved, "alreadyReserved"},
        {K::confirmationRequired, "confirmationRequired"},
    };
    // Checking the way out and the way back with the same pair shows that the two conversions are
    // inverses for these kinds, and that no two of them share a name.
    for (const auto& [kind, raw] : kinds) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(localCoreErrorKind(raw), kind);
    }
    // Sounds like a mix of invalidEnvelope and wrongResponse but is neither, so it gives an empty
    // optional and is not mapped to a nearby kind.
    EXPECT_FALSE(localCoreErrorKind("invalidResponse").has_value());
    // Differs from a valid name by its capital letter alone, which shows that parsing is case
    // sensitive.
    EXPECT_FALSE(localCoreErrorKind("Host").has_value());
}

// A failed reply becomes its case by `not_dispatched`, the code, the risk and the detail.
TEST(LocalCoreErrorTest, FailedReplyToCase) {
    using C = LocalCoreError::Case;
    // The code is left empty for the confirmationRequired row, since that branch checks the risk
    // and the command line in its place.
    struct Row {
        std::string_view body;
        C expected;
        std::string_view code; // refusal code, or the filter for repositoryFilterRefused
    };
    // Reads as a decision table. ConfirmationRequired becomes its own case in the first row, with
    // the flag true, a destructive level and a filled-in action; an empty action, a normal level
    // or no risk gives plain refused. With the flag false the result is host, even though a
    // destructive risk is present. A filter refusal with an empty detail also falls back to
    // refused. A missing error yields the code "Unknown", and a null flag counts as not set. Line
    // breaks inside the raw strings are ordinary JSON whitespace.
    const Row rows[] = {
        {R"({"id":"A","ok":false,"not_dispatched":true,"error":"ConfirmationRequired",
             "risk":{"level":"destructive","reason":"Deletes files.","action":"remove"},
             "line":"rm -rf build"})",
         C::confirmationRequired, ""},
        {R"({"id":"A","ok":false,"not_dispatched":true,"error":"ConfirmationRequired",
             "risk":{"level":"destructive","reason":"Deletes files.","action":""}})",
         C::refused, "ConfirmationRequired"},
        {R"({"id":"A","ok":false,"not_dispatched":true,"error":"ConfirmationRequired",
             "risk":{"level":"normal","reason":"r","action":"a"}})",
         C::refused, "ConfirmationRequired"},
        {R"({"id":"A","ok":false,"not_dispatched":true,"error":"ConfirmationRequired"})",
         C::refused, "ConfirmationRequired"},
        {R"({"id":"A","ok":false,"not_dispatched":false,"error":"ConfirmationRequired",
             "risk":{"level":"destructive","reason":"r","action":"a"}})",
         C::host, "ConfirmationRequired"},
        {R"({"id":"A","ok":false,"not_dispatched":true,"error":"RepositoryFilterRefused",
             "detail":{"filter":"lfs"}})",
         C::repositoryFilterRefused, "lfs"},
        {R"({"id":"A","ok":false,"not_dispatched":true,"error":"RepositoryFilterRefused",
             "detail":{}})",
         C::refused, "RepositoryFilterRefused"},
        {R"({"id":"A","ok":false,"not_dispatched":true})", C::refused, "Unknown"},
        {R"({"id":"A","ok":false})", C::host, "Unknown"},
        {R"({"id":"A","ok":false,"not_dispatched":null,"error":"InputBusy"})", C::host,
         "InputBusy"},
    };
    for (const auto& row : rows) {
        // The whole body is traced because several rows share a code and differ in one field, so
        // the code would not identify the failing row.
        SCOPED_TRACE(std::string(row.body));
        auto bytes = asBytes(row.body);
        auto error = LocalCoreResponse::decode(bytes).refusal(bytes);
        // ASSERT stops the test here when there is no error, since the lines below dereference the
        // optional.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), row.expected);
        // Each case carries different data, so the follow-up checks depend on the expected case:
        // risk and line, filter, or code.
        if (row.expected == C::confirmationRequired) {
            // The level "destructive" from the reply arrives as true in the first field. The
            // expected values are those of the one row that reaches this branch; a second such row
            // would need the same risk and line, or its own expected fields.
            EXPECT_EQ(error->risk(), (CoreRepoRisk{true, "Deletes files.", "remove"}));
            EXPECT_EQ(error->line(), "rm -rf build");
        } else if (row.expected == C::repositoryFilterRefused) {
            // The filter is kept bare, as "lfs". The "filter." prefix belongs to the sentence and
            // is not part of the stored value.
            EXPECT_EQ(error->filter(), row.code);
            // The finer case still reports the broad kind, so code that switches on the kind
            // treats a filter refusal like other refusals.
            EXPECT_EQ(error->kind(), LocalCoreError::Kind::refused);
        } else {
            EXPECT_EQ(error->refusalCode(), row.code);
        }
    }
    // refusalOf sends no risk, so this is the fallback path, and the text must be the fixed
    // sentence for the code. It supplies the description check that the table walk skips for this
    // code.
    EXPECT_EQ(refusalOf("ConfirmationRequired", true).errorDescription(),
              "This needs a named confirmation. Nothing was sent.");
    // A successful reply must produce no error at all. Without this check, a refusal built for
    // every reply would still pass the rows above.
    auto ok = asBytes(R"({"id":"A","ok":true})");
    EXPECT_FALSE(LocalCoreResponse::decode(ok).refusal(ok).has_value());
}

} // namespace
} // namespace pelko

namespace pelko {
namespace {

// Sentences are found by their stable key, so a translation replaces the English default.
TEST(RefusalTexts, LookupsGoThroughTheStringsTable) {
    // Holds three entries and leaves out the other sentences, so the test can observe both a
    // translated lookup and a fallback under one installed table.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.317dfe3d644385aba7df", "Pelko ne peut pas joindre cet ordinateur.");
    // The %@ marks where the reported text goes. With "Mystery" the result is "L’ordinateur a
    // signalé Mystery.", checked below.
    table->set("g.c62bffc4ed5fbb950fc5", "L’ordinateur a signalé %@.");
    table->set("g.47ddd54c74b9cb945933", "Mettez Pelko à jour sur l’ordinateur.");
    // Installed after the entries are set and kept until the end of the test, so that all lookups
    // below go through this table.
    platform::ScopedStringsTable scoped(table);
    // A code from the fixed table is translated through its key, which shows that its English
    // sentence is a default and not a hard-wired result.
    EXPECT_EQ(LocalCoreError::refused("ACPMediaUpgradeRequired").errorDescription(),
              "Mettez Pelko à jour sur l’ordinateur.");
    // Errors that carry no refusal code use the same lookup, so a translation reaches them too.
    EXPECT_EQ(LocalCoreError::unavailable().errorDescription(),
              "Pelko ne peut pas joindre cet ordinateur.");
    EXPECT_EQ(LocalCoreError::refused("Mystery").errorDescription(),
              "L’ordinateur a signalé Mystery.");
    // Recognition must not depend on the wording: the code stays unknown even when its generic
    // sentence has been translated.
    EXPECT_TRUE(LocalCoreError::refused("Mystery").isUnknownRefusal());
    // There is no entry for this sentence, so the English default comes back. The fallback works
    // per key, which means that a partly filled table gives a mix of languages and not an empty
    // text.
    EXPECT_EQ(LocalCoreError::timedOut().errorDescription(),
              "The computer didn’t answer in time. Check whether it arrived before trying again.");
}

} // namespace
} // namespace pelko

#pragma once

#include "core/platform/strings_table.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

// Ready-made sentences of the localization framework that take arguments. Each returns one
// sentence, looked up in the strings table, built around the values it is given.
struct PelkoCopy {
    // A destructive command needs the owner's named confirmation: why, and what it will do.
    static std::string confirmToRunItNothingWas_c0bf8e(std::string_view reason,
                                                       std::string_view action);
    // The repository needs a Git filter the host does not allow; `filterKey` is its Git
    // configuration key ("filter.<name>").
    static std::string thisRepositoryRequiresAGitFilter_456363(std::string_view filterKey);
    // The label of an attention notice whose session is unknown, naming its host.
    static std::string unknownSession_67e143(std::string_view hostLabel);
    // A named feature is not available, with the reason.
    static std::string notAvailable_4f9f34(std::string_view feature, std::string_view reason);
    // The generic sentence for a refusal code or text no vocabulary knows; a text's own closing
    // full stop is not doubled.
    static std::string theComputerReportedArgCheckThe_3a251d(std::string_view code);
    // The host must be updated: where it runs and the version to update to.
    static std::string updatePelkoHostOnTo_f9908f(std::string_view where, std::string_view version);
    // The offer to copy the application, named by its display name, into Applications.
    static std::string moveAppToApplicationsTitle_000001(std::string_view appName);
    static std::string moveAppToApplicationsBody_000002(std::string_view appName);
    // The offer to eject the installer disk image and move it to the Trash.
    static std::string moveInstallerToTrashTitle_000004(std::string_view appName);
    static std::string moveInstallerToTrashBody_000005(std::string_view appName);
    // The provider reported when its limit resets; `time` is already formatted for people.
    static std::string reportedReset_54f116(std::string_view time);
    // The provider reported a scheduled retry at the formatted `time`; never that one happened.
    static std::string providerScheduledARetry_2b8c72(std::string_view time);
    // Host setup: the maintenance confirmations and phase lines, and confirmed commands whose
    // outcome is unknown. Counts are the number of running sessions.
    static std::string updatePelkoHostTo_c4aaed(std::string_view bundled);
    static std::string endsRunningSessions_42ddca(std::int64_t running);
    static std::string andMore_ff95fc(std::string_view more);
    static std::string pelkoHostStopsAndEndsThe_b557fe(std::int64_t running);
    static std::string uninstallingRemovesTheLoginServiceAnd_be9416(std::int64_t running);
    static std::string recoveringPutsBackThePelkoHost_739d49(std::int64_t running);
    static std::string thisMacAlreadyRunsUpdatingReinstalls_e808dd(std::string_view installed,
                                                                   std::string_view bundled);
    static std::string thisMacAlreadyRunsUpdatingReinstalls_43116b(std::string_view installed,
                                                                   std::string_view bundled);
    static std::string thisMacAlreadyRunsUpdatingReinstalls_50987c(std::string_view installed,
                                                                   std::string_view bundled,
                                                                   std::int64_t running);
    static std::string fromToPelkoHostRestartsWith_345d63(std::string_view installed,
                                                          std::string_view bundled,
                                                          std::string_view restartsWith);
    static std::string fromToPelkoHostRestartsWith_80fe88(std::string_view installed,
                                                          std::string_view bundled,
                                                          std::string_view restartsWith);
    static std::string fromToPelkoHostRestartsWith_e3b1d6(std::string_view installed,
                                                          std::string_view bundled,
                                                          std::string_view restartsWith,
                                                          std::int64_t running);
    static std::string pelkoHostRestartsWithNothingIs_e22bd4(std::string_view bundled);
    // The update of a stopped host, which installs the carried version and starts it.
    static std::string updatingInstallsPelkoHostAndStarts(std::string_view bundled);
    static std::string pelkoHostRestartsWithAndEnds_5ab953(std::string_view bundled);
    static std::string pelkoHostRestartsWithAndEnds_547b8e(std::string_view bundled,
                                                           std::int64_t running);
    static std::string updatingPelkoHostTo_e0ba1f(std::string_view bundled);
    // Each keeps `reason`, the why of the failure, whole.
    static std::string pelkoCouldnTConfirmCreatingA_a3170b(std::string_view reason);
    static std::string pelkoCouldnTConfirmApprovingThe_c95dcd(std::string_view reason);
    static std::string pelkoCouldnTConfirmRemovingThe_7e73ee(std::string_view reason);
    static std::string pelkoCouldnTConfirmRevokingThe_3667a9(std::string_view reason);
    static std::string pelkoCouldnTConfirmUpgradingThe_fa33d7(std::string_view reason);
    static std::string pelkoCouldnTConfirmRetiringThe_12b52d(std::string_view reason);

    // Provider account quota windows.
    // When a window's capacity comes back; `time` is already formatted for people.
    static std::string resets_f5bb94(std::string_view time);
    // When a window was last checked; `when` is a relative time ("5 minutes ago").
    static std::string checked_e08176(std::string_view when);
    // A checked line whose information is no longer fresh.
    static std::string needsANewCheck_864f9c(std::string_view checked);

    // Provider account names the setup application gives new accounts and pools.
    // The default name of a provider's n-th account (n > 1), given n in decimal digits.
    static std::string account_21be10(std::string_view number);
    // The name of the pool of all of a provider's accounts, given the provider's display name.
    static std::string allAccounts_aab0dd(std::string_view provider);

    // Accounts views: phrases formed with an account's label or a provider's title.
    // The title of the confirmation that removes the named item.
    static std::string removeNamed_d6bb20(std::string_view name);
    // The accessibility label of a menu of more actions for the named item.
    static std::string moreActionsFor_56b64a(std::string_view name);
    // The button that signs in to a provider that has no account yet.
    static std::string signInToProvider_f16ff1(std::string_view provider);
    // The button that adds another account to a provider.
    static std::string addAnotherAccountTo_88ddd0(std::string_view provider);

    // Dashboard and administration views. Each takes values already formatted for people.
    static std::string pelkoHostIsAvailable_b6abbb(std::string_view version);
    static std::string relay_ae0d68(std::string_view relay);
    static std::string pushService_baa3d4(std::string_view push);
    static std::string savedState_26ace8(std::string_view folder);
    static std::string versionBuild_79c0d0(std::string_view version, std::string_view build);
    static std::string thisAppCarriesPelkoHost_7dfd04(std::string_view bundled);
    static std::string thisMacRunsPelkoHost_3430d3(std::string_view installed);
    // `when` is the expiry worded relative to now ("tomorrow").
    static std::string unusedCodeExpires_b7d524(std::string_view when);
    static std::string approveTitle_2ecb4e(std::string_view device);
    static std::string removeAccessTitle_f632d2(std::string_view device);
    static std::string approve_c21a27(std::string_view device);
    static std::string remove_4f3891(std::string_view device);
    static std::string access_2b3c83(std::string_view permission);
    // The text forms of the retired and the kept relay endpoint.
    static std::string retires_a8878c(std::string_view endpoint);
    static std::string keeps_1abbc8(std::string_view endpoint);
    static std::string version_e8194e(std::string_view version);

    // Host replacement: the review sheet's points about the computer named, and the labelled
    // lines of a replacement's Copy Details text, each around its value.
    static std::string theOldHostOnCanT_530ac0(std::string_view computer);
    static std::string theOldHostSHistoryAnd_f9b9bc(std::string_view computer);
    static std::string eachDevicePairsWithTheNew_de00c5(std::string_view computer);
    static std::string operation_b66016(std::string_view value);
    static std::string phase_b83ce8(std::string_view value);
    static std::string oldHost_e00036(std::string_view value);
    static std::string oldKey_df4b75(std::string_view value);
    static std::string oldState_456b71(std::string_view value);
    static std::string oldDataErased_46aaba(std::string_view value);
    static std::string newService_7ad28e(std::string_view value);
    static std::string newState_e72bb1(std::string_view value);
    static std::string newHost_4e52d0(std::string_view value);
    // Host data erasure: the lines of a saved deletion and of the stopped host's inspection.
    // Numbers come as plain decimal digits; the operation as its upper-case id.
    static std::string erasureOperation_9dc5de(std::string_view operation);
    static std::string erasureHost_fb3a3e(std::string_view host);
    static std::string stoppedHost_1750e9(std::string_view host);
    static std::string erasureIdentity_ddc6b6(std::string_view host, std::string_view publicKey,
                                              std::string_view stateDirectory);
    static std::string erasureSize_b46897(std::string_view files, std::string_view bytes,
                                          std::string_view unresolved);
    static std::string erasureSessions_823d8f(std::string_view sessions, std::string_view receipts);
    static std::string erasureUnresolved_f9fce1(std::string_view unresolved);
    static std::string recoverShutdownTitle_3c03f2(std::string_view host);
    // Host key trust: the lines of a saved key operation, its confirmation and its grants.
    static std::string trustOperation_028aec(std::string_view operation);
    static std::string trustHost_5e69f3(std::string_view host);
    static std::string previousKey_0a38a6(std::string_view publicKey);
    static std::string newKey_ae0e7d(std::string_view publicKey);
    static std::string confirmHost_90e437(std::string_view host);
    static std::string previousGrants_df1141(std::string_view devices);
    static std::string approvedForNewKey_fbc2a7(std::string_view devices);
    static std::string newKeyGrant_6827a0(std::string_view name);
    static std::string previousKeyGrant_c44a16(std::string_view name);
    static std::string grantLimit_15b903(std::string_view state, std::string_view permission,
                                         std::string_view ceiling);
    static std::string grantEnrollment_587b85(std::string_view command);

    // Host replacement views: the review sheet's titles about the computer named, its prepared
    // and service lines, the box's explanation and a row's title. Dates are already formatted.
    static std::string createAReplacementHostOn_175ba2(std::string_view computer);
    static std::string continueTheReplacementOn_d309f8(std::string_view computer);
    static std::string prepared_6c4aaf(std::string_view when);
    static std::string newHostWhichStartsWhenYou_7b322f(std::string_view service);
    static std::string ifTheHostOnCanT_5f86da(std::string_view computer);
    static std::string prepared_7c3832(std::string_view date, std::string_view phase);

    // Onboarding: the device being paired or just paired, by its name.
    static std::string isIn_da3561(std::string_view device);
    static std::string approve_32de04(std::string_view device);
    static std::string matchesTheWordsOn_c7c635(std::string_view device);
    static std::string ifTheWordsOnDonT_42b5bc(std::string_view device);
    static std::string deny_3b46b7(std::string_view device);

    // Sessions: why Send waits while the agent works; `agent` names the agent.
    static std::string canTTakeAMessageRight_1cdf8f(std::string_view agent);
    // The new-session form could not be saved in the background; `words` are the error's.
    static std::string yourNewSessionFormCouldNot_5a1861(std::string_view words);
};

} // namespace pelko
